// One port-channel as the port-channel manager stores it, every stored
// byte written out by hand: the oracle of the query tests that read it and
// of the writer's own test, so that neither takes its expected bytes from
// the writer that fills the other tests' databases.
//
// Port-channel 10 (partition 0x0102), LACP active, three members:
// Ethernet1/5 up, Ethernet1/6 suspended, Ethernet1/7 down and configured
// only. Every field holds a value of its own whose bytes differ when
// reversed, so that a value stored in another field's place or in the
// other byte order shows.
//
// TLV headers and values are big-endian on every host and are written here
// as literal bytes. The 170-byte record, the count words of the payloads,
// the unpacked payload and the membership element are native: they are
// built from the literal values below with the byte helper, so that the
// same oracle holds on the big-endian target.
#ifndef LAGM_TESTS_KVS_STORED_VALUES_H
#define LAGM_TESTS_KVS_STORED_VALUES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "lagm_bytes.h"
#include "lagm_writer.h"

namespace stored {

using Bytes = std::vector<uint8_t>;
using Layout = lagm::writer::Layout;

// ifIndexes: type 0x16 with the channel number at bit 10; type 0x06 with
// slot 1 at bit 17 and the port at bit 10.
inline constexpr uint32_t kChannel = 0x16002800u;  // port-channel10
inline constexpr uint32_t kEth1_5 = 0x06021400u;
inline constexpr uint32_t kEth1_6 = 0x06021800u;
inline constexpr uint32_t kEth1_7 = 0x06021c00u;

// The values, named by the 170-byte record's tags.
inline constexpr uint32_t kTag1 = 0x01112233u;  // old layout only
inline constexpr uint16_t kPtnId = 0x0102u;     // tag 2
inline constexpr uint32_t kTag4 = 0x04112233u;
inline constexpr uint32_t kMode = 5u;           // tag 5: LACP active
inline constexpr uint32_t kNumMembers = 3u;     // tag 6
inline constexpr uint32_t kTag7 = 0x07112233u;
inline constexpr uint32_t kTags10To16[7] = {0x0a112233u, 0x0b112233u, 0x0c112233u, 0x0d112233u,
                                            0x0e112233u, 0x0f112233u, 0x10112233u};
inline constexpr uint32_t kFpcMinlinkSuspend = 0x11112233u;  // tag 17
inline constexpr uint32_t kPcDataTag28 = 0x1c112233u;        // version-2 layout only

struct MemberValues {
    uint32_t if_index;
    uint8_t state, membership, rbh;
};
inline constexpr MemberValues kMembers[3] = {
    {kEth1_5, 1, 0, 0x15},
    {kEth1_6, 0x40, 0, 0x16},
    {kEth1_7, 0, 3, 0x17},
};

// The same channel as the writer's input.
inline lagm::writer::Channel channel()
{
    lagm::writer::Channel ch;
    ch.pc_if_index = kChannel;
    ch.ptn_id = kPtnId;
    ch.mode = kMode;
    for (const MemberValues &m : kMembers)
        ch.members.push_back({m.if_index, m.state, m.membership, m.rbh});
    ch.tag1 = kTag1;
    ch.tag4 = kTag4;
    ch.tag7 = kTag7;
    for (size_t i = 0; i < 7; ++i) ch.tags10_to_16[i] = kTags10To16[i];
    ch.fpc_minlink_suspend = kFpcMinlinkSuspend;
    ch.pc_data_tag28 = kPcDataTag28;
    return ch;
}

namespace detail {
inline void u16_at(Bytes &b, size_t at, uint16_t v) { lagm::bytes::store<uint16_t>(b.data() + at, v); }
inline void u32_at(Bytes &b, size_t at, uint32_t v) { lagm::bytes::store<uint32_t>(b.data() + at, v); }
inline Bytes native_u32(uint32_t v)
{
    Bytes b(4);
    u32_at(b, 0, v);
    return b;
}
inline Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace detail

// The 170-byte record of the old layout (key kind 0x37), native.
inline Bytes old_record()
{
    using detail::u16_at;
    using detail::u32_at;
    Bytes r(170, 0);
    u32_at(r, 0, kTag1);
    u16_at(r, 4, kPtnId);
    u32_at(r, 6, kChannel);  // tag 3: pc_if_index
    u32_at(r, 10, kTag4);
    u32_at(r, 14, kMode);
    u32_at(r, 18, kNumMembers);
    u32_at(r, 22, kTag7);
    // Tag 8: 16 member entries of 7 bytes from offset 26 (ifIndex, state,
    // membership, rbh); the three members, then zero bytes to 138.
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = 26 + 7 * i;
        u32_at(r, at, kMembers[i].if_index);
        r[at + 4] = kMembers[i].state;
        r[at + 5] = kMembers[i].membership;
        r[at + 6] = kMembers[i].rbh;
    }
    for (size_t i = 0; i < 7; ++i) u32_at(r, 138 + 4 * i, kTags10To16[i]);
    u32_at(r, 166, kFpcMinlinkSuspend);
    return r;
}

// What a read of the channel yields in the layout: the old layout's record
// as stored; the version-2 layout has no tag 1, which reads 0.
inline Bytes read_record(Layout layout)
{
    Bytes r = old_record();
    if (layout == Layout::version_2) detail::u32_at(r, 0, 0);
    return r;
}

// The TLV encoding of the channel's pc_data record and its three port_data
// records (196 + 3 x 39 bytes).
inline Bytes pc_data_tlv()
{
    return {
        0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x04, 0x1c, 0x11, 0x22, 0x33,  // tag 28
        0x00, 0x00, 0x00, 0x1d, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02,              // tag 29: ptn_id
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x16, 0x00, 0x28, 0x00,  // tag 5: pc_if_index
        0x00, 0x00, 0x00, 0x1a, 0x00, 0x00, 0x00, 0x04, 0x04, 0x11, 0x22, 0x33,  // tag 26: record tag 4
        0x00, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05,  // tag 30: mode
        0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03,  // tag 31: num_members
        0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04, 0x07, 0x11, 0x22, 0x33,  // tag 32: record tag 7
        0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x04, 0x0a, 0x11, 0x22, 0x33,  // tag 33: record tag 10
        0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x04, 0x0b, 0x11, 0x22, 0x33,  // tag 34: record tag 11
        0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x00, 0x04, 0x0c, 0x11, 0x22, 0x33,  // tag 35: record tag 12
        0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x04, 0x0d, 0x11, 0x22, 0x33,  // tag 36: record tag 13
        0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x04, 0x0e, 0x11, 0x22, 0x33,  // tag 37: record tag 14
        0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x04, 0x0f, 0x11, 0x22, 0x33,  // tag 38: record tag 15
        0x00, 0x00, 0x00, 0x27, 0x00, 0x00, 0x00, 0x04, 0x10, 0x11, 0x22, 0x33,  // tag 39: record tag 16
        0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x04, 0x11, 0x11, 0x22, 0x33,  // tag 57: fpc_minlink_suspend
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03,              // tag 3: 3 port_data records
        0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x75,                          // tag 6: 3 x 39 bytes
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x06, 0x02, 0x14, 0x00,  //   port 0 tag 8: Ethernet1/5
        0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x01, 0x01,                    //   tag 44: state up
        0x00, 0x00, 0x00, 0x2d, 0x00, 0x00, 0x00, 0x01, 0x00,                    //   tag 45: membership
        0x00, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x00, 0x01, 0x15,                    //   tag 46: rbh
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x06, 0x02, 0x18, 0x00,  //   port 1 tag 8: Ethernet1/6
        0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x01, 0x40,                    //   tag 44: suspended
        0x00, 0x00, 0x00, 0x2d, 0x00, 0x00, 0x00, 0x01, 0x00,                    //   tag 45
        0x00, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x00, 0x01, 0x16,                    //   tag 46
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x06, 0x02, 0x1c, 0x00,  //   port 2 tag 8: Ethernet1/7
        0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x01, 0x00,                    //   tag 44: down
        0x00, 0x00, 0x00, 0x2d, 0x00, 0x00, 0x00, 0x01, 0x03,                    //   tag 45: configured only
        0x00, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x00, 0x01, 0x17,                    //   tag 46
    };
}

// The v2 payload of the version-2 layout (key kind 0x41): the native count
// 1, then the pc_data record's encoding.
inline Bytes v2_payload() { return detail::cat(detail::native_u32(1), pc_data_tlv()); }

// The same payload unpacked (what lagm_get_pc_info_v2 hands out): the
// native count, the 64-byte pc_data record and three 8-byte port_data
// records, native.
inline Bytes unpacked_payload()
{
    using detail::u16_at;
    using detail::u32_at;
    Bytes u(4 + 64 + 3 * 8, 0);
    u32_at(u, 0, 1);
    const size_t pc = 4;
    u32_at(u, pc + 0, kPcDataTag28);
    u16_at(u, pc + 4, kPtnId);
    u32_at(u, pc + 8, kChannel);
    u32_at(u, pc + 12, kTag4);
    u32_at(u, pc + 16, kMode);
    u32_at(u, pc + 20, kNumMembers);
    u32_at(u, pc + 24, kTag7);
    for (size_t i = 0; i < 7; ++i) u32_at(u, pc + 28 + 4 * i, kTags10To16[i]);
    u32_at(u, pc + 56, kFpcMinlinkSuspend);
    u16_at(u, pc + 60, 3);  // num_port_data
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = pc + 64 + 8 * i;
        u32_at(u, at, kMembers[i].if_index);
        u[at + 4] = kMembers[i].state;
        u[at + 5] = kMembers[i].membership;
        u[at + 6] = kMembers[i].rbh;
    }
    return u;
}

