// The read commands: each answers through the library's exported queries,
// the same calls a client process makes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "channel_state.h"
#include "channel_view.h"
#include "commands.h"
#include "common.h"
#include "entries.h"
#include "if_index.h"
#include "kvs.h"
#include "lagm_kvs.h"
#include "lagm_kvs_query.h"
#include "records.h"
#include "store.h"
#include "store_names.h"

namespace lagmctl {
namespace {

// Frees what a query allocated for its caller.
template <class T> using Owned = std::unique_ptr<T, decltype(&free)>;
template <class T> Owned<T> owned(T *p) { return Owned<T>(p, &free); }

bool absent(uint32_t rc) { return rc == KVS_ERR_NO_ENTRY || rc == KVS_ERR_NO_MORE; }

std::string pad(std::string s, size_t width)
{
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s + " ";
}

json where_json(const Target &t) { return {{"partition", t.partition}, {"database", std::string(lagm_kvs_name)}}; }

std::string where_text(const Target &t)
{
    return "partition " + std::to_string(t.partition) + " (" + lagm_kvs_name + ")";
}

[[noreturn]] void query_failed(const std::string &what, uint32_t rc)
{
    throw Failed(what + " failed: " + store_code(rc));
}

// One channel's record through lagm_get_pc_info. The query answers 0 and
// leaves the caller's record as it was when the stored value yields no
// record, so it is asked with two probes that differ in every byte but the
// key fields: a record read replaces both alike, one left alone shows its
// own pattern. A writer's commit between the two reads is read again.
struct ChannelRead {
    uint32_t rc;   // the query's status
    bool decoded;  // with rc 0: the record came from the database
    lagm_kvs_info_t record;
};

ChannelRead read_record(const Target &t, uint32_t pc_if_index)
{
    auto probe = [&](int fill) {
        lagm_kvs_info_t r;
        memset(&r, fill, sizeof r);
        r.pc_if_index = pc_if_index;
        r.ptn_id = static_cast<uint16_t>(t.partition);
        return r;
    };
    const lagm_kvs_info_t zeros = probe(0), ones = probe(0xff);
    ChannelRead out{0, false, zeros};
    for (int attempt = 0; attempt < 3; ++attempt) {
        lagm_kvs_info_t a = zeros, b = ones;
        out.rc = lagm_get_pc_info(&a);
        if (out.rc == 0) out.rc = lagm_get_pc_info(&b);
        out.record = a;
        if (out.rc != 0) return out;
        out.decoded = memcmp(&a, &b, sizeof a) == 0;
        if (out.decoded || (memcmp(&a, &zeros, sizeof a) == 0 && memcmp(&b, &ones, sizeof b) == 0)) return out;
    }
    return out;
}

// The record of one channel; Failed when the database has none.
lagm_kvs_info_t read_channel(const Target &t, uint32_t pc_if_index)
{
    const ChannelRead r = read_record(t, pc_if_index);
    if (absent(r.rc)) throw Failed(if_name(pc_if_index) + ": no such port-channel in " + where_text(t));
    if (r.rc != 0) query_failed("reading " + if_name(pc_if_index), r.rc);
    if (!r.decoded) throw Failed(if_name(pc_if_index) + ": the stored record does not decode (lagmctl dump shows it)");
    return r.record;
}

bool version_2(const Target &) { return lagm_check_global_version_2_key_exists() == 1; }

// Every channel record of the own database, in channel order. The
// version-2 layout is enumerated (lagm_get_all_port_channels); the old
// layout has no enumeration, so every channel number is read in turn.
std::vector<lagm_kvs_info_t> all_channels(const Target &t, bool lacp_only)
{
    std::vector<lagm_kvs_info_t> out;
    if (version_2(t) || lacp_only) {
        uint32_t count = 0;
        lagm_kvs_info_t *records = nullptr;
        const uint32_t rc = lacp_only ? lagm_get_all_lacp_port_channels(&count, &records)
                                      : lagm_get_all_port_channels(&count, &records);
        const Owned<lagm_kvs_info_t> hold = owned(records);
        if (rc != 0) query_failed(lacp_only ? "listing the LACP port-channels" : "listing the port-channels", rc);
        if (records != nullptr) out.assign(records, records + count);
    } else {
        for (uint32_t c = 0; c <= LAGM_KVS_MAX_CHANNEL_NUM; ++c) {
            uint32_t pc = 0;
            if_index_eth_port_channel_init(&pc, static_cast<uint16_t>(c));
            const ChannelRead r = read_record(t, pc);
            if (r.rc == 0 && r.decoded)
                out.push_back(r.record);
            else if (r.rc != 0 && !absent(r.rc))
                query_failed("reading " + if_name(pc), r.rc);
        }
    }
    // Records that name no port-channel (stored data that did not decode
    // into one) go last.
    auto order = [](const lagm_kvs_info_t &r) {
        return is_port_channel(r.pc_if_index) ? channel_number(r.pc_if_index) : LAGM_KVS_MAX_CHANNEL_NUM + 1;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const lagm_kvs_info_t &a, const lagm_kvs_info_t &b) { return order(a) < order(b); });
    return out;
}

Answer channel_table(const Target &t, const std::vector<lagm_kvs_info_t> &records, const char *what)
{
    json list = json::array();
    for (const lagm_kvs_info_t &r : records) list.push_back(summary_json(view_of(r)));
    json model = where_json(t);
    model["layout"] = version_2(t) ? "v2" : "old";
    model["port_channels"] = list;
    std::ostringstream text;
    text << where_text(t) << ", " << (version_2(t) ? "version-2" : "old") << " layout: " << plural(list.size(), what)
         << "\n";
    if (!list.empty()) {
        text << kFlagsLegend << "\n" << summary_header();
        for (const json &s : list) text << summary_line(s);
    }
    return {model, text.str()};
}

}  // namespace

