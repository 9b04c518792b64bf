// The calling thread's reply: the datums the store hands out, which the
// thread's next store call overwrites (kvs.h: ownership).
#ifndef LAGM_PLATFORM_KVS_REPLY_H
#define LAGM_PLATFORM_KVS_REPLY_H

#include "kvs.h"
#include "kvs_backend.h"

namespace lagm::kvs {

// Copies an entry into the thread's datums (a walk step hands out both);
// key and value point at them once take has succeeded.
class EntryReply final : public EntrySink {
public:
    bool take(ByteView key, ByteView value) override;
    kvs_datum_t *key = nullptr;
    kvs_datum_t *value = nullptr;
};

// Copies the value only: a keyed read's caller has the key.
class ValueReply final : public EntrySink {
public:
    bool take(ByteView key, ByteView value) override;
    kvs_datum_t *value = nullptr;
};

// The thread's value datum, as the last take left it.
kvs_datum_t *reply_value();

} // namespace lagm::kvs

#endif
