// Which port-channel holds a port: through the per-port membership entries
// of the newer layout, by scanning the channel records of the older one, and
// for every port of a slot.
#include <cstdint>
#include <cstdlib>

#include "if_index.h"
#include "query_util.h"
#include "tlv_policy.h"

namespace lagm {
namespace {

// The channel a membership entry's checked elements name: the last
// channel element's value.
struct NamedChannel {
    uint32_t *pc_if_index;
    bool found = false;
    bool operator()(const tlv::Entry &e)
    {
        if (e.type != LAGM_KVS_MBR_ELEM_CHANNEL) return true;
        *pc_if_index = bytes::load<uint32_t>(e.value);
        found = true;
        return true;
    }
};

// Reads the channel of a stored membership entry: the value must be a TLV
// array that lies wholly inside the stored bytes and whose every element
// the membership policy accepts. 0 with *found false when the array has no
// channel element.
uint32_t read_membership(const kvs_datum_t *value, uint32_t *pc_if_index, bool *found)
{
    *found = false;
    if (value == nullptr || value->data == nullptr) return LAGM_ERR_INVALID;
    NamedChannel named{pc_if_index};
    const tlv::Parsed p =
        tlv::parse_stored(tlv::kMembership, value->data, value->len, tlv::Others::refused, named);
    *found = p.code == 0 && named.found;
    return p.code;
}

// Which members a lookup accepts: the operational lookup skips ports that
// are only configured.
enum class Match { operational, configured };

bool lists_port(const lagm_kvs_info_t &rec, uint32_t port, Match match)
{
    uint32_t n = member_walk_count(rec);
    for (uint32_t i = 0; i < n; ++i) {
        const lagm_kvs_member_info_t &m = rec.members[i];
        if (m.if_index != port) continue;
        if (match == Match::configured || m.membership != LAGM_KVS_MBR_CONFIG_ONLY) return true;
    }
    return false;
}

// Old-layout scans: the first record of the selected kind in walk order
// that lists the port.
uint32_t scan_for_port(uint32_t port, lagm_kvs_info_t *record, Match match)
{
    if (record == nullptr) return LAGM_ERR_INVALID;
    record->pc_if_index = 0;
    const uint8_t kind = match == Match::operational ? LAGM_KVS_KEY_PC_INFO : LAGM_KVS_KEY_PC_INFO_V2;
    lagm_kvs_info_t probe;
    bool hit = false;
    WalkResult walk = walk_database(lagm_kvs_name, [&](const kvs_datum_t *key, const kvs_datum_t *value) {
        if (record_key_kind(key) != kind) return 0u;
        if (!datum_readable(value)) return LAGM_ERR_INVALID;
        lagm_kvs_info_init(&probe);
        if (match == Match::operational) {
            size_t n = value->len < kRecordSize ? value->len : kRecordSize;
            if (n != 0) memcpy(&probe, value->data, n);
        } else {
            bool no_memory = false;
            (void)convert_payload(value->data, value->len, &probe, &no_memory);
            if (no_memory) return LAGM_ERR_NOMEM;
        }
        if (!lists_port(probe, port, match)) return 0u;
        hit = true;
        return 1u;  // stop: the answer is found
    });
    if (hit) {
        memcpy(record, &probe, kRecordSize);
        return 0;
    }
    return walk.code;
}

// Newer-layout lookup: the port's membership entry names the channel, whose
// record must then list the port.
uint32_t lookup_port(uint32_t port, lagm_kvs_info_t *record, Match match)
{
    if (record == nullptr) return LAGM_ERR_INVALID;
    record->pc_if_index = 0;
    StoreReadScope scope;
    RecordKey key(LAGM_KVS_KEY_PC_MBR_MAP, port);
    char name_buf[LAGM_KVS_NAME_SIZE];
    const SrvTypeCache cache =
        match == Match::operational ? SrvTypeCache::pc_for_port : SrvTypeCache::pc_for_config_port;
    const char *name = request_db_name(cache, record->ptn_id, name_buf);
    int err = 0;
    const kvs_datum_t *value = read_for_scope(name, &key.datum, &err);
    if (err != 0) {
        if (lagm_check_global_pc_mbr_map_key_exists() == 0) return scan_for_port(port, record, match);
        return is_absent_code(static_cast<uint32_t>(err)) ? 0u : static_cast<uint32_t>(err);
    }

    uint32_t pc_if_index = 0;
    bool found = false;
    uint32_t rc = read_membership(value, &pc_if_index, &found);
    if (rc != 0 || !found) return rc;

    lagm_kvs_info_t probe;
    lagm_kvs_info_init(&probe);
    probe.pc_if_index = pc_if_index;
    probe.ptn_id = record->ptn_id;
    rc = read_pc_info(&probe);
    if (rc != 0) return rc;
    if (lists_port(probe, port, match)) memcpy(record, &probe, kRecordSize);
    return 0;
}

using PortIfIndexInit = int (*)(uint32_t *, uint32_t, uint8_t, uint32_t);

// Configured members of one slot: one keyed read per probed port.
uint32_t slot_members(uint32_t slot, uint16_t *count, lagm_cfg_pc_mbr_t **members,
                      uint32_t num_ports, PortIfIndexInit port_if_index)
{
    if (count == nullptr || members == nullptr) return LAGM_ERR_INVALID;
    *count = 0;
    auto *work = static_cast<lagm_cfg_pc_mbr_t *>(malloc(num_ports * sizeof(lagm_cfg_pc_mbr_t)));
    if (work == nullptr) return 1;

    auto fail = [&](uint32_t code) {
        *count = 0;
        free(work);
        return code;
    };
    uint32_t status = 0;
    uint32_t if_index = 0;
    int err = 0;
    StoreReadScope scope;
    for (uint32_t p = 0; p < num_ports; ++p) {
        (void)port_if_index(&if_index, slot, static_cast<uint8_t>(p), 0);
        RecordKey key(LAGM_KVS_KEY_PC_MBR_MAP, if_index);
        const kvs_datum_t *value = read_for_scope(lagm_kvs_name, &key.datum, &err);
        if (err != 0) {
            status = static_cast<uint32_t>(err);
            if (status == LAGM_ERR_NOMEM) return fail(status);
            continue;  // the port is skipped
        }
        if (value == nullptr || value->data == nullptr) return fail(LAGM_ERR_INVALID);
        uint32_t pc_if_index = 0;
        bool found = false;
        status = read_membership(value, &pc_if_index, &found);
        if (status != 0) return fail(status);
        if (!found) continue;
        work[*count] = {pc_if_index, if_index};
        ++*count;
    }
    // Only the last port's read decides here; earlier failures were skips.
    if (status != 0 && !is_absent_code(status)) return fail(status);
    if (*count == 0) {
        free(work);
        return 0;
    }
    *members = static_cast<lagm_cfg_pc_mbr_t *>(malloc(*count * sizeof(lagm_cfg_pc_mbr_t)));
    if (*members == nullptr) return fail(1);
    memcpy(*members, work, *count * sizeof(lagm_cfg_pc_mbr_t));
    free(work);
    return 0;
}

constexpr uint32_t kSlotPorts = LAGM_KVS_SLOT_PORT_MAX + 1;
constexpr uint32_t kSatSlotPorts = LAGM_KVS_SAT_SLOT_PORT_MAX + 1;

}  // namespace
}  // namespace lagm

