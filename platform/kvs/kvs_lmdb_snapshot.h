// Walks on LMDB: a walk copies its database at its first step, in one
// read-only transaction, so that it sees one committed state whole and
// holds no reader slot and pins no pages while its caller takes its time.
// A visit (kvs_walk_visit), which takes a walk to its end in one call,
// hands the entries over from the transaction itself and copies none.
//
// Invariant: a copy never changes once made; any thread may step through
// it without a lock (the client keeps one walk of a name at a time).
#ifndef LAGM_PLATFORM_KVS_LMDB_SNAPSHOT_H
#define LAGM_PLATFORM_KVS_LMDB_SNAPSHOT_H

#include <lmdb.h>

#include <cstdint>
#include <string_view>

#include "kvs_backend.h"
#include "kvs_lmdb_env.h"

namespace lagm::kvs::lmdb {

// Copies database db (handle dbi) of env into pin, in a read-only
// transaction of its own. The caller holds the resize gate shared; values
// larger than map_size are damage.
int copy_database(const LmdbEnv &env, MDB_dbi dbi, std::string_view db, uint64_t map_size, WalkPin &pin);

// Hands every entry of database db (handle dbi) of env to visitor, in a
// read-only transaction of its own, until the visitor ends the visit. The
// caller holds the resize gate shared; an entry no write can have made
// ends the visit with its cause (the entries before it were visited).
int visit_database(const LmdbEnv &env, MDB_dbi dbi, std::string_view db, uint64_t map_size, EntryVisitor &visitor);

// The entry of a walk's copy after *after (the first when after is null).
// hint: the index of that entry when the previous step handed out the one
// before it, as this call leaves it; checked against *after, searched for
// when it does not match.
int snapshot_next(const WalkPin &pin, const ByteView *after, size_t &hint, EntrySink &out);

} // namespace lagm::kvs::lmdb

#endif
