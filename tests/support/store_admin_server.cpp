// Store administration for test processes whose store library exports only
// the platform's read calls: performs each kvs_admin_* request of the admin
// client (store_admin_client.cpp) with this build's store and replies with
// its result. Requests come on standard input, replies go out on standard
// output (store_admin_wire.h); the server ends at the end of its input. The
// store's settings come from the environment, the test process's.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kvs_admin.h"
#include "store_admin_wire.h"

namespace {

using namespace lagm_test::store_wire;

// A C string argument: kept with its terminator for the call.
class Name {
public:
    explicit Name(const Blob &b) : present_(b.bytes != nullptr), text_(b.text()) {}
    const char *c_str() const { return present_ ? text_.c_str() : nullptr; }

private:
    bool present_;
    std::string text_;
};

class Session {
public:
    // Performs one request and writes its reply; false when the request is
    // malformed.
    bool serve(std::span<const uint8_t> body, Writer &out)
    {
        if (body.empty()) { // it found no memory here
            out.code(KVS_ERR_BACKEND);
            return true;
        }
        Reader in(body);
        switch (Op(in.u8())) {
        case Op::put: {
            const Name db(in.blob());
            const Blob key = in.blob(), value = in.blob();
            return reply(in, out, [&] {
                return kvs_admin_put(db.c_str(), key.bytes, key.len, value.bytes, value.len);
            });
        }
        case Op::erase: {
            const Name db(in.blob());
            const Blob key = in.blob();
            return reply(in, out, [&] { return kvs_admin_erase(db.c_str(), key.bytes, key.len); });
        }
        case Op::clear: {
            const Name db(in.blob());
            return reply(in, out, [&] { return kvs_admin_clear(db.c_str()); });
        }
        case Op::clear_all:
            return reply(in, out, [] { return kvs_admin_clear_all(); });
        case Op::list:
            return list(in, out);
        case Op::use_backend: {
            const Name name(in.blob());
            return reply(in, out, [&] { return kvs_admin_use_backend(name.c_str()); });
        }
        case Op::use_dir: {
            const Name dir(in.blob());
            return reply(in, out, [&] { return kvs_admin_use_dir(dir.c_str()); });
        }
        case Op::backend_name:
            if (!in.whole()) return false;
            out.code(0);
            out.text(kvs_admin_backend_name());
            return true;
        case Op::txn_begin:
            return txn_begin(in, out);
        case Op::txn_put: {
            kvs_admin_txn_t *txn = find(in.u32());
            const Name db(in.blob());
            const Blob key = in.blob(), value = in.blob();
            return reply(in, out, [&] {
                return kvs_admin_txn_put(txn, db.c_str(), key.bytes, key.len, value.bytes, value.len);
            });
        }
        case Op::txn_erase: {
            kvs_admin_txn_t *txn = find(in.u32());
            const Name db(in.blob());
            const Blob key = in.blob();
            return reply(in, out, [&] { return kvs_admin_txn_erase(txn, db.c_str(), key.bytes, key.len); });
        }
        case Op::txn_clear: {
            kvs_admin_txn_t *txn = find(in.u32());
            const Name db(in.blob());
            return reply(in, out, [&] { return kvs_admin_txn_clear(txn, db.c_str()); });
        }
        case Op::txn_commit: {
            const uint32_t handle = in.u32();
            return reply(in, out, [&] { return kvs_admin_txn_commit(release(handle)); });
        }
        case Op::txn_abort: {
            const uint32_t handle = in.u32();
            return reply(in, out, [&] {
                kvs_admin_txn_abort(release(handle));
                return 0;
            });
        }
        }
        return false;
    }

private:
    // Replies with the code of call once the request has been read whole.
    template <class Call> static bool reply(const Reader &in, Writer &out, Call call)
    {
        if (!in.whole()) return false;
        out.code(call());
        return true;
    }

    static bool list(Reader &in, Writer &out)
    {
        const bool each = in.u8() != 0;
        if (!in.whole()) return false;
        std::vector<std::string> names;
        auto collect = [](const char *name, void *ctx) {
            try {
                static_cast<std::vector<std::string> *>(ctx)->emplace_back(name);
                return 0;
            } catch (const std::exception &) {
                return KVS_ERR_BACKEND;
            }
        };
        const int rc = kvs_admin_list(each ? +collect : nullptr, &names);
        out.code(rc);
        if (rc != 0) return true;
        out.u32(uint32_t(names.size()));
        for (const std::string &n : names) out.text(n.c_str());
        return true;
    }

    bool txn_begin(const Reader &in, Writer &out)
    {
        if (!in.whole()) return false;
        kvs_admin_txn_t *txn = kvs_admin_txn_begin();
        uint32_t handle = 0;
        if (txn != nullptr) {
            try {
                handle = next_handle();
                txns_.emplace(handle, txn);
            } catch (const std::exception &) {
                kvs_admin_txn_abort(txn);
                handle = 0;
            }
        }
        out.code(0);
        out.u32(handle);
        return true;
    }

    uint32_t next_handle()
    {
        do {
            if (++last_ == 0) last_ = 1;
        } while (txns_.count(last_) != 0);
        return last_;
    }

    // The transaction of handle; null for 0 or a handle this server never
    // gave out (or has released), which the store refuses as a null one.
    kvs_admin_txn_t *find(uint32_t handle) const
    {
        const auto it = txns_.find(handle);
        return it != txns_.end() ? it->second : nullptr;
    }

    kvs_admin_txn_t *release(uint32_t handle)
    {
        kvs_admin_txn_t *txn = find(handle);
        txns_.erase(handle);
        return txn;
    }

    std::map<uint32_t, kvs_admin_txn_t *> txns_;
    uint32_t last_ = 0;
};

} // namespace

int main()
{
    // Replies keep a descriptor of their own; anything else printed to
    // standard output goes to standard error and cannot break a frame.
    const int replies = ::dup(STDOUT_FILENO);
    if (replies < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("lagm_store_admin_server: dup");
        return 1;
    }
    Session session;
    std::vector<uint8_t> body;
    for (;;) {
        switch (read_frame(STDIN_FILENO, body)) {
        case Received::end:
            return 0;
        case Received::broken:
            std::fputs("lagm_store_admin_server: request cut short\n", stderr);
            return 1;
        case Received::frame:
            break;
        }
        try {
            Writer out;
            if (!session.serve(body, out)) {
                std::fputs("lagm_store_admin_server: malformed request\n", stderr);
                return 2;
            }
            if (!write_frame(replies, out.body())) return 1;
        } catch (const std::exception &e) {
            // No memory for the reply: the server ends, and the client
            // finds it gone instead of waiting.
            std::fprintf(stderr, "lagm_store_admin_server: %s\n", e.what());
            return 1;
        }
    }
}
