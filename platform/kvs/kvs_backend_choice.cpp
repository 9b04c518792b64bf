// The backend in use: the choice of the first store call (kvs_admin.h,
// docs/store.md), the LMDB settings of the environment, and its
// replacement by tests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>

#include "kvs_admin.h"
#include "kvs_args.h"
#include "kvs_backend_choice.h"
#include "kvs_walks.h"

namespace lagm::kvs {
namespace {

constexpr const char kDefaultDir[] = "/var/lib/lagm_kvs";
constexpr uint64_t kMaxDbs = 32767;       // beyond any sensible count of partitions
constexpr uint64_t kMaxReaders = 1u << 20; // a lock file of 64 MiB

// Made in static storage when the library is loaded and never destroyed,
// so that a store call from another library's exit-time code still finds
// it. The backend itself is opened by the first store call.
alignas(BackendInUse) unsigned char g_backend_room[sizeof(BackendInUse)];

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

// Opens the chosen backend for access. Caller holds g_backend.mu
// exclusively and has closed the backend in use, if any.
int open_backend(Access access)
{
    walks_prepare();
    LmdbSettings settings;
    if (g_backend.lmdb_pinned) {
        settings = g_backend.lmdb;
    } else {
        const std::string_view choice = backend_choice();
        if (choice == "memory") {
            g_backend.backend = make_memory_backend();
            ++g_backend.openings;
            return 0;
        }
        if (choice != "lmdb")
            return failure(KVS_ERR_NO_BACKEND, "store backend \"%.*s\" is %s", int(choice.size()),
                           choice.data(), lmdb_available() ? "unknown" : "unknown or not built in");
        if (int rc = lmdb_settings_from_env(settings)) return rc;
        if (!g_backend.dir.empty()) settings.dir = g_backend.dir;
        settings.read_only = true; // until the first write
    }
    // A process that has written goes on as a writer.
    if (access == Access::write) settings.read_only = false;
    int err = 0;
    g_backend.backend = make_lmdb_backend(settings, &err);
    if (g_backend.backend == nullptr) return err;
    ++g_backend.openings;
    g_backend.lmdb = settings;
    g_backend.lmdb_pinned = true;
    g_backend.open_dir = settings.dir;
    return 0;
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

} // namespace

BackendInUse &g_backend = *new (g_backend_room) BackendInUse;

int Backend::commit_token(StoreThread &, uint64_t &)
{
    return failure(KVS_ERR_BACKEND, "the %s store backend keeps no commit token", name());
}

int open_backend_once(Access access)
{
    std::unique_lock lock(g_backend.mu);
    if (g_backend.backend != nullptr) {
        if (g_backend.backend->serves(access)) return 0;
        // Walks keep the states they copied; they go on.
        g_backend.backend.reset();
    }
    return open_backend(access);
}

int backend_gone()
{
    return failure(KVS_ERR_BACKEND, "the store could not be opened again (another thread's reopening failed)");
}

bool hold_backend()
{
    g_backend.mu.lock_shared();
    if (g_backend.backend != nullptr && g_backend.backend->serves(Access::read)) return true;
    g_backend.mu.unlock_shared();
    try {
        if (open_backend_once(Access::read) != 0) return false;
    } catch (...) {
        return false;
    }
    g_backend.mu.lock_shared();
    if (g_backend.backend != nullptr) return true;
    g_backend.mu.unlock_shared();
    return false;
}

int backend_set(std::unique_ptr<Backend> backend)
{
    if (backend == nullptr) return KVS_ERR_INVALID_ARG;
    std::unique_lock lock(g_backend.mu);
    g_backend.backend.swap(backend);
    ++g_backend.openings;
    const LmdbSettings *lmdb = g_backend.backend->lmdb_settings();
    g_backend.lmdb_pinned = lmdb != nullptr;
    if (lmdb != nullptr) g_backend.lmdb = *lmdb;
    g_backend.open_dir = lmdb != nullptr ? lmdb->dir : std::string();
    walks_forget_all(); // the walks' lock comes last wherever both are held
    return 0; // the old backend goes when `backend` does, after the lock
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

int kvs_admin_use_backend(const char *name)
{
    if (!is_db_name(name)) return KVS_ERR_INVALID_ARG;
    if (!is_known_backend(name))
        return failure(KVS_ERR_NO_BACKEND, "store backend \"%.64s\" is unknown or not built in", name);
    try {
        std::unique_lock lock(g_backend.mu);
        if (g_backend.backend != nullptr)
            return std::string_view(g_backend.backend->name()) == name ? 0 : KVS_ERR_IN_USE;
        if (g_backend.lmdb_pinned) return std::string_view(name) == "lmdb" ? 0 : KVS_ERR_IN_USE;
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
        if (g_backend.backend != nullptr || g_backend.lmdb_pinned)
            return g_backend.open_dir == dir ? 0 : KVS_ERR_IN_USE;
        g_backend.dir = dir;
        return 0;
    } catch (...) {
        return no_memory();
    }
}

const char *kvs_admin_backend_name(void)
{
    std::shared_lock lock(g_backend.mu);
    if (g_backend.backend != nullptr) return g_backend.backend->name();
    if (g_backend.lmdb_pinned) return "lmdb";
    const std::string_view choice = backend_choice();
    if (!is_known_backend(choice)) return "none";
    return choice == "lmdb" ? "lmdb" : "memory";
}

int kvs_admin_check_store(void)
{
    if (store_thread().holds_backend) return 0; // a read scope keeps its store to its end
    try {
        {
            std::shared_lock lock(g_backend.mu);
            if (g_backend.backend == nullptr) return 0; // the next call opens it
            g_backend.backend->look_now();
            if (g_backend.backend->serves(Access::read)) return 0;
        }
        return open_backend_once(Access::read);
    } catch (...) {
        return no_memory();
    }
}

int kvs_admin_commit_token(kvs_admin_commit_token_t *out)
{
    if (out == nullptr) return KVS_ERR_INVALID_ARG;
    *out = kvs_admin_commit_token_t{0, 0};
    try {
        StoreThread &t = store_thread();
        uint64_t commit = 0;
        // openings is read with g_backend.mu held (shared, or by the
        // thread's read scope): the backend asked is the one it counts.
        uint64_t opening = 0;
        const int rc = with_backend(t, Access::read, [&](Backend &b) {
            opening = g_backend.openings;
            return b.commit_token(t, commit);
        });
        if (rc != 0) return rc;
        *out = kvs_admin_commit_token_t{opening, commit};
        return 0;
    } catch (...) {
        return no_memory();
    }
}

} // extern "C"
