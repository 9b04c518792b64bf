// Schema-driven record conversion: interprets a record's schema table to
// encode the record as TLV, decode it, size it and walk its fields. The
// encoding is described in docs/encoding.md.
//
// Every entry point checks the table tree it is given (check_table) before
// it relies on a row; a decode into the caller's memory does so row by row
// as it walks, the others once up front. The conversions and
// tlvu_table_size of the common table shape run from a plan made once per
// table and kept in static storage (see Plans); everything else a call
// derives from a table (its Shape, the Flat form of a counted array's
// element table) lives on its stack.
#include "tlvu.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tlvu_bytes.h"

namespace {

using tlvu::copy_swapped;
using tlvu::load_be;
using tlvu::store_be;
using Table = lagm_schema_hdr_t;
using Row = lagm_schema_row_t;

constexpr uint32_t kHeaderBytes = 8; // tag and value length, 32 bits each
constexpr uint32_t kMaxDepth = 8;    // nesting levels below the top table
constexpr uint32_t kMaxRows = 256;   // field rows in one table
constexpr uint32_t kStackScratch = 1024;

bool is_end(const Row &r) { return r.tag == LAGM_SCHEMA_END_TAG; }
bool is_single(const Row &r) { return r.kind <= LAGM_KIND_SINGLE_1; }
bool is_counted(const Row &r) { return r.kind >= LAGM_KIND_COUNTED_0; }

// Elements of a single field or fixed array (no division for the common
// single field).
uint32_t elements_of(const Row &r) { return is_single(r) ? 1 : r.total_size / r.elem_size; }

// What the entry points need to know about a table tree, found once per
// call by check_table.
struct Shape {
    uint32_t fixed_enc = 0;      // encoding bytes with no counted elements
    const Row *tail = nullptr;   // counted row whose elements follow the fixed part
    const Row *tail_src = nullptr; // top-level row that holds the tail: the counted
                                 // row itself or a nested single record ending it
    uint32_t tail_rec = 0;       // offset of the record that holds `tail`
    uint32_t tail_elem_enc = 0;  // encoding bytes of one counted element
};

uint32_t check_table(const Table *t, uint32_t depth, Shape *s);

// The common row: one value, no nested record, no count callback.
bool is_plain_single(const Row &r)
{
    return r.nested == nullptr && r.count_cb == nullptr && r.kind <= LAGM_KIND_SINGLE_1;
}

// Its rules, checked without branches: a nonzero element that is the whole
// field, inside the record.
bool plain_single_ok(uint32_t rec_size, const Row &r)
{
    return (r.elem_size != 0) & (r.total_size == r.elem_size) &
           (uint64_t{r.offset} + r.total_size <= rec_size);
}

// A row other than a plain single value: a fixed array, a nested record or
// a counted array. Adds the bytes of its value when no elements are
// counted to *value and records a tail in s.
[[gnu::noinline]] uint32_t check_composite_row(const Table *t, const Row &r, uint32_t depth,
                                               Shape *s, uint64_t *value)
{
    if (r.kind > LAGM_KIND_COUNTED_1 || r.elem_size == 0 || is_counted(r) != (r.count_cb != nullptr))
        return TLVU_ERR_TABLE;
    Shape sub;
    if (r.nested != nullptr) {
        if (r.nested->rec_size != r.elem_size) return TLVU_ERR_TABLE;
        uint32_t rc = check_table(r.nested, depth + 1, &sub);
        if (rc != 0) return rc;
    }
    if (is_counted(r)) {
        // The last row (the one after it ends the table), at the record size.
        if (r.nested == nullptr || r.total_size != 0 || r.offset != t->rec_size ||
            s->tail != nullptr || sub.tail != nullptr || !is_end((&r)[1]))
            return TLVU_ERR_TABLE;
        *s = {0, &r, &r, 0, sub.fixed_enc};
        *value = 0;
        return 0;
    }
    const bool whole = is_single(r) ? r.total_size == r.elem_size
                                    : r.total_size != 0 && r.total_size % r.elem_size == 0;
    if (!whole || uint64_t{r.offset} + r.total_size > t->rec_size) return TLVU_ERR_TABLE;
    *value = r.nested != nullptr ? uint64_t{elements_of(r)} * sub.fixed_enc : r.total_size;
    if (sub.tail != nullptr) {
        if (!is_single(r) || s->tail != nullptr || r.offset + r.elem_size != t->rec_size)
            return TLVU_ERR_TABLE;
        *s = {0, sub.tail, &r, r.offset + sub.tail_rec, sub.tail_elem_enc};
    }
    return 0;
}

// Checks what the engine relies on in table t and the tables it nests, and
// fills s. Rules: known kind, elements of nonzero size, single and fixed
// fields inside the record, whole fixed arrays, nested record size equal to
// the element size, and at most one variable tail: a counted array as the
// last row, placed at the record size, with fixed-size record elements; or
// a nested single record with such a tail that ends exactly at the record
// size. Fixed arrays of records have fixed-size elements.
uint32_t check_table(const Table *t, uint32_t depth, Shape *s)
{
    if (depth > kMaxDepth || t->rec_size == 0) return TLVU_ERR_TABLE;
    const Row *rows = lagm_schema_rows(t);
    uint64_t enc = 0;
    uint32_t i = 0;
    for (; !is_end(rows[i]); ++i) {
        const Row &r = rows[i];
        if (i == kMaxRows) return TLVU_ERR_TABLE;
        uint64_t value = r.total_size;
        if (is_plain_single(r)) {
            if (!plain_single_ok(t->rec_size, r)) return TLVU_ERR_TABLE;
        } else {
            uint32_t rc = check_composite_row(t, r, depth, s, &value);
            if (rc != 0) return rc;
        }
        enc += kHeaderBytes + value;
    }
    // 256 rows of at most 2^32 bytes each cannot overflow 64 bits.
    if (i == 0 || enc > UINT32_MAX) return TLVU_ERR_TABLE;
    s->fixed_enc = static_cast<uint32_t>(enc);
    return 0;
}

uint32_t check_top(const Table *t, Shape *s)
{
    *s = Shape{};
    return check_table(t, 0, s);
}

// Sizes of a record in memory, from its count field.
struct Extent {
    uint32_t enc = 0;  // encoding bytes of the whole record
    uint32_t full = 0; // in-memory bytes: fixed part and counted elements
};

uint32_t extent_of_record(const Table *t, const Shape &s, const uint8_t *rec, Extent *e)
{
    const uint64_t count = s.tail ? s.tail->count_cb(rec + s.tail_rec) : 0;
    const uint64_t enc = s.fixed_enc + count * s.tail_elem_enc;
    const uint64_t full = t->rec_size + count * (s.tail ? s.tail->elem_size : 0);
    if (enc > UINT32_MAX || full > UINT32_MAX) return TLVU_ERR_OVERFLOW;
    *e = {static_cast<uint32_t>(enc), static_cast<uint32_t>(full)};
    return 0;
}

// A record table of plain values only, flattened once per call (on the
// stack) into its field headers and places, so that the elements of a
// counted array run through tight loops: the array's value length has been
// checked against count x enc, so no field inside needs a bounds check, and
// the values are copied field by field across all elements, which keeps
// the switch on the width out of the inner loop.
struct FlatField {
    uint64_t header; // tag and length, as the encoding holds them
    uint32_t pos;    // of the header in the record's encoding
    uint32_t offset;
    uint32_t width;
    uint32_t total;
    uint64_t wire; // the header's bytes as the encoding holds them, in a native word
};

struct Flat {
    static constexpr uint32_t kMaxFields = 16;
    FlatField fields[kMaxFields];
    uint32_t n = 0;
    uint64_t enc = 0; // encoding bytes of one record
};

// False when t has a nested record or too many rows for a Flat.
bool make_flat(const Table *t, Flat *f)
{
    f->n = 0;
    f->enc = 0;
    for (const Row *r = lagm_schema_rows(t); !is_end(*r); ++r) {
        if (r->nested != nullptr || f->n == Flat::kMaxFields) return false;
        const uint64_t header = uint64_t{r->tag} << 32 | r->total_size;
        f->fields[f->n++] = {header, static_cast<uint32_t>(f->enc), r->offset, r->elem_size,
                             r->total_size, tlvu::to_big(header)};
        f->enc += kHeaderBytes + r->total_size;
    }
    return true;
}

// ---- Decoding -------------------------------------------------------------

// Whether the record encoding at in has exactly the headers of f: 0, or
// the code of the first field that differs.
uint32_t check_flat_headers(const Flat &f, const uint8_t *in)
{
    for (uint32_t k = 0; k < f.n; ++k) {
        const uint64_t header = load_be<uint64_t>(in + f.fields[k].pos);
        if (header != f.fields[k].header)
            return (header ^ f.fields[k].header) >> 32 != 0 ? TLVU_ERR_TAG : TLVU_ERR_LENGTH;
    }
    return 0;
}

// Whether count records of the flat table at in (exactly count x f.enc
// bytes) have exactly its headers: 0, or the code of the first that
// differs. All headers are compared at once; the first that differs is
// searched for only when one does.
uint32_t check_flat(const Flat &f, uint32_t count, const uint8_t *in)
{
    const uint32_t enc = static_cast<uint32_t>(f.enc);
    uint64_t diff = 0;
    for (uint32_t k = 0; k < f.n; ++k) {
        const uint64_t wire = f.fields[k].wire;
        const uint8_t *p = in + f.fields[k].pos;
#pragma GCC unroll 4
        for (uint32_t i = 0; i < count; ++i, p += enc) diff |= tlvu::load<uint64_t>(p) ^ wire;
    }
    for (uint32_t i = 0; diff != 0 && i < count; ++i) {
        const uint32_t rc = check_flat_headers(f, in + size_t{i} * enc);
        if (rc != 0) return rc;
    }
    return 0;
}

// Stores count records that check_flat accepted into elems, elem_size
// apart: defaults first, then the values field by field.
void store_flat(const Flat &f, lagm_default_init_cb_t init, uint32_t count, const uint8_t *in,
                uint8_t *elems, uint32_t elem_size)
{
    const uint32_t enc = static_cast<uint32_t>(f.enc);
    if (init != nullptr) {
        for (uint32_t i = 0; i < count; ++i) init(elems + size_t{i} * elem_size);
    }
    for (uint32_t k = 0; k < f.n; ++k) {
        const FlatField &x = f.fields[k];
        tlvu::copy_column(elems + x.offset, elem_size, in + x.pos + kHeaderBytes, enc, x.width,
                          x.total, count);
    }
}

// count records of the flat table at in into elems (Store), or only
// checked. All headers are checked before any value is stored.
template <bool Store>
uint32_t decode_flat(const Flat &f, lagm_default_init_cb_t init, uint32_t count,
                     const uint8_t *in, uint8_t *elems, uint32_t elem_size)
{
    const uint32_t rc = check_flat(f, count, in);
    if (rc != 0) return rc;
    if constexpr (Store) store_flat(f, init, count, in, elems, elem_size);
    return 0;
}

// The decoders check each row as they reach it, with the rules of
// check_table (a plain value inline, any other row with its nested tables
// through check_composite_row), so that a decode into the caller's memory
// walks the table once. A failure is reported as TLVU_ERR_TABLE whenever
// the table is at fault, also when the bytes fail first (see decode_top).
struct Decode {
    const Table *top;
    bool fill_elements; // decode counted elements into memory, else only check them
    uint32_t full;      // full size of the top record, once its counted row is reached
};

template <bool Store>
uint32_t decode_record(Decode &d, const Table *t, uint32_t depth, const uint8_t *in,
                       uint32_t avail, uint32_t short_code, uint8_t *mem, uint32_t *used);

// Why the plain value row r does not match the room bytes at in, in the
// order of the checks: header, tag, length, value.
uint32_t plain_field_error(const uint8_t *in, uint32_t room, const Row &r, uint32_t short_code)
{
    if (room < kHeaderBytes) return short_code;
    if (load_be<uint32_t>(in) != r.tag) return TLVU_ERR_TAG;
    if (load_be<uint32_t>(in + 4) != r.total_size) return TLVU_ERR_LENGTH;
    return short_code;
}

// Decodes n consecutive records of table t that must fill in[0 .. len)
// exactly. A record that runs past len is a length error of the field.
template <bool Store>
uint32_t decode_records(Decode &d, const Table *t, uint32_t depth, uint32_t n, const uint8_t *in,
                        uint32_t len, uint8_t *mem)
{
    uint32_t off = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t used = 0;
        uint8_t *elem = nullptr;
        if constexpr (Store) elem = mem + size_t{i} * t->rec_size;
        uint32_t rc =
            decode_record<Store>(d, t, depth, in + off, len - off, TLVU_ERR_LENGTH, elem, &used);
        if (rc != 0) return rc;
        off += used;
    }
    return off == len ? 0 : TLVU_ERR_LENGTH;
}

