#include "kvs_lmdb_readers.h"

#include <algorithm>

namespace lagm::kvs::lmdb {
void ReaderPool::make_idle()
{
    MDB_txn *txn = nullptr;
    if (begin_read(env_.env, &txn) == 0) give_back(txn);
}

void ReaderPool::drop_idle()
{
    if (MDB_txn *idle = idle_.exchange(nullptr)) mdb_txn_abort(idle);
}

bool ReaderPool::scope_begin(Scope &s)
{
    if (s.backend != 0 || env_.forked()) return false;
    s = Scope{env_.id, nullptr, 0};
    return true;
}

bool ReaderPool::scope_end(Scope &s)
{
    if (s.backend != env_.id) return false;
    const bool forked = env_.forked();
    if (s.txn != nullptr && !forked) give_back(s.txn); // a child must not touch it
    s = Scope{0, nullptr, 0};
    return !forked;
}

void ReaderPool::abandon_scope_txn(Scope &s)
{
    if (s.txn != nullptr) mdb_txn_abort(s.txn);
    s.txn = nullptr;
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
