// LMDB backend: every database name is a named LMDB database inside one
// environment directory, shared by every process that opens it (many
// readers and one writer at a time, each process with its own handle).
// A reader opens the environment read-only (data.mdb opened and mapped
// read-only) and makes nothing; a writer opens it read-write. Either
// watches data.mdb's identity (kvs_file_watch.h) so that the client opens
// a replaced store again.
//
// Reads run in read-only transactions that end before the call returns
// (MDB_NOTLS: any thread may run them). A keyed read leaves its
// transaction reset (no state seen, no pages pinned) for the next keyed
// read of any thread to renew, so a process holds at most one reader slot
// between calls; the reader table is made large enough for every process
// of a switch (LmdbSettings::max_readers), and a full one is cleared of
// the slots of dead processes before a read gives up. The keyed reads of
// a thread's read scope (kvs_read_scope_begin) share one transaction,
// made at the scope's first read and reset at its end. A scope holds the
// resize gate shared for its length (its calls then skip it): a map
// resize, which needs every transaction of the process ended, waits for
// the open scopes to end. A walk copies the database at its first step, in
// one read-only transaction, so that it sees one committed state whole and
// holds no reader slot while the caller takes its time. Writes run in one
// write transaction each; LMDB lets one writer at a time in. A write that
// finds the map full grows it (up to LmdbSettings::map_limit) and runs
// again.
//
// Database handles (MDB_dbi) are opened once per process and kept. LMDB
// wants handle opening serialised within the process, and a handle opened
// by a transaction is usable by others only after that transaction has
// ended: dbi_mu_ is held exclusively from the first opening until then. A
// transaction knows the handles opened before it began: each published
// handle carries a serial, and a scope whose transaction is older than a
// handle it needs moves to a new transaction.
//
// LMDB trusts the page numbers, offsets and sizes in its file. Opening the
// environment checks that data.mdb is as long as its meta page says and
// the structure of its main and free-page trees, and the first opening of
// a database's handle checks that database's tree (kvs_lmdb_file.h), so
// that a damaged file fails with KVS_ERR_BACKEND instead of faulting.
//
// Every LMDB failure comes back as KVS_ERR_BACKEND, its cause recorded for
// kvs_last_error.
#include <fcntl.h>
#include <lmdb.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "kvs.h"
#include "kvs_admin.h"
#include "kvs_backend.h"
#include "kvs_file_watch.h"
#include "kvs_lmdb_file.h"

namespace lagm::kvs {
namespace {

// Internal results: another process grew the map beyond this one's view /
// a write needs a larger map; the operation resizes and runs again.
constexpr int kMapResized = -1;
constexpr int kMapFull = -2;
// LMDB's own limit for keys (and database names) without MDB_DUPSORT.
constexpr size_t kMaxKey = 511;
// Resizes one call goes through before it gives up (the map doubles each
// time it grows).
constexpr int kMaxResizes = 64;

// What an LMDB result is to the store: 0, an internal resize code, or
// KVS_ERR_BACKEND; any failure's cause (op, the database, the directory
// and LMDB's reason; for a full reader table of env, its size) is recorded
// for kvs_last_error.
int lmdb_code(int rc, const char *op, std::string_view db, const std::string &dir, MDB_env *env)
{
    if (rc == 0) return 0;
    if (rc == MDB_MAP_RESIZED) return kMapResized;
    const int code = rc == MDB_MAP_FULL ? kMapFull : KVS_ERR_BACKEND;
    if (db.empty())
        failure(code, "%s in %s: %s", op, dir.c_str(), mdb_strerror(rc));
    else
        failure(code, "%s of %.*s in %s: %s", op, int(db.size()), db.data(), dir.c_str(), mdb_strerror(rc));
    unsigned slots = 0;
    if (rc == MDB_READERS_FULL && env != nullptr && mdb_env_get_maxreaders(env, &slots) == 0)
        failure_append(" (all %u slots are held by live processes; LAGM_KVS_MAX_READERS sizes a new lock.mdb)",
                       slots);
    return code;
}

// Begins a read-only transaction; when the reader table is full, clears
// the slots of dead processes and tries once more. LMDB's result.
int begin_read(MDB_env *env, MDB_txn **txn)
{
    int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, txn);
    if (rc == MDB_READERS_FULL) {
        int dead = 0;
        if (mdb_reader_check(env, &dead) == 0 && dead > 0) rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, txn);
    }
    return rc;
}

// Every backend object gets its own id, so that a thread's note of the
// handle it read through last never applies to another environment.
std::atomic<uint64_t> g_backend_ids{0};

// The database a thread read last, its handle and the handle's serial:
// reads of one database in a row skip the handle table's lock and lookup.
// Plain data, so that the thread_local needs no destructor. A handle stays
// valid as long as its backend: handles are never closed while it lives.
struct LastDbi {
    uint64_t backend; // id of the backend the handle belongs to; 0: none
    uint64_t serial;
    uint32_t len;
    MDB_dbi dbi;
    char name[kMaxKey];
};
thread_local LastDbi t_last_dbi;

// The calling thread's read scope: the backend whose gate it holds, the
// transaction of its reads (null until the first) and the serial of the
// newest handle that transaction knows. Plain data.
struct ReadScope {
    uint64_t backend; // id of the backend; 0: no scope
    MDB_txn *txn;
    uint64_t handles;
};
thread_local ReadScope t_read_scope;

MDB_val val_of(ByteView b)
{
    return MDB_val{b.size(), const_cast<uint8_t *>(b.data())};
}

MDB_val val_of(std::string_view s)
{
    return MDB_val{s.size(), const_cast<char *>(s.data())};
}

