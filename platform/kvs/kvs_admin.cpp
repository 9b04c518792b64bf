// The write side of the store client: single writes, transactions and the
// list of databases (kvs_admin.h).
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kvs_admin.h"
#include "kvs_args.h"
#include "kvs_backend_choice.h"
#include "kvs_walks.h"

namespace lagm::kvs {
namespace {

// Argument checks of a put / an erase.
int check_put(const char *name, const void *key, uint32_t key_len, const void *value,
              uint32_t value_len)
{
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    if (!is_key(key, key_len) || (value == nullptr && value_len != 0)) return KVS_ERR_INVALID_ARG;
    return 0;
}

int check_erase(const char *name, const void *key, uint32_t key_len)
{
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    if (!is_key(key, key_len)) return KVS_ERR_INVALID_ARG;
    return 0;
}

// Writes: argument checks done, the backend does the rest.
template <class F> int admin_call(F &&f)
{
    try {
        return with_backend(Access::write, f);
    } catch (...) {
        return no_memory();
    }
}

} // namespace
} // namespace lagm::kvs

using namespace lagm::kvs;

extern "C" {

int kvs_admin_put(const char *name, const void *key, uint32_t key_len, const void *value,
                  uint32_t value_len)
{
    if (int rc = check_put(name, key, key_len, value, value_len)) return rc;
    const ByteView k = bytes_view(key, key_len), v = bytes_view(value, value_len);
    return admin_call([&](Backend &b) { return b.put(name, k, v); });
}

int kvs_admin_erase(const char *name, const void *key, uint32_t key_len)
{
    if (int rc = check_erase(name, key, key_len)) return rc;
    const ByteView k = bytes_view(key, key_len);
    return admin_call([&](Backend &b) { return b.erase(name, k); });
}

int kvs_admin_clear(const char *name)
{
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    int rc = admin_call([&](Backend &b) { return b.clear(name); });
    walks_forget(name);
    return rc;
}

int kvs_admin_clear_all(void)
{
    int rc = admin_call([](Backend &b) { return b.clear_all(); });
    walks_forget_all();
    return rc;
}

int kvs_admin_list(int (*each)(const char *name, void *ctx), void *ctx)
{
    if (each == nullptr) return KVS_ERR_INVALID_ARG;
    try {
        std::vector<std::string> names;
        if (int rc = with_backend(Access::read, [&](Backend &b) { return b.list(names); })) return rc;
        for (const std::string &n : names)
            if (int rc = each(n.c_str(), ctx)) return rc;
        return 0;
    } catch (...) {
        return no_memory();
    }
}

} // extern "C"

// A transaction: the writes staged so far, or the first staging failure.
struct kvs_admin_txn {
    WriteLog ops;
    int failure = 0;

    int fail(int rc)
    {
        if (failure == 0) failure = rc;
        return rc;
    }

    int stage(WriteOp::Kind kind, const char *name, ByteView key, ByteView value)
    {
        try {
            ops.add(kind, name, key, value);
            return 0;
        } catch (...) {
            return fail(no_memory());
        }
    }
};

extern "C" {

kvs_admin_txn_t *kvs_admin_txn_begin(void)
{
    return new (std::nothrow) kvs_admin_txn;
}

int kvs_admin_txn_put(kvs_admin_txn_t *txn, const char *name, const void *key, uint32_t key_len,
                      const void *value, uint32_t value_len)
{
    if (txn == nullptr) return KVS_ERR_INVALID_ARG;
    if (int rc = check_put(name, key, key_len, value, value_len)) return txn->fail(rc);
    return txn->stage(WriteOp::Kind::put, name, bytes_view(key, key_len),
                      bytes_view(value, value_len));
}

int kvs_admin_txn_erase(kvs_admin_txn_t *txn, const char *name, const void *key, uint32_t key_len)
{
    if (txn == nullptr) return KVS_ERR_INVALID_ARG;
    if (int rc = check_erase(name, key, key_len)) return txn->fail(rc);
    return txn->stage(WriteOp::Kind::erase, name, bytes_view(key, key_len), {});
}

int kvs_admin_txn_clear(kvs_admin_txn_t *txn, const char *name)
{
    if (txn == nullptr) return KVS_ERR_INVALID_ARG;
    if (!is_db_name(name)) return txn->fail(KVS_ERR_NO_DB);
    return txn->stage(WriteOp::Kind::clear, name, {}, {});
}

int kvs_admin_txn_commit(kvs_admin_txn_t *txn)
{
    if (txn == nullptr) return KVS_ERR_INVALID_ARG;
    std::unique_ptr<kvs_admin_txn> owned(txn);
    if (owned->failure != 0) return owned->failure;
    // Walks in progress go on in the state they started on.
    return admin_call([&](Backend &b) { return b.apply(owned->ops); });
}

void kvs_admin_txn_abort(kvs_admin_txn_t *txn)
{
    delete txn;
}

} // extern "C"
