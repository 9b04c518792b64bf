// LMDB backend: every database name is a named LMDB database inside one
// environment directory, shared by every process that opens it (many
// readers and one writer at a time, each process with its own handle).
// A reader opens the environment read-only and makes nothing; a writer
// opens it read-write. Either watches data.mdb's identity
// (kvs_file_watch.h) so that the client opens a replaced store again.
//
// The backend is made of parts with one job each, declared in the order
// they depend on one another (and destroyed in the reverse):
//   kvs_lmdb_env.h       the environment and its opening
//   kvs_lmdb_check.h     the structure checks before LMDB reads
//   kvs_lmdb_handles.h   the database handles, opened once per process
//   kvs_lmdb_readers.h   the idle read transaction and read scopes
//   kvs_lmdb_gate.h      the map-growth gate every operation runs inside
//   kvs_lmdb_write.h     the write path
//   kvs_lmdb_snapshot.h  the walks' copies
// Lock order, outermost first: the gate, then the handle cache's lock.
//
// Every LMDB failure comes back as KVS_ERR_BACKEND, its cause recorded for
// kvs_last_error.
#include <lmdb.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kvs.h"
#include "kvs_backend.h"
#include "kvs_file_watch.h"
#include "kvs_lmdb_check.h"
#include "kvs_lmdb_env.h"
#include "kvs_lmdb_gate.h"
#include "kvs_lmdb_handles.h"
#include "kvs_lmdb_readers.h"
#include "kvs_lmdb_snapshot.h"
#include "kvs_lmdb_write.h"
#include "kvs_thread.h"

namespace lagm::kvs {
namespace {

using namespace lmdb;

class LmdbBackend final : public Backend {
public:
    LmdbBackend(const OpenedEnv &opened, const LmdbSettings &settings)
        : env_(opened, settings), handles_(env_), readers_(env_, handles_), gate_(env_, readers_),
          writer_(env_, gate_, handles_), watch_(settings.dir + "/data.mdb", opened.fd)
    {
    }

    const char *name() const override { return "lmdb"; }

    bool serves(Access access) override
    {
        return (access == Access::read || !env_.settings.read_only) && !watch_.changed();
    }
    void look_now() override { watch_.look_now(); }
    const LmdbSettings *lmdb_settings() const override { return &env_.settings; }

    int get(StoreThread &t, std::string_view db, ByteView key, EntrySink &out) override
    {
        if (key.size() > kMaxKey) return KVS_ERR_NO_ENTRY; // can never have been written
        return gate_.gated(t.lmdb, [&]() __attribute__((always_inline)) {
            ReaderPool::ReadTxn txn(readers_, t.lmdb.scope);
            ByteView value;
            if (int rc = lookup(t.lmdb, txn, db, key, value)) return rc;
            // LMDB is done with the key: out.take may overwrite its storage.
            return out.take(key, value) ? 0 : KVS_ERR_BACKEND;
        });
    }

    // Inside the thread's read scope, whose transaction keeps the value's
    // pages as they are and whose hold of the gate keeps the map in place,
    // until the scope ends; a later read of the thread may drop the
    // transaction for a resize (gated_in_scope), after the value's lifetime.
    int get_view(StoreThread &t, std::string_view db, ByteView key, ByteView &value) override
    {
        LmdbThread &l = t.lmdb;
        if (!readers_.in_scope(l.scope)) return kNoView;
        if (key.size() > kMaxKey) return KVS_ERR_NO_ENTRY;
        // A read of the database the thread read last: the handle is at
        // hand, and the scope holds the gate. Anything but a value or its
        // absence goes the whole way below, which reads again (resizing
        // the map if need be) and reports.
        Handle h{};
        ReaderPool::ReadTxn txn(readers_, l.scope); // the scope's, kept past this read
        if (handles_.noted(l.last, db, h) && !env_.forked() && txn.begin(h.serial) == 0) [[likely]] {
            MDB_val mk = val_of(key), mv{};
            const int rc = mdb_get(txn.get(), h.dbi, &mk, &mv);
            if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
            if (rc == 0) {
                if (int bad = implausible(env_, gate_.map_size(), db, mk, mv)) return bad;
                value = view_of(mv);
                return 0;
            }
        }
        return gate_.gated(l, [&]() __attribute__((always_inline)) {
            ReaderPool::ReadTxn txn(readers_, t.lmdb.scope);
            return lookup(t.lmdb, txn, db, key, value);
        });
    }