// The counted row r of the record at mem, whose value is in[0 .. len) of
// room readable bytes; elem_enc is the fixed encoding size of one element.
// The count is bounded before it is used: its sizes must fit in 32 bits and
// the value must hold exactly count encodings, so the loop runs at most
// len / 8 times.
uint32_t decode_counted(Decode &d, const Row &r, uint32_t depth, uint32_t elem_enc, uint8_t *mem,
                        const uint8_t *in, uint32_t len, uint32_t room, uint32_t short_code)
{
    const uint64_t wide = r.count_cb(mem);
    const uint64_t full = d.top->rec_size + wide * r.elem_size;
    if (wide * elem_enc > UINT32_MAX || full > UINT32_MAX) return TLVU_ERR_OVERFLOW;
    const uint32_t count = static_cast<uint32_t>(wide);
    d.full = static_cast<uint32_t>(full);
    if (len != uint64_t{count} * elem_enc) return TLVU_ERR_COUNT;
    if (len > room) return short_code;
    if (count == 0) return 0;
    Flat flat;
    const bool is_flat = make_flat(r.nested, &flat);
    if (!d.fill_elements) {
        return is_flat ? decode_flat<false>(flat, nullptr, count, in, nullptr, 0)
                       : decode_records<false>(d, r.nested, depth + 1, count, in, len, nullptr);
    }
    uint8_t *elems = mem + r.offset;
    std::memset(elems, 0, size_t{count} * r.elem_size);
    return is_flat ? decode_flat<true>(flat, r.nested->default_init, count, in, elems, r.elem_size)
                   : decode_records<true>(d, r.nested, depth + 1, count, in, len, elems);
}

// A field whose value is records (nested, fixed array of records, counted
// array) at in[0 .. room); kept out of line so that the loop over plain
// values stays small. *bytes receives the field's size with its header.
template <bool Store>
[[gnu::noinline]] uint32_t decode_record_field(Decode &d, const Table *t, const Row &r,
                                               uint32_t depth, Shape *shape, const uint8_t *in,
                                               uint32_t room, uint32_t short_code, uint8_t *mem,
                                               uint32_t *bytes)
{
    uint64_t unused = 0;
    if (check_composite_row(t, r, depth, shape, &unused) != 0) return TLVU_ERR_TABLE;
    if (room < kHeaderBytes) return short_code;
    if (load_be<uint32_t>(in) != r.tag) return TLVU_ERR_TAG;
    const uint32_t len = load_be<uint32_t>(in + 4);
    const uint8_t *value = in + kHeaderBytes;
    room -= kHeaderBytes;
    uint32_t rc = 0;
    if (!is_counted(r)) {
        if (len > room) return short_code;
        uint8_t *field = nullptr;
        if constexpr (Store) field = mem + r.offset;
        rc = decode_records<Store>(d, r.nested, depth + 1, elements_of(r), value, len, field);
    } else if constexpr (Store) {
        rc = decode_counted(d, r, depth, shape->tail_elem_enc, mem, value, len, room, short_code);
    } else {
        rc = TLVU_ERR_TABLE; // excluded by check_table
    }
    *bytes = kHeaderBytes + len;
    return rc;
}

