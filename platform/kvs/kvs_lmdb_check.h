// The store's checks of an LMDB environment before LMDB reads it
// (kvs_lmdb_file.h holds the file format): data.mdb as long as its meta
// page says and its main and free-page trees sound when the environment
// is opened; a database's tree before the first opening of its handle;
// each entry LMDB hands out plausible before it is copied.
//
// Invariant: the checks read the file with pread and change nothing; they
// hold no lock of their own. check_database runs with the handle cache's
// lock held exclusively (kvs_lmdb_handles.h), so that a database is
// checked once before its handle is published.
#ifndef LAGM_PLATFORM_KVS_LMDB_CHECK_H
#define LAGM_PLATFORM_KVS_LMDB_CHECK_H

#include <lmdb.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "kvs_lmdb_env.h"

namespace lagm::kvs::lmdb {

// Internal result of check_environment: writers committed twice since txn
// began, so neither meta page describes its state; check again.
constexpr int kCheckAgain = -3;

// The checks of a newly opened environment in the state txn reads: 0, or
// KVS_ERR_BACKEND (or kCheckAgain) with the damage as the cause.
int check_environment(MDB_env *env, MDB_txn *txn, const std::string &dir, int fd, size_t page_size);

// Checks the tree of database db before LMDB first walks it: 0 when it is
// sound, KVS_ERR_NO_ENTRY when there is no such database, else
// KVS_ERR_BACKEND with the damage as the cause.
int check_database(const LmdbEnv &env, MDB_txn *txn, std::string_view db);

// The failure of implausible.
int damaged(const LmdbEnv &env, std::string_view db, const MDB_val &k, const MDB_val &v);

// An entry LMDB handed out that no write of the store can have made (an
// empty or over-long key, a value larger than the map of map_size bytes):
// KVS_ERR_BACKEND with the cause; else 0.
inline int implausible(const LmdbEnv &env, uint64_t map_size, std::string_view db, const MDB_val &k,
                       const MDB_val &v)
{
    if (k.mv_size != 0 && k.mv_size <= kMaxKey && v.mv_size <= map_size) [[likely]] return 0;
    return damaged(env, db, k, v);
}

} // namespace lagm::kvs::lmdb

#endif
