// LMDB backend: every database name is a named LMDB database inside one
// environment directory, shared by every process that opens it (many
// readers and one writer at a time, each process with its own handle).
//
// Reads run in read-only transactions that end before the call returns
// (MDB_NOTLS: any thread may run them). A keyed read leaves its
// transaction reset (no state seen, no pages pinned) for the next keyed
// read of any thread to renew, so a process holds at most one reader slot
// between calls. The keyed reads of a thread's read scope
// (kvs_read_scope_begin) share one transaction, made at the scope's first
// read and reset at its end. A scope holds the resize gate shared for its
// length (its calls then skip it): a map resize, which needs every
// transaction of the process ended, waits for the open scopes to end. A walk copies the database at its first step, in one
// read-only transaction, so that it sees one committed state whole and
// holds no reader slot while the caller takes its time. Writes run in one
// write transaction each; LMDB lets one writer at a time in.
//
// Database handles (MDB_dbi) are opened once per process and kept. LMDB
// wants handle opening serialised within the process, and a handle opened
// by a transaction is usable by others only after that transaction has
// ended: dbi_mu_ is held exclusively from the first opening until then.
//
// Every LMDB failure comes back as KVS_ERR_BACKEND.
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
#include "kvs_backend.h"

namespace lagm::kvs {
namespace {

// Internal result: another process grew the map beyond this one's view;
// the operation adopts the new size and runs again.
constexpr int kMapResized = -1;
// LMDB's own limit for keys (and database names) without MDB_DUPSORT.
constexpr size_t kMaxKey = 511;

int backend_code(int rc)
{
    if (rc == 0) return 0;
    return rc == MDB_MAP_RESIZED ? kMapResized : KVS_ERR_BACKEND;
}

// Every backend object gets its own id, so that a thread's note of the
// handle it read through last never applies to another environment.
std::atomic<uint64_t> g_backend_ids{0};

// The database a thread read last and its handle: reads of one database in
// a row skip the handle table's lock and lookup. Plain data, so that the
// thread_local needs no destructor. A handle stays valid as long as its
// backend: handles are never closed while it lives.
struct LastDbi {
    uint64_t backend; // id of the backend the handle belongs to; 0: none
    uint32_t len;
    MDB_dbi dbi;
    char name[kMaxKey];
};
thread_local LastDbi t_last_dbi;

// The calling thread's read scope: the backend whose gate it holds and the
// transaction of its reads (null until the first). Plain data.
struct ReadScope {
    uint64_t backend; // id of the backend; 0: no scope
    MDB_txn *txn;
};
thread_local ReadScope t_read_scope;

MDB_val val_of(ByteView b)
{
    return MDB_val{b.size(), const_cast<uint8_t *>(b.data())};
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

// Makes dir and its missing parents; true when dir is a directory then.
bool make_dirs(const std::string &dir)
{
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A transaction that is aborted unless committed.
class Txn {
public:
    Txn() = default;
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;
    ~Txn() { abort(); }

    int begin(MDB_env *env, unsigned flags) { return backend_code(mdb_txn_begin(env, nullptr, flags, &txn_)); }
    MDB_txn *get() const { return txn_; }
    int commit() { return backend_code(mdb_txn_commit(std::exchange(txn_, nullptr))); }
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
    int open(MDB_txn *txn, MDB_dbi dbi) { return backend_code(mdb_cursor_open(txn, dbi, &cursor_)); }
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

using Dbis = std::map<std::string, MDB_dbi, std::less<>>;

class LmdbBackend final : public Backend {
public:
    LmdbBackend(MDB_env *env, MDB_dbi main_dbi)
        : env_(env), main_dbi_(main_dbi), forks_(g_forks.load(std::memory_order_relaxed)),
          id_(g_backend_ids.fetch_add(1, std::memory_order_relaxed) + 1)
    {
    }
    ~LmdbBackend() override
    {
        drop_idle();
        mdb_env_close(env_);
    }

    const char *name() const override { return "lmdb"; }

    int get(std::string_view db, ByteView key, EntrySink &out) override
    {
        if (key.size() > kMaxKey) return KVS_ERR_NO_ENTRY; // can never have been written
        // The key may lie in storage that out.take overwrites.
        std::array<uint8_t, kMaxKey> key_copy;
        std::copy(key.begin(), key.end(), key_copy.begin());
        const ByteView k(key_copy.data(), key.size());
        return gated([&] {
            MDB_dbi dbi = 0;
            if (int rc = read_dbi(db, dbi)) return rc;
            ReadTxn txn(*this);
            if (int rc = txn.begin()) return rc;
            MDB_val mk = val_of(k), mv{};
            const int rc = mdb_get(txn.get(), dbi, &mk, &mv);
            if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
            if (rc != 0) return backend_code(rc);
            return out.take(k, view_of(mv)) ? 0 : KVS_ERR_BACKEND;
        });
    }

    int walk_begin(std::string_view db, WalkPin &pin) override
    {
        return gated([&] {
            MDB_dbi dbi = 0;
            int rc = read_dbi(db, dbi);
            if (rc == KVS_ERR_NO_ENTRY) {
                pin.reset();
                return 0;
            }
            if (rc != 0) return rc;
            try {
                auto copy = std::make_shared<Snapshot>();
                Txn txn;
                if ((rc = txn.begin(env_, MDB_RDONLY))) return rc;
                Cursor cursor;
                if ((rc = cursor.open(txn.get(), dbi))) return rc;
                MDB_val k{}, v{};
                for (rc = cursor.get(k, v, MDB_FIRST); rc == 0; rc = cursor.get(k, v, MDB_NEXT))
                    copy->add(view_of(k), view_of(v));
                if (rc != MDB_NOTFOUND) return backend_code(rc);
                pin = std::move(copy);
                return 0;
            } catch (const std::bad_alloc &) {
                return KVS_ERR_BACKEND;
            }
        });
    }

    int walk_next(const WalkPin &pin, const ByteView *after, EntrySink &out) override
    {
        const auto *copy = static_cast<const Snapshot *>(pin.get());
        if (copy == nullptr) return KVS_ERR_NO_MORE;
        auto it = copy->entries.begin();
        if (after != nullptr)
            it = std::upper_bound(copy->entries.begin(), copy->entries.end(), *after,
                                  [&](ByteView a, const Snapshot::Entry &e) {
                                      return key_less(a, copy->key(e));
                                  });
        if (it == copy->entries.end()) return KVS_ERR_NO_MORE;
        return out.take(copy->key(*it), copy->value(*it)) ? 0 : KVS_ERR_BACKEND;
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
            return rc == MDB_NOTFOUND ? KVS_ERR_NO_ENTRY : backend_code(rc);
        });
    }

    int clear(std::string_view db) override
    {
        return write([&](MDB_txn *txn, WriteDbis &dbis) { return clear_in(txn, dbis, db); });
    }

    int clear_all() override
    {
        return write([&](MDB_txn *txn, WriteDbis &dbis) {
            // The main database holds one entry per named database.
            std::vector<std::string> names;
            try {
                Cursor cursor;
                if (int rc = cursor.open(txn, main_dbi_)) return rc;
                MDB_val k{}, v{};
                int rc = cursor.get(k, v, MDB_FIRST);
                for (; rc == 0; rc = cursor.get(k, v, MDB_NEXT))
                    names.emplace_back(static_cast<const char *>(k.mv_data), k.mv_size);
                if (rc != MDB_NOTFOUND) return backend_code(rc);
            } catch (const std::bad_alloc &) {
                return KVS_ERR_BACKEND;
            }
            for (const std::string &n : names) {
                // Not a C string (names hold no NUL), or not a database:
                // nothing this store wrote.
                if (n.find('\0') != std::string::npos) continue;
                if (int rc = clear_in(txn, dbis, n)) return rc;
            }
            return 0;
        });
    }

    int apply(std::span<const WriteOp> ops) override
    {
        if (ops.empty()) return 0;
        for (const WriteOp &op : ops)
            if (op.kind == WriteOp::Kind::put && op.key.size() > kMaxKey) return KVS_ERR_INVALID_ARG;
        return write([&](MDB_txn *txn, WriteDbis &dbis) {
            for (const WriteOp &op : ops) {
                int rc = 0;
                switch (op.kind) {
                case WriteOp::Kind::put:
                    rc = put_in(txn, dbis, op.db, ByteView(op.key), ByteView(op.value));
                    break;
                case WriteOp::Kind::erase:
                    rc = erase_quietly(txn, dbis, op.db, ByteView(op.key));
                    break;
                case WriteOp::Kind::clear:
                    rc = clear_in(txn, dbis, op.db);
                    break;
                }
                if (rc != 0) return rc;
            }
            return 0;
        });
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
        // In a read scope, the scope's transaction (made here at its first
        // read), which outlives this object.
        int begin()
        {
            ReadScope &s = t_read_scope;
            if (s.backend != b_.id_) return b_.take(&txn_);
            scoped_ = true;
            if (s.txn == nullptr) {
                if (int rc = b_.take(&s.txn)) return rc;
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
        return backend_code(mdb_txn_begin(env_, nullptr, MDB_RDONLY, txn));
    }

    // Resets txn and keeps it as the idle one (or ends it when there is one).
    void give_back(MDB_txn *txn)
    {
        mdb_txn_reset(txn);
        MDB_txn *none = nullptr;
        if (!idle_.compare_exchange_strong(none, txn)) mdb_txn_abort(txn);
    }

public:
    void read_scope_begin() override
    {
        ReadScope &s = t_read_scope;
        if (s.backend != 0 || g_forks.load(std::memory_order_relaxed) != forks_) return;
        gate_.lock_shared();
        s = ReadScope{id_, nullptr};
    }

    void read_scope_end() override
    {
        ReadScope &s = t_read_scope;
        if (s.backend != id_) return;
        const bool forked = g_forks.load(std::memory_order_relaxed) != forks_;
        if (s.txn != nullptr && !forked) give_back(s.txn); // a child must not touch it
        s = ReadScope{0, nullptr};
        if (!forked) gate_.unlock_shared();
    }

private:

public:
    // Leaves a reset read-only transaction idle, made when the environment
    // is opened, so that keyed reads allocate nothing of their own.
    void make_idle()
    {
        MDB_txn *txn = nullptr;
        if (mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn) == 0) give_back(txn);
    }

private:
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
            if (!lock_.owns_lock()) {
                std::shared_lock shared(b_.dbi_mu_);
                if (b_.cached(db, dbi)) return 0;
            }
            if (!lock_.owns_lock()) lock_.lock(); // held until the transaction is over
            if (b_.cached(db, dbi)) return 0;
            for (const auto &[name, handle] : opened_)
                if (name == db) {
                    dbi = handle;
                    return 0;
                }
            try {
                std::string name(db);
                const int rc = mdb_dbi_open(txn, name.c_str(), create ? MDB_CREATE : 0u, &dbi);
                if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
                if (rc == MDB_BAD_VALSIZE) return create ? KVS_ERR_INVALID_ARG : KVS_ERR_NO_ENTRY;
                if (rc != 0) return backend_code(rc);
                opened_.emplace_back(std::move(name), dbi);
                return 0;
            } catch (const std::bad_alloc &) {
                return KVS_ERR_BACKEND;
            }
        }

        // After a commit: the handles opened are everyone's now.
        void publish()
        {
            for (auto &[name, handle] : opened_) {
                try {
                    b_.dbis_.emplace(std::move(name), handle);
                } catch (const std::bad_alloc &) {
                    // Not cached: the next opening of the name finds the same handle.
                }
            }
        }

    private:
        LmdbBackend &b_;
        std::unique_lock<std::shared_mutex> lock_;
        std::vector<std::pair<std::string, MDB_dbi>> opened_;
    };

    // Caller holds dbi_mu_.
    bool cached(std::string_view db, MDB_dbi &dbi) const
    {
        auto it = dbis_.find(db);
        if (it == dbis_.end()) return false;
        dbi = it->second;
        return true;
    }

    // Runs op with the gate held shared; when op meets a map grown by
    // another process, adopts the new size (no transaction of this process
    // may run meanwhile) and runs op once more.
    template <class Op> int gated(Op &&op)
    {
        // An environment handle must not be used after fork().
        if (g_forks.load(std::memory_order_relaxed) != forks_) return KVS_ERR_BACKEND;
        if (t_read_scope.backend == id_) return gated_in_scope(op);
        for (int attempt = 0; attempt < 2; ++attempt) {
            int rc;
            {
                std::shared_lock gate(gate_);
                rc = op();
            }
            if (rc != kMapResized) return rc;
            if (adopt_grown_map() != 0) return KVS_ERR_BACKEND;
        }
        return KVS_ERR_BACKEND;
    }

    // Adopts the map size another process has grown the environment to,
    // with the gate held exclusively and no transaction of this process
    // alive: the caller holds no share of the gate.
    int adopt_grown_map()
    {
        std::unique_lock gate(gate_);
        drop_idle();
        return mdb_env_set_mapsize(env_, 0);
    }

    // gated() inside the thread's read scope, which holds the gate shared
    // already. Adopting a grown map needs the gate alone: the scope gives
    // up its transaction (its later reads see a newer state) and its hold
    // for the resize, which waits for the other open scopes to end.
    template <class Op> int gated_in_scope(Op &&op)
    {
        const int rc = op();
        if (rc != kMapResized) return rc;
        ReadScope &s = t_read_scope;
        if (s.txn != nullptr) mdb_txn_abort(s.txn);
        s.txn = nullptr;
        gate_.unlock_shared();
        const int set = adopt_grown_map();
        gate_.lock_shared();
        if (set != 0) return KVS_ERR_BACKEND;
        const int again = op();
        return again == kMapResized ? KVS_ERR_BACKEND : again;
    }

    // The handle of an existing database for a reader; KVS_ERR_NO_ENTRY
    // when the database does not exist (yet). Caller holds the gate.
    int read_dbi(std::string_view db, MDB_dbi &dbi)
    {
        LastDbi &last = t_last_dbi;
        if (last.backend == id_ && last.len == db.size() &&
            std::memcmp(last.name, db.data(), db.size()) == 0) {
            dbi = last.dbi;
            return 0;
        }
        const int rc = find_read_dbi(db, dbi);
        if (rc == 0 && db.size() <= sizeof last.name) {
            std::memcpy(last.name, db.data(), db.size());
            last.len = static_cast<uint32_t>(db.size());
            last.dbi = dbi;
            last.backend = id_;
        }
        return rc;
    }

    int find_read_dbi(std::string_view db, MDB_dbi &dbi)
    {
        {
            std::shared_lock shared(dbi_mu_);
            if (cached(db, dbi)) return 0;
        }
        if (db.size() > kMaxKey) return KVS_ERR_NO_ENTRY;
        std::unique_lock lock(dbi_mu_);
        if (cached(db, dbi)) return 0;
        try {
            std::string name(db);
            Txn txn;
            if (int rc = txn.begin(env_, MDB_RDONLY)) return rc;
            const int rc = mdb_dbi_open(txn.get(), name.c_str(), 0, &dbi);
            if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY; // not cached: it may come later
            if (rc != 0) return backend_code(rc);
            if (int c = txn.commit()) return c; // the handle outlives a committed reader
            dbis_.emplace(std::move(name), dbi);
            return 0;
        } catch (const std::bad_alloc &) {
            return KVS_ERR_BACKEND;
        }
    }

    // One write transaction around body(txn, dbis): committed when body
    // returns 0, else aborted.
    template <class Body> int write(Body &&body)
    {
        return gated([&] {
            WriteDbis dbis(*this); // destroyed after txn: its lock outlasts the transaction
            Txn txn;
            if (int rc = txn.begin(env_, 0)) return rc;
            if (int rc = body(txn.get(), dbis)) return rc;
            if (int rc = txn.commit()) return rc;
            dbis.publish();
            return 0;
        });
    }

    static int put_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key, ByteView value)
    {
        MDB_dbi dbi = 0;
        if (int rc = dbis.find(txn, db, true, dbi)) return rc;
        MDB_val k = val_of(key), v = val_of(value);
        const int rc = mdb_put(txn, dbi, &k, &v, 0);
        return rc == MDB_BAD_VALSIZE ? KVS_ERR_INVALID_ARG : backend_code(rc);
    }