namespace {
// Whether database name holds an entry: 0 when it does, a code that
// absent() takes when it holds none, else the store's failure. An empty
// database and one never written read alike: both are no database for
// this tool.
uint32_t first_entry(const char *name)
{
    int rc = kvs_iterator_init(name, 1);
    kvs_datum_t *key = nullptr;
    kvs_datum_t *value = nullptr;
    if (rc == 0) rc = kvs_getkey(name, &key, &value);
    return static_cast<uint32_t>(rc);
}
}  // namespace

std::vector<lagm_kvs_info_t> read_channels(const Target &t) { return all_channels(t, false); }

void require_database(const Target &t)
{
    require_store(t);
    if (lagm_kvs_name[0] == '\0') throw BadInput("partition " + std::to_string(t.partition) + " has no database name");
    const uint32_t rc = first_entry(lagm_kvs_name);
    if (absent(rc))
        throw BadInput("no database for partition " + std::to_string(t.partition) + " (" + lagm_kvs_name + ") in " +
                       t.dir);
    if (rc != 0) query_failed("opening " + std::string(lagm_kvs_name), rc);
}

std::vector<uint32_t> stored_partitions(const Target &t)
{
    std::vector<uint32_t> out;
    for (const std::string &db : list_databases(t)) {
        const std::optional<uint32_t> ptn = lagm_tools::partition_of_database(db);
        if (!ptn) continue;
        const uint32_t rc = first_entry(db.c_str());
        if (absent(rc)) continue;
        if (rc != 0) query_failed("opening " + db, rc);
        out.push_back(*ptn);
    }
    if (out.empty()) throw BadInput("no port-channel database in " + t.dir + " (lagmctl load FILE writes them)");
    std::sort(out.begin(), out.end());
    return out;
}

Answer cmd_show(const Target &t, const std::optional<std::string> &channel)
{
    if (!channel) return channel_table(t, all_channels(t, false), "port-channel");
    const lagm_kvs_info_t rec = read_channel(t, parse_channel(*channel));
    json model = record_json(rec);
    return {model, record_text(model)};
}

Answer cmd_lacp(const Target &t) { return channel_table(t, all_channels(t, true), "LACP port-channel"); }

