#include "load_changes.h"

#include <cstdio>
#include <filesystem>

#include "channel_record.h"
#include "channel_state.h"
#include "common.h"
#include "if_index.h"
#include "kvs.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "load_check.h"
#include "store.h"

namespace lagmctl {

void ChannelDigests::add(std::span<const uint8_t> key, std::span<const uint8_t> value)
{
    if (key.size() != LAGM_KVS_KEY_SIZE || (key[0] != LAGM_KVS_KEY_PC_INFO_V2 && key[0] != LAGM_KVS_KEY_PC_INFO))
        return;
    const uint32_t if_index = load_be<uint32_t>(key.data() + 4);
    if (!is_port_channel(if_index)) return;
    // 64-bit FNV-1a over the kind and the value.
    uint64_t h = 0xcbf29ce484222325u;
    auto mix = [&](uint8_t b) { h = (h ^ b) * 0x100000001b3u; };
    mix(key[0]);
    for (uint8_t b : value) mix(b);
    channels_[channel_number(if_index)] = h;
    if (keep_records_) records_[channel_number(if_index)] = {key[0], Bytes(value.begin(), value.end())};
}

ChannelDigests stored_channels(const Target &target, const std::string &db, bool keep_records)
{
    ChannelDigests d(keep_records);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(target.dir) / "data.mdb", ec)) return d;
    // Keyed reads of the channel records only: a walk would also page in
    // every membership entry of a large database.
    for (uint32_t n = 0; n <= LAGM_KVS_MAX_CHANNEL_NUM; ++n) {
        uint32_t pc = 0;
        if_index_eth_port_channel_init(&pc, static_cast<uint16_t>(n));
        for (uint8_t kind : {LAGM_KVS_KEY_PC_INFO_V2, LAGM_KVS_KEY_PC_INFO}) {
            uint8_t key[LAGM_KVS_KEY_SIZE] = LAGM_KVS_RECORD_KEY(kind, pc);
            kvs_datum_t k{key, sizeof key};
            int rc = 0;
            const kvs_datum_t *v = kvs_read(db.c_str(), &k, &rc);
            if (rc == static_cast<int>(KVS_ERR_NO_ENTRY) || rc == static_cast<int>(KVS_ERR_NO_DB)) continue;
            if (rc != 0)
                throw Failed("reading " + db + " in " + target.dir +
                             " failed: " + store_code(static_cast<uint32_t>(rc)));
            d.add(std::span<const uint8_t>(key, sizeof key),
                  std::span<const uint8_t>(static_cast<const uint8_t *>(v->data), v->len));
        }
    }
    return d;
}

Changes compare(const ChannelDigests &before, const ChannelDigests &after)
{
    Changes c;
    for (const auto &[n, digest] : after.channels()) {
        const auto was = before.channels().find(n);
        if (was == before.channels().end())
            c.added.push_back(n);
        else if (was->second != digest)
            c.changed.push_back(n);
        else
            ++c.unchanged;
    }
    for (const auto &[n, digest] : before.channels())
        if (!after.channels().contains(n)) c.removed.push_back(n);
    return c;
}

json changes_json(const Changes &c)
{
    return {{"added", c.added}, {"removed", c.removed}, {"changed", c.changed}, {"unchanged_count", c.unchanged}};
}

namespace {
// "1, 10-11, 20" of ascending numbers.
std::string ranges(const std::vector<uint32_t> &numbers)
{
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(numbers[i]) + (j > i ? "-" + std::to_string(numbers[j]) : "");
        i = j + 1;
    }
    return out;
}

std::string counted(const char *what, const std::vector<uint32_t> &numbers)
{
    return std::string(what) + " " + std::to_string(numbers.size()) +
           (numbers.empty() ? "" : " (" + ranges(numbers) + ")");
}
}  // namespace

std::string changes_text(const Changes &c)
{
    return counted("added", c.added) + ", " + counted("removed", c.removed) + ", " + counted("changed", c.changed) +
           ", unchanged " + std::to_string(c.unchanged);
}

namespace {

namespace writer = lagm::writer;

// A value as show writes it: its name, and its number where the name does
// not tell it (a mode "on" other than 2, an "other" state or membership).
std::string mode_text(uint32_t mode)
{
    const std::string name = lagm_tools::mode_name(mode);
    return name != "on" || mode == LAGM_KVS_MODE_ON ? name : name + " (" + std::to_string(mode) + ")";
}

std::string state_text(uint8_t state)
{
    const std::string name = lagm_tools::member_state_name(state);
    if (name != "other") return name;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", state);
    return name + " (" + hex + ")";
}

std::string membership_text(uint8_t membership)
{
    const std::string name = lagm_tools::membership_name(membership);
    return name != "other" ? name : name + " (" + std::to_string(membership) + ")";
}

// The differences of one channel or one member, gathered as JSON
// {"field", "old", "new"} (named values with "old_value", "new_value") and
// as text "field old -> new".
struct Fields {
    json list = json::array();
    std::vector<std::string> texts;

