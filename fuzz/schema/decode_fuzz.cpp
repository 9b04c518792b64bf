// Decodes hostile bytes as any record of the catalogue through its exported
// operations. The bounded size pass finds a size exactly when a decode
// succeeds (with the same code); a decode into caller memory of exactly that
// size (ASan sees any write past it) and an allocating decode give the same
// bytes; the decoded record sizes its encoding within the bytes read, the
// bytes up to there size the same record again, and re-encoding it into
// exactly that room gives back the bytes it was decoded from. The one-pass
// decode into a room agrees with all of them. The record's field iterator
// hands out values inside the bytes only, and walks every row of bytes
// that decode. Every field of a decoded record reads back through the
// record's _get_field: its size first, then its bytes into exactly that
// room; a tag of no row is not found.
//
// The unbounded size query (length 0, through the engine and through the
// record's own _get_struct_sz) may read whatever the headers declare, so
// it only gets bytes whose reads are known to stay inside them, each in a
// block of exactly their size so that ASan sees a read past the end:
//  - an encoding the bounded query accepted, cut to the encoding's own
//    bytes: the walk must end inside the encoding, with the same size;
//  - bytes the bounded query refused for any reason but truncation: every
//    header it read lay inside the bytes, as did the extents those headers
//    declared, and the unbounded walk reads the same headers, so it must
//    stop at the same one with the same code.
// Bytes refused as truncated are never given to it: their headers declare
// more than the bytes hold, which the unbounded walk may rightly read.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records.h"
#include "tlvu.h"

using schema_fuzz::kRecordCount;
using schema_fuzz::kRecords;
using schema_fuzz::Record;
using schema_fuzz::require;

