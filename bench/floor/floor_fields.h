// One plain field written or read at a constant place: the building
// blocks of the hand-written codecs. Each takes the field's position in
// the encoding, its tag and its offset in the record as constants of the
// caller, so that after inlining a field is a store of a constant header
// and a byte-order change, or a compare with a constant and a store.
#ifndef LAGM_BENCH_FLOOR_FIELDS_H
#define LAGM_BENCH_FLOOR_FIELDS_H

#include <cstdint>

#include "floor_wire.h"

namespace lagm_floor::fields {

using namespace wire;

// Encode: field tag of type T at out + pos, its value from rec + offset.
template <typename T>
[[gnu::always_inline]] inline void put(uint8_t *out, uint32_t pos, uint32_t tag, const uint8_t *rec,
                                       uint32_t offset)
{
    store<uint64_t>(out + pos, header(tag, sizeof(T)));
    store_be<T>(out + pos + kHeader, load<T>(rec + offset));
}

// Decode: false when the header at in + pos is not that of field tag of
// type T; else its value is stored at rec + offset.
template <typename T>
[[gnu::always_inline]] inline bool get(uint8_t *rec, uint32_t offset, const uint8_t *in, uint32_t pos,
                                       uint32_t tag)
{
    if (!is_header(in + pos, header(tag, sizeof(T)))) return false;
    store<T>(rec + offset, load_be<T>(in + pos + kHeader));
    return true;
}

// Decode without a check, for headers checked already.
template <typename T>
[[gnu::always_inline]] inline void take(uint8_t *rec, uint32_t offset, const uint8_t *in, uint32_t pos)
{
    store<T>(rec + offset, load_be<T>(in + pos + kHeader));
}

// The first fault of the plain fields list[0 .. n) at in[*pos ..), avail
// bytes from in on, or 0 with *pos past them.
inline uint32_t plain_faults(const Plain *list, uint32_t n, const uint8_t *in, uint32_t avail,
                             uint32_t *pos, uint32_t short_code)
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t rc = plain_fault(in + *pos, avail - *pos, list[i].tag, list[i].len, short_code);
        if (rc != 0) return rc;
        *pos += kHeader + list[i].len;
    }
    return 0;
}

}  // namespace lagm_floor::fields

#endif
