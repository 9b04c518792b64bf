// The engine's entry points for records: argument checks, then the
// table's plan (from the index, or made for the call) and one executor
// call. A table that breaks the format's rules is refused before a byte of
// input is read.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tlvu.h"
#include "tlvu_bytes.h"
#include "tlvu_exec.h"
#include "tlvu_index.h"

using tlvu::exec::Extent;
using tlvu::exec::Planned;
using tlvu::exec::with_plan;
using tlvu::plan::Pool;
using tlvu::plan::TableRows;

namespace {

uint32_t fixed_size(const Planned &p) { return p.v.subs[p.sub].rec_size; }

// tlvu_table_convert_struct_to_tlv with the plan of its table.
[[gnu::always_inline]] inline uint32_t encode_with(const Planned &p, uint8_t **buf, uint32_t *len,
                                                   const uint8_t *rec, uint32_t *written,
                                                   uint32_t flag)
{
    Extent e;
    uint32_t rc = tlvu::exec::extent_of(p, rec, &e);
    if (rc != 0) return rc;
    uint8_t *out = *buf;
    if (out == nullptr) {
        out = static_cast<uint8_t *>(std::malloc(e.enc));
        if (out == nullptr) return TLVU_ERR_NOMEM;
    } else if (e.enc > *len) {
        return TLVU_ERR_NOSPACE;
    }
    rc = tlvu::exec::encode(p, rec, out, e.enc);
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

// An allocating decode of a record of up to this many bytes reads it once,
// into the stack, then copies it into the allocation.
constexpr uint32_t kStackRecord = 256;

// The entry points beyond the usual call: with the plan of any table, by
// the walk. Out of line, so that the usual call pays nothing for them.
[[gnu::noinline]] uint32_t decode_planned(void *rec_pp, uint8_t *mem, const uint8_t *in,
                                          uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
                                          uint32_t flag)
{
    uint32_t full = 0;
    uint32_t used = 0;
    return with_plan(tbl, [&](const Planned &p) {
        if (flag == 1) return tlvu::exec::decode_into(p, in, tlv_len, mem, UINT32_MAX, &full, &used);
        // Refused bytes allocate nothing: a record is decoded on the stack
        // first, or sized when it does not fit there, then allocated.
        alignas(8) uint8_t stack[kStackRecord];
        uint32_t rc = TLVU_ERR_NOSPACE;
        if (fixed_size(p) <= sizeof stack)
            rc = tlvu::exec::decode_into(p, in, tlv_len, stack, sizeof stack, &full, &used);
        const bool on_stack = rc == 0;
        if (rc == TLVU_ERR_NOSPACE) rc = tlvu::exec::size_of(p, in, tlv_len, true, &full, nullptr);
        if (rc != 0) return rc;
        mem = static_cast<uint8_t *>(std::malloc(full));
        if (mem == nullptr) return TLVU_ERR_NOMEM;
        if (on_stack) {
            std::memcpy(mem, stack, full);
        } else if ((rc = tlvu::exec::decode_into(p, in, tlv_len, mem, full, &full, &used)) != 0) {
            std::free(mem);
            return rc;
        }
        tlvu::store<void *>(rec_pp, mem); // rec_pp: the address of any object pointer
        return 0u;
    });
}

// An allocating decode by the table's own code: into the stack, then into
// an allocation of the record's size. Out of line, so that the decode into
// the caller's memory keeps a frame of its own size.
[[gnu::noinline]] uint32_t decode_allocated(const Pool &pool, uint16_t table, void *rec_pp,
                                            const uint8_t *in, uint32_t tlv_len,
                                            const lagm_schema_hdr_t *tbl)
{
    if (pool.view.subs[table].rec_size <= kStackRecord) {
        alignas(8) uint8_t stack[kStackRecord];
        if (const uint64_t sizes = pool.decode(in, tlv_len, stack, sizeof stack, table)) {
            const uint32_t full = tlvu::plan::Sizes::full(sizes);
            uint8_t *mem = static_cast<uint8_t *>(std::malloc(full));
            if (mem == nullptr) return TLVU_ERR_NOMEM;
            std::memcpy(mem, stack, full);
            tlvu::store<void *>(rec_pp, mem);
            return 0;
        }
    }
    return decode_planned(rec_pp, nullptr, in, tlv_len, tbl, 0);
}

// An encode's arguments as the call gave them, for the paths beyond the
// usual call: held in memory, so that the usual call keeps no register
// for them across the table's code. Likewise a decode's.
struct EncodeCall {
    uint8_t **buf;
    uint32_t *len;
    const lagm_schema_hdr_t *tbl;
    const void *rec;
    uint32_t reserved;
    uint32_t *written;
    uint32_t flag;
};

// tlvu_table_convert_struct_to_tlv beyond the usual call.
[[gnu::noinline]] uint32_t encode_checked(const EncodeCall &c)
{
    if (c.buf == nullptr || c.len == nullptr || c.tbl == nullptr || c.rec == nullptr ||
        (c.flag == 1 && *c.buf == nullptr))
        return TLVU_ERR_NULL;
    if (c.reserved != 0 || c.flag > 1) return TLVU_ERR_ARG;
    const uint8_t *r = static_cast<const uint8_t *>(c.rec);
    return with_plan(c.tbl, [&](const Planned &p) {
        return encode_with(p, c.buf, c.len, r, c.written, c.flag);
    });
}

struct DecodeCall {
    void *rec_pp;
    const void *tlv;
    uint32_t tlv_len;
    const lagm_schema_hdr_t *tbl;
    uint32_t flag;
};

// tlvu_table_convert_tlv_to_struct beyond the usual call.
[[gnu::noinline]] uint32_t decode_checked(const DecodeCall &c)
{
    if (c.rec_pp == nullptr || c.tlv == nullptr || c.tbl == nullptr) return TLVU_ERR_NULL;
    if (c.flag > 1) return TLVU_ERR_ARG;
    uint8_t *mem = static_cast<uint8_t *>(tlvu::load<void *>(c.rec_pp));
    if (c.flag == 1 && mem == nullptr) return TLVU_ERR_NULL;
    if (c.flag == 0 && mem != nullptr) return TLVU_ERR_ARG;
    const uint8_t *in = static_cast<const uint8_t *>(c.tlv);
    uint16_t table = 0;
    if (const Pool *pool = c.flag == 0 ? tlvu::exec::find_pool(c.tbl, &table) : nullptr;
        pool != nullptr && pool->decode != nullptr)
        return decode_allocated(*pool, table, c.rec_pp, in, c.tlv_len, c.tbl);
    return decode_planned(c.rec_pp, mem, in, c.tlv_len, c.tbl, c.flag);
}

// tlvu_table_convert_tlv_to_struct_within beyond the usual call.
[[gnu::noinline]] uint32_t within_planned(uint8_t *mem, uint32_t cap, const uint8_t *in,
                                          uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
                                          uint32_t *full, uint32_t *used)
{
    return with_plan(tbl, [&](const Planned &p) {
        if (fixed_size(p) <= cap)
            return tlvu::exec::decode_into(p, in, tlv_len, mem, cap, full, used);
        const uint32_t rc = tlvu::exec::size_of(p, in, tlv_len, true, full, used);
        return rc != 0 ? rc : TLVU_ERR_NOSPACE;
    });
}

// Where error lines go (tlvu_set_printer): null means standard error.
std::mutex printer_lock;
tlvu_printer_fn printer = nullptr;
void *printer_ctx = nullptr;
thread_local bool in_printer = false;

} // namespace

extern "C" {

uint32_t tlvu_table_size(const lagm_schema_hdr_t *tbl, const void *rec)
{
    if (tbl == nullptr || rec == nullptr) return 0;
    uint32_t enc = 0;
    with_plan(tbl, [&](const Planned &p) {
        Extent e;
        const uint32_t rc = tlvu::exec::extent_of(p, static_cast<const uint8_t *>(rec), &e);
        if (rc == 0) enc = e.enc;
        return rc;
    });
    return enc;
}

uint32_t tlvu_table_convert_struct_to_tlv(uint8_t **buf, uint32_t *len,
                                          const lagm_schema_hdr_t *tbl, const void *rec,
                                          uint32_t reserved, uint32_t *written, uint32_t flag)
{
    const EncodeCall call{buf, len, tbl, rec, reserved, written, flag};
    // The usual call: into the caller's buffer, by the table's own code.
    if (flag == 1 && buf != nullptr && len != nullptr && tbl != nullptr && rec != nullptr &&
        reserved == 0 && *buf != nullptr) {
        uint16_t table = 0;
        const Pool *pool = tlvu::exec::find_pool(tbl, &table);
        if (const uint32_t enc = pool != nullptr && pool->encode != nullptr
                                     ? pool->encode(static_cast<const uint8_t *>(rec), *buf, *len,
                                                    table)
                                     : 0) {
            if (written != nullptr) *written = enc;
            return 0;
        }
    }
    return encode_checked(call);
}

uint32_t tlvu_table_convert_tlv_to_struct(void *rec_pp, const void *tlv, uint32_t tlv_len,
                                          const lagm_schema_hdr_t *tbl, uint32_t flag)
{
    const DecodeCall call{rec_pp, tlv, tlv_len, tbl, flag};
    // The usual call: into the caller's memory, by the table's own code.
    if (flag == 1 && rec_pp != nullptr && tlv != nullptr && tbl != nullptr) {
        uint8_t *mem = static_cast<uint8_t *>(tlvu::load<void *>(rec_pp));
        uint16_t table = 0;
        const Pool *pool = mem != nullptr ? tlvu::exec::find_pool(tbl, &table) : nullptr;
        if (pool != nullptr && pool->decode != nullptr &&
            pool->decode(static_cast<const uint8_t *>(tlv), tlv_len, mem, UINT32_MAX, table) != 0)
            return 0;
    }
    return decode_checked(call);
}

uint32_t tlvu_table_convert_tlv_to_struct_within(void *rec, uint32_t cap, const void *tlv,
                                                 uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
                                                 uint32_t *full, uint32_t *used)
{
    if (rec == nullptr || tlv == nullptr || tbl == nullptr || full == nullptr || used == nullptr)
        return TLVU_ERR_NULL;
    const uint8_t *in = static_cast<const uint8_t *>(tlv);
    uint8_t *mem = static_cast<uint8_t *>(rec);
    uint16_t table = 0;
    if (const Pool *pool = tlvu::exec::find_pool(tbl, &table);
        pool != nullptr && pool->decode != nullptr && pool->view.subs[table].rec_size <= cap) {
        // The usual call: the table's own code.
        if (const uint64_t sizes = pool->decode(in, tlv_len, mem, cap, table)) {
            *full = tlvu::plan::Sizes::full(sizes);
            *used = tlvu::plan::Sizes::used(sizes);
            return 0;
        }
    }
    return within_planned(mem, cap, in, tlv_len, tbl, full, used);
}

uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const void *tlv, uint32_t tlv_len,
                                             const lagm_schema_hdr_t *tbl)
{
    if (size == nullptr || tlv == nullptr || tbl == nullptr) return TLVU_ERR_NULL;
    // Unbounded (0): the walk reads header by header, never past a header
    // that fails nor past the extents the headers declare.
    const bool bounded = tlv_len != 0;
    const uint32_t avail = bounded ? tlv_len : UINT32_MAX;
    const uint8_t *in = static_cast<const uint8_t *>(tlv);
    return with_plan(tbl, [&](const Planned &p) {
        return tlvu::exec::size_of(p, in, avail, bounded, size, nullptr);
    });
}

uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const void *tlv, uint32_t tlv_len,
                             const lagm_schema_hdr_t *tbl, uint32_t flags, uint32_t reserved)
{
    if (itr == nullptr || tlv == nullptr || tbl == nullptr) return TLVU_ERR_NULL;
    if (flags != 0 || reserved != 0) return TLVU_ERR_ARG;
    const uint32_t rc = with_plan(tbl, [](const Planned &) { return 0u; });
    if (rc != 0) return rc;
    *itr = {static_cast<const uint8_t *>(tlv), tlv_len, 0, tbl, 0, 0};
    return 0;
}

uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field)
{
    using tlvu::load_be;
    using tlvu::plan::kHeaderBytes;
    if (itr == nullptr || field == nullptr || itr->tlv == nullptr || itr->tbl == nullptr)
        return TLVU_ERR_NULL;
    if (itr->row >= tlvu::plan::kMaxRows) return TLVU_ERR_TABLE;
    const lagm_schema_row_t *row = TableRows::of(itr->tbl).field(itr->row);
    if (row == nullptr) return TLVU_ERR_END;
    const lagm_schema_row_t &r = *row;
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
    const uint8_t *r = static_cast<const uint8_t *>(rec);
    return with_plan(tbl, [&](const Planned &p) {
        const TableRows rows = TableRows::of(tbl);
        const uint32_t nrows = p.v.subs[p.sub].rows;
        uint32_t i = 0;
        for (uint32_t seen = 0; i < nrows; ++i) {
            if (rows[i].tag == tag && seen++ == index) break;
        }
        if (i == nrows) return TLVU_ERR_NOT_FOUND;
        uint32_t size = rows[i].total_size;
        if (i == tlvu::exec::var_row(p)) {
            // The counted elements, or a nested record with the counted
            // elements that follow it: contiguous in memory either way.
            Extent e;
            const uint32_t rc = tlvu::exec::extent_of(p, r, &e);
            if (rc != 0) return rc;
            size = e.full - rows[i].offset;
        }
        if (*out_len < size) {
            *out_len = size;
            return TLVU_ERR_NOSPACE;
        }
        if (out == nullptr && size != 0) return TLVU_ERR_NULL;
        if (size != 0) std::memcpy(out, r + rows[i].offset, size);
        *out_len = size;
        return 0u;
    });
}

void tlvu_set_printer(tlvu_printer_fn fn, void *ctx)
{
    const std::lock_guard<std::mutex> hold(printer_lock);
    printer = fn;
    printer_ctx = ctx;
}

void tlvu_error_print(const char *format, ...)
{
    if (format == nullptr) return;
    char line[TLVU_PRINT_LINE_MAX];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0) return;
    // A cut line keeps the newline its format ends with.
    const std::size_t flen = std::strlen(format);
    if (static_cast<std::size_t>(n) >= sizeof line && flen > 0 && format[flen - 1] == '\n')
        line[sizeof line - 2] = '\n';
    // Lines the printer itself prints go to standard error, never back to it.
    if (!in_printer) {
        const std::lock_guard<std::mutex> hold(printer_lock);
        if (printer != nullptr) {
            in_printer = true;
            printer(printer_ctx, line);
            in_printer = false;
            return;
        }
    }
    std::fputs(line, stderr);
}

} // extern "C"
