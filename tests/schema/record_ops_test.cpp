// The wrapper sets of all 67 records: round trips through the engine with
// random field contents, the field operations, the error lines, and the
// byte layout of the records whose in-memory form is unusual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lagm_records_all.h"
#include "record_catalog.h"
#include "tlvu.h"

namespace {

using schema_test::all_records;
using schema_test::counted_row;
using schema_test::is_counted;
using schema_test::RecordEntry;
using schema_test::rows_of;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kArena = 64 * 1024;

// A nested record whose table has a counted array (its elements follow the
// outer record's fixed part).
bool has_tail(const lagm_schema_row_t *row)
{
    return !is_counted(row) && row->nested != nullptr && counted_row(row->nested) != nullptr;
}

bool takes_a_count(const lagm_schema_hdr_t *tbl)
{
    for (const lagm_schema_row_t *row : rows_of(tbl))
        if (is_counted(row) || has_tail(row)) return true;
    return false;
}

void store(uint8_t *p, uint32_t width, uint32_t v)
{
    if (width == 2) {
        const uint16_t v16 = static_cast<uint16_t>(v);
        std::memcpy(p, &v16, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Builds records with random contents in every byte a row covers (other
// bytes stay 0, as a decode leaves them) and a chosen element count.
class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t seed) : rng_(seed) {}

    // Fills the record of tbl at base; returns its full in-memory size.
    std::size_t fill(const lagm_schema_hdr_t *tbl, uint8_t *base, uint32_t n)
    {
        std::size_t full = tbl->rec_size;
        for (const lagm_schema_row_t *row : rows_of(tbl)) {
            uint8_t *at = base + row->offset;
            if (is_counted(row)) {
                set_count(tbl, row, base, n);
                for (uint32_t i = 0; i < n; ++i) fill(row->nested, at + i * row->elem_size, 0);
                full += std::size_t{n} * row->elem_size;
            } else if (row->nested != nullptr) {
                for (uint32_t e = 0; e < row->total_size / row->elem_size; ++e) {
                    const std::size_t f = fill(row->nested, at + e * row->elem_size, n);
                    full = std::max(full, row->offset + e * row->elem_size + f);
                }
            } else {
                for (uint32_t i = 0; i < row->total_size; ++i) at[i] = static_cast<uint8_t>(rng_());
            }
        }
        return full;
    }

private:
    // The count field is the earlier single field whose value the row's
    // count callback returns.
    static void set_count(const lagm_schema_hdr_t *tbl, const lagm_schema_row_t *counted,
                          uint8_t *base, uint32_t n)
    {
        int found = 0;
        for (const lagm_schema_row_t *row : rows_of(tbl)) {
            if (row == counted) break;
            if (row->nested != nullptr || (row->elem_size != 2 && row->elem_size != 4) ||
                row->total_size != row->elem_size)
                continue;
            uint8_t saved[4];
            std::memcpy(saved, base + row->offset, row->elem_size);
            store(base + row->offset, row->elem_size, 0x2a5b);
            const bool is_count = counted->count_cb(base) == 0x2a5b;
            std::memcpy(base + row->offset, saved, row->elem_size);
            if (is_count) {
                store(base + row->offset, row->elem_size, n);
                ++found;
            }
        }
        EXPECT_EQ(found, 1) << tbl->type_name << ": count field not found";
    }

    std::mt19937 rng_;
};

std::string error_line(const std::string &op, uint32_t code)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return op + ": ERR 0x" + hex + "\n";
}

struct Encoded {
    Bytes rec;   // the record, kArena bytes
    std::size_t full = 0;
    Bytes tlv;   // its encoding
};

Encoded build(const RecordEntry &r, uint32_t n, uint32_t seed)
{
    Encoded e;
    e.rec.assign(kArena, 0);
    e.full = RecordBuilder(seed).fill(r.tbl, e.rec.data(), n);
    const uint32_t sz = r.get_tlv_sz(e.rec.data());
    e.tlv.assign(sz, 0);
    uint8_t *cursor = e.tlv.data();
    uint32_t room = sz, written = 0;
    EXPECT_EQ(r.to_tlv(e.rec.data(), &cursor, &room, 0, &written, 1), 0u);
    EXPECT_EQ(written, sz);
    return e;
}

std::vector<uint32_t> counts_for(const RecordEntry &r)
{
    return takes_a_count(r.tbl) ? std::vector<uint32_t>{0, 1, 4} : std::vector<uint32_t>{0};
}

TEST(RecordOps, RoundTripsOfEveryRecord)
{
    uint32_t seed = 1;
    for (const RecordEntry &r : all_records()) {
        for (uint32_t n : counts_for(r)) {
            SCOPED_TRACE(r.name + " with " + std::to_string(n) + " elements");
            Bytes rec(kArena, 0);
            const std::size_t full = RecordBuilder(seed++).fill(r.tbl, rec.data(), n);
            const lagm_schema_row_t *cr = counted_row(r.tbl);
            if (cr != nullptr) {
                EXPECT_EQ(full, r.tbl->rec_size + std::size_t{n} * cr->elem_size);
            }

            testing::internal::CaptureStderr();
            const uint32_t sz = r.get_tlv_sz(rec.data());
            ASSERT_GT(sz, 0u);

            // Encode at a cursor (flag 1): cursor and room stay put.
            Bytes tlv(sz + 8, 0xdd);
            uint8_t *cursor = tlv.data();
            uint32_t room = sz, written = 0;
            ASSERT_EQ(r.to_tlv(rec.data(), &cursor, &room, 0, &written, 1), 0u);
            EXPECT_EQ(written, sz);
            EXPECT_EQ(cursor, tlv.data());
            EXPECT_EQ(room, sz);
            EXPECT_EQ(tlv[sz], 0xdd);

            // Encode into a buffer the engine allocates (flag 0).
            uint8_t *owned = nullptr;
            uint32_t owned_len = 0, owned_written = 0;
            ASSERT_EQ(r.to_tlv(rec.data(), &owned, &owned_len, 0, &owned_written, 0), 0u);
            ASSERT_NE(owned, nullptr);
            EXPECT_EQ(owned_len, sz);
            EXPECT_EQ(std::memcmp(owned, tlv.data(), sz), 0);
            std::free(owned);

            EXPECT_EQ(r.get_struct_sz(tlv.data()), static_cast<int32_t>(full));

            // Decode into caller memory (flag 1); bytes past the record untouched.
            Bytes out(full + 8, 0xcc);
            void *dst = out.data();
            ASSERT_EQ(r.to_struct(&dst, tlv.data(), sz + 8, 1), 0u);
            EXPECT_EQ(dst, out.data());
            EXPECT_EQ(std::memcmp(out.data(), rec.data(), full), 0);
            EXPECT_EQ(out[full], 0xcc);
            EXPECT_EQ(r.get_tlv_sz(out.data()), sz);

            // Decode into a record the engine allocates (flag 0).
            void *alloc = nullptr;
            ASSERT_EQ(r.to_struct(&alloc, tlv.data(), sz, 0), 0u);
            ASSERT_NE(alloc, nullptr);
            EXPECT_EQ(std::memcmp(alloc, rec.data(), full), 0);
            std::free(alloc);

            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "success prints nothing";
        }
    }
}

TEST(RecordOps, FieldIteratorWalksTheRowsInOrder)
{
    for (const RecordEntry &r : all_records()) {
        SCOPED_TRACE(r.name);
        const Encoded e = build(r, 2, 77);
        tlvu_field_itr_t itr;
        ASSERT_EQ(r.field_itr_init(&itr, e.tlv.data(), static_cast<uint32_t>(e.tlv.size()), 0, 0),
                  0u);
        for (const lagm_schema_row_t *row : rows_of(r.tbl)) {
            tlvu_field_t field;
            ASSERT_EQ(r.field_get_next(&itr, &field), 0u);
            EXPECT_EQ(field.tag, row->tag);
            EXPECT_EQ(field.row, row);
        }
        tlvu_field_t field;
        EXPECT_EQ(r.field_get_next(&itr, &field), TLVU_ERR_END);
    }
}

// Reserved arguments other than 0, flags other than 0 and 1, and a record
// pointer already set where the decode allocates: refused, nothing written
// or allocated.
TEST(RecordOps, StrictArgumentsAreRefused)
{
    for (const RecordEntry &r : all_records()) {
        SCOPED_TRACE(r.name);
        const Encoded e = build(r, 2, 91);
        const uint32_t len = static_cast<uint32_t>(e.tlv.size());
        testing::internal::CaptureStderr();
        for (const auto &[reserved, flag] : {std::pair{1u, 0u}, {0u, 2u}, {1u, 1u}}) {
            Bytes out(len, 0xdd);
            uint8_t *cursor = flag == 0 ? nullptr : out.data();
            uint32_t room = len, written = 0xbeef;
            EXPECT_EQ(r.to_tlv(e.rec.data(), &cursor, &room, reserved, &written, flag), TLVU_ERR_ARG);
            EXPECT_EQ(cursor, flag == 0 ? nullptr : out.data());
            EXPECT_EQ(written, 0xbeefu);
            EXPECT_EQ(out, Bytes(len, 0xdd));
        }
        uint8_t mine = 0;
        void *dst = &mine;
        EXPECT_EQ(r.to_struct(&dst, e.tlv.data(), len, 0), TLVU_ERR_ARG);
        EXPECT_EQ(dst, &mine);
        void *none = nullptr;
        EXPECT_EQ(r.to_struct(&none, e.tlv.data(), len, 2), TLVU_ERR_ARG);
        EXPECT_EQ(none, nullptr);
        tlvu_field_itr_t itr;
        for (const auto &[flags, reserved] : {std::pair{1u, 0u}, {0u, 1u}})
            EXPECT_EQ(r.field_itr_init(&itr, e.tlv.data(), len, flags, reserved), TLVU_ERR_ARG);
        testing::internal::GetCapturedStderr();
    }
}

TEST(RecordOps, GetFieldCopiesEachFieldInMemoryForm)
{
    for (const RecordEntry &r : all_records()) {
        const uint32_t n = 2;
        const Encoded e = build(r, n, 91);
        std::map<uint32_t, uint32_t> seen;
        for (const lagm_schema_row_t *row : rows_of(r.tbl)) {
            SCOPED_TRACE(r.name + " tag " + std::to_string(row->tag));
            const uint32_t index = seen[row->tag]++;
            std::size_t len = row->total_size;
            if (is_counted(row)) len = std::size_t{n} * row->elem_size;
            if (has_tail(row)) len += std::size_t{n} * counted_row(row->nested)->elem_size;
            Bytes out(len + 1, 0);
            uint32_t out_len = static_cast<uint32_t>(out.size());
            ASSERT_EQ(r.get_field(e.rec.data(), row->tag, index, out.data(), &out_len), 0u);
            ASSERT_EQ(out_len, len);
            EXPECT_EQ(std::memcmp(out.data(), e.rec.data() + row->offset, len), 0);
        }
    }
}

TEST(RecordOps, FailuresPrintOneLineWithTheOperationName)
{
    for (const RecordEntry &r : all_records()) {
        SCOPED_TRACE(r.name);
        Encoded e = build(r, 1, 5);
        const uint32_t sz = static_cast<uint32_t>(e.tlv.size());

        // Encoding into one byte too little room.
        Bytes room_buf(sz, 0);
        uint8_t *cursor = room_buf.data();
        uint32_t room = sz - 1, written = 0;
        testing::internal::CaptureStderr();
        uint32_t rc = r.to_tlv(e.rec.data(), &cursor, &room, 0, &written, 1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, TLVU_ERR_NOSPACE);
        EXPECT_EQ(err, error_line(r.name + "_to_tlv", rc));

        // Decoding bytes that end one byte early.
        Bytes out(e.full, 0);
        void *dst = out.data();
        testing::internal::CaptureStderr();
        rc = r.to_struct(&dst, e.tlv.data(), sz - 1, 1);
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(rc, 0u);
        EXPECT_EQ(err, error_line(r.name + "_to_struct", rc));

        // Sizing bytes whose first tag is wrong.
        Bytes bad = e.tlv;
        bad[3] ^= 0x80;
        uint32_t size = 0;
        const uint32_t code = tlvu_table_get_struct_size_from_tlv(&size, bad.data(), 0, r.tbl);
        ASSERT_NE(code, 0u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.get_struct_sz(bad.data()), -1);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, error_line(r.name + "_get_struct_sz", code));
    }
}

TEST(RecordOps, KvsInfoErrorLineSpelledOut)
{
    lagm_kvs_info_t info;
    lagm_kvs_info_init(&info);
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    ASSERT_EQ(lagm_kvs_info_to_tlv(&info, &buf, &len, 0, &written, 0), 0u);
    buf[3] = 0x63;  // first field claims tag 99
    testing::internal::CaptureStderr();
    EXPECT_EQ(lagm_kvs_info_get_struct_sz(buf), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lagm_kvs_info_get_struct_sz: ERR 0x40c10003\n");
    std::free(buf);
}

// Fields whose in-memory place depends on packing or on the reduced
// alignment of 8-byte values: the engine must find each struct member's
// value at the offset its table gives.
Bytes value_of(const RecordEntry &r, const void *rec, uint32_t tag, uint32_t index = 0)
{
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    EXPECT_EQ(r.to_tlv(rec, &buf, &len, 0, &written, 0), 0u);
    tlvu_field_itr_t itr;
    tlvu_field_t field;
    Bytes value;
    EXPECT_EQ(r.field_itr_init(&itr, buf, len, 0, 0), 0u);
    while (r.field_get_next(&itr, &field) == 0) {
        if (field.tag == tag && index-- == 0) {
            value.assign(field.value, field.value + field.value_len);
            break;
        }
    }
    std::free(buf);
    return value;
}

TEST(RecordLayout, PackedAndFourByteAlignedFieldsMeetTheirRows)
{
    lagm_kvs_info_t info;
    lagm_kvs_info_init(&info);
    info.pc_if_index = 0x11223344u;
    info.members[1].rbh = 0x5a;
    info.fpc_minlink_suspend = 0xa1b2c3d4u;
    EXPECT_EQ(value_of(schema_test::record("lagm_kvs_info"), &info, 3),
              (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(value_of(schema_test::record("lagm_kvs_info"), &info, 17),
              (Bytes{0xa1, 0xb2, 0xc3, 0xd4}));

    lagm_ipq_interface_changed_internal_pld_t chg;
    std::memset(&chg, 0, sizeof chg);
    chg.tag49 = 0x0102030405060708ull;
    chg.tag50 = 0xa;
    chg.tag50_2 = 0xb;
    const RecordEntry &ic = schema_test::record("lagm_ipq_interface_changed_internal_pld");
    EXPECT_EQ(value_of(ic, &chg, 49), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(value_of(ic, &chg, 50, 0), (Bytes{0, 0, 0, 0xa}));
    EXPECT_EQ(value_of(ic, &chg, 50, 1), (Bytes{0, 0, 0, 0xb}));

    lagm_fcoe_shadow_pc_mbr_bringup_rsp_t rsp;
    std::memset(&rsp, 0, sizeof rsp);
    rsp.tag24 = 0x01020304u;
    EXPECT_EQ(value_of(schema_test::record("lagm_fcoe_shadow_pc_mbr_bringup_rsp"), &rsp, 24),
              (Bytes{1, 2, 3, 4}));

    static lagm_channel_info_tlv_t slots;
    slots.tag40[63] = 0x8877665544332211ull;
    const Bytes all = value_of(schema_test::record("lagm_channel_info_tlv"), &slots, 40);
    ASSERT_EQ(all.size(), 512u);
    EXPECT_EQ(Bytes(all.end() - 8, all.end()),
              (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

// The port states of a line-card set follow its 40-byte fixed part, where
// the nested channel information's flexible array puts them.
TEST(RecordLayout, LineCardSetPortStatesFollowTheFixedPart)
{
    static_assert(offsetof(lagm_ipq_lc_set_t, tag42.tag40) == 40);
    alignas(8) uint8_t mem[40 + 2 * 8] = {};
    auto *set = reinterpret_cast<lagm_ipq_lc_set_t *>(mem);
    set->tag41 = 7;
    set->tag42.tag30 = 2;
    set->tag42.tag40[0].tag26 = 0x100;
    set->tag42.tag40[1].tag26 = 0x101;
    set->tag42.tag40[1].tag27 = 3;

    const RecordEntry &r = schema_test::record("lagm_ipq_lc_set");
    uint8_t *tlv = nullptr;
    uint32_t len = 0, written = 0;
    ASSERT_EQ(r.to_tlv(set, &tlv, &len, 0, &written, 0), 0u);
    ASSERT_EQ(r.get_struct_sz(tlv), 56);
    void *back = nullptr;
    ASSERT_EQ(r.to_struct(&back, tlv, len, 0), 0u);
    const auto *got = static_cast<const lagm_ipq_lc_set_t *>(back);
    EXPECT_EQ(got->tag42.tag30, 2u);
    EXPECT_EQ(got->tag42.tag40[1].tag26, 0x101u);
    EXPECT_EQ(got->tag42.tag40[1].tag27, 3u);
    EXPECT_EQ(std::memcmp(back, mem, sizeof mem), 0);
    std::free(back);
    std::free(tlv);
}

}  // namespace
