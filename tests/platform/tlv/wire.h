// Builds expected encodings byte by byte, independently of the engine:
// big-endian words written with shifts, fields as tag, length, value.
#ifndef LAGM_TESTS_TLV_WIRE_H
#define LAGM_TESTS_TLV_WIRE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

inline Bytes be(uint64_t v, int width)
{
    Bytes b;
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}
inline Bytes be16(uint16_t v) { return be(v, 2); }
inline Bytes be32(uint32_t v) { return be(v, 4); }
inline Bytes be64(uint64_t v) { return be(v, 8); }

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One field: 32-bit tag, 32-bit value length, value.
inline Bytes field(uint32_t tag, const Bytes &value)
{
    return cat({be32(tag), be32(static_cast<uint32_t>(value.size())), value});
}

// The big-endian word at b[pos .. pos + 4), and its replacement.
inline uint32_t read_be32(const Bytes &b, size_t pos)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | b.at(pos + i);
    return v;
}
inline void write_be32(Bytes *b, size_t pos, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i) b->at(pos + i) = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

} // namespace wire

#endif
