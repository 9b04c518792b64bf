// Field iterator and field access (the error line: tlvu_printer_test).
#include <gtest/gtest.h>

#include <cstring>

#include "test_tables.h"
#include "tlvu.h"
#include "wire.h"

namespace {

using tlvt::Record;
using wire::be32;
using wire::Bytes;

class FieldIterator : public testing::Test {
protected:
    const lagm_schema_hdr_t *tbl = &tlvt::pc_data_tbl.hdr;
    Record pc = tlvt::make_pc_data(2);
    Bytes tlv = tlvt::encode(tbl, pc.data());
    tlvu_field_itr_t itr{};

    uint32_t init(uint32_t len) { return tlvu_field_itr_init(&itr, tlv.data(), len, tbl, 0, 0); }
};

// Every row in order, each value where the encoding holds it, then the end
// (twice); the iterator has then consumed exactly the record's bytes, also
// when more bytes follow.
TEST_F(FieldIterator, WalksEveryRowInOrder)
{
    tlv.insert(tlv.end(), 5, 0xab);
    ASSERT_EQ(init(static_cast<uint32_t>(tlv.size())), 0u);
    const lagm_schema_row_t *rows = lagm_schema_rows(tbl);
    uint32_t pos = 0;
    for (uint32_t i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        tlvu_field_t f{};
        ASSERT_EQ(tlvu_field_itr_get_next(&itr, &f), 0u);
        EXPECT_EQ(f.tag, rows[i].tag);
        EXPECT_EQ(f.kind, rows[i].kind);
        EXPECT_EQ(f.row, &rows[i]);
        EXPECT_EQ(f.value, tlv.data() + pos + 8);
        EXPECT_EQ(f.value_len, i < 16 ? rows[i].total_size : 2 * 39u);
        pos += 8 + f.value_len;
    }
    tlvu_field_t f{};
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, &f), TLVU_ERR_END);
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, &f), TLVU_ERR_END);
    EXPECT_EQ(itr.pos, tlv.size() - 5);
    EXPECT_EQ(itr.pos, tlvu_table_size(tbl, pc.data()));
}

TEST_F(FieldIterator, RefusesBadFieldsAndStaysPut)
{
    // Bytes end inside the third field's header.
    ASSERT_EQ(init(22 + 7), 0u);
    tlvu_field_t f{};
    ASSERT_EQ(tlvu_field_itr_get_next(&itr, &f), 0u);
    ASSERT_EQ(tlvu_field_itr_get_next(&itr, &f), 0u);
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, &f), TLVU_ERR_TRUNCATED);
    EXPECT_EQ(itr.pos, 22u);
    EXPECT_EQ(itr.row, 2u);

    // A value that runs past the bytes given.
    ASSERT_EQ(init(12 + 9), 0u);
    ASSERT_EQ(tlvu_field_itr_get_next(&itr, &f), 0u);
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, &f), TLVU_ERR_TRUNCATED);

    const uint32_t n = static_cast<uint32_t>(tlv.size());
    tlv[12 + 3] = 99; // second tag
    ASSERT_EQ(init(n), 0u);
    ASSERT_EQ(tlvu_field_itr_get_next(&itr, &f), 0u);
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, &f), TLVU_ERR_TAG);
    tlv[12 + 3] = 29;
    tlv[4 + 3] = 5; // first length
    ASSERT_EQ(init(n), 0u);
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, &f), TLVU_ERR_LENGTH);
    EXPECT_EQ(itr.pos, 0u);
}

TEST_F(FieldIterator, Arguments)
{
    const uint32_t n = static_cast<uint32_t>(tlv.size());
    tlvu_field_t f{};
    EXPECT_EQ(tlvu_field_itr_init(nullptr, tlv.data(), n, tbl, 0, 0), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_field_itr_init(&itr, nullptr, n, tbl, 0, 0), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_field_itr_init(&itr, tlv.data(), n, nullptr, 0, 0), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_field_itr_init(&itr, tlv.data(), n, tbl, 1, 0), TLVU_ERR_ARG);
    EXPECT_EQ(tlvu_field_itr_init(&itr, tlv.data(), n, tbl, 0, 1), TLVU_ERR_ARG);
    ASSERT_EQ(init(n), 0u);
    EXPECT_EQ(itr.tlv, tlv.data());
    EXPECT_EQ(itr.tlv_len, n);
    EXPECT_EQ(itr.tbl, tbl);
    EXPECT_EQ(tlvu_field_itr_get_next(nullptr, &f), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_field_itr_get_next(&itr, nullptr), TLVU_ERR_NULL);
}

