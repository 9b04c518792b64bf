// Encoding and sizing from a plan. Fields are written in row order of the
// encoding; where every header position is constant (kVarLast) the plain
// values are written in runs of one width, and records of plain values a
// record per step by the kernel of their shape, or else column by column.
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

struct Out {
    View v;
    uint8_t *buf;
    uint32_t cap; // bytes measured for the record; never written beyond
};

uint32_t encode_record(const Out &o, uint16_t si, const uint8_t *rec, uint32_t *pos);

template <typename T>
void plain_run(const Op *op, const Op *end, const uint8_t *rec, uint8_t *out)
{
#pragma GCC unroll 2
    for (; op != end; ++op) {
        store<uint64_t>(out + op->pos, op->wire);
        store_be<T>(out + op->pos + kHeaderBytes, load<T>(rec + op->offset));
    }
}

void write_plain(const Op &op, const uint8_t *rec, uint8_t *at)
{
    store<uint64_t>(at, op.wire);
    copy_swapped(at + kHeaderBytes, rec + op.offset, op.width, len_of(op));
}

template <typename T>
void column(uint8_t *out, uint32_t enc, uint64_t wire, const uint8_t *src, uint32_t stride,
            uint32_t n)
{
#pragma GCC unroll 4
    for (uint32_t i = 0; i < n; ++i, out += enc, src += stride) {
        store<uint64_t>(out, wire);
        store_be<T>(out + kHeaderBytes, load<T>(src));
    }
}

// n records of the kPlainOnly table ei, stride bytes apart from rec: a
// record per step where the table has a shape kernel, else field by field
// across all of them.
void flat_records(const Out &o, uint16_t ei, uint32_t n, const uint8_t *rec, uint32_t stride,
                  uint8_t *out)
{
    const Sub &es = o.v.subs[ei];
    const Op *ops = o.v.ops + es.first;
    const uint32_t enc = es.fixed_enc;
    if (es.shape != 0) {
        shapes::write(es.shape, {ops, o.v.order + es.first}, n, rec, stride, out);
        return;
    }
    for (uint32_t k = 0; k < es.rows; ++k) {
        const Op &op = ops[k];
        uint8_t *p = out + op.pos;
        const uint8_t *src = rec + op.offset;
        const uint64_t wire = op.wire;
        const uint32_t single = len_of(op) == op.width ? op.width : 0;
        switch (single) {
        case 1: column<uint8_t>(p, enc, wire, src, stride, n); continue;
        case 2: column<uint16_t>(p, enc, wire, src, stride, n); continue;
        case 4: column<uint32_t>(p, enc, wire, src, stride, n); continue;
        case 8: column<uint64_t>(p, enc, wire, src, stride, n); continue;
        default: break;
        }
        for (uint32_t i = 0; i < n; ++i) store<uint64_t>(p + size_t{i} * enc, wire);
        copy_column(p + kHeaderBytes, enc, src, stride, op.width, len_of(op), n);
    }
}

// The value of field op (records, counted, tail record) of record si at
// out + *pos; *pos moves past it.
uint32_t record_value(const Out &o, uint16_t si, const Op &op, const uint8_t *rec, uint32_t *pos)
{
    const uint8_t *field = rec + op.offset;
    if (op.form == plan::kTailRecord) return encode_record(o, op.sub, field, pos);
    const uint32_t n = op.form == plan::kCounted ? count_cb_of(o.v, si)(rec) : op.count;
    const Sub &es = o.v.subs[op.sub];
    if ((es.flags & plan::kPlainOnly) != 0) {
        const uint64_t bytes = uint64_t{n} * es.fixed_enc;
        if (bytes > o.cap - *pos) return TLVU_ERR_NOSPACE;
        flat_records(o, op.sub, n, field, es.rec_size, o.buf + *pos);
        *pos += static_cast<uint32_t>(bytes);
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t rc = encode_record(o, op.sub, field + size_t{i} * es.rec_size, pos);
        if (rc != 0) return rc;
    }
    return 0;
}

// A field that holds records, its header at out + *pos.
uint32_t record_field(const Out &o, uint16_t si, const Op &op, const uint8_t *rec, uint32_t *pos)
{
    if (o.cap - *pos < kHeaderBytes) return TLVU_ERR_NOSPACE;
    uint8_t *header = o.buf + *pos;
    store_be<uint32_t>(header, tag_of(op));
    const uint32_t start = *pos += kHeaderBytes;
    const uint32_t rc = record_value(o, si, op, rec, pos);
    if (rc == 0) store_be<uint32_t>(header + 4, *pos - start);
    return rc;
}