    void number(const char *field, uint64_t was, uint64_t now)
    {
        if (was == now) return;
        list.push_back({{"field", field}, {"old", was}, {"new", now}});
        texts.push_back(std::string(field) + " " + std::to_string(was) + " -> " + std::to_string(now));
    }
    void named(const char *field, const char *was_name, uint32_t was, const char *now_name, uint32_t now,
               std::string (*text)(uint32_t))
    {
        if (was == now) return;
        list.push_back({{"field", field}, {"old", was_name}, {"new", now_name}, {"old_value", was}, {"new_value", now}});
        texts.push_back(std::string(field) + " " + text(was) + " -> " + text(now));
    }
    void text(const char *field, const json &was, const json &now, const std::string &was_text,
              const std::string &now_text)
    {
        list.push_back({{"field", field}, {"old", was}, {"new", now}});
        texts.push_back(std::string(field) + " " + was_text + " -> " + now_text);
    }
};

std::string mode_of(uint32_t v) { return mode_text(v); }
std::string state_of(uint32_t v) { return state_text(static_cast<uint8_t>(v)); }
std::string membership_of(uint32_t v) { return membership_text(static_cast<uint8_t>(v)); }

json member_json(const writer::Member &m, const char *change)
{
    return {{"port", if_name(m.if_index)},
            {"if_index", m.if_index},
            {"change", change},
            {"state", lagm_tools::member_state_name(m.state)},
            {"state_value", m.state},
            {"membership", lagm_tools::membership_name(m.membership)},
            {"membership_value", m.membership},
            {"rbh", m.rbh}};
}

// The channel's own fields; num_members only where a side's stored count
// is not its number of members (else it follows the members).
void channel_fields(Fields &f, const writer::Channel &was, const writer::Channel &now)
{
    f.named("mode", lagm_tools::mode_name(was.mode), was.mode, lagm_tools::mode_name(now.mode), now.mode, mode_of);
    f.number("partition", was.ptn_id, now.ptn_id);
    if (was.stored_num_members() != was.members.size() || now.stored_num_members() != now.members.size())
        f.number("num_members", was.stored_num_members(), now.stored_num_members());
    f.number("fpc_minlink_suspend", was.fpc_minlink_suspend, now.fpc_minlink_suspend);
    for (const OtherField &o : kOtherFields) f.number(o.name, o.of(was), o.of(now));
}

std::string ports_text(const std::vector<uint32_t> &ports)
{
    std::string out;
    for (uint32_t p : ports) out += (out.empty() ? "" : " ") + if_name(p);
    return out;
}

}  // namespace

ChannelChange channel_change(uint32_t channel, const RecordEntry &stored, const writer::Channel &now,
                             writer::Layout layout)
{
    ChannelChange out;
    const std::string name = "port-channel" + std::to_string(channel);
    out.model = {{"channel", channel}, {"name", name}};
    out.lines.push_back(name + ":");
    std::string why;
    const std::optional<writer::Channel> was = stored_channel(stored.kind, stored.value, why);
    if (!was) {
        out.model["error"] = "the stored record reads as no channel: " + why;
        out.lines.push_back("  the stored record reads as no channel (" + why + "); its fields are not compared");
        return out;
    }

    Fields fields;
    const bool was_v2 = stored.kind == LAGM_KVS_KEY_PC_INFO_V2, now_v2 = layout == writer::Layout::version_2;
    if (was_v2 != now_v2)
        fields.text("layout", was_v2 ? "v2" : "old", now_v2 ? "v2" : "old", was_v2 ? "v2" : "old", now_v2 ? "v2" : "old");
    channel_fields(fields, *was, now);

    // Members by port: each member of the new channel is matched with the
    // first unmatched one of the stored channel that has its port.
    json members = json::array();
    std::vector<std::string> member_lines;
    std::vector<bool> matched(was->members.size(), false);
    std::vector<uint32_t> order_was, order_now;
    for (const writer::Member &m : now.members) {
        size_t i = 0;
        while (i < was->members.size() && (matched[i] || was->members[i].if_index != m.if_index)) ++i;
        const std::string port = if_name(m.if_index);
        if (i == was->members.size()) {
            members.push_back(member_json(m, "added"));
            member_lines.push_back("member " + port + " added (" + state_text(m.state) + ", " +
                                   membership_text(m.membership) + ", rbh " + std::to_string(m.rbh) + ")");
            continue;
        }
        matched[i] = true;
        order_now.push_back(m.if_index);
        const writer::Member &o = was->members[i];
        Fields f;
        f.named("state", lagm_tools::member_state_name(o.state), o.state, lagm_tools::member_state_name(m.state),
                m.state, state_of);
        f.named("membership", lagm_tools::membership_name(o.membership), o.membership,
                lagm_tools::membership_name(m.membership), m.membership, membership_of);
        f.number("rbh", o.rbh, m.rbh);
        if (f.texts.empty()) continue;
        members.push_back({{"port", port}, {"if_index", m.if_index}, {"change", "changed"}, {"fields", f.list}});
        std::string line = "member " + port + ":";
        for (size_t k = 0; k < f.texts.size(); ++k) line += (k == 0 ? " " : ", ") + f.texts[k];
        member_lines.push_back(line);
    }
    for (size_t i = 0; i < was->members.size(); ++i) {
        if (matched[i]) {
            order_was.push_back(was->members[i].if_index);
            continue;
        }
        members.push_back(member_json(was->members[i], "removed"));
        member_lines.push_back("member " + if_name(was->members[i].if_index) + " removed");
    }
    // The members both have, in another order: the record lists them so.
    if (order_was != order_now) {
        json was_ports = json::array(), now_ports = json::array();
        for (uint32_t p : order_was) was_ports.push_back(if_name(p));
        for (uint32_t p : order_now) now_ports.push_back(if_name(p));
        fields.text("member_order", was_ports, now_ports, ports_text(order_was), ports_text(order_now));
    }

    out.model["fields"] = fields.list;
    out.model["members"] = members;
    for (std::string &t : fields.texts) {
        // "mode active -> passive" as "mode: active -> passive".
        t.insert(t.find(' '), ":");
        out.lines.push_back("  " + t);
    }
    for (const std::string &l : member_lines) out.lines.push_back("  " + l);
    if (out.lines.size() == 1) out.lines.push_back("  no field that a description names differs; the stored bytes do");
    return out;
}

}  // namespace lagmctl
