#include "exposition.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "channel_state.h"
#include "if_index.h"

namespace lagm_exporter {
namespace {

// Label values are interface names and numbers ("Ethernet101/1/3",
// "port-channel10", "ifindex-0x..."): nothing in them needs escaping.
void append_number(std::string &out, uint64_t v)
{
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<size_t>(end - buf));
}


void family(std::string &out, std::string_view name, std::string_view type, std::string_view help)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ");
    out.append(name).append(" ").append(type).append("\n");
}

// The labels every series of a channel starts with.
struct ChannelLabels {
    std::string where;  // partition="0",channel="10"
    std::string name;   // ,name="port-channel10"
    const lagm_kvs_info_t *rec;
};

std::vector<ChannelLabels> channel_labels(const StoreRead &read, InterfaceNames &names)
{
    std::vector<ChannelLabels> out;
    for (const PartitionRead &p : read.partitions) {
        for (const lagm_kvs_info_t &rec : p.channels) {
            ChannelLabels l{{}, {}, &rec};
            uint32_t channel = 0;
            if_index_decode(rec.pc_if_index, nullptr, &channel, nullptr, nullptr);
            l.where.append("partition=\"");
            append_number(l.where, p.partition);
            l.where.append("\",channel=\"");
            append_number(l.where, channel);
            l.where.append("\"");
            l.name.append(",name=\"").append(names.name(rec.pc_if_index));
            l.name.append("\"");
            out.push_back(std::move(l));
        }
    }
    return out;
}

// One series of a channel-level family per channel: value(record).
template <class Value>
void channel_family(std::string &out, const std::vector<ChannelLabels> &channels, std::string_view name,
                    std::string_view help, Value &&value)
{
    family(out, name, "gauge", help);
    for (const ChannelLabels &c : channels) {
        out.append(name).append("{").append(c.where).append(c.name).append("} ");
        append_number(out, value(*c.rec));
        out.append("\n");
    }
}

void partition_family(std::string &out, const StoreRead &read, std::string_view name, std::string_view help,
                      bool up_only, uint64_t (*value)(const PartitionRead &))
{
    family(out, name, "gauge", help);
    for (const PartitionRead &p : read.partitions) {
        if (up_only && !p.up) continue;
        out.append(name).append("{partition=\"");
        append_number(out, p.partition);
        out.append("\"} ");
        append_number(out, value(p));
        out.append("\n");
    }
}

void lacp_mode_family(std::string &out, const std::vector<ChannelLabels> &channels)
{
    static constexpr std::string_view kName = "lagm_port_channel_lacp_mode";
    family(out, kName, "gauge", "LACP mode of the channel: 1 for its mode (active, passive or on), 0 for the others.");
    for (const ChannelLabels &c : channels) {
        const std::string_view mode = lagm_tools::mode_name(c.rec->mode);
        for (std::string_view m : {"active", "passive", "on"}) {
            out.append(kName).append("{").append(c.where).append(c.name).append(",mode=\"").append(m).append("\"} ");
            out.append(m == mode ? "1\n" : "0\n");
        }
    }
}

// The labels after the port and the value, for each state and membership
// (4 x 3), so that a member's line is four appends.
struct MemberSuffixes {
    std::string text[4][3][2];  // [state][membership][active]
    MemberSuffixes()
    {
        static constexpr uint8_t kStates[] = {LAGM_KVS_MBR_STATE_ACTIVE, LAGM_KVS_MBR_STATE_ACTIVE_ALT, 0, 0xff};
        static constexpr uint8_t kMemberships[] = {1, LAGM_KVS_MBR_CONFIG_ONLY, 0xff};
        for (int s = 0; s < 4; ++s)
            for (int m = 0; m < 3; ++m)
                for (int a = 0; a < 2; ++a)
                    text[s][m][a] = std::string("\",state=\"") + lagm_tools::member_state_name(kStates[s]) +
                                    "\",membership=\"" + lagm_tools::membership_name(kMemberships[m]) + "\"} " +
                                    (a != 0 ? "1\n" : "0\n");
    }
    const std::string &of(const lagm_kvs_member_info_t &m) const
    {
        const int s = m.state == LAGM_KVS_MBR_STATE_ACTIVE ? 0 : m.state == LAGM_KVS_MBR_STATE_ACTIVE_ALT ? 1
                      : m.state == 0                       ? 2
                                                           : 3;
        const int ms = m.membership == 1 ? 0 : m.membership == LAGM_KVS_MBR_CONFIG_ONLY ? 1 : 2;
        return text[s][ms][lagm_tools::member_active(m) ? 1 : 0];
    }
};