namespace {

// Encodes rec with flag 1 into a block of exactly enc bytes and compares it
// with the enc bytes it was decoded from.
void check_reencodes(const Record &r, const void *rec, const uint8_t *in, uint32_t enc)
{
    std::vector<uint8_t> out(enc);
    uint8_t *cursor = out.data();
    uint32_t room = enc, written = 0;
    require(r.to_tlv(rec, &cursor, &room, 0, &written, 1) == 0, r.name, "re-encode failed");
    require(cursor == out.data() && room == enc, r.name, "flag 1 encode moved the cursor or room");
    require(written == enc, r.name, "re-encode wrote other than the encoding size");
    require(std::memcmp(out.data(), in, enc) == 0, r.name, "re-encoding differs from the input");
}

// The one-pass decode into cap bytes (a block of exactly cap bytes, so
// that ASan sees any write past it): the size pass's code for bytes that do
// not decode, whatever the room; for bytes that do, the record (equal to
// the allocating decode's q) when it fits and TLVU_ERR_NOSPACE when it does
// not, with its full size either way.
void check_within(const Record &r, const uint8_t *in, uint32_t len, uint32_t size_rc,
                  uint32_t full, const void *q, uint32_t cap)
{
    uint8_t *block = static_cast<uint8_t *>(std::malloc(cap == 0 ? 1 : cap));
    require(block != nullptr, r.name, "out of memory");
    uint32_t got = 0, used = 0;
    const uint32_t rc = tlvu_table_convert_tlv_to_struct_within(block, cap, in, len, r.tbl, &got, &used);
    if (size_rc != 0) {
        require(rc == size_rc, r.name, "decode within a room and size pass disagree");
    } else if (cap < full) {
        require(rc == TLVU_ERR_NOSPACE && got == full, r.name, "a record too large for its room");
    } else {
        require(rc == 0 && got == full && used <= len, r.name, "decode within a room refused");
        require(std::memcmp(block, q, full) == 0, r.name, "decode within a room differs");
    }
    std::free(block);
}

// The unbounded size query on an exact-size copy of bytes[0 .. len):
// expect_rc and, when that is 0, expect_size, through both entry points.
void check_unbounded(const Record &r, const uint8_t *bytes, uint32_t len, uint32_t expect_rc,
                     uint32_t expect_size)
{
    const std::vector<uint8_t> exact(bytes, bytes + len);
    uint32_t size = 0;
    const uint32_t rc = tlvu_table_get_struct_size_from_tlv(&size, exact.data(), 0, r.tbl);
    require(rc == expect_rc, r.name, "unbounded size query and bounded one disagree");
    require(rc != 0 || size == expect_size, r.name, "unbounded size differs");
    const int32_t sz = r.get_struct_sz(exact.data());
    require(sz == (expect_rc == 0 ? static_cast<int32_t>(expect_size) : -1), r.name,
            "_get_struct_sz differs from the engine's unbounded size");
}

// Walks the fields of bytes[0 .. len); true when it ended past the last row.
bool walk_fields(const Record &r, const uint8_t *bytes, uint32_t len)
{
    tlvu_field_itr_t itr;
    require(r.field_itr_init(&itr, bytes, len, 0, 0) == 0, r.name, "iterator init failed");
    tlvu_field_t f;
    uint32_t rc = 0;
    while ((rc = r.field_get_next(&itr, &f)) == 0)
        require(f.value >= bytes && f.value_len <= len && f.value - bytes <= len - f.value_len,
                r.name, "field value outside the bytes");
    return rc == TLVU_ERR_END;
}

// Each row's field of the decoded record rec (full bytes) through
// _get_field: asked with no room, it names its size; given exactly that
// room in a block of its own, the record's bytes at the row's offset.
void check_fields(const Record &r, const uint8_t *rec, uint32_t full)
{
    const lagm_schema_row_t *rows = lagm_schema_rows(r.tbl);
    for (uint32_t i = 0; rows[i].tag != LAGM_SCHEMA_END_TAG; ++i) {
        uint32_t index = 0;
        for (uint32_t j = 0; j < i; ++j) index += rows[j].tag == rows[i].tag;
        uint32_t size = 0;
        const uint32_t rc = r.get_field(rec, rows[i].tag, index, nullptr, &size);
        require(rc == (size == 0 ? 0 : TLVU_ERR_NOSPACE), r.name, "field size query");
        require(size <= full - rows[i].offset, r.name, "field beyond the record");
        std::vector<uint8_t> out(size);
        uint32_t got = size;
        require(r.get_field(rec, rows[i].tag, index, out.data(), &got) == 0 && got == size, r.name,
                "field read into its own size");
        require(size == 0 || std::memcmp(out.data(), rec + rows[i].offset, size) == 0, r.name,
                "field bytes differ from the record's");
    }
    uint32_t size = 0;
    require(r.get_field(rec, LAGM_SCHEMA_END_TAG, 0, nullptr, &size) == TLVU_ERR_NOT_FOUND, r.name,
            "a tag of no row was found");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const Record &r = kRecords[data[0] % kRecordCount];
    // libFuzzer hands over an exact-size block, so a read past the encoding
    // is a read past its end.
    const uint8_t *in = data + 1;
    const uint32_t len = static_cast<uint32_t>(size - 1);

    // Length 0 would ask the size pass for an unbounded walk; no record
    // encodes to 0 bytes.
    uint32_t full = 0;
    const uint32_t size_rc =
        len == 0 ? TLVU_ERR_TRUNCATED : tlvu_table_get_struct_size_from_tlv(&full, in, len, r.tbl);

    void *q = nullptr;
    const uint32_t rc0 = r.to_struct(&q, in, len, 0);
    require(rc0 == size_rc, r.name, "allocating decode and size pass disagree");
    // Rooms of the record's full size (its fixed size when it does not
    // decode) and one byte less.
    const uint32_t room = rc0 == 0 ? full : r.tbl->rec_size;
    if (len != 0) {
        check_within(r, in, len, size_rc, full, q, room);
        check_within(r, in, len, size_rc, full, q, room - 1);
    }
    if (rc0 != 0) {
        require(q == nullptr, r.name, "failed decode left a record");
        (void)walk_fields(r, in, len);
        if (len != 0 && size_rc != TLVU_ERR_TRUNCATED) check_unbounded(r, in, len, size_rc, 0);
        return 0;
    }
    require(q != nullptr && full >= r.tbl->rec_size, r.name, "decode without a record");
    require(walk_fields(r, in, len), r.name, "the iterator refused bytes that decode");

    // Caller memory of exactly the full size, filled with a pattern that the
    // decoder must overwrite (it zeroes the whole record before filling it).
    uint8_t *block = static_cast<uint8_t *>(std::malloc(full));
    require(block != nullptr, r.name, "out of memory");
    std::memset(block, 0xee, full);
    void *p = block;
    require(r.to_struct(&p, in, len, 1) == 0, r.name, "decode into caller memory refused a sized input");
    require(p == block, r.name, "decode into caller memory replaced the pointer");
    require(std::memcmp(block, q, full) == 0, r.name, "the two decodes differ");

    const uint32_t enc = r.get_tlv_sz(block);
    require(enc != 0 && enc <= len, r.name, "encoding size outside the bytes read");
    // The encoding delimits itself: its own bytes size the same record.
    uint32_t again = 0;
    require(tlvu_table_get_struct_size_from_tlv(&again, in, enc, r.tbl) == 0 && again == full, r.name,
            "the encoding's own bytes size differently");
    check_unbounded(r, in, enc, 0, full);
    check_fields(r, block, full);
    check_reencodes(r, block, in, enc);

    std::free(block);
    std::free(q);
    return 0;
}