    static int erase_quietly(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key)
    {
        if (key.size() > kMaxKey) return 0;
        MDB_dbi dbi = 0;
        int rc = dbis.find(txn, db, false, dbi);
        if (rc == KVS_ERR_NO_ENTRY) return 0;
        if (rc != 0) return rc;
        MDB_val k = val_of(key);
        rc = mdb_del(txn, dbi, &k, nullptr);
        return rc == MDB_NOTFOUND ? 0 : backend_code(rc);
    }

    // Empties db; the name stays, and reads as an empty database as a
    // never-written one does.
    static int clear_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db)
    {
        MDB_dbi dbi = 0;
        int rc = dbis.find(txn, db, false, dbi);
        if (rc == KVS_ERR_NO_ENTRY) return 0;
        if (rc != 0) return rc;
        return backend_code(mdb_drop(txn, dbi, 0));
    }

    MDB_env *const env_;
    const MDB_dbi main_dbi_;
    const uint64_t forks_; // g_forks when the environment was opened
    const uint64_t id_;
    std::shared_mutex gate_;
    std::atomic<MDB_txn *> idle_{nullptr}; // a reset read-only transaction
    std::shared_mutex dbi_mu_;
    Dbis dbis_;
};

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
    if (settings.dir.empty() || settings.map_size == 0 || uint64_t(size_t(settings.map_size)) != settings.map_size ||
        settings.max_dbs == 0)
        return nullptr;
    try {
        if (!make_dirs(settings.dir)) return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    watch_forks();
    MDB_env *env = nullptr;
    if (mdb_env_create(&env) != 0) return nullptr;
    MDB_dbi main_dbi = 0;
    int rc = mdb_env_set_mapsize(env, size_t(settings.map_size));
    if (rc == 0) rc = mdb_env_set_maxdbs(env, settings.max_dbs);
    if (rc == 0) rc = mdb_env_open(env, settings.dir.c_str(), MDB_NOTLS, 0664);
    // Slots of readers that died inside a read transaction would otherwise
    // keep their pages from being reused.
    int dead = 0;
    if (rc == 0) rc = mdb_reader_check(env, &dead);
    if (rc == 0) {
        Txn txn;
        rc = txn.begin(env, MDB_RDONLY);
        if (rc == kMapResized) {
            rc = mdb_env_set_mapsize(env, 0);
            if (rc == 0) rc = txn.begin(env, MDB_RDONLY);
        }
        if (rc == 0) rc = mdb_dbi_open(txn.get(), nullptr, 0, &main_dbi);
        if (rc == 0) rc = txn.commit();
    }
    if (rc != 0) {
        mdb_env_close(env);
        return nullptr;
    }
    auto backend = std::unique_ptr<LmdbBackend>(new (std::nothrow) LmdbBackend(env, main_dbi));
    if (backend == nullptr) {
        mdb_env_close(env);
        return nullptr;
    }
    backend->make_idle();
    code = 0;
    return backend;
}

} // namespace lagm::kvs
