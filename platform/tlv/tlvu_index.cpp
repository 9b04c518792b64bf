// The index of constant plans a library hands the engine, and the lookup
// of a table's plan by the table's address.
//
// The index itself stays in the library's read-only storage; the engine
// keeps only a small hash of table addresses to places in it (512 slots of
// 16 bits). Every slot and the index pointer are atomics, and a slot's
// answer is confirmed against the index's own table list, so a lookup that
// races with a change of index finds the right plan or none (the call then
// plans on the stack), never a wrong one.
#include <atomic>
#include <mutex>

#include "tlvu.h"
#include "tlvu_exec.h"

namespace tlvu::exec {
namespace {

using plan::Pool;

constexpr uint32_t kSlotBits = 9;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kMaxEntries = kSlots / 2; // keeps probe runs short
constexpr uint32_t kTableBits = 12;          // a slot holds 1 + (pool << 12 | table)
constexpr uint32_t kMaxPools = 15;

std::atomic<const tlvu_plan_index *> g_index{nullptr};
std::atomic<uint16_t> g_slots[kSlots];
std::mutex g_set; // serialises changes of the index

uint32_t slot_of(const Table *t)
{
    const uint64_t a = reinterpret_cast<uintptr_t>(t);
    const uint32_t h = static_cast<uint32_t>(a >> 3) ^ static_cast<uint32_t>(a >> 35);
    return (h * 0x9e3779b1u) >> (32 - kSlotBits);
}

bool entry_is(const tlvu_plan_index &idx, uint16_t slot, const Table *t, Planned *out)
{
    const uint32_t pool = (slot - 1u) >> kTableBits;
    const uint32_t table = (slot - 1u) & ((1u << kTableBits) - 1);
    if (pool >= idx.npools) return false;
    const Pool *p = idx.pools[pool];
    if (table >= p->ntables || p->view.tables[table] != t) return false;
    if (out != nullptr) *out = {p->view, static_cast<uint16_t>(table)};
    return true;
}

void fill_slots(const tlvu_plan_index &idx)
{
    for (auto &s : g_slots) s.store(0, std::memory_order_relaxed);
    uint32_t entries = 0;
    for (uint32_t k = 0; k < idx.npools && k < kMaxPools; ++k) {
        const Pool &pool = *idx.pools[k];
        for (uint32_t i = 0; i < pool.ntables && i < (1u << kTableBits); ++i) {
            if (entries == kMaxEntries) return; // the rest plan on the stack
            const Table *t = pool.view.tables[i];
            const auto value = static_cast<uint16_t>(1u + (k << kTableBits | i));
            for (uint32_t h = slot_of(t);; h = (h + 1) % kSlots) {
                const uint16_t v = g_slots[h].load(std::memory_order_relaxed);
                if (v != 0 && entry_is(idx, v, t, nullptr)) break; // listed twice
                if (v == 0) {
                    g_slots[h].store(value, std::memory_order_relaxed);
                    ++entries;
                    break;
                }
            }
        }
    }
}

} // namespace

bool find_indexed(const Table *t, Planned *out)
{
    const tlvu_plan_index *idx = g_index.load(std::memory_order_acquire);
    if (idx == nullptr) return false;
    for (uint32_t i = 0, h = slot_of(t); i < kSlots; ++i, h = (h + 1) % kSlots) {
        const uint16_t v = g_slots[h].load(std::memory_order_relaxed);
        if (v == 0) return false;
        if (entry_is(*idx, v, t, out)) return true;
    }
    return false;
}

uint32_t plan_locally(const Table *t, LocalPlans *lp, uint16_t *sub)
{
    lp->nsubs = 0;
    lp->nops = 0;
    const plan::LiveRows rows;
    plan::Builder<plan::LiveRows, kLocalSubs, kLocalOps> b(*lp, rows);
    return b.sub_of(t, 0, sub) ? 0 : TLVU_ERR_TABLE;
}

} // namespace tlvu::exec

extern "C" uint32_t tlvu_plan_index_set(const tlvu_plan_index_t *index)
{
    using tlvu::exec::g_index;
    std::lock_guard<std::mutex> lock(tlvu::exec::g_set);
    if (index == nullptr) {
        g_index.store(nullptr, std::memory_order_release);
        return 0;
    }
    if (index->version != tlvu::plan::kIndexVersion || (index->npools != 0 && index->pools == nullptr))
        return TLVU_ERR_ARG;
    const tlvu_plan_index *current = g_index.load(std::memory_order_relaxed);
    if (current == index) return 0;
    if (current != nullptr) return TLVU_ERR_ARG;
    tlvu::exec::fill_slots(*index);
    g_index.store(index, std::memory_order_release);
    return 0;
}
