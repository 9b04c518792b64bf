// The exporter's formatting and record selection on records made here:
// the values that docs/json.md defines, records that name no channel or
// repeat one, damaged member lists, and partitions that could not be read.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "exposition.h"
#include "if_index.h"
#include "process_metrics.h"
#include "store_reader.h"

namespace lagm_exporter {
namespace {

uint32_t channel_index(uint16_t channel)
{
    uint32_t pc = 0;
    if_index_eth_port_channel_init(&pc, channel);
    return pc;
}

uint32_t port_index(const char *name)
{
    uint32_t port = 0;
    if_index_from_name(name, &port);
    return port;
}

struct MemberGiven {
    const char *port;
    uint8_t state;
    uint8_t membership;
};

lagm_kvs_info_t record(uint16_t channel, uint32_t mode, std::initializer_list<MemberGiven> members)
{
    lagm_kvs_info_t r;
    memset(&r, 0, sizeof r);
    r.pc_if_index = channel_index(channel);
    r.mode = mode;
    for (const MemberGiven &m : members) {
        r.members[r.num_members].if_index = port_index(m.port);
        r.members[r.num_members].state = m.state;
        r.members[r.num_members].membership = m.membership;
        ++r.num_members;
    }
    return r;
}

std::string exposition(const StoreRead &read, uint64_t errors = 0)
{
    static InterfaceNames names;
    std::string out;
    append_exposition(out, read, {errors, "9.9.9"}, names);
    return out;
}

bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Exposition, ChannelAndMemberValuesFollowTheSharedDefinitions)
{
    StoreRead read;
    read.partitions.push_back({3, true,
                               {record(7, 5, {{"Ethernet1/1", 1, 1}, {"Ethernet1/2", 0x40, 1}, {"Ethernet1/3", 0, 3}}),
                                record(8, 6, {{"Ethernet1/4", 9, 7}}),
                                record(9, 2, {}),
                                record(10, 77, {{"Ethernet101/1/5", 1, 3}})}});
    const std::string text = exposition(read);
    const std::string c7 = "partition=\"3\",channel=\"7\",name=\"port-channel7\"";
    const std::string c8 = "partition=\"3\",channel=\"8\",name=\"port-channel8\"";
    const std::string c9 = "partition=\"3\",channel=\"9\",name=\"port-channel9\"";
    const std::string c10 = "partition=\"3\",channel=\"10\",name=\"port-channel10\"";
    const char *const lines[] = {
        "lagm_up{partition=\"3\"} 1",
        "lagm_port_channels{partition=\"3\"} 4",
    };
    for (const char *line : lines) EXPECT_TRUE(has_line(text, line)) << line;
    const std::string expected[] = {
        "lagm_port_channel_info{" + c7 + "} 1",
        // Mode: 5 active, 6 passive, anything else a static bundle.
        "lagm_port_channel_lacp_mode{" + c7 + ",mode=\"active\"} 1",
        "lagm_port_channel_lacp_mode{" + c7 + ",mode=\"on\"} 0",
        "lagm_port_channel_lacp_mode{" + c8 + ",mode=\"passive\"} 1",
        "lagm_port_channel_lacp_mode{" + c8 + ",mode=\"active\"} 0",
        "lagm_port_channel_lacp_mode{" + c9 + ",mode=\"on\"} 1",
        "lagm_port_channel_lacp_mode{" + c10 + ",mode=\"on\"} 1",
        // Every listed member counts as configured; only state 1 as active,
        // whatever the membership.
        "lagm_port_channel_members{" + c7 + "} 3",
        "lagm_port_channel_active_members{" + c7 + "} 1",
        "lagm_port_channel_up{" + c7 + "} 1",
        "lagm_port_channel_members{" + c8 + "} 1",
        "lagm_port_channel_active_members{" + c8 + "} 0",
        "lagm_port_channel_up{" + c8 + "} 0",
        "lagm_port_channel_members{" + c9 + "} 0",
        "lagm_port_channel_up{" + c9 + "} 0",
        "lagm_port_channel_active_members{" + c10 + "} 1",
        "lagm_port_channel_up{" + c10 + "} 1",
    };
    for (const std::string &line : expected) EXPECT_TRUE(has_line(text, line)) << line;
    // Each member: active or not (state 1 only), its state and membership
    // codes as stored.
    struct MemberCase {
        const char *where;
        bool active;
        int state;
        int membership;
    };
    const MemberCase members[] = {
        {"channel=\"7\",port=\"Ethernet1/1\"", true, 1, 1},
        {"channel=\"7\",port=\"Ethernet1/2\"", false, 64, 1},
        {"channel=\"7\",port=\"Ethernet1/3\"", false, 0, 3},
        {"channel=\"8\",port=\"Ethernet1/4\"", false, 9, 7},
        {"channel=\"10\",port=\"Ethernet101/1/5\"", true, 1, 3},
    };
    for (const MemberCase &m : members) {
        SCOPED_TRACE(m.where);
        const std::string labels = std::string("partition=\"3\",") + m.where;
        EXPECT_TRUE(has_line(text, "lagm_port_channel_member_active{" + labels + "} " + (m.active ? "1" : "0")));
        EXPECT_TRUE(has_line(text, "lagm_port_channel_member_state{" + labels + "} " + std::to_string(m.state)));
        EXPECT_TRUE(
            has_line(text, "lagm_port_channel_member_membership{" + labels + "} " + std::to_string(m.membership)));
    }
    EXPECT_TRUE(has_line(text, "lagm_exporter_build_info{version=\"9.9.9\"} 1"));
}

// The series of an exposition without their values.
std::set<std::string> series_names(const std::string &text)
{
    std::set<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] != '#') out.insert(line.substr(0, line.rfind(' ')));
    }
    return out;
}