// Decodes one record of t from in[0 .. avail) into mem (Store) or only
// checks it (!Store: mem is null, and t has no counted array, which
// check_table guarantees for every record decoded that way). *used receives
// the bytes of the record's encoding. short_code is returned when the
// bytes end early: truncation at the top, a length error inside a field.
template <bool Store>
uint32_t decode_record(Decode &d, const Table *t, uint32_t depth, const uint8_t *in,
                       uint32_t avail, uint32_t short_code, uint8_t *mem, uint32_t *used)
{
    if constexpr (Store) {
        if (t->default_init != nullptr) t->default_init(mem);
    }
    Shape shape; // this table's tail, as its rows are checked
    const uint32_t rec_size = t->rec_size; // a local: stores to mem may alias *t
    uint32_t pos = 0;
    const Row *rows = lagm_schema_rows(t);
    uint32_t i = 0;
    for (; !is_end(rows[i]); ++i) {
        const Row *r = &rows[i];
        if (i == kMaxRows) return TLVU_ERR_TABLE;
        if (r->nested == nullptr) {
            uint64_t unused = 0;
            if (is_plain_single(*r) ? !plain_single_ok(rec_size, *r)
                                    : check_composite_row(t, *r, depth, &shape, &unused) != 0)
                return TLVU_ERR_TABLE;
            // A plain value: its header must be exactly (tag, total size).
            const uint32_t total = r->total_size;
            const uint32_t room = avail - pos;
            if (room < kHeaderBytes || room - kHeaderBytes < total ||
                load_be<uint64_t>(in + pos) != (uint64_t{r->tag} << 32 | total))
                return plain_field_error(in + pos, room, *r, short_code);
            if constexpr (Store) copy_swapped(mem + r->offset, in + pos + kHeaderBytes, r->elem_size, total);
            pos += kHeaderBytes + total;
            continue;
        }
        uint32_t field_bytes = 0;
        const uint32_t rc = decode_record_field<Store>(d, t, *r, depth, &shape, in + pos, avail - pos,
                                                       short_code, mem, &field_bytes);
        if (rc != 0) return rc;
        pos += field_bytes;
    }
    if (i == 0) return TLVU_ERR_TABLE;
    *used = pos;
    return 0;
}

// Full in-memory size of the record encoded at in[0 .. avail), checking
// every header and length as decoding does but storing only the fixed part
// of a record with a counted array, in a scratch, for its count callback.
uint32_t size_from_tlv(const Table *t, const Shape &s, const uint8_t *in, uint32_t avail,
                       uint32_t *full)
{
    Decode d{t, false, t->rec_size};
    uint32_t used = 0;
    uint32_t rc = 0;
    if (s.tail == nullptr) {
        rc = decode_record<false>(d, t, 0, in, avail, TLVU_ERR_TRUNCATED, nullptr, &used);
    } else {
        uint8_t stack[kStackScratch];
        uint8_t *scratch = stack;
        if (t->rec_size > sizeof stack) {
            scratch = static_cast<uint8_t *>(std::malloc(t->rec_size));
            if (scratch == nullptr) return TLVU_ERR_NOMEM;
        }
        std::memset(scratch, 0, t->rec_size);
        rc = decode_record<true>(d, t, 0, in, avail, TLVU_ERR_TRUNCATED, scratch, &used);
        if (scratch != stack) std::free(scratch);
    }
    if (rc == 0) *full = d.full;
    return rc;
}

// Decodes into mem, checking the table on the way. When the bytes fail
// before a fault of the table is reached, the whole table is checked after
// all, so that a broken table is always reported as such.
uint32_t decode_top(const Table *t, const uint8_t *in, uint32_t avail, uint8_t *mem)
{
    Decode d{t, true, t->rec_size};
    uint32_t used = 0;
    std::memset(mem, 0, t->rec_size);
    const uint32_t rc = decode_record<true>(d, t, 0, in, avail, TLVU_ERR_TRUNCATED, mem, &used);
    Shape s;
    if (rc != 0 && rc != TLVU_ERR_TABLE && check_top(t, &s) != 0) return TLVU_ERR_TABLE;
    return rc;
}

// ---- Encoding -------------------------------------------------------------

struct Out {
    uint8_t *buf;
    uint32_t cap; // bytes measured for the record; never written beyond
    uint32_t pos;
};

// One field of count records: its header and its value of width T, with
// the byte order changed, record by record.
template <typename T>
void encode_column(uint8_t *out, uint32_t enc, uint64_t wire, const uint8_t *src,
                   uint32_t elem_size, uint32_t count)
{
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i, out += enc, src += elem_size) {
        tlvu::store<uint64_t>(out, wire);
        store_be<T>(out + kHeaderBytes, tlvu::load<T>(src));
    }
}

// count records of the flat table, elem_size apart from rec, field by
// field: a single value of 1, 2, 4 or 8 bytes with its header in one loop,
// any other field its headers and then its values.
uint32_t encode_flat(const Flat &f, uint32_t count, const uint8_t *rec, uint32_t elem_size, Out &o)
{
    const uint64_t bytes = count * f.enc;
    if (bytes > o.cap - o.pos) return TLVU_ERR_NOSPACE;
    const uint32_t enc = static_cast<uint32_t>(f.enc);
    uint8_t *out = o.buf + o.pos;
    for (uint32_t k = 0; k < f.n; ++k) {
        const FlatField &x = f.fields[k];
        uint8_t *p = out + x.pos;
        const uint8_t *src = rec + x.offset;
        const uint32_t single = x.total == x.width ? x.width : 0;
        switch (single) {
        case 1: encode_column<uint8_t>(p, enc, x.wire, src, elem_size, count); continue;
        case 2: encode_column<uint16_t>(p, enc, x.wire, src, elem_size, count); continue;
        case 4: encode_column<uint32_t>(p, enc, x.wire, src, elem_size, count); continue;
        case 8: encode_column<uint64_t>(p, enc, x.wire, src, elem_size, count); continue;
        default: break;
        }
        for (uint32_t i = 0; i < count; ++i) tlvu::store<uint64_t>(p + size_t{i} * enc, x.wire);
        tlvu::copy_column(p + kHeaderBytes, enc, src, elem_size, x.width, x.total, count);
    }
    o.pos += static_cast<uint32_t>(bytes);
    return 0;
}

uint32_t encode_record(const Table *t, const uint8_t *rec, Out &o);

// A field whose value is records, its tag already written at header and
// o.pos just past the header; kept out of line like its decoding twin.
[[gnu::noinline]] uint32_t encode_record_field(const Row &r, const uint8_t *rec, uint8_t *header,
                                               Out &o)
{
    const uint32_t start = o.pos;
    const uint8_t *field = rec + r.offset;
    const uint32_t n = is_counted(r) ? r.count_cb(rec) : elements_of(r);
    Flat flat;
    if (is_counted(r) && n > 0 && make_flat(r.nested, &flat)) {
        uint32_t rc = encode_flat(flat, n, field, r.elem_size, o);
        if (rc != 0) return rc;
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t rc = encode_record(r.nested, field + size_t{i} * r.elem_size, o);
            if (rc != 0) return rc;
        }
    }
    store_be<uint32_t>(header + 4, o.pos - start);
    return 0;
}

