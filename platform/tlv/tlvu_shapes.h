// Kernels for arrays of records of one of the shapes of plan::kShapes: a
// whole record per step, its header places, value widths and field offsets
// constants of the kernel, its headers' words held in locals. Internal to
// the engine.
#ifndef LAGM_PLATFORM_TLVU_SHAPES_H
#define LAGM_PLATFORM_TLVU_SHAPES_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "tlvu_bytes.h"
#include "tlvu_plan.h"

#pragma GCC visibility push(hidden)
namespace tlvu::shapes {

using plan::kHeaderBytes;
using plan::kShapes;
using plan::Op;

template <uint8_t W>
using Word = std::conditional_t<
    W == 1, uint8_t,
    std::conditional_t<W == 2, uint16_t, std::conditional_t<W == 4, uint32_t, uint64_t>>>;

constexpr uint32_t rows_of(uint32_t k)
{
    uint32_t n = 0;
    while (n < plan::kShapeRows && kShapes[k].width[n] != 0) ++n;
    return n;
}

// Where field i of a record of shape k has its header in the encoding.
constexpr uint32_t pos_of(uint32_t k, uint32_t i)
{
    uint32_t pos = 0;
    for (uint32_t j = 0; j < i; ++j) pos += kHeaderBytes + kShapes[k].width[j];
    return pos;
}

// The Ops of a record's rows in row order.
struct RowOps {
    const Op *ops;
    const uint8_t *order;
    const Op &operator[](uint32_t r) const { return ops[order[r]]; }
};

// n records at in into dst, stride bytes apart: the values stored (Store;
// else dst may be null and is not used) and the headers compared; nonzero
// when a header differs.
template <uint32_t K, bool Store, size_t... I>
uint64_t read_records(RowOps rows, uint32_t n, const uint8_t *in, uint8_t *dst, uint32_t stride,
                      std::index_sequence<I...>)
{
    constexpr uint32_t enc = pos_of(K, rows_of(K));
    const uint64_t wire[] = {rows[I].wire...};
    for (uint32_t i = 0; i < n; ++i, in += enc) {
        // A compare and a branch a header: cheaper than folding them into
        // one word, and the branches go one way.
        if (!((load<uint64_t>(in + pos_of(K, I)) == wire[I]) && ...)) return 1;
        if constexpr (Store) {
            (store<Word<kShapes[K].width[I]>>(
                 dst + kShapes[K].offset[I],
                 load_be<Word<kShapes[K].width[I]>>(in + pos_of(K, I) + kHeaderBytes)),
             ...);
            dst += stride;
        }
    }
    return 0;
}

template <uint32_t K, size_t... I>
void write_records(RowOps rows, uint32_t n, const uint8_t *src, uint32_t stride, uint8_t *out,
                   std::index_sequence<I...>)
{
    constexpr uint32_t enc = pos_of(K, rows_of(K));
    const uint64_t wire[] = {rows[I].wire...};
    for (uint32_t i = 0; i < n; ++i, out += enc, src += stride) {
        (store<uint64_t>(out + pos_of(K, I), wire[I]), ...);
        (store_be<Word<kShapes[K].width[I]>>(out + pos_of(K, I) + kHeaderBytes,
                                             load<Word<kShapes[K].width[I]>>(
                                                 src + kShapes[K].offset[I])),
         ...);
    }
}

// The kernel of shape (1 + its index): one test per shape, in turn.
template <bool Store, size_t... K>
uint64_t read_shaped(uint32_t shape, RowOps rows, uint32_t n, const uint8_t *in, uint8_t *dst,
                     uint32_t stride, std::index_sequence<K...>)
{
    uint64_t diff = 0;
    (void)((shape == K + 1 &&
            (diff = read_records<K, Store>(rows, n, in, dst, stride,
                                           std::make_index_sequence<rows_of(K)>()),
             true)) ||
           ...);
    return diff;
}

template <size_t... K>
void write_shaped(uint32_t shape, RowOps rows, uint32_t n, const uint8_t *src, uint32_t stride,
                  uint8_t *out, std::index_sequence<K...>)
{
    (void)((shape == K + 1 &&
            (write_records<K>(rows, n, src, stride, out, std::make_index_sequence<rows_of(K)>()),
             true)) ||
           ...);
}

// n records of shape (Sub::shape, not 0), exactly n encodings at in, into
// dst with stride bytes between records; nonzero when a header differs.
template <bool Store>
uint64_t read(uint32_t shape, RowOps rows, uint32_t n, const uint8_t *in, uint8_t *dst,
              uint32_t stride)
{
    return read_shaped<Store>(shape, rows, n, in, dst, stride,
                              std::make_index_sequence<plan::kNumShapes>());
}

// n records of shape from src, stride bytes apart, encoded into out.
inline void write(uint32_t shape, RowOps rows, uint32_t n, const uint8_t *src, uint32_t stride,
                  uint8_t *out)
{
    write_shaped(shape, rows, n, src, stride, out, std::make_index_sequence<plan::kNumShapes>());
}

} // namespace tlvu::shapes
#pragma GCC visibility pop

#endif
