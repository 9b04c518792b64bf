#include "load_check.h"

#include <algorithm>

#include "common.h"
#include "if_index.h"
#include "json_stream.h"
#include "lagm_kvs_query.h"

namespace lagmctl {
namespace {

namespace writer = lagm::writer;

using Names = std::vector<std::pair<std::string, uint32_t>>;
const Names kModes = {
    {"active", LAGM_KVS_MODE_LACP_ACTIVE}, {"on", LAGM_KVS_MODE_ON}, {"passive", LAGM_KVS_MODE_LACP_PASSIVE}};
const Names kStates = {{"active", LAGM_KVS_MBR_STATE_ACTIVE},
                       {"down", LAGM_KVS_MBR_STATE_DOWN},
                       {"suspended", LAGM_KVS_MBR_STATE_ACTIVE_ALT},
                       {"up", LAGM_KVS_MBR_STATE_ACTIVE}};
const Names kMemberships = {{"configured", LAGM_KVS_MBR_CONFIG_ONLY}, {"operational", LAGM_KVS_MBR_OPERATIONAL}};

const std::vector<std::string> kRootKeys = {"format_version", "partitions"};
const std::vector<std::string> kPartitionKeys = {"partition", "layout", "channels"};
const std::vector<std::string> kChannelKeys = {"channel", "mode",  "members", "num_members", "fpc_minlink_suspend",
                                               "tag1",    "tag4",  "tag7",    "tag10",       "tag11",
                                               "tag12",   "tag13", "tag14",   "tag15",       "tag16",
                                               "tag28"};
const std::vector<std::string> kMemberKeys = {"name", "state", "membership", "rbh"};

}  // namespace

void DescriptionChecker::fault(const std::string &at, const std::string &what)
{
    faults_.push_back((at.empty() ? "/" : at) + ": " + what);
}

void DescriptionChecker::only(const json &o, const std::string &at, const std::vector<std::string> &allowed)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string &k = it.key();
        if (k == "comment" || std::find(allowed.begin(), allowed.end(), k) != allowed.end()) continue;
        std::vector<std::string> valid = allowed;
        valid.push_back("comment");
        const std::string near = nearest_word(k, valid);
        std::string list;
        for (const std::string &v : valid) list += (list.empty() ? "" : ", ") + v;
        fault(at + "/" + pointer_token(k),
              "unknown member \"" + k + "\"" +
                  (near.empty() ? " (valid: " + list + ")" : "; did you mean \"" + near + "\"?"));
    }
}

std::optional<uint64_t> DescriptionChecker::number(const json &v, const std::string &at, uint64_t max)
{
    if (!v.is_number_unsigned() || v.get<uint64_t>() > max) {
        fault(at, "expected a whole number from 0 to " + std::to_string(max) + ", found " + v.dump());
        return std::nullopt;
    }
    return v.get<uint64_t>();
}

std::optional<uint32_t> DescriptionChecker::named(const json &v, const std::string &at, const Names &names,
                                                  uint64_t max)
{
    if (v.is_string()) {
        for (const auto &[n, value] : names)
            if (n == v.get<std::string>()) return value;
        std::string list;
        for (const auto &[n, value] : names) list += (list.empty() ? "" : ", ") + n;
        fault(at, "unknown value " + v.dump() + " (" + list + ", or a number)");
        return std::nullopt;
    }
    const auto n = number(v, at, max);
    return n ? std::optional<uint32_t>(static_cast<uint32_t>(*n)) : std::nullopt;
}

