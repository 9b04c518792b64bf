// The lookup of a table's plan in the index of constant plans a library
// handed over (tlvu_plan_index_set, tlvu_index.cpp), inline in each entry
// point. Internal to the engine.
//
// The index itself stays in the library's read-only storage; the engine
// keeps only a small hash of table addresses to places in it (512 slots of
// 16 bits). Every slot and the index pointer are atomics, and a slot's
// answer is confirmed against the index's own table list, so a lookup that
// races with a change of index finds the right plan or none (the call then
// plans on the stack), never a wrong one.
#ifndef LAGM_PLATFORM_TLVU_INDEX_H
#define LAGM_PLATFORM_TLVU_INDEX_H

#include <atomic>
#include <cstdint>

#include "tlvu_plan.h"

#pragma GCC visibility push(hidden)
namespace tlvu::exec {

inline constexpr uint32_t kSlotBits = 9;
inline constexpr uint32_t kSlots = 1u << kSlotBits;
inline constexpr uint32_t kTableBits = 12; // a slot holds 1 + (pool << 12 | table)

extern std::atomic<const tlvu_plan_index *> g_index;
extern std::atomic<uint16_t> g_slots[kSlots];

// Tables of one library lie within 4 GiB of each other: the address's low
// bits tell them apart.
inline uint32_t slot_of(const plan::Table *t)
{
    const auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t) >> 3);
    return (h * 0x9e3779b1u) >> (32 - kSlotBits);
}

// The pool of the entry in slot when it is t's, else null; *table
// receives t's place in the pool.
inline const plan::Pool *entry_is(const tlvu_plan_index &idx, uint16_t slot, const plan::Table *t,
                                  uint16_t *table)
{
    const uint32_t pool = (slot - 1u) >> kTableBits;
    const uint32_t place = (slot - 1u) & ((1u << kTableBits) - 1);
    if (pool >= idx.npools) return nullptr;
    const plan::Pool *p = idx.pools[pool];
    if (place >= p->ntables || p->view.tables[place] != t) return nullptr;
    *table = static_cast<uint16_t>(place);
    return p;
}

// The pool of t in the index, and t's place in it (*table); null when t
// is not in it.
inline const plan::Pool *find_pool(const plan::Table *t, uint16_t *table)
{
    const tlvu_plan_index *idx = g_index.load(std::memory_order_acquire);
    if (idx == nullptr) return nullptr;
    for (uint32_t i = 0, h = slot_of(t); i < kSlots; ++i, h = (h + 1) % kSlots) {
        const uint16_t v = g_slots[h].load(std::memory_order_relaxed);
        if (v == 0) return nullptr;
        if (const plan::Pool *p = entry_is(*idx, v, t, table)) return p;
    }
    return nullptr;
}

} // namespace tlvu::exec
#pragma GCC visibility pop

#endif
