// The index of constant plans a library hands the engine: its setting, and
// the hash of table addresses that the lookup (tlvu_index.h) reads.
#include <atomic>
#include <mutex>

#include "tlvu.h"
#include "tlvu_exec.h"
#include "tlvu_index.h"

namespace tlvu::exec {

std::atomic<const tlvu_plan_index *> g_index{nullptr};
std::atomic<uint16_t> g_slots[kSlots];

namespace {

using plan::Pool;

constexpr uint32_t kMaxEntries = kSlots / 2; // keeps probe runs short
constexpr uint32_t kMaxPools = 15;

std::mutex g_set; // serialises changes of the index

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
                if (uint16_t place = 0; v != 0 && entry_is(idx, v, t, &place) != nullptr)
                    break; // listed twice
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
    uint16_t table = 0;
    const Pool *pool = find_pool(t, &table);
    if (pool == nullptr) return false;
    *out = {pool->view, table, pool->decode, pool->encode};
    return true;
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
