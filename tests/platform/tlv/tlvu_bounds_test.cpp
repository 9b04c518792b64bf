// Reads stay inside what a caller hands over: bytes placed to end exactly
// at an unmapped page, cut or damaged at every position of records with
// nested and counted members. A read past them faults the test.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "test_tables.h"
#include "tlvu.h"
#include "wire.h"

namespace {

using wire::Bytes;

// Bytes that end where an inaccessible page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(const Bytes &b)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (b.size() + page - 1) / page * page + page;
        void *m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<uint8_t *>(m);
        guard_ = base_ + span_ - page;
        if (mprotect(guard_, page, PROT_NONE) != 0) return;
        if (!b.empty()) std::memcpy(guard_ - b.size(), b.data(), b.size());
        data_ = guard_ - b.size();
    }
    ~GuardedBytes()
    {
        if (base_ != nullptr) munmap(base_, span_);
    }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    const uint8_t *data() const { return data_; }

private:
    uint8_t *base_ = nullptr;
    uint8_t *guard_ = nullptr;
    const uint8_t *data_ = nullptr;
    size_t span_ = 0;
};

// The positions of every field header in a valid encoding of a record of
// tbl starting at start, read from the documented format: one TLV per row
// in row order; the value of a row with a nested table is its elements'
// encodings back to back.
size_t header_positions(const lagm_schema_hdr_t *tbl, const Bytes &enc, size_t start,
                        std::vector<size_t> *out)
{
    size_t pos = start;
    for (const lagm_schema_row_t *r = lagm_schema_rows(tbl); r->tag != LAGM_SCHEMA_END_TAG; ++r) {
        out->push_back(pos);
        const size_t len = wire::read_be32(enc, pos + 4);
        if (r->nested != nullptr) {
            for (size_t p = pos + 8; p < pos + 8 + len;)
                p += header_positions(r->nested, enc, p, out);
        }
        pos += 8 + len;
    }
    return pos - start;
}

struct Case {
    const char *name;
    const lagm_schema_hdr_t *tbl;
    tlvt::Record rec;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"pc_data_3_ports", &tlvt::pc_data_tbl.hdr, tlvt::make_pc_data(3)});
    c.push_back({"lc_set_2_states", &tlvt::lc_set_tbl.hdr, tlvt::make_lc_set(2)});
    c.push_back({"batch_2_rosters", &tlvt::batch_tbl.hdr, tlvt::make_batch(2)});
    c.push_back({"entry_list_2", &tlvt::entry_list_tbl.hdr, tlvt::make_entry_list(2)});
    const tlvt::Roster roster = tlvt::make_roster();
    tlvt::Record r{Bytes(sizeof roster)};
    std::memcpy(r.data(), &roster, sizeof roster);
    c.push_back({"roster", &tlvt::roster_tbl.hdr, r});
    return c;
}

// The size query with no length (the caller vouches for a whole encoding)
// on bytes that are whole up to a cut and garbage from there: it must stop
// at the first header that fails, here the first one at or after the cut,
// of which the garbage holds all 8 bytes and no more (8 bytes past the
// record when the cut lies in its last value).
TEST(TlvuBounds, UnboundedSizeQueryStopsAtTheFirstBadHeader)
{
    for (Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes enc = tlvt::encode(c.tbl, c.rec.data());
        ASSERT_FALSE(enc.empty());
        std::vector<size_t> heads;
        ASSERT_EQ(header_positions(c.tbl, enc, 0, &heads), enc.size());
        heads.push_back(enc.size());
        for (size_t cut = 0; cut < enc.size(); ++cut) {
            SCOPED_TRACE(cut);
            size_t next = 0;
            while (heads[next] < cut) ++next;
            Bytes b(enc.begin(), enc.begin() + cut);
            b.resize(heads[next] + 8, 0xff);
            const GuardedBytes g(b);
            ASSERT_NE(g.data(), nullptr);
            uint32_t size = 0;
            const uint32_t rc = tlvu_table_get_struct_size_from_tlv(&size, g.data(), 0, c.tbl);
            // Garbage in the last value alone leaves a whole record.
            if (heads[next] == enc.size()) continue;
            EXPECT_NE(rc, 0u);
            if (heads[next] == cut) {
                EXPECT_EQ(rc, TLVU_ERR_TAG);
            }
        }
    }
}

// A nested record whose length runs past the record that holds it: the
// unbounded size query reads nothing beyond the holder's extent.
TEST(TlvuBounds, UnboundedSizeQueryKeepsANestedRecordInsideItsHolder)
{
    const tlvt::Record batch = tlvt::make_batch(1);
    Bytes enc = tlvt::encode(&tlvt::batch_tbl.hdr, batch.data());
    std::vector<size_t> heads;
    header_positions(&tlvt::batch_tbl.hdr, enc, 0, &heads);
    // heads: 44, 45, 46 (the rosters), then the roster's own fields: its
    // first row is the nested lead member (tag 9).
    const size_t lead = heads[3];
    ASSERT_EQ(wire::read_be32(enc, lead), 9u);
    wire::write_be32(&enc, lead + 4, 0x10000); // longer than the roster that holds it
    const size_t roster_end = heads[2] + 8 + wire::read_be32(enc, heads[2] + 4);
    for (size_t end : {lead + 8, roster_end}) {
        SCOPED_TRACE(end);
        const GuardedBytes g(Bytes(enc.begin(), enc.begin() + end));
        uint32_t size = 0;
        EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, g.data(), 0, &tlvt::batch_tbl.hdr),
                  TLVU_ERR_LENGTH);
    }
}

// With a length, every entry point reads only that many bytes.
TEST(TlvuBounds, BoundedCallsReadOnlyTheLengthGiven)
{
    for (Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes enc = tlvt::encode(c.tbl, c.rec.data());
        for (size_t cut = 1; cut <= enc.size(); ++cut) {
            SCOPED_TRACE(cut);
            const GuardedBytes g(Bytes(enc.begin(), enc.begin() + cut));
            const auto len = static_cast<uint32_t>(cut);
            const uint32_t want = cut == enc.size() ? 0 : TLVU_ERR_TRUNCATED;
            uint32_t size = 0, full = 0, used = 0;
            EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, g.data(), len, c.tbl), want);
            Bytes mem(c.rec.size());
            void *p = mem.data();
            EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&p, g.data(), len, c.tbl, 1), want);
            EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(mem.data(), static_cast<uint32_t>(mem.size()),
                                                              g.data(), len, c.tbl, &full, &used),
                      want);
            void *alloc = nullptr;
            EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&alloc, g.data(), len, c.tbl, 0), want);
            std::free(alloc);
        }
    }
}

} // namespace
