#include "channel_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <sstream>

#include "common.h"
#include "channel_state.h"
#include "lagm_kvs_query.h"
#include "record_json.h"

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

uint32_t active_members(const ChannelView &v)
{
    uint32_t n = 0;
    for (const MemberView &m : v.members) n += lagm_tools::state_active(m.state) ? 1 : 0;
    return n;
}

// "2/3": active of total members.
std::string active_of_total(const json &s)
{
    return std::to_string(s["active_members"].get<uint32_t>()) + "/" + std::to_string(s["total_members"].get<uint32_t>());
}

}  // namespace

json member_json(const MemberView &m)
{
    return {{"port", if_name(m.if_index)},
            {"if_index", m.if_index},
            {"state", lagm_tools::member_state_name(m.state)},
            {"state_value", m.state},
            {"membership", lagm_tools::membership_name(m.membership)},
            {"membership_value", m.membership},
            {"rbh", m.rbh},
            {"flags", member_flags(m)}};
}

const char kFlagsLegend[] = "Flags: U up (state 1)  S suspended (state 0x40)  D down (state 0)  ? other state  "
                            "c configured only (membership 3)";

ChannelView view_of(const lagm_kvs_info_t &rec)
{
    ChannelView v;
    v.pc_if_index = rec.pc_if_index;
    v.ptn_id = rec.ptn_id;
    v.mode = rec.mode;
    v.num_members = rec.num_members;
    for (uint32_t i = 0; i < lagm_tools::total_members(rec); ++i)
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

json channel_ref(uint32_t pc_if_index)
{
    json out = json::object();
    if (is_port_channel(pc_if_index)) out["channel"] = channel_number(pc_if_index);
    out["name"] = if_name(pc_if_index);
    return out;
}

json summary_json(const ChannelView &v)
{
    json members = json::array();
    for (const MemberView &m : v.members) members.push_back(member_json(m));
    const uint32_t active = active_members(v);
    json out = channel_ref(v.pc_if_index);
    out["if_index"] = v.pc_if_index;
    out["partition"] = v.ptn_id;
    out["mode"] = mode_name(v.mode);
    out["mode_value"] = v.mode;
    out["status"] = lagm_tools::channel_status_name(active);
    out["active_members"] = active;
    out["total_members"] = v.members.size();
    out["num_members"] = v.num_members;
    out["members"] = std::move(members);
    return out;
}

std::string summary_header()
{
    return pad("Channel", 7) + pad("Name", 18) + pad("Mode", 7) + pad("Status", 6) + pad("Members", 7) + "Ports\n";
}

std::string members_text(const json &members)
{
    std::string out;
    for (const json &m : members) {
        if (!out.empty()) out += " ";
        out += m["port"].get<std::string>() + "(" + m["flags"].get<std::string>() + ")";
    }
    return out.empty() ? "-" : out;
}

std::string summary_line(const json &s)
{
    const std::string channel = s.contains("channel") ? std::to_string(s["channel"].get<uint32_t>()) : "-";
    return pad(channel, 7) + pad(s["name"].get<std::string>(), 18) + pad(s["mode"].get<std::string>(), 7) +
           pad(s["status"].get<std::string>(), 6) + pad(active_of_total(s), 7) + members_text(s["members"]) + "\n";
}

json record_json(const lagm_kvs_info_t &rec)
{
    json out = summary_json(view_of(rec));
    out["fpc_minlink_suspend"] = rec.fpc_minlink_suspend;
    // Every other row of the record's table: the fields the readers carry
    // without giving them a meaning, named by tag.
    const size_t shown[] = {offsetof(lagm_kvs_info_t, ptn_id),      offsetof(lagm_kvs_info_t, pc_if_index),
                            offsetof(lagm_kvs_info_t, mode),        offsetof(lagm_kvs_info_t, num_members),
                            offsetof(lagm_kvs_info_t, members),     offsetof(lagm_kvs_info_t, fpc_minlink_suspend)};
    Bytes mem(sizeof rec);
    memcpy(mem.data(), &rec, sizeof rec);
    const json fields = record_to_json(&lagm_kvs_info_tbl.hdr, mem);
    json others = json::object();
    for (const Field &f : table_fields(&lagm_kvs_info_tbl.hdr))
        if (std::find(std::begin(shown), std::end(shown), f.row->offset) == std::end(shown))
            others[f.name] = fields[f.name];
    out["other_fields"] = std::move(others);
    return out;
}

std::string record_text(const json &r)
{
    std::ostringstream out;
    out << r["name"].get<std::string>() << ": mode " << r["mode"].get<std::string>() << " ("
        << r["mode_value"].get<uint32_t>() << "), " << r["status"].get<std::string>() << ", members "
        << active_of_total(r) << " active, partition " << r["partition"].get<uint32_t>() << "\n";
    out << "  ifIndex " << hex8(r["if_index"].get<uint32_t>()) << ", num_members " << r["num_members"].get<uint32_t>()
        << ", fpc_minlink_suspend " << r["fpc_minlink_suspend"].get<uint32_t>() << "\n";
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
        const std::string state = m["state"].get<std::string>() + " (" + hex2(m["state_value"].get<uint32_t>()) + ")";
        const std::string membership =
            m["membership"].get<std::string>() + " (" + std::to_string(m["membership_value"].get<uint32_t>()) + ")";
        out << "  " << pad(std::to_string(i++), 3) << pad(m["port"].get<std::string>(), 18)
            << pad(hex8(m["if_index"].get<uint32_t>()), 10) << pad(state, 16) << pad(membership, 18)
            << m["rbh"].get<uint32_t>() << "\n";
    }
    return out.str();
}

}  // namespace lagmctl
