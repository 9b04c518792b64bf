// Plain and aligned TLV arrays: building, checking and walking.
#include <gtest/gtest.h>

#include <cstring>

#include "tlvu.h"
#include "wire.h"

namespace {

using wire::be16;
using wire::be32;
using wire::Bytes;
using wire::cat;

// Builds small arrays by hand from big-endian helpers and holds the append, check, count, walk and
// find calls against them. An array is a 4-byte big-endian entry count, then entries of a 2-byte
// type, a 2-byte length and the value, which stays in host byte order. An appender carries pos and
// state from call to call, a walker carries a cursor. Walk and find calls take no size, so the
// check call is what holds the headers against the bytes present. Format 1 is accepted here; 0 and
// 2 are refused.
constexpr uint32_t kFmt = 1;

Bytes native32(uint32_t v)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

uint32_t read32(const void *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// What the library does: one 4-byte entry of type 5 in a zeroed buffer of
// 4 + tlv_aligned_data_size_get(4) bytes.
TEST(TlvArrayAppend, OneFourByteEntryFillsTwelveBytes)
{
    const uint32_t value = 0x11223344;
    Bytes buf(4 + tlv_aligned_data_size_get(4), 0);
    ASSERT_EQ(buf.size(), 12u);
    // pos counts the entry bytes after the 4-byte count and state counts the entries. Both start
    // at 0 and must be passed on unchanged to the next append: here 12 bytes are filled but pos
    // ends at 8.
    uint32_t pos = 0, state = 0;
    ASSERT_EQ(tlv_aligned_array_append_tlv(buf.data(), &pos, &state, 12, 5, 4, &value, kFmt), 0u);
    EXPECT_EQ(buf, cat({be32(1), be16(5), be16(4), native32(value)}));
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(tlv_aligned_array_check(buf.data(), 12), 0u);

    // A second entry would need 4 + 8 + 8 = 20 bytes. The refusal must leave buffer, pos and state
    // as they were, so the array stays valid.
    const Bytes before = buf;
    EXPECT_EQ(tlv_aligned_array_append_tlv(buf.data(), &pos, &state, 12, 5, 4, &value, kFmt),
              TLVU_ERR_NOSPACE);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(state, 1u);
}

TEST(TlvArrayAppend, PaddingAndPlainEntries)
{
    const uint8_t v[3] = {0xa1, 0xa2, 0xa3};
    // The 0xff fill shows that the padding byte after the 3-byte value is written as zero by the
    // append, not left over from the buffer.
    Bytes aligned(32, 0xff);
    std::memset(aligned.data(), 0, 4);
    uint32_t pos = 0, state = 0;
    ASSERT_EQ(tlv_aligned_array_append_tlv(aligned.data(), &pos, &state, 32, 7, 3, v, kFmt), 0u);
    ASSERT_EQ(tlv_aligned_array_append_tlv(aligned.data(), &pos, &state, 32, 8, 0, nullptr, kFmt), 0u);
    EXPECT_EQ(Bytes(aligned.begin(), aligned.begin() + 16),
              cat({be32(2), be16(7), be16(3), {0xa1, 0xa2, 0xa3, 0}, be16(8), be16(0)}));
    EXPECT_EQ(pos, 12u);
    EXPECT_EQ(state, 2u);

    Bytes plain(11, 0);
    pos = state = 0;
    ASSERT_EQ(tlv_array_append_tlv(plain.data(), &pos, &state, 11, 7, 3, v, kFmt), 0u);
    EXPECT_EQ(plain, cat({be32(1), be16(7), be16(3), {0xa1, 0xa2, 0xa3}}));
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(tlv_array_check(plain.data(), 11), 0u);

    EXPECT_EQ(tlv_array_append_tlv(nullptr, &pos, &state, 11, 7, 3, v, kFmt), TLVU_ERR_NULL);
    EXPECT_EQ(tlv_array_append_tlv(plain.data(), &pos, &state, 11, 7, 3, nullptr, kFmt), TLVU_ERR_NULL);
    // The claimed 64 bytes leave room, so it is the format that is refused; plain really holds 11
    // bytes, so this must happen before anything is written.
    EXPECT_EQ(tlv_array_append_tlv(plain.data(), &pos, &state, 64, 7, 3, v, 0), TLVU_ERR_ARG);
    EXPECT_EQ(tlv_array_append_tlv(plain.data(), &pos, &state, 3, 7, 0, v, kFmt), TLVU_ERR_NOSPACE);
}

TEST(TlvArrayAppend, EntrySizes)
{
    // Aligned entries round the value up to a multiple of 4, plain ones do not: n = 5 gives 4 + 8
    // = 12 against 4 + 5 = 9.
    const uint32_t cases[][3] = {// n, aligned, plain
                                 {0, 4, 4}, {1, 8, 5}, {4, 8, 8}, {5, 12, 9}, {65535, 65540, 65539}};
    for (const auto &c : cases) {
        EXPECT_EQ(tlv_aligned_data_size_get(c[0]), c[1]) << c[0];
        EXPECT_EQ(tlv_data_size_get(c[0]), c[2]) << c[0];
    }
    // 0 stands for a size that does not fit in 32 bits: 0xfffffffa rounds up to 0xfffffffc, and
    // adding the 4-byte header wraps.
    EXPECT_EQ(tlv_aligned_data_size_get(0xfffffffau), 0u);
    EXPECT_EQ(tlv_data_size_get(0xfffffffcu), 0u);
}

// A membership array: entries of types 1 and 2 holding native 32-bit
// values, one of them with a value that is not a multiple of 4 long.
Bytes membership(bool aligned)
{
    Bytes odd = {0xde, 0xad, 0xbe};
    // The length field stays 3; the padding only moves the next entry, giving 28 bytes in all
    // against 27 in the plain form.
    if (aligned) odd.push_back(0);
    return cat({be32(3), be16(1), be16(4), native32(0x05000001), be16(9), be16(3), odd,
                be16(2), be16(4), native32(0x05000002)});
}

TEST(TlvArrayCheck, AcceptsWholeArraysAndRefusesEveryShortSize)
{
    for (bool aligned : {false, true}) {
        SCOPED_TRACE(aligned);
        auto check = aligned ? tlv_aligned_array_check : tlv_array_check;
        const Bytes arr = membership(aligned);
        const uint32_t n = static_cast<uint32_t>(arr.size());
        EXPECT_EQ(check(arr.data(), n), 0u);
        // arr ends at n, so a larger size must not make the check read past the last counted
        // entry.
        EXPECT_EQ(check(arr.data(), n + 8), 0u);
        for (uint32_t size = 0; size < n; ++size)
            EXPECT_EQ(check(arr.data(), size), TLVU_ERR_TRUNCATED) << size;
        EXPECT_EQ(check(nullptr, n), TLVU_ERR_NULL);
    }
}

TEST(TlvArrayCheck, RefusesHostileHeaders)
{
    struct Case {
        const char *name;
        Bytes arr;
    };
    // The first case counts 2 entries but its 12 bytes end after one. In the last, a 1-byte value
    // needs 4 + 4 + 4 = 12 bytes with its padding and only 9 are there.
    const Case cases[] = {
        {"count_beyond_entries", cat({be32(2), be16(1), be16(4), be32(0)})},
        {"huge_count", cat({be32(0xffffffffu), be16(1), be16(0)})},
        {"value_past_size", cat({be32(1), be16(1), be16(0xffff), be32(0)})},
        {"padding_past_size", cat({be32(1), be16(1), be16(1), {0}})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tlv_aligned_array_check(c.arr.data(), static_cast<uint32_t>(c.arr.size())),
                  TLVU_ERR_TRUNCATED)
            << c.name;
    }
    // A 1-byte entry needs no padding in a plain array.
    const Bytes plain = cat({be32(1), be16(1), be16(1), {0}});
    EXPECT_EQ(tlv_array_check(plain.data(), 9), 0u);
}

TEST(TlvArrayCount, ReadsTheHeader)
{
    const Bytes arr = membership(true);
    EXPECT_EQ(tlv_aligned_array_get_num_tlvs(arr.data(), kFmt), 3);
    EXPECT_EQ(tlv_array_get_num_tlvs(arr.data(), kFmt), 3);
    // The count is returned as a signed number, so one with the top bit set comes out negative. 0
    // can mean an empty array, a null pointer or a refused format.
    const Bytes big = be32(0x80000000u);
    EXPECT_LT(tlv_array_get_num_tlvs(big.data(), kFmt), 0);
    EXPECT_EQ(tlv_array_get_num_tlvs(nullptr, kFmt), 0);
    EXPECT_EQ(tlv_aligned_array_get_num_tlvs(arr.data(), 0), 0);
}

TEST(TlvArrayWalk, VisitsEveryEntryThenEnds)
{
    for (bool aligned : {false, true}) {
        SCOPED_TRACE(aligned);
        auto next = aligned ? tlv_aligned_array_get_next_tlv : tlv_array_get_next_tlv;
        const Bytes arr = membership(aligned);
        const uint16_t types[] = {1, 9, 2};
        const uint16_t lens[] = {4, 3, 4};
        const uint32_t offsets[] = {4, 12, aligned ? 20u : 19u};
        uint32_t cursor = 0;
        for (int i = 0; i < 3; ++i) {
            uint16_t type = 0, len = 0;
            const void *value = nullptr;
            ASSERT_EQ(next(arr.data(), &type, &len, &value, kFmt, &cursor), 0u) << i;
            EXPECT_EQ(type, types[i]);
            EXPECT_EQ(len, lens[i]);
            // The value is a pointer into the array, past the 4-byte entry header, so it is good
            // only as long as the array is.
            EXPECT_EQ(value, arr.data() + offsets[i] + 4);
        }
        // Unlike pos of the append calls, the cursor ends at the full array size, count included.
        EXPECT_EQ(cursor, arr.size());
        uint16_t type = 0, len = 0;
        const void *value = nullptr;
        EXPECT_EQ(next(arr.data(), &type, &len, &value, kFmt, &cursor), TLVU_ERR_END);
        EXPECT_EQ(next(arr.data(), &type, &len, &value, kFmt, &cursor), TLVU_ERR_END);
        // A cursor between entries ends the walk rather than misreading.
        cursor = 6;
        EXPECT_EQ(next(arr.data(), &type, &len, &value, kFmt, &cursor), TLVU_ERR_END);
        cursor = 0;
        EXPECT_EQ(next(arr.data(), &type, &len, &value, 2, &cursor), TLVU_ERR_ARG);
        EXPECT_EQ(next(arr.data(), &type, &len, nullptr, kFmt, &cursor), TLVU_ERR_NULL);
    }
}

TEST(TlvArrayWalk, ReadsNativeMembershipValues)
{
    const Bytes arr = membership(true);
    uint32_t cursor = 0;
    uint16_t type = 0, len = 0;
    const void *value = nullptr;
    ASSERT_EQ(tlv_aligned_array_get_next_tlv(arr.data(), &type, &len, &value, kFmt, &cursor), 0u);
    EXPECT_EQ(read32(value), 0x05000001u);
    // Find takes no cursor and begins at the front, so it has to step over the padded 3-byte entry
    // to reach type 2.
    ASSERT_EQ(tlv_aligned_array_find_tlv(arr.data(), 2, &len, &value, kFmt), 0u);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(read32(value), 0x05000002u);
    EXPECT_EQ(tlv_aligned_array_find_tlv(arr.data(), 3, &len, &value, kFmt), TLVU_ERR_NOT_FOUND);
    EXPECT_EQ(tlv_aligned_array_find_tlv(arr.data(), 2, &len, &value, 0), TLVU_ERR_ARG);
    const Bytes empty = be32(0);
    EXPECT_EQ(tlv_aligned_array_find_tlv(empty.data(), 1, &len, &value, kFmt), TLVU_ERR_NOT_FOUND);
}

} // namespace
