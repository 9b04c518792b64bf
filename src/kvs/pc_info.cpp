// Reading the record of one port-channel in either layout, and turning a
// stored v2 payload into a record.
#include <cstddef>
#include <cstdlib>

#include "lagm_payload.h"
#include "payload/channel_fill.h"
#include "payload/payload_codec.h"
#include "query_util.h"

namespace lagm {
namespace {

using payload::fill_from_pc_data;
using payload::kPcDataFixed;
using payload::kPortDataSize;

// The v2 decoder (lagm_kvs_info_payload_to_struct_v2), telling in
// *no_memory (when not null) whether it ran out of memory.
uint32_t decode_v2(const void *payload, uint32_t len, void **unpacked, uint32_t *size,
                   bool *no_memory)
{
    return payload::kvs_info_decode(payload, len, unpacked, size, no_memory);
}

// Reads the stored value of a channel's version-2 entry.
uint32_t read_v2_entry(uint32_t pc_if_index, const char *name, const kvs_datum_t **value)
{
    RecordKey key(lagm_compose_kvs_key_pc_info_v2(pc_if_index));
    int err = 0;
    *value = read_for_scope(name != nullptr ? name : lagm_kvs_name, &key.datum, &err);
    if (err != 0) return static_cast<uint32_t>(err);
    return datum_readable(*value) ? 0 : LAGM_ERR_INVALID;
}

// Room for the usual stored value unpacked: the count word and one pc_data
// record with at most a full member list of port_data records.
constexpr size_t kOneRecordRoom = 4 + kPcDataFixed + kMaxMembers * kPortDataSize;

// The first pc_data record of an unpacked payload of size bytes, when a
// record is filled from it: the payload holds a non-zero count and a whole
// pc_data record. Null otherwise.
const uint8_t *fill_source(const void *unpacked, uint32_t size)
{
    if (unpacked == nullptr || size < 4 + kPcDataFixed || bytes::load<uint32_t>(unpacked) == 0)
        return nullptr;
    return static_cast<const uint8_t *>(unpacked) + 4;
}

// Fills rec from an unpacked payload of size bytes (see fill_source). True
// when it filled.
bool fill_from_unpacked(const void *unpacked, uint32_t size, lagm_kvs_info_t *rec)
{
    const uint8_t *pc = fill_source(unpacked, size);
    return pc != nullptr && fill_from_pc_data(pc, size - 4, rec);
}

// Whether fill_from_unpacked fills from this unpacked payload a record of
// channel pc_if_index: the filled record takes its ifIndex from the first
// pc_data record. Lets a read fill the caller's record in place only when
// the result is kept.
bool fills_record_of(const void *unpacked, uint32_t size, uint32_t pc_if_index)
{
    const uint8_t *pc = fill_source(unpacked, size);
    return pc != nullptr &&
           bytes::load<uint32_t>(pc + offsetof(lagm_kvs_info_pc_data_t, pc_if_index)) == pc_if_index;
}

}  // namespace

uint32_t convert_payload(const void *payload, uint32_t len, lagm_kvs_info_t *record,
                         bool *no_memory)
{
    alignas(8) uint8_t local[kOneRecordRoom];
    payload::StoredValue unpacked;
    payload::kvs_info_decode_stored(payload, len, local, sizeof local, unpacked);
    if (unpacked.bytes != nullptr) (void)fill_from_unpacked(unpacked.bytes, unpacked.size, record);
    if (no_memory != nullptr) *no_memory = unpacked.no_memory;
    return unpacked.code;
}

// The record read behind lagm_get_pc_info (query_util.h).
uint32_t read_pc_info(lagm_kvs_info_t *record)
{
    if (lagm_check_global_version_2_key_exists() == 0) return lagm_get_pc_info_v1(record);

    char name_buf[LAGM_KVS_NAME_SIZE];
    const char *name = request_db_name(SrvTypeCache::pc_info, record->ptn_id, name_buf);
    const kvs_datum_t *value = nullptr;
    uint32_t rc = read_v2_entry(record->pc_if_index, name, &value);
    if (rc != 0) return rc;
    // No payload decodes from the bytes: nothing is read (0), unless
    // memory ran out.
    alignas(8) uint8_t local[kOneRecordRoom];
    payload::StoredValue unpacked;
    payload::kvs_info_decode_stored(value->data, value->len, local, sizeof local, unpacked);
    if (unpacked.no_memory) return LAGM_ERR_NOMEM;
    if (unpacked.bytes == nullptr) return 0;

    // Defaults, then the fill, straight into the caller's record: only when
    // the fill happens and names the channel asked for, so that a record
    // that is not kept never touches it.
    const bool kept = fills_record_of(unpacked.bytes, unpacked.size, record->pc_if_index);
    if (kept) {
        lagm_kvs_info_init(record);
        (void)fill_from_unpacked(unpacked.bytes, unpacked.size, record);
    }
    return kept ? 0 : LAGM_ERR_INVALID;
}

}  // namespace lagm

using namespace lagm;

extern "C" {

LAGM_API uint32_t lagm_get_pc_info(lagm_kvs_info_t *record)
{
    if (record == nullptr) return LAGM_ERR_INVALID;
    StoreReadScope scope;
    return read_pc_info(record);
}

LAGM_API uint32_t lagm_get_pc_info_v1(lagm_kvs_info_t *record)
{
    if (record == nullptr) return LAGM_ERR_INVALID;
    RecordKey key(LAGM_KVS_KEY_PC_INFO, record->pc_if_index);
    char name_buf[LAGM_KVS_NAME_SIZE];
    const char *name = request_db_name(SrvTypeCache::pc_info_v1, record->ptn_id, name_buf);
    int err = 0;
    const kvs_datum_t *value = read_for_scope(name, &key.datum, &err);
    if (err != 0) return static_cast<uint32_t>(err);
    if (!datum_readable(value)) return LAGM_ERR_INVALID;

    lagm_kvs_info_t work;
    lagm_kvs_info_init(&work);
    size_t n = value->len < kRecordSize ? value->len : kRecordSize;
    if (n != 0) memcpy(&work, value->data, n);
    if (work.pc_if_index != record->pc_if_index) return LAGM_ERR_INVALID;
    memcpy(record, &work, kRecordSize);
    return 0;
}

LAGM_API uint32_t lagm_get_pc_info_v2(uint32_t pc_if_index, const char *name, void **unpacked,
                                      uint32_t *unpacked_size)
{
    if (unpacked == nullptr) return LAGM_ERR_INVALID;
    const kvs_datum_t *value = nullptr;
    uint32_t rc = read_v2_entry(pc_if_index, name, &value);
    if (rc != 0) return rc;
    bool no_memory = false;
    (void)decode_v2(value->data, value->len, unpacked, unpacked_size, &no_memory);
    return no_memory ? LAGM_ERR_NOMEM : 0;
}

LAGM_API uint32_t lagm_convert_tlv_pld_to_pc_kvs_info(const void *payload, uint32_t len,
                                                      lagm_kvs_info_t *record)
{
    if (record == nullptr) return LAGM_ERR_INVALID;
    return convert_payload(payload, len, record, nullptr);
}

}  // extern "C"