    int walk_begin(std::string_view db, WalkPin &pin) override
    {
        LmdbThread &t = store_thread().lmdb;
        return gate_.gated(t, [&] {
            Handle h{};
            const int rc = handles_.read_dbi(t.last, db, h);
            if (rc == KVS_ERR_NO_ENTRY) {
                pin.reset();
                return 0;
            }
            if (rc != 0) return rc;
            return copy_database(env_, h.dbi, db, gate_.map_size(), pin);
        });
    }

    int walk_next(const WalkPin &pin, const ByteView *after, size_t &hint, EntrySink &out) override
    {
        return snapshot_next(pin, after, hint, out);
    }

    int visit(StoreThread &t, std::string_view db, EntryVisitor &visitor) override
    {
        // A grown map is met only where the transaction begins, before any
        // entry is handed over, so that the gate may run the visit again.
        return gate_.gated(t.lmdb, [&] {
            Handle h{};
            const int rc = handles_.read_dbi(t.lmdb.last, db, h);
            if (rc == KVS_ERR_NO_ENTRY) return 0;
            if (rc != 0) return rc;
            return visit_database(env_, h.dbi, db, gate_.map_size(), visitor);
        });
    }

    int put(std::string_view db, ByteView key, ByteView value) override { return writer_.put(db, key, value); }
    int erase(std::string_view db, ByteView key) override { return writer_.erase(db, key); }
    int clear(std::string_view db) override { return writer_.clear(db); }
    int clear_all() override { return writer_.clear_all(); }
    int apply(const WriteLog &ops) override { return writer_.apply(ops); }

    int list(std::vector<std::string> &names) override
    {
        return gate_.gated([&] {
            Txn txn;
            if (int rc = env_.code(txn.begin_read(env_.env), "mdb_txn_begin")) return rc;
            return writer_.names_in(txn.get(), names);
        });
    }

    // The id of the transaction a read begun now sees: LMDB publishes it
    // to readers once the commit is complete. (The newest meta page, which
    // mdb_env_info reports, names a commit a little before readers can
    // see it: a token taken from it could name a state the next read does
    // not yet show.) The process's idle read transaction is renewed and
    // reset; nothing is written to data.mdb.
    int commit_token(StoreThread &t, uint64_t &commit) override
    {
        return gate_.gated(t.lmdb, [&] {
            ReaderPool::ReadTxn txn(readers_, t.lmdb.scope);
            if (int rc = txn.begin(0)) return rc;
            commit = mdb_txn_id(txn.get());
            return 0;
        });
    }

    void read_scope_begin(StoreThread &t) override
    {
        if (readers_.scope_begin(t.lmdb.scope)) gate_.lock_shared();
    }

    void read_scope_end(StoreThread &t) override
    {
        if (readers_.scope_end(t.lmdb.scope)) gate_.unlock_shared();
    }

    void make_idle() { readers_.make_idle(); }

private:
    // The value of key in db, read in txn, its bytes valid while txn
    // lives. Runs inside the gate.
    int lookup(LmdbThread &t, ReaderPool::ReadTxn &txn, std::string_view db, ByteView key, ByteView &value)
    {
        Handle h{};
        if (int rc = handles_.read_dbi(t.last, db, h)) return rc;
        if (int rc = txn.begin(h.serial)) return rc;
        MDB_val mk = val_of(key), mv{};
        const int rc = mdb_get(txn.get(), h.dbi, &mk, &mv);
        if (rc == MDB_NOTFOUND) return KVS_ERR_NO_ENTRY;
        if (rc != 0) return env_.code(rc, "mdb_get", db);
        if (int bad = implausible(env_, gate_.map_size(), db, mk, mv)) return bad;
        value = view_of(mv);
        return 0;
    }

    LmdbEnv env_;
    HandleCache handles_;
    ReaderPool readers_;
    MapGate gate_;
    Writer writer_;
    FileWatch watch_; // data.mdb replaced: the client opens the store again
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
    OpenedEnv opened{};
    std::unique_ptr<Backend> absent;
    code = open_environment(settings, opened, absent);
    if (code != 0 || absent != nullptr) return absent;
    auto backend = std::unique_ptr<LmdbBackend>(new (std::nothrow) LmdbBackend(opened, settings));
    if (backend == nullptr) {
        code = failure(KVS_ERR_BACKEND, "out of memory opening the store");
        mdb_env_close(opened.env);
        return nullptr;
    }
    backend->make_idle();
    return backend;
}

} // namespace lagm::kvs
