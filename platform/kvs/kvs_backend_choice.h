// The backend in use: chosen and opened by the first store call of the
// process (kvs_admin.h), replaced by backend_set, never removed.
#ifndef LAGM_PLATFORM_KVS_BACKEND_CHOICE_H
#define LAGM_PLATFORM_KVS_BACKEND_CHOICE_H

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "kvs_backend.h"

namespace lagm::kvs {

struct BackendInUse {
    std::shared_mutex mu;
    std::unique_ptr<Backend> backend; // null until the first store call
    std::string chosen;               // kvs_admin_use_backend; empty: the environment's
    std::string dir;                  // kvs_admin_use_dir; empty: the environment's
    std::string open_dir;             // the LMDB directory in use, if any
};
extern BackendInUse &g_backend;

// The calling thread's read scopes (kvs.cpp): their depth, and whether the
// outermost one holds g_backend.mu shared for its length (its calls then
// take no lock of their own). Plain data.
struct ScopeThread {
    uint32_t depth;
    bool holds_backend;
};
extern constinit thread_local ScopeThread t_scope __attribute__((visibility("hidden")));

// Opens the chosen backend unless one is open. Takes g_backend.mu
// exclusively. A failure leaves no backend: the next store call tries
// again. May throw std::bad_alloc.
int open_backend_once();

// Runs f on the backend in use, opened first if need be, with
// g_backend.mu held shared (or held by the thread's read scope already).
template <class F> int with_backend(F &&f)
{
    if (t_scope.holds_backend) return f(*g_backend.backend);
    {
        std::shared_lock lock(g_backend.mu);
        if (g_backend.backend != nullptr) return f(*g_backend.backend);
    }
    if (int rc = open_backend_once()) return rc;
    std::shared_lock lock(g_backend.mu);
    return f(*g_backend.backend); // replaced at most, never removed
}

// Takes g_backend.mu shared for a read scope, the backend opened first if
// need be; false (holding nothing) when it cannot be opened.
bool hold_backend();

} // namespace lagm::kvs

#endif