TEST(Exposition, AMembersChangeOfStateChangesValuesNotSeries)
{
    // The member goes through every state and membership; only the values
    // of its series change, so that Prometheus keeps one history of each.
    const uint8_t states[] = {1, 0x40, 0, 9};
    const uint8_t memberships[] = {1, 3, 7};
    std::set<std::string> first;
    for (uint8_t state : states)
        for (uint8_t membership : memberships) {
            SCOPED_TRACE(testing::Message() << "state " << int(state) << " membership " << int(membership));
            StoreRead read;
            read.partitions.push_back({0, true, {record(1, 5, {{"Ethernet1/1", state, membership}})}});
            const std::set<std::string> names = series_names(exposition(read));
            if (first.empty()) first = names;
            EXPECT_EQ(names, first);
        }
    EXPECT_EQ(first.count("lagm_port_channel_member_active{partition=\"0\",channel=\"1\",port=\"Ethernet1/1\"}"), 1u);
}

TEST(Exposition, EachFamilyIsOneBlockWithItsHelpAndType)
{
    StoreRead read;
    read.partitions.push_back({0, true, {record(1, 5, {{"Ethernet1/1", 1, 1}})}});
    read.partitions.push_back({1, true, {record(2, 6, {{"Ethernet1/2", 1, 1}})}});
    const std::string text = exposition(read, 4);
    // A family's samples follow its TYPE line, the two partitions together.
    for (const std::string family : {"lagm_up", "lagm_port_channel_info", "lagm_port_channel_member_active",
                                     "lagm_port_channel_member_state", "lagm_port_channel_member_membership"}) {
        SCOPED_TRACE(family);
        const size_t type = text.find("# TYPE " + family + " gauge\n");
        ASSERT_NE(type, std::string::npos);
        EXPECT_NE(text.find("# HELP " + family + " "), std::string::npos);
        const size_t p0 = text.find("\n" + family + "{partition=\"0\"");
        const size_t p1 = text.find("\n" + family + "{partition=\"1\"");
        ASSERT_NE(p0, std::string::npos);
        ASSERT_NE(p1, std::string::npos);
        EXPECT_GT(p0, type);
        EXPECT_EQ(text.find("# ", p0), text.find("# ", p1)) << "another family between the partitions";
    }
    EXPECT_TRUE(has_line(text, "# TYPE lagm_exporter_scrape_errors_total counter"));
    EXPECT_TRUE(has_line(text, "lagm_exporter_scrape_errors_total 4"));
}

TEST(Exposition, APartitionNotReadHasOnlyItsUpSeries)
{
    StoreRead read;
    read.partitions.push_back({5, false, {}});
    const std::string text = exposition(read);
    EXPECT_TRUE(has_line(text, "lagm_up{partition=\"5\"} 0"));
    const size_t up_line_end = text.find('\n', text.find("lagm_up{partition=\"5\"}"));
    EXPECT_EQ(text.find("{partition=\"5\"", up_line_end), std::string::npos) << text;
}

