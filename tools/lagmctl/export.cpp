// export: the store's port-channels written back out as the description
// that load takes. Each database's description is turned back into
// entries by the writer, exactly as load writes them, and compared with
// the stored entries byte for byte: anything a description cannot
// reproduce makes export fail naming the entry, so it never writes a
// description that would load into something else.
#include <map>
#include <optional>

#include "channel_record.h"
#include "channel_state.h"
#include "commands.h"
#include "common.h"
#include "entries.h"
#include "if_index.h"
#include "kvs.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"
#include "load_check.h"
#include "store.h"
#include "store_names.h"

namespace lagmctl {
namespace {

namespace writer = lagm::writer;

// One stored entry, and how an export failure names it.
struct Stored {
    Bytes key;
    Bytes value;
    std::string label;  // "4100000016002800 (LAGM_KVS_KEY_PC_INFO_V2 port-channel10)"
    std::string damage; // why it does not decode as its kind's format, if it does not
};

std::string entry_label(const Bytes &key, const json &model)
{
    std::string label = to_hex(key) + " (" + model["kind_name"].get<std::string>();
    if (model.contains("name")) label += " " + model["name"].get<std::string>();
    if (model.contains("port")) label += " " + model["port"].get<std::string>();
    return label + ")";
}

class Exporter {
public:
    explicit Exporter(std::string db) : db_(std::move(db)) {}

    [[noreturn]] void cannot(const std::string &entry, const std::string &why) const
    {
        throw Failed("export: " + db_ + ": entry " + entry + ": " + why + "; a description cannot express it");
    }

