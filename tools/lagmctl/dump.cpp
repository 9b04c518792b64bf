// dump: every entry of the own partition's database, in walk order, its
// key and its value decoded; verify: every entry of every database
// decoded the same way, and what does not decode reported. Values are
// treated as untrusted bytes: each is checked by the decoder that owns its
// format before anything reads it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "channel_view.h"
#include "commands.h"
#include "common.h"
#include "entries.h"
#include "kvs.h"
#include "lagm_kvs.h"
#include "lagm_kvs_query.h"
#include "lagm_payload.h"
#include "record_json.h"
#include "store.h"
#include "tlvu.h"

namespace lagmctl {
namespace {

// What a key's value names.
enum class KeyNames { number, channel, port };

struct KindInfo {
    uint8_t kind;
    const char *name;
    KeyNames key;
};
const KindInfo kKinds[] = {
    {LAGM_KVS_KEY_PC_INFO, "LAGM_KVS_KEY_PC_INFO", KeyNames::channel},
    {LAGM_KVS_KEY_PC_MBR_MAP, "LAGM_KVS_KEY_PC_MBR_MAP", KeyNames::port},
    {LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP, "LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP", KeyNames::number},
    {LAGM_KVS_KEY_PC_INFO_V2, "LAGM_KVS_KEY_PC_INFO_V2", KeyNames::channel},
    {LAGM_KVS_KEY_GLOBAL_VERSION_2, "LAGM_KVS_KEY_GLOBAL_VERSION_2", KeyNames::number},
};

const KindInfo *kind_info(uint8_t kind)
{
    for (const KindInfo &k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

struct Decoded {
    json value;
    std::string text;
    std::string damage; // empty when the value reads as its kind's format
};

ChannelView pc_data_view(const V2Record &r)
{
    ChannelView v;
    v.pc_if_index = r.pc.pc_if_index;
    v.ptn_id = r.pc.ptn_id;
    v.mode = r.pc.mode;
    v.num_members = r.pc.num_members;
    for (const lagm_kvs_info_port_data_t &p : r.ports) v.members.push_back({p.if_index, p.state, p.membership, p.rbh});
    return v;
}

std::string view_text(const ChannelView &v)
{
    const json s = summary_json(v);
    return s["name"].get<std::string>() + " ptn " + std::to_string(v.ptn_id) + " mode " + s["mode"].get<std::string>() +
           " num_members " + std::to_string(v.num_members) + ": " + members_text(s["members"]);
}

// A v2 payload: decoded by the library's codec, then each pc_data record
// with its port_data records read from the unpacked form.
Decoded decode_v2(std::span<const uint8_t> value, uint32_t key_value)
{
    const V2Payload p = read_v2_payload(value);
    if (p.rc != 0) {
        const std::string why = "undecodable v2 payload (" + hex_code(p.rc) + ")";
        return {{{"format", "v2 payload"}, {"error", why}, {"hex", to_hex(value)}}, why, why};
    }
    json records = json::array();
    std::string text, damage;
    for (const V2Record &r : p.records) {
        records.push_back(record_to_json(&lagm_kvs_info_pc_data_tbl.hdr, p.unpacked, r.at));
        text += (text.empty() ? "" : "; ") + view_text(pc_data_view(r));
    }
    if (!p.records.empty() && p.records.front().pc.pc_if_index != key_value)
        damage = "its record names " + if_name(p.records.front().pc.pc_if_index) + ", its key " + if_name(key_value);
    if (p.records.size() != p.count)
        damage = "its count says " + plural(p.count, "record") + ", " + std::to_string(p.records.size()) + " decode";
    else if (p.count == 0)
        damage = "it holds no record";
    return {{{"format", "v2 payload"}, {"record_count", p.count}, {"records", records}},
            "v2 payload, " + plural(p.count, "record") + ": " + text, damage};
}

// An old-layout record: its bytes over the record's defaults, as the
// library reads it (a longer value counts with its first 170 bytes).
Decoded decode_old(std::span<const uint8_t> value, uint32_t key_value)
{
    lagm_kvs_info_t rec;
    lagm_kvs_info_init(&rec);
    memcpy(&rec, value.data(), std::min(value.size(), sizeof rec));
    Bytes mem(sizeof rec);
    memcpy(mem.data(), &rec, sizeof rec);
    json out = {{"format", "record"}, {"record", record_to_json(&lagm_kvs_info_tbl.hdr, mem)}};
    std::string text = "record: " + view_text(view_of(rec)), damage;
    if (value.size() != sizeof rec) {
        damage = std::to_string(value.size()) + " bytes stored, the record has 170";
        out["note"] = damage;
        text += " (" + std::to_string(value.size()) + " bytes stored)";
    } else if (rec.pc_if_index != key_value) {
        damage = "its record names " + if_name(rec.pc_if_index) + ", its key " + if_name(key_value);
    }
    return {out, text, damage};
}

// A membership entry: a TLV array whose channel element names the channel
// (the element types of lagm_kvs_db.h). The library's lookups stop at the
// first element its policy refuses; dump shows every element instead, each
// judged by the same rules, so that a damaged entry is seen whole.
Decoded decode_membership(std::span<const uint8_t> value)
{
    if (tlv_array_check(value.data(), static_cast<uint32_t>(value.size())) != 0)
        return {{{"format", "TLV array"}, {"error", "malformed TLV array"}, {"hex", to_hex(value)}},
                "malformed TLV array " + to_hex(value), "malformed TLV array"};
    const int32_t n = tlv_array_get_num_tlvs(value.data(), 1);
    json elements = json::array();
    std::string channel = "no channel", damage;
    uint32_t cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t type = 0;
        uint16_t len = 0;
        const void *v = nullptr;
        if (tlv_array_get_next_tlv(value.data(), &type, &len, &v, 1, &cursor) != 0) break;
        const auto *bytes = static_cast<const uint8_t *>(v);
        json e = {{"type", type}, {"length", len}, {"hex", to_hex(std::span(bytes, len))}};
        if (type == LAGM_KVS_MBR_ELEM_CHANNEL && len >= LAGM_KVS_MBR_ELEM_CHANNEL_MIN_LEN) {
            channel = if_name(load<uint32_t>(bytes));
            e.update(channel_ref(load<uint32_t>(bytes)));
        } else if (type != LAGM_KVS_MBR_ELEM_SKIP) {
            e["note"] = "unexpected element type";
            damage = "unexpected element type " + std::to_string(type);
        }
        elements.push_back(std::move(e));
    }
    if (damage.empty() && channel == "no channel") damage = "no element names a channel";
    return {{{"format", "TLV array"}, {"elements", elements}}, "-> " + channel, damage};
}

Decoded decode_value(uint8_t kind, uint32_t key_value, std::span<const uint8_t> value)
{
    switch (kind) {
    case LAGM_KVS_KEY_PC_INFO_V2:
        return decode_v2(value, key_value);
    case LAGM_KVS_KEY_PC_INFO:
        return decode_old(value, key_value);
    case LAGM_KVS_KEY_PC_MBR_MAP:
        return decode_membership(value);
    case LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP:
    case LAGM_KVS_KEY_GLOBAL_VERSION_2:
        return {{{"format", "marker"}, {"hex", to_hex(value)}}, "marker, value " + to_hex(value), ""};
    default:
        return {{{"format", "unknown"}, {"hex", to_hex(value)}}, "value " + to_hex(value),
                "unknown kind " + hex_code(kind)};
    }
}

std::string pad(std::string s, size_t width)
{
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s + " ";
}

}  // namespace

V2Payload read_v2_payload(std::span<const uint8_t> value)
{
    V2Payload out;
    void *unpacked = nullptr;
    uint32_t size = 0;
    out.rc = lagm_kvs_info_payload_to_struct_v2(value.data(), static_cast<uint32_t>(value.size()), &unpacked, &size);
    const std::unique_ptr<void, decltype(&free)> hold(unpacked, &free);
    if (out.rc == 0 && (unpacked == nullptr || size < 4)) out.rc = LAGM_ERR_INVALID;
    if (out.rc != 0) return out;
    out.unpacked.assign(static_cast<const uint8_t *>(unpacked), static_cast<const uint8_t *>(unpacked) + size);
    const Bytes &mem = out.unpacked;
    out.count = load<uint32_t>(mem.data());
    size_t at = 4;
    for (uint32_t i = 0; i < out.count && at + sizeof(lagm_kvs_info_pc_data_t) <= mem.size(); ++i) {
        V2Record r;
        memcpy(&r.pc, mem.data() + at, sizeof r.pc);
        const size_t end = at + sizeof r.pc + size_t{r.pc.num_port_data} * sizeof(lagm_kvs_info_port_data_t);
        if (end > mem.size()) break;
        r.ports.resize(r.pc.num_port_data);
        if (!r.ports.empty()) memcpy(r.ports.data(), mem.data() + at + sizeof r.pc, r.ports.size() * sizeof r.ports[0]);
        r.at = at;
        out.records.push_back(std::move(r));
        at = end;
    }
    return out;
}

DecodedEntry decode_entry(const Bytes &k, const Bytes &v)
{
    DecodedEntry out;
    json &e = out.model;
    e["key"] = to_hex(k);
    if (k.size() != LAGM_KVS_KEY_SIZE || k[1] != 0 || k[2] != 0 || k[3] != 0) {
        e["kind_name"] = "malformed key";
        e["value_size"] = v.size();
        e["value"] = {{"format", "unknown"}, {"hex", to_hex(v)}};
        out.text = to_hex(k) + "  " + pad("malformed key", 44) + "value " + to_hex(v);
        out.damage = "malformed key";
        return out;
    }
    const uint32_t kv = load_be<uint32_t>(k.data() + 4);
    const KindInfo *ki = kind_info(k[0]);
    e["kind"] = k[0];
    e["kind_name"] = ki != nullptr ? ki->name : "unknown";
    e["key_value"] = kv;
    std::string key_text = ki != nullptr ? ki->name : "kind " + hex_code(k[0]);
    if (ki != nullptr && ki->key == KeyNames::channel) {
        e.update(channel_ref(kv));
        key_text += " " + if_name(kv);
    } else if (ki != nullptr && ki->key == KeyNames::port) {
        e["port"] = if_name(kv);
        key_text += " " + if_name(kv);
    } else {
        key_text += " " + hex_code(kv);
    }
    Decoded d = decode_value(k[0], kv, v);
    e["value_size"] = v.size();
    e["value"] = std::move(d.value);
    out.text = to_hex(k) + "  " + pad(key_text, 44) + d.text;
    out.damage = std::move(d.damage);
    return out;
}

int walk_database(const char *name, const std::function<void(const Bytes &, const Bytes &)> &each)
{
    int rc = kvs_iterator_init(name, 1);
    kvs_datum_t *key = nullptr;
    kvs_datum_t *value = nullptr;
    if (rc == 0) rc = kvs_getkey(name, &key, &value);
    while (rc == 0) {
        // The datums stay valid only until the next store call.
        const Bytes k(static_cast<const uint8_t *>(key->data), static_cast<const uint8_t *>(key->data) + key->len);
        const Bytes v = value != nullptr && value->data != nullptr
                            ? Bytes(static_cast<const uint8_t *>(value->data),
                                    static_cast<const uint8_t *>(value->data) + value->len)
                            : Bytes();
        each(k, v);
        rc = kvs_getnext(name, &key, &value);
    }
    return rc == static_cast<int>(KVS_ERR_NO_ENTRY) ? static_cast<int>(KVS_ERR_NO_MORE) : rc;
}

Answer cmd_dump(const Target &t)
{
    json entries = json::array();
    std::ostringstream text;
    const int rc = walk_database(lagm_kvs_name, [&](const Bytes &k, const Bytes &v) {
        DecodedEntry d = decode_entry(k, v);
        text << d.text << "\n";
        entries.push_back(std::move(d.model));
    });
    if (rc != static_cast<int>(KVS_ERR_NO_MORE))
        throw Failed("walking " + std::string(lagm_kvs_name) + " failed: " + store_code(static_cast<uint32_t>(rc)));
    json model = {{"partition", t.partition}, {"database", std::string(lagm_kvs_name)}, {"entries", entries}};
    return {model, "partition " + std::to_string(t.partition) + " (" + lagm_kvs_name +
                       "): " + plural(entries.size(), "entry", "entries") + "\n" + text.str()};
}

}  // namespace lagmctl
