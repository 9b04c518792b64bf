// Building and writing port-channel database entries.
#include "lagm_writer.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kvs_admin.h"
#include "lagm_bytes.h"
#include "lagm_payload.h"
#include "tlvu.h"

namespace lagm::writer {
namespace {

constexpr size_t kPcDataSize = 64;
constexpr size_t kPortDataSize = 8;
constexpr size_t kMaxMembers = 16;
constexpr size_t kRecordMembers = 26;
constexpr size_t kMemberSize = 7;
static_assert(sizeof(lagm_kvs_info_t) == 170 && offsetof(lagm_kvs_info_t, members) == kRecordMembers);

using lagm::bytes::store;

// A member's if_index, state, membership and rbh (the first 7 bytes of a
// member entry or port_data record).
void put_member(uint8_t *at, const Member &m)
{
    store<uint32_t>(at, m.if_index);
    at[4] = m.state;
    at[5] = m.membership;
    at[6] = m.rbh;
}

// The pc_data record of a channel and its port_data records, at out: the
// fields it shares with the channel record, from that record.
void put_pc_data(uint8_t *out, const Channel &ch)
{
    const lagm_kvs_info_t rec = old_record(ch);
    store<uint32_t>(out + offsetof(lagm_kvs_info_pc_data_t, tag28), ch.pc_data_tag28);
#define LAGM_PUT_SHARED(pc_field, rec_field) store(out + offsetof(lagm_kvs_info_pc_data_t, pc_field), rec.rec_field);
    LAGM_KVS_PC_DATA_RECORD_FIELDS(LAGM_PUT_SHARED)
#undef LAGM_PUT_SHARED
    store<uint16_t>(out + offsetof(lagm_kvs_info_pc_data_t, num_port_data), static_cast<uint16_t>(ch.members.size()));
    for (size_t i = 0; i < ch.members.size(); ++i)
        put_member(out + kPcDataSize + kPortDataSize * i, ch.members[i]);
}

Entry make_entry(uint8_t kind, uint32_t key_value, Bytes value)
{
    return Entry{record_key(kind, key_value), std::move(value)};
}

}  // namespace

std::array<uint8_t, LAGM_KVS_KEY_SIZE> record_key(uint8_t kind, uint32_t value)
{
    return LAGM_KVS_RECORD_KEY(kind, value);
}

Bytes u32_bytes(uint32_t v)
{
    Bytes b(sizeof v);
    store<uint32_t>(b.data(), v);
    return b;
}

lagm_kvs_info_t old_record(const Channel &ch)
{
    lagm_kvs_info_t rec;
    lagm_kvs_info_init(&rec);
    rec.tag1 = ch.tag1;
    rec.ptn_id = ch.ptn_id;
    rec.pc_if_index = ch.pc_if_index;
    rec.tag4 = ch.tag4;
    rec.mode = ch.mode;
    rec.num_members = ch.stored_num_members();
    rec.tag7 = ch.tag7;
    const auto &t = ch.tags10_to_16;
    rec.tag10 = t[0];
    rec.tag11 = t[1];
    rec.tag12 = t[2];
    rec.tag13 = t[3];
    rec.tag14 = t[4];
    rec.tag15 = t[5];
    rec.tag16 = t[6];
    rec.fpc_minlink_suspend = ch.fpc_minlink_suspend;
    auto *out = reinterpret_cast<uint8_t *>(&rec);
    for (size_t i = 0; i < ch.members.size() && i < kMaxMembers; ++i)
        put_member(out + kRecordMembers + kMemberSize * i, ch.members[i]);
    return rec;
}

Bytes unpacked_payload(std::span<const Channel> channels)
{
    size_t size = 4;
    for (const Channel &ch : channels) size += kPcDataSize + kPortDataSize * ch.members.size();
    Bytes out(size, 0);
    store<uint32_t>(out.data(), static_cast<uint32_t>(channels.size()));
    size_t at = 4;
    for (const Channel &ch : channels) {
        put_pc_data(out.data() + at, ch);
        at += kPcDataSize + kPortDataSize * ch.members.size();
    }
    return out;
}

uint32_t v2_payload(std::span<const Channel> channels, Bytes &out)
{
    Bytes unpacked = unpacked_payload(channels);
    uint8_t *payload = nullptr;
    uint32_t size = 0;
    uint32_t rc = lagm_kvs_info_struct_to_payload_v2(unpacked.data(), 0, &payload, &size);
    if (rc == 0) out.assign(payload, payload + size);
    free(payload);
    return rc;
}

uint32_t tlv_array(std::span<const Tlv> elements, Bytes &out)
{
    uint32_t size = 4;
    for (const Tlv &e : elements) size += tlv_data_size_get(static_cast<uint32_t>(e.value.size()));
    out.assign(size, 0);
    uint32_t pos = 0;
    uint32_t state = 0;
    for (const Tlv &e : elements) {
        uint32_t rc = tlv_array_append_tlv(out.data(), &pos, &state, size, e.type,
                                           static_cast<uint16_t>(e.value.size()), e.value.data(), 1);
        if (rc != 0) return rc;
    }
    return 0;
}

uint32_t membership_value(uint32_t pc_if_index, Bytes &out)
{
    const Tlv element{LAGM_KVS_MBR_ELEM_CHANNEL, u32_bytes(pc_if_index)};
    return tlv_array(std::span(&element, 1), out);
}

uint32_t channel_v2_entries(const Channel &ch, Entries &out)
{
    Bytes payload;
    uint32_t rc = v2_payload(std::span(&ch, 1), payload);
    if (rc != 0) return rc;
    out.push_back(make_entry(LAGM_KVS_KEY_PC_INFO_V2, ch.pc_if_index, std::move(payload)));
    for (const Member &m : ch.members) {
        Bytes value;
        rc = membership_value(ch.pc_if_index, value);
        if (rc != 0) return rc;
        out.push_back(make_entry(LAGM_KVS_KEY_PC_MBR_MAP, m.if_index, std::move(value)));
    }
    return 0;
}

void channel_old_entries(const Channel &ch, Entries &out)
{
    lagm_kvs_info_t rec = old_record(ch);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&rec);
    out.push_back(make_entry(LAGM_KVS_KEY_PC_INFO, ch.pc_if_index, Bytes(bytes, bytes + sizeof rec)));
}

