// Walks: kvs_iterator_init, kvs_getkey and kvs_getnext over the backend,
// with the walk position kept per database name.
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvs.h"
#include "kvs_args.h"
#include "kvs_backend_choice.h"
#include "kvs_reply.h"
#include "kvs_test_hooks.h"
#include "kvs_walks.h"

namespace lagm::kvs {
namespace {

constexpr size_t kWalkSlots = 64;
constexpr size_t kWalkNameRoom = 128;
constexpr size_t kWalkKeyRoom = 64;

// Where a walk is. A step takes it out of its slot (under the walks' lock),
// works on it without the lock, and puts it back unless the walk was
// started again or forgotten meanwhile (its generation moved on).
struct WalkState {
    bool positioned = false; // an entry has been handed out; last is its key
    Bytes last;
    size_t hint = 0;         // the backend's note of the position
    uint32_t step = 0;       // index of the next step of this walk
    bool pinned = false;     // pin holds the state the walk reads
    bool done = false;       // past the last entry
    WalkPin pin;
    uint64_t generation = 0;
};

struct Walk {
    std::string name;
    WalkState state;

    void restart()
    {
        WalkState &w = state;
        w.positioned = w.pinned = w.done = false;
        w.step = 0;
        w.hint = 0;
        w.pin.reset();
        ++w.generation;
    }
};

// The slots are made with room for the usual names and keys when the
// backend is opened, so that starting and stepping a walk allocates nothing
// in the common case, while a process that loads the store and never calls
// it pays nothing.
struct Walks {
    std::mutex mu;
    std::vector<Walk> slots;
    size_t used = 0;

    void prepare()
    {
        std::lock_guard lock(mu);
        if (!slots.empty()) return;
        slots.resize(kWalkSlots);
        for (Walk &w : slots) {
            w.name.reserve(kWalkNameRoom);
            w.state.last.reserve(kWalkKeyRoom);
        }
    }

    // Caller holds mu.
    Walk *find(std::string_view name)
    {
        for (size_t i = 0; i < used; ++i)
            if (slots[i].name == name) return &slots[i];
        return nullptr;
    }

    // Caller holds mu. May throw std::bad_alloc beyond the prepared room.
    Walk &start(std::string_view name)
    {
        Walk *w = find(name);
        if (w == nullptr) {
            if (used == slots.size()) slots.emplace_back();
            w = &slots[used];
            w->name.assign(name);
            ++used;
        }
        w->restart();
        return *w;
    }

    // Caller holds mu.
    void forget(std::string_view name)
    {
        Walk *w = find(name);
        if (w == nullptr) return;
        std::swap(*w, slots[used - 1]);
        --used;
        slots[used].restart();
    }

    // Caller holds mu.
    void forget_all()
    {
        for (size_t i = 0; i < used; ++i) slots[i].restart();
        used = 0;
    }
};
alignas(Walks) unsigned char g_walks_room[sizeof(Walks)];
Walks &g_walks = *new (g_walks_room) Walks;

// One step of the walk of name, taken out of its slot: the entry after its
// position. Runs without the walks' lock, so that the store's own locks are
// never taken inside it.
int walk_step(StoreThread &t, std::string_view name, WalkState &w, kvs_datum_t **key, kvs_datum_t **value,
              TestHooks *hooks)
{
    const uint32_t step = w.step++;
    if (hooks != nullptr) [[unlikely]] {
        if (auto code = hooks->fault(FaultKind::walk_step, name, {}, step)) return *code;
    }
    if (w.done) return KVS_ERR_NO_MORE;
    if (!w.pinned) {
        if (int rc = with_backend(t, Access::read, [&](Backend &b) { return b.walk_begin(name, w.pin); }))
            return rc;
        w.pinned = true;
    }
    EntryReply sink(t.reply);
    const ByteView after(w.last.data(), w.last.size());
    int rc = with_backend_as_is(t, [&](Backend &b) {
        return b.walk_next(w.pin, w.positioned ? &after : nullptr, w.hint, sink);
    });
    if (rc == KVS_ERR_NO_MORE) {
        w.done = true;
        w.pin.reset(); // the state it read is no longer needed
    }
    if (rc != 0) return rc;
    try {
        const ByteView k = view_of(*sink.key);
        w.last.assign(k.begin(), k.end());
    } catch (const std::bad_alloc &) {
        w.positioned = false;
        return no_memory();
    }
    w.positioned = true;
    *key = sink.key;
    *value = sink.value;
    if (hooks != nullptr) [[unlikely]] {
        if (auto null_datum = hooks->fault(FaultKind::walk_null, name, {}, step)) {
            if (*null_datum != 0)
                *value = nullptr;
            else
                sink.value->data = nullptr;
        }
    }
    return 0;
}

// Common start of kvs_getkey and kvs_getnext.
int walk_call(const char *name, kvs_datum_t **key, kvs_datum_t **value, bool restart)
{
    TestHooks *const hooks = test_hooks();
    if (hooks != nullptr) [[unlikely]] hooks->count(Counter::walk_steps);
    if (key == nullptr || value == nullptr) return KVS_ERR_INVALID_ARG;
    *key = nullptr;
    *value = nullptr;
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    const std::string_view db(name); // measured once for the call's three lookups
    try {
        WalkState state;
        {
            std::lock_guard lock(g_walks.mu);
            Walk *w = restart ? &g_walks.start(db) : g_walks.find(db);
            if (w == nullptr) return KVS_ERR_NO_WALK;
            state = std::move(w->state); // the slot's key room moves along, and back
        }
        const int rc = walk_step(store_thread(), db, state, key, value, hooks);
        std::lock_guard lock(g_walks.mu);
        Walk *w = g_walks.find(db);
        if (w != nullptr && w->state.generation == state.generation) w->state = std::move(state);
        return rc;
    } catch (...) {
        return no_memory();
    }
}

// The client's side of kvs_walk_visit: the datums of each entry, the
// walk's step counter and the test hooks' faults, as kvs_getkey and
// kvs_getnext apply them step by step.
class ClientVisitor final : public EntryVisitor {
public:
    ClientVisitor(std::string_view db, kvs_visit_fn fn, void *ctx, TestHooks *hooks)
        : db_(db), fn_(fn), ctx_(ctx), hooks_(hooks)
    {
    }

