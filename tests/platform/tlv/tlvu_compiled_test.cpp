// The code compiled from constant plans (tlvu_compiled.h), called straight
// from the test pool, against the engine's walk (no index set): on every
// sample it decodes and encodes exactly what the walk does; on bytes the
// walk refuses it declines; it never writes past the room it is given.
// Records are decoded into memory filled with 0xcc first, so that a byte
// the walk zeroes and the code leaves is seen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_tables.h"
#include "tlvu.h"
#include "tlvu_plan.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tlvt::Sample;
using tlvu::plan::Sizes;

constexpr uint8_t kFill = 0xcc;
constexpr uint32_t kGuard = 16;

const tlvu::plan::Pool &pool() { return *tlvt::plan_index()->pools[0]; }

uint32_t place_of(const lagm_schema_hdr_t *t)
{
    for (uint32_t i = 0; i < pool().ntables; ++i) {
        if (pool().view.tables[i] == t) return i;
    }
    ADD_FAILURE() << "table not in the test pool";
    return 0;
}

// rc: the walk's code, or the code's answer (0 when it decodes, else 1).
constexpr uint32_t kDeclined = 1;
struct Decoded {
    uint32_t rc = 0, full = 0, used = 0;
    Bytes mem; // cap bytes, then kGuard bytes that must stay kFill
};

// The walk: the engine with no index, one-pass decode into cap bytes.
Decoded walk_decode(const lagm_schema_hdr_t *t, const Bytes &in, uint32_t cap)
{
    Decoded d;
    d.mem.assign(cap + kGuard, kFill);
    d.rc = tlvu_table_convert_tlv_to_struct_within(d.mem.data(), cap, in.data(),
                                                   static_cast<uint32_t>(in.size()), t, &d.full,
                                                   &d.used);
    return d;
}

// The table's own code, called as the engine calls it (fixed part within cap).
Decoded code_decode(const lagm_schema_hdr_t *t, const Bytes &in, uint32_t cap)
{
    Decoded d;
    d.mem.assign(cap + kGuard, kFill);
    const uint64_t sizes =
        pool().decode(in.data(), static_cast<uint32_t>(in.size()), d.mem.data(), cap, place_of(t));
    d.rc = sizes != 0 ? 0 : kDeclined;
    d.full = Sizes::full(sizes);
    d.used = Sizes::used(sizes);
    return d;
}

bool guard_intact(const Bytes &mem, uint32_t cap)
{
    for (uint32_t i = cap; i < mem.size(); ++i) {
        if (mem[i] != kFill) return false;
    }
    return true;
}

std::vector<Sample> samples_with_code()
{
    std::vector<Sample> out;
    for (Sample &s : tlvt::samples()) {
        if (tlvt::has_code(s.tbl)) out.push_back(std::move(s));
    }
    return out;
}

// Which tables have code: every header at a constant place, no tail
// record, and nested tables with code. Rows out of offset order (widths,
// roster), counted elements without code (batch) and a nested record
// whose counted elements end its parent (lc_set) are left to the walk.
TEST(TlvuCompiled, TablesWithConstantPlacesHaveCode)
{
    const struct {
        const lagm_schema_hdr_t *t;
        bool code;
    } cases[] = {
        {&tlvt::widths_tbl.hdr, false},      {&tlvt::roster_tbl.hdr, false},
        {&tlvt::batch_tbl.hdr, false},       {&tlvt::lc_set_tbl.hdr, false},
        {&tlvt::packed_tbl.hdr, true},       {&tlvt::pc_data_tbl.hdr, true},
        {&tlvt::port_data_tbl.hdr, true},    {&tlvt::channel_info_tbl.hdr, true},
        {&tlvt::member_tbl.hdr, true},       {&tlvt::entry_list_tbl.hdr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.t->type_name);
        EXPECT_EQ(tlvt::has_code(c.t), c.code);
    }
    // A table without code is declined whatever the bytes.
    const tlvt::Widths w = tlvt::make_widths();
    const Bytes tlv = tlvt::encode(&tlvt::widths_tbl.hdr, &w);
    ASSERT_FALSE(tlv.empty());
    EXPECT_EQ(code_decode(&tlvt::widths_tbl.hdr, tlv, sizeof w).rc, kDeclined);
}

