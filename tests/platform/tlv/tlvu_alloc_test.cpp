// Allocation behaviour of the engine, seen through the test binary's
// interposed malloc: the sizes requested, failures on demand, and no
// allocation at all on the flag-1 paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "malloc_fault.h"
#include "test_tables.h"
#include "tlvu.h"

namespace {

using lagm_test::MallocFault;
using tlvt::Record;
using tlvt::Sample;

// Encodes each sample once in the fixture, then starts a MallocFault just before the call under
// test, so that its counters cover that call and not the buffers set up before. A conversion with
// flag 0 makes one allocation, of the exact final size, and hands the block to the caller, who
// frees it; with flag 1 it works in the caller's memory. The members build on each other, so their
// order of declaration matters.
class Alloc : public testing::TestWithParam<size_t> {
protected:
    Sample s = tlvt::samples()[GetParam()];
    std::vector<uint8_t> tlv = tlvt::encode(s.tbl, s.rec.data());
    uint32_t n = static_cast<uint32_t>(tlv.size());
};

INSTANTIATE_TEST_SUITE_P(Shapes, Alloc, testing::Range<size_t>(0, tlvt::samples().size()),
                         [](const auto &info) { return tlvt::samples()[info.param].name; });

TEST_P(Alloc, FlagZeroDecodeRequestsExactlyTheFullSize)
{
    void *rec = nullptr;
    MallocFault count;
    ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), n, s.tbl, 0), 0u);
    EXPECT_EQ(count.calls(), 1);
    EXPECT_EQ(count.last_size(), s.rec.size());
    std::free(rec);
    EXPECT_EQ(count.live(), 0);
}

TEST_P(Alloc, FlagZeroEncodeRequestsExactlyTheEncodingSize)
{
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    MallocFault count;
    ASSERT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, s.tbl, s.rec.data(), 0, &written, 0), 0u);
    EXPECT_EQ(count.calls(), 1);
    EXPECT_EQ(count.last_size(), tlv.size());
    std::free(buf);
    EXPECT_EQ(count.live(), 0);
}

TEST_P(Alloc, FailedAllocationsLeaveNothingBehind)
{
    uint32_t rc = 0;
    void *rec = nullptr;
    const long decode_allocs = lagm_test::for_each_allocation_failure(
        [&] {
            // Reset for each attempt, since a flag 0 decode refuses a target pointer that is not
            // null.
            rec = nullptr;
            rc = tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), n, s.tbl, 0);
        },
        [&](long, const MallocFault &f) {
            EXPECT_EQ(rc, TLVU_ERR_NOMEM);
            EXPECT_EQ(rec, nullptr);
            EXPECT_EQ(f.live(), 0);
        });
    // After the helper returns, rc and rec hold its last attempt, which has to succeed, so there
    // is a block left to free.
    ASSERT_EQ(rc, 0u);
    std::free(rec);
    EXPECT_EQ(decode_allocs, 1);

    MallocFault fail(0);
    uint8_t *buf = nullptr;
    // 5 and 9 are marks: a failed encode must leave both untouched.
    uint32_t len = 5, written = 9;
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, s.tbl, s.rec.data(), 0, &written, 0),
              TLVU_ERR_NOMEM);
    EXPECT_TRUE(fail.fired());
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(written, 9u);
    EXPECT_EQ(fail.live(), 0);
}

// Bytes that are refused are refused before anything is allocated.
TEST_P(Alloc, RefusedBytesAllocateNothing)
{
    std::vector<uint8_t> bad = tlv;
    size_t last_header = 0;
    tlvu_field_itr_t itr;
    tlvu_field_t f;
    ASSERT_EQ(tlvu_field_itr_init(&itr, tlv.data(), n, s.tbl, 0, 0), 0u);
    while (tlvu_field_itr_get_next(&itr, &f) == 0)
        last_header = static_cast<size_t>(f.value - tlv.data()) - 8;
    // A value lies 8 bytes past its field's header, so this is the first tag byte of the last
    // field the iterator gave. All before it still decodes, so the refusal shows that the whole
    // encoding is judged before a block is requested.
    bad[last_header] ^= 0x80;
    MallocFault count;
    void *rec = nullptr;
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, bad.data(), n, s.tbl, 0), TLVU_ERR_TAG);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(count.calls(), 0);
}

TEST_P(Alloc, FlagOnePathsDoNotAllocate)
{
    std::vector<uint8_t> mem(s.rec.size());
    std::vector<uint8_t> out(tlv.size());
    void *p = mem.data();
    uint8_t *cursor = out.data();
    uint32_t room = n, written = 0, size = 0;
    // Started after the vectors are set up. The decode must come first, as the encode and the size
    // call read the record it puts in mem.
    MallocFault count;
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&p, tlv.data(), n, s.tbl, 1), 0u);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&cursor, &room, s.tbl, mem.data(), 0, &written, 1), 0u);
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, tlv.data(), n, s.tbl), 0u);
    EXPECT_EQ(tlvu_table_size(s.tbl, mem.data()), n);
    uint32_t full = 0, used = 0;
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(mem.data(), static_cast<uint32_t>(mem.size()),
                                                      tlv.data(), n, s.tbl, &full, &used),
              0u);
    EXPECT_EQ(count.calls(), 0);
    EXPECT_EQ(out, tlv);
}

} // namespace
