// Call counters and fault injection, for tests. They live in static
// storage from load time; the first kvs_stats_* or kvs_fault_* call
// publishes them to the store calls (test_hooks()), which count and look
// for faults from then on.
#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kvs_admin.h"
#include "kvs_args.h"
#include "kvs_test_hooks.h"

namespace lagm::kvs {

constinit std::atomic<TestHooks *> g_test_hooks{nullptr};

namespace {

// ---- counters -------------------------------------------------------------

// 64-bit counters: relaxed atomics where they are lock-free, else behind
// a lock (32-bit targets have no lock-free 64-bit atomics without an extra
// runtime library).
constexpr size_t kCounters = 3;
constexpr bool kLockFreeCounters = std::atomic<uint64_t>::is_always_lock_free;

struct Stats {
    std::mutex mu;
    std::array<std::atomic<uint64_t>, kCounters> lock_free{};
    std::array<uint64_t, kCounters> locked{};
};
alignas(Stats) unsigned char g_stats_room[sizeof(Stats)];
Stats &g_stats = *new (g_stats_room) Stats;

uint64_t counted(Counter c)
{
    const auto i = static_cast<size_t>(c);
    if constexpr (kLockFreeCounters) return g_stats.lock_free[i].load(std::memory_order_relaxed);
    std::lock_guard lock(g_stats.mu);
    return g_stats.locked[i];
}

// ---- faults -----------------------------------------------------------------

struct Fault {
    FaultKind kind;
    std::string db;
    Bytes key;     // read, read_null
    uint32_t step; // walk_step, walk_null
    int code;      // the code, or for the null kinds null_datum
};

struct Faults {
    std::mutex mu;
    std::vector<Fault> list;
};
alignas(Faults) unsigned char g_faults_room[sizeof(Faults)];
Faults &g_faults = *new (g_faults_room) Faults;
// The list is not empty: lets the calls of a counting test skip the lock.
constinit std::atomic<bool> g_faults_armed{false};

bool same_target(const Fault &f, FaultKind kind, std::string_view db, ByteView key, uint32_t step)
{
    if (f.kind != kind || f.db != db) return false;
    switch (kind) {
    case FaultKind::read:
    case FaultKind::read_null:
        return std::ranges::equal(f.key, key);
    case FaultKind::walk_step:
    case FaultKind::walk_null:
        return f.step == step;
    case FaultKind::iterator_init:
        return true;
    }
    return false;
}

constinit TestHooks g_hooks;

// The test API's calls switch the hooks on for good.
void switch_on()
{
    g_test_hooks.store(&g_hooks, std::memory_order_release);
}

// Arms (or with clear, disarms) one fault.
void fault_set(FaultKind kind, const char *db, const void *key, uint32_t key_len, uint32_t step,
               int code, bool clear)
{
    switch_on();
    if (!is_db_name(db)) return;
    const ByteView k = bytes_view(key, key_len);
    std::lock_guard lock(g_faults.mu);
    auto &list = g_faults.list;
    std::erase_if(list, [&](const Fault &f) { return same_target(f, kind, db, k, step); });
    if (!clear) {
        try {
            list.push_back(Fault{kind, db, Bytes(k.begin(), k.end()), step, code});
        } catch (const std::bad_alloc &) {
            // A fault that cannot be stored is simply not armed.
        }
    }
    g_faults_armed.store(!list.empty(), std::memory_order_release);
}

} // namespace

void TestHooks::count(Counter c)
{
    const auto i = static_cast<size_t>(c);
    if constexpr (kLockFreeCounters) {
        g_stats.lock_free[i].fetch_add(1, std::memory_order_relaxed);
    } else {
        std::lock_guard lock(g_stats.mu);
        ++g_stats.locked[i];
    }
}

std::optional<int> TestHooks::fault(FaultKind kind, std::string_view db, ByteView key, uint32_t step)
{
    if (!g_faults_armed.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(g_faults.mu);
    for (const Fault &f : g_faults.list)
        if (same_target(f, kind, db, key, step)) return f.code;
    return std::nullopt;
}

} // namespace lagm::kvs

using namespace lagm::kvs;

extern "C" {

void kvs_fault_read(const char *name, const void *key, uint32_t key_len, int code)
{
    fault_set(FaultKind::read, name, key, key_len, 0, code, code == 0);
}

void kvs_fault_read_null(const char *name, const void *key, uint32_t key_len, int null_datum)
{
    fault_set(FaultKind::read_null, name, key, key_len, 0, null_datum != 0 ? 1 : 0, false);
}

void kvs_fault_iterator_init(const char *name, int code)
{
    fault_set(FaultKind::iterator_init, name, nullptr, 0, 0, code, code == 0);
}

void kvs_fault_walk_step(const char *name, uint32_t step, int code)
{
    fault_set(FaultKind::walk_step, name, nullptr, 0, step, code, code == 0);
}

void kvs_fault_walk_null(const char *name, uint32_t step, int null_datum)
{
    fault_set(FaultKind::walk_null, name, nullptr, 0, step, null_datum != 0 ? 1 : 0, false);
}

void kvs_fault_reset(void)
{
    switch_on();
    std::lock_guard lock(g_faults.mu);
    g_faults.list.clear();
    g_faults_armed.store(false, std::memory_order_release);
}

void kvs_stats_get(kvs_stats_t *out)
{
    switch_on();
    if (out == nullptr) return;
    *out = kvs_stats_t{counted(Counter::reads), counted(Counter::walk_inits),
                       counted(Counter::walk_steps)};
}

void kvs_stats_reset(void)
{
    switch_on();
    std::lock_guard lock(g_stats.mu);
    for (auto &c : g_stats.lock_free) c.store(0, std::memory_order_relaxed);
    g_stats.locked = {};
}

} // extern "C"
