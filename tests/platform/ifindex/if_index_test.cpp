// ifIndex layout: construction, types, sub-interfaces, decoding and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "if_index.h"

namespace {

// Checks the 32-bit ifIndex in both directions against hand-computed constants. The table kCases
// drives the main test: build() packs the fields, then the index is decoded, reduced to its main
// interface, printed as a name and parsed back. The remaining tests cover refused input, and they
// pin what each call leaves in its output on failure, which differs between the calls. Tests share
// only constant tables, so they can run in any order.
enum class Kind { eth, hif, pc };

// Hand-computed encodings of the documented layout.
struct Case {
    // The type byte is on top and the sub-interface takes the low ten bits. Ethernet has seven
    // bits each for slot and port: 1/5.100 is 0x06000000 + (1 << 17) + (5 << 10) + 100 =
    // 0x06021464. Satellite ports use eight and six bits, so 101/1/3 is 0x1f000000 + (101 << 16) +
    // (3 << 10). A port-channel has a twelve-bit channel from bit 10.
    Kind kind;
    uint32_t first, port, subintf; // slot / sat slot / channel
    uint32_t if_index;
    const char *name;
};
const Case kCases[] = {
    {Kind::eth, 1, 5, 0, 0x06021400, "Ethernet1/5"},
    {Kind::eth, 1, 5, 100, 0x06021464, "Ethernet1/5.100"},
    {Kind::eth, 0, 0, 0, 0x06000000, "Ethernet0/0"},
    {Kind::eth, 127, 127, 1023, 0x06ffffff, "Ethernet127/127.1023"},
    {Kind::eth, 2, 48, 0, 0x0604c000, "Ethernet2/48"},
    {Kind::hif, 101, 3, 0, 0x1f650c00, "Ethernet101/1/3"},
    {Kind::hif, 101, 3, 7, 0x1f650c07, "Ethernet101/1/3.7"},
    {Kind::hif, 255, 63, 1023, 0x1fffffff, "Ethernet255/1/63.1023"},
    {Kind::hif, 0, 0, 0, 0x1f000000, "Ethernet0/1/0"},
    {Kind::pc, 10, 0, 0, 0x16002800, "port-channel10"},
    {Kind::pc, 10, 0, 5, 0x16002805, "port-channel10.5"},
    {Kind::pc, 0, 0, 0, 0x16000000, "port-channel0"},
    {Kind::pc, 4095, 0, 1023, 0x163fffff, "port-channel4095.1023"},
};

int build(Kind kind, uint32_t *out, uint32_t first, uint32_t port, uint32_t subintf)
{
    switch (kind) {
    case Kind::eth:
        // The slot goes in uncast, so 0xffffffff arrives whole. The port is narrowed to eight
        // bits: a table row with port 256 would wrap to 0 and no longer test a refusal, which is
        // why the bad rows stop at 255.
        return if_index_phy_ethernet_init(out, first, uint8_t(port), subintf);
    case Kind::hif:
        return if_index_sat_phy_eth_port_init_from_slot_port_subintf(out, first, uint8_t(port),
                                                                     subintf);
    case Kind::pc:
        // The plain channel call takes no sub-interface, so zero has to be routed here. The cast
        // keeps 4096 and 65535 intact, but 65536 would turn into channel 0.
        if (subintf == 0) return if_index_eth_port_channel_init(out, uint16_t(first));
        return if_index_port_channel_subintf_init(out, uint16_t(first), subintf);
    }
    return -1;
}

uint8_t type_of(Kind kind)
{
    return kind == Kind::eth ? IF_TYPE_ETH : kind == Kind::hif ? IF_TYPE_HIF : IF_TYPE_PORT_CHANNEL;
}

std::string name_of(uint32_t if_index)
{
    char buf[64];
    if_index_to_name(if_index, buf, sizeof buf);
    return buf;
}

TEST(IfIndex, EncodesDecodesAndNamesEveryCase)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // A nonzero start value exposes a builder that returns 0 without writing, which matters
        // most for fields that are all zero.
        uint32_t v = 0xdeadbeef;
        ASSERT_EQ(build(c.kind, &v, c.first, c.port, c.subintf), 0);
        EXPECT_EQ(v, c.if_index) << std::hex << v;

