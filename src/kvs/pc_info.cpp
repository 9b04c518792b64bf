// Reading the record of one port-channel in either layout, turning a
// decoded v2 payload into a record, and the record notifications.
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "ipq.h"
#include "lagm_payload.h"
#include "payload/payload_codec.h"
#include "pubr.h"
#include "query_util.h"

namespace lagm {
namespace {

// Byte layout of a decoded pc_data record and where its fields go in the
// 170-byte record.
constexpr size_t kPcDataFixed = 64;
constexpr size_t kPortDataSize = 8;
constexpr size_t kMemberSize = 7;
struct ByteRun {
    size_t from, to, len;
};
// The shared fields (LAGM_KVS_PC_DATA_RECORD_FIELDS), each pair of one size.
constexpr ByteRun kSharedFields[] = {
#define LAGM_FIELD_PAIR(pc, rec)                                                          \
    {offsetof(lagm_kvs_info_pc_data_t, pc), offsetof(lagm_kvs_info_t, rec), sizeof(lagm_kvs_info_t::rec)},
    LAGM_KVS_PC_DATA_RECORD_FIELDS(LAGM_FIELD_PAIR)
#undef LAGM_FIELD_PAIR
};
#define LAGM_SAME_SIZE(pc, rec) \
    static_assert(sizeof(lagm_kvs_info_pc_data_t::pc) == sizeof(lagm_kvs_info_t::rec), #pc " and " #rec);
LAGM_KVS_PC_DATA_RECORD_FIELDS(LAGM_SAME_SIZE)
#undef LAGM_SAME_SIZE

// The shared fields as runs of bytes that lie back to back in both records,
// so that the fill copies few runs of constant length.
struct ByteRuns {
    ByteRun run[std::size(kSharedFields)];
    size_t count;
};
constexpr ByteRuns merged(const ByteRun (&fields)[std::size(kSharedFields)])
{
    ByteRuns out{};
    for (const ByteRun &f : fields) {
        ByteRun *last = out.count == 0 ? nullptr : &out.run[out.count - 1];
        if (last != nullptr && last->from + last->len == f.from && last->to + last->len == f.to)
            last->len += f.len;
        else
            out.run[out.count++] = f;
    }
    return out;
}
constexpr ByteRuns kPcDataRuns = merged(kSharedFields);
static_assert(kPcDataRuns.count == 3, "ptn_id; pc_if_index to tag 32; tags 33 to 39 and fpc_minlink_suspend");
constexpr size_t kNumPortDataOffset = 60;
constexpr size_t kMembersOffset = 26;

static_assert(sizeof(lagm_kvs_info_pc_data_t) == kPcDataFixed);
static_assert(sizeof(lagm_kvs_info_port_data_t) == kPortDataSize);
static_assert(sizeof(lagm_kvs_member_info_t) == kMemberSize);
static_assert(offsetof(lagm_kvs_info_pc_data_t, ptn_id) == 4);
static_assert(offsetof(lagm_kvs_info_pc_data_t, pc_if_index) == 8);
static_assert(offsetof(lagm_kvs_info_pc_data_t, fpc_minlink_suspend) == 56);
static_assert(offsetof(lagm_kvs_info_pc_data_t, num_port_data) == kNumPortDataOffset);
static_assert(offsetof(lagm_kvs_info_t, ptn_id) == 4);
static_assert(offsetof(lagm_kvs_info_t, pc_if_index) == 6);
static_assert(offsetof(lagm_kvs_info_t, members) == kMembersOffset);
static_assert(offsetof(lagm_kvs_info_t, fpc_minlink_suspend) == 166);

// The v2 decoder (lagm_kvs_info_payload_to_struct_v2), telling in
// *no_memory (when not null) whether it ran out of memory.
uint32_t decode_v2(const void *payload, uint32_t len, void **unpacked, uint32_t *size,
                   bool *no_memory)
{
    return payload::kvs_info_decode(payload, len, unpacked, size, no_memory);
}

// The database payload of a publisher notification: from the end of the
// publisher's header to the end of the message payload. False when the
// message holds no payload byte there.
bool notification_payload(const ipq_msg_t *msg, const uint8_t **start, uint32_t *len)
{
    const auto *body = static_cast<const uint8_t *>(ipq_payload_get(msg));
    const auto *db = static_cast<const uint8_t *>(pubr_kvs_msg_payload_get(msg));
    if (body == nullptr || db == nullptr) return false;
    uintptr_t begin = reinterpret_cast<uintptr_t>(body);
    uintptr_t end = begin + ipq_payload_size(msg);
    uintptr_t at = reinterpret_cast<uintptr_t>(db);
    if (at < begin || at >= end) return false;
    *start = db;
    *len = static_cast<uint32_t>(end - at);
    return true;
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

// The usual v2 payload, one pc_data record, decoded into local without
// allocating and without a line: true with *size. False, for any other
// payload, when the general path must decide and report.
bool decode_local(const void *payload, uint32_t len, uint8_t (&local)[kOneRecordRoom],
                  uint32_t *size)
{
    *size = payload::kvs_info_decode_one(payload, len, local, sizeof local);
    return *size != 0;
}

// Decodes a stored v2 payload into a buffer sized and allocated here, so
// that exhausted memory (1), wherever it happens, is told apart from bytes
// from which no payload decodes (0: no payload, as when the decoder hands
// back no buffer); both leave *unpacked null. A decode that fails once the
// buffer exists returns its code with the buffer, zeroed beyond what was
// decoded. Out of line: the usual value never gets here.
[[gnu::noinline, gnu::cold]] uint32_t decode_stored_v2(const kvs_datum_t *value, void **unpacked,
                                                      uint32_t *size)
{
    bool no_memory = false;
    uint32_t need = payload::kvs_info_unpacked_size(value->data, value->len, &no_memory);
    if (need == 0) return no_memory ? LAGM_ERR_NOMEM : 0;
    void *buf = malloc(need);
    if (buf == nullptr) return LAGM_ERR_NOMEM;
    memset(buf, 0, need);
    *size = need;
    uint32_t rc = decode_v2(value->data, value->len, &buf, size, &no_memory);
    if (no_memory) {
        free(buf);
        return LAGM_ERR_NOMEM;
    }
    *unpacked = buf;
    return rc;
}

// Copies the first pc_data record at pc (avail bytes from pc on) into rec,
// without clearing rec first: ptn_id, the channel fields, and at most 16
// port_data records as member entries (never more than lie within avail).
// False, and rec untouched, when avail cannot hold the 64 fixed bytes.
bool fill_from_pc_data(const uint8_t *pc, size_t avail, lagm_kvs_info_t *rec)
{
    if (avail < kPcDataFixed) return false;
    auto *out = reinterpret_cast<uint8_t *>(rec);
    // Unrolled, so that each copy has its constant length.
#pragma GCC unroll 3
    for (size_t i = 0; i < kPcDataRuns.count; ++i)
        memcpy(out + kPcDataRuns.run[i].to, pc + kPcDataRuns.run[i].from, kPcDataRuns.run[i].len);
    size_t n = bytes::load<uint16_t>(pc + kNumPortDataOffset);
    if (n > kMaxMembers) n = kMaxMembers;
    size_t room = (avail - kPcDataFixed) / kPortDataSize;
    if (n > room) n = room;
    for (size_t i = 0; i < n; ++i)
        memcpy(out + kMembersOffset + kMemberSize * i, pc + kPcDataFixed + kPortDataSize * i,
               kMemberSize);
    return true;
}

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
    uint32_t size = 0;
    if (decode_local(payload, len, local, &size)) {
        (void)fill_from_unpacked(local, size, record);
        return 0;
    }
    void *unpacked = nullptr;
    bool out_of_memory = false;
    uint32_t rc = decode_v2(payload, len, &unpacked, &size, &out_of_memory);
    if (unpacked != nullptr && !out_of_memory) (void)fill_from_unpacked(unpacked, size, record);
    free(unpacked);
    if (no_memory != nullptr) *no_memory = out_of_memory;
    return rc;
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
    alignas(8) uint8_t local[kOneRecordRoom];
    void *unpacked = local;
    uint32_t size = 0;
    if (!decode_local(value->data, value->len, local, &size)) {
        unpacked = nullptr;
        rc = decode_stored_v2(value, &unpacked, &size);
        if (unpacked == nullptr) return rc;
    }

    // Defaults, then the fill, straight into the caller's record: only when
    // the fill happens and names the channel asked for, so that a record
    // that is not kept never touches it.
    const bool kept = fills_record_of(unpacked, size, record->pc_if_index);
    if (kept) {
        lagm_kvs_info_init(record);
        (void)fill_from_unpacked(unpacked, size, record);
    }
    if (unpacked != local) free(unpacked);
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

LAGM_API int lagm_kvs_fill_info_from_pld(const void *unpacked, lagm_kvs_info_t *record)
{
    if (unpacked == nullptr || record == nullptr || bytes::load<uint32_t>(unpacked) == 0) return 0;
    // The caller vouches for the first record's bytes; the 16-member bound
    // still holds.
    (void)fill_from_pc_data(static_cast<const uint8_t *>(unpacked) + 4, SIZE_MAX, record);
    return 0;
}

LAGM_API uint32_t lagm_convert_tlv_pld_to_pc_kvs_info(const void *payload, uint32_t len,
                                                      lagm_kvs_info_t *record)
{
    if (record == nullptr) return LAGM_ERR_INVALID;
    return convert_payload(payload, len, record, nullptr);
}

LAGM_API lagm_kvs_info_pc_data_t *
lagm_kvs_pld_get_next_pc_data(const lagm_kvs_info_pc_data_t *pc_data)
{
    const auto *p = reinterpret_cast<const uint8_t *>(pc_data);
    size_t n = bytes::load<uint16_t>(p + kNumPortDataOffset);
    return reinterpret_cast<lagm_kvs_info_pc_data_t *>(
        const_cast<uint8_t *>(p + kPcDataFixed + kPortDataSize * n));
}

LAGM_API lagm_kvs_info_port_data_t *
lagm_kvs_pld_get_next_port_data(const lagm_kvs_info_port_data_t *port_data)
{
    const auto *p = reinterpret_cast<const uint8_t *>(port_data);
    return reinterpret_cast<lagm_kvs_info_port_data_t *>(const_cast<uint8_t *>(p + kPortDataSize));
}

LAGM_API uint32_t lagm_parse_pc_info_update(const struct ipq_msg *msg, lagm_kvs_info_t **record)
{
    if (msg == nullptr || record == nullptr) return LAGM_ERR_INVALID;
    const uint8_t *start = nullptr;
    uint32_t len = 0;
    if (!notification_payload(msg, &start, &len)) return LAGM_ERR_INVALID;
    return lagm_kvs_info_to_struct(record, start, len, 0);
}

LAGM_API uint32_t lagm_parse_pc_info_update_v2(const struct ipq_msg *msg, void **unpacked)
{
    if (msg == nullptr || unpacked == nullptr || *unpacked != nullptr) return LAGM_ERR_INVALID;
    const uint8_t *start = nullptr;
    uint32_t len = 0;
    if (!notification_payload(msg, &start, &len)) return LAGM_ERR_INVALID;
    uint32_t size = 0;
    return decode_v2(start, len, unpacked, &size, nullptr);
}

}  // extern "C"
