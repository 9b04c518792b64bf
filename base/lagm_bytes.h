// Integers at any address, in native or big-endian order. Records are
// byte-packed and encodings put values at any offset, so every access goes
// through memcpy; the target is big-endian and the development host is
// not, so every order change goes through to_big. Internal to the build:
// every room includes it, nothing installs it.
#ifndef LAGM_BASE_LAGM_BYTES_H
#define LAGM_BASE_LAGM_BYTES_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lagm::bytes {

static_assert(std::endian::native == std::endian::big ||
                  std::endian::native == std::endian::little,
              "mixed-endian machines are not supported");

inline constexpr bool kBigEndianHost = std::endian::native == std::endian::big;

// v in big-endian order; the change is its own inverse.
template <typename T>
constexpr T to_big(T v)
{
    static_assert(std::is_unsigned_v<T> && sizeof(T) <= 8);
    if constexpr (kBigEndianHost || sizeof(T) == 1) return v;
    else if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
    else return static_cast<T>(__builtin_bswap64(v));
}

// Native value at p.
template <typename T>
inline T load(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Stores v at p in native order.
template <typename T>
inline void store(void *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// The same, offset bytes from base (a field of a record).
template <typename T>
inline T load(const void *base, std::size_t offset)
{
    return load<T>(static_cast<const unsigned char *>(base) + offset);
}

template <typename T>
inline void store(void *base, std::size_t offset, T v)
{
    store<T>(static_cast<unsigned char *>(base) + offset, v);
}

// Big-endian value at p, returned in native order.
template <typename T>
inline T load_be(const void *p)
{
    return to_big(load<T>(p));
}

// Stores v (native order) at p as big-endian bytes.
template <typename T>
inline void store_be(void *p, T v)
{
    store<T>(p, to_big(v));
}

}  // namespace lagm::bytes

#endif