        uint8_t type = 0xee;
        EXPECT_EQ(if_index_get_type(v, &type), 0);
        EXPECT_EQ(type, type_of(c.kind));

        uint32_t first = 0, port = 0, sub = 0;
        // Cleared so that the check below sees what if_index_decode wrote, not the value left by
        // if_index_get_type.
        type = 0;
        ASSERT_EQ(if_index_decode(v, &type, &first, &port, &sub), 0);
        EXPECT_EQ(type, type_of(c.kind));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(sub, c.subintf);

        EXPECT_EQ(if_index_is_sub_intf(v), c.subintf != 0 ? 1 : 0);
        const uint32_t main = if_index_get_mainintf_from_subintf(v);
        // The largest sub-interface number is all ones in the low ten bits, so it doubles as a
        // mask: 0x06021464 becomes 0x06021400.
        EXPECT_EQ(main, c.if_index & ~uint32_t(IF_INDEX_MAX_SUBINTF));
        EXPECT_EQ(if_index_is_sub_intf(main), 0);

        EXPECT_EQ(name_of(v), c.name);
        uint32_t parsed = 0;
        EXPECT_EQ(if_index_from_name(c.name, &parsed), 0);
        EXPECT_EQ(parsed, c.if_index);
    }
}

TEST(IfIndex, OutOfRangeFieldsAreRefusedAndGiveZero)
{
    struct Bad {
        Kind kind;
        uint32_t first, port, subintf;
    };
    // Most rows sit just past a field's limit, such as slot 128 for seven bits or satellite port
    // 64 for six. Packed unchecked, such a value would spill into the neighbouring field.
    const Bad bad[] = {
        {Kind::eth, 128, 1, 0},  {Kind::eth, 1, 128, 0},   {Kind::eth, 1, 255, 0},
        {Kind::eth, 1, 1, 1024}, {Kind::eth, 0xffffffff, 1, 0},
        {Kind::hif, 256, 1, 0},  {Kind::hif, 100, 64, 0},  {Kind::hif, 100, 1, 1024},
        {Kind::pc, 4096, 0, 0},  {Kind::pc, 65535, 0, 0},  {Kind::pc, 1, 0, 1024},
    };
    for (const Bad &b : bad) {
        uint32_t v = 0x12345678;
        EXPECT_EQ(build(b.kind, &v, b.first, b.port, b.subintf), IF_INDEX_ERR_INVALID)
            << b.first << "/" << b.port << "." << b.subintf;
        // A refused build overwrites the output with zero, unlike if_index_from_name, which leaves
        // it untouched.
        EXPECT_EQ(v, 0u);
    }
    EXPECT_EQ(if_index_phy_ethernet_init(nullptr, 1, 1, 0), IF_INDEX_ERR_INVALID);
    EXPECT_EQ(if_index_eth_port_channel_init(nullptr, 1), IF_INDEX_ERR_INVALID);
    EXPECT_EQ(if_index_sat_phy_eth_port_init_from_slot_port_subintf(nullptr, 100, 1, 0),
              IF_INDEX_ERR_INVALID);
}

TEST(IfIndex, UnknownOrMalformedIndexesHaveNoType)
{
    const uint32_t bad[] = {
        0,          // nothing
        0x05021400, // unknown type byte
        0xff000000, // unknown type byte
        0x16400000, // port-channel with bits above the channel
        0x16800805, // the same, on a sub-interface
    };
    for (uint32_t v : bad) {
        uint8_t type = 0xee;
        EXPECT_EQ(if_index_get_type(v, &type), IF_INDEX_ERR_INVALID) << std::hex << v;
        EXPECT_EQ(type, 0) << "the type byte is written also on failure";
        EXPECT_EQ(if_index_is_sub_intf(v), 0);
        // An index without a type comes back unchanged: 0x16800805 keeps its low 5 instead of
        // having it masked off.
        EXPECT_EQ(if_index_get_mainintf_from_subintf(v), v);
        EXPECT_EQ(if_index_decode(v, nullptr, nullptr, nullptr, nullptr), IF_INDEX_ERR_INVALID);
    }
    EXPECT_EQ(if_index_get_type(0x16002800, nullptr), IF_INDEX_ERR_INVALID);
}

