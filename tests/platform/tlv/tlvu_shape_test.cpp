// The decoder's shortcuts: arrays of records of every shape that has a
// kernel of its own (the plan builder names the shape exactly for such
// tables; the bytes, the decoded records and the code of every fault are
// those the field rules give, for fixed and counted arrays), and records
// whose fields cover every byte, which are filled without being zeroed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "test_tables.h"
#include "tlvu.h"
#include "tlvu_plan_build.h"
#include "wire.h"

namespace {

using tlvu::plan::kNumShapes;
using tlvu::plan::kShapeRows;
using tlvu::plan::kShapes;
using wire::Bytes;

constexpr uint32_t kFixed = 3; // elements of the fixed array

uint32_t count_at_0(const void *rec)
{
    uint32_t n;
    std::memcpy(&n, rec, sizeof n);
    return n;
}

// Elements of one shape, its fields at its offsets and one uncovered byte
// at the end; a list of them: a u32 count (tag 1) at 0, kFixed elements
// (tag 2) at 4, then the counted elements (tag 3).
struct ShapeTables {
    tlvt::Table<kShapeRows> elem{};
    tlvt::Table<3> list{};
    uint32_t rows = 0;
    uint32_t offset[kShapeRows] = {};

    explicit ShapeTables(const tlvu::plan::Shape &shape)
    {
        uint32_t end = 0;
        while (rows < kShapeRows && shape.width[rows] != 0) {
            const uint32_t w = shape.width[rows];
            offset[rows] = shape.offset[rows];
            elem.rows[rows] = tlvt::row(100 + rows, w, offset[rows], 1, w);
            end = offset[rows++] + w;
        }
        elem.rows[rows] = tlvt::end_row();
        elem.hdr = {end + 1, "shape_elem_t", nullptr, 0};
        const uint32_t e = elem.hdr.rec_size;
        list.rows[0] = tlvt::row(1, 4, 0, 1, 4);
        list.rows[1] = tlvt::row(2, e, 4, 3, kFixed * e, &elem.hdr);
        list.rows[2] = tlvt::row(3, e, 4 + kFixed * e, 5, 0, &elem.hdr, count_at_0);
        list.rows[3] = tlvt::end_row();
        list.hdr = {4 + kFixed * e, "shape_list_t", nullptr, 0};
    }
    uint32_t elem_size() const { return elem.hdr.rec_size; }
};

uint64_t value_of(uint32_t element, uint32_t row)
{
    return 0x8877665544332211ull ^ (uint64_t{element} * 0x0101010101010101ull) ^ (row << 4);
}

// A list with n counted elements, every field its value_of, and its
// encoding built field by field.
struct Sample {
    Bytes rec;
    Bytes tlv;
};

Sample make_sample(const ShapeTables &t, const uint8_t (&widths)[kShapeRows], uint32_t n)
{
    const uint32_t e = t.elem_size();
    Sample s;
    s.rec.assign(t.list.hdr.rec_size + size_t{n} * e, 0);
    std::memcpy(s.rec.data(), &n, sizeof n);
    Bytes fixed, counted;
    for (uint32_t i = 0; i < kFixed + n; ++i) {
        uint8_t *at = s.rec.data() + 4 + size_t{i} * e;
        Bytes &enc = i < kFixed ? fixed : counted;
        for (uint32_t r = 0; r < t.rows; ++r) {
            const uint64_t v = value_of(i, r);
            const int w = widths[r];
            // Native order in memory: the value's low bytes, as its width's integer.
            const uint8_t u8 = static_cast<uint8_t>(v);
            const uint16_t u16 = static_cast<uint16_t>(v);
            const uint32_t u32 = static_cast<uint32_t>(v);
            const void *native = w == 1 ? static_cast<const void *>(&u8)
                               : w == 2 ? static_cast<const void *>(&u16)
                               : w == 4 ? static_cast<const void *>(&u32)
                                        : static_cast<const void *>(&v);
            std::memcpy(at + t.offset[r], native, static_cast<size_t>(w));
            const Bytes f = wire::field(100 + r, wire::be(v, w));
            enc.insert(enc.end(), f.begin(), f.end());
        }
    }
    s.tlv = wire::cat(
        {wire::field(1, wire::be32(n)), wire::field(2, fixed), wire::field(3, counted)});
    return s;
}

uint32_t decode(const ShapeTables &t, const Bytes &tlv, size_t full, Bytes *mem)
{
    mem->assign(full, 0xee);
    void *p = mem->data();
    return tlvu_table_convert_tlv_to_struct(&p, tlv.data(), static_cast<uint32_t>(tlv.size()),
                                            &t.list.hdr, 1);
}

uint8_t shape_of(const lagm_schema_hdr_t *t)
{
    tlvu::plan::Plans<4, 16> p{};
    const tlvu::plan::LiveRows rows;
    tlvu::plan::Builder<tlvu::plan::LiveRows, 4, 16> b(p, rows);
    uint16_t sub = tlvu::plan::kNone;
    return b.sub_of(t, 0, &sub) ? p.subs[sub].shape : 0xff;
}

class EveryShape : public testing::TestWithParam<uint32_t> {
protected:
    const tlvu::plan::Shape &shape = kShapes[GetParam()];
    const uint8_t (&widths)[kShapeRows] = shape.width;
    ShapeTables t{shape};
};

INSTANTIATE_TEST_SUITE_P(Kernels, EveryShape, testing::Range<uint32_t>(0, kNumShapes));

TEST_P(EveryShape, BuilderNamesTheShape)
{
    EXPECT_EQ(shape_of(&t.elem.hdr), GetParam() + 1);
    EXPECT_EQ(shape_of(&t.list.hdr), 0u);
    // The same widths out of offset order, at other offsets or as a fixed
    // array have no kernel of their own.
    ShapeTables swapped{shape};
    swapped.elem.rows[0].offset = widths[1];
    swapped.elem.rows[1].offset = 0;
    EXPECT_EQ(shape_of(&swapped.elem.hdr), 0u);
    ShapeTables moved{shape};
    for (uint32_t r = 0; r < moved.rows; ++r) moved.elem.rows[r].offset += 1;
    moved.elem.hdr.rec_size += 1;
    EXPECT_EQ(shape_of(&moved.elem.hdr), 0u);
    ShapeTables arrayed{shape};
    arrayed.elem.rows[0].kind = 3;
    arrayed.elem.rows[0].elem_size = widths[0] / 2;
    EXPECT_EQ(shape_of(&arrayed.elem.hdr), 0u);
}

TEST_P(EveryShape, BytesAndRecordsRoundTrip)
{
    for (uint32_t n : {0u, 1u, 7u}) {
        SCOPED_TRACE(n);
        const Sample s = make_sample(t, widths, n);
        EXPECT_EQ(tlvt::encode(&t.list.hdr, s.rec.data()), s.tlv);
        Bytes mem;
        ASSERT_EQ(decode(t, s.tlv, s.rec.size(), &mem), 0u);
        EXPECT_EQ(mem, s.rec); // the uncovered byte of every element is 0
        uint32_t size = 0;
        EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, s.tlv.data(),
                                                      static_cast<uint32_t>(s.tlv.size()),
                                                      &t.list.hdr),
                  0u);
        EXPECT_EQ(size, s.rec.size());
    }
}