// ---- tlvu_get_field ---------------------------------------------------------

Bytes get_field(const lagm_schema_hdr_t *tbl, const void *rec, uint32_t tag, uint32_t index)
{
    uint32_t len = 0;
    const uint32_t rc = tlvu_get_field(rec, tag, index, nullptr, &len, tbl);
    EXPECT_EQ(rc, len ? TLVU_ERR_NOSPACE : 0u);
    Bytes out(len);
    uint32_t room = len;
    EXPECT_EQ(tlvu_get_field(rec, tag, index, out.data(), &room, tbl), 0u);
    EXPECT_EQ(room, len);
    return out;
}

template <typename T>
Bytes memory_of(const T &v)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
    return Bytes(p, p + sizeof v);
}

TEST(GetField, CopiesFieldsInMemoryForm)
{
    const tlvt::Widths w = tlvt::make_widths();
    const lagm_schema_hdr_t *t = &tlvt::widths_tbl.hdr;
    EXPECT_EQ(get_field(t, &w, 5, 0), memory_of(w.q));
    EXPECT_EQ(get_field(t, &w, 4, 0), memory_of(w.mac));
    EXPECT_EQ(get_field(t, &w, 6, 0), memory_of(w.h4));
    // Two rows with tag 7: index picks in row order.
    EXPECT_EQ(get_field(t, &w, 7, 0), memory_of(w.dup_a));
    EXPECT_EQ(get_field(t, &w, 7, 1), memory_of(w.dup_b));

    uint8_t out[8];
    uint32_t len = sizeof out;
    EXPECT_EQ(tlvu_get_field(&w, 7, 2, out, &len, t), TLVU_ERR_NOT_FOUND);
    EXPECT_EQ(tlvu_get_field(&w, 99, 0, out, &len, t), TLVU_ERR_NOT_FOUND);
    EXPECT_EQ(tlvu_get_field(nullptr, 5, 0, out, &len, t), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_get_field(&w, 5, 0, out, nullptr, t), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_get_field(&w, 5, 0, out, &len, nullptr), TLVU_ERR_NULL);
    len = sizeof out;
    EXPECT_EQ(tlvu_get_field(&w, 5, 0, nullptr, &len, t), TLVU_ERR_NULL);

    len = 7;
    EXPECT_EQ(tlvu_get_field(&w, 5, 0, out, &len, t), TLVU_ERR_NOSPACE);
    EXPECT_EQ(len, 8u);
}

TEST(GetField, VariableFields)
{
    Record pc = tlvt::make_pc_data(3);
    const Bytes ports(pc.bytes.begin() + 64, pc.bytes.end());
    EXPECT_EQ(get_field(&tlvt::pc_data_tbl.hdr, pc.data(), 6, 0), ports);
    Record empty = tlvt::make_pc_data(0);
    EXPECT_EQ(get_field(&tlvt::pc_data_tbl.hdr, empty.data(), 6, 0), Bytes{});

    // The nested record with its counted states behind the parent.
    Record set = tlvt::make_lc_set(2);
    EXPECT_EQ(get_field(&tlvt::lc_set_tbl.hdr, set.data(), 42, 0),
              Bytes(set.bytes.begin() + 4, set.bytes.end()));
    EXPECT_EQ(get_field(&tlvt::lc_set_tbl.hdr, set.data(), 42, 0).size(), 36u + 16u);

    const tlvt::Roster r = tlvt::make_roster();
    EXPECT_EQ(get_field(&tlvt::roster_tbl.hdr, &r, 8, 0), memory_of(r.m));
    EXPECT_EQ(get_field(&tlvt::roster_tbl.hdr, &r, 9, 0), memory_of(r.lead));
}

} // namespace