    // The channel of a record: its port-channel, partition and members must
    // be what a description can name.
    void check_channel(const Stored &e, const writer::Channel &ch, uint32_t partition) const
    {
        uint32_t pc = 0;
        if (!is_port_channel(ch.pc_if_index) || channel_number(ch.pc_if_index) > LAGM_KVS_MAX_CHANNEL_NUM ||
            if_index_eth_port_channel_init(&pc, static_cast<uint16_t>(channel_number(ch.pc_if_index))) != 0 ||
            pc != ch.pc_if_index)
            cannot(e.label, "its record names " + if_name(ch.pc_if_index) + ", not a port-channel");
        if (ch.ptn_id != partition)
            cannot(e.label, "its record says partition " + std::to_string(ch.ptn_id) + ", its database is partition " +
                                std::to_string(partition) + "'s");
        for (size_t i = 0; i < ch.members.size(); ++i) {
            const uint32_t port = ch.members[i].if_index;
            uint32_t back = 0;
            uint8_t type = 0;
            if (if_index_from_name(if_name(port).c_str(), &back) != 0 || back != port ||
                if_index_get_type(port, &type) != 0 || (type != IF_TYPE_ETH && type != IF_TYPE_HIF))
                cannot(e.label, "member " + std::to_string(i) + " is " + if_name(port) + ", not a port");
        }
    }

private:
    std::string db_;
};

// A value by the name load takes for it, else the number.
json named(const char *name, bool has_name, uint32_t value) { return has_name ? json(name) : json(value); }

json member_json(const writer::Member &m)
{
    const char *state = lagm_tools::member_state_name(m.state);
    json out = {{"name", if_name(m.if_index)}, {"state", named(state, std::string(state) != "other", m.state)}};
    if (m.membership != LAGM_KVS_MBR_OPERATIONAL) {
        const char *membership = lagm_tools::membership_name(m.membership);
        out["membership"] = named(membership, std::string(membership) != "other", m.membership);
    }
    out["rbh"] = m.rbh;
    return out;
}

// A channel as a description gives it: every field that differs from
// load's default.
json channel_json(const writer::Channel &ch, writer::Layout layout)
{
    const writer::Channel defaults;
    const bool named_mode = ch.mode == LAGM_KVS_MODE_LACP_ACTIVE || ch.mode == LAGM_KVS_MODE_LACP_PASSIVE ||
                            ch.mode == LAGM_KVS_MODE_ON;
    json out = {{"channel", channel_number(ch.pc_if_index)},
                {"mode", named(lagm_tools::mode_name(ch.mode), named_mode, ch.mode)}};
    if (ch.stored_num_members() != ch.members.size()) out["num_members"] = ch.stored_num_members();
    if (ch.fpc_minlink_suspend != defaults.fpc_minlink_suspend) out["fpc_minlink_suspend"] = ch.fpc_minlink_suspend;
    for (const OtherField &f : kOtherFields) {
        // Each layout stores one of tag1 and tag28; the other reads as 0.
        const bool stored = layout == writer::Layout::version_2 ? f.member != &writer::Channel::tag1
                                                                : f.member != &writer::Channel::pc_data_tag28;
        if (stored && f.of(ch) != f.of(defaults)) out[f.name] = f.of(ch);
    }
    json members = json::array();
    for (const writer::Member &m : ch.members) members.push_back(member_json(m));
    out["members"] = std::move(members);
    return out;
}

// One database as a partition of the description; nullopt when it is
// empty (a database without entries reads as none).
std::optional<json> export_database(const std::string &db, std::optional<uint32_t> ptn)
{
    const Exporter ex(db);
    std::vector<Stored> stored;
    const int rc = walk_database(db.c_str(), [&](const Bytes &k, const Bytes &v) {
        const DecodedEntry d = decode_entry(k, v);
        stored.push_back({k, v, entry_label(k, d.model), d.damage});
    });
    if (rc != static_cast<int>(KVS_ERR_NO_MORE))
        throw Failed("export: walking " + db + " failed: " + store_code(static_cast<uint32_t>(rc)));
    if (stored.empty()) return std::nullopt;
    if (!ptn) throw Failed("export: database " + db + " belongs to no partition; a description cannot express it");
    const uint32_t partition = *ptn;
    for (const Stored &e : stored)
        if (!e.damage.empty()) ex.cannot(e.label, e.damage);

    bool v2 = false;
    for (const Stored &e : stored)
        v2 = v2 || e.key[0] == LAGM_KVS_KEY_PC_INFO_V2 || e.key[0] == LAGM_KVS_KEY_GLOBAL_VERSION_2;
    const writer::Layout layout = v2 ? writer::Layout::version_2 : writer::Layout::old_layout;

    // The channels, in key order (which is channel order).
    std::vector<writer::Channel> channels;
    for (const Stored &e : stored) {
        if (v2 && e.key[0] == LAGM_KVS_KEY_PC_INFO_V2) {
            const V2Payload p = read_v2_payload(e.value);
            if (p.records.size() != 1)
                ex.cannot(e.label, "its payload holds " + plural(p.records.size(), "record") +
                                       "; a description writes one per channel");
            channels.push_back(channel_of_pc_data(p.records.front()));
        } else if (!v2 && e.key[0] == LAGM_KVS_KEY_PC_INFO) {
            lagm_kvs_info_t rec;
            memcpy(&rec, e.value.data(), sizeof rec);  // decode_entry checked its size
            channels.push_back(channel_of_record(rec));
        } else {
            continue;
        }
        ex.check_channel(e, channels.back(), partition);
    }

    // What load would write from that description, against what is stored.
    writer::Entries rebuilt;
    const uint32_t built = writer::database_entries(layout, channels, rebuilt);
    if (built != 0) throw Failed("export: rebuilding " + db + " failed (" + hex_code(built) + ")");
    std::map<Bytes, const Bytes *> want;
    for (const writer::Entry &w : rebuilt) want[Bytes(w.key.begin(), w.key.end())] = &w.value;
    for (const Stored &e : stored) {
        const auto it = want.find(e.key);
        if (it == want.end())
            ex.cannot(e.label, std::string("nothing in a ") + (v2 ? "version-2" : "old") + "-layout description " +
                                   "writes it");
        if (*it->second != e.value) ex.cannot(e.label, "its value is not the one its description loads into");
        want.erase(it);
    }
    if (!want.empty())
        throw Failed("export: " + db + ": entry " + to_hex(want.begin()->first) +
                     " is missing, which its description would write; a description cannot express that");

    json list = json::array();
    for (const writer::Channel &ch : channels) list.push_back(channel_json(ch, layout));
    return json{{"partition", partition}, {"layout", v2 ? "v2" : "old"}, {"channels", std::move(list)}};
}

}  // namespace

Answer cmd_export(const Target &t, std::optional<uint32_t> only)
{
    std::vector<std::string> names = list_databases(t);
    json partitions = json::array();
    bool found = false;
    for (const std::string &db : names) {
        const std::optional<uint32_t> ptn = lagm_tools::partition_of_database(db);
        if (only && ptn != only) continue;
        if (std::optional<json> p = export_database(db, ptn)) {
            partitions.push_back(std::move(*p));
            found = true;
        }
    }
    if (!found)
        throw BadInput(only ? "no database for partition " + std::to_string(*only) + " in " + t.dir
                            : "no port-channel database in " + t.dir);
    const json model = {{"format_version", kFormatVersion}, {"partitions", std::move(partitions)}};
    return {model, model.dump(2) + "\n"};
}

}  // namespace lagmctl