Answer cmd_port(const Target &t, const std::string &name)
{
    const uint32_t port = parse_port(name);
    auto lookup = [&](uint32_t (*query)(uint32_t, lagm_kvs_info_t *), const char *what) -> json {
        lagm_kvs_info_t rec;
        memset(&rec, 0, sizeof rec);
        rec.ptn_id = static_cast<uint16_t>(t.partition);
        const uint32_t rc = query(port, &rec);
        if (rc != 0) query_failed(std::string(what) + " lookup of " + if_name(port), rc);
        return rec.pc_if_index != 0 ? channel_ref(rec.pc_if_index) : json(nullptr);
    };
    const json operational = lookup(lagm_get_pc_for_port, "operational");
    const json configured = lookup(lagm_get_pc_for_config_port, "configured");
    json model = {
        {"port", if_name(port)}, {"if_index", port}, {"operational", operational}, {"configured", configured}};
    auto text = [](const json &v) { return v.is_null() ? std::string("none") : v["name"].get<std::string>(); };
    return {model, if_name(port) + ": operational member of " + text(operational) + ", configured in " +
                       text(configured) + "\n"};
}

Answer cmd_members(const Target &t, const std::string &channel, bool all)
{
    const uint32_t pc = parse_channel(channel);
    uint32_t count = 0;
    uint32_t *list = nullptr;
    const uint32_t rc = get_pc_active_members(pc, &count, &list, all ? 1 : 0);
    const Owned<uint32_t> hold = owned(list);
    if (absent(rc)) throw Failed(if_name(pc) + ": no such port-channel in " + where_text(t));
    if (rc != 0) query_failed("the active members of " + if_name(pc), rc);
    json members = json::array();
    std::string names;
    for (uint32_t i = 0; list != nullptr && i < count; ++i) {
        members.push_back({{"port", if_name(list[i])}, {"if_index", list[i]}});
        names += " " + if_name(list[i]);
    }
    json model = channel_ref(pc);
    model["suspended_counted"] = all;
    model["members"] = std::move(members);
    const std::string text = if_name(pc) + ": " + plural(count, "active member") +
                             (all ? " (suspended ones counted)" : "") + (count != 0 ? ":" : "") + names;
    return {model, text + "\n"};
}

Answer cmd_free(const Target &t)
{
    uint16_t channel = 0;
    const uint32_t rc = lagm_get_next_free_channel_num(&channel);
    if (rc == LAGM_ERR_INVALID) throw Failed("no free channel number in " + where_text(t));
    if (rc != 0) query_failed("the free channel search", rc);
    uint32_t pc = 0;
    if_index_eth_port_channel_init(&pc, channel);
    json model = where_json(t);
    model.update(channel_ref(pc));
    return {model, "next free channel: " + std::to_string(channel) + " (" + if_name(pc) + ")\n"};
}

Answer cmd_slot(const Target &t, uint32_t slot, bool sat)
{
    const uint32_t max = sat ? IF_INDEX_MAX_SAT_SLOT : IF_INDEX_MAX_SLOT;
    const char *what = sat ? "sat slot" : "slot";
    if (slot > max)
        throw BadInput(std::string("no such ") + what + " " + std::to_string(slot) + " (0 to " + std::to_string(max) +
                       ")");
    uint16_t count = 0;
    lagm_cfg_pc_mbr_t *list = nullptr;
    const uint32_t rc = sat ? lagm_get_all_cfg_pc_mbr_for_sat_slot(slot, &count, &list)
                            : lagm_get_all_cfg_pc_mbr_for_slot(slot, &count, &list);
    const Owned<lagm_cfg_pc_mbr_t> hold = owned(list);
    if (rc != 0) query_failed(std::string("the configured members of ") + what + " " + std::to_string(slot), rc);
    json members = json::array();
    std::ostringstream text;
    text << what << " " << slot << ": " << plural(count, "configured port-channel member") << "\n";
    if (count != 0 && list != nullptr) text << "  " << pad("Port", 16) << "Port-channel\n";
    for (uint16_t i = 0; list != nullptr && i < count; ++i) {
        json m = {{"port", if_name(list[i].if_index)}, {"if_index", list[i].if_index}};
        m.update(channel_ref(list[i].pc_if_index));
        members.push_back(std::move(m));
        text << "  " << pad(if_name(list[i].if_index), 16) << if_name(list[i].pc_if_index) << "\n";
    }
    json model = where_json(t);
    model[sat ? "sat_slot" : "slot"] = slot;
    model["members"] = members;
    return {model, text.str()};
}

