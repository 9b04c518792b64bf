// Opening an LMDB environment: the reader's look for a store (a missing
// one is a store without databases, anything else that keeps it out a
// cause naming the file), the format and structure checks before LMDB
// reads, and the diagnosis of a refused permission.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "kvs.h"
#include "kvs_admin.h"
#include "kvs_file_watch.h"
#include "kvs_lmdb_check.h"
#include "kvs_lmdb_env.h"
#include "kvs_lmdb_file.h"
#include "kvs_lmdb_snapshot.h"

namespace lagm::kvs::lmdb {
namespace {

std::atomic<uint64_t> g_backend_ids{0};

void count_fork_in_child() { g_forks.fetch_add(1, std::memory_order_relaxed); }

void watch_forks()
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, count_fork_in_child); });
}

// Makes dir and its missing parents; 0 when dir is a directory then, else
// the failure (its cause recorded).
int make_dirs(const std::string &dir)
{
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
            return failure(KVS_ERR_BACKEND, "cannot make the store directory %s: %s", part.c_str(),
                           std::strerror(errno));
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return failure(KVS_ERR_BACKEND, "store directory %s: %s", dir.c_str(), std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return failure(KVS_ERR_BACKEND, "store directory %s is not a directory", dir.c_str());
    return 0;
}

// Opens env's first read transaction, adopting a map another process has
// grown. LMDB's result.
int begin_first_read(MDB_env *env, Txn &txn)
{
    int rc = txn.begin_read(env);
    if (rc == MDB_MAP_RESIZED) {
        rc = mdb_env_set_mapsize(env, 0);
        if (rc == 0) rc = txn.begin_read(env);
    }
    return rc;
}

// Closes a descriptor at the end of its scope.
struct ScopedFd {
    int fd;
    ~ScopedFd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// What a reader finds in dir before LMDB opens it.
enum class Found { store, nothing, problem };

// Looks for the store of a reader: a directory holding a data.mdb it can
// read that is not empty. Only a path or file that does not exist is no
// store; anything else that keeps the reader out is a problem, its cause
// recorded.
Found reader_finds(const std::string &dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT) return Found::nothing;
        failure(KVS_ERR_BACKEND, "cannot look into the store directory %s: %s%s", dir.c_str(), std::strerror(e),
                e == EACCES ? " (a reader needs search access to it)" : "");
        return Found::problem;
    }
    if (!S_ISDIR(st.st_mode)) {
        failure(KVS_ERR_BACKEND, "store directory %s is not a directory", dir.c_str());
        return Found::problem;
    }
    const std::string data = dir + "/data.mdb";
    const ScopedFd f{::open(data.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        const int e = errno;
        if (e == ENOENT) return Found::nothing;
        if (e == EACCES && ::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) {
            failure(KVS_ERR_BACKEND, "cannot look into the store directory %s: %s (a reader needs search access to it)",
                    dir.c_str(), std::strerror(e));
            return Found::problem;
        }
        failure(KVS_ERR_BACKEND, "cannot read %s: %s%s", data.c_str(), std::strerror(e),
                e == EACCES ? " (a reader needs read access to data.mdb and write access to lock.mdb)" : "");
        return Found::problem;
    }
    if (::fstat(f.fd, &st) != 0) {
        failure(KVS_ERR_BACKEND, "%s: %s", data.c_str(), std::strerror(errno));
        return Found::problem;
    }
    if (!S_ISREG(st.st_mode)) {
        failure(KVS_ERR_BACKEND, "%s is not a regular file", data.c_str());
        return Found::problem;
    }
    if (st.st_size == 0) {
        failure(KVS_ERR_BACKEND, "%s is empty (0 bytes): it holds no store", data.c_str());
        return Found::problem;
    }
    return Found::store;
}

// After LMDB refused to open dir for want of permission: names the file
// and the access the process lacks (found by opening each as LMDB does).
void explain_denied(const std::string &dir, bool read_only)
{
    // Every process that opens the store takes a slot of the reader table
    // in lock.mdb.
    const char *const need = read_only ? " (a reader needs read access to data.mdb and write access to lock.mdb)"
                                       : " (a writer needs read and write access to data.mdb and lock.mdb)";
    const std::string data = dir + "/data.mdb", lock = dir + "/lock.mdb";
    {
        const ScopedFd f{::open(data.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC)};
        if (f.fd < 0 && errno != ENOENT) {
            const int e = errno;
            failure(KVS_ERR_BACKEND, "cannot %s %s: %s%s", read_only ? "read" : "write", data.c_str(),
                    std::strerror(e), need);
            return;
        }
    }
    const ScopedFd f{::open(lock.c_str(), O_RDWR | O_CLOEXEC)};
    const int e = errno;
    if (f.fd >= 0) return; // LMDB's own cause stands
    if (e == ENOENT)
        failure(KVS_ERR_BACKEND, "cannot make %s: %s (the first process that opens the store makes it: that needs "
                                 "write access to %s)", lock.c_str(), std::strerror(EACCES), dir.c_str());
    else
        failure(KVS_ERR_BACKEND, "cannot write %s: %s%s", lock.c_str(), std::strerror(e), need);
}

// What a reader finds in a directory without a store: no databases, until
// data.mdb appears (then the next call opens it). Makes nothing.
class AbsentStore final : public Backend {
public:
    explicit AbsentStore(const LmdbSettings &settings)
        : settings_(settings), watch_(settings.dir + "/data.mdb", -1)
    {
    }
    const char *name() const override { return "lmdb"; }
    int get(StoreThread &, std::string_view, ByteView, EntrySink &) override { return KVS_ERR_NO_ENTRY; }
    int walk_begin(std::string_view, WalkPin &pin) override
    {
        pin.reset();
        return 0;
    }
    int walk_next(const WalkPin &pin, const ByteView *after, size_t &hint, EntrySink &out) override
    {
        return snapshot_next(pin, after, hint, out); // a walk begun before the store went
    }
    int visit(StoreThread &, std::string_view, EntryVisitor &) override { return 0; }
    int put(std::string_view, ByteView, ByteView) override { return refuse_write(settings_.dir); }
    int erase(std::string_view, ByteView) override { return refuse_write(settings_.dir); }
    int clear(std::string_view) override { return refuse_write(settings_.dir); }
    int clear_all() override { return refuse_write(settings_.dir); }
    int apply(const WriteLog &) override { return refuse_write(settings_.dir); }
    int list(std::vector<std::string> &) override { return 0; }
    int commit_token(StoreThread &, uint64_t &) override { return KVS_ERR_NO_DB; }
    bool serves(Access access) override { return access == Access::read && !watch_.changed(); }
    void look_now() override { watch_.look_now(); }
    const LmdbSettings *lmdb_settings() const override { return &settings_; }

private:
    const LmdbSettings settings_;
    FileWatch watch_;
};

} // namespace

