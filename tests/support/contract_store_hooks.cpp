// The store's call counters and fault injection (kvs_admin.h: kvs_stats_*,
// kvs_fault_*) for a test process whose store library exports only the
// platform's read calls. kvs_read, kvs_iterator_init, kvs_getkey and
// kvs_getnext are defined here, in the test executable, so that the
// libraries it loads bind to them: each counts its call, applies the faults
// armed for it, and otherwise hands the call to the store library's own
// definition, the next one after the executable.
//
// As in the store: counting and faults start with the process's first
// kvs_stats_* or kvs_fault_* call; steps are counted from each walk's start
// (the store's walks are kept per database name, and so are the counts
// here); a faulted step leaves its walk where it was.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract_store_hooks.h"
#include "kvs_admin.h"

namespace {

using ByteView = std::span<const uint8_t>;

// ---- the store library's definitions ----------------------------------------

struct Store {
    kvs_datum_t *(*read)(const char *, const kvs_datum_t *, int *);
    int (*iterator_init)(const char *, int);
    int (*getkey)(const char *, kvs_datum_t **, kvs_datum_t **);
    int (*getnext)(const char *, kvs_datum_t **, kvs_datum_t **);
};

template <class F> F next_definition(const char *name)
{
    void *f = ::dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        // No store library is loaded after the executable: nothing could
        // be read, and every test would fail for reasons of its own.
        std::fprintf(stderr, "contract store hooks: no store library defines %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

const Store &store()
{
    static const Store s{
        next_definition<decltype(Store::read)>("kvs_read"),
        next_definition<decltype(Store::iterator_init)>("kvs_iterator_init"),
        next_definition<decltype(Store::getkey)>("kvs_getkey"),
        next_definition<decltype(Store::getnext)>("kvs_getnext"),
    };
    return s;
}

// Looked up at load time, before a test can make lookups fail (dlsym
// allocates).
[[maybe_unused]] const Store &g_store_at_load = store();

bool is_db_name(const char *name)
{
    return name != nullptr && name[0] != '\0';
}

ByteView bytes_view(const void *data, uint32_t len)
{
    return data == nullptr ? ByteView() : ByteView(static_cast<const uint8_t *>(data), len);
}

// ---- counters and faults ---------------------------------------------------------

enum class Counter { reads, walk_inits, walk_steps };
enum class FaultKind { read, read_null, iterator_init, walk_step, walk_null };

struct Fault {
    FaultKind kind;
    std::string db;
    std::vector<uint8_t> key; // read, read_null
    uint32_t step;            // walk_step, walk_null
    int code;                 // the code, or for the null kinds null_datum
};

bool same_target(const Fault &f, FaultKind kind, std::string_view db, ByteView key, uint32_t step)
{
    if (f.kind != kind || f.db != db) return false;
    switch (kind) {
    case FaultKind::read:
    case FaultKind::read_null:
        return std::ranges::equal(f.key, key);
    case FaultKind::walk_step:
    case FaultKind::walk_null:
        return f.step == step;
    case FaultKind::iterator_init:
        return true;
    }
    return false;
}

class Hooks {
public:
    bool on() const { return on_.load(std::memory_order_acquire); }
    void switch_on() { on_.store(true, std::memory_order_release); }

    void count(Counter c) { counts_[size_t(c)].fetch_add(1, std::memory_order_relaxed); }
    kvs_stats_t counts() const
    {
        return kvs_stats_t{counted(Counter::reads), counted(Counter::walk_inits),
                           counted(Counter::walk_steps)};
    }
    void reset_counts()
    {
        for (auto &c : counts_) c.store(0, std::memory_order_relaxed);
    }

    // Arms (with clear: disarms) one fault.
    void set(FaultKind kind, const char *db, const void *key, uint32_t key_len, uint32_t step,
             int code, bool clear)
    {
        switch_on();
        if (!is_db_name(db)) return;
        const ByteView k = bytes_view(key, key_len);
        std::lock_guard lock(mu_);
        std::erase_if(faults_, [&](const Fault &f) { return same_target(f, kind, db, k, step); });
        if (!clear) {
            try {
                faults_.push_back(Fault{kind, db, std::vector<uint8_t>(k.begin(), k.end()), step, code});
            } catch (const std::exception &) {
                // A fault that cannot be stored is not armed.
            }
        }
        armed_.store(!faults_.empty(), std::memory_order_release);
    }

    void reset_faults()
    {
        switch_on();
        std::lock_guard lock(mu_);
        faults_.clear();
        armed_.store(false, std::memory_order_release);
    }

    // The code of the fault armed for that call, if any (for the null
    // kinds: null_datum).
    std::optional<int> fault(FaultKind kind, std::string_view db, ByteView key, uint32_t step)
    {
        if (!armed_.load(std::memory_order_acquire)) return std::nullopt;
        std::lock_guard lock(mu_);
        for (const Fault &f : faults_)
            if (same_target(f, kind, db, key, step)) return f.code;
        return std::nullopt;
    }

private:
    uint64_t counted(Counter c) const { return counts_[size_t(c)].load(std::memory_order_relaxed); }

    std::atomic<bool> on_{false};
    std::atomic<uint64_t> counts_[3]{};
    std::mutex mu_;
    std::vector<Fault> faults_;
    std::atomic<bool> armed_{false}; // faults_ is not empty
};

// ---- walks ------------------------------------------------------------------------------

// The walks of this process by database name, with the index of each one's
// next step. The store keeps the positions; this keeps the step counts of
// the faults, and which walks a clear through the server has ended.
class Walks {
public:
    // Room for the usual walks, made at load time, so that starting and
    // stepping a walk allocates nothing in the common case.
    Walks()
    {
        walks_.reserve(kPrepared);
        for (size_t i = 0; i < kPrepared; ++i) walks_.emplace_back().name.reserve(kNameRoom);
    }

    // The step index of a walk step of name: kvs_getkey (restart) starts
    // the walk again at 0. None for a kvs_getnext of a name that has no walk.
    std::optional<uint32_t> step(std::string_view name, bool restart)
    {
        std::lock_guard lock(mu_);
        Walk *w = restart ? &start_locked(name) : find(name);
        if (w == nullptr) return std::nullopt;
        return w->next_step++;
    }

    void start(std::string_view name)
    {
        std::lock_guard lock(mu_);
        start_locked(name);
    }

    void forget(std::string_view name)
    {
        std::lock_guard lock(mu_);
        Walk *w = find(name);
        if (w == nullptr) return;
        std::swap(*w, walks_[used_ - 1]);
        --used_;
    }

    void forget_all()
    {
        std::lock_guard lock(mu_);
        used_ = 0;
    }

private:
    static constexpr size_t kPrepared = 64;
    static constexpr size_t kNameRoom = 128;

    struct Walk {
        std::string name;
        uint32_t next_step = 0;
    };

    // Caller holds mu_.
    Walk *find(std::string_view name)
    {
        for (size_t i = 0; i < used_; ++i)
            if (walks_[i].name == name) return &walks_[i];
        return nullptr;
    }

    // Caller holds mu_. May throw std::bad_alloc beyond the prepared room.
    Walk &start_locked(std::string_view name)
    {
        Walk *w = find(name);
        if (w == nullptr) {
            if (used_ == walks_.size()) walks_.emplace_back();
            w = &walks_[used_];
            w->name.assign(name);
            ++used_;
        }
        w->next_step = 0;
        return *w;
    }

    std::mutex mu_;
    std::vector<Walk> walks_; // the first used_ are walks
    size_t used_ = 0;
};

// Made at load time and never destroyed: a library's exit-time code may
// still call the store.
Hooks &hooks()
{
    static Hooks *const h = new Hooks;
    return *h;
}

Walks &walks()
{
    static Walks *const w = new Walks;
    return *w;
}

[[maybe_unused]] Hooks &g_hooks_at_load = hooks();
[[maybe_unused]] Walks &g_walks_at_load = walks();

// What a null-data fault hands out: a value datum whose data pointer is
// null. The calling thread's own, like the store's datums.
thread_local kvs_datum_t t_no_data;

kvs_datum_t *no_data(uint32_t len)
{
    t_no_data = kvs_datum_t{nullptr, len};
    return &t_no_data;
}

// kvs_getkey (restart) and kvs_getnext.
int walk_step(const char *name, kvs_datum_t **key, kvs_datum_t **value, bool restart)
{
    Hooks &h = hooks();
    if (h.on()) h.count(Counter::walk_steps);
    const auto real_step = restart ? store().getkey : store().getnext;
    if (key == nullptr || value == nullptr || !is_db_name(name)) return real_step(name, key, value);
    *key = nullptr;
    *value = nullptr;
    std::optional<uint32_t> step;
    try {
        step = walks().step(name, restart);
    } catch (const std::exception &) {
        return KVS_ERR_BACKEND; // as the store fails for want of memory
    }
    if (!step) return KVS_ERR_NO_WALK;
    if (auto code = h.fault(FaultKind::walk_step, name, {}, *step)) {
        // kvs_getkey starts its walk again, faulted or not.
        if (restart) store().iterator_init(name, 1);
        return *code;
    }
    const int rc = real_step(name, key, value);
    if (rc != 0) return rc;
    if (auto null_datum = h.fault(FaultKind::walk_null, name, {}, *step))
        *value = *null_datum != 0 ? nullptr : no_data((*value)->len);
    return 0;
}

} // namespace

void lagm_test::forget_walks(const char *name)
{
    walks().forget(name);
}

void lagm_test::forget_all_walks()
{
    walks().forget_all();
}

extern "C" {

kvs_datum_t *kvs_read(const char *name, const kvs_datum_t *key, int *err)
{
    Hooks &h = hooks();
    if (h.on()) h.count(Counter::reads);
    if (err == nullptr || !is_db_name(name) || key == nullptr || key->data == nullptr || key->len == 0)
        return store().read(name, key, err);
    // Both looked up before the read: the key may be a datum that the read
    // overwrites.
    const ByteView k = bytes_view(key->data, key->len);
    if (auto code = h.fault(FaultKind::read, name, k, 0)) {
        *err = *code;
        return nullptr;
    }
    const std::optional<int> null_datum = h.fault(FaultKind::read_null, name, k, 0);
    kvs_datum_t *value = store().read(name, key, err);
    if (!null_datum) return value;
    // A null-data fault makes even an absent key read.
    const uint32_t len = *err == 0 ? value->len : 0;
    *err = 0;
    return *null_datum != 0 ? nullptr : no_data(len);
}

int kvs_iterator_init(const char *name, int flag)
{
    Hooks &h = hooks();
    if (h.on()) h.count(Counter::walk_inits);
    if (!is_db_name(name) || flag != 1) return store().iterator_init(name, flag);
    if (auto code = h.fault(FaultKind::iterator_init, name, {}, 0)) return *code;
    const int rc = store().iterator_init(name, flag);
    if (rc != 0) return rc;
    try {
        walks().start(name);
    } catch (const std::exception &) {
        return KVS_ERR_BACKEND;
    }
    return 0;
}

int kvs_getkey(const char *name, kvs_datum_t **key, kvs_datum_t **value)
{
    return walk_step(name, key, value, true);
}

int kvs_getnext(const char *name, kvs_datum_t **key, kvs_datum_t **value)
{
    return walk_step(name, key, value, false);
}

void kvs_fault_read(const char *name, const void *key, uint32_t key_len, int code)
{
    hooks().set(FaultKind::read, name, key, key_len, 0, code, code == 0);
}

void kvs_fault_read_null(const char *name, const void *key, uint32_t key_len, int null_datum)
{
    hooks().set(FaultKind::read_null, name, key, key_len, 0, null_datum != 0 ? 1 : 0, false);
}

void kvs_fault_iterator_init(const char *name, int code)
{
    hooks().set(FaultKind::iterator_init, name, nullptr, 0, 0, code, code == 0);
}

void kvs_fault_walk_step(const char *name, uint32_t step, int code)
{
    hooks().set(FaultKind::walk_step, name, nullptr, 0, step, code, code == 0);
}

void kvs_fault_walk_null(const char *name, uint32_t step, int null_datum)
{
    hooks().set(FaultKind::walk_null, name, nullptr, 0, step, null_datum != 0 ? 1 : 0, false);
}

void kvs_fault_reset(void)
{
    hooks().reset_faults();
}

void kvs_stats_get(kvs_stats_t *out)
{
    Hooks &h = hooks();
    h.switch_on();
    if (out != nullptr) *out = h.counts();
}

void kvs_stats_reset(void)
{
    Hooks &h = hooks();
    h.switch_on();
    h.reset_counts();
}

} // extern "C"