uint32_t encode_record(const Out &o, uint16_t si, const uint8_t *rec, uint32_t *pos)
{
    const Sub &s = o.v.subs[si];
    const Op *ops = o.v.ops + s.first;
    const uint8_t *order = o.v.order + s.first;
    const uint32_t start = *pos;
    if ((s.flags & plan::kVarLast) != 0 && o.cap - start >= s.fixed_enc) {
        uint8_t *out = o.buf + start;
        plain_run<uint64_t>(ops, ops + s.run[0], rec, out);
        plain_run<uint32_t>(ops + s.run[0], ops + s.run[1], rec, out);
        plain_run<uint16_t>(ops + s.run[1], ops + s.run[2], rec, out);
        plain_run<uint8_t>(ops + s.run[2], ops + s.run[3], rec, out);
        for (const Op *op = ops + s.run[3]; op != ops + s.nplain; ++op)
            write_plain(*op, rec, out + op->pos);
        *pos = start + s.fixed_enc;
        const Op *var = s.var != plan::kNone ? &ops[order[s.var]] : nullptr;
        for (const Op *op = ops + s.nplain; op != ops + s.rows; ++op) {
            const Sub &es = o.v.subs[op->sub];
            if (op->form == plan::kRecords && (es.flags & plan::kPlainOnly) != 0) {
                // Its header is constant, and it lies inside the fixed_enc bytes.
                store<uint64_t>(out + op->pos, op->wire);
                flat_records(o, op->sub, op->count, rec + op->offset, es.rec_size,
                             out + op->pos + kHeaderBytes);
                continue;
            }
            uint32_t at = start + op->pos;
            const uint32_t rc = record_field(o, si, *op, rec, &at);
            if (rc != 0) return rc;
            if (op == var) *pos = at; // the last field
        }
        return 0;
    }
    for (uint32_t r = 0; r < s.rows; ++r) {
        const Op &op = ops[order[r]];
        if (op.form != plan::kPlain) {
            const uint32_t rc = record_field(o, si, op, rec, pos);
            if (rc != 0) return rc;
            continue;
        }
        if (o.cap - *pos < kHeaderBytes || o.cap - *pos - kHeaderBytes < len_of(op))
            return TLVU_ERR_NOSPACE;
        write_plain(op, rec, o.buf + *pos);
        *pos += kHeaderBytes + len_of(op);
    }
    return 0;
}

} // namespace

uint32_t extent_of(const Planned &p, const uint8_t *rec, Extent *e)
{
    const Sub &top = p.v.subs[p.sub];
    uint16_t si = p.sub;
    uint64_t count = 0;
    const Sub *elems = nullptr;
    while (p.v.subs[si].var != plan::kNone) {
        const Sub &s = p.v.subs[si];
        const Op &op = p.v.ops[s.first + p.v.order[s.first + s.var]];
        if (op.form == plan::kCounted) {
            count = count_cb_of(p.v, si)(rec);
            elems = &p.v.subs[op.sub];
            break;
        }
        rec += op.offset; // the tail record holds the count
        si = op.sub;
    }
    const uint64_t enc = top.fixed_enc + (elems != nullptr ? count * elems->fixed_enc : 0);
    const uint64_t full = top.rec_size + (elems != nullptr ? count * elems->rec_size : 0);
    if (enc > UINT32_MAX || full > UINT32_MAX) return TLVU_ERR_OVERFLOW;
    *e = {static_cast<uint32_t>(enc), static_cast<uint32_t>(full)};
    return 0;
}

uint32_t encode(const Planned &p, const uint8_t *rec, uint8_t *out, uint32_t enc)
{
    if (p.encode != nullptr && p.encode(rec, out, enc, p.sub) == enc) return 0;
    const Out o{p.v, out, enc};
    uint32_t pos = 0;
    const uint32_t rc = encode_record(o, p.sub, rec, &pos);
    if (rc != 0) return rc;
    return pos == enc ? 0 : TLVU_ERR_COUNT; // a count callback changed its answer
}

} // namespace tlvu::exec