int lmdb_code(int rc, const char *op, std::string_view db, const std::string &dir, MDB_env *env)
{
    if (rc == 0) return 0;
    if (rc == MDB_MAP_RESIZED) return kMapResized;
    const int code = rc == MDB_MAP_FULL ? kMapFull : KVS_ERR_BACKEND;
    if (db.empty())
        failure(code, "%s in %s: %s", op, dir.c_str(), mdb_strerror(rc));
    else
        failure(code, "%s of %.*s in %s: %s", op, int(db.size()), db.data(), dir.c_str(), mdb_strerror(rc));
    unsigned slots = 0;
    if (rc == MDB_READERS_FULL && env != nullptr && mdb_env_get_maxreaders(env, &slots) == 0)
        failure_append(" (all %u slots are held by live processes; LAGM_KVS_MAX_READERS sizes a new lock.mdb)",
                       slots);
    return code;
}

int begin_read(MDB_env *env, MDB_txn **txn)
{
    int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, txn);
    if (rc == MDB_READERS_FULL) {
        int dead = 0;
        if (mdb_reader_check(env, &dead) == 0 && dead > 0) rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, txn);
    }
    return rc;
}

int refuse_write(const std::string &dir)
{
    return failure(KVS_ERR_BACKEND, "the store %s is open for reading in this process: a write inside a read scope "
                                    "cannot open it for writing", dir.c_str());
}

// Each child of fork() starts with one more than its parent had.
std::atomic<uint64_t> g_forks{0};

