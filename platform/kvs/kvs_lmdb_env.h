// The LMDB environment of one backend and its opening, and the small
// pieces every part of the backend shares: LMDB's results as the store's,
// transactions and cursors that end with their scope, the fork count.
//
// Invariant: an LmdbEnv is constant from its opening to its closing; any
// thread may read it without a lock. It owns the MDB_env and closes it
// when destroyed, after every other part of the backend (they are its
// members' users, declared after it). An environment handle is valid only
// in the process that opened it: forked() says when this is a child.
#ifndef LAGM_PLATFORM_KVS_LMDB_ENV_H
#define LAGM_PLATFORM_KVS_LMDB_ENV_H

#include <lmdb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kvs_backend.h"

namespace lagm::kvs::lmdb {

// Internal results: another process grew the map beyond this one's view /
// a write needs a larger map; the operation resizes and runs again.
constexpr int kMapResized = -1;
constexpr int kMapFull = -2;
// LMDB's own limit for keys (and database names) without MDB_DUPSORT.
constexpr size_t kMaxKey = 511;

// What an LMDB result is to the store: 0, an internal resize code, or
// KVS_ERR_BACKEND; any failure's cause (op, the database, the directory
// and LMDB's reason; for a full reader table of env, its size) is recorded
// for kvs_last_error.
int lmdb_code(int rc, const char *op, std::string_view db, const std::string &dir, MDB_env *env);

// Begins a read-only transaction; when the reader table is full, clears
// the slots of dead processes and tries once more. LMDB's result.
int begin_read(MDB_env *env, MDB_txn **txn);

// A write to a store this process opened for reading, inside a read scope
// (elsewhere the write opens it for writing first).
int refuse_write(const std::string &dir);

// fork() calls made in the ancestry of this process (a fork handler counts
// them; asking getpid() on every call would cost a system call a read).
extern std::atomic<uint64_t> g_forks;
inline uint64_t forks_now()
{
    return g_forks.load(std::memory_order_relaxed);
}

inline MDB_val val_of(ByteView b)
{
    return MDB_val{b.size(), const_cast<uint8_t *>(b.data())};
}

inline MDB_val val_of(std::string_view s)
{
    return MDB_val{s.size(), const_cast<char *>(s.data())};
}

inline ByteView view_of(const MDB_val &v)
{
    return ByteView(static_cast<const uint8_t *>(v.mv_data), v.mv_size);
}

// A transaction that is aborted unless committed. The calls return LMDB's
// results.
class Txn {
public:
    Txn() = default;
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;
    ~Txn() { abort(); }

    int begin_write(MDB_env *env) { return mdb_txn_begin(env, nullptr, 0, &txn_); }
    int begin_read(MDB_env *env) { return lmdb::begin_read(env, &txn_); }
    MDB_txn *get() const { return txn_; }
    int commit() { return mdb_txn_commit(std::exchange(txn_, nullptr)); }
    void abort()
    {
        if (txn_ != nullptr) mdb_txn_abort(std::exchange(txn_, nullptr));
    }

private:
    MDB_txn *txn_ = nullptr;
};

// A cursor, closed before its (read-only) transaction ends.
class Cursor {
public:
    Cursor() = default;
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    ~Cursor()
    {
        if (cursor_ != nullptr) mdb_cursor_close(cursor_);
    }
    int open(MDB_txn *txn, MDB_dbi dbi) { return mdb_cursor_open(txn, dbi, &cursor_); }
    int get(MDB_val &key, MDB_val &value, MDB_cursor_op op) { return mdb_cursor_get(cursor_, &key, &value, op); }

private:
    MDB_cursor *cursor_ = nullptr;
};

// What open_environment hands over: an environment checked and ready.
struct OpenedEnv {
    MDB_env *env;
    MDB_dbi main_dbi;
    int fd; // data.mdb, LMDB's own descriptor
    size_t page_size;
};

class LmdbEnv {
public:
    LmdbEnv(const OpenedEnv &opened, const LmdbSettings &settings);
    LmdbEnv(const LmdbEnv &) = delete;
    LmdbEnv &operator=(const LmdbEnv &) = delete;
    ~LmdbEnv() { mdb_env_close(env); }

    // lmdb_code for this environment.
    int code(int rc, const char *op, std::string_view db = {}) const { return lmdb_code(rc, op, db, dir, env); }
    // True in a child of fork() (the handle must not be used there).
    bool forked() const { return forks_now() != forks; }
    // KVS_ERR_BACKEND with the cause of a call in a child of fork().
    int refuse_forked() const;
    // The map size LMDB has now.
    size_t map_size() const;

    MDB_env *const env;
    const MDB_dbi main_dbi;
    const int fd;
    const size_t page_size;
    const LmdbSettings settings;
    const std::string &dir = settings.dir;
    const uint64_t forks; // forks_now() when the environment was opened
    // This backend among all of the process: a thread's notes of the
    // backend they belong to never apply to another.
    const uint64_t id;
};

// Opens the environment of settings.dir (kvs_backend.h:
// make_lmdb_backend): 0 with opened set; 0 with absent set for a reader
// of a directory without a store; else the failure, its cause recorded
// and nothing kept.
int open_environment(const LmdbSettings &settings, OpenedEnv &opened, std::unique_ptr<Backend> &absent);

} // namespace lagm::kvs::lmdb

#endif