ByteView view_of(const MDB_val &v)
{
    return ByteView(static_cast<const uint8_t *>(v.mv_data), v.mv_size);
}

// fork() calls made in the ancestry of this process: each child of fork()
// starts with one more than its parent had. A backend opened at one count
// refuses to run at another, as LMDB forbids using an environment handle
// after fork(). Kept by a fork handler rather than asked of getpid() on
// every call: a system call is a large part of a keyed read's cost.
std::atomic<uint64_t> g_forks{0};

void count_fork_in_child() { g_forks.fetch_add(1, std::memory_order_relaxed); }

void watch_forks()
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, count_fork_in_child); });
}

bool key_less(ByteView a, ByteView b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Makes dir and its missing parents; 0 when dir is a directory then, else
// the failure (its cause recorded).
int make_dirs(const std::string &dir)
{
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
            return failure(KVS_ERR_BACKEND, "cannot make the store directory %s: %s", part.c_str(),
                           std::strerror(errno));
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return failure(KVS_ERR_BACKEND, "store directory %s: %s", dir.c_str(), std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return failure(KVS_ERR_BACKEND, "store directory %s is not a directory", dir.c_str());
    return 0;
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
    int begin_read(MDB_env *env) { return lagm::kvs::begin_read(env, &txn_); }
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

// A walk's copy of one database: keys and values back to back in key order.
struct Snapshot {
    struct Entry {
        size_t key_at;
        size_t key_len;
        size_t value_at;
        size_t value_len;
    };
    Bytes bytes;
    std::vector<Entry> entries;

    ByteView key(const Entry &e) const { return ByteView(bytes.data() + e.key_at, e.key_len); }
    ByteView value(const Entry &e) const { return ByteView(bytes.data() + e.value_at, e.value_len); }

    // May throw std::bad_alloc.
    void add(ByteView k, ByteView v)
    {
        entries.push_back(Entry{bytes.size(), k.size(), bytes.size() + k.size(), v.size()});
        bytes.insert(bytes.end(), k.begin(), k.end());
        bytes.insert(bytes.end(), v.begin(), v.end());
    }
};

// The entry of a walk's copy after *after (the first when after is null).
int snapshot_next(const WalkPin &pin, const ByteView *after, EntrySink &out)
{
    const auto *copy = static_cast<const Snapshot *>(pin.get());
    if (copy == nullptr) return KVS_ERR_NO_MORE;
    auto it = copy->entries.begin();
    if (after != nullptr)
        it = std::upper_bound(copy->entries.begin(), copy->entries.end(), *after,
                              [&](ByteView a, const Snapshot::Entry &e) { return key_less(a, copy->key(e)); });
    if (it == copy->entries.end()) return KVS_ERR_NO_MORE;
    return out.take(copy->key(*it), copy->value(*it)) ? 0 : KVS_ERR_BACKEND;
}

// A write to a store this process opened for reading, inside a read scope
// (elsewhere the write opens it for writing first).
int refuse_write(const std::string &dir)
{
    return failure(KVS_ERR_BACKEND, "the store %s is open for reading in this process: a write inside a read scope "
                                    "cannot open it for writing", dir.c_str());
}

// What a reader finds in a directory without a store: no databases, until
// data.mdb appears (then the next call opens it). Makes nothing.
class AbsentStore final : public Backend {
public:
    explicit AbsentStore(const LmdbSettings &settings)
        : settings_(settings), watch_(settings.dir + "/data.mdb", -1)
    {
    }
    const char *name() const override { return "lmdb"; }
    int get(std::string_view, ByteView, EntrySink &) override { return KVS_ERR_NO_ENTRY; }
    int walk_begin(std::string_view, WalkPin &pin) override
    {
        pin.reset();
        return 0;
    }
    int walk_next(const WalkPin &pin, const ByteView *after, EntrySink &out) override
    {
        return snapshot_next(pin, after, out); // a walk begun before the store went
    }
    int put(std::string_view, ByteView, ByteView) override { return refuse_write(settings_.dir); }
    int erase(std::string_view, ByteView) override { return refuse_write(settings_.dir); }
    int clear(std::string_view) override { return refuse_write(settings_.dir); }
    int clear_all() override { return refuse_write(settings_.dir); }
    int apply(const WriteLog &) override { return refuse_write(settings_.dir); }
    int list(std::vector<std::string> &) override { return 0; }
    bool serves(Access access) override { return access == Access::read && !watch_.changed(); }
    void look_now() override { watch_.look_now(); }
    const LmdbSettings *lmdb_settings() const override { return &settings_; }

private:
    const LmdbSettings settings_;
    FileWatch watch_;
};

// A database handle and the serial of its publication.
struct Handle {
    MDB_dbi dbi;
    uint64_t serial;
};
using Dbis = std::map<std::string, Handle, std::less<>>;

// The length of data.mdb and the pages its newest meta page says it holds.
struct FileExtent {
    uint64_t bytes;
    uint64_t pages; // the meta page's last page number + 1
    size_t page_size;
};

class LmdbBackend final : public Backend {
public:
    LmdbBackend(MDB_env *env, MDB_dbi main_dbi, const LmdbSettings &settings, int fd, size_t page_size)
        : env_(env), main_dbi_(main_dbi), forks_(g_forks.load(std::memory_order_relaxed)),
          id_(g_backend_ids.fetch_add(1, std::memory_order_relaxed) + 1), settings_(settings), dir_(settings.dir),
          limit_(settings.map_limit), fd_(fd), page_size_(page_size), watch_(settings.dir + "/data.mdb", fd)
    {
        map_size_ = current_map_size();
    }
    ~LmdbBackend() override
    {
        drop_idle();
        mdb_env_close(env_);
    }

    const char *name() const override { return "lmdb"; }

    bool serves(Access access) override
    {
        return (access == Access::read || !settings_.read_only) && !watch_.changed();
    }
    void look_now() override { watch_.look_now(); }
    const LmdbSettings *lmdb_settings() const override { return &settings_; }

    int get(std::string_view db, ByteView key, EntrySink &out) override
    {
        if (key.size() > kMaxKey) return KVS_ERR_NO_ENTRY; // can never have been written
        // The key may lie in storage that out.take overwrites.
        std::array<uint8_t, kMaxKey> key_copy;
        std::copy(key.begin(), key.end(), key_copy.begin());
        const ByteView k(key_copy.data(), key.size());
        return gated([&] {
            Handle h{};
            if (int rc = read_dbi(db, h)) return rc;
            ReadTxn txn(*this);
            if (int rc = txn.begin(h.serial)) return rc;
            MDB_val mk = val_of(k), mv{};
            const int rc = mdb_get(txn.get(), h.dbi, &mk, &mv);
            if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
            if (rc != 0) return code(rc, "mdb_get", db);
            if (int bad = implausible(db, mk, mv)) return bad;
            return out.take(k, view_of(mv)) ? 0 : KVS_ERR_BACKEND;
        });
    }

    int walk_begin(std::string_view db, WalkPin &pin) override
    {
        return gated([&] {
            Handle h{};
            int rc = read_dbi(db, h);
            if (rc == KVS_ERR_NO_ENTRY) {
                pin.reset();
                return 0;
            }
            if (rc != 0) return rc;
            try {
                auto copy = std::make_shared<Snapshot>();
                Txn txn;
                if ((rc = code(txn.begin_read(env_), "mdb_txn_begin", db))) return rc;
                Cursor cursor;
                if ((rc = code(cursor.open(txn.get(), h.dbi), "mdb_cursor_open", db))) return rc;
                MDB_val k{}, v{};
                for (rc = cursor.get(k, v, MDB_FIRST); rc == 0; rc = cursor.get(k, v, MDB_NEXT)) {
                    if (int bad = implausible(db, k, v)) return bad;
                    copy->add(view_of(k), view_of(v));
                }
                if (rc != MDB_NOTFOUND) return code(rc, "mdb_cursor_get", db);
                pin = std::move(copy);
                return 0;
            } catch (const std::bad_alloc &) {
                return failure(KVS_ERR_BACKEND, "out of memory for a walk's copy of %.*s", int(db.size()),
                               db.data());
            }
        });
    }

    int walk_next(const WalkPin &pin, const ByteView *after, EntrySink &out) override
    {
        return snapshot_next(pin, after, out);
    }

    int put(std::string_view db, ByteView key, ByteView value) override
    {
        if (key.size() > kMaxKey) return KVS_ERR_INVALID_ARG;
        return write([&](MDB_txn *txn, WriteDbis &dbis) { return put_in(txn, dbis, db, key, value); });
    }

    int erase(std::string_view db, ByteView key) override
    {
        if (key.size() > kMaxKey) return KVS_ERR_NO_ENTRY;
        return write([&](MDB_txn *txn, WriteDbis &dbis) {
            MDB_dbi dbi = 0;
            if (int rc = dbis.find(txn, db, false, dbi)) return rc;
            MDB_val k = val_of(key);
            const int rc = mdb_del(txn, dbi, &k, nullptr);
            return rc == MDB_NOTFOUND ? KVS_ERR_NO_ENTRY : code(rc, "mdb_del", db);
        });
    }

    int clear(std::string_view db) override
    {
        return write([&](MDB_txn *txn, WriteDbis &dbis) { return clear_in(txn, dbis, db); });
    }

    int clear_all() override
    {
        return write([&](MDB_txn *txn, WriteDbis &dbis) {
            std::vector<std::string> names;
            if (int rc = names_in(txn, names)) return rc;
            for (const std::string &n : names) {
                // Not a C string (names hold no NUL), or not a database:
                // nothing this store wrote.
                if (n.find('\0') != std::string::npos) continue;
                if (int rc = clear_in(txn, dbis, n)) return rc;
            }
            return 0;
        });
    }

    int apply(const WriteLog &ops) override
    {
        if (ops.empty()) return 0;
        const int bad = ops.for_each([](const WriteOp &op) {
            return op.kind == WriteOp::Kind::put && op.key.size() > kMaxKey ? KVS_ERR_INVALID_ARG : 0;
        });
        if (bad != 0) return bad;
        return write([&](MDB_txn *txn, WriteDbis &dbis) {
            // Databases this transaction emptied: their puts come mostly in
            // key order, and appending fills each page instead of splitting
            // it in half.
            std::vector<std::string_view> cleared;
            return ops.for_each([&](const WriteOp &op) {
                switch (op.kind) {
                case WriteOp::Kind::put: {
                    const bool append = std::find(cleared.begin(), cleared.end(), op.db) != cleared.end();
                    return put_in(txn, dbis, op.db, op.key, op.value, append);
                }
                case WriteOp::Kind::erase:
                    return erase_quietly(txn, dbis, op.db, op.key);
                case WriteOp::Kind::clear:
                    if (std::find(cleared.begin(), cleared.end(), op.db) == cleared.end()) cleared.push_back(op.db);
                    return clear_in(txn, dbis, op.db);
                }
                return 0;
            });
        });
    }

    int list(std::vector<std::string> &names) override
    {
        return gated([&] {
            Txn txn;
            if (int rc = code(txn.begin_read(env_), "mdb_txn_begin")) return rc;
            return names_in(txn.get(), names);
        });
    }

    void read_scope_begin() override
    {
        ReadScope &s = t_read_scope;
        if (s.backend != 0 || g_forks.load(std::memory_order_relaxed) != forks_) return;
        gate_.lock_shared();
        s = ReadScope{id_, nullptr, 0};
    }

    void read_scope_end() override
    {
        ReadScope &s = t_read_scope;
        if (s.backend != id_) return;
        const bool forked = g_forks.load(std::memory_order_relaxed) != forks_;
        if (s.txn != nullptr && !forked) give_back(s.txn); // a child must not touch it
        s = ReadScope{0, nullptr, 0};
        if (!forked) gate_.unlock_shared();
    }

    // Leaves a reset read-only transaction idle, made when the environment
    // is opened, so that keyed reads allocate nothing of their own.
    void make_idle()
    {
        MDB_txn *txn = nullptr;
        if (lagm::kvs::begin_read(env_, &txn) == 0) give_back(txn);
    }

private:
    // The read-only transaction of one keyed read. A keyed read renews the
    // process's idle transaction when there is one instead of beginning a
    // new one, and leaves its own idle (reset) when it ends: beginning one
    // allocates and clears a transaction of max_dbs handles and takes the
    // reader table's lock, which costs more than the read itself. A reset
    // transaction sees no state and pins no pages; it keeps its reader
    // slot, so a process holds at most one slot between calls.
    class ReadTxn {
    public:
        explicit ReadTxn(LmdbBackend &b) : b_(b) {}
        ReadTxn(const ReadTxn &) = delete;
        ReadTxn &operator=(const ReadTxn &) = delete;
        ~ReadTxn()
        {
            if (txn_ != nullptr && !scoped_) b_.give_back(txn_);
        }
        // A transaction that can read through the handle of serial. In a
        // read scope, the scope's transaction (made here at its first
        // read), which outlives this object.
        int begin(uint64_t serial)
        {
            ReadScope &s = t_read_scope;
            if (s.backend != b_.id_) return b_.take(&txn_);
            scoped_ = true;
            if (s.txn == nullptr) {
                const uint64_t known = b_.published_.load(std::memory_order_acquire);
                if (int rc = b_.take(&s.txn)) return rc;
                s.handles = std::max(known, serial);
            } else if (serial > s.handles) {
                if (int rc = b_.renew_scope(s, serial)) return rc;
            }
            txn_ = s.txn;
            return 0;
        }
        MDB_txn *get() const { return txn_; }

    private:
        LmdbBackend &b_;
        MDB_txn *txn_ = nullptr;
        bool scoped_ = false;
    };

    int code(int rc, const char *op, std::string_view db = {}) const { return lmdb_code(rc, op, db, dir_, env_); }

    // An entry LMDB handed out that no write of the store can have made:
    // an empty or over-long key, a value larger than the map.
    int implausible(std::string_view db, const MDB_val &k, const MDB_val &v) const
    {
        if (k.mv_size != 0 && k.mv_size <= kMaxKey && v.mv_size <= map_size_) return 0;
        return failure(KVS_ERR_BACKEND, "database %.*s in %s is damaged: an entry of a %zu-byte key and a %zu-byte value",
                       int(db.size()), db.data(), dir_.c_str(), k.mv_size, v.mv_size);
    }

    // A read-only transaction that sees the newest state: the idle one
    // renewed, or a new one.
    int take(MDB_txn **txn)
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
        return code(lagm::kvs::begin_read(env_, txn), "mdb_txn_begin");
    }

    // Resets txn and keeps it as the idle one (or ends it when there is one).
    void give_back(MDB_txn *txn)
    {
        mdb_txn_reset(txn);
        MDB_txn *none = nullptr;
        if (!idle_.compare_exchange_strong(none, txn)) mdb_txn_abort(txn);
    }

    // The scope's transaction began before the handle of serial was
    // published and cannot read through it: the scope goes on in a
    // transaction begun now. It sees the scope's state unless a writer
    // committed in between; then the scope's later reads see the newer one.
    int renew_scope(ReadScope &s, uint64_t serial)
    {
        const uint64_t known = published_.load(std::memory_order_acquire);
        MDB_txn *fresh = nullptr;
        if (int rc = take(&fresh)) return rc;
        give_back(s.txn);
        s.txn = fresh;
        s.handles = std::max(known, serial);
        return 0;
    }

    // Ends the idle read transaction, if any.
    void drop_idle()
    {
        if (MDB_txn *idle = idle_.exchange(nullptr)) mdb_txn_abort(idle);
    }

    // The handles one write transaction uses: cached ones, and those it
    // opens itself, which join the cache once it has committed.
    class WriteDbis {
    public:
        explicit WriteDbis(LmdbBackend &b) : b_(b), lock_(b.dbi_mu_, std::defer_lock) {}

        // 0 with dbi set; KVS_ERR_NO_ENTRY when db does not exist and create
        // is false.
        int find(MDB_txn *txn, std::string_view db, bool create, MDB_dbi &dbi)
        {
            Handle h{};
            bool found = false;
            if (!lock_.owns_lock()) {
                std::shared_lock shared(b_.dbi_mu_);
                found = b_.cached(db, h);
            }
            if (!found && !lock_.owns_lock()) lock_.lock(); // held until the transaction is over
            if (found || b_.cached(db, h)) {
                dbi = h.dbi;
                return 0;
            }
            for (const auto &[name, handle] : opened_)
                if (name == db) {
                    dbi = handle;
                    return 0;
                }
            try {
                int rc = b_.check_database(txn, db);
                if (rc == KVS_ERR_NO_ENTRY && !create) return rc;
                if (rc != 0 && rc != KVS_ERR_NO_ENTRY) return rc;
                std::string name(db);
                rc = mdb_dbi_open(txn, name.c_str(), create ? MDB_CREATE : 0u, &dbi);
                if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
                if (rc == MDB_BAD_VALSIZE) return create ? KVS_ERR_INVALID_ARG : KVS_ERR_NO_ENTRY;
                if (rc != 0) return b_.code(rc, "mdb_dbi_open", db);
                opened_.emplace_back(std::move(name), dbi);
                return 0;
            } catch (const std::bad_alloc &) {
                return failure(KVS_ERR_BACKEND, "out of memory opening database %.*s", int(db.size()), db.data());
            }
        }

        // After a commit: the handles opened are everyone's now.
        void publish()
        {
            if (opened_.empty()) return;
            const uint64_t serial = b_.published_.load(std::memory_order_relaxed) + 1;
            for (auto &[name, handle] : opened_) {
                try {
                    b_.dbis_.emplace(std::move(name), Handle{handle, serial});
                } catch (const std::bad_alloc &) {
                    // Not cached: the next opening of the name finds the same handle.
                }
            }
            b_.published_.store(serial, std::memory_order_release);
        }

    private:
        LmdbBackend &b_;
        std::unique_lock<std::shared_mutex> lock_;
        std::vector<std::pair<std::string, MDB_dbi>> opened_;
    };

    // Caller holds dbi_mu_.
    bool cached(std::string_view db, Handle &h) const
    {
        auto it = dbis_.find(db);
        if (it == dbis_.end()) return false;
        h = it->second;
        return true;
    }

    // Runs op with the gate held shared; when op meets a map grown by
    // another process or a full map, resizes the map (no transaction of
    // this process may run meanwhile) and runs op again.
    template <class Op> int gated(Op &&op)
    {
        // An environment handle must not be used after fork().
        if (g_forks.load(std::memory_order_relaxed) != forks_)
            return failure(KVS_ERR_BACKEND, "the store environment %s was opened before fork(): a child execs before "
                                            "it uses the store", dir_.c_str());
        if (t_read_scope.backend == id_) return gated_in_scope(op);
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

    int gave_up() const
    {
        return failure(KVS_ERR_BACKEND, "the map of %s kept changing size", dir_.c_str());
    }

    // gated() inside the thread's read scope, which holds the gate shared
    // already. A resize needs the gate alone: the scope gives up its
    // transaction (its later reads see a newer state) and its hold for the
    // resize, which waits for the other open scopes to end.
    template <class Op> int gated_in_scope(Op &&op)
    {
        uint64_t seen = map_size_;
        int rc = op();
        for (int attempt = 0; attempt < kMaxResizes && (rc == kMapResized || rc == kMapFull); ++attempt) {
            ReadScope &s = t_read_scope;
            if (s.txn != nullptr) mdb_txn_abort(s.txn);
            s.txn = nullptr;
            gate_.unlock_shared();
            const int r = resize(rc, seen);
            gate_.lock_shared();
            if (r != 0) return r;
            seen = map_size_;
            rc = op();
        }
        return rc == kMapResized || rc == kMapFull ? gave_up() : rc;
    }

    size_t current_map_size() const
    {
        MDB_envinfo info{};
        mdb_env_info(env_, &info);
        return info.me_mapsize;
    }

    // Resizes the map after op met why at map size seen: adopts the size
    // another process has grown the environment to, or grows a full map
    // (doubling it, up to the limit). With the gate held exclusively and
    // no transaction of this process alive: the caller holds no share of
    // the gate. 0 when op may run again.
    int resize(int why, uint64_t seen)
    {
        std::unique_lock gate(gate_);
        if (map_size_ != seen) return 0; // another thread resized meanwhile
        drop_idle();
        uint64_t next = 0; // adopts the environment's size
        if (why == kMapFull) {
            if (seen >= limit_) {
                failure_append(" (the map is at its limit of %llu bytes: LAGM_KVS_MAP_SIZE)",
                               static_cast<unsigned long long>(limit_));
                return KVS_ERR_BACKEND;
            }
            next = seen > limit_ / 2 ? limit_ : seen * 2;
        }
        if (int rc = mdb_env_set_mapsize(env_, size_t(next))) return code(rc, "mdb_env_set_mapsize");
        map_size_ = current_map_size();
        return 0;
    }

    // The handle of an existing database for a reader; KVS_ERR_NO_ENTRY
    // when the database does not exist (yet). Caller holds the gate.
    int read_dbi(std::string_view db, Handle &h)
    {
        LastDbi &last = t_last_dbi;
        if (last.backend == id_ && last.len == db.size() &&
            std::memcmp(last.name, db.data(), db.size()) == 0) {
            h = Handle{last.dbi, last.serial};
            return 0;
        }
        const int rc = find_read_dbi(db, h);
        if (rc == 0 && db.size() <= sizeof last.name) {
            std::memcpy(last.name, db.data(), db.size());
            last.len = static_cast<uint32_t>(db.size());
            last.dbi = h.dbi;
            last.serial = h.serial;
            last.backend = id_;
        }
        return rc;
    }

    int find_read_dbi(std::string_view db, Handle &h)
    {
        {
            std::shared_lock shared(dbi_mu_);
            if (cached(db, h)) return 0;
        }
        if (db.size() > kMaxKey) return KVS_ERR_NO_ENTRY;
        std::unique_lock lock(dbi_mu_);
        if (cached(db, h)) return 0;
        try {
            std::string name(db);
            Txn txn;
            if (int rc = code(txn.begin_read(env_), "mdb_txn_begin", db)) return rc;
            if (int rc = check_database(txn.get(), db)) return rc; // not cached: it may come later
            MDB_dbi dbi = 0;
            const int rc = mdb_dbi_open(txn.get(), name.c_str(), 0, &dbi);
            if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
            if (rc != 0) return code(rc, "mdb_dbi_open", db);
            if (int c = code(txn.commit(), "mdb_txn_commit", db)) return c; // the handle outlives a committed reader
            const uint64_t serial = published_.load(std::memory_order_relaxed) + 1;
            dbis_.emplace(std::move(name), Handle{dbi, serial});
            published_.store(serial, std::memory_order_release);
            h = Handle{dbi, serial};
            return 0;
        } catch (const std::bad_alloc &) {
            return failure(KVS_ERR_BACKEND, "out of memory opening database %.*s", int(db.size()), db.data());
        }
    }

    // How long data.mdb is and how many pages its newest meta page says it
    // holds.
    FileExtent extent() const
    {
        MDB_envinfo info{};
        mdb_env_info(env_, &info);
        struct stat st {};
        const uint64_t bytes = ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
        return FileExtent{bytes, uint64_t(info.me_last_pgno) + 1, page_size_};
    }

    // Checks the tree of database db before LMDB first walks it: 0 when it
    // is sound, KVS_ERR_NO_ENTRY when there is no such database, else
    // KVS_ERR_BACKEND with the damage as the cause.
    int check_database(MDB_txn *txn, std::string_view db)
    {
        MDB_val k = val_of(db), v{};
        const int rc = mdb_get(txn, main_dbi_, &k, &v);
        if (rc == MDB_NOTFOUND || rc == MDB_BAD_VALSIZE) return KVS_ERR_NO_ENTRY;
        if (rc != 0) return code(rc, "mdb_get", db);
        lmdb_file::Tree tree;
        std::string why = "its record in the main database is not a database's";
        if (lmdb_file::parse_tree(view_of(v), tree)) {
            const FileExtent e = extent();
            why = lmdb_file::check_tree(fd_, page_size_, std::min(e.pages, e.bytes / page_size_), tree,
                                        lmdb_file::Content::entries);
            if (why.empty()) return 0;
        }
        return failure(KVS_ERR_BACKEND, "database %.*s in %s is damaged: %s", int(db.size()), db.data(), dir_.c_str(),
                       why.c_str());
    }

    // One write transaction around body(txn, dbis): committed when body
    // returns 0, else aborted.
    template <class Body> int write(Body &&body)
    {
        if (settings_.read_only) return refuse_write(dir_);
        return gated([&] {
            WriteDbis dbis(*this); // destroyed after txn: its lock outlasts the transaction
            Txn txn;
            if (int rc = code(txn.begin_write(env_), "mdb_txn_begin (write)")) return rc;
            if (int rc = body(txn.get(), dbis)) return rc;
            if (int rc = code(txn.commit(), "mdb_txn_commit")) return rc;
            dbis.publish();
            return 0;
        });
    }

    // The names in the main database (one per named database).
    int names_in(MDB_txn *txn, std::vector<std::string> &names) const
    {
        try {
            Cursor cursor;
            if (int rc = code(cursor.open(txn, main_dbi_), "mdb_cursor_open of the main database")) return rc;
            MDB_val k{}, v{};
            int rc = cursor.get(k, v, MDB_FIRST);
            for (; rc == 0; rc = cursor.get(k, v, MDB_NEXT))
                names.emplace_back(static_cast<const char *>(k.mv_data), k.mv_size);
            return rc == MDB_NOTFOUND ? 0 : code(rc, "mdb_cursor_get of the main database");
        } catch (const std::bad_alloc &) {
            return failure(KVS_ERR_BACKEND, "out of memory listing the databases of %s", dir_.c_str());
        }
    }

    // append: try MDB_APPEND first, which takes only a key above the
    // database's last one; any other key is put the ordinary way.
    int put_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key, ByteView value,
               bool append = false) const
    {
        MDB_dbi dbi = 0;
        if (int rc = dbis.find(txn, db, true, dbi)) return rc;
        MDB_val k = val_of(key), v = val_of(value);
        int rc = append ? mdb_put(txn, dbi, &k, &v, MDB_APPEND) : MDB_KEYEXIST;
        if (rc == MDB_KEYEXIST) rc = mdb_put(txn, dbi, &k, &v, 0);
        return rc == MDB_BAD_VALSIZE ? KVS_ERR_INVALID_ARG : code(rc, "mdb_put", db);
    }

    int erase_quietly(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key) const
    {
        if (key.size() > kMaxKey) return 0;
        MDB_dbi dbi = 0;
        int rc = dbis.find(txn, db, false, dbi);
        if (rc == KVS_ERR_NO_ENTRY) return 0;
        if (rc != 0) return rc;
        MDB_val k = val_of(key);
        rc = mdb_del(txn, dbi, &k, nullptr);
        return rc == MDB_NOTFOUND ? 0 : code(rc, "mdb_del", db);
    }

    // Empties db; the name stays, and reads as an empty database as a
    // never-written one does.
    int clear_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db) const
    {
        MDB_dbi dbi = 0;
        int rc = dbis.find(txn, db, false, dbi);
        if (rc == KVS_ERR_NO_ENTRY) return 0;
        if (rc != 0) return rc;
        return code(mdb_drop(txn, dbi, 0), "mdb_drop", db);
    }

    MDB_env *const env_;
    const MDB_dbi main_dbi_;
    const uint64_t forks_; // g_forks when the environment was opened
    const uint64_t id_;
    const LmdbSettings settings_;
    const std::string dir_;
    const uint64_t limit_; // the most the map grows to
    const int fd_;         // data.mdb, LMDB's own descriptor
    const size_t page_size_;
    FileWatch watch_; // data.mdb replaced: the client opens the store again
    std::shared_mutex gate_;
    uint64_t map_size_;                    // changes with the gate held exclusively
    std::atomic<MDB_txn *> idle_{nullptr}; // a reset read-only transaction
    std::shared_mutex dbi_mu_;
    Dbis dbis_;
    std::atomic<uint64_t> published_{0}; // serial of the newest handle in dbis_
};

// Internal result of check_environment: writers committed twice since txn
// began, so neither meta page describes its state; check again.
constexpr int kCheckAgain = -3;

// The store's checks of a newly opened environment: data.mdb as long as
// its newest meta page says, and the main and free-page trees sound, in
// the state txn reads. 0, or KVS_ERR_BACKEND with the damage as the cause.
int check_environment(MDB_env *env, MDB_txn *txn, const std::string &dir, int fd, size_t page_size)
{
    MDB_envinfo info{};
    mdb_env_info(env, &info);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failure(KVS_ERR_BACKEND, "%s/data.mdb: %s", dir.c_str(), std::strerror(errno));
    const uint64_t need = (uint64_t(info.me_last_pgno) + 1) * page_size;
    if (uint64_t(st.st_size) < need)
        return failure(KVS_ERR_BACKEND,
                       "%s/data.mdb is damaged: it is %llu bytes long, its meta page says %llu (the file was cut "
                       "short)",
                       dir.c_str(), static_cast<unsigned long long>(st.st_size),
                       static_cast<unsigned long long>(need));
    lmdb_file::Meta meta;
    std::string why;
    if (!lmdb_file::read_meta(fd, page_size, mdb_txn_id(txn), meta, why)) {
        failure(KVS_ERR_BACKEND, "%s/data.mdb could not be checked: %s", dir.c_str(), why.c_str());
        return kCheckAgain;
    }
    const uint64_t pages = std::min<uint64_t>(meta.last_page + 1, uint64_t(st.st_size) / page_size);
    why = lmdb_file::check_tree(fd, page_size, pages, meta.main, lmdb_file::Content::names);
    if (why.empty()) why = lmdb_file::check_tree(fd, page_size, pages, meta.free_pages, lmdb_file::Content::free_pages);
    if (why.empty()) return 0;
    return failure(KVS_ERR_BACKEND, "%s/data.mdb is damaged: %s", dir.c_str(), why.c_str());
}

// Opens env's first read transaction, adopting a map another process has
// grown. LMDB's result.
int begin_first_read(MDB_env *env, Txn &txn)
{
    int rc = txn.begin_read(env);
    if (rc == MDB_MAP_RESIZED) {
        rc = mdb_env_set_mapsize(env, 0);
        if (rc == 0) rc = txn.begin_read(env);
    }
    return rc;
}

// Closes a descriptor at the end of its scope.
struct ScopedFd {
    int fd;
    ~ScopedFd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// What a reader finds in dir before LMDB opens it.
enum class Found { store, nothing, problem };

// Looks for the store of a reader: a directory holding a data.mdb it can
// read that is not empty. Only a path or file that does not exist is no
// store; anything else that keeps the reader out is a problem, its cause
// recorded.
Found reader_finds(const std::string &dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT) return Found::nothing;
        failure(KVS_ERR_BACKEND, "cannot look into the store directory %s: %s%s", dir.c_str(), std::strerror(e),
                e == EACCES ? " (a reader needs search access to it)" : "");
        return Found::problem;
    }
    if (!S_ISDIR(st.st_mode)) {
        failure(KVS_ERR_BACKEND, "store directory %s is not a directory", dir.c_str());
        return Found::problem;
    }
    const std::string data = dir + "/data.mdb";
    const ScopedFd f{::open(data.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        const int e = errno;
        if (e == ENOENT) return Found::nothing;
        if (e == EACCES && ::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) {
            failure(KVS_ERR_BACKEND, "cannot look into the store directory %s: %s (a reader needs search access to it)",
                    dir.c_str(), std::strerror(e));
            return Found::problem;
        }
        failure(KVS_ERR_BACKEND, "cannot read %s: %s%s", data.c_str(), std::strerror(e),
                e == EACCES ? " (a reader needs read access to data.mdb and write access to lock.mdb)" : "");
        return Found::problem;
    }
    if (::fstat(f.fd, &st) != 0) {
        failure(KVS_ERR_BACKEND, "%s: %s", data.c_str(), std::strerror(errno));
        return Found::problem;
    }
    if (!S_ISREG(st.st_mode)) {
        failure(KVS_ERR_BACKEND, "%s is not a regular file", data.c_str());
        return Found::problem;
    }
    if (st.st_size == 0) {
        failure(KVS_ERR_BACKEND, "%s is empty (0 bytes): it holds no store", data.c_str());
        return Found::problem;
    }
    return Found::store;
}

// After LMDB refused to open dir for want of permission: names the file
// and the access the process lacks (found by opening each as LMDB does).
void explain_denied(const std::string &dir, bool read_only)
{
    // Every process that opens the store takes a slot of the reader table
    // in lock.mdb.
    const char *const need = read_only ? " (a reader needs read access to data.mdb and write access to lock.mdb)"
                                       : " (a writer needs read and write access to data.mdb and lock.mdb)";
    const std::string data = dir + "/data.mdb", lock = dir + "/lock.mdb";
    {
        const ScopedFd f{::open(data.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC)};
        if (f.fd < 0 && errno != ENOENT) {
            const int e = errno;
            failure(KVS_ERR_BACKEND, "cannot %s %s: %s%s", read_only ? "read" : "write", data.c_str(),
                    std::strerror(e), need);
            return;
        }
    }
    const ScopedFd f{::open(lock.c_str(), O_RDWR | O_CLOEXEC)};
    const int e = errno;
    if (f.fd >= 0) return; // LMDB's own cause stands
    if (e == ENOENT)
        failure(KVS_ERR_BACKEND, "cannot make %s: %s (the first process that opens the store makes it: that needs "
                                 "write access to %s)", lock.c_str(), std::strerror(EACCES), dir.c_str());
    else
        failure(KVS_ERR_BACKEND, "cannot write %s: %s%s", lock.c_str(), std::strerror(e), need);
}

} // namespace

