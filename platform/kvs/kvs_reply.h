// The calling thread's reply: the datums the store hands out, which the
// thread's next store call overwrites (kvs.h: ownership).
#ifndef LAGM_PLATFORM_KVS_REPLY_H
#define LAGM_PLATFORM_KVS_REPLY_H

#include <cstdint>

#include "kvs.h"
#include "kvs_backend.h"
#include "kvs_thread.h"

namespace lagm::kvs {

// Copies an entry into the thread's datums (a walk step hands out both);
// key and value point at them once take has succeeded.
class EntryReply final : public EntrySink {
public:
    explicit EntryReply(Reply &reply) : reply_(reply) {}
    bool take(ByteView key, ByteView value) override;
    kvs_datum_t *key = nullptr;
    kvs_datum_t *value = nullptr;

private:
    Reply &reply_;
};

// Copies the value only: a keyed read's caller has the key (which may lie
// in the reply's storage: take does not look at it).
class ValueReply final : public EntrySink {
public:
    explicit ValueReply(Reply &reply) : reply_(reply) {}
    bool take(ByteView key, ByteView value) override;
    kvs_datum_t *value = nullptr;

private:
    Reply &reply_;
};

// The thread's value datum, as the last take left it.
kvs_datum_t *reply_value(Reply &reply);

// The thread's value datum holding a copy of value; null (the failure
// recorded) when there is no room for it.
kvs_datum_t *reply_copy_value(Reply &reply, ByteView value);

// The thread's value datum pointing at value's own bytes, not copied: for
// bytes that outlive the datum's use (Backend::get_view). Null (the
// failure recorded) for a value beyond a datum's 32-bit length.
inline kvs_datum_t *reply_lend_value(Reply &reply, ByteView value)
{
    if (value.size() > UINT32_MAX) [[unlikely]] {
        failure(KVS_ERR_BACKEND, "no room for a datum of %zu bytes", value.size());
        return nullptr;
    }
    // Never null, also for an empty value.
    reply.value.data = value.data() != nullptr ? const_cast<uint8_t *>(value.data()) : reply.value_bytes;
    reply.value.len = uint32_t(value.size());
    return &reply.value;
}

} // namespace lagm::kvs

#endif
