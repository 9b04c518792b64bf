#include "kvs_lmdb_write.h"

#include <algorithm>
#include <new>

#include "kvs.h"

namespace lagm::kvs::lmdb {

template <class Body> int Writer::write(Body &&body)
{
    if (env_.settings.read_only) return refuse_write(env_.dir);
    return gate_.gated([&] {
        WriteDbis dbis(handles_); // destroyed after txn: its lock outlasts the transaction
        Txn txn;
        if (int rc = env_.code(txn.begin_write(env_.env), "mdb_txn_begin (write)")) return rc;
        if (int rc = body(txn.get(), dbis)) return rc;
        if (int rc = env_.code(txn.commit(), "mdb_txn_commit")) return rc;
        dbis.publish();
        return 0;
    });
}

int Writer::put(std::string_view db, ByteView key, ByteView value)
{
    if (key.size() > kMaxKey) return KVS_ERR_INVALID_ARG;
    return write([&](MDB_txn *txn, WriteDbis &dbis) { return put_in(txn, dbis, db, key, value); });
}

int Writer::erase(std::string_view db, ByteView key)
{
    if (key.size() > kMaxKey) return KVS_ERR_NO_ENTRY;
    return write([&](MDB_txn *txn, WriteDbis &dbis) {
        MDB_dbi dbi = 0;
        if (int rc = dbis.find(txn, db, false, dbi)) return rc;
        MDB_val k = val_of(key);
        const int rc = mdb_del(txn, dbi, &k, nullptr);
        return rc == MDB_NOTFOUND ? KVS_ERR_NO_ENTRY : env_.code(rc, "mdb_del", db);
    });
}

int Writer::clear(std::string_view db)
{
    return write([&](MDB_txn *txn, WriteDbis &dbis) { return clear_in(txn, dbis, db); });
}

int Writer::clear_all()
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

int Writer::apply(const WriteLog &ops)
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

int Writer::names_in(MDB_txn *txn, std::vector<std::string> &names) const
{
    try {
        Cursor cursor;
        if (int rc = env_.code(cursor.open(txn, env_.main_dbi), "mdb_cursor_open of the main database")) return rc;
        MDB_val k{}, v{};
        int rc = cursor.get(k, v, MDB_FIRST);
        for (; rc == 0; rc = cursor.get(k, v, MDB_NEXT))
            names.emplace_back(static_cast<const char *>(k.mv_data), k.mv_size);
        return rc == MDB_NOTFOUND ? 0 : env_.code(rc, "mdb_cursor_get of the main database");
    } catch (const std::bad_alloc &) {
        return failure(KVS_ERR_BACKEND, "out of memory listing the databases of %s", env_.dir.c_str());
    }
}

// append: try MDB_APPEND first, which takes only a key above the
// database's last one; any other key is put the ordinary way.
int Writer::put_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key, ByteView value,
           bool append) const
{
    MDB_dbi dbi = 0;
    if (int rc = dbis.find(txn, db, true, dbi)) return rc;
    MDB_val k = val_of(key), v = val_of(value);
    int rc = append ? mdb_put(txn, dbi, &k, &v, MDB_APPEND) : MDB_KEYEXIST;
    if (rc == MDB_KEYEXIST) rc = mdb_put(txn, dbi, &k, &v, 0);
    return rc == MDB_BAD_VALSIZE ? KVS_ERR_INVALID_ARG : env_.code(rc, "mdb_put", db);
}

int Writer::erase_quietly(MDB_txn *txn, WriteDbis &dbis, std::string_view db, ByteView key) const
{
    if (key.size() > kMaxKey) return 0;
    MDB_dbi dbi = 0;
    int rc = dbis.find(txn, db, false, dbi);
    if (rc == KVS_ERR_NO_ENTRY) return 0;
    if (rc != 0) return rc;
    MDB_val k = val_of(key);
    rc = mdb_del(txn, dbi, &k, nullptr);
    return rc == MDB_NOTFOUND ? 0 : env_.code(rc, "mdb_del", db);
}

// Empties db; the name stays, and reads as an empty database as a
// never-written one does.
int Writer::clear_in(MDB_txn *txn, WriteDbis &dbis, std::string_view db) const
{
    MDB_dbi dbi = 0;
    int rc = dbis.find(txn, db, false, dbi);
    if (rc == KVS_ERR_NO_ENTRY) return 0;
    if (rc != 0) return rc;
    return env_.code(mdb_drop(txn, dbi, 0), "mdb_drop", db);
}

} // namespace lagm::kvs::lmdb