LmdbEnv::LmdbEnv(const OpenedEnv &opened, const LmdbSettings &s)
    : env(opened.env), main_dbi(opened.main_dbi), fd(opened.fd), page_size(opened.page_size), settings(s),
      forks(forks_now()), id(g_backend_ids.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

int LmdbEnv::refuse_forked() const
{
    return failure(KVS_ERR_BACKEND, "the store environment %s was opened before fork(): a child execs before "
                                    "it uses the store", dir.c_str());
}

size_t LmdbEnv::map_size() const
{
    MDB_envinfo info{};
    mdb_env_info(env, &info);
    return info.me_mapsize;
}

int open_environment(const LmdbSettings &settings, OpenedEnv &opened, std::unique_ptr<Backend> &absent)
{
    const uint64_t start = lmdb_map_start(settings);
    if (settings.dir.empty() || start == 0 || uint64_t(size_t(settings.map_limit)) != settings.map_limit ||
        settings.max_dbs == 0 || settings.max_readers == 0) {
        failure(KVS_ERR_BACKEND, "LMDB store settings out of range (directory \"%s\")", settings.dir.c_str());
        return KVS_ERR_BACKEND;
    }
    if (int e = kvs_admin_fill_standard_fds()) {
        failure(KVS_ERR_BACKEND, "opening /dev/null for a closed standard descriptor: %s", std::strerror(e));
        return KVS_ERR_BACKEND;
    }
    try {
        if (settings.read_only) {
            const Found found = reader_finds(settings.dir);
            if (found == Found::problem) return KVS_ERR_BACKEND;
            if (found == Found::nothing) {
                absent.reset(new (std::nothrow) AbsentStore(settings));
                return absent != nullptr ? 0 : failure(KVS_ERR_BACKEND, "out of memory opening the store");
            }
        } else if (make_dirs(settings.dir) != 0) {
            return KVS_ERR_BACKEND;
        }
        // A file of another machine's layout is refused before LMDB reads
        // it, and before LMDB sets up lock.mdb for this machine.
        const std::string why = lmdb_file::check_format(settings.dir + "/data.mdb");
        if (!why.empty()) {
            failure(KVS_ERR_BACKEND, "%s/data.mdb cannot be opened here: %s", settings.dir.c_str(), why.c_str());
            return KVS_ERR_BACKEND;
        }
    } catch (const std::bad_alloc &) {
        failure(KVS_ERR_BACKEND, "out of memory opening the store");
        return KVS_ERR_BACKEND;
    }
    watch_forks();
    MDB_env *env = nullptr;
    if (int rc = mdb_env_create(&env)) {
        lmdb_code(rc, "mdb_env_create", {}, settings.dir, nullptr);
        return KVS_ERR_BACKEND;
    }
    // Each step runs while the ones before succeeded; op names the last.
    int rc = 0;
    const char *op = "";
    auto step = [&](const char *name, auto &&call) {
        if (rc != 0) return;
        op = name;
        rc = call();
    };
    int fd = -1;
    MDB_stat st{};
    step("mdb_env_set_mapsize", [&] { return mdb_env_set_mapsize(env, size_t(start)); });
    step("mdb_env_set_maxdbs", [&] { return mdb_env_set_maxdbs(env, settings.max_dbs); });
    step("mdb_env_set_maxreaders", [&] { return mdb_env_set_maxreaders(env, settings.max_readers); });
    // A reader maps and opens data.mdb read-only: nothing it does can
    // write the data file.
    const unsigned open_flags = MDB_NOTLS | (settings.read_only ? MDB_RDONLY : 0u);
    step("mdb_env_open", [&] { return mdb_env_open(env, settings.dir.c_str(), open_flags, 0664); });
    // Slots of readers that died inside a read transaction would otherwise
    // keep their pages from being reused.
    step("mdb_reader_check", [&] {
        int dead = 0;
        return mdb_reader_check(env, &dead);
    });
    step("mdb_env_get_fd", [&] { return mdb_env_get_fd(env, &fd); });
    step("mdb_env_stat", [&] { return mdb_env_stat(env, &st); });
    MDB_dbi main_dbi = 0;
    int checked = kCheckAgain;
    for (int attempt = 0; rc == 0 && checked == kCheckAgain && attempt < 8; ++attempt) {
        Txn txn;
        step("mdb_txn_begin", [&] { return begin_first_read(env, txn); });
        if (rc == 0) checked = check_environment(env, txn.get(), settings.dir, fd, st.ms_psize);
        if (checked != 0) continue;
        step("mdb_dbi_open", [&] { return mdb_dbi_open(txn.get(), nullptr, 0, &main_dbi); });
        step("mdb_txn_commit", [&] { return txn.commit(); });
    }
    if (rc != 0 || checked != 0) {
        if (rc != 0) lmdb_code(rc, op, {}, settings.dir, env);
        mdb_env_close(env);
        if (rc == EACCES || rc == EPERM || rc == EROFS) explain_denied(settings.dir, settings.read_only);
        return KVS_ERR_BACKEND;
    }
    opened = OpenedEnv{env, main_dbi, fd, st.ms_psize};
    return 0;
}

} // namespace lagm::kvs::lmdb
