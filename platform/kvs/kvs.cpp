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

namespace {

// The code of a read whose arguments name no database or no key; 0 when
// they do.
inline int bad_read_args(const char *name, const kvs_datum_t *key)
{
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    if (key == nullptr || !is_key(key->data, key->len)) return KVS_ERR_INVALID_ARG;
    return 0;
}

// kvs_read while the test hooks are on: counted, and its armed faults
// applied. Always through get, a copy.
[[gnu::cold, gnu::noinline]] kvs_datum_t *read_instrumented(TestHooks &hooks, const char *name,
                                                          const kvs_datum_t *key, int *err)
{
    hooks.count(Counter::reads);
    if (err == nullptr) return nullptr;
    if (int bad = bad_read_args(name, key)) {
        *err = bad;
        return nullptr;
    }
    const ByteView k = view_of(*key);
    const std::string_view db(name);
    try {
        if (auto code = hooks.fault(FaultKind::read, db, k, 0)) {
            *err = *code;
            return nullptr;
        }
        // Looked up before the read: the key may be a datum that the read
        // overwrites.
        const std::optional<int> null_datum = hooks.fault(FaultKind::read_null, db, k, 0);
        StoreThread &t = store_thread();
        ValueReply sink(t.reply);
        const int rc = with_backend(t, Access::read, [&](Backend &b) { return b.get(t, db, k, sink); });
        if (null_datum) {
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

// kvs_read and kvs_read_view: lend tells whether a read inside the
// thread's read scope may hand out the backend's own bytes. Inside a scope
// the scope already holds the backend, so a read goes straight to it.
[[gnu::always_inline]] inline kvs_datum_t *read_value(const char *name, const kvs_datum_t *key, int *err,
                                                      bool lend)
{
    TestHooks *const hooks = test_hooks();
    if (hooks != nullptr) [[unlikely]] return read_instrumented(*hooks, name, key, err);
    if (err == nullptr) return nullptr;
    if (int bad = bad_read_args(name, key)) {
        *err = bad;
        return nullptr;
    }
    const ByteView k = view_of(*key);
    const std::string_view db(name);
    StoreThread &t = store_thread();
    if (t.holds_backend) [[likely]] {
        ByteView v;
        const int rc = g_backend.backend->get_view(t, db, k, v);
        if (rc == 0) {
            // The scope keeps v's bytes until it ends, so even the copy is
            // made after the read.
            kvs_datum_t *value = lend ? reply_lend_value(t.reply, v) : reply_copy_value(t.reply, v);
            *err = value != nullptr ? 0 : KVS_ERR_BACKEND;
            return value;
        }
        if (rc != kNoView) {
            *err = rc;
            return nullptr;
        }
    }
    try {
        ValueReply sink(t.reply);
        const int rc = with_backend(t, Access::read, [&](Backend &b) { return b.get(t, db, k, sink); });
        *err = rc;
        return rc == 0 ? sink.value : nullptr;
    } catch (...) {
        *err = no_memory();
        return nullptr;
    }
}

} // namespace
} // namespace lagm::kvs

using namespace lagm::kvs;

extern "C" {

kvs_datum_t *kvs_read(const char *name, const kvs_datum_t *key, int *err)
{
    return read_value(name, key, err, false);
}

kvs_datum_t *kvs_read_view(const char *name, const kvs_datum_t *key, int *err)
{
    return read_value(name, key, err, true);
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
    t.holds_backend = false; // before the call: t is not looked up again after it
    g_backend.backend->read_scope_end(t);
    g_backend.mu.unlock_shared();
}

} // extern "C"
