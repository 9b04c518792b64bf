// Per-thread reply storage. Values and keys up to the inline sizes below
// need no allocation, so reads and walks allocate nothing in the common
// case (the library's allocation-failure tests then see only their own
// allocations).
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kvs_reply.h"
#include "kvs_thread.h"

namespace lagm::kvs {
namespace {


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
uint8_t *overflow_room(Reply &r, Overflow &o, size_t n)
{
    if (o.size >= n) return o.bytes;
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

bool fill(kvs_datum_t &d, Reply &r, uint8_t *inline_bytes, size_t inline_size, Overflow &big,
          ByteView bytes)
{
    uint8_t *dst = bytes.size() <= inline_size ? inline_bytes : overflow_room(r, big, bytes.size());
    if (dst == nullptr || bytes.size() > UINT32_MAX) {
        failure(KVS_ERR_BACKEND, "no room for a datum of %zu bytes", bytes.size());
        return false;
    }
    if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
    d.data = dst; // never null, also for an empty value
    d.len = uint32_t(bytes.size());
    return true;
}

bool fill_value(Reply &r, ByteView value)
{
    return fill(r.value, r, r.value_bytes, kInlineValue, r.big_value, value);
}

} // namespace

bool EntryReply::take(ByteView k, ByteView v)
{
    Reply &r = reply_;
    if (!fill(r.key, r, r.key_bytes, kInlineKey, r.big_key, k) || !fill_value(r, v)) return false;
    key = &r.key;
    value = &r.value;
    return true;
}

bool ValueReply::take(ByteView, ByteView v)
{
    Reply &r = reply_;
    if (!fill_value(r, v)) return false;
    value = &r.value;
    return true;
}

kvs_datum_t *reply_value(Reply &r)
{
    return &r.value;
}

kvs_datum_t *reply_copy_value(Reply &r, ByteView value)
{
    return fill_value(r, value) ? &r.value : nullptr;
}

} // namespace lagm::kvs
