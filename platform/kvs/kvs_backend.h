// Storage behind the store client: named databases of byte keys and byte
// values, walked in key order. The client (kvs.cpp) keeps walk positions,
// fault injection and counters; a backend only stores.
//
// Key order: unsigned bytes compared one by one (memcmp order), a key that
// is a prefix of another first.
#ifndef LAGM_PLATFORM_KVS_BACKEND_H
#define LAGM_PLATFORM_KVS_BACKEND_H

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace lagm::kvs {

using ByteView = std::span<const uint8_t>;

// Receives one entry while the backend still holds its bytes (they are
// valid only during the call). Returns false when it cannot keep them (no
// memory); the backend then fails with KVS_ERR_BACKEND.
class EntrySink {
public:
    virtual bool take(ByteView key, ByteView value) = 0;

protected:
    ~EntrySink() = default;
};

// Every method returns 0 or a KVS_ERR_* code, throws nothing and may be
// called from any thread at any time.
class Backend {
public:
    virtual ~Backend() = default;

    // The entry of key: 0 after out.take, KVS_ERR_NO_ENTRY when absent.
    // key may lie in storage that out.take overwrites: done with key
    // before calling it.
    virtual int get(std::string_view db, ByteView key, EntrySink &out) = 0;
    // The first entry whose key is greater than *after (the first entry of
    // all when after is null): 0 after out.take, KVS_ERR_NO_MORE at the end.
    virtual int next(std::string_view db, const ByteView *after, EntrySink &out) = 0;

    virtual int put(std::string_view db, ByteView key, ByteView value) = 0;
    // KVS_ERR_NO_ENTRY when the key is absent.
    virtual int erase(std::string_view db, ByteView key) = 0;
    virtual int clear(std::string_view db) = 0;
    virtual int clear_all() = 0;
};

// The process-local memory backend.
std::unique_ptr<Backend> make_memory_backend();

// Replaces the backend in use (the memory backend until then). Waits for
// store calls in flight; walk positions are forgotten. A null backend is
// refused with KVS_ERR_INVALID_ARG.
int backend_set(std::unique_ptr<Backend> backend);

} // namespace lagm::kvs

#endif
