// The store's administration calls (kvs_admin.h: kvs_admin_*) for a test
// process whose store library exports only the platform's read calls. Each
// call goes as one request to a store admin server (store_admin_server.cpp),
// which performs it with this build's store on the backend and directory of
// the test process, and returns the server's result; the process's own
// store client then reads what the server wrote.
//
// One server per process, started at its first call (through the emulator
// of a cross build); a forked child starts one of its own at its first call
// and leaves its parent's alone. Calls are serialized. Once the server has
// gone (it died, a pipe broke), every call fails with KVS_ERR_BACKEND and
// kvs_admin_backend_name says "none". At exit the server's input is closed
// and the server reaped.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "contract_store_hooks.h"
#include "emulation.h"
#include "kvs_admin.h"
#include "store_admin_client.h"
#include "store_admin_wire.h"

namespace lagm_test {
// Defined where the contract-side hooks are linked: a clear then also ends
// this process's walks of what it cleared, as the store's own clear does.
[[gnu::weak]] void forget_walks(const char *name);
[[gnu::weak]] void forget_all_walks();
} // namespace lagm_test

namespace {

using namespace lagm_test::store_wire;

constexpr size_t kNameRoom = 64;
constexpr size_t kNames = 8;

struct Connection {
    std::mutex mu;
    pid_t owner = 0; // the process that the fields below are of; 0: none yet
    pid_t server = -1;
    int to = -1;       // requests
    int from = -1;     // replies
    bool gone = false; // the server was started and can no longer be reached
    // The last reply. Its room is made before the server starts, so that a
    // call whose request has gone out needs no memory for the usual reply:
    // such a call fails for want of memory only before the server sees it.
    std::vector<uint8_t> reply;
    // Backend names the server gave, each kept unchanged for good, since
    // kvs_admin_backend_name hands out pointers to them.
    std::array<std::array<char, kNameRoom>, kNames> names{};
    size_t name_count = 0;
};

// Never destroyed: exit-time code may still make calls.
Connection &connection()
{
    static Connection *const c = new Connection;
    return *c;
}

void close_pipes(Connection &c)
{
    for (int *fd : {&c.to, &c.from}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// At exit: the server sees the end of its input, ends, and is reaped.
// Later calls fail.
void close_at_exit()
{
    Connection &c = connection();
    std::lock_guard lock(c.mu);
    if (c.owner != ::getpid()) return;
    close_pipes(c);
    c.gone = true;
    if (c.server <= 0) return;
    int status = 0;
    while (::waitpid(c.server, &status, 0) < 0 && errno == EINTR) {
    }
    c.server = -1;
}

// A fork waits for the call in progress, so that the child's copy of the
// lock is free.
void lock_for_fork()
{
    connection().mu.lock();
}

void unlock_after_fork()
{
    connection().mu.unlock();
}

// Starts the server on two new pipes. Caller holds c.mu.
bool start(Connection &c)
{
    c.reply.reserve(4096); // may throw: before anything is started
    static const bool registered = [] {
        return ::pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork) == 0 &&
               std::atexit(close_at_exit) == 0;
    }();
    if (!registered) return false;
    int req[2], rep[2];
    if (::pipe2(req, O_CLOEXEC) != 0) return false;
    if (::pipe2(rep, O_CLOEXEC) != 0) {
        ::close(req[0]);
        ::close(req[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    int rc = ::posix_spawn_file_actions_init(&actions);
    pid_t pid = -1;
    if (rc == 0) {
        rc = ::posix_spawn_file_actions_adddup2(&actions, req[0], STDIN_FILENO);
        if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, rep[1], STDOUT_FILENO);
        try {
            std::vector<std::string> env;
            for (char **e = environ; *e != nullptr; ++e) env.emplace_back(*e);
            if (rc == 0) rc = lagm_test::spawn(&pid, {LAGM_STORE_ADMIN_SERVER}, &actions, env);
        } catch (const std::exception &) {
            rc = ENOMEM;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ::close(req[0]);
    ::close(rep[1]);
    if (rc != 0) {
        ::close(req[1]);
        ::close(rep[0]);
        return false;
    }
    c.server = pid;
    c.to = req[1];
    c.from = rep[0];
    return true;
}

// Whether this process has a server to talk to, started now if it has
// none yet. Caller holds c.mu.
bool ready(Connection &c)
{
    const pid_t me = ::getpid();
    if (c.owner != me) {
        // A forked child: what it inherited is its parent's.
        close_pipes(c);
        c.server = -1;
        c.gone = false;
        c.owner = me;
    }
    if (c.gone) return false;
    return c.to >= 0 || start(c);
}

// Writes a frame of body to the server. The SIGPIPE of a write to a server that
// has gone is held back in this thread and taken off again, so that it
// cannot end the test process.
bool send(int fd, std::span<const uint8_t> body)
{
    sigset_t pipe_only, old, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &pipe_only, &old) != 0) return false;
    const bool was_pending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    const bool ok = write_frame(fd, body);
    if (!ok && errno == EPIPE && !was_pending) {
        const timespec none{};
        while (::sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

// One request and its reply's body. False when the server cannot be
// reached; it is then given up. Caller holds c.mu.
bool exchange(Connection &c, std::span<const uint8_t> request, std::vector<uint8_t> &reply)
{
    if (!ready(c)) return false;
    if (send(c.to, request) && read_frame(c.from, reply) == Received::frame) return true;
    close_pipes(c);
    c.gone = true;
    return false;
}

// Sends the request of op with the arguments that args writes, and hands
// the rest of a reply of code 0 to take (false: it is not what it should
// be), still under the lock. The reply's code, or KVS_ERR_BACKEND when
// there is none.
template <class Args, class Take> int call(Op op, Args args, Take take)
{
    try {
        Connection &c = connection();
        Writer request;
        request.u8(uint8_t(op));
        args(request);
        std::lock_guard lock(c.mu);
        if (!exchange(c, request.body(), c.reply)) return KVS_ERR_BACKEND;
        Reader reply(c.reply);
        const int code = reply.code();
        if (code != 0) return reply.whole() ? code : KVS_ERR_BACKEND;
        return reply.ok() && take(reply, c) && reply.whole() ? 0 : KVS_ERR_BACKEND;
    } catch (const std::exception &) {
        return KVS_ERR_BACKEND; // no memory for the request, or for a list's names
    }
}

template <class Args> int call(Op op, Args args)
{
    return call(op, args, [](Reader &, Connection &) { return true; });
}

void no_args(Writer &) {}

// The lasting copy of a backend name; null when there is no room for it.
// Caller holds c.mu.
const char *keep_name(Connection &c, const Blob &name)
{
    if (name.bytes == nullptr || name.len >= kNameRoom) return nullptr;
    for (size_t i = 0; i < c.name_count; ++i) {
        const char *kept = c.names[i].data();
        if (std::strlen(kept) == name.len && std::memcmp(kept, name.bytes, name.len) == 0) return kept;
    }
    if (c.name_count == kNames) return nullptr;
    char *room = c.names[c.name_count++].data();
    std::memcpy(room, name.bytes, name.len);
    room[name.len] = '\0';
    return room;
}

// A choice the server took also goes into this process's environment,
// which the process's own store client reads at its first call.
int choose(Op op, const char *variable, const char *value)
{
    return call(
        op, [&](Writer &w) { w.text(value); },
        [&](Reader &, Connection &) { return ::setenv(variable, value, 1) == 0; });
}

} // namespace

pid_t lagm_test::store_admin_server_pid()
{
    Connection &c = connection();
    std::lock_guard lock(c.mu);
    return c.owner == ::getpid() ? c.server : -1;
}

// A transaction of the server, by its handle. The client keeps the first
// code a staging call returned: a request that never reached the server
// spoils the transaction too, and the server does not know of it.
struct kvs_admin_txn {
    uint32_t handle;
    int failure;
};

namespace {

uint32_t handle_of(const kvs_admin_txn_t *txn)
{
    return txn != nullptr ? txn->handle : 0;
}

int staged(kvs_admin_txn_t *txn, int rc)
{
    if (txn != nullptr && rc != 0 && txn->failure == 0) txn->failure = rc;
    return rc;
}

} // namespace

extern "C" {

int kvs_admin_put(const char *name, const void *key, uint32_t key_len, const void *value,
                  uint32_t value_len)
{
    return call(Op::put, [&](Writer &w) {
        w.text(name);
        w.blob(key, key_len);
        w.blob(value, value_len);
    });
}

int kvs_admin_erase(const char *name, const void *key, uint32_t key_len)
{
    return call(Op::erase, [&](Writer &w) {
        w.text(name);
        w.blob(key, key_len);
    });
}

int kvs_admin_clear(const char *name)
{
    const int rc = call(Op::clear, [&](Writer &w) { w.text(name); });
    if (name != nullptr && name[0] != '\0' && lagm_test::forget_walks != nullptr)
        lagm_test::forget_walks(name);
    return rc;
}

int kvs_admin_clear_all(void)
{
    const int rc = call(Op::clear_all, no_args);
    if (lagm_test::forget_all_walks != nullptr) lagm_test::forget_all_walks();
    return rc;
}

int kvs_admin_list(int (*each)(const char *name, void *ctx), void *ctx)
{
    std::vector<std::string> names;
    const int rc = call(
        Op::list, [&](Writer &w) { w.u8(each != nullptr ? 1 : 0); },
        [&](Reader &in, Connection &) {
            for (uint32_t n = in.u32(); n > 0 && in.ok(); --n) names.push_back(in.blob().text());
            return true;
        });
    if (rc != 0) return rc;
    // Outside the lock: each may call the store again.
    for (const std::string &n : names)
        if (int stop = each(n.c_str(), ctx)) return stop;
    return 0;
}

int kvs_admin_use_backend(const char *name)
{
    return choose(Op::use_backend, "LAGM_KVS_BACKEND", name);
}

int kvs_admin_use_dir(const char *dir)
{
    return choose(Op::use_dir, "LAGM_KVS_DIR", dir);
}

const char *kvs_admin_backend_name(void)
{
    const char *name = nullptr;
    call(Op::backend_name, no_args, [&](Reader &in, Connection &c) {
        name = keep_name(c, in.blob());
        return name != nullptr;
    });
    return name != nullptr ? name : "none";
}

kvs_admin_txn_t *kvs_admin_txn_begin(void)
{
    auto *txn = new (std::nothrow) kvs_admin_txn{0, 0};
    if (txn == nullptr) return nullptr;
    call(Op::txn_begin, no_args, [&](Reader &in, Connection &) {
        txn->handle = in.u32();
        return true;
    });
    if (txn->handle != 0) return txn;
    delete txn;
    return nullptr;
}

int kvs_admin_txn_put(kvs_admin_txn_t *txn, const char *name, const void *key, uint32_t key_len,
                      const void *value, uint32_t value_len)
{
    return staged(txn, call(Op::txn_put, [&](Writer &w) {
                      w.u32(handle_of(txn));
                      w.text(name);
                      w.blob(key, key_len);
                      w.blob(value, value_len);
                  }));
}

int kvs_admin_txn_erase(kvs_admin_txn_t *txn, const char *name, const void *key, uint32_t key_len)
{
    return staged(txn, call(Op::txn_erase, [&](Writer &w) {
                      w.u32(handle_of(txn));
                      w.text(name);
                      w.blob(key, key_len);
                  }));
}

int kvs_admin_txn_clear(kvs_admin_txn_t *txn, const char *name)
{
    return staged(txn, call(Op::txn_clear, [&](Writer &w) {
                      w.u32(handle_of(txn));
                      w.text(name);
                  }));
}

int kvs_admin_txn_commit(kvs_admin_txn_t *txn)
{
    const uint32_t handle = handle_of(txn);
    auto with_handle = [&](Writer &w) { w.u32(handle); };
    const int failure = txn != nullptr ? txn->failure : 0;
    delete txn;
    // A spoiled transaction writes nothing: the server only releases it.
    if (failure != 0) {
        call(Op::txn_abort, with_handle);
        return failure;
    }
    return call(Op::txn_commit, with_handle);
}

void kvs_admin_txn_abort(kvs_admin_txn_t *txn)
{
    const uint32_t handle = handle_of(txn);
    delete txn;
    call(Op::txn_abort, [&](Writer &w) { w.u32(handle); });
}

} // extern "C"
