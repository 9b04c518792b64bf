// The port-channel database as a whole: every channel, the LACP channels,
// their number, and the highest free channel number.
#include <cstdio>
#include <cstdlib>

#include "if_index.h"
#include "pubr.h"
#include "query_util.h"
#include "supv.h"

namespace lagm {
namespace {

constexpr uint32_t kCapacity = LAGM_KVS_MAX_ENUM_RECORDS;

bool is_lacp(const lagm_kvs_info_t &rec)
{
    return rec.mode == LAGM_KVS_MODE_LACP_ACTIVE || rec.mode == LAGM_KVS_MODE_LACP_PASSIVE;
}

// A version-2 entry whose value carries bytes to decode.
bool is_v2_entry(const kvs_datum_t *key)
{
    return record_key_kind(key) == LAGM_KVS_KEY_PC_INFO_V2;
}
bool has_data(const kvs_datum_t *value)
{
    return value != nullptr && value->data != nullptr;
}

// Defaults, then the stored v2 payload (a payload that does not decode
// leaves the defaults). 1 when memory ran out, which ends the walk; else 0.
uint32_t decode_entry(const kvs_datum_t *value, lagm_kvs_info_t *rec)
{
    lagm_kvs_info_init(rec);
    bool no_memory = false;
    (void)convert_payload(value->data, value->len, rec, &no_memory);
    return no_memory ? LAGM_ERR_NOMEM : 0;
}

enum class Filter { all, lacp };

// Gathers the version-2 records the filter accepts into a working array
// of full capacity and hands out an exact copy.
uint32_t gather(uint32_t *count, lagm_kvs_info_t **records, Filter filter)
{
    if (count == nullptr || records == nullptr) return LAGM_ERR_INVALID;
    *count = 0;
    auto *work = static_cast<lagm_kvs_info_t *>(malloc(kCapacity * kRecordSize));
    if (work == nullptr) return 1;

    lagm_kvs_info_t probe;
    WalkResult walk = walk_database(lagm_kvs_name, [&](const kvs_datum_t *key, const kvs_datum_t *value) {
        if (!is_v2_entry(key)) return 0u;
        if (!has_data(value)) return LAGM_ERR_INVALID;
        if (filter == Filter::lacp) {
            if (uint32_t rc = decode_entry(value, &probe)) return rc;
            if (!is_lacp(probe)) return 0u;
        }
        if (*count >= kCapacity) return LAGM_ERR_INVALID;
        if (filter == Filter::lacp)
            memcpy(&work[*count], &probe, kRecordSize);
        else if (uint32_t rc = decode_entry(value, &work[*count]))
            return rc;
        ++*count;
        return 0u;
    });
    if (walk.code == 0 && *count != 0) {
        *records = static_cast<lagm_kvs_info_t *>(malloc(*count * kRecordSize));
        if (*records == nullptr) walk.code = 1;
        else memcpy(*records, work, *count * kRecordSize);
    }
    free(work);
    return walk.code;
}

}  // namespace
}  // namespace lagm

using namespace lagm;

extern "C" {

LAGM_API uint32_t lagm_get_all_port_channels(uint32_t *count, lagm_kvs_info_t **records)
{
    return gather(count, records, Filter::all);
}

LAGM_API uint32_t lagm_get_all_lacp_port_channels(uint32_t *count, lagm_kvs_info_t **records)
{
    return gather(count, records, Filter::lacp);
}

LAGM_API uint32_t lagm_get_all_port_channels_ptn(uint32_t ptn_id, uint32_t *count,
                                                 lagm_kvs_info_t **records)
{
    if (supv_ptn_srv_type_get() == 1)
        copy_db_name(lagm_kvs_name, pubr_kvs_get_name(ptn_id, LAGM_KVS_BASE_NAME));
    uint32_t rc = lagm_get_all_port_channels(count, records);
    refresh_own_db_name();
    return rc;
}

LAGM_API uint32_t lagm_get_num_lacp_pcs(uint32_t *count)
{
    if (count == nullptr) return LAGM_ERR_INVALID;
    *count = 0;
    lagm_kvs_info_t probe;
    WalkResult walk = walk_database(lagm_kvs_name, [&](const kvs_datum_t *key, const kvs_datum_t *value) {
        if (value == nullptr) return LAGM_ERR_INVALID;
        if (!is_v2_entry(key)) return 0u;
        // A value without bytes decodes to nothing (the decoder refuses a
        // null payload): the probe keeps its defaults and is not counted.
        if (uint32_t rc = decode_entry(value, &probe)) return rc;
        if (is_lacp(probe) && probe.num_members != 0) ++*count;
        return 0u;
    });
    if (walk.end == WalkEnd::finished)
        printf(" %s Num lacp pc %d \n", "lagm_get_num_lacp_pcs", static_cast<int>(*count));
    return walk.code;
}

LAGM_API uint32_t lagm_get_next_free_channel_num(uint16_t *channel_num)
{
    if (channel_num == nullptr) return LAGM_ERR_INVALID;
    // One probe for the whole search: a record that one probe found stays
    // in it, and its ptn_id then names the database of the next probe.
    lagm_kvs_info_t probe;
    memset(&probe, 0, sizeof probe);
    uint32_t if_index = 0;
    StoreReadScope scope;
    for (uint32_t c = LAGM_KVS_MAX_CHANNEL_NUM + 1; c-- > 0;) {
        (void)if_index_eth_port_channel_init(&if_index, static_cast<uint16_t>(c));
        probe.pc_if_index = if_index;
        const uint32_t rc = lagm_get_pc_info(&probe);
        if (rc == LAGM_ERR_NOMEM) return rc; // neither free nor taken
        if (is_absent_code(rc)) {
            *channel_num = static_cast<uint16_t>(c);
            return 0;
        }
    }
    return LAGM_ERR_INVALID;
}

}  // extern "C"