TEST(TlvuCompiled, DecodesAndEncodesEverySampleAsTheWalk)
{
    ASSERT_EQ(tlvu_plan_index_set(nullptr), 0u); // the walk, against the code
    const std::vector<Sample> samples = samples_with_code();
    ASSERT_EQ(samples.size(), 5u); // packed, pc_data 0 and 3, channel_info, entry_list
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.name);
        const Bytes tlv = tlvt::encode(s.tbl, s.rec.data()); // the walk's bytes
        ASSERT_FALSE(tlv.empty());
        const auto full = static_cast<uint32_t>(s.rec.size());

        Bytes longer = tlv; // bytes after the record are not read
        longer.resize(tlv.size() + 5, 0x77);
        const Decoded code = code_decode(s.tbl, longer, full);
        const Decoded walk = walk_decode(s.tbl, longer, full);
        ASSERT_EQ(walk.rc, 0u);
        EXPECT_EQ(code.rc, 0u);
        EXPECT_EQ(code.full, full);
        EXPECT_EQ(code.used, tlv.size());
        EXPECT_EQ(code.mem, walk.mem);
        EXPECT_EQ(Bytes(code.mem.begin(), code.mem.begin() + full), s.rec.bytes);

        Bytes out(tlv.size() + kGuard, kFill);
        EXPECT_EQ(pool().encode(s.rec.data(), out.data(), static_cast<uint32_t>(tlv.size()),
                                place_of(s.tbl)),
                  tlv.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + tlv.size()), tlv);
        EXPECT_TRUE(guard_intact(out, static_cast<uint32_t>(tlv.size())));
    }
}

// Every byte changed and every prefix: where the walk refuses the bytes
// the code declines; where the walk decodes them (a changed value) the
// code decodes the same record or declines. The code writes nothing past
// its room.
TEST(TlvuCompiled, DeclinesWhatTheWalkRefuses)
{
    ASSERT_EQ(tlvu_plan_index_set(nullptr), 0u);
    for (const Sample &s : samples_with_code()) {
        SCOPED_TRACE(s.name);
        const Bytes tlv = tlvt::encode(s.tbl, s.rec.data());
        const auto full = static_cast<uint32_t>(s.rec.size());
        std::vector<Bytes> inputs;
        for (size_t i = 0; i < tlv.size(); ++i) {
            Bytes b = tlv;
            b[i] ^= 0x41;
            inputs.push_back(std::move(b));
            inputs.emplace_back(tlv.begin(), tlv.begin() + static_cast<std::ptrdiff_t>(i));
        }
        int decoded = 0;
        for (const Bytes &in : inputs) {
            const Decoded walk = walk_decode(s.tbl, in, full);
            const Decoded code = code_decode(s.tbl, in, full);
            ASSERT_TRUE(guard_intact(code.mem, full));
            if (walk.rc != 0) {
                ASSERT_EQ(code.rc, kDeclined) << "walk code " << std::hex << walk.rc;
                continue;
            }
            if (code.rc == kDeclined) continue;
            ++decoded;
            ASSERT_EQ(code.rc, 0u);
            ASSERT_EQ(code.full, walk.full);
            ASSERT_EQ(code.used, walk.used);
            ASSERT_EQ(code.mem, walk.mem);
        }
        EXPECT_GT(decoded, 0) << "no changed value decoded";
    }
}

// A record with counted elements that does not fit the room is declined
// before an element is written, and an encoding that does not fit is
// declined before a byte is written.
TEST(TlvuCompiled, DeclinesWhatDoesNotFitItsRoom)
{
    for (const Sample &s : samples_with_code()) {
        SCOPED_TRACE(s.name);
        const Bytes tlv = tlvt::encode(s.tbl, s.rec.data());
        const auto full = static_cast<uint32_t>(s.rec.size());
        const uint32_t fixed = s.tbl->rec_size;
        if (full > fixed) {
            const Decoded code = code_decode(s.tbl, tlv, full - 1);
            EXPECT_EQ(code.rc, kDeclined);
            EXPECT_TRUE(guard_intact(code.mem, fixed));
        }
        const auto enc = static_cast<uint32_t>(tlv.size());
        Bytes out(enc + kGuard, kFill);
        EXPECT_EQ(pool().encode(s.rec.data(), out.data(), enc - 1, place_of(s.tbl)), 0u);
        EXPECT_TRUE(guard_intact(out, 0));
    }
}

} // namespace
