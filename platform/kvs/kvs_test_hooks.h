// Test instrumentation of the store client: call counters and fault
// injection (kvs_admin.h: kvs_stats_*, kvs_fault_*). Off until the first
// of those calls in the process; until then a store call's only cost is
// finding test_hooks() null, once per call.
#ifndef LAGM_PLATFORM_KVS_TEST_HOOKS_H
#define LAGM_PLATFORM_KVS_TEST_HOOKS_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kvs_backend.h"

namespace lagm::kvs {

enum class Counter { reads, walk_inits, walk_steps };
enum class FaultKind { read, read_null, iterator_init, walk_step, walk_null };

class TestHooks {
public:
    // Counts one call.
    void count(Counter c);
    // The code of the armed fault of that kind and target, if any (for
    // the null kinds: null_datum).
    std::optional<int> fault(FaultKind kind, std::string_view db, ByteView key, uint32_t step);
};

// Null while no test has called kvs_stats_* or kvs_fault_*.
extern constinit std::atomic<TestHooks *> g_test_hooks;

inline TestHooks *test_hooks()
{
    return g_test_hooks.load(std::memory_order_acquire);
}

} // namespace lagm::kvs

#endif
