// The byte helper against byte strings written out by hand: big-endian
// stores give the documented byte order on either host, loads read it back
// at every alignment, and native loads and stores agree with the host's own
// representation.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lagm_bytes.h"

namespace {

using lagm::bytes::load;
using lagm::bytes::load_be;
using lagm::bytes::store;
using lagm::bytes::store_be;
using lagm::bytes::to_big;

struct Case {
    const char *what;
    uint64_t value;
    std::vector<uint8_t> big; // the value's bytes, most significant first
};

const Case kCases[] = {
    {"u8", 0xa5, {0xa5}},
    {"u16", 0x0102, {0x01, 0x02}},
    {"u16 high bit", 0xff00, {0xff, 0x00}},
    {"u32", 0x01020304, {0x01, 0x02, 0x03, 0x04}},
    {"u32 high bit", 0x80000001, {0x80, 0x00, 0x00, 0x01}},
    {"u64", 0x0102030405060708, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {"u64 high bit", 0xf000000000000011, {0xf0, 0, 0, 0, 0, 0, 0, 0x11}},
};

// Runs check<T> with the case's width.
template <class Check>
void with_width(const Case &c, Check check)
{
    switch (c.big.size()) {
    case 1: check(uint8_t{}); break;
    case 2: check(uint16_t{}); break;
    case 4: check(uint32_t{}); break;
    case 8: check(uint64_t{}); break;
    default: FAIL() << c.what;
    }
}

TEST(Bytes, BigEndianStoresAndLoadsAtEveryAlignment)
{
    for (const Case &c : kCases) {
        with_width(c, [&](auto zero) {
            using T = decltype(zero);
            const T v = static_cast<T>(c.value);
            for (size_t at = 0; at < 8; ++at) {
                std::array<uint8_t, 24> buf;
                buf.fill(0xee);
                store_be<T>(buf.data() + at, v);
                EXPECT_EQ(std::vector<uint8_t>(buf.begin() + at, buf.begin() + at + sizeof(T)), c.big)
                    << c.what << " at " << at;
                EXPECT_EQ(buf[at + sizeof(T)], 0xee) << c.what << ": wrote past the value";
                if (at > 0) {
                    EXPECT_EQ(buf[at - 1], 0xee) << c.what << ": wrote before the value";
                }
                EXPECT_EQ(load_be<T>(buf.data() + at), v) << c.what << " at " << at;
            }
        });
    }
}

TEST(Bytes, NativeOrderIsTheHostsOwn)
{
    for (const Case &c : kCases) {
        with_width(c, [&](auto zero) {
            using T = decltype(zero);
            const T v = static_cast<T>(c.value);
            uint8_t host[sizeof(T)];
            std::memcpy(host, &v, sizeof v);
            for (size_t at = 0; at < 8; ++at) {
                std::array<uint8_t, 24> buf{};
                store<T>(buf.data(), at, v);
                EXPECT_EQ(std::memcmp(buf.data() + at, host, sizeof v), 0) << c.what << " at " << at;
                EXPECT_EQ(load<T>(buf.data(), at), v) << c.what << " at " << at;
                EXPECT_EQ(load<T>(buf.data() + at), v) << c.what << " at " << at;
            }
            // to_big: the native word whose bytes are the big-endian ones,
            // and its own inverse.
            T big;
            std::memcpy(&big, c.big.data(), sizeof big);
            EXPECT_EQ(to_big(v), big) << c.what;
            EXPECT_EQ(to_big(to_big(v)), v) << c.what;
        });
    }
}

}  // namespace
