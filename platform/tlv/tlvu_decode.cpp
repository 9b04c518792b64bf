// Decoding from a plan. One walk serves the size pass and the fill: it
// checks every header against the plan and stores what its mode asks for.
//
// Each record is read in one of two ways. Header by header, in row order,
// which finds the first fault and its code and never reads past a header
// that fails or past the extent the headers before it declare. Or, where
// the input is really there (bounded) and the plan allows (kFast), all
// plain headers and values of the record at their constant positions in
// one go, compared at once; when they do not all match, the record is read
// header by header to find the code. Counted and fixed arrays of records
// of plain values are checked and stored a record per step by the kernel
// of their shape (tlvu_shapes.h), or else column by column.
#include <cstdlib>
#include <cstring>

#include "tlvu.h"
#include "tlvu_bytes.h"
#include "tlvu_exec.h"
#include "tlvu_shapes.h"

namespace tlvu::exec {
namespace {

using plan::kHeaderBytes;
using plan::len_of;
using plan::tag_of;

// What a walk stores: Check nothing; Size the fixed part, for the count
// field; Fill everything.
enum class Mode { Check, Size, Fill };

struct Walk {
    View v;
    uint32_t top_size; // fixed part of the top record
    uint32_t cap;      // bytes of the top record that may be written (Fill)
    uint32_t full;     // full size of the top record, once its count is known
    bool bounded;      // the input lengths are bytes really readable
    bool too_big;      // Fill: the counted elements were checked but do not fit cap
};

constexpr uint32_t kScratch = 256; // fixed parts sized on the stack

template <Mode M>
uint32_t decode(Walk &w, uint16_t si, const uint8_t *in, uint32_t avail, uint32_t short_code,
                uint8_t *mem, uint32_t *used);

void store_plain(const Op &op, const uint8_t *value, uint8_t *mem)
{
    copy_swapped(mem + op.offset, value, op.width, len_of(op));
}

// The headers are compared one by one, a compare and a branch each, which
// costs less than folding them into one word: the branches go one way.
template <typename T, bool Store>
bool plain_run(const Op *op, const Op *end, const uint8_t *in, uint8_t *mem)
{
#pragma GCC unroll 2
    for (; op != end; ++op) {
        const uint32_t pos = op->pos;
        const uint32_t offset = op->offset;
        if (load<uint64_t>(in + pos) != op->wire) return false;
        if constexpr (Store) store<T>(mem + offset, load_be<T>(in + pos + kHeaderBytes));
    }
    return true;
}

// Every plain field of a kFast record at in (at least fixed_enc bytes),
// stored unless Check; false when a header is not as planned.
template <Mode M>
[[gnu::always_inline]] inline bool plain_fields(const Sub &s, const Op *ops, const uint8_t *in,
                                                uint8_t *mem)
{
    constexpr bool kStore = M != Mode::Check;
    if (!plain_run<uint64_t, kStore>(ops, ops + s.run[0], in, mem) ||
        !plain_run<uint32_t, kStore>(ops + s.run[0], ops + s.run[1], in, mem) ||
        !plain_run<uint16_t, kStore>(ops + s.run[1], ops + s.run[2], in, mem) ||
        !plain_run<uint8_t, kStore>(ops + s.run[2], ops + s.run[3], in, mem))
        return false;
    for (const Op *op = ops + s.run[3]; op != ops + s.nplain; ++op) {
        if (load<uint64_t>(in + op->pos) != op->wire) return false;
        if constexpr (kStore) store_plain(*op, in + op->pos + kHeaderBytes, mem);
    }
    return true;
}

// Why the header at in does not match the plain field op: the first of
// the checks a header-by-header read makes.
uint32_t plain_fault(const Op &op, const uint8_t *in, uint32_t room, uint32_t short_code)
{
    if (room < kHeaderBytes) return short_code;
    if (load_be<uint32_t>(in) != tag_of(op)) return TLVU_ERR_TAG;
    if (load_be<uint32_t>(in + 4) != len_of(op)) return TLVU_ERR_LENGTH;
    return short_code;
}

template <typename T, bool Store>
uint64_t column(const Op &op, uint32_t n, const uint8_t *in, uint32_t enc, uint8_t *dst,
                uint32_t stride)
{
    // Locals, so that the stores, which may alias the plan, do not reload it.
    const uint64_t wire = op.wire;
    const uint8_t *p = in + op.pos;
    uint64_t diff = 0;
    if constexpr (Store) {
        uint8_t *d = dst + op.offset;
#pragma GCC unroll 4
        for (uint32_t i = 0; i < n; ++i, p += enc, d += stride) {
            diff |= load<uint64_t>(p) ^ wire;
            store<T>(d, load_be<T>(p + kHeaderBytes));
        }
    } else {
#pragma GCC unroll 4
        for (uint32_t i = 0; i < n; ++i, p += enc) diff |= load<uint64_t>(p) ^ wire;
    }
    return diff;
}

// Every field of n records of the kPlainOnly table es, column by column:
// a field's header and value in one loop over the records; nonzero when a
// header differs.
template <bool Store>
uint64_t columns(const Sub &es, const Op *ops, uint32_t n, const uint8_t *in, uint8_t *elems)
{
    const uint32_t enc = es.fixed_enc;
    const uint32_t stride = es.rec_size;
    uint64_t diff = 0;
    for (const Op *op = ops; op != ops + es.nplain; ++op) {
        const uint32_t single = len_of(*op) == op->width ? op->width : 0;
        switch (single) {
        case 1: diff |= column<uint8_t, Store>(*op, n, in, enc, elems, stride); continue;
        case 2: diff |= column<uint16_t, Store>(*op, n, in, enc, elems, stride); continue;
        case 4: diff |= column<uint32_t, Store>(*op, n, in, enc, elems, stride); continue;
        case 8: diff |= column<uint64_t, Store>(*op, n, in, enc, elems, stride); continue;
        default: break;
        }
        diff |= column<uint8_t, false>(*op, n, in, enc, elems, stride);
        if constexpr (Store) {
            copy_column(elems + op->offset, stride, in + op->pos + kHeaderBytes, enc, op->width,
                        len_of(*op), n);
        }
    }
    return diff;
}

// n records of the kPlainOnly, kFast table ei, exactly n x fixed_enc bytes
// at in: a record per step where the table has a shape kernel, else column
// by column. When a header differs, the code is that of the first one in
// record and row order; the records may then be partly written.
template <bool Store>
[[gnu::always_inline]] inline uint32_t flat_records(const Walk &w, uint16_t ei, uint32_t n,
                                                   const uint8_t *in, uint8_t *elems)
{
    const Sub &es = w.v.subs[ei];
    const Op *ops = w.v.ops + es.first;
    const uint8_t *order = w.v.order + es.first;
    const uint32_t enc = es.fixed_enc;
    if constexpr (Store) {
        if ((es.flags & plan::kInit) != 0) {
            const lagm_default_init_cb_t init = w.v.tables[ei]->default_init;
            for (uint32_t i = 0; i < n; ++i) init(elems + size_t{i} * es.rec_size);
        }
    }
    const uint64_t diff =
        es.shape != 0 ? shapes::read<Store>(es.shape, {ops, order}, n, in, elems, es.rec_size)
                      : columns<Store>(es, ops, n, in, elems);
    for (uint32_t i = 0; diff != 0 && i < n; ++i) {
        for (uint32_t r = 0; r < es.rows; ++r) {
            const Op &op = ops[order[r]];
            const uint8_t *h = in + size_t{i} * enc + op.pos;
            if (load<uint64_t>(h) != op.wire) return plain_fault(op, h, enc, 0);
        }
    }
    return 0;
}

// n records of table ei that must fill in[0 .. len) exactly. Inlined, as
// are record_field and flat_records, so that a field of records costs its
// caller no calls on the way to its kernel.
template <Mode M>
[[gnu::always_inline]] inline uint32_t records(Walk &w, uint16_t ei, uint32_t n,
                                               const uint8_t *in, uint32_t len, uint8_t *elems)
{
    const Sub &es = w.v.subs[ei];
    constexpr uint8_t kFlat = plan::kFast | plan::kPlainOnly;
    if (w.bounded && (es.flags & kFlat) == kFlat && uint64_t{n} * es.fixed_enc == len)
        return flat_records<M != Mode::Check>(w, ei, n, in, elems);
    uint32_t off = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t used = 0;
        uint8_t *elem = M == Mode::Check ? nullptr : elems + size_t{i} * es.rec_size;
        const uint32_t rc = decode<M>(w, ei, in + off, len - off, TLVU_ERR_LENGTH, elem, &used);
        if (rc != 0) return rc;
        off += used;
    }
    return off == len ? 0 : TLVU_ERR_LENGTH;
}

// The counted field op of record si at mem, value in[0 .. len) with room
// readable bytes: the count is bounded before it is used.
template <Mode M>
uint32_t counted(Walk &w, uint16_t si, const Op &op, const uint8_t *in, uint32_t len,
                 uint32_t room, uint32_t short_code, uint8_t *mem)
{
    if constexpr (M == Mode::Check) {
        return TLVU_ERR_TABLE; // checked records have no counted field
    } else {
        const Sub &es = w.v.subs[op.sub];
        const uint64_t wide = count_cb_of(w.v, si)(mem);
        const uint64_t full = w.top_size + wide * es.rec_size;
        if (wide * es.fixed_enc > UINT32_MAX || full > UINT32_MAX) return TLVU_ERR_OVERFLOW;
        const uint32_t n = static_cast<uint32_t>(wide);
        w.full = static_cast<uint32_t>(full);
        if (len != uint64_t{n} * es.fixed_enc) return TLVU_ERR_COUNT;
        if (len > room) return short_code;
        if (n == 0) return 0;
        if (M == Mode::Size || w.full > w.cap) {
            // The rest of the record is still read: only bytes that decode
            // are refused for want of room.
            const uint32_t rc = records<Mode::Check>(w, op.sub, n, in, len, nullptr);
            w.too_big = M == Mode::Fill;
            return rc;
        }
        uint8_t *elems = mem + op.offset; // at the top record's fixed size
        std::memset(elems, 0, size_t{n} * es.rec_size);
        return records<Mode::Fill>(w, op.sub, n, in, len, elems);
    }
}

// A field that holds records, its header at in with room bytes; *bytes
// receives the field's size with its header.
template <Mode M>
[[gnu::always_inline]] inline uint32_t record_field(Walk &w, uint16_t si, const Op &op,
                                                   const uint8_t *in, uint32_t room,
                                                   uint32_t short_code, uint8_t *mem,
                                                   uint32_t *bytes)
{
    if (room < kHeaderBytes) return short_code;
    if (load_be<uint32_t>(in) != tag_of(op)) return TLVU_ERR_TAG;
    const uint32_t len = load_be<uint32_t>(in + 4);
    const uint8_t *value = in + kHeaderBytes;
    room -= kHeaderBytes;
    *bytes = kHeaderBytes + len;
    if (op.form == plan::kCounted) return counted<M>(w, si, op, value, len, room, short_code, mem);
    if (len > room) return short_code;
    uint8_t *field = M == Mode::Check ? nullptr : mem + op.offset;
    if (op.form == plan::kRecords) return records<M>(w, op.sub, op.count, value, len, field);
    uint32_t used = 0;
    const uint32_t rc = decode<M>(w, op.sub, value, len, TLVU_ERR_LENGTH, field, &used);
    return rc != 0 ? rc : used == len ? 0 : TLVU_ERR_LENGTH;
}

// The fields after the plain ones of a kFast record at in whose plain
// fields matched (fields of records, in row order; their headers at
// constant places).
template <Mode M>
uint32_t later_fields(Walk &w, uint16_t si, const uint8_t *in, uint32_t avail,
                      uint32_t short_code, uint8_t *mem, uint32_t *used)
{
    const Sub &s = w.v.subs[si];
    const Op *ops = w.v.ops + s.first;
    uint32_t end = s.fixed_enc;
    const Op *var = s.var != plan::kNone ? &ops[w.v.order[s.first + s.var]] : nullptr;
    constexpr uint8_t kFlat = plan::kFast | plan::kPlainOnly;
    for (const Op *op = ops + s.nplain; op != ops + s.rows; ++op) {
        // A fixed array of flat records, its header (tag and length) as
        // planned: inside the fixed_enc bytes there are.
        if (op->form == plan::kRecords && (w.v.subs[op->sub].flags & kFlat) == kFlat &&
            load<uint64_t>(in + op->pos) == op->wire) {
            uint8_t *field = M == Mode::Check ? nullptr : mem + op->offset;
            const uint32_t rc = flat_records<M != Mode::Check>(w, op->sub, op->count,
                                                               in + op->pos + kHeaderBytes, field);
            if (rc != 0) return rc;
            continue;
        }
        uint32_t bytes = 0;
        const uint32_t rc =
            record_field<M>(w, si, *op, in + op->pos, avail - op->pos, short_code, mem, &bytes);
        if (rc != 0) return rc;
        if (op == var) end = op->pos + bytes; // the last field
    }
    *used = end;
    return 0;
}

// A record of Sub si header by header, in row order.
template <Mode M>
[[gnu::noinline]] uint32_t by_rows(Walk &w, uint16_t si, const uint8_t *in, uint32_t avail,
                                   uint32_t short_code, uint8_t *mem, uint32_t *used)
{
    const Sub &s = w.v.subs[si];
    const Op *ops = w.v.ops + s.first;
    const uint8_t *order = w.v.order + s.first;
    uint32_t pos = 0;
    for (uint32_t r = 0; r < s.rows; ++r) {
        const Op &op = ops[order[r]];
        const uint32_t room = avail - pos;
        const uint8_t *h = in + pos;
        if (op.form == plan::kPlain) {
            const uint32_t len = len_of(op);
            if (room < kHeaderBytes || load<uint64_t>(h) != op.wire || room - kHeaderBytes < len)
                return plain_fault(op, h, room, short_code);
            if constexpr (M != Mode::Check) store_plain(op, h + kHeaderBytes, mem);
            pos += kHeaderBytes + len;
            continue;
        }
        uint32_t bytes = 0;
        const uint32_t rc = record_field<M>(w, si, op, h, room, short_code, mem, &bytes);
        if (rc != 0) return rc;
        pos += bytes;
    }
    *used = pos;
    return 0;
}

// One record of Sub si at in[0 .. avail) into mem (not for Check).
// short_code is returned when the bytes end early: truncation at the top,
// a length fault inside a field.
template <Mode M>
uint32_t decode(Walk &w, uint16_t si, const uint8_t *in, uint32_t avail, uint32_t short_code,
                uint8_t *mem, uint32_t *used)
{
    const Sub &s = w.v.subs[si];
    if constexpr (M != Mode::Check) {
        if ((s.flags & plan::kInit) != 0) w.v.tables[si]->default_init(mem);
    }
    if (w.bounded && (s.flags & plan::kFast) != 0 && avail >= s.fixed_enc &&
        plain_fields<M>(s, w.v.ops + s.first, in, mem))
        return later_fields<M>(w, si, in, avail, short_code, mem, used);
    return by_rows<M>(w, si, in, avail, short_code, mem, used);
}

} // namespace