// A membership entry's value (key kind 0x3a): a TLV array of one element
// of type 2 holding the channel's ifIndex, native.
inline Bytes membership_value()
{
    const Bytes header = {
        0x00, 0x00, 0x00, 0x01,  // one element
        0x00, 0x02, 0x00, 0x04,  // type 2, 4 bytes
    };
    return detail::cat(header, detail::native_u32(kChannel));
}

// Every entry of the channel's database in the layout, key to value: the
// version-2 layout's two markers (each holding its own key value, native),
// the v2 payload and a membership entry per member, configured-only ones
// included; the old layout's record alone.
inline std::map<Bytes, Bytes> database(Layout layout)
{
    if (layout == Layout::old_layout)
        return {{{0x37, 0x00, 0x00, 0x00, 0x16, 0x00, 0x28, 0x00}, old_record()}};
    return {
        {{0x3a, 0x00, 0x00, 0x00, 0x06, 0x02, 0x14, 0x00}, membership_value()},  // Ethernet1/5
        {{0x3a, 0x00, 0x00, 0x00, 0x06, 0x02, 0x18, 0x00}, membership_value()},  // Ethernet1/6
        {{0x3a, 0x00, 0x00, 0x00, 0x06, 0x02, 0x1c, 0x00}, membership_value()},  // Ethernet1/7
        {{0x3b, 0x00, 0x00, 0x00, 0xaa, 0xbb, 0xcc, 0xdd}, detail::native_u32(0xaabbccddu)},
        {{0x41, 0x00, 0x00, 0x00, 0x16, 0x00, 0x28, 0x00}, v2_payload()},
        {{0x42, 0x00, 0x00, 0x00, 0xab, 0xbc, 0xcd, 0xda}, detail::native_u32(0xabbccddau)},
    };
}

}  // namespace stored

#endif
