// Message library: messages own a copy of their payload.
#include <gtest/gtest.h>

#include <cstring>

#include "ipq.h"

namespace {

// Pins the message contract: the payload is copied at creation, read through size and address, and
// released with ipq_msg_free.
TEST(Message, HoldsACopyOfItsPayload)
{
    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    ipq_msg_t *msg = ipq_msg_new(bytes, sizeof bytes);
    ASSERT_NE(msg, nullptr);
    bytes[0] = 99; // the message keeps what it was given
    ASSERT_EQ(ipq_payload_size(msg), 5u);
    auto *payload = static_cast<unsigned char *>(ipq_payload_get(msg));
    ASSERT_NE(payload, nullptr);
    EXPECT_NE(payload, bytes);
    const unsigned char expect[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(payload, expect, 5), 0);
    ipq_msg_free(msg);
}

TEST(Message, EmptyPayloadStillHasAnAddress)
{
    // With length 0 the source pointer makes no difference, so null is accepted here, while null
    // with length 1 is refused.
    for (const void *src : {static_cast<const void *>(nullptr), static_cast<const void *>("x")}) {
        ipq_msg_t *msg = ipq_msg_new(src, 0);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(ipq_payload_size(msg), 0u);
        EXPECT_NE(ipq_payload_get(msg), nullptr);
        ipq_msg_free(msg);
    }
}

TEST(Message, NullAndMalformedArguments)
{
    EXPECT_EQ(ipq_payload_get(nullptr), nullptr);
    EXPECT_EQ(ipq_payload_size(nullptr), 0u);
    EXPECT_EQ(ipq_msg_new(nullptr, 1), nullptr);
    // Freeing null must simply return; a crash would be the only sign of failure.
    ipq_msg_free(nullptr);
}

}  // namespace
