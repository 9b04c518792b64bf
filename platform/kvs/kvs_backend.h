// Storage behind the store client: named databases of byte keys and byte
// values, walked in key order. The client (kvs.cpp and its neighbours)
// keeps walk positions, fault injection and counters; a backend only stores.
//
// Key order: unsigned bytes compared one by one (memcmp order), a key that
// is a prefix of another first.
#ifndef LAGM_PLATFORM_KVS_BACKEND_H
#define LAGM_PLATFORM_KVS_BACKEND_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvs_write_log.h"

namespace lagm::kvs {

using ByteView = std::span<const uint8_t>;
using Bytes = std::vector<uint8_t>;

// What a store call needs of the backend: reads only, or writes.
enum class Access { read, write };

struct LmdbSettings;
struct StoreThread;

// Receives one entry while the backend still holds its bytes (they are
// valid only during the call). Returns false when it cannot keep them (no
// memory); the backend then fails with KVS_ERR_BACKEND.
class EntrySink {
public:
    virtual bool take(ByteView key, ByteView value) = 0;

protected:
    ~EntrySink() = default;
};

// Receives the entries of a visit (Backend::visit) while the backend holds
// their bytes, which are valid only during the call. Returns false to end
// the visit there. It must not call the store: the backend holds its locks
// and one state of the database throughout.
class EntryVisitor {
public:
    virtual bool visit(ByteView key, ByteView value) = 0;

protected:
    ~EntryVisitor() = default;
};

// The state of one database as a walk saw it at its first step. Opaque to
// the client, which keeps it for the length of the walk and releases it by
// resetting it. A null pin stands for an empty database.
using WalkPin = std::shared_ptr<const void>;

// get_view's answer where a backend lends no bytes: not a KVS_ERR_* code.
constexpr int kNoView = 1;

// Every method returns 0 or a KVS_ERR_* code, throws nothing and may be
// called from any thread at any time.
class Backend {
public:
    virtual ~Backend() = default;

    // "memory", "lmdb", ...: what kvs_admin_backend_name reports.
    virtual const char *name() const = 0;

    // The entry of key: 0 after out.take, KVS_ERR_NO_ENTRY when absent.
    // key may lie in storage that out.take overwrites: done with key
    // before calling it. t is the calling thread's block (kvs_thread.h).
    virtual int get(StoreThread &t, std::string_view db, ByteView key, EntrySink &out) = 0;
    // The entry of key without a copy, for a read inside the calling
    // thread's read scope: 0 with value on the backend's own bytes, which
    // stay as they are until the scope ends or the thread's next call into
    // the backend; KVS_ERR_NO_ENTRY (or another code) as get. kNoView when
    // the backend lends no bytes there (by default, and outside a scope):
    // the caller reads through get instead.
    virtual int get_view(StoreThread &, std::string_view, ByteView, ByteView &) { return kNoView; }

    // Pins the current state of db for a walk.
    virtual int walk_begin(std::string_view db, WalkPin &pin) = 0;
    // The first entry of the pinned state whose key is greater than *after
    // (the first entry of all when after is null): 0 after out.take,
    // KVS_ERR_NO_MORE at the end. Later writes do not change what it sees.
    // hint is the backend's own note of where the walk is (0 at its start,
    // kept by the client from step to step), so that a step need not
    // search for *after; a backend that keeps none leaves it.
    virtual int walk_next(const WalkPin &pin, const ByteView *after, size_t &hint, EntrySink &out) = 0;

    // Hands every entry of one state of db to visitor in key order, the
    // entries a walk of db would hand out, without copying them: 0 at the
    // end or when the visitor ended the visit.
    virtual int visit(StoreThread &t, std::string_view db, EntryVisitor &visitor) = 0;

    virtual int put(std::string_view db, ByteView key, ByteView value) = 0;
    // KVS_ERR_NO_ENTRY when the key is absent.
    virtual int erase(std::string_view db, ByteView key) = 0;
    virtual int clear(std::string_view db) = 0;
    virtual int clear_all() = 0;
    // Applies ops in their order, all of them or (on any failure) none.
    // Readers see the state before or after, never one in between.
    virtual int apply(const WriteLog &ops) = 0;
    // The names of the databases, in byte order (kvs_admin_list).
    virtual int list(std::vector<std::string> &names) = 0;

