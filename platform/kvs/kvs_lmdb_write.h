// The write path of one LMDB backend: each write, and each batch of a
// store transaction (kvs_admin_txn_commit), is one LMDB write transaction;
// LMDB lets one writer of all processes in at a time.
//
// Invariant: a write either commits whole or leaves the last committed
// state as it was; the handles it opened join the cache only after its
// commit. A backend opened for reading refuses every write.
//
// Locks: a write holds the resize gate shared (gated) and, from the first
// handle it opens until its transaction has ended, the handle cache's lock
// exclusively (HandleCache::WriteDbis). A full map ends the transaction;
// the gate grows the map and the write runs again.
#ifndef LAGM_PLATFORM_KVS_LMDB_WRITE_H
#define LAGM_PLATFORM_KVS_LMDB_WRITE_H

#include <lmdb.h>

#include <string>
#include <string_view>
#include <vector>

#include "kvs_backend.h"
#include "kvs_lmdb_env.h"
#include "kvs_lmdb_gate.h"
#include "kvs_lmdb_handles.h"

namespace lagm::kvs::lmdb {

class Writer {
public:
    Writer(const LmdbEnv &env, MapGate &gate, HandleCache &handles) : env_(env), gate_(gate), handles_(handles) {}

    // Backend's writes.
    int put(std::string_view db, ByteView key, ByteView value);
    int erase(std::string_view db, ByteView key);
    int clear(std::string_view db);
    int clear_all();
    int apply(const WriteLog &ops);

    // The names in the main database (one per named database), as txn
    // sees them.
    int names_in(MDB_txn *txn, std::vector<std::string> &names) const;

private:
    using WriteDbis = HandleCache::WriteDbis;

    // One write transaction around body(txn, dbis): committed when body
    // returns 0, else aborted.
    template <class Body> int write(Body &&body);
    int put_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key, ByteView value,
               bool append = false) const;
    int erase_quietly(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key) const;
    int clear_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db) const;

    const LmdbEnv &env_;
    MapGate &gate_;
    HandleCache &handles_;
};

} // namespace lagm::kvs::lmdb

#endif
