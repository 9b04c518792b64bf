#include "channel_view.h"

#include <cstdio>
#include <sstream>

#include "common.h"
#include "channel_state.h"
#include "lagm_kvs_query.h"

namespace lagmctl {
namespace {

std::string pad(std::string s, size_t width)
{
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s + " ";
}

std::string hex8(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
    return buf;
}

std::string hex2(uint32_t v)
{
    char buf[8];
    snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(v));
    return buf;
}

std::string state_name(uint8_t state)
{
    return lagm_tools::member_state_name(state);
}

std::string membership_name(uint8_t membership)
{
    return lagm_tools::membership_name(membership);
}

json member_json(const MemberView &m)
{
    return {{"name", if_name(m.if_index)}, {"if_index", m.if_index}, {"state", m.state},
            {"membership", m.membership},  {"rbh", m.rbh},           {"flags", member_flags(m)}};
}

}  // namespace

const char kFlagsLegend[] = "Flags: U up (state 1)  S suspended (state 0x40)  D down (state 0)  ? other state  "
                            "c configured only (membership 3)";

ChannelView view_of(const lagm_kvs_info_t &rec)
{
    ChannelView v;
    v.pc_if_index = rec.pc_if_index;
    v.ptn_id = rec.ptn_id;
    v.mode = rec.mode;
    v.num_members = rec.num_members;
    const uint32_t n = rec.num_members < LAGM_KVS_MAX_MEMBERS ? rec.num_members : LAGM_KVS_MAX_MEMBERS;
    for (uint32_t i = 0; i < n; ++i)
        v.members.push_back(
            {rec.members[i].if_index, rec.members[i].state, rec.members[i].membership, rec.members[i].rbh});
    return v;
}

std::string mode_name(uint32_t mode)
{
    return lagm_tools::mode_name(mode);
}

std::string member_flags(const MemberView &m)
{
    std::string f;
    switch (m.state) {
    case LAGM_KVS_MBR_STATE_ACTIVE:
        f = "U";
        break;
    case LAGM_KVS_MBR_STATE_ACTIVE_ALT:
        f = "S";
        break;
    case 0:
        f = "D";
        break;
    default:
        f = "?";
        break;
    }
    if (m.membership == LAGM_KVS_MBR_CONFIG_ONLY) f += "c";
    return f;
}

json summary_json(const ChannelView &v)
{
    json members = json::array();
    for (const MemberView &m : v.members) members.push_back(member_json(m));
    return {{"channel", is_port_channel(v.pc_if_index) ? json(channel_number(v.pc_if_index)) : json(nullptr)},
            {"name", if_name(v.pc_if_index)},
            {"if_index", v.pc_if_index},
            {"ptn_id", v.ptn_id},
            {"mode", mode_name(v.mode)},
            {"mode_value", v.mode},
            {"num_members", v.num_members},
            {"members", std::move(members)}};
}

std::string summary_header()
{
    return pad("Channel", 7) + pad("Name", 18) + pad("Mode", 7) + pad("Members", 7) + "Ports\n";
}

std::string members_text(const json &members)
{
    std::string out;
    for (const json &m : members) {
        if (!out.empty()) out += " ";
        out += m["name"].get<std::string>() + "(" + m["flags"].get<std::string>() + ")";
    }
    return out.empty() ? "-" : out;
}

std::string summary_line(const json &s)
{
    const std::string channel = s["channel"].is_null() ? "-" : std::to_string(s["channel"].get<uint32_t>());
    return pad(channel, 7) + pad(s["name"].get<std::string>(), 18) + pad(s["mode"].get<std::string>(), 7) +
           pad(std::to_string(s["num_members"].get<uint32_t>()), 7) + members_text(s["members"]) + "\n";
}

json record_json(const lagm_kvs_info_t &rec)
{
    const ChannelView v = view_of(rec);
    json out = summary_json(v);
    out["fpc_minlink_suspend"] = rec.fpc_minlink_suspend;
    // The fields the readers carry without giving them a meaning, by tag.
    const std::pair<const char *, uint32_t> others[] = {
        {"tag1", rec.tag1},   {"tag4", rec.tag4},   {"tag7", rec.tag7},   {"tag10", rec.tag10}, {"tag11", rec.tag11},
        {"tag12", rec.tag12}, {"tag13", rec.tag13}, {"tag14", rec.tag14}, {"tag15", rec.tag15}, {"tag16", rec.tag16}};
    json tags = json::object();
    for (const auto &[name, value] : others) tags[name] = value;
    out["other_fields"] = std::move(tags);
    json &members = out["members"];
    for (size_t i = 0; i < members.size(); ++i) {
        members[i]["state_name"] = state_name(v.members[i].state);
        members[i]["membership_name"] = membership_name(v.members[i].membership);
    }
    return out;
}

std::string record_text(const json &r)
{
    std::ostringstream out;
    const uint32_t num = r["num_members"].get<uint32_t>();
    out << r["name"].get<std::string>() << ": mode " << r["mode"].get<std::string>() << " ("
        << r["mode_value"].get<uint32_t>() << "), " << num << " member" << (num == 1 ? "" : "s") << ", partition "
        << r["ptn_id"].get<uint32_t>() << "\n";
    out << "  ifIndex " << hex8(r["if_index"].get<uint32_t>()) << ", fpc_minlink_suspend "
        << r["fpc_minlink_suspend"].get<uint32_t>() << "\n";
    out << "  other fields:";
    bool first = true;
    for (const auto &[name, value] : r["other_fields"].items()) {
        out << (first ? " " : ", ") << name << " " << value.get<uint32_t>();
        first = false;
    }
    out << "\n";
    if (r["members"].empty()) return out.str();
    out << "  " << pad("#", 3) << pad("Member", 18) << pad("ifIndex", 10) << pad("State", 16) << pad("Membership", 18)
        << "rbh\n";
    size_t i = 0;
    for (const json &m : r["members"]) {
        const std::string state = m["state_name"].get<std::string>() + " (" + hex2(m["state"].get<uint32_t>()) + ")";
        const std::string membership =
            m["membership_name"].get<std::string>() + " (" + std::to_string(m["membership"].get<uint32_t>()) + ")";
        out << "  " << pad(std::to_string(i++), 3) << pad(m["name"].get<std::string>(), 18)
            << pad(hex8(m["if_index"].get<uint32_t>()), 10) << pad(state, 16) << pad(membership, 18)
            << m["rbh"].get<uint32_t>() << "\n";
    }
    return out.str();
}

}  // namespace lagmctl
