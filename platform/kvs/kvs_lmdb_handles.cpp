/*
 * Looks a handle up under the shared lock and, on a miss, opens it under the exclusive one, after
 * check_database. A reader opens it in a short transaction of its own, committed at once, so the
 * handle joins the cache immediately. A write transaction keeps its new handles in opened_ until
 * publish, which belongs after its commit, moves them to the cache.
 */
#include "kvs_lmdb_handles.h"

#include <cstring>
#include <new>

#include "kvs.h"
#include "kvs_lmdb_check.h"

namespace lagm::kvs::lmdb {
bool HandleCache::cached(std::string_view db, Handle &h) const
{
    auto it = dbis_.find(db);
    if (it == dbis_.end()) return false;
    h = it->second;
    return true;
}

int HandleCache::read_dbi_noted(LmdbThread::LastDbi &last, std::string_view db, Handle &h)
{
    const int rc = find_read_dbi(db, h);
    // A name longer than the note's buffer is not noted, so each read of it takes the lock and the
    // lookup.
    if (rc == 0 && db.size() <= sizeof last.name) {
        std::memcpy(last.name, db.data(), db.size());
        last.len = static_cast<uint32_t>(db.size());
        last.dbi = h.dbi;
        last.serial = h.serial;
        last.backend = env_.id;
    }
    return rc;
}

int HandleCache::find_read_dbi(std::string_view db, Handle &h)
{
    {
        std::shared_lock shared(mu_);
        if (cached(db, h)) return 0;
    }
    if (db.size() > kMaxKey) return KVS_ERR_NO_ENTRY;
    std::unique_lock lock(mu_);
    // Another thread may have opened it between the two locks.
    if (cached(db, h)) return 0;
    try {
        std::string name(db);
        Txn txn;
        if (int rc = env_.code(txn.begin_read(env_.env), "mdb_txn_begin", db)) return rc;
        if (int rc = check_database(env_, txn.get(), db)) return rc; // not cached: it may come later
        MDB_dbi dbi = 0;
        const int rc = mdb_dbi_open(txn.get(), name.c_str(), 0, &dbi);
        if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
        if (rc != 0) return env_.code(rc, "mdb_dbi_open", db);
        if (int c = env_.code(txn.commit(), "mdb_txn_commit", db)) return c; // the handle outlives a committed reader
        const uint64_t serial = published_.load(std::memory_order_relaxed) + 1;
        dbis_.emplace(std::move(name), Handle{dbi, serial});
        published_.store(serial, std::memory_order_release);
        h = Handle{dbi, serial};
        return 0;
    } catch (const std::bad_alloc &) {
        return failure(KVS_ERR_BACKEND, "out of memory opening database %.*s", int(db.size()), db.data());
    }
}

int HandleCache::WriteDbis::find(MDB_txn *txn, std::string_view db, bool create, MDB_dbi &dbi)
{
    Handle h{};
    bool found = false;
    // Once lock_ owns mu_, locking it shared too would block the thread on itself; the lookup
    // below then runs under the lock already held.
    if (!lock_.owns_lock()) {
        std::shared_lock shared(c_.mu_);
        found = c_.cached(db, h);
    }
    if (!found && !lock_.owns_lock()) lock_.lock(); // held until the transaction is over
    if (found || c_.cached(db, h)) {
        dbi = h.dbi;
        return 0;
    }
    // Handles this transaction opened are not in the cache before publish.
    for (const auto &[name, handle] : opened_)
        if (name == db) {
            dbi = handle;
            return 0;
        }
    try {
        int rc = check_database(c_.env_, txn, db);
        if (rc == KVS_ERR_NO_ENTRY && !create) return rc;
        if (rc != 0 && rc != KVS_ERR_NO_ENTRY) return rc;
        std::string name(db);
        rc = mdb_dbi_open(txn, name.c_str(), create ? MDB_CREATE : 0u, &dbi);
        if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
        // A name of a size LMDB refuses is a bad argument when creating, but merely an absent
        // database when looking up.
        if (rc == MDB_BAD_VALSIZE) return create ? KVS_ERR_INVALID_ARG : KVS_ERR_NO_ENTRY;
        if (rc != 0) return c_.env_.code(rc, "mdb_dbi_open", db);
        opened_.emplace_back(std::move(name), dbi);
        return 0;
    } catch (const std::bad_alloc &) {
        return failure(KVS_ERR_BACKEND, "out of memory opening database %.*s", int(db.size()), db.data());
    }
}

void HandleCache::WriteDbis::publish()
{
    if (opened_.empty()) return;
    // One serial covers the whole transaction: after 5, three new handles all carry 6. A non-empty
    // opened_ means lock_ is held, so no other publication can interfere.
    const uint64_t serial = c_.published_.load(std::memory_order_relaxed) + 1;
    for (auto &[name, handle] : opened_) {
        try {
            c_.dbis_.emplace(std::move(name), Handle{handle, serial});
        } catch (const std::bad_alloc &) {
            // Not cached: the next opening of the name finds the same handle.
        }
    }
    c_.published_.store(serial, std::memory_order_release);
}

} // namespace lagm::kvs::lmdb