void DescriptionChecker::member(const json &m, const std::string &at, writer::Member &out, uint32_t channel_index,
                                uint32_t member_index)
{
    if (!m.is_object()) return fault(at, "expected an object");
    only(m, at, kMemberKeys);
    if (!m.contains("name") || !m["name"].is_string()) {
        fault(at + "/name", "expected the member's interface name");
    } else {
        const std::string name = m["name"].get<std::string>();
        uint32_t if_index = 0;
        uint8_t type = 0;
        if (if_index_from_name(name.c_str(), &if_index) != 0) {
            fault(at + "/name", "unknown interface name \"" + name + "\"");
        } else if (if_index_get_type(if_index, &type) != 0 || (type != IF_TYPE_ETH && type != IF_TYPE_HIF)) {
            fault(at + "/name", "\"" + name + "\" is not a port");
        } else if (const std::string unprobed = unprobed_port(if_index); !unprobed.empty()) {
            fault(at + "/name", unprobed);
        } else {
            port_uses_.push_back({if_index, partition_index_, channel_index, member_index});
            out.if_index = if_index;
        }
    }
    if (m.contains("state"))
        if (const auto v = named(m["state"], at + "/state", kStates, 255)) out.state = static_cast<uint8_t>(*v);
    out.membership = LAGM_KVS_MBR_OPERATIONAL;
    if (m.contains("membership"))
        if (const auto v = named(m["membership"], at + "/membership", kMemberships, 255))
            out.membership = static_cast<uint8_t>(*v);
    if (m.contains("rbh"))
        if (const auto v = number(m["rbh"], at + "/rbh", 255)) out.rbh = static_cast<uint8_t>(*v);
}

void DescriptionChecker::channel(const json &ch, const std::string &at)
{
    const uint32_t index = channels_seen_++;
    if (!ch.is_object()) return fault(at, "expected an object");
    only(ch, at, kChannelKeys);
    writer::Channel out;
    if (!ch.contains("channel")) {
        fault(at, "missing \"channel\" (its number, 0 to " + std::to_string(LAGM_KVS_MAX_CHANNEL_NUM) + ")");
    } else if (const auto n = number(ch["channel"], at + "/channel", LAGM_KVS_MAX_CHANNEL_NUM)) {
        if (channel_numbers_.test(*n)) fault(at + "/channel", "channel " + std::to_string(*n) + " is described twice");
        channel_numbers_.set(*n);
        if_index_eth_port_channel_init(&out.pc_if_index, static_cast<uint16_t>(*n));
    }
    if (!ch.contains("mode"))
        fault(at, "missing \"mode\" (active, passive or on)");
    else if (const auto v = named(ch["mode"], at + "/mode", kModes, 0xffffffffu))
        out.mode = *v;
    if (ch.contains("members")) {
        const json &ms = ch["members"];
        if (!ms.is_array()) {
            fault(at + "/members", "expected an array");
        } else {
            if (ms.size() > LAGM_KVS_MAX_MEMBERS)
                fault(at + "/members", std::to_string(ms.size()) + " members; a port-channel holds at most " +
                                           std::to_string(LAGM_KVS_MAX_MEMBERS));
            for (size_t i = 0; i < ms.size(); ++i) {
                writer::Member m;
                member(ms[i], at + "/members/" + std::to_string(i), m, index, static_cast<uint32_t>(i));
                out.members.push_back(m);
            }
        }
    }
    if (ch.contains("num_members"))
        if (const auto v = number(ch["num_members"], at + "/num_members", LAGM_KVS_MAX_MEMBERS))
            out.num_members = static_cast<uint32_t>(*v);
    if (ch.contains("fpc_minlink_suspend"))
        if (const auto v = number(ch["fpc_minlink_suspend"], at + "/fpc_minlink_suspend", 0xffffffffu))
            out.fpc_minlink_suspend = static_cast<uint32_t>(*v);
    for (const OtherField &f : kOtherFields) {
        if (!ch.contains(f.name)) continue;
        const std::string where = at + "/" + f.name;
        const std::string name = f.name;
        if (name == "tag1" || name == "tag28") layout_fields_.emplace_back(where, name == "tag28");
        const auto v = number(ch[f.name], where, 0xffffffffu);
        if (!v) continue;
        f.of(out) = static_cast<uint32_t>(*v);
    }
    if (faults_.empty()) current_.channels.push_back(std::move(out));
}

