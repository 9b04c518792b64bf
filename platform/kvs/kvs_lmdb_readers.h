// The read transactions of one LMDB backend: the process's idle one, the
// transaction of a keyed read, and the calling thread's read scope.
//
// Invariant: at most one reset read-only transaction is kept idle for the
// process (idle_): a reset transaction sees no state and pins no pages
// but keeps its reader slot, so a process holds one slot between calls.
// A keyed read renews it (or begins one when another thread has it) and
// leaves it idle again at its end. A thread's read scope (the Scope of
// its block, kvs_thread.h) owns its transaction from the scope's first read to its end; its
// handles field names the newest handle serial that transaction knows.
//
// Locks: none of its own; idle_ is swapped atomically. The owner holds
// the resize gate shared around every use (a read scope for its length),
// and only the gate's resize, holding it exclusively, drops the idle
// transaction or a scope's (abandon_scope_txn).
#ifndef LAGM_PLATFORM_KVS_LMDB_READERS_H
#define LAGM_PLATFORM_KVS_LMDB_READERS_H

#include <lmdb.h>

#include <atomic>
#include <algorithm>
#include <cstdint>

#include "kvs_lmdb_env.h"
#include "kvs_lmdb_handles.h"
#include "kvs_thread.h"

namespace lagm::kvs::lmdb {

class ReaderPool {
public:
    using Scope = LmdbThread::Scope;

    ReaderPool(const LmdbEnv &env, const HandleCache &handles) : env_(env), handles_(handles) {}
    ReaderPool(const ReaderPool &) = delete;
    ReaderPool &operator=(const ReaderPool &) = delete;
    ~ReaderPool() { drop_idle(); }

    // Leaves a reset read-only transaction idle, made when the environment
    // is opened, so that keyed reads allocate nothing of their own.
    void make_idle();
    // Ends the idle read transaction, if any.
    void drop_idle();

    // The calling thread's read scope of this backend begins / ends. The
    // caller takes the gate shared before begin and gives it up after end
    // (end returns whether it should: not in a child of fork()). begin
    // returns false when the thread has a scope already.
    bool scope_begin(Scope &s);
    bool scope_end(Scope &s);
    // True while s is a read scope of this backend.
    bool in_scope(const Scope &s) const { return s.backend == env_.id; }
    // Before a resize: the scope's transaction ends (its later reads see
    // the newest state).
    static void abandon_scope_txn(Scope &s);

    // The read-only transaction of one keyed read. In a read scope, the
    // scope's transaction (made at its first read), which outlives this
    // object; else the idle one renewed or a new one, made idle at the end.
    // Beginning a transaction allocates and clears one of max_dbs handles
    // and takes the reader table's lock, which costs more than a read.
    class ReadTxn {
    public:
        // s: the calling thread's read scope.
        ReadTxn(ReaderPool &pool, Scope &s) : p_(pool), s_(s) {}
        ReadTxn(const ReadTxn &) = delete;
        ReadTxn &operator=(const ReadTxn &) = delete;
        ~ReadTxn()
        {
            if (txn_ != nullptr && !scoped_) p_.give_back(txn_);
        }
        // A transaction that can read through the handle of serial.
        int begin(uint64_t serial);
        MDB_txn *get() const { return txn_; }

    private:
        ReaderPool &p_;
        Scope &s_;
        MDB_txn *txn_ = nullptr;
        bool scoped_ = false;
    };

private:
    // A read-only transaction that sees the newest state: the idle one
    // renewed, or a new one.
    int take(MDB_txn **txn);
    // Resets txn and keeps it as the idle one (or ends it when there is one).
    void give_back(MDB_txn *txn);
    // The scope's transaction began before the handle of serial was
    // published: the scope (its txn and handles) goes on in a transaction
    // begun now.
    int renew_scope(MDB_txn *&txn, uint64_t &handles, uint64_t serial);

    const LmdbEnv &env_;
    const HandleCache &handles_;
    std::atomic<MDB_txn *> idle_{nullptr}; // a reset read-only transaction
};

// Inline: a keyed read's path.

inline int ReaderPool::ReadTxn::begin(uint64_t serial)
{
    Scope &s = s_;
    if (s.backend != p_.env_.id) return p_.take(&txn_);
    scoped_ = true;
    if (s.txn == nullptr) {
        const uint64_t known = p_.handles_.published();
        if (int rc = p_.take(&s.txn)) return rc;
        s.handles = std::max(known, serial);
    } else if (serial > s.handles) {
        if (int rc = p_.renew_scope(s.txn, s.handles, serial)) return rc;
    }
    txn_ = s.txn;
    return 0;
}

inline int ReaderPool::take(MDB_txn **txn)
{
    if (MDB_txn *idle = idle_.exchange(nullptr)) {
        const int rc = mdb_txn_renew(idle);
        if (rc == 0) {
            *txn = idle;
            return 0;
        }
        mdb_txn_abort(idle);
        if (rc == MDB_MAP_RESIZED) return kMapResized;
    }
    return env_.code(begin_read(env_.env, txn), "mdb_txn_begin");
}

inline void ReaderPool::give_back(MDB_txn *txn)
{
    mdb_txn_reset(txn);
    MDB_txn *none = nullptr;
    if (!idle_.compare_exchange_strong(none, txn)) mdb_txn_abort(txn);
}

} // namespace lagm::kvs::lmdb

#endif