lagm_count_cb_t count_cb_of(const View &v, uint16_t sub)
{
    return lagm_schema_rows(v.tables[sub])[v.subs[sub].rows - 1].count_cb;
}

uint32_t decode_into(const Planned &p, const uint8_t *in, uint32_t avail, uint8_t *mem,
                     uint32_t cap, uint32_t *full, uint32_t *used)
{
    if (const uint64_t sizes = p.decode != nullptr ? p.decode(in, avail, mem, cap, p.sub) : 0) {
        *full = plan::Sizes::full(sizes);
        *used = plan::Sizes::used(sizes);
        return 0;
    }
    const uint32_t rec_size = p.v.subs[p.sub].rec_size;
    Walk w{p.v, rec_size, cap, rec_size, true, false};
    if ((p.v.subs[p.sub].flags & plan::kWhole) == 0) std::memset(mem, 0, rec_size);
    const uint32_t rc = decode<Mode::Fill>(w, p.sub, in, avail, TLVU_ERR_TRUNCATED, mem, used);
    *full = w.full;
    return rc == 0 && w.too_big ? TLVU_ERR_NOSPACE : rc;
}

uint32_t size_of(const Planned &p, const uint8_t *in, uint32_t avail, bool bounded,
                 uint32_t *full, uint32_t *used_out)
{
    const Sub &s = p.v.subs[p.sub];
    Walk w{p.v, s.rec_size, 0, s.rec_size, bounded, false};
    uint32_t used = 0;
    uint32_t rc = 0;
    if (s.var == plan::kNone) {
        rc = decode<Mode::Check>(w, p.sub, in, avail, TLVU_ERR_TRUNCATED, nullptr, &used);
    } else {
        alignas(8) uint8_t stack[kScratch];
        uint8_t *scratch = stack;
        if (s.rec_size > sizeof stack) {
            scratch = static_cast<uint8_t *>(std::malloc(s.rec_size));
            if (scratch == nullptr) return TLVU_ERR_NOMEM;
        }
        std::memset(scratch, 0, s.rec_size);
        rc = decode<Mode::Size>(w, p.sub, in, avail, TLVU_ERR_TRUNCATED, scratch, &used);
        if (scratch != stack) std::free(scratch);
    }
    if (rc == 0) {
        *full = w.full;
        if (used_out != nullptr) *used_out = used;
    }
    return rc;
}

} // namespace tlvu::exec