// A tag or a length changed in any header of any element, fixed or
// counted, is refused with its code; with two faults, the first in
// element and row order decides.
TEST_P(EveryShape, EveryHeaderFaultHasItsCode)
{
    constexpr uint32_t n = 4;
    const Sample s = make_sample(t, widths, n);
    std::vector<size_t> headers; // element i, row r: at headers[i * rows + r]
    for (size_t at = 12 + 8, i = 0; i < kFixed + n; ++i) {
        if (i == kFixed) at += 8; // the counted field's header
        for (uint32_t r = 0; r < t.rows; ++r) {
            headers.push_back(at);
            at += 8 + widths[r];
        }
    }
    for (size_t h = 0; h < headers.size(); ++h) {
        SCOPED_TRACE(h);
        for (const auto &[delta, code] : {std::pair<size_t, uint32_t>{0, TLVU_ERR_TAG},
                                          std::pair<size_t, uint32_t>{4, TLVU_ERR_LENGTH}}) {
            Bytes bad = s.tlv;
            bad[headers[h] + delta + 3] ^= 0x40;
            Bytes mem;
            EXPECT_EQ(decode(t, bad, s.rec.size(), &mem), code);
            uint32_t size = 0;
            EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, bad.data(),
                                                          static_cast<uint32_t>(bad.size()),
                                                          &t.list.hdr),
                      code);
            if (h + 1 < headers.size()) {
                // A later element's tag too: still this header's code.
                bad[headers.back() + 3] ^= 0x40;
                EXPECT_EQ(decode(t, bad, s.rec.size(), &mem), code);
            }
        }
    }
}

// A default-init callback still sees a zeroed record when the fields
// cover every byte; without one, every byte is the decoded value.
bool g_init_saw_zeros = false;

int note_zeros(void *rec)
{
    const uint8_t *b = static_cast<const uint8_t *>(rec);
    g_init_saw_zeros = std::all_of(b, b + 8, [](uint8_t x) { return x == 0; });
    return 0;
}

TEST(WholeRecord, IsFilledWithoutZeroingUnlessItHasDefaults)
{
    const lagm_default_init_cb_t inits[] = {note_zeros, nullptr};
    for (const lagm_default_init_cb_t init : inits) {
        tlvt::Table<2> t{};
        t.rows[0] = tlvt::row(1, 4, 0, 1, 4);
        t.rows[1] = tlvt::row(2, 4, 4, 1, 4);
        t.rows[2] = tlvt::end_row();
        t.hdr = {8, "whole_t", init, 0};
        const uint32_t rec[2] = {0x01020304, 0x05060708};
        const Bytes tlv = tlvt::encode(&t.hdr, rec);
        ASSERT_EQ(tlv, wire::cat({wire::field(1, wire::be32(rec[0])),
                                  wire::field(2, wire::be32(rec[1]))}));
        Bytes mem(8, 0xee);
        void *p = mem.data();
        g_init_saw_zeros = false;
        const auto len = static_cast<uint32_t>(tlv.size());
        ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&p, tlv.data(), len, &t.hdr, 1), 0u);
        EXPECT_EQ(std::memcmp(mem.data(), rec, sizeof rec), 0);
        EXPECT_EQ(g_init_saw_zeros, init != nullptr);
    }
}

} // namespace
