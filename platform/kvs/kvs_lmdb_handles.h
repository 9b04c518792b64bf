// The database handles (MDB_dbi) of one LMDB backend: opened once per
// process and kept for the backend's life.
//
// Invariant: a handle in the cache is usable by every transaction that
// began after its publication, and never closed while the backend lives.
// Each publication carries a serial one above the last (published()), so
// that a transaction can tell which handles it knows.
//
// Locks: mu_ shared for a lookup; exclusively from the first opening of a
// handle until the transaction that opened it has ended (LMDB wants
// openings serialised, and a handle is usable by others only after its
// transaction). Taken inside the resize gate, never the other way round.
// A thread's note of the handle it read through last (LmdbThread::LastDbi)
// lets reads of one database in a row skip the lock and the lookup.
#ifndef LAGM_PLATFORM_KVS_LMDB_HANDLES_H
#define LAGM_PLATFORM_KVS_LMDB_HANDLES_H

#include <lmdb.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvs_lmdb_env.h"
#include "lagm_bytes.h"
#include "kvs_thread.h"

namespace lagm::kvs::lmdb {

// A database handle and the serial of its publication.
struct Handle {
    MDB_dbi dbi;
    uint64_t serial;
};

class HandleCache {
public:
    explicit HandleCache(const LmdbEnv &env) : env_(env) {}

    // The handle of an existing database for a reader (opened and checked
    // here the first time); KVS_ERR_NO_ENTRY when the database does not
    // exist (yet). last: the calling thread's note. Caller holds the
    // resize gate.
    int read_dbi(LmdbThread::LastDbi &last, std::string_view db, Handle &h)
    {
        if (noted(last, db, h)) [[likely]] return 0;
        return read_dbi_noted(last, db, h);
    }

    // Whether last, the calling thread's note, is the handle of db: then h
    // is set. No lock: the note is the thread's own.
    bool noted(const LmdbThread::LastDbi &last, std::string_view db, Handle &h) const
    {
        if (last.backend != env_.id || last.len != db.size() || !same_name(last.name, db.data(), db.size()))
            return false;
        h = Handle{last.dbi, last.serial};
        return true;
    }

    // The serial of the newest handle published.
    uint64_t published() const { return published_.load(std::memory_order_acquire); }

    // The handles one write transaction uses: cached ones, and those it
    // opens itself, which join the cache once it has committed. Holds the
    // cache's lock exclusively from its first opening to its end: destroy
    // it after the transaction.
    class WriteDbis {
    public:
        explicit WriteDbis(HandleCache &cache) : c_(cache), lock_(cache.mu_, std::defer_lock) {}

        // 0 with dbi set; KVS_ERR_NO_ENTRY when db does not exist and
        // create is false.
        int find(MDB_txn *txn, std::string_view db, bool create, MDB_dbi &dbi);

        // After a commit: the handles opened are everyone's now.
        void publish();

    private:
        HandleCache &c_;
        std::unique_lock<std::shared_mutex> lock_;
        std::vector<std::pair<std::string, MDB_dbi>> opened_;
    };

private:
    using Dbis = std::map<std::string, Handle, std::less<>>;

    // Whether the n bytes at a and b are equal, in 8-byte words where n
    // allows (the last word overlapping the one before): a database name
    // is short, and this costs less than a call of memcmp.
    static bool same_name(const char *a, const char *b, size_t n)
    {
        if (n < 8) return std::memcmp(a, b, n) == 0;
        for (size_t i = 0; i + 8 < n; i += 8)
            if (bytes::load<uint64_t>(a + i) != bytes::load<uint64_t>(b + i)) return false;
        return bytes::load<uint64_t>(a + n - 8) == bytes::load<uint64_t>(b + n - 8);
    }

    // read_dbi through the cache, noting the handle in last.
    int read_dbi_noted(LmdbThread::LastDbi &last, std::string_view db, Handle &h);
    // Caller holds mu_.
    bool cached(std::string_view db, Handle &h) const;
    int find_read_dbi(std::string_view db, Handle &h);

    const LmdbEnv &env_;
    std::shared_mutex mu_;
    Dbis dbis_;
    std::atomic<uint64_t> published_{0}; // serial of the newest handle in dbis_
};

} // namespace lagm::kvs::lmdb

#endif