    bool visit(ByteView key, ByteView value) override
    {
        const uint32_t step = step_++;
        if (hooks_ != nullptr) [[unlikely]] {
            if (!hooked_step(step)) return false;
        }
        kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
        // An empty value's bytes are somewhere all the same (kvs.h).
        static const uint8_t no_bytes[1] = {0};
        const uint8_t *bytes = value.data() != nullptr ? value.data() : no_bytes;
        kvs_datum_t v{const_cast<uint8_t *>(bytes), uint32_t(value.size())};
        const kvs_datum_t *given = &v;
        if (hooks_ != nullptr) [[unlikely]] {
            if (auto null_datum = hooks_->fault(FaultKind::walk_null, db_, {}, step)) {
                if (*null_datum != 0) given = nullptr;
                else v.data = nullptr;
            }
        }
        stopped_ = fn_(ctx_, &k, given) != 0;
        return !stopped_;
    }

    // The step past the last entry, which the hooks count and may fail.
    int end()
    {
        if (hooks_ != nullptr) [[unlikely]] {
            if (!hooked_step(step_++)) return code_;
        }
        return 0;
    }
    // The fault that ended the visit; 0 when none did.
    int code() const { return code_; }
    // Whether the caller's visit ended it.
    bool stopped() const { return stopped_; }

private:
    bool hooked_step(uint32_t step)
    {
        hooks_->count(Counter::walk_steps);
        if (auto code = hooks_->fault(FaultKind::walk_step, db_, {}, step)) {
            code_ = *code;
            return false;
        }
        return true;
    }

    std::string_view db_;
    kvs_visit_fn fn_;
    void *ctx_;
    TestHooks *hooks_;
    uint32_t step_ = 0;
    int code_ = 0;
    bool stopped_ = false;
};

} // namespace

void walks_prepare()
{
    g_walks.prepare();
}

void walks_forget(std::string_view name)
{
    std::lock_guard lock(g_walks.mu);
    g_walks.forget(name);
}

void walks_forget_all()
{
    std::lock_guard lock(g_walks.mu);
    g_walks.forget_all();
}

} // namespace lagm::kvs

using namespace lagm::kvs;

extern "C" {

int kvs_iterator_init(const char *name, int flag)
{
    TestHooks *const hooks = test_hooks();
    if (hooks != nullptr) [[unlikely]] hooks->count(Counter::walk_inits);
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    if (flag != 1) return KVS_ERR_INVALID_ARG;
    try {
        if (hooks != nullptr) [[unlikely]] {
            if (auto code = hooks->fault(FaultKind::iterator_init, name, {}, 0)) return *code;
        }
        // A store that cannot be opened says so here already.
        if (int rc = with_backend(Access::read, [](Backend &) { return 0; })) return rc;
        std::lock_guard lock(g_walks.mu);
        g_walks.start(name);
        return 0;
    } catch (...) {
        return no_memory();
    }
}

int kvs_walk_visit(const char *name, kvs_visit_fn visit, void *ctx)
{
    TestHooks *const hooks = test_hooks();
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    if (visit == nullptr) return KVS_ERR_INVALID_ARG;
    const std::string_view db(name);
    try {
        uint64_t generation = 0;
        {
            std::lock_guard lock(g_walks.mu);
            Walk *w = g_walks.find(db);
            if (w == nullptr) return KVS_ERR_NO_WALK;
            w->restart();
            generation = w->state.generation;
        }
        ClientVisitor visitor(db, visit, ctx, hooks);
        StoreThread &t = store_thread();
        int rc = with_backend(t, Access::read, [&](Backend &b) { return b.visit(t, db, visitor); });
        if (rc == 0 && visitor.code() != 0) rc = visitor.code();
        else if (rc == 0 && !visitor.stopped()) rc = visitor.end();
        std::lock_guard lock(g_walks.mu);
        Walk *w = g_walks.find(db);
        if (w != nullptr && w->state.generation == generation) w->state.done = true;
        return rc;
    } catch (...) {
        return no_memory();
    }
}

int kvs_getkey(const char *name, kvs_datum_t **key, kvs_datum_t **value)
{
    return walk_call(name, key, value, true);
}

int kvs_getnext(const char *name, kvs_datum_t **key, kvs_datum_t **value)
{
    return walk_call(name, key, value, false);
}

} // extern "C"
