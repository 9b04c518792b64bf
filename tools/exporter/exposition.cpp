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

// One line per member and family: the port's name looked up once for all
// of them.
struct MemberLine {
    const ChannelLabels *channel;
    const lagm_kvs_member_info_t *member;
    const std::string *port;  // its interface name
};

std::vector<MemberLine> member_lines(const std::vector<ChannelLabels> &channels, InterfaceNames &names)
{
    std::vector<MemberLine> out;
    for (const ChannelLabels &c : channels) {
        const lagm_kvs_info_t &rec = *c.rec;
        const uint32_t n = lagm_tools::total_members(rec);
        for (uint32_t i = 0; i < n; ++i) {
            const lagm_kvs_member_info_t &m = rec.members[i];
            // A port listed twice (damaged data) would be a repeated series.
            bool repeated = false;
            for (uint32_t j = 0; j < i && !repeated; ++j) repeated = rec.members[j].if_index == m.if_index;
            if (!repeated) out.push_back({&c, &m, &names.name(m.if_index)});
        }
    }
    return out;
}

// The start of a member's line of family name, up to the port's name; made
// again at each channel.
class MemberPrefix {
public:
    explicit MemberPrefix(std::string_view name) : name_(name) {}
    const std::string &of(const MemberLine &m)
    {
        if (m.channel != channel_) {
            channel_ = m.channel;
            text_.assign(name_).append("{").append(channel_->where).append(",port=\"");
        }
        return text_;
    }

private:
    std::string_view name_;
    const ChannelLabels *channel_ = nullptr;
    std::string text_;
};

void member_active_family(std::string &out, const std::vector<MemberLine> &members)
{
    static constexpr std::string_view kName = "lagm_port_channel_member_active";
    family(out, kName, "gauge", "1 when the member is active (state up), else 0.");
    MemberPrefix prefix(kName);
    for (const MemberLine &m : members)
        out.append(prefix.of(m)).append(*m.port).append(lagm_tools::member_active(*m.member) ? "\"} 1\n" : "\"} 0\n");
}

// One series of members per member: value_of(member).
void member_value_family(std::string &out, const std::vector<MemberLine> &members, std::string_view name,
                         std::string_view help, uint8_t (*value_of)(const lagm_kvs_member_info_t &))
{
    family(out, name, "gauge", help);
    MemberPrefix prefix(name);
    for (const MemberLine &m : members) {
        out.append(prefix.of(m)).append(*m.port).append("\"} ");
        append_number(out, value_of(*m.member));
        out.append("\n");
    }
}

// A member's state and membership are values of series of their own, so
// that a change of either changes a value, never a series' identity; the
// codes are the stored ones, as lagmctl prints them.
void member_families(std::string &out, const std::vector<ChannelLabels> &channels, InterfaceNames &names)
{
    const std::vector<MemberLine> members = member_lines(channels, names);
    member_active_family(out, members);
    member_value_family(out, members, "lagm_port_channel_member_state",
                        "State code of the member: 1 up, 64 (0x40) suspended, 0 down; any other as stored.",
                        [](const lagm_kvs_member_info_t &m) { return m.state; });
    member_value_family(out, members, "lagm_port_channel_member_membership",
                        "Membership code of the member: 1 operational, 3 configured only; any other as stored.",
                        [](const lagm_kvs_member_info_t &m) { return m.membership; });
}

void append_seconds(std::string &out, double seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", seconds);
    out.append(buf);
}

}  // namespace

void InterfaceNames::start_scrape()
{
    if (names_.size() >= kMaxNames) names_.clear();
}

const std::string &InterfaceNames::name(uint32_t if_index)
{
    auto it = names_.find(if_index);
    if (it != names_.end()) return it->second;
    char buf[64];
    if_index_to_name(if_index, buf, sizeof buf);
    return names_.emplace(if_index, buf).first->second;
}

void append_exposition(std::string &out, const StoreRead &read, const ExporterFigures &figures,
                       InterfaceNames &names)
{
    std::lock_guard lock(names.lock());
    names.start_scrape();
    const std::vector<ChannelLabels> channels = channel_labels(read, names);
    // About 100 bytes per member series, 3 series per member, and 600 bytes
    // per channel.
    size_t members = 0;
    for (const ChannelLabels &c : channels) members += lagm_tools::total_members(*c.rec);
    out.reserve(out.size() + 4096 + channels.size() * 640 + members * 3 * 104);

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
    member_families(out, channels, names);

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
