// Store client: keyed reads and read scopes over the backend in use. Its
// neighbours hold the rest of the client: the backend choice
// (kvs_backend_choice.cpp), the per-thread reply (kvs_reply.cpp), walks
// (kvs_walks.cpp), writes (kvs_admin.cpp), failure causes
// (kvs_failure.cpp) and the test hooks (kvs_test_hooks.cpp).
#include <optional>
#include <string_view>

#include "kvs.h"
#include "kvs_args.h"
#include "kvs_backend_choice.h"
#include "kvs_reply.h"
#include "kvs_test_hooks.h"
#include "kvs_thread.h"

namespace lagm::kvs {

constinit thread_local StoreThread t_store{};

} // namespace lagm::kvs

using namespace lagm::kvs;

extern "C" {

kvs_datum_t *kvs_read(const char *name, const kvs_datum_t *key, int *err)
{
    TestHooks *const hooks = test_hooks();
    if (hooks != nullptr) [[unlikely]] hooks->count(Counter::reads);
    if (err == nullptr) return nullptr;
    if (!is_db_name(name)) {
        *err = KVS_ERR_NO_DB;
        return nullptr;
    }
    if (key == nullptr || !is_key(key->data, key->len)) {
        *err = KVS_ERR_INVALID_ARG;
        return nullptr;
    }
    const ByteView k = view_of(*key);
    const std::string_view db(name);
    try {
        std::optional<int> null_datum;
        if (hooks != nullptr) [[unlikely]] {
            if (auto code = hooks->fault(FaultKind::read, db, k, 0)) {
                *err = *code;
                return nullptr;
            }
            // Looked up before the read: the key may be a datum that the
            // read overwrites.
            null_datum = hooks->fault(FaultKind::read_null, db, k, 0);
        }
        StoreThread &t = store_thread();
        ValueReply sink(t.reply);
        const int rc = with_backend(t, Access::read, [&](Backend &b) { return b.get(t, db, k, sink); });
        if (null_datum) [[unlikely]] {
            *err = 0;
            if (*null_datum != 0) return nullptr;
            kvs_datum_t *value = reply_value(t.reply);
            if (rc != 0) value->len = 0;
            value->data = nullptr;
            return value;
        }
        *err = rc;
        return rc == 0 ? sink.value : nullptr;
    } catch (...) {
        *err = no_memory();
        return nullptr;
    }
}

// The outermost scope opens the backend when no call has yet, then holds
// g_backend.mu shared until it ends: the backend cannot be replaced under
// it, and its calls skip the lock.
void kvs_read_scope_begin(void)
{
    StoreThread &t = store_thread();
    if (t.depth++ != 0) return;
    if (!hold_backend()) return; // its reads fail on their own
    t.holds_backend = true;
    g_backend.backend->read_scope_begin(t);
}

void kvs_read_scope_end(void)
{
    StoreThread &t = store_thread();
    if (t.depth == 0 || --t.depth != 0 || !t.holds_backend) return;
    g_backend.backend->read_scope_end(t);
    t.holds_backend = false;
    g_backend.mu.unlock_shared();
}

} // extern "C"
