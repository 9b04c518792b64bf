// What the hand-written codecs share: a field header as the 8 bytes it is
// on the wire (tag and length, big-endian), read as one native word, and
// the engine's checks of one plain field, in the engine's order.
#ifndef LAGM_BENCH_FLOOR_WIRE_H
#define LAGM_BENCH_FLOOR_WIRE_H

#include <bit>
#include <cstdint>

#include "lagm_bytes.h"
#include "tlvu.h"

namespace lagm_floor::wire {

using lagm::bytes::load;
using lagm::bytes::load_be;
using lagm::bytes::store;
using lagm::bytes::store_be;

constexpr uint32_t kHeader = 8;

// The header of field tag with a value of len bytes, as load<uint64_t>
// reads its 8 bytes.
constexpr uint64_t header(uint32_t tag, uint32_t len)
{
    const uint64_t wire = uint64_t{tag} << 32 | len; // the bytes, most significant first
    if constexpr (std::endian::native == std::endian::big) return wire;
    else return __builtin_bswap64(wire);
}

// Whether the header at p is that of field tag with len bytes.
inline bool is_header(const uint8_t *p, uint64_t expected) { return load<uint64_t>(p) == expected; }

// Why the plain field (tag, len) at p with room bytes readable does not
// decode, or 0 when it does: short_code when the bytes end in its header
// or value (TLVU_ERR_TRUNCATED at the top of a record, TLVU_ERR_LENGTH
// inside a field of records), else a wrong tag, else a wrong length.
inline uint32_t plain_fault(const uint8_t *p, uint32_t room, uint32_t tag, uint32_t len,
                            uint32_t short_code)
{
    if (room < kHeader) return short_code;
    if (load_be<uint32_t>(p) != tag) return TLVU_ERR_TAG;
    if (load_be<uint32_t>(p + 4) != len) return TLVU_ERR_LENGTH;
    if (room - kHeader < len) return short_code;
    return 0;
}

// A plain field's tag and value length, for the fault paths, which walk
// the fields in order.
struct Plain {
    uint32_t tag;
    uint32_t len;
};

}  // namespace lagm_floor::wire

#endif
