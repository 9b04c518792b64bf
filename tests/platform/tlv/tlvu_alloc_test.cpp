// Allocation behaviour of the engine, seen through a malloc that this test
// binary puts in front of the C library's: the sizes requested, failures
// on demand, and no allocation at all on the flag-1 paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "test_tables.h"
#include "tlvu.h"

extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
}

namespace {

struct AllocLog {
    bool armed = false;   // record and count engine allocations
    int fail_next = 0;    // how many of the next armed allocations fail
    size_t calls = 0;
    size_t last_size = 0;
    long live = 0;        // armed allocations not yet freed
} g_log;

} // namespace

extern "C" __attribute__((visibility("default"))) void *malloc(size_t n)
{
    if (!g_log.armed) return __libc_malloc(n);
    g_log.calls += 1;
    g_log.last_size = n;
    if (g_log.fail_next > 0) {
        g_log.fail_next -= 1;
        return nullptr;
    }
    void *p = __libc_malloc(n);
    if (p != nullptr) g_log.live += 1;
    return p;
}

extern "C" __attribute__((visibility("default"))) void free(void *p)
{
    if (p != nullptr && g_log.armed) g_log.live -= 1;
    __libc_free(p);
}

namespace {

using tlvt::Record;
using tlvt::Sample;

// Arms the log for the engine call made inside the scope only.
struct Armed {
    explicit Armed(int fail = 0) { g_log = {true, fail, 0, 0, 0}; }
    ~Armed() { g_log.armed = false; }
};

std::vector<uint8_t> encode(const Sample &s)
{
    std::vector<uint8_t> out(tlvu_table_size(s.tbl, s.rec.data()));
    uint8_t *cursor = out.data();
    uint32_t room = static_cast<uint32_t>(out.size()), written = 0;
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&cursor, &room, s.tbl, s.rec.data(), 0, &written, 1), 0u);
    return out;
}

class Alloc : public testing::TestWithParam<size_t> {
protected:
    Sample s = tlvt::samples()[GetParam()];
    std::vector<uint8_t> tlv = encode(s);
    uint32_t n = static_cast<uint32_t>(tlv.size());
};

INSTANTIATE_TEST_SUITE_P(Shapes, Alloc, testing::Range<size_t>(0, tlvt::samples().size()),
                         [](const auto &info) { return tlvt::samples()[info.param].name; });

TEST_P(Alloc, FlagZeroDecodeRequestsExactlyTheFullSize)
{
    void *rec = nullptr;
    {
        Armed a;
        ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), n, s.tbl, 0), 0u);
        EXPECT_EQ(g_log.calls, 1u);
        EXPECT_EQ(g_log.last_size, s.rec.size());
        std::free(rec);
        EXPECT_EQ(g_log.live, 0);
    }
}

TEST_P(Alloc, FailuresLeaveNothingBehind)
{
    {
        Armed a(1);
        void *rec = nullptr;
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), n, s.tbl, 0), TLVU_ERR_NOMEM);
        EXPECT_EQ(rec, nullptr);
        uint8_t *buf = nullptr;
        uint32_t len = 0, written = 0;
        EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, s.tbl, s.rec.data(), 0, &written, 0),
                  0u);
        EXPECT_EQ(g_log.last_size, tlv.size());
        std::free(buf);
        EXPECT_EQ(g_log.live, 0);
    }
    {
        Armed a(1);
        uint8_t *buf = nullptr;
        uint32_t len = 5, written = 9;
        EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, s.tbl, s.rec.data(), 0, &written, 0),
                  TLVU_ERR_NOMEM);
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(len, 5u);
        EXPECT_EQ(written, 9u);
    }
    {
        // Bytes that are refused are refused before anything is allocated.
        std::vector<uint8_t> bad = tlv;
        size_t last_header = 0;
        tlvu_field_itr_t itr;
        tlvu_field_t f;
        ASSERT_EQ(tlvu_field_itr_init(&itr, tlv.data(), n, s.tbl, 0, 0), 0u);
        while (tlvu_field_itr_get_next(&itr, &f) == 0)
            last_header = static_cast<size_t>(f.value - tlv.data()) - 8;
        bad[last_header] ^= 0x80;
        Armed a;
        void *rec = nullptr;
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, bad.data(), n, s.tbl, 0), TLVU_ERR_TAG);
        EXPECT_EQ(rec, nullptr);
        EXPECT_EQ(g_log.calls, 0u);
    }
}

TEST_P(Alloc, FlagOnePathsDoNotAllocate)
{
    std::vector<uint8_t> mem(s.rec.size());
    std::vector<uint8_t> out(tlv.size());
    Armed a;
    void *p = mem.data();
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&p, tlv.data(), n, s.tbl, 1), 0u);
    uint8_t *cursor = out.data();
    uint32_t room = n, written = 0, size = 0;
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&cursor, &room, s.tbl, mem.data(), 0, &written, 1), 0u);
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, tlv.data(), n, s.tbl), 0u);
    EXPECT_EQ(tlvu_table_size(s.tbl, mem.data()), n);
    EXPECT_EQ(g_log.calls, 0u);
    EXPECT_EQ(out, tlv);
}

} // namespace