void member_family(std::string &out, const std::vector<ChannelLabels> &channels, InterfaceNames &names)
{
    static constexpr std::string_view kName = "lagm_port_channel_member_active";
    static const MemberSuffixes suffixes;
    family(out, kName, "gauge",
           "1 when the member is active (state up), else 0; its state (up, suspended, down, other) and "
           "membership (operational, configured, other) as labels.");
    std::string prefix;
    for (const ChannelLabels &c : channels) {
        const lagm_kvs_info_t &rec = *c.rec;
        prefix.assign(kName).append("{").append(c.where).append(",port=\"");
        const uint32_t n = lagm_tools::total_members(rec);
        for (uint32_t i = 0; i < n; ++i) {
            const lagm_kvs_member_info_t &m = rec.members[i];
            // A port listed twice (damaged data) would be a repeated series.
            bool repeated = false;
            for (uint32_t j = 0; j < i && !repeated; ++j) repeated = rec.members[j].if_index == m.if_index;
            if (repeated) continue;
            out.append(prefix).append(names.name(m.if_index)).append(suffixes.of(m));
        }
    }
}

void append_seconds(std::string &out, double seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", seconds);
    out.append(buf);
}

}  // namespace

const std::string &InterfaceNames::name(uint32_t if_index)
{
    auto it = names_.find(if_index);
    if (it != names_.end()) return it->second;
    if (names_.size() >= kMaxNames) names_.clear();
    char buf[64];
    if_index_to_name(if_index, buf, sizeof buf);
    return names_.emplace(if_index, buf).first->second;
}

void append_exposition(std::string &out, const StoreRead &read, const ExporterFigures &figures,
                       InterfaceNames &names)
{
    std::lock_guard lock(names.lock());
    const std::vector<ChannelLabels> channels = channel_labels(read, names);
    // About 120 bytes per member series and 600 per channel.
    size_t members = 0;
    for (const ChannelLabels &c : channels) members += lagm_tools::total_members(*c.rec);
    out.reserve(out.size() + 4096 + channels.size() * 640 + members * 128);

    partition_family(out, read, "lagm_up", "1 when the partition's database could be read in this scrape, else 0.",
                     false, [](const PartitionRead &p) -> uint64_t { return p.up ? 1 : 0; });
    partition_family(out, read, "lagm_port_channels", "Number of port-channels in the partition.", true,
                     [](const PartitionRead &p) -> uint64_t { return p.channels.size(); });
    channel_family(out, channels, "lagm_port_channel_info", "1 for each port-channel present.",
                   [](const lagm_kvs_info_t &) -> uint64_t { return 1; });
    lacp_mode_family(out, channels);
    channel_family(out, channels, "lagm_port_channel_members", "Configured members of the channel (all it lists).",
                   [](const lagm_kvs_info_t &r) -> uint64_t { return lagm_tools::total_members(r); });
    channel_family(out, channels, "lagm_port_channel_active_members", "Active members of the channel (state up).",
                   [](const lagm_kvs_info_t &r) -> uint64_t { return lagm_tools::active_members(r); });
    channel_family(out, channels, "lagm_port_channel_up",
                   "1 when the channel is up (at least one active member), 0 when it is down.",
                   [](const lagm_kvs_info_t &r) -> uint64_t { return lagm_tools::channel_up(r) ? 1 : 0; });
    member_family(out, channels, names);

    family(out, "lagm_exporter_scrape_duration_seconds", "gauge",
           "Time this scrape took to read the port-channel databases.");
    out.append("lagm_exporter_scrape_duration_seconds ");
    append_seconds(out, read.seconds);
    out.append("\n");
    family(out, "lagm_exporter_scrape_errors_total", "counter",
           "Partition reads and store listings that failed, since the exporter started.");
    out.append("lagm_exporter_scrape_errors_total ");
    append_number(out, figures.scrape_errors_total);
    out.append("\n");
    family(out, "lagm_exporter_build_info", "gauge", "Always 1; the exporter's version as a label.");
    out.append("lagm_exporter_build_info{version=\"").append(figures.version).append("\"} 1\n");
}

}  // namespace lagm_exporter
