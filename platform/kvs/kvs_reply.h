// The calling thread's reply: the datums the store hands out, which the
// thread's next store call overwrites (kvs.h: ownership).
#ifndef LAGM_PLATFORM_KVS_REPLY_H
#define LAGM_PLATFORM_KVS_REPLY_H

#include "kvs.h"
#include "kvs_backend.h"

namespace lagm::kvs {

// Plain data: a thread_local with a destructor would make glibc register
// it on first use with an allocation, and abort the process when that
// allocation fails.
struct ReplyDatums {
    kvs_datum_t key;
    kvs_datum_t value;
};
// Hidden: the library's own code reaches it by its module's TLS block.
extern constinit thread_local ReplyDatums t_reply __attribute__((visibility("hidden")));

// Copies an entry into t_reply (a walk step hands out both).
class EntryReply final : public EntrySink {
public:
    bool take(ByteView key, ByteView value) override;
};

// Copies the value only into t_reply.value: a keyed read's caller has the key.
class ValueReply final : public EntrySink {
public:
    bool take(ByteView key, ByteView value) override;
};

} // namespace lagm::kvs

#endif
