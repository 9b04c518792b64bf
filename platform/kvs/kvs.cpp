// Store client: keyed reads and walks over the backend, with the walk
// position kept per database name, fault injection and call counters.
//
// Returned datums live in per-thread storage that each store call of the
// thread overwrites. Values and keys up to the inline sizes below need no
// allocation, so reads and walks allocate nothing in the common case (the
// library's allocation-failure tests then see only their own allocations).
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kvs_admin.h"
#include "kvs_backend.h"

namespace lagm::kvs {
namespace {

// ---- failure causes -----------------------------------------------------------

// The calling thread's last failure cause (kvs_last_error). Plain data,
// so that the thread_local needs no destructor.
constexpr size_t kCauseRoom = 512;
thread_local char t_cause[kCauseRoom];

void write_cause(size_t at, const char *format, va_list args)
{
    if (at >= kCauseRoom - 1) return;
    std::vsnprintf(t_cause + at, kCauseRoom - at, format, args);
    for (char *c = t_cause + at; *c != '\0'; ++c)
        if (*c == '\n' || *c == '\r') *c = ' ';
}

// A call that failed for want of memory (or any exception of the
// standard library) inside the store.
int no_memory()
{
    return failure(KVS_ERR_BACKEND, "out of memory in the store");
}

// ---- backend in use ----------------------------------------------------------

constexpr const char kDefaultDir[] = "/var/lib/lagm_kvs";
constexpr uint64_t kMaxDbs = 32767;       // beyond any sensible count of partitions
constexpr uint64_t kMaxReaders = 1u << 20; // a lock file of 64 MiB

// The store's state is made in static storage when the library is loaded
// and never destroyed, so that a store call from another library's
// exit-time code still finds it. The backend itself is opened by the first store call.
struct BackendInUse {
    std::shared_mutex mu;
    std::unique_ptr<Backend> backend; // null until the first store call
    std::string chosen;               // kvs_admin_use_backend; empty: the environment's
    std::string dir;                  // kvs_admin_use_dir; empty: the environment's
    std::string open_dir;             // the LMDB directory in use, if any
};
alignas(BackendInUse) unsigned char g_backend_room[sizeof(BackendInUse)];
BackendInUse &g_backend = *new (g_backend_room) BackendInUse;

const char *env_value(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The backend the first store call opens. Caller holds g_backend.mu.
std::string_view backend_choice()
{
    if (!g_backend.chosen.empty()) return g_backend.chosen;
    if (const char *v = env_value("LAGM_KVS_BACKEND")) return v;
    return lmdb_available() ? "lmdb" : "memory";
}

bool is_known_backend(std::string_view name)
{
    return name == "memory" || (name == "lmdb" && lmdb_available());
}

void prepare_walks();

// Opens the chosen backend. Caller holds g_backend.mu exclusively. A
// failure leaves no backend: the next store call tries again.
int open_backend()
{
    prepare_walks();
    const std::string_view choice = backend_choice();
    if (choice == "memory") {
        g_backend.backend = make_memory_backend();
        return 0;
    }
    if (choice != "lmdb")
        return failure(KVS_ERR_NO_BACKEND, "store backend \"%.*s\" is %s", int(choice.size()),
                       choice.data(), lmdb_available() ? "unknown" : "unknown or not built in");
    LmdbSettings settings;
    if (int rc = lmdb_settings_from_env(settings)) return rc;
    if (!g_backend.dir.empty()) settings.dir = g_backend.dir;
    int err = 0;
    g_backend.backend = make_lmdb_backend(settings, &err);
    if (g_backend.backend == nullptr) return err;
    g_backend.open_dir = settings.dir;
    return 0;
}

// The calling thread's read scopes: their depth, and whether the
// outermost one holds g_backend.mu shared for its length (its calls then
// take no lock of their own). Plain data.
struct ScopeThread {
    uint32_t depth;
    bool holds_backend;
};
thread_local ScopeThread t_scope;

template <class F> int with_backend(F &&f)
{
    if (t_scope.holds_backend) return f(*g_backend.backend); // held by the read scope
    {
        std::shared_lock lock(g_backend.mu);
        if (g_backend.backend != nullptr) return f(*g_backend.backend);
    }
    {
        std::unique_lock lock(g_backend.mu);
        if (g_backend.backend == nullptr) {
            if (int rc = open_backend()) return rc;
        }
    }
    std::shared_lock lock(g_backend.mu);
    return f(*g_backend.backend); // replaced at most, never removed
}

// Decimal digits only, at most max.
bool parse_count(const char *text, uint64_t max, uint64_t &out)
{
    uint64_t v = 0;
    if (*text == '\0') return false;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        const unsigned digit = unsigned(*p - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    out = v;
    return true;
}

// ---- per-thread reply ----------------------------------------------------------

constexpr size_t kInlineKey = 256;
constexpr size_t kInlineValue = 8192;

// Heap room for bytes beyond the inline size, grown on need.
struct Overflow {
    uint8_t *bytes;
    size_t size;
};

// Plain data only. A thread_local with a destructor would make glibc
// register it on first use with an allocation, and abort the process when
// that allocation fails; the overflow blocks are released through a thread
// key instead.
struct Reply {
    kvs_datum_t key;
    kvs_datum_t value;
    uint8_t key_bytes[kInlineKey];
    uint8_t value_bytes[kInlineValue];
    Overflow big_key;
    Overflow big_value;
    bool release_registered;
};
thread_local Reply t_reply;

void release_overflow(void *reply)
{
    auto *r = static_cast<Reply *>(reply);
    std::free(r->big_key.bytes);
    std::free(r->big_value.bytes);
    r->big_key = r->big_value = Overflow{};
}

struct ReleaseKey {
    pthread_key_t key;
    bool ok = pthread_key_create(&key, release_overflow) == 0;
};
alignas(ReleaseKey) unsigned char g_release_room[sizeof(ReleaseKey)];
ReleaseKey &g_release = *new (g_release_room) ReleaseKey;

// A block of at least n bytes, or null when there is no memory for it.
uint8_t *overflow_room(Overflow &o, size_t n)
{
    if (o.size >= n) return o.bytes;
    Reply &r = t_reply;
    if (!r.release_registered) {
        if (!g_release.ok || pthread_setspecific(g_release.key, &r) != 0) return nullptr;
        r.release_registered = true;
    }
    auto *bigger = static_cast<uint8_t *>(std::malloc(n));
    if (bigger == nullptr) return nullptr;
    std::free(o.bytes);
    o = Overflow{bigger, n};
    return bigger;
}

bool fill(kvs_datum_t &d, uint8_t *inline_bytes, size_t inline_size, Overflow &big, ByteView bytes)
{
    uint8_t *dst = bytes.size() <= inline_size ? inline_bytes : overflow_room(big, bytes.size());
    if (dst == nullptr || bytes.size() > UINT32_MAX) {
        failure(KVS_ERR_BACKEND, "no room for a datum of %zu bytes", bytes.size());
        return false;
    }
    if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
    d.data = dst; // never null, also for an empty value
    d.len = uint32_t(bytes.size());
    return true;
}

class ReplySink final : public EntrySink {
public:
    bool take(ByteView key, ByteView value) override
    {
        Reply &r = t_reply;
        return fill(r.key, r.key_bytes, kInlineKey, r.big_key, key) &&
               fill(r.value, r.value_bytes, kInlineValue, r.big_value, value);
    }
};

// A keyed read hands out the value only: the caller has the key.
class ValueSink final : public EntrySink {
public:
    bool take(ByteView, ByteView value) override
    {
        Reply &r = t_reply;
        return fill(r.value, r.value_bytes, kInlineValue, r.big_value, value);
    }
};

ByteView view_of(const kvs_datum_t &d)
{
    return ByteView(static_cast<const uint8_t *>(d.data), d.len);
}

// ---- names and arguments --------------------------------------------------------

// A null or empty name names no database (a process without a database
// name must not read some other one).
bool is_db_name(const char *name)
{
    return name != nullptr && name[0] != '\0';
}

bool is_key(const void *data, uint32_t len)
{
    return data != nullptr && len != 0;
}

// ---- counters ---------------------------------------------------------------------

// 64-bit counters: relaxed atomics where they are lock-free, else behind
// a lock (32-bit targets have no lock-free 64-bit atomics without an extra
// runtime library).
enum class Counter { reads, walk_inits, walk_steps };
constexpr size_t kCounters = 3;
constexpr bool kLockFreeCounters = std::atomic<uint64_t>::is_always_lock_free;

struct Stats {
    std::mutex mu;
    std::array<std::atomic<uint64_t>, kCounters> lock_free{};
    std::array<uint64_t, kCounters> locked{};
};
alignas(Stats) unsigned char g_stats_room[sizeof(Stats)];
Stats &g_stats = *new (g_stats_room) Stats;

void count(Counter c)
{
    const auto i = static_cast<size_t>(c);
    if constexpr (kLockFreeCounters) {
        g_stats.lock_free[i].fetch_add(1, std::memory_order_relaxed);
    } else {
        std::lock_guard lock(g_stats.mu);
        ++g_stats.locked[i];
    }
}

uint64_t counted(Counter c)
{
    const auto i = static_cast<size_t>(c);
    if constexpr (kLockFreeCounters) return g_stats.lock_free[i].load(std::memory_order_relaxed);
    std::lock_guard lock(g_stats.mu);
    return g_stats.locked[i];
}

// ---- faults -------------------------------------------------------------------------

enum class FaultKind { read, read_null, iterator_init, walk_step, walk_null };

struct Fault {
    FaultKind kind;
    std::string db;
    Bytes key;     // read, read_null
    uint32_t step; // walk_step, walk_null
    int code;      // the code, or for the null kinds null_datum
};

struct Faults {
    std::mutex mu;
    std::vector<Fault> list;
};
alignas(Faults) unsigned char g_faults_room[sizeof(Faults)];
Faults &g_faults = *new (g_faults_room) Faults;
// The list is not empty: lets reads skip the lock. A constant-initialised
// global, not a member of the heap object, so that a read's check touches
// nothing but this word.
constinit std::atomic<bool> g_faults_armed{false};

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

// The code of the armed fault of that kind and target, if any.
std::optional<int> fault_lookup(FaultKind kind, std::string_view db, ByteView key, uint32_t step)
{
    if (!g_faults_armed.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(g_faults.mu);
    for (const Fault &f : g_faults.list)
        if (same_target(f, kind, db, key, step)) return f.code;
    return std::nullopt;
}

// Arms (or with clear, disarms) one fault.
void fault_set(FaultKind kind, const char *db, const void *key, uint32_t key_len, uint32_t step,
               int code, bool clear)
{
    if (!is_db_name(db)) return;
    ByteView k = key == nullptr ? ByteView() : ByteView(static_cast<const uint8_t *>(key), key_len);
    std::lock_guard lock(g_faults.mu);
    auto &list = g_faults.list;
    std::erase_if(list, [&](const Fault &f) { return same_target(f, kind, db, k, step); });
    if (!clear) {
        try {
            list.push_back(Fault{kind, db, Bytes(k.begin(), k.end()), step, code});
        } catch (const std::bad_alloc &) {
            // A fault that cannot be stored is simply not armed.
        }
    }
    g_faults_armed.store(!list.empty(), std::memory_order_release);
}

// ---- walks ----------------------------------------------------------------------------

constexpr size_t kWalkSlots = 64;
constexpr size_t kWalkNameRoom = 128;
constexpr size_t kWalkKeyRoom = 64;

// Where a walk is. A step takes it out of its slot (under the walks' lock),
// works on it without the lock, and puts it back unless the walk was
// started again or forgotten meanwhile (its generation moved on).
struct WalkState {
    bool positioned = false; // an entry has been handed out; last is its key
    Bytes last;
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
        w.pin.reset();
        ++w.generation;
    }
};

// Walk positions by database name. The slots are made with room for the
// usual names and keys when the backend is opened, so that starting and
// stepping a walk allocates nothing in the common case, while a process
// that loads the store and never calls it pays nothing.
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

    void forget_all()
    {
        for (size_t i = 0; i < used; ++i) slots[i].restart();
        used = 0;
    }
};
alignas(Walks) unsigned char g_walks_room[sizeof(Walks)];
Walks &g_walks = *new (g_walks_room) Walks;

void prepare_walks() { g_walks.prepare(); }

// One step of the walk of name, taken out of its slot: the entry after its
// position. Runs without the walks' lock, so that the store's own locks are
// never taken inside it.
int walk_step(std::string_view name, WalkState &w, kvs_datum_t **key, kvs_datum_t **value)
{
    const uint32_t step = w.step++;
    if (auto code = fault_lookup(FaultKind::walk_step, name, {}, step)) return *code;
    if (w.done) return KVS_ERR_NO_MORE;
    if (!w.pinned) {
        if (int rc = with_backend([&](Backend &b) { return b.walk_begin(name, w.pin); }))
            return rc;
        w.pinned = true;
    }
    ReplySink sink;
    const ByteView after(w.last.data(), w.last.size());
    int rc = with_backend([&](Backend &b) {
        return b.walk_next(w.pin, w.positioned ? &after : nullptr, sink);
    });
    if (rc == KVS_ERR_NO_MORE) {
        w.done = true;
        w.pin.reset(); // the state it read is no longer needed
    }
    if (rc != 0) return rc;
    try {
        w.last.assign(static_cast<const uint8_t *>(t_reply.key.data),
                      static_cast<const uint8_t *>(t_reply.key.data) + t_reply.key.len);
    } catch (const std::bad_alloc &) {
        w.positioned = false;
        return no_memory();
    }
    w.positioned = true;
    *key = &t_reply.key;
    *value = &t_reply.value;
    if (auto null_datum = fault_lookup(FaultKind::walk_null, name, {}, step)) {
        if (*null_datum != 0)
            *value = nullptr;
        else
            t_reply.value.data = nullptr;
    }
    return 0;
}

// Common start of kvs_getkey and kvs_getnext.
int walk_call(const char *name, kvs_datum_t **key, kvs_datum_t **value, bool restart)
{
    count(Counter::walk_steps);
    if (key == nullptr || value == nullptr) return KVS_ERR_INVALID_ARG;
    *key = nullptr;
    *value = nullptr;
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    try {
        WalkState state;
        {
            std::lock_guard lock(g_walks.mu);
            Walk *w = restart ? &g_walks.start(name) : g_walks.find(name);
            if (w == nullptr) return KVS_ERR_NO_WALK;
            state = std::move(w->state); // the slot's key room moves along, and back
        }
        const int rc = walk_step(name, state, key, value);
        std::lock_guard lock(g_walks.mu);
        Walk *w = g_walks.find(name);
        if (w != nullptr && w->state.generation == state.generation) w->state = std::move(state);
        return rc;
    } catch (...) {
        return no_memory();
    }
}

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

ByteView bytes_view(const void *data, uint32_t len)
{
    return data == nullptr ? ByteView() : ByteView(static_cast<const uint8_t *>(data), len);
}

// Admin calls: argument checks done, the backend does the rest.
template <class F> int admin_call(F &&f)
{
    try {
        return with_backend(f);
    } catch (...) {
        return no_memory();
    }
}

} // namespace

int backend_set(std::unique_ptr<Backend> backend)
{
    if (backend == nullptr) return KVS_ERR_INVALID_ARG;
    std::unique_lock lock(g_backend.mu);
    std::lock_guard walks(g_walks.mu); // the walks' lock comes last wherever both are held
    g_backend.backend.swap(backend);
    g_backend.open_dir.clear();
    g_walks.forget_all();
    return 0; // the old backend goes when `backend` does, after the locks
}

int lmdb_settings_from_env(LmdbSettings &out)
{
    try {
        const char *dir = env_value("LAGM_KVS_DIR");
        out.dir = dir != nullptr ? dir : kDefaultDir;
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
    struct Count {
        const char *name;
        uint64_t min, max;
    };
    // A decimal count of name from min to max into *to; false when the
    // variable is set to anything else.
    auto read = [](const Count &c, auto *to) {
        const char *v = env_value(c.name);
        uint64_t n = 0;
        if (v == nullptr) return true;
        if (!parse_count(v, c.max, n) || n < c.min) {
            failure(KVS_ERR_BACKEND, "%s=\"%.64s\": not a decimal count from %llu to %llu", c.name, v,
                    static_cast<unsigned long long>(c.min), static_cast<unsigned long long>(c.max));
            return false;
        }
        *to = static_cast<std::remove_pointer_t<decltype(to)>>(n);
        return true;
    };
    if (!read(Count{"LAGM_KVS_MAP_SIZE", kMinMapLimit, SIZE_MAX}, &out.map_limit) ||
        !read(Count{"LAGM_KVS_MAX_DBS", 1, kMaxDbs}, &out.max_dbs) ||
        !read(Count{"LAGM_KVS_MAX_READERS", 1, kMaxReaders}, &out.max_readers))
        return KVS_ERR_BACKEND;
    return 0;
}

uint64_t lmdb_map_start(const LmdbSettings &settings)
{
    constexpr uint64_t kLeast = 1ull << 20, kMost = 256ull << 20;
    const uint64_t start =
        settings.map_start != 0 ? settings.map_start : std::clamp(settings.map_limit / 16, kLeast, kMost);
    return std::min(start, settings.map_limit);
}

int failure(int code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_cause(0, format, args);
    va_end(args);
    return code;
}

void failure_append(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_cause(std::strlen(t_cause), format, args);
    va_end(args);
}

#ifndef LAGM_KVS_HAVE_LMDB
bool lmdb_available()
{
    return false;
}

std::unique_ptr<Backend> make_lmdb_backend(const LmdbSettings &, int *err)
{
    const int code = failure(KVS_ERR_NO_BACKEND, "this build has no LMDB store backend");
    if (err != nullptr) *err = code;
    return nullptr;
}
#endif

} // namespace lagm::kvs

using namespace lagm::kvs;

extern "C" {

kvs_datum_t *kvs_read(const char *name, const kvs_datum_t *key, int *err)
{
    count(Counter::reads);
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
        if (g_faults_armed.load(std::memory_order_acquire)) { // tests only: the usual read skips both
            if (auto code = fault_lookup(FaultKind::read, db, k, 0)) {
                *err = *code;
                return nullptr;
            }
            // Looked up before the read: the key may be a datum that the
            // read overwrites.
            null_datum = fault_lookup(FaultKind::read_null, db, k, 0);
        }
        ValueSink sink;
        int rc = with_backend([&](Backend &b) { return b.get(db, k, sink); });
        if (null_datum) {
            *err = 0;
            if (*null_datum != 0) return nullptr;
            if (rc != 0) t_reply.value.len = 0;
            t_reply.value.data = nullptr;
            return &t_reply.value;
        }
        *err = rc;
        return rc == 0 ? &t_reply.value : nullptr;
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
    ScopeThread &t = t_scope;
    if (t.depth++ != 0) return;
    try {
        if (with_backend([](Backend &) { return 0; }) != 0) return; // its reads fail on their own
    } catch (...) {
        return;
    }
    g_backend.mu.lock_shared();
    t.holds_backend = true;
    g_backend.backend->read_scope_begin();
}

void kvs_read_scope_end(void)
{
    ScopeThread &t = t_scope;
    if (t.depth == 0 || --t.depth != 0 || !t.holds_backend) return;
    g_backend.backend->read_scope_end();
    t.holds_backend = false;
    g_backend.mu.unlock_shared();
}

int kvs_iterator_init(const char *name, int flag)
{
    count(Counter::walk_inits);
    if (!is_db_name(name)) return KVS_ERR_NO_DB;
    if (flag != 1) return KVS_ERR_INVALID_ARG;
    try {
        if (auto code = fault_lookup(FaultKind::iterator_init, name, {}, 0)) return *code;
        // A store that cannot be opened says so here already.
        if (int rc = with_backend([](Backend &) { return 0; })) return rc;
        std::lock_guard lock(g_walks.mu);
        g_walks.start(name);
        return 0;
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
    std::lock_guard lock(g_walks.mu);
    g_walks.forget(name);
    return rc;
}

int kvs_admin_clear_all(void)
{
    int rc = admin_call([](Backend &b) { return b.clear_all(); });
    std::lock_guard lock(g_walks.mu);
    g_walks.forget_all();
    return rc;
}

int kvs_admin_use_backend(const char *name)
{
    if (!is_db_name(name)) return KVS_ERR_INVALID_ARG;
    if (!is_known_backend(name))
        return failure(KVS_ERR_NO_BACKEND, "store backend \"%.64s\" is unknown or not built in", name);
    try {
        std::unique_lock lock(g_backend.mu);
        if (g_backend.backend != nullptr)
            return std::string_view(g_backend.backend->name()) == name ? 0 : KVS_ERR_IN_USE;
        g_backend.chosen = name;
        return 0;
    } catch (...) {
        return no_memory();
    }
}

int kvs_admin_use_dir(const char *dir)
{
    if (dir == nullptr || dir[0] == '\0') return KVS_ERR_INVALID_ARG;
    try {
        std::unique_lock lock(g_backend.mu);
        if (g_backend.backend != nullptr) return g_backend.open_dir == dir ? 0 : KVS_ERR_IN_USE;
        g_backend.dir = dir;
        return 0;
    } catch (...) {
        return no_memory();
    }
}

const char *kvs_last_error(void)
{
    return t_cause;
}

int kvs_admin_list(int (*each)(const char *name, void *ctx), void *ctx)
{
    if (each == nullptr) return KVS_ERR_INVALID_ARG;
    try {
        std::vector<std::string> names;
        if (int rc = with_backend([&](Backend &b) { return b.list(names); })) return rc;
        for (const std::string &n : names)
            if (int rc = each(n.c_str(), ctx)) return rc;
        return 0;
    } catch (...) {
        return no_memory();
    }
}

const char *kvs_admin_backend_name(void)
{
    std::shared_lock lock(g_backend.mu);
    if (g_backend.backend != nullptr) return g_backend.backend->name();
    const std::string_view choice = backend_choice();
    if (!is_known_backend(choice)) return "none";
    return choice == "lmdb" ? "lmdb" : "memory";
}

} // extern "C"

// A transaction: the writes staged so far, or the first staging failure.
struct kvs_admin_txn {
    std::vector<WriteOp> ops;
    int failure = 0;

    int fail(int rc)
    {
        if (failure == 0) failure = rc;
        return rc;
    }

    int stage(WriteOp::Kind kind, const char *name, ByteView key, ByteView value)
    {
        try {
            ops.push_back(WriteOp{kind, name, Bytes(key.begin(), key.end()),
                                  Bytes(value.begin(), value.end())});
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

void kvs_fault_read(const char *name, const void *key, uint32_t key_len, int code)
{
    fault_set(FaultKind::read, name, key, key_len, 0, code, code == 0);
}

void kvs_fault_read_null(const char *name, const void *key, uint32_t key_len, int null_datum)
{
    fault_set(FaultKind::read_null, name, key, key_len, 0, null_datum != 0 ? 1 : 0, false);
}

void kvs_fault_iterator_init(const char *name, int code)
{
    fault_set(FaultKind::iterator_init, name, nullptr, 0, 0, code, code == 0);
}

void kvs_fault_walk_step(const char *name, uint32_t step, int code)
{
    fault_set(FaultKind::walk_step, name, nullptr, 0, step, code, code == 0);
}

void kvs_fault_walk_null(const char *name, uint32_t step, int null_datum)
{
    fault_set(FaultKind::walk_null, name, nullptr, 0, step, null_datum != 0 ? 1 : 0, false);
}

void kvs_fault_reset(void)
{
    std::lock_guard lock(g_faults.mu);
    g_faults.list.clear();
    g_faults_armed.store(false, std::memory_order_release);
}

void kvs_stats_get(kvs_stats_t *out)
{
    if (out == nullptr) return;
    *out = kvs_stats_t{counted(Counter::reads), counted(Counter::walk_inits),
                       counted(Counter::walk_steps)};
}

void kvs_stats_reset(void)
{
    std::lock_guard lock(g_stats.mu);
    for (auto &c : g_stats.lock_free) c.store(0, std::memory_order_relaxed);
    g_stats.locked = {};
}

} // extern "C"
