// The map-growth gate of one LMDB backend. LMDB changes the map size only
// while no transaction of the process runs: when another process has grown
// the environment (MDB_MAP_RESIZED) this process adopts its size, and a
// write that finds the map full (MDB_MAP_FULL) doubles it, up to the limit.
//
// Invariant: map_size() is the size of LMDB's map whenever the gate is
// held, and changes only with the gate held exclusively.
//
// Locks: every operation on the environment runs with the gate held
// shared (gated); a read scope holds it shared for its length, and its
// calls run inside that hold (gated_in_scope). Only resize takes it
// exclusively, with no transaction of the process alive: it drops the
// idle transaction, and a scope that meets a resize gives up its own
// transaction and hold first. The gate comes before the handle cache's
// lock.
#ifndef LAGM_PLATFORM_KVS_LMDB_GATE_H
#define LAGM_PLATFORM_KVS_LMDB_GATE_H

#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "kvs_lmdb_env.h"
#include "kvs_lmdb_readers.h"
#include "kvs_thread.h"

namespace lagm::kvs::lmdb {

class MapGate {
public:
    MapGate(const LmdbEnv &env, ReaderPool &readers)
        : env_(env), readers_(readers), limit_(env.settings.map_limit), map_size_(env.map_size())
    {
    }

    // The map size while the caller holds the gate.
    uint64_t map_size() const { return map_size_; }

    // A read scope's hold.
    void lock_shared() { gate_.lock_shared(); }
    void unlock_shared() { gate_.unlock_shared(); }

    // Runs op with the gate held shared; when op meets a map grown by
    // another process or a full map, resizes the map and runs op again.
    // t: the calling thread's notes.
    template <class Op> int gated(LmdbThread &t, Op &&op)
    {
        // An environment handle must not be used after fork().
        if (env_.forked()) return env_.refuse_forked();
        if (readers_.in_scope(t.scope)) return gated_in_scope(t.scope, op);
        for (int attempt = 0; attempt <= kMaxResizes; ++attempt) {
            int rc;
            uint64_t seen;
            {
                std::shared_lock gate(gate_);
                seen = map_size_;
                rc = op();
            }
            if (rc != kMapResized && rc != kMapFull) return rc;
            if (int r = resize(rc, seen)) return r;
        }
        return gave_up();
    }
    template <class Op> int gated(Op &&op) { return gated(store_thread().lmdb, op); }

private:
    // Resizes one call goes through before it gives up (the map doubles
    // each time it grows).
    static constexpr int kMaxResizes = 64;

    // gated() inside the thread's read scope, which holds the gate shared
    // already. A resize needs the gate alone: the scope gives up its
    // transaction (its later reads see a newer state) and its hold for the
    // resize, which waits for the other open scopes to end.
    template <class Op> int gated_in_scope(ReaderPool::Scope &s, Op &&op)
    {
        uint64_t seen = map_size_;
        int rc = op();
        for (int attempt = 0; attempt < kMaxResizes && (rc == kMapResized || rc == kMapFull); ++attempt) {
            ReaderPool::abandon_scope_txn(s);
            gate_.unlock_shared();
            const int r = resize(rc, seen);
            gate_.lock_shared();
            if (r != 0) return r;
            seen = map_size_;
            rc = op();
        }
        return rc == kMapResized || rc == kMapFull ? gave_up() : rc;
    }

    // Adopts the size another process has grown the environment to, or
    // grows a full map, after op met why at map size seen. The caller
    // holds no share of the gate. 0 when op may run again.
    int resize(int why, uint64_t seen);
    int gave_up() const;

    const LmdbEnv &env_;
    ReaderPool &readers_;
    const uint64_t limit_; // the most the map grows to
    std::shared_mutex gate_;
    uint64_t map_size_;
};

} // namespace lagm::kvs::lmdb

#endif
