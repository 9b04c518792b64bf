// The argument checks and the output handling of the records' _to_tlv and
// _to_struct operations, in the engine's order, around a record's own
// straight-line code.
#ifndef LAGM_BENCH_FLOOR_ENTRY_H
#define LAGM_BENCH_FLOOR_ENTRY_H

#include <cstdint>
#include <cstdlib>

#include "floor_wire.h"

namespace lagm_floor::entry {

// An encode of enc bytes by write(out): flag 1 writes at *buf when it
// fits, flag 0 allocates when *buf is null; nothing is written that does
// not fit, and the sizes are reported as the engine reports them.
template <class Write>
[[gnu::always_inline]] inline uint32_t encode(const void *rec, uint8_t **buf, uint32_t *len,
                                              uint32_t reserved, uint32_t *written, uint32_t flag,
                                              uint32_t enc, Write &&write)
{
    if (buf == nullptr || len == nullptr || rec == nullptr || (flag == 1 && *buf == nullptr))
        return TLVU_ERR_NULL;
    if (reserved != 0 || flag > 1) return TLVU_ERR_ARG;
    uint8_t *out = *buf;
    if (out == nullptr) {
        out = static_cast<uint8_t *>(std::malloc(enc));
        if (out == nullptr) return TLVU_ERR_NOMEM;
    } else if (enc > *len) {
        return TLVU_ERR_NOSPACE;
    }
    write(static_cast<const uint8_t *>(rec), out);
    if (flag == 0) {
        *buf = out;
        *len = enc;
    }
    if (written != nullptr) *written = enc;
    return 0;
}

// The record pointer of a decode into *mem, or the code that refuses the
// arguments.
inline uint32_t decode_args(void *rec_pp, const void *tlv, uint32_t flag, uint8_t **mem)
{
    if (rec_pp == nullptr || tlv == nullptr) return TLVU_ERR_NULL;
    if (flag > 1) return TLVU_ERR_ARG;
    *mem = static_cast<uint8_t *>(wire::load<void *>(rec_pp));
    if (flag == 1 && *mem == nullptr) return TLVU_ERR_NULL;
    if (flag == 0 && *mem != nullptr) return TLVU_ERR_ARG;
    return 0;
}

}  // namespace lagm_floor::entry

#endif