// Writes rec at o.buf + o.pos, never beyond o.cap. The position is kept in
// a local: stores through the byte buffer could alias o.
uint32_t encode_record(const Table *t, const uint8_t *rec, Out &o)
{
    uint8_t *const buf = o.buf;
    const uint32_t cap = o.cap;
    uint32_t pos = o.pos;
    for (const Row *r = lagm_schema_rows(t); !is_end(*r); ++r) {
        const uint32_t room = cap - pos;
        if (room < kHeaderBytes) return TLVU_ERR_NOSPACE;
        uint8_t *header = buf + pos;
        if (r->nested == nullptr) {
            const uint32_t total = r->total_size;
            if (room - kHeaderBytes < total) return TLVU_ERR_NOSPACE;
            store_be<uint64_t>(header, uint64_t{r->tag} << 32 | total);
            copy_swapped(header + kHeaderBytes, rec + r->offset, r->elem_size, total);
            pos += kHeaderBytes + total;
            continue;
        }
        store_be<uint32_t>(header, r->tag);
        o.pos = pos + kHeaderBytes;
        uint32_t rc = encode_record_field(*r, rec, header, o);
        if (rc != 0) return rc;
        pos = o.pos;
    }
    o.pos = pos;
    return 0;
}

// ---- Plans ------------------------------------------------------------------
//
// The common table shape (plain values and fixed arrays of records of
// plain values, optionally followed by a counted array of records of plain
// values) is compiled once into a Plan:
// where each field header lies in the encoding, the header it must hold and
// where its value lies in memory. The positions are constants because every
// plain value has a fixed length, so one bounds check covers all of them,
// the headers are checked by one combined compare, and the values are
// copied in runs of one width with no per-row dispatch. The table rules are
// checked once, when the plan is made.
//
// Plans live in static storage (no heap), in a fixed table of slots keyed
// by the table's address. A slot is claimed once and never reused: its
// plan is written by the thread that claimed it and published with a
// release store of its state, and is immutable after that. A plan keeps a
// copy of the table words it was made from (and of the element table's);
// every call compares them with the table it is given, so a table whose
// memory now holds other contents (a table on the stack, a table changed
// after use) takes the uncached path. A table declared constant
// (tlvu_table_set_const) skips the comparison: its owner guarantees that
// its memory never changes. When the slots a table hashes to are taken, or
// the table has another shape, the uncached path runs as well.

constexpr uint32_t kPlanRows = 20;   // field rows of a planned table
constexpr uint32_t kPlanSlotBits = 7;
constexpr uint32_t kPlanSlots = 1u << kPlanSlotBits; // tables with a slot
constexpr uint32_t kPlanProbes = 8;  // slots tried for one table
constexpr uint32_t kFallback = UINT32_MAX; // the uncached path decides
constexpr size_t kTableCopy = sizeof(Table) + (kPlanRows + 1) * sizeof(Row);
constexpr size_t kElemCopy = sizeof(Table) + (Flat::kMaxFields + 1) * sizeof(Row);

struct PlanOp {
    uint64_t header; // tag and length
    uint32_t pos;    // of the header in the encoding
    uint32_t offset; // of the value in the record
    uint32_t width;  // element size
    uint32_t total;  // value bytes
    uint64_t wire;   // the header's bytes as the encoding holds them, in a native word
};

constexpr uint32_t kPlanArrays = 2; // fixed arrays of records in a planned table

// A fixed array of records of plain values (a nested record is an array of
// one), at a constant position like the plain values.
struct PlanArray {
    uint64_t wire = 0;   // its header as the encoding holds it, in a native word
    uint32_t pos = 0;    // of the header in the encoding
    uint32_t offset = 0; // of the first element in the record
    uint32_t count = 0;
    uint32_t elem_size = 0;
    const Table *tbl = nullptr; // the element table
    lagm_default_init_cb_t init = nullptr;
    Flat flat = {};
    unsigned char copy[kElemCopy] = {}; // the element table's header and rows
};

struct Plan {
    unsigned char table[kTableCopy] = {}; // the table's header and rows, end row included
    unsigned char elem[kElemCopy] = {};   // the same of the counted row's element table
    uint32_t rows = 0;               // field rows of the table
    uint32_t elem_rows = 0;          // field rows of the element table
    uint32_t rec_size = 0;
    lagm_default_init_cb_t init = nullptr;
    uint32_t fixed_enc = 0; // encoding bytes of the plain values, headers included
    // ops in runs of one width: [run[0], run[1]) 8 bytes, then 4, 2, 1, and
    // [run[4], n) fixed arrays and other widths
    PlanOp ops[kPlanRows] = {};
    uint32_t run[5] = {};
    uint32_t n = 0;
    // the counted row; tail_tbl is null without one
    const Table *tail_tbl = nullptr;
    lagm_count_cb_t count_cb = nullptr;
    uint32_t tail_tag = 0;
    uint32_t elem_size = 0;
    uint32_t elem_enc = 0;
    Flat flat = {};
    PlanArray arrays[kPlanArrays] = {};
    uint32_t narrays = 0;
};

enum : uint32_t { kSlotBuilding = 0, kSlotReady = 1, kSlotNone = 2 };

struct Slot {
    std::atomic<const Table *> key{nullptr};
    std::atomic<uint32_t> state{kSlotBuilding};
    // Set while the table's owner declares it constant; read relaxed: a
    // reader that misses a change only compares the table once more.
    std::atomic<bool> constant{false};
    Plan plan;
};

constinit Slot g_slots[kPlanSlots];

// The bytes of a header or row that hold the words the calls read, as
// 64-bit masks: the reserved words and the type name, which only
// tlvu_table_check reads, and the padding between the words are left out
// of the comparisons below.
template <size_t Size>
struct WordMask {
    static_assert(Size % 8 == 0, "headers and rows are whole 64-bit words");
    uint64_t w[Size / 8] = {};
};

template <size_t Size, size_t N>
constexpr WordMask<Size> mask_of(const size_t (&ranges)[N][2])
{
    std::array<unsigned char, Size> bytes{};
    for (const auto &r : ranges) {
        for (size_t k = r[0]; k < r[1]; ++k) bytes[k] = 0xff;
    }
    WordMask<Size> m;
    for (size_t i = 0; i < Size / 8; ++i) {
        std::array<unsigned char, 8> word{};
        for (size_t k = 0; k < 8; ++k) word[k] = bytes[i * 8 + k];
        m.w[i] = std::bit_cast<uint64_t>(word);
    }
    return m;
}

constexpr size_t kHeaderWords[][2] = {
    {offsetof(Table, rec_size), offsetof(Table, rec_size) + sizeof(uint32_t)},
    {offsetof(Table, default_init), offsetof(Table, default_init) + sizeof(lagm_default_init_cb_t)}};
constexpr size_t kRowWords[][2] = {
    {offsetof(Row, tag), offsetof(Row, kind) + sizeof(uint32_t)},
    {offsetof(Row, count_cb), offsetof(Row, count_cb) + sizeof(lagm_count_cb_t)},
    {offsetof(Row, total_size), offsetof(Row, total_size) + sizeof(uint32_t)},
    {offsetof(Row, nested), offsetof(Row, nested) + sizeof(Row::nested)}};
constexpr WordMask<sizeof(Table)> kHeaderMask = mask_of<sizeof(Table)>(kHeaderWords);
constexpr WordMask<sizeof(Row)> kRowMask = mask_of<sizeof(Row)>(kRowWords);