void marker_entries(unsigned markers, Entries &out)
{
    // The markers' values are not read; each holds its own key value.
    if (markers & kMarkerPcMbrMap)
        out.push_back(make_entry(LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP, LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE,
                                 u32_bytes(LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE)));
    if (markers & kMarkerVersion2)
        out.push_back(make_entry(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE,
                                 u32_bytes(LAGM_KVS_GLOBAL_VERSION_2_VALUE)));
}

uint32_t database_entries(Layout layout, std::span<const Channel> channels, Entries &out)
{
    if (layout == Layout::old_layout) {
        for (const Channel &ch : channels) channel_old_entries(ch, out);
        return 0;
    }
    marker_entries(kMarkerPcMbrMap | kMarkerVersion2, out);
    for (const Channel &ch : channels) {
        uint32_t rc = channel_v2_entries(ch, out);
        if (rc != 0) return rc;
    }
    return 0;
}

uint32_t put_entries(const char *db, const Entries &entries)
{
    for (const Entry &e : entries) {
        int rc = kvs_admin_put(db, e.key.data(), static_cast<uint32_t>(e.key.size()), e.value.data(),
                               static_cast<uint32_t>(e.value.size()));
        if (rc != 0) return static_cast<uint32_t>(rc);
    }
    return 0;
}

Replacement::Replacement() : txn_(kvs_admin_txn_begin()) {}

Replacement::~Replacement()
{
    if (txn_ != nullptr) kvs_admin_txn_abort(txn_);
}

// A staging call that fails spoils the transaction: the commit then reports
// it and writes nothing, so the staging calls' results need no check.
void Replacement::clear(const std::string &name)
{
    if (txn_ != nullptr) kvs_admin_txn_clear(txn_, name.c_str());
}

void Replacement::put(const std::string &name, const Entries &entries)
{
    if (txn_ == nullptr) return;
    for (const Entry &e : entries)
        kvs_admin_txn_put(txn_, name.c_str(), e.key.data(), static_cast<uint32_t>(e.key.size()), e.value.data(),
                          static_cast<uint32_t>(e.value.size()));
}

uint32_t Replacement::commit()
{
    if (txn_ == nullptr) return 1;  // no memory for the transaction
    kvs_admin_txn_t *txn = txn_;
    txn_ = nullptr;
    return static_cast<uint32_t>(kvs_admin_txn_commit(txn));
}

uint32_t replace_databases(std::span<const Database> databases)
{
    Replacement replacement;
    for (const Database &db : databases) {
        replacement.clear(db.name);
        replacement.put(db.name, db.entries);
    }
    return replacement.commit();
}

namespace {
template <class Build> uint32_t build_and_put(const char *db, Build build)
{
    Entries entries;
    uint32_t rc = build(entries);
    return rc != 0 ? rc : put_entries(db, entries);
}
}  // namespace

uint32_t write_channel_v2(const char *db, const Channel &ch)
{
    return build_and_put(db, [&](Entries &e) { return channel_v2_entries(ch, e); });
}

uint32_t write_channel_old(const char *db, const Channel &ch)
{
    return build_and_put(db, [&](Entries &e) {
        channel_old_entries(ch, e);
        return 0u;
    });
}

uint32_t write_markers(const char *db, unsigned markers)
{
    return build_and_put(db, [&](Entries &e) {
        marker_entries(markers, e);
        return 0u;
    });
}

uint32_t write_database(const char *db, Layout layout, std::span<const Channel> channels)
{
    return build_and_put(db, [&](Entries &e) { return database_entries(layout, channels, e); });
}

uint32_t write_entry(const char *db, uint8_t kind, uint32_t key_value, std::span<const uint8_t> value)
{
    Entries e;
    e.push_back(make_entry(kind, key_value, Bytes(value.begin(), value.end())));
    return put_entries(db, e);
}

}  // namespace lagm::writer
