#include "kvs_lmdb_readers.h"

#include <algorithm>

namespace lagm::kvs::lmdb {
namespace {

// The calling thread's read scope: the backend (LmdbEnv::id) whose gate it
// holds, the transaction of its reads (null until the first) and the serial
// of the newest handle that transaction knows. Plain data.
struct ReadScope {
    uint64_t backend; // 0: no scope
    MDB_txn *txn;
    uint64_t handles;
};
thread_local ReadScope t_read_scope;

} // namespace

void ReaderPool::make_idle()
{
    MDB_txn *txn = nullptr;
    if (begin_read(env_.env, &txn) == 0) give_back(txn);
}

void ReaderPool::drop_idle()
{
    if (MDB_txn *idle = idle_.exchange(nullptr)) mdb_txn_abort(idle);
}

bool ReaderPool::scope_begin()
{
    ReadScope &s = t_read_scope;
    if (s.backend != 0 || env_.forked()) return false;
    s = ReadScope{env_.id, nullptr, 0};
    return true;
}

bool ReaderPool::scope_end()
{
    ReadScope &s = t_read_scope;
    if (s.backend != env_.id) return false;
    const bool forked = env_.forked();
    if (s.txn != nullptr && !forked) give_back(s.txn); // a child must not touch it
    s = ReadScope{0, nullptr, 0};
    return !forked;
}

bool ReaderPool::in_scope() const
{
    return t_read_scope.backend == env_.id;
}

void ReaderPool::abandon_scope_txn()
{
    ReadScope &s = t_read_scope;
    if (s.txn != nullptr) mdb_txn_abort(s.txn);
    s.txn = nullptr;
}

int ReaderPool::ReadTxn::begin(uint64_t serial)
{
    ReadScope &s = t_read_scope;
    if (s.backend != p_.env_.id) return p_.take(&txn_);
    scoped_ = true;
    if (s.txn == nullptr) {
        const uint64_t known = p_.handles_.published();
        if (int rc = p_.take(&s.txn)) return rc;
        s.handles = std::max(known, serial);
    } else if (serial > s.handles) {
        if (int rc = p_.renew_scope(s.txn, s.handles, serial)) return rc;
    }
    txn_ = s.txn;
    return 0;
}

int ReaderPool::take(MDB_txn **txn)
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
    return env_.code(begin_read(env_.env, txn), "mdb_txn_begin");
}

void ReaderPool::give_back(MDB_txn *txn)
{
    mdb_txn_reset(txn);
    MDB_txn *none = nullptr;
    if (!idle_.compare_exchange_strong(none, txn)) mdb_txn_abort(txn);
}

// It sees the scope's state unless a writer committed in between; then the
// scope's later reads see the newer one.
int ReaderPool::renew_scope(MDB_txn *&txn, uint64_t &handles, uint64_t serial)
{
    const uint64_t known = handles_.published();
    MDB_txn *fresh = nullptr;
    if (int rc = take(&fresh)) return rc;
    give_back(txn);
    txn = fresh;
    handles = std::max(known, serial);
    return 0;
}

} // namespace lagm::kvs::lmdb
