// The TLV engine's byte access: the byte helper's loads and stores, and the
// copies of whole fields and columns that change their byte order.
#ifndef LAGM_PLATFORM_TLVU_BYTES_H
#define LAGM_PLATFORM_TLVU_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lagm_bytes.h"

namespace tlvu {

using lagm::bytes::load;
using lagm::bytes::load_be;
using lagm::bytes::store;
using lagm::bytes::store_be;

// Copies the elements of width w in src[0 .. total) to dst, changing the
// byte order of 2-, 4- and 8-byte elements between native and big-endian
// (the change is its own inverse, so encode and decode share it). Elements
// of any other width are raw bytes. total is a multiple of w.
inline void copy_swapped(uint8_t *dst, const uint8_t *src, uint32_t w, uint32_t total)
{
    if (total == w) { // one element, the common case
        switch (w) {
        case 1: *dst = *src; return;
        case 2: store_be<uint16_t>(dst, load<uint16_t>(src)); return;
        case 4: store_be<uint32_t>(dst, load<uint32_t>(src)); return;
        case 8: store_be<uint64_t>(dst, load<uint64_t>(src)); return;
        default: break;
        }
    }
    switch (w) {
    case 1:
        if (total == 1) {
            *dst = *src;
            return;
        }
        break;
    case 2:
        for (uint32_t i = 0; i < total; i += 2) store_be<uint16_t>(dst + i, load<uint16_t>(src + i));
        return;
    case 4:
        for (uint32_t i = 0; i < total; i += 4) store_be<uint32_t>(dst + i, load<uint32_t>(src + i));
        return;
    case 8:
        for (uint32_t i = 0; i < total; i += 8) store_be<uint64_t>(dst + i, load<uint64_t>(src + i));
        return;
    default:
        break;
    }
    std::memcpy(dst, src, total);
}

template <typename T>
inline void copy_column_of(uint8_t *dst, uint32_t dst_stride, const uint8_t *src,
                           uint32_t src_stride, uint32_t count)
{
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i, dst += dst_stride, src += src_stride)
        store_be<T>(dst, load<T>(src));
}

// The same field of count records: copy_swapped from src, src_stride apart,
// to dst, dst_stride apart. One loop per field keeps the width out of the
// inner loop.
inline void copy_column(uint8_t *dst, uint32_t dst_stride, const uint8_t *src, uint32_t src_stride,
                        uint32_t w, uint32_t total, uint32_t count)
{
    if (total == w) {
        switch (w) {
        case 1: return copy_column_of<uint8_t>(dst, dst_stride, src, src_stride, count);
        case 2: return copy_column_of<uint16_t>(dst, dst_stride, src, src_stride, count);
        case 4: return copy_column_of<uint32_t>(dst, dst_stride, src, src_stride, count);
        case 8: return copy_column_of<uint64_t>(dst, dst_stride, src, src_stride, count);
        default: break;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        copy_swapped(dst + size_t{i} * dst_stride, src + size_t{i} * src_stride, w, total);
}

} // namespace tlvu

#endif
