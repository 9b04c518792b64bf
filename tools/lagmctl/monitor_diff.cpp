#include "monitor_diff.h"

#include <algorithm>
#include <map>
#include <utility>

#include "channel_state.h"
#include "common.h"
#include "lagm_kvs_query.h"

namespace lagmctl {
namespace {

// Entries keyed by ifIndex and the occurrence of that ifIndex, so that an
// ifIndex listed twice pairs up in order instead of hiding the second.
template <class T, class IfIndex> std::map<std::pair<uint32_t, size_t>, const T *> keyed(const std::vector<T> &v, IfIndex of)
{
    std::map<std::pair<uint32_t, size_t>, const T *> out;
    std::map<uint32_t, size_t> seen;
    for (const T &e : v) out[{of(e), seen[of(e)]++}] = &e;
    return out;
}

// show's order: channel number, then what names no port-channel.
std::pair<uint32_t, uint32_t> channel_order(uint32_t pc)
{
    return {is_port_channel(pc) ? channel_number(pc) : LAGM_KVS_MAX_CHANNEL_NUM + 1, pc};
}

json event(const char *what, uint32_t partition, uint32_t pc)
{
    json out = {{"event", what}, {"partition", partition}};
    out.update(channel_ref(pc));
    out["if_index"] = pc;
    return out;
}

void member_changes(uint32_t partition, const ChannelView &b, const ChannelView &a, std::vector<json> &out)
{
    if (b.mode != a.mode) {
        json e = event("mode_changed", partition, a.pc_if_index);
        e["mode"] = mode_name(a.mode);
        e["mode_value"] = a.mode;
        e["old_mode"] = mode_name(b.mode);
        e["old_mode_value"] = b.mode;
        out.push_back(std::move(e));
    }
    auto by_port = [](const MemberView &m) { return m.if_index; };
    const auto old_members = keyed(b.members, by_port);
    const auto new_members = keyed(a.members, by_port);
    for (const auto &[key, m] : old_members)
        if (!new_members.contains(key)) {
            json e = event("member_removed", partition, a.pc_if_index);
            e["member"] = member_json(*m);
            out.push_back(std::move(e));
        }
    // In the record's order: the occurrence of each ifIndex counted again.
    std::map<uint32_t, size_t> seen;
    for (const MemberView &m : a.members) {
        const auto old = old_members.find({m.if_index, seen[m.if_index]++});
        if (old == old_members.end()) {
            json e = event("member_added", partition, a.pc_if_index);
            e["member"] = member_json(m);
            out.push_back(std::move(e));
            continue;
        }
        const MemberView &was = *old->second;
        // One line per attribute that changed: its name, and the value it had.
        auto changed = [&](const char *what, const char *name, const char *(*name_of)(uint8_t), uint8_t from) {
            json e = event(what, partition, a.pc_if_index);
            e["member"] = member_json(m);
            e[std::string("old_") + name] = name_of(from);
            e[std::string("old_") + name + "_value"] = from;
            out.push_back(std::move(e));
        };
        if (was.state != m.state)
            changed("member_state_changed", "state", lagm_tools::member_state_name, was.state);
        if (was.membership != m.membership)
            changed("member_membership_changed", "membership", lagm_tools::membership_name, was.membership);
    }
}

std::string value_text(const json &v, const char *name, const char *value)
{
    const std::string text = v[name].get<std::string>();
    // A value without a name of its own ("other") shows its number too.
    return text == "other" ? text + "(" + std::to_string(v[value].get<uint32_t>()) + ")" : text;
}

std::string member_text(const json &m)
{
    return "state " + value_text(m, "state", "state_value") + ", membership " +
           value_text(m, "membership", "membership_value");
}

std::string channel_text(const json &c)
{
    return "mode " + c["mode"].get<std::string>() + ", members " + members_text(c["members"]);
}

}  // namespace

std::vector<json> channel_changes(uint32_t partition, const std::vector<ChannelView> &before,
                                  const std::vector<ChannelView> &after)
{
    auto by_channel = [](const ChannelView &c) { return c.pc_if_index; };
    const auto old_channels = keyed(before, by_channel);
    const auto new_channels = keyed(after, by_channel);
    std::vector<std::pair<uint32_t, size_t>> keys;
    for (const auto &[key, c] : old_channels) keys.push_back(key);
    for (const auto &[key, c] : new_channels)
        if (!old_channels.contains(key)) keys.push_back(key);
    std::sort(keys.begin(), keys.end(), [](const auto &x, const auto &y) {
        return std::pair(channel_order(x.first), x.second) < std::pair(channel_order(y.first), y.second);
    });
    std::vector<json> out;
    for (const auto &key : keys) {
        const auto b = old_channels.find(key);
        const auto a = new_channels.find(key);
        if (a == new_channels.end()) {
            json e = event("channel_removed", partition, key.first);
            e["port_channel"] = summary_json(*b->second);
            out.push_back(std::move(e));
        } else if (b == old_channels.end()) {
            json e = event("channel_added", partition, key.first);
            e["port_channel"] = summary_json(*a->second);
            out.push_back(std::move(e));
        } else {
            member_changes(partition, *b->second, *a->second, out);
        }
    }
    return out;
}

std::string change_text(const json &e)
{
    const std::string what = e["event"].get<std::string>();
    std::string out = "partition " + std::to_string(e["partition"].get<uint32_t>()) + " " + e["name"].get<std::string>();
    if (what == "channel_added") return out + " added: " + channel_text(e["port_channel"]);
    if (what == "channel_removed") return out + " removed: " + channel_text(e["port_channel"]);
    if (what == "mode_changed")
        return out + " mode " + e["old_mode"].get<std::string>() + " -> " + e["mode"].get<std::string>();
    const json &m = e["member"];
    out += " member " + m["port"].get<std::string>();
    if (what == "member_added") return out + " added: " + member_text(m);
    if (what == "member_removed") return out + " removed: " + member_text(m);
    if (what == "member_state_changed")
        return out + " state " + value_text(e, "old_state", "old_state_value") + " -> " +
               value_text(m, "state", "state_value");
    return out + " membership " + value_text(e, "old_membership", "old_membership_value") + " -> " +
           value_text(m, "membership", "membership_value");
}

}  // namespace lagmctl
