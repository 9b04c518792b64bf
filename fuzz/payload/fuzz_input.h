// Layout of the payload fuzz targets' inputs, shared with the seed
// generator: a 4-byte prefix that picks the family and the buffer mode,
// then the payload bytes.
//
//   byte 0     family: index into payload_test::families(), modulo their count
//   byte 1     bit 0 set: decode into a caller's buffer of `room` bytes
//   bytes 2-3  room, big-endian
#ifndef LAGM_FUZZ_PAYLOAD_INPUT_H
#define LAGM_FUZZ_PAYLOAD_INPUT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "payload_families.h"

namespace payload_fuzz {

using payload_test::Bytes;

inline constexpr size_t kPrefix = 4;

struct Input {
    const payload_test::Family *family;
    bool into_caller_buffer;
    uint32_t room;
    Bytes payload; // an exact-size copy, so that ASan sees any read past it
};

inline Input split(const uint8_t *data, size_t size)
{
    const auto &all = payload_test::families();
    Input in{&all[data[0] % all.size()], (data[1] & 1) != 0,
             static_cast<uint32_t>(data[2] << 8 | data[3]), Bytes(data + kPrefix, data + size)};
    return in;
}

inline Bytes compose(size_t family, bool into_caller_buffer, uint16_t room, const Bytes &payload)
{
    Bytes out = {static_cast<uint8_t>(family), static_cast<uint8_t>(into_caller_buffer ? 1 : 0),
                 static_cast<uint8_t>(room >> 8), static_cast<uint8_t>(room)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A broken invariant: report it and stop, so that libFuzzer keeps the input.
inline void require(bool ok, const char *what)
{
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace payload_fuzz

#endif