// Whether the words of the live header or row agree with the copy.
template <size_t Size, const WordMask<Size> &mask>
bool same_words(const unsigned char *copy, const void *live)
{
    const unsigned char *l = static_cast<const unsigned char *>(live);
    uint64_t d = 0;
    for (size_t i = 0; i < Size / 8; ++i) {
        if (mask.w[i] != 0)
            d |= (tlvu::load<uint64_t>(copy + 8 * i) ^ tlvu::load<uint64_t>(l + 8 * i)) & mask.w[i];
    }
    return d == 0;
}

bool same_header(const unsigned char *copy, const Table *t)
{
    return same_words<sizeof(Table), kHeaderMask>(copy, t);
}

bool same_row(const unsigned char *copy, const Row *r)
{
    return same_words<sizeof(Row), kRowMask>(copy, r);
}

// Whether table t (rows field rows and the end row) still reads as copy.
// Row i is read only when the rows before it matched field rows, so no row
// beyond t's end row is read.
bool same_table(const unsigned char *copy, uint32_t rows, const Table *t)
{
    if (!same_header(copy, t)) return false;
    const Row *live = lagm_schema_rows(t);
    const unsigned char *c = copy + LAGM_SCHEMA_ROWS_OFFSET;
    for (uint32_t i = 0; i <= rows; ++i) {
        if (!same_row(c + i * sizeof(Row), live + i)) return false;
    }
    return true;
}

bool plan_matches(const Plan &p, const Table *t)
{
    if (!same_table(p.table, p.rows, t)) return false;
    for (uint32_t k = 0; k < p.narrays; ++k) {
        const PlanArray &a = p.arrays[k];
        if (!same_table(a.copy, a.flat.n, a.tbl)) return false;
    }
    return p.tail_tbl == nullptr || same_table(p.elem, p.elem_rows, p.tail_tbl);
}

uint32_t width_run(const PlanOp &op)
{
    if (op.total != op.width) return 4;
    switch (op.width) {
    case 8: return 0;
    case 4: return 1;
    case 2: return 2;
    case 1: return 3;
    default: return 4;
    }
}

// Fills p from t, which check_top accepted with shape s; false when t has
// a shape that plans do not cover.
bool make_plan(const Table *t, const Shape &s, Plan *p)
{
    const Row *rows = lagm_schema_rows(t);
    uint32_t n = 0;
    uint32_t narrays = 0;
    for (; !is_end(rows[n]); ++n) {
        if (n == kPlanRows) return false;
        const Row &r = rows[n];
        if (&r == s.tail) continue;
        if (r.nested != nullptr) {
            // A fixed array of records of plain values (check_top has
            // checked its sizes); anything deeper runs uncached.
            if (narrays == kPlanArrays || is_counted(r) ||
                !make_flat(r.nested, &p->arrays[narrays].flat))
                return false;
            ++narrays;
        }
        // Values written in runs of one width must not overlap, or the
        // order of the writes would matter.
        for (uint32_t j = 0; j < n; ++j) {
            const Row &q = rows[j];
            if (uint64_t{r.offset} < uint64_t{q.offset} + q.total_size &&
                uint64_t{q.offset} < uint64_t{r.offset} + r.total_size)
                return false;
        }
    }
    if (s.tail != nullptr && (s.tail_src != s.tail || !make_flat(s.tail->nested, &p->flat)))
        return false;

    std::memcpy(p->table, t, sizeof(Table) + (n + 1) * sizeof(Row));
    p->rows = n;
    p->rec_size = t->rec_size;
    p->init = t->default_init;
    PlanOp ops[kPlanRows];
    uint32_t pos = 0;
    uint32_t nops = 0;
    p->narrays = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Row &r = rows[i];
        if (&r == s.tail) continue;
        if (r.nested != nullptr) {
            PlanArray &a = p->arrays[p->narrays++];
            const uint32_t count = elements_of(r);
            const uint32_t len = count * static_cast<uint32_t>(a.flat.enc); // within s.fixed_enc
            a.wire = tlvu::to_big(uint64_t{r.tag} << 32 | len);
            a.pos = pos;
            a.offset = r.offset;
            a.count = count;
            a.elem_size = r.elem_size;
            a.tbl = r.nested;
            a.init = r.nested->default_init;
            std::memcpy(a.copy, r.nested, sizeof(Table) + (a.flat.n + 1) * sizeof(Row));
            pos += kHeaderBytes + len;
            continue;
        }
        const uint64_t header = uint64_t{r.tag} << 32 | r.total_size;
        ops[nops++] = {header, pos, r.offset, r.elem_size, r.total_size, tlvu::to_big(header)};
        pos += kHeaderBytes + r.total_size; // s.fixed_enc fits in 32 bits
    }
    p->fixed_enc = pos;
    // Stable grouping by width run.
    p->n = 0;
    for (uint32_t run = 0; run < 5; ++run) {
        p->run[run] = p->n;
        for (uint32_t k = 0; k < nops; ++k) {
            if (width_run(ops[k]) == run) p->ops[p->n++] = ops[k];
        }
    }
    if (s.tail != nullptr) {
        const Table *e = s.tail->nested;
        p->elem_rows = p->flat.n;
        std::memcpy(p->elem, e, sizeof(Table) + (p->elem_rows + 1) * sizeof(Row));
        p->tail_tbl = e;
        p->count_cb = s.tail->count_cb;
        p->tail_tag = s.tail->tag;
        p->elem_size = s.tail->elem_size;
        p->elem_enc = s.tail_elem_enc;
    }
    return true;
}

uint32_t slot_hash(const Table *t)
{
    const uint64_t a = reinterpret_cast<uintptr_t>(t);
    return static_cast<uint32_t>((a >> 4) ^ (a >> 24)) * 0x9e3779b1u;
}