Answer cmd_tcx(const Target &t, const std::string &channel)
{
    const uint32_t pc = parse_channel(channel);
    void *array = nullptr;
    uint32_t rc = lagm_get_tcx_operational_param(0, pc, &array);
    const Owned<void> hold_array = owned(array);
    if (rc == LAGM_ERR_NOMEM) throw Failed(if_name(pc) + ": no such port-channel in " + where_text(t));
    if (rc != 0) query_failed("the cross-chassis parameters of " + if_name(pc), rc);
    if (array == nullptr) throw Failed(if_name(pc) + ": no cross-chassis parameters");
    void *list = nullptr;
    rc = lagm_tcx_get_parameter_info(array, &list);
    const Owned<void> hold_list = owned(list);
    if (rc != 0) query_failed("rendering the cross-chassis parameters of " + if_name(pc), rc);
    const auto *bytes = static_cast<const uint8_t *>(list);
    const uint32_t count = load<uint32_t>(bytes);
    json params = json::array();
    std::ostringstream text;
    text << if_name(pc) << ": " << plural(count, "cross-chassis parameter") << "\n";
    text << "  " << pad("Component", 12) << pad("Parameter", 12) << "Value\n";
    for (uint32_t i = 0; i < count; ++i) {
        // Copied out of the packed list; the texts end within their fields.
        lagm_tcx_param_info_t e;
        memcpy(&e, bytes + LAGM_TCX_PARAM_LIST_SIZE(i), sizeof e);
        auto text_of = [](const char(&field)[LAGM_TCX_TEXT_SIZE]) {
            return std::string(field, strnlen(field, sizeof field));
        };
        params.push_back({{"code", e.code},
                          {"type", e.param_type},
                          {"component", text_of(e.component)},
                          {"parameter", text_of(e.param_name)},
                          {"value", text_of(e.param_value)}});
        text << "  " << pad(text_of(e.component), 12) << pad(text_of(e.param_name), 12) << text_of(e.param_value)
             << "\n";
    }
    json model = channel_ref(pc);
    model["parameters"] = std::move(params);
    return {model, text.str()};
}

Answer cmd_rbh(const Target &t, const std::string &channel, uint32_t rbh)
{
    const uint32_t pc = parse_channel(channel, true);
    uint32_t member = 0;
    const uint32_t rc = lagm_get_pc_mbr_ifidx_from_rbh(pc, rbh, &member);
    if (rc == LAGM_ERR_NOMEM) throw Failed(if_name(pc) + ": no such port-channel in " + where_text(t));
    if (rc == LAGM_ERR_INVALID) throw Failed(if_name(pc) + ": no active member with rbh " + std::to_string(rbh));
    if (rc != 0) query_failed("the rbh lookup on " + if_name(pc), rc);
    json model = channel_ref(pc);
    model["rbh"] = rbh;
    model["port"] = if_name(member);
    return {model, if_name(pc) + ": rbh " + std::to_string(rbh) + " is carried by " + if_name(member) + "\n"};
}

Answer cmd_complete(const Target &t, const std::string &kind)
{
    std::vector<std::string> names;
    if (kind == "records") {
        for (const RecordInfo &r : all_records()) names.push_back(r.name);
    } else if (kind == "channels" || kind == "ports") {
        // Ordered by ifIndex: channel order, and ports by slot and port.
        std::set<uint32_t> seen;
        for (const lagm_kvs_info_t &r : all_channels(t, false)) {
            if (!is_port_channel(r.pc_if_index)) continue;
            if (kind == "channels") seen.insert(r.pc_if_index);
            for (uint32_t i = 0; kind == "ports" && i < lagm_tools::total_members(r); ++i) {
                uint8_t type = 0;
                const uint32_t port = r.members[i].if_index;
                if (if_index_get_type(port, &type) == 0 && (type == IF_TYPE_ETH || type == IF_TYPE_HIF))
                    seen.insert(port);
            }
        }
        for (uint32_t if_index : seen) names.push_back(if_name(if_index));
    } else {
        throw BadInput("__complete: unknown kind \"" + kind + "\" (channels, ports or records)");
    }
    std::string text;
    for (const std::string &n : names) text += n + "\n";
    return {json{{"names", names}}, text};
}

}  // namespace lagmctl