bool lmdb_available()
{
    return true;
}

std::unique_ptr<Backend> make_lmdb_backend(const LmdbSettings &settings, int *err)
{
    int dummy = 0;
    int &code = err != nullptr ? *err : dummy;
    code = KVS_ERR_BACKEND;
    const uint64_t start = lmdb_map_start(settings);
    if (settings.dir.empty() || start == 0 || uint64_t(size_t(settings.map_limit)) != settings.map_limit ||
        settings.max_dbs == 0 || settings.max_readers == 0) {
        failure(KVS_ERR_BACKEND, "LMDB store settings out of range (directory \"%s\")", settings.dir.c_str());
        return nullptr;
    }
    if (int err = kvs_admin_fill_standard_fds()) {
        failure(KVS_ERR_BACKEND, "opening /dev/null for a closed standard descriptor: %s", std::strerror(err));
        return nullptr;
    }
    try {
        if (settings.read_only) {
            const Found found = reader_finds(settings.dir);
            if (found == Found::problem) return nullptr;
            if (found == Found::nothing) {
                auto none = std::unique_ptr<Backend>(new (std::nothrow) AbsentStore(settings));
                if (none == nullptr) failure(KVS_ERR_BACKEND, "out of memory opening the store");
                else code = 0;
                return none;
            }
        } else if (make_dirs(settings.dir) != 0) {
            return nullptr;
        }
        // A file of another machine's layout is refused before LMDB reads
        // it, and before LMDB sets up lock.mdb for this machine.
        const std::string why = lmdb_file::check_format(settings.dir + "/data.mdb");
        if (!why.empty()) {
            failure(KVS_ERR_BACKEND, "%s/data.mdb cannot be opened here: %s", settings.dir.c_str(), why.c_str());
            return nullptr;
        }
    } catch (const std::bad_alloc &) {
        failure(KVS_ERR_BACKEND, "out of memory opening the store");
        return nullptr;
    }
    watch_forks();
    MDB_env *env = nullptr;
    if (int rc = mdb_env_create(&env)) {
        lmdb_code(rc, "mdb_env_create", {}, settings.dir, nullptr);
        return nullptr;
    }
    // Each step runs while the ones before succeeded; op names the last.
    int rc = 0;
    const char *op = "";
    auto step = [&](const char *name, auto &&call) {
        if (rc != 0) return;
        op = name;
        rc = call();
    };
    int fd = -1;
    MDB_stat st{};
    step("mdb_env_set_mapsize", [&] { return mdb_env_set_mapsize(env, size_t(start)); });
    step("mdb_env_set_maxdbs", [&] { return mdb_env_set_maxdbs(env, settings.max_dbs); });
    step("mdb_env_set_maxreaders", [&] { return mdb_env_set_maxreaders(env, settings.max_readers); });
    // A reader maps and opens data.mdb read-only: nothing it does can
    // write the data file.
    const unsigned open_flags = MDB_NOTLS | (settings.read_only ? MDB_RDONLY : 0u);
    step("mdb_env_open", [&] { return mdb_env_open(env, settings.dir.c_str(), open_flags, 0664); });
    // Slots of readers that died inside a read transaction would otherwise
    // keep their pages from being reused.
    step("mdb_reader_check", [&] {
        int dead = 0;
        return mdb_reader_check(env, &dead);
    });
    step("mdb_env_get_fd", [&] { return mdb_env_get_fd(env, &fd); });
    step("mdb_env_stat", [&] { return mdb_env_stat(env, &st); });
    MDB_dbi main_dbi = 0;
    int checked = kCheckAgain;
    for (int attempt = 0; rc == 0 && checked == kCheckAgain && attempt < 8; ++attempt) {
        Txn txn;
        step("mdb_txn_begin", [&] { return begin_first_read(env, txn); });
        if (rc == 0) checked = check_environment(env, txn.get(), settings.dir, fd, st.ms_psize);
        if (checked != 0) continue;
        step("mdb_dbi_open", [&] { return mdb_dbi_open(txn.get(), nullptr, 0, &main_dbi); });
        step("mdb_txn_commit", [&] { return txn.commit(); });
    }
    if (rc != 0 || checked != 0) {
        if (rc != 0) lmdb_code(rc, op, {}, settings.dir, env);
        mdb_env_close(env);
        if (rc == EACCES || rc == EPERM || rc == EROFS) explain_denied(settings.dir, settings.read_only);
        return nullptr;
    }
    auto backend =
        std::unique_ptr<LmdbBackend>(new (std::nothrow) LmdbBackend(env, main_dbi, settings, fd, st.ms_psize));
    if (backend == nullptr) {
        failure(KVS_ERR_BACKEND, "out of memory opening the store");
        mdb_env_close(env);
        return nullptr;
    }
    backend->make_idle();
    code = 0;
    return backend;
}

} // namespace lagm::kvs