TEST(IfIndexName, TypeWordIgnoresCase)
{
    const struct {
        const char *name;
        uint32_t if_index;
    } cases[] = {
        {"ETHERNET1/5", 0x06021400},
        {"ethernet101/1/3.7", 0x1f650c07},
        {"Port-Channel10", 0x16002800},
        {"PORT-CHANNEL10.5", 0x16002805},
        {"Ethernet01/05", 0x06021400},
    };
    for (const auto &c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(if_index_from_name(c.name, &v), 0) << c.name;
        EXPECT_EQ(v, c.if_index) << c.name;
    }
}

TEST(IfIndexName, MalformedNamesAreRefusedAndLeaveTheOutput)
{
    // Numbers must not wrap while parsing: 4294967297 is 2^32 + 1 and would pass as slot 1 in 32
    // bits. The middle part of a three-part name must be 1, and ".0" is refused because a main
    // interface is written without a suffix.
    const char *bad[] = {
        "",
        "Ethernet",
        "Ethernet1",
        "Ethernet1/",
        "Ethernet/5",
        "Ethernet1//5",
        "Ethernet1/5/",
        "Ethernet1/5 ",
        " Ethernet1/5",
        "Ethernet 1/5",
        "Ethernet1/5x",
        "Ethernet1/5.",
        "Ethernet1/5.0",
        "Ethernet1/5.1024",
        "Ethernet1/5.-1",
        "Ethernet1/+5",
        "Ethernet-1/5",
        "Ethernet128/1",
        "Ethernet1/128",
        "Ethernet4294967297/1",
        "Ethernet1/99999999999999999999",
        "Ethernet101/2/3",
        "Ethernet256/1/1",
        "Ethernet101/1/64",
        "Ethernet101/1/3/4",
        "Eth1/5",
        "Ethernet1/5\n",
        "port-channel",
        "port-channel4096",
        "port-channel-1",
        "port-channel+1",
        "port-channel1/1",
        "portchannel10",
        "port-channel10.",
        "port-channel10.5.1",
        "Ethernetx",
        "e",
    };
    for (const char *name : bad) {
        uint32_t v = 0x12345678;
        EXPECT_EQ(if_index_from_name(name, &v), IF_INDEX_ERR_INVALID) << '"' << name << '"';
        EXPECT_EQ(v, 0x12345678u) << name;
    }
    uint32_t v = 0;
    EXPECT_EQ(if_index_from_name(nullptr, &v), IF_INDEX_ERR_INVALID);
    EXPECT_EQ(if_index_from_name("Ethernet1/5", nullptr), IF_INDEX_ERR_INVALID);
}

TEST(IfIndexName, WritingIsCutToTheBufferAndAlwaysTerminated)
{
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    // Size 5 leaves room for four characters and the terminator. Cutting the name still counts as
    // success, so a caller can't detect it from the return code.
    EXPECT_EQ(if_index_to_name(0x16002805, buf, 5), 0);
    EXPECT_STREQ(buf, "port");
    EXPECT_EQ(buf[5], 'z') << "nothing beyond the given size";
    EXPECT_EQ(if_index_to_name(0x16002805, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    // With size 0 not even the terminator fits, so this is an error and not an empty name.
    EXPECT_EQ(if_index_to_name(0x16002805, buf, 0), IF_INDEX_ERR_INVALID);
    EXPECT_EQ(if_index_to_name(0x16002805, nullptr, 8), IF_INDEX_ERR_INVALID);

    // An index of no known interface still reads well in test output.
    char text[32];
    // Here the buffer is filled although the call fails, so name_of() can ignore the return code.
    EXPECT_EQ(if_index_to_name(0x05000001, text, sizeof text), IF_INDEX_ERR_INVALID);
    EXPECT_STREQ(text, "ifindex-0x05000001");
}

}  // namespace
