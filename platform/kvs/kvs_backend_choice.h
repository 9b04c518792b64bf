// The backend in use: chosen and opened by the first store call of the
// process (kvs_admin.h), replaced by backend_set, and opened again by the
// call that finds it cannot serve it (Backend::serves): an LMDB store
// opened for reading is opened for writing by the first write, and one
// whose files were replaced is opened again at its path. The old backend
// is closed before the new one opens (LMDB's file locks are per process:
// two environments of one file in one process would drop each other's).
#ifndef LAGM_PLATFORM_KVS_BACKEND_CHOICE_H
#define LAGM_PLATFORM_KVS_BACKEND_CHOICE_H

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "kvs_backend.h"
#include "kvs_thread.h"

namespace lagm::kvs {

struct BackendInUse {
    std::shared_mutex mu;
    std::unique_ptr<Backend> backend; // null until the first store call
    std::string chosen;               // kvs_admin_use_backend; empty: the environment's
    std::string dir;                  // kvs_admin_use_dir; empty: the environment's
    std::string open_dir;             // the LMDB directory in use, if any
    // The settings of the LMDB backend in use or last in use, which a
    // reopening keeps; pinned once one has been open.
    LmdbSettings lmdb;
    bool lmdb_pinned = false;
    // Backends put in use so far (opened, opened again, set): a reopened
    // store's commit tokens never equal the old one's.
    uint64_t openings = 0;
};
extern BackendInUse &g_backend;

// Opens the chosen backend unless one is open that serves access (then
// closing that one first). Takes g_backend.mu exclusively. A failure
// leaves no backend: the next store call tries again. May throw
// std::bad_alloc.
int open_backend_once(Access access);

// The result of a call that found no backend after opening one (another
// thread's reopening failed in between).
int backend_gone();

// Runs f on a backend in use that serves access, opened first if need be,
// with g_backend.mu held shared (or held by the read scope of t, the
// calling thread's block, already: its backend is not replaced while it
// lasts).
template <class F> int with_backend(StoreThread &t, Access access, F &&f)
{
    if (t.holds_backend) return f(*g_backend.backend);
    {
        std::shared_lock lock(g_backend.mu);
        if (g_backend.backend != nullptr && g_backend.backend->serves(access)) return f(*g_backend.backend);
    }
    if (int rc = open_backend_once(access)) return rc;
    std::shared_lock lock(g_backend.mu);
    return g_backend.backend != nullptr ? f(*g_backend.backend) : backend_gone();
}

// Runs f on the backend in use as it is, without asking whether it serves:
// for a walk's later steps, which read the state the walk pinned, not the
// store's files. Opens one first only when there is none.
template <class F> int with_backend_as_is(StoreThread &t, F &&f)
{
    if (t.holds_backend) return f(*g_backend.backend);
    {
        std::shared_lock lock(g_backend.mu);
        if (g_backend.backend != nullptr) return f(*g_backend.backend);
    }
    return with_backend(t, Access::read, f);
}
template <class F> int with_backend(Access access, F &&f)
{
    return with_backend(store_thread(), access, f);
}

// Takes g_backend.mu shared for a read scope, the backend opened (or
// opened again) first if need be; false (holding nothing) when it cannot
// be.
bool hold_backend();

} // namespace lagm::kvs

#endif