TEST(Exposition, DamagedMemberListsGiveNoRepeatedOrPhantomSeries)
{
    lagm_kvs_info_t r = record(4, 5, {});
    // 20 claimed, 16 held; one port listed twice.
    r.num_members = 20;
    for (uint32_t i = 0; i < LAGM_KVS_MAX_MEMBERS; ++i) {
        r.members[i].if_index = port_index(("Ethernet2/" + std::to_string(i + 1)).c_str());
        r.members[i].state = 1;
        r.members[i].membership = 1;
    }
    r.members[9].if_index = r.members[3].if_index;
    StoreRead read;
    read.partitions.push_back({0, true, {r}});
    const std::string text = exposition(read);
    const std::string c = "partition=\"0\",channel=\"4\",name=\"port-channel4\"";
    EXPECT_TRUE(has_line(text, "lagm_port_channel_members{" + c + "} 16"));
    EXPECT_TRUE(has_line(text, "lagm_port_channel_active_members{" + c + "} 16"));
    size_t member_series = 0;
    for (size_t at = text.find("\nlagm_port_channel_member_active{"); at != std::string::npos;
         at = text.find("\nlagm_port_channel_member_active{", at + 1))
        ++member_series;
    EXPECT_EQ(member_series, 15u);
}

TEST(ServableChannels, RecordsThatNameNoChannelOrRepeatOneAreLeftOut)
{
    lagm_kvs_info_t undecoded;
    lagm_kvs_info_init(&undecoded);
    const lagm_kvs_info_t records[] = {
        record(30, 5, {{"Ethernet1/1", 1, 1}}),
        undecoded,
        record(2, 6, {}),
        record(30, 2, {}),  // a record that names a channel another already has
        record(4095, 2, {}),
    };
    std::vector<std::string> lines;
    ProblemLog log([&](const std::string &line) { lines.push_back(line); });
    std::vector<lagm_kvs_info_t> served;
    {
        ProblemLog::Pass pass(log, "partition 0");
        served = servable_channels(records, 5, pass);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "partition 0: 1 entries decode to no port-channel record; not served (lagmctl verify lists them)",
                         "partition 0: 1 records repeat the channel of another record; the first is served"}));
    ASSERT_EQ(served.size(), 3u);
    EXPECT_EQ(served[0].pc_if_index, channel_index(2));
    EXPECT_EQ(served[1].pc_if_index, channel_index(30));
    EXPECT_EQ(served[1].mode, 5u) << "the first record of a channel is served";
    EXPECT_EQ(served[2].pc_if_index, channel_index(4095));
}

TEST(PartitionOfDatabase, OnlyThePublishersNamesOfPartitions)
{
    struct Case {
        const char *name;
        bool partition;
        uint32_t number;
    };
    const Case cases[] = {
        {"lagm_kvs_ptn0", true, 0},   {"lagm_kvs_ptn17", true, 17}, {"lagm_kvs_ptn65535", true, 65535},
        {"lagm_kvs_ptn65536", false, 0}, {"lagm_kvs_ptn", false, 0}, {"lagm_kvs_ptn01", false, 0},
        {"lagm_kvs_ptn1x", false, 0},    {"other_ptn1", false, 0},   {"lagm_kvs_ptn-1", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t p = 12345;
        EXPECT_EQ(partition_of_database(c.name, p), c.partition);
        EXPECT_EQ(p, c.partition ? c.number : 12345u);
    }
}

TEST(ProcStat, FieldsAreCountedFromTheEndOfTheCommandName)
{
    // pid (comm) state ppid ... utime(14) stime(15) ... starttime(22) vsize(23) rss(24) ...
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 1234 567 13 14 15 16 17 18 987654 4096000 250 99 100\n";
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"42 (lagm-exporter)" + tail, true},
        // A command name with spaces and parentheses of its own.
        {"42 (a) b (c) d)" + tail, true},
        {"42 ( )" + tail, true},
        {"42 lagm-exporter" + tail, false},
        {"42 (lagm-exporter) S 1 2 3", false},
        {"42 (x) S 1 2 3 4 5 6 7 8 9 10 12x4 567 13 14 15 16 17 18 987654 4096000 250\n", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ProcStat> got = parse_proc_stat(c.text);
        ASSERT_EQ(got.has_value(), c.parses);
        if (!got) continue;
        EXPECT_EQ(got->user_ticks, 1234u);
        EXPECT_EQ(got->system_ticks, 567u);
        EXPECT_EQ(got->start_ticks, 987654u);
        EXPECT_EQ(got->virtual_bytes, 4096000u);
        EXPECT_EQ(got->resident_pages, 250u);
    }
}

}  // namespace
}  // namespace lagm_exporter