void DescriptionChecker::check_port_uses()
{
    // A port is in one channel of its partition: each later use is a
    // fault. (Partitions are apart: each has its own database.)
    std::stable_sort(port_uses_.begin(), port_uses_.end(),
                     [](const PortUse &a, const PortUse &b) { return a.if_index < b.if_index; });
    for (size_t first = 0, i = 1; i < port_uses_.size(); ++i) {
        if (port_uses_[i].if_index != port_uses_[first].if_index) {
            first = i;
            continue;
        }
        fault(member_pointer(port_uses_[i]) + "/name",
              if_name(port_uses_[i].if_index) + " is already a member at " + member_pointer(port_uses_[first]));
    }
    port_uses_.clear();
}

void DescriptionChecker::partition(const json &p, const std::string &at)
{
    CheckedPartition part = std::move(current_);
    current_ = CheckedPartition{};
    channel_numbers_.reset();
    const uint32_t channels = channels_seen_;
    channels_seen_ = 0;
    const auto layout_fields = std::move(layout_fields_);
    layout_fields_.clear();
    check_port_uses();
    ++partition_index_;

    if (!p.is_object()) return fault(at, "expected an object");
    only(p, at, kPartitionKeys);
    if (!p.contains("partition")) {
        fault(at, "missing \"partition\" (its number, 0 to 65535)");
    } else if (const auto n = number(p["partition"], at + "/partition", 0xffff)) {
        part.ptn = static_cast<uint32_t>(*n);
        if (!partition_numbers_.insert(part.ptn).second)
            fault(at + "/partition", "partition " + std::to_string(*n) + " is described twice");
    }
    if (p.contains("layout")) {
        const json &l = p["layout"];
        if (l == "old")
            part.layout = writer::Layout::old_layout;
        else if (l != "v2")
            fault(at + "/layout", "expected \"v2\" or \"old\", found " + l.dump());
    }
    const bool v2 = part.layout == writer::Layout::version_2;
    for (const auto &[where, v2_only] : layout_fields) {
        if (v2_only && !v2) fault(where, "tag28 is stored in the version-2 layout only");
        if (!v2_only && v2) fault(where, "tag1 is stored in the old layout only");
    }
    if (p.contains("channels") && !p["channels"].is_array()) fault(at + "/channels", "expected an array");
    if (v2 && channels > LAGM_KVS_MAX_ENUM_RECORDS)
        fault(at + "/channels",
              std::to_string(channels) + " port-channels; a version-2-layout partition holds at most " +
                  std::to_string(LAGM_KVS_MAX_ENUM_RECORDS) + ", the most the library's enumerations return");
    for (writer::Channel &ch : part.channels) ch.ptn_id = static_cast<uint16_t>(part.ptn);
    if (faults_.empty()) each_partition_(part);
}

std::string DescriptionChecker::member_pointer(const PortUse &u) const
{
    return "/partitions/" + std::to_string(u.partition_index) + "/channels/" + std::to_string(u.channel_index) +
           "/members/" + std::to_string(u.member_index);
}

void DescriptionChecker::root(const json &r)
{
    if (!r.is_object()) return fault("", "expected an object with \"partitions\"");
    only(r, "", kRootKeys);
    if (r.contains("format_version") &&
        !(r["format_version"].is_number_unsigned() && r["format_version"].get<uint64_t>() == kFormatVersion))
        fault("/format_version", "format_version " + r["format_version"].dump() +
                                     " is not supported (this lagmctl reads format_version " +
                                     std::to_string(kFormatVersion) + ")");
    if (!r.contains("partitions") || !r["partitions"].is_array() || partition_index_ == 0)
        fault("/partitions", "expected a non-empty array of partitions");
}

}  // namespace lagmctl