// Claims slot for t (when it is still free) and makes its plan.
void build_plan(Slot &slot, const Table *t)
{
    Shape s;
    if (check_top(t, &s) != 0) return; // a broken table takes no slot
    const Table *expected = nullptr;
    if (!slot.key.compare_exchange_strong(expected, t, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
        return; // another thread took the slot first; the next call looks again
    const bool ok = make_plan(t, s, &slot.plan);
    slot.state.store(ok ? kSlotReady : kSlotNone, std::memory_order_release);
}

// The slot of t with a ready plan, claimed and made on first use; null when
// the uncached path must run.
Slot *ready_slot(const Table *t)
{
    const uint32_t h = slot_hash(t);
    for (uint32_t i = 0; i < kPlanProbes; ++i) {
        Slot &slot = g_slots[((h >> (32 - kPlanSlotBits)) + i) % kPlanSlots];
        const Table *key = slot.key.load(std::memory_order_acquire);
        if (key == nullptr) {
            build_plan(slot, t);
            key = slot.key.load(std::memory_order_acquire);
        }
        if (key == t)
            return slot.state.load(std::memory_order_acquire) == kSlotReady ? &slot : nullptr;
        if (key == nullptr) return nullptr; // t is broken
    }
    return nullptr;
}

// The plan of t, when t still holds what the plan was made from.
const Plan *find_plan(const Table *t)
{
    Slot *slot = ready_slot(t);
    if (slot == nullptr) return nullptr;
    if (slot->constant.load(std::memory_order_relaxed)) return &slot->plan;
    return plan_matches(slot->plan, t) ? &slot->plan : nullptr;
}

// Encoding and in-memory sizes of rec, as extent_of_record finds them.
uint32_t plan_extent(const Plan &p, const uint8_t *rec, Extent *e)
{
    if (p.tail_tbl == nullptr) {
        *e = {p.fixed_enc, p.rec_size};
        return 0;
    }
    const uint64_t count = p.count_cb(rec);
    const uint64_t enc = p.fixed_enc + kHeaderBytes + count * p.elem_enc;
    const uint64_t full = p.rec_size + count * p.elem_size;
    if (enc > UINT32_MAX || full > UINT32_MAX) return TLVU_ERR_OVERFLOW;
    *e = {static_cast<uint32_t>(enc), static_cast<uint32_t>(full)};
    return 0;
}

template <typename T>
uint64_t decode_run(const PlanOp *op, const PlanOp *end, const uint8_t *in, uint8_t *mem)
{
    uint64_t diff = 0;
    for (; op != end; ++op) {
        diff |= tlvu::load<uint64_t>(in + op->pos) ^ op->wire;
        tlvu::store<T>(mem + op->offset, load_be<T>(in + op->pos + kHeaderBytes));
    }
    return diff;
}

// The plain values of p at in (at least p.fixed_enc bytes) into mem, zeroed
// and given its defaults first. False when a plain field header is not
// exactly as the plan expects.
bool plan_decode_fixed(const Plan &p, const uint8_t *in, uint8_t *mem)
{
    std::memset(mem, 0, p.rec_size);
    if (p.init != nullptr) p.init(mem);
    const PlanOp *ops = p.ops;
    uint64_t diff = decode_run<uint64_t>(ops + p.run[0], ops + p.run[1], in, mem);
    diff |= decode_run<uint32_t>(ops + p.run[1], ops + p.run[2], in, mem);
    diff |= decode_run<uint16_t>(ops + p.run[2], ops + p.run[3], in, mem);
    diff |= decode_run<uint8_t>(ops + p.run[3], ops + p.run[4], in, mem);
    for (const PlanOp *op = ops + p.run[4]; op != ops + p.n; ++op) {
        diff |= tlvu::load<uint64_t>(in + op->pos) ^ op->wire;
        copy_swapped(mem + op->offset, in + op->pos + kHeaderBytes, op->width, op->total);
    }
    for (uint32_t k = 0; k < p.narrays; ++k) diff |= tlvu::load<uint64_t>(in + p.arrays[k].pos) ^ p.arrays[k].wire;
    if (diff != 0) return false;
    for (uint32_t k = 0; k < p.narrays; ++k) {
        const PlanArray &a = p.arrays[k];
        const uint8_t *elems = in + a.pos + kHeaderBytes;
        if (check_flat(a.flat, a.count, elems) != 0) return false;
        store_flat(a.flat, a.init, a.count, elems, mem + a.offset, a.elem_size);
    }
    return true;
}

// The counted row of p after the plain values decoded into mem, with the
// checks of decode_record_field and decode_counted in their order: *count
// and *full (the record's full size) on success. The elements are not read.
uint32_t plan_check_tail(const Plan &p, const uint8_t *in, uint32_t avail, const uint8_t *mem,
                         uint32_t *count, uint32_t *full)
{
    const uint32_t room = avail - p.fixed_enc;
    const uint8_t *header = in + p.fixed_enc;
    if (room < kHeaderBytes) return TLVU_ERR_TRUNCATED;
    if (load_be<uint32_t>(header) != p.tail_tag) return TLVU_ERR_TAG;
    const uint32_t len = load_be<uint32_t>(header + 4);
    const uint64_t wide = p.count_cb(mem);
    const uint64_t size = p.rec_size + wide * p.elem_size;
    if (wide * p.elem_enc > UINT32_MAX || size > UINT32_MAX) return TLVU_ERR_OVERFLOW;
    *count = static_cast<uint32_t>(wide);
    *full = static_cast<uint32_t>(size);
    if (len != uint64_t{*count} * p.elem_enc) return TLVU_ERR_COUNT;
    return len > room - kHeaderBytes ? TLVU_ERR_TRUNCATED : 0;
}

const uint8_t *plan_elements(const Plan &p, const uint8_t *in)
{
    return in + p.fixed_enc + kHeaderBytes;
}

// Stores count elements that check_flat accepted behind the fixed part at
// mem.
void plan_store_tail(const Plan &p, const uint8_t *in, uint32_t count, uint8_t *mem)
{
    if (count == 0) return;
    uint8_t *elems = mem + p.rec_size; // the counted row lies at the record size
    std::memset(elems, 0, size_t{count} * p.elem_size);
    store_flat(p.flat, p.tail_tbl->default_init, count, plan_elements(p, in), elems, p.elem_size);
}

// Decodes into mem as decode_top does. Returns kFallback, before anything
// but the plain values is written, when a plain field is not exactly as the
// plan expects: the uncached path then starts over and finds the code.
uint32_t plan_decode(const Plan &p, const uint8_t *in, uint32_t avail, uint8_t *mem)
{
    if (avail < p.fixed_enc) return kFallback;
    if (!plan_decode_fixed(p, in, mem)) return kFallback;
    if (p.tail_tbl == nullptr) return 0;
    uint32_t count = 0;
    uint32_t full = 0;
    const uint32_t rc = plan_check_tail(p, in, avail, mem, &count, &full);
    if (rc != 0 || count == 0) return rc;
    uint8_t *elems = mem + p.rec_size;
    std::memset(elems, 0, size_t{count} * p.elem_size);
    return decode_flat<true>(p.flat, p.tail_tbl->default_init, count, plan_elements(p, in), elems,
                             p.elem_size);
}

// Records whose fixed part is decoded on the stack to learn their count.
constexpr uint32_t kPlanScratch = 512;

// Bytes of the encoding of a record of p with count elements.
uint32_t plan_encoded(const Plan &p, uint32_t count)
{
    // plan_check_tail has bounded count x elem_enc to 32 bits
    return p.tail_tbl == nullptr ? p.fixed_enc : p.fixed_enc + kHeaderBytes + count * p.elem_enc;
}

// Checks the record at in as plan_decode would decode it and finds its full
// size, decoding the plain values into scratch (p.rec_size bytes, zeroed
// and given defaults) for the count callback. kFallback as plan_decode.
uint32_t plan_size(const Plan &p, const uint8_t *in, uint32_t avail, uint8_t *scratch,
                   uint32_t *count, uint32_t *full)
{
    if (avail < p.fixed_enc || !plan_decode_fixed(p, in, scratch)) return kFallback;
    *count = 0;
    *full = p.rec_size;
    if (p.tail_tbl == nullptr) return 0;
    const uint32_t rc = plan_check_tail(p, in, avail, scratch, count, full);
    return rc != 0 || *count == 0 ? rc : check_flat(p.flat, *count, plan_elements(p, in));
}

// Decodes into rec (cap bytes) from the plan, checking everything before an
// element is stored: TLVU_ERR_NOSPACE for a record that decodes but does
// not fit. kFallback as plan_decode; also when the fixed part does not fit
// cap, so that the uncached path finds whether the bytes decode at all.
uint32_t plan_decode_within(const Plan &p, const uint8_t *in, uint32_t avail, uint8_t *rec,
                            uint32_t cap, uint32_t *full, uint32_t *used)
{
    if (p.rec_size > cap) return kFallback;
    uint32_t count = 0;
    const uint32_t rc = plan_size(p, in, avail, rec, &count, full); // the fixed part lands in rec
    if (rc != 0) return rc;
    if (*full > cap) return TLVU_ERR_NOSPACE;
    plan_store_tail(p, in, count, rec);
    *used = plan_encoded(p, count);
    return 0;
}

// Flag 0 decode from the plan: the record is checked and sized from a
// stack copy of its fixed part before anything is allocated, so that
// refused bytes allocate nothing, then allocated and filled. kFallback when
// the uncached path must decide.
uint32_t plan_decode_alloc(const Plan &p, const uint8_t *in, uint32_t avail, uint8_t **out)
{
    alignas(8) uint8_t scratch[kPlanScratch];
    if (p.rec_size > sizeof scratch) return kFallback;
    uint32_t count = 0;
    uint32_t full = 0;
    const uint32_t rc = plan_size(p, in, avail, scratch, &count, &full);
    if (rc != 0) return rc;
    uint8_t *mem = static_cast<uint8_t *>(std::malloc(full));
    if (mem == nullptr) return TLVU_ERR_NOMEM;
    std::memcpy(mem, scratch, p.rec_size);
    if (p.tail_tbl != nullptr) plan_store_tail(p, in, count, mem);
    *out = mem;
    return 0;
}

template <typename T>
void encode_run(const PlanOp *op, const PlanOp *end, const uint8_t *rec, uint8_t *out)
{
    for (; op != end; ++op) {
        tlvu::store<uint64_t>(out + op->pos, op->wire);
        store_be<T>(out + op->pos + kHeaderBytes, tlvu::load<T>(rec + op->offset));
    }
}

// Encodes rec into out[0 .. enc) (enc from plan_extent) as encode_record
// does, and refuses a count callback that changes its answer as the
// uncached path does.
uint32_t plan_encode(const Plan &p, const uint8_t *rec, uint8_t *out, uint32_t enc)
{
    const PlanOp *ops = p.ops;
    encode_run<uint64_t>(ops + p.run[0], ops + p.run[1], rec, out);
    encode_run<uint32_t>(ops + p.run[1], ops + p.run[2], rec, out);
    encode_run<uint16_t>(ops + p.run[2], ops + p.run[3], rec, out);
    encode_run<uint8_t>(ops + p.run[3], ops + p.run[4], rec, out);
    for (const PlanOp *op = ops + p.run[4]; op != ops + p.n; ++op) {
        tlvu::store<uint64_t>(out + op->pos, op->wire);
        copy_swapped(out + op->pos + kHeaderBytes, rec + op->offset, op->width, op->total);
    }
    for (uint32_t k = 0; k < p.narrays; ++k) {
        const PlanArray &a = p.arrays[k];
        tlvu::store<uint64_t>(out + a.pos, a.wire);
        Out o{out, enc, a.pos + kHeaderBytes};
        const uint32_t rc = encode_flat(a.flat, a.count, rec + a.offset, a.elem_size, o);
        if (rc != 0) return rc;
    }
    if (p.tail_tbl == nullptr) return 0;
    uint8_t *header = out + p.fixed_enc;
    store_be<uint32_t>(header, p.tail_tag);
    const uint32_t start = p.fixed_enc + kHeaderBytes;
    Out o{out, enc, start};
    const uint32_t n = p.count_cb(rec);
    if (n > 0) {
        const uint32_t rc = encode_flat(p.flat, n, rec + p.rec_size, p.elem_size, o);
        if (rc != 0) return rc;
    }
    store_be<uint32_t>(header + 4, o.pos - start);
    return o.pos == enc ? 0 : TLVU_ERR_COUNT;
}

// The record pointer behind rec_pp (the address of any object pointer).
void *load_pointer(const void *pp)
{
    void *p;
    std::memcpy(&p, pp, sizeof p);
    return p;
}

void store_pointer(void *pp, void *p) { std::memcpy(pp, &p, sizeof p); }

// The row of tag at position index among the rows with that tag.
const Row *find_row(const Table *t, uint32_t tag, uint32_t index)
{
    for (const Row *r = lagm_schema_rows(t); !is_end(*r); ++r) {
        if (r->tag == tag && index-- == 0) return r;
    }
    return nullptr;
}

// ---- Strict table check ---------------------------------------------------

bool reserved_words_ok(const Row &r, bool end)
{
    const uint32_t word = end ? UINT32_MAX : 0;
    return r.zero1[0] == 0 && r.zero1[1] == 0 && r.zero1[2] == 0 && r.zero2 == word &&
           r.all_ones == UINT32_MAX &&
           (!end || (r.elem_size == UINT32_MAX && r.offset == UINT32_MAX && r.kind == 0 &&
                     r.count_cb == nullptr && r.total_size == UINT32_MAX && r.nested == nullptr));
}

uint32_t strict_check(const Table *t, uint32_t depth)
{
    if (depth > kMaxDepth || t->zero != 0 || t->type_name == nullptr) return TLVU_ERR_TABLE;
    const Row *rows = lagm_schema_rows(t);
    uint32_t n = 0;
    for (; !is_end(rows[n]); ++n) {
        const Row &r = rows[n];
        if (!reserved_words_ok(r, false)) return TLVU_ERR_TABLE;
        for (uint32_t j = 0; j < n; ++j) {
            const Row &q = rows[j];
            const uint64_t r_end = uint64_t{r.offset} + r.total_size;
            const uint64_t q_end = uint64_t{q.offset} + q.total_size;
            if (r.offset < q_end && q.offset < r_end) return TLVU_ERR_TABLE;
        }
        if (r.nested != nullptr) {
            uint32_t rc = strict_check(r.nested, depth + 1);
            if (rc != 0) return rc;
        }
    }
    return reserved_words_ok(rows[n], true) ? 0 : TLVU_ERR_TABLE;
}

} // namespace

extern "C" {

uint32_t tlvu_table_check(const lagm_schema_hdr_t *tbl)
{
    if (tbl == nullptr) return TLVU_ERR_NULL;
    Shape s;
    uint32_t rc = check_top(tbl, &s);
    return rc != 0 ? rc : strict_check(tbl, 0);
}

uint32_t tlvu_table_set_const(const lagm_schema_hdr_t *tbl, uint32_t is_const)
{
    if (tbl == nullptr) return TLVU_ERR_NULL;
    if (is_const > 1) return TLVU_ERR_ARG;
    Shape s;
    const uint32_t rc = check_top(tbl, &s);
    if (rc != 0) return rc;
    Slot *slot = ready_slot(tbl);
    if (slot == nullptr || !plan_matches(slot->plan, tbl)) return TLVU_ERR_NOT_FOUND;
    slot->constant.store(is_const == 1, std::memory_order_relaxed);
    return 0;
}

uint32_t tlvu_table_size(const lagm_schema_hdr_t *tbl, const void *rec)
{
    Shape s;
    Extent e;
    if (tbl != nullptr && rec != nullptr) {
        if (const Plan *p = find_plan(tbl))
            return plan_extent(*p, static_cast<const uint8_t *>(rec), &e) == 0 ? e.enc : 0;
    }
    if (tbl == nullptr || rec == nullptr || check_top(tbl, &s) != 0 ||
        extent_of_record(tbl, s, static_cast<const uint8_t *>(rec), &e) != 0)
        return 0;
    return e.enc;
}

uint32_t tlvu_table_convert_struct_to_tlv(uint8_t **buf, uint32_t *len,
                                          const lagm_schema_hdr_t *tbl, const void *rec,
                                          uint32_t reserved, uint32_t *written, uint32_t flag)
{
    if (buf == nullptr || len == nullptr || tbl == nullptr || rec == nullptr ||
        (flag == 1 && *buf == nullptr))
        return TLVU_ERR_NULL;
    if (reserved != 0 || flag > 1) return TLVU_ERR_ARG;
    Shape s;
    Extent e;
    const uint8_t *r = static_cast<const uint8_t *>(rec);
    const Plan *plan = find_plan(tbl);
    uint32_t rc = 0;
    if (plan != nullptr) {
        rc = plan_extent(*plan, r, &e);
    } else {
        rc = check_top(tbl, &s);
        if (rc == 0) rc = extent_of_record(tbl, s, r, &e);
    }
    if (rc != 0) return rc;

    uint8_t *out = *buf;
    if (out == nullptr) {
        out = static_cast<uint8_t *>(std::malloc(e.enc));
        if (out == nullptr) return TLVU_ERR_NOMEM;
    } else if (e.enc > *len) {
        return TLVU_ERR_NOSPACE;
    }
    if (plan != nullptr) {
        rc = plan_encode(*plan, r, out, e.enc);
    } else {
        Out o{out, e.enc, 0};
        rc = encode_record(tbl, r, o);
        if (rc == 0 && o.pos != e.enc) rc = TLVU_ERR_COUNT; // a count callback changed its answer
    }
    if (rc != 0) {
        if (out != *buf) std::free(out);
        return rc;
    }
    if (flag == 0) {
        *buf = out;
        *len = e.enc;
    }
    if (written != nullptr) *written = e.enc;
    return 0;
}

uint32_t tlvu_table_convert_tlv_to_struct(void *rec_pp, const void *tlv, uint32_t tlv_len,
                                          const lagm_schema_hdr_t *tbl, uint32_t flag)
{
    if (rec_pp == nullptr || tlv == nullptr || tbl == nullptr) return TLVU_ERR_NULL;
    if (flag > 1) return TLVU_ERR_ARG;
    uint8_t *mem = static_cast<uint8_t *>(load_pointer(rec_pp));
    if (flag == 1 && mem == nullptr) return TLVU_ERR_NULL;
    if (flag == 0 && mem != nullptr) return TLVU_ERR_ARG;
    const uint8_t *in = static_cast<const uint8_t *>(tlv);
    const Plan *plan = find_plan(tbl);
    if (flag == 1) {
        if (plan != nullptr) {
            const uint32_t rc = plan_decode(*plan, in, tlv_len, mem);
            if (rc != kFallback) return rc;
        }
        return decode_top(tbl, in, tlv_len, mem);
    }
    if (plan != nullptr) {
        const uint32_t rc = plan_decode_alloc(*plan, in, tlv_len, &mem);
        if (rc == 0) store_pointer(rec_pp, mem);
        if (rc != kFallback) return rc;
    }

    Shape s;
    uint32_t rc = check_top(tbl, &s);
    if (rc != 0) return rc;
    uint32_t full = 0;
    rc = size_from_tlv(tbl, s, in, tlv_len, &full);
    if (rc != 0) return rc;
    mem = static_cast<uint8_t *>(std::malloc(full));
    if (mem == nullptr) return TLVU_ERR_NOMEM;
    rc = decode_top(tbl, in, tlv_len, mem);
    if (rc != 0) {
        std::free(mem);
        return rc;
    }
    store_pointer(rec_pp, mem);
    return 0;
}

uint32_t tlvu_table_convert_tlv_to_struct_within(void *rec, uint32_t cap, const void *tlv,
                                                 uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
                                                 uint32_t *full, uint32_t *used)
{
    if (rec == nullptr || tlv == nullptr || tbl == nullptr || full == nullptr || used == nullptr)
        return TLVU_ERR_NULL;
    uint8_t *mem = static_cast<uint8_t *>(rec);
    const uint8_t *in = static_cast<const uint8_t *>(tlv);
    if (const Plan *plan = find_plan(tbl)) {
        const uint32_t rc = plan_decode_within(*plan, in, tlv_len, mem, cap, full, used);
        if (rc != kFallback) return rc;
    }
    Shape s;
    uint32_t rc = check_top(tbl, &s);
    if (rc == 0) rc = size_from_tlv(tbl, s, in, tlv_len, full);
    if (rc != 0) return rc;
    if (*full > cap) return TLVU_ERR_NOSPACE;
    rc = decode_top(tbl, in, tlv_len, mem);
    if (rc != 0) return rc;
    Extent e;
    rc = extent_of_record(tbl, s, mem, &e); // the encoding is canonical: its size is what was read
    if (rc == 0) *used = e.enc;
    return rc;
}

uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const void *tlv, uint32_t tlv_len,
                                             const lagm_schema_hdr_t *tbl)
{
    if (size == nullptr || tlv == nullptr || tbl == nullptr) return TLVU_ERR_NULL;
    // Unbounded: the caller guarantees a complete encoding, and the walk
    // reads only that encoding's bytes.
    const uint32_t avail = tlv_len == 0 ? UINT32_MAX : tlv_len;
    const uint8_t *in = static_cast<const uint8_t *>(tlv);
    if (const Plan *plan = find_plan(tbl); plan != nullptr && plan->rec_size <= kPlanScratch) {
        alignas(8) uint8_t scratch[kPlanScratch];
        uint32_t count = 0;
        uint32_t full = 0;
        const uint32_t rc = plan_size(*plan, in, avail, scratch, &count, &full);
        if (rc == 0) *size = full;
        if (rc != kFallback) return rc;
    }
    Shape s;
    uint32_t rc = check_top(tbl, &s);
    if (rc != 0) return rc;
    return size_from_tlv(tbl, s, in, avail, size);
}

uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const void *tlv, uint32_t tlv_len,
                             const lagm_schema_hdr_t *tbl, uint32_t flags, uint32_t reserved)
{
    if (itr == nullptr || tlv == nullptr || tbl == nullptr) return TLVU_ERR_NULL;
    if (flags != 0 || reserved != 0) return TLVU_ERR_ARG;
    Shape s;
    uint32_t rc = check_top(tbl, &s);
    if (rc != 0) return rc;
    *itr = {static_cast<const uint8_t *>(tlv), tlv_len, 0, tbl, 0, 0};
    return 0;
}

uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field)
{
    if (itr == nullptr || field == nullptr || itr->tlv == nullptr || itr->tbl == nullptr)
        return TLVU_ERR_NULL;
    if (itr->row >= kMaxRows) return TLVU_ERR_TABLE;
    const Row &r = lagm_schema_rows(itr->tbl)[itr->row];
    if (is_end(r)) return TLVU_ERR_END;
    if (itr->pos > itr->tlv_len || itr->tlv_len - itr->pos < kHeaderBytes)
        return TLVU_ERR_TRUNCATED;
    const uint8_t *header = itr->tlv + itr->pos;
    if (load_be<uint32_t>(header) != r.tag) return TLVU_ERR_TAG;
    const uint32_t len = load_be<uint32_t>(header + 4);
    if (r.nested == nullptr && len != r.total_size) return TLVU_ERR_LENGTH;
    if (len > itr->tlv_len - itr->pos - kHeaderBytes) return TLVU_ERR_TRUNCATED;
    *field = {r.tag, r.kind, &r, header + kHeaderBytes, len};
    itr->pos += kHeaderBytes + len;
    itr->row += 1;
    return 0;
}

uint32_t tlvu_get_field(const void *rec, uint32_t tag, uint32_t index, void *out,
                        uint32_t *out_len, const lagm_schema_hdr_t *tbl)
{
    if (rec == nullptr || out_len == nullptr || tbl == nullptr) return TLVU_ERR_NULL;
    Shape s;
    uint32_t rc = check_top(tbl, &s);
    if (rc != 0) return rc;
    const Row *r = find_row(tbl, tag, index);
    if (r == nullptr) return TLVU_ERR_NOT_FOUND;
    const uint8_t *p = static_cast<const uint8_t *>(rec);
    uint32_t size = r->total_size;
    if (r == s.tail_src) {
        // The counted elements, or a nested record with the counted elements
        // that follow it: contiguous in memory either way.
        Extent e;
        rc = extent_of_record(tbl, s, p, &e);
        if (rc != 0) return rc;
        size = e.full - r->offset;
    }
    if (*out_len < size) {
        *out_len = size;
        return TLVU_ERR_NOSPACE;
    }
    if (out == nullptr && size != 0) return TLVU_ERR_NULL;
    if (size != 0) std::memcpy(out, p + r->offset, size);
    *out_len = size;
    return 0;
}

void tlvu_error_print(const char *format, ...)
{
    if (format == nullptr) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

} // extern "C"