    // The outermost read scope of the calling thread begins / ends
    // (kvs_read_scope_begin): a backend that keeps snapshots serves the
    // thread's keyed reads in between from one. None by default.
    virtual void read_scope_begin(StoreThread &) {}
    virtual void read_scope_end(StoreThread &) {}

    // False when the store must be opened again for a call of access: the
    // backend was opened for reading only and a write comes, or the files
    // it opened are no longer the store's (looked at most once a second,
    // or at the next call after look_now). True by default.
    virtual bool serves(Access) { return true; }
    virtual void look_now() {}
    // The settings an LMDB backend was opened with, so that it can be
    // opened again; null for other backends.
    virtual const LmdbSettings *lmdb_settings() const { return nullptr; }

    // A token of the committed state a read begun now would see
    // (kvs_admin_commit_token): it changes with every commit that lands.
    // KVS_ERR_NO_DB where a reader finds no store at all. By default a
    // backend keeps none: KVS_ERR_BACKEND, with that cause.
    virtual int commit_token(StoreThread &t, uint64_t &commit);
};

// The process-local memory backend.
std::unique_ptr<Backend> make_memory_backend();

// The most the LMDB map may grow to unless LAGM_KVS_MAP_SIZE says
// otherwise: 1 GiB where addresses have 32 bits (a map takes address
// space in every process), 64 GiB elsewhere.
constexpr uint64_t kDefaultMapLimit = sizeof(void *) == 4 ? 1ull << 30 : 64ull << 30;
// The smallest map limit taken.
constexpr uint64_t kMinMapLimit = 1ull << 20;
// Reader slots of a new lock file: lock.mdb of 256 KiB (128 bytes and 64
// per slot).
constexpr uint32_t kDefaultMaxReaders = 4094;

// Settings of the LMDB backend (the environment variables of the same
// meaning are read by lmdb_settings_from_env).
struct LmdbSettings {
    std::string dir;                        // environment directory, made if missing (unless read_only)
    // A reader: opens data.mdb read-only and makes nothing; where there
    // is no store yet it reads as one without databases.
    bool read_only = false;
    uint64_t map_limit = kDefaultMapLimit;  // bytes: the most the map grows to
    uint64_t map_start = 0;                 // bytes: the first map; 0: map_limit / 16 within 1 to 256 MiB
    uint32_t max_dbs = 64;                  // named databases this process may open
    uint32_t max_readers = kDefaultMaxReaders; // reader slots of a lock file this process makes
};

// The first map size of settings (map_start, or the one derived from the
// limit), never above the limit.
uint64_t lmdb_map_start(const LmdbSettings &settings);

// Reads LAGM_KVS_DIR, LAGM_KVS_MAP_SIZE, LAGM_KVS_MAX_DBS and
// LAGM_KVS_MAX_READERS over the defaults. KVS_ERR_BACKEND when a value is
// malformed or out of range.
int lmdb_settings_from_env(LmdbSettings &out);

// True when this build has the LMDB backend.
bool lmdb_available();

// Opens the environment of settings.dir (a writer makes it when missing),
// clears the reader slots of dead processes, and returns the backend; null
// with *err set when it cannot (KVS_ERR_NO_BACKEND on a build without
// LMDB, KVS_ERR_BACKEND otherwise). A reader of a directory without
// data.mdb gets a backend of no databases that makes nothing and serves
// until the file appears. One environment directory must be open at most
// once per process.
std::unique_ptr<Backend> make_lmdb_backend(const LmdbSettings &settings, int *err);

// Records the cause of a failure for kvs_last_error (printf format, cut
// to one line of the cause's room) and returns code.
int failure(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Adds to the cause recorded last.
void failure_append(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A call that failed for want of memory (or any exception of the
// standard library) inside the store: failure() with KVS_ERR_BACKEND.
int no_memory();

// Replaces the backend in use (chosen on the first store call until
// then). Waits for store calls in flight; walk positions are forgotten. A
// null backend is refused with KVS_ERR_INVALID_ARG.
int backend_set(std::unique_ptr<Backend> backend);

} // namespace lagm::kvs

#endif
