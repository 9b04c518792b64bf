// Message library: a message is a heap object that owns a copy of its
// payload. Messages are never changed after they are built, so any thread
// may read one.
#include "ipq.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct ipq_msg {
    uint32_t len;
    unsigned char *payload; // never null, also for an empty payload
};

extern "C" {

void *ipq_payload_get(const ipq_msg_t *msg)
{
    return msg == nullptr ? nullptr : msg->payload;
}

uint32_t ipq_payload_size(const ipq_msg_t *msg)
{
    return msg == nullptr ? 0 : msg->len;
}

ipq_msg_t *ipq_msg_new(const void *payload, uint32_t len)
{
    if (payload == nullptr && len != 0) return nullptr;
    if constexpr (sizeof(size_t) == sizeof(uint32_t)) {
        if (len == UINT32_MAX) return nullptr; // no room for the spare byte
    }
    auto *msg = static_cast<ipq_msg_t *>(std::malloc(sizeof(ipq_msg_t)));
    if (msg == nullptr) return nullptr;
    // One spare byte so that an empty payload still has an address.
    msg->payload = static_cast<unsigned char *>(std::malloc(size_t(len) + 1));
    if (msg->payload == nullptr) {
        std::free(msg);
        return nullptr;
    }
    if (len != 0) std::memcpy(msg->payload, payload, len);
    msg->len = len;
    return msg;
}

void ipq_msg_free(ipq_msg_t *msg)
{
    if (msg == nullptr) return;
    std::free(msg->payload);
    std::free(msg);
}

} // extern "C"