using namespace lagm;

extern "C" {

LAGM_API uint32_t get_pc_index_from_tlv_array(const void *array, uint32_t *pc_if_index)
{
    if (array == nullptr || pc_if_index == nullptr) return LAGM_ERR_INVALID;
    // The channel elements before a bad element are written as the walk
    // passes them, as callers have always seen.
    NamedChannel named{pc_if_index};
    return tlv::parse(tlv::kMembership, array, tlv::Others::refused, named).code;
}

LAGM_API uint32_t lagm_get_pc_for_port(uint32_t port_if_index, lagm_kvs_info_t *record)
{
    return lookup_port(port_if_index, record, Match::operational);
}

LAGM_API uint32_t lagm_get_pc_for_config_port(uint32_t port_if_index, lagm_kvs_info_t *record)
{
    return lookup_port(port_if_index, record, Match::configured);
}

LAGM_API uint32_t lagm_get_pc_for_port_old(uint32_t port_if_index, lagm_kvs_info_t *record)
{
    return scan_for_port(port_if_index, record, Match::operational);
}

LAGM_API uint32_t lagm_get_pc_for_config_port_old(uint32_t port_if_index,
                                                  lagm_kvs_info_t *record)
{
    return scan_for_port(port_if_index, record, Match::configured);
}

LAGM_API uint32_t lagm_get_all_cfg_pc_mbr_for_slot(uint32_t slot, uint16_t *count,
                                                   lagm_cfg_pc_mbr_t **members)
{
    return slot_members(slot, count, members, kSlotPorts, if_index_phy_ethernet_init);
}

LAGM_API uint32_t lagm_get_all_cfg_pc_mbr_for_sat_slot(uint32_t sat_slot, uint16_t *count,
                                                       lagm_cfg_pc_mbr_t **members)
{
    return slot_members(sat_slot, count, members, kSatSlotPorts,
                        if_index_sat_phy_eth_port_init_from_slot_port_subintf);
}

}  // extern "C"
