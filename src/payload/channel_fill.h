// A channel record from an unpacked lagm_kvs_info payload (a count word,
// then pc_data records, each followed by its port_data records): the
// layout of a pc_data record and the fill of the 170-byte channel record
// from one, inline for the record reads and the enumerations. The exported
// calls over such a payload are in channel_fill.cpp.
#ifndef LAGM_SRC_PAYLOAD_CHANNEL_FILL_H
#define LAGM_SRC_PAYLOAD_CHANNEL_FILL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "lagm_bytes.h"
#include "lagm_kvs_records.h"

namespace lagm::payload {

inline constexpr size_t kPcDataFixed = 64; // a pc_data record before its port_data records
inline constexpr size_t kPortDataSize = 8;

// Where a pc_data record's fields go in the 170-byte record.
inline constexpr size_t kMaxMembers = LAGM_KVS_MAX_MEMBERS;
inline constexpr size_t kMemberSize = 7;
struct ByteRun {
    size_t from, to, len;
};
// The shared fields (LAGM_KVS_PC_DATA_RECORD_FIELDS), each pair of one size.
inline constexpr ByteRun kSharedFields[] = {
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
inline constexpr ByteRuns kPcDataRuns = merged(kSharedFields);
static_assert(kPcDataRuns.count == 3, "ptn_id; pc_if_index to tag 32; tags 33 to 39 and fpc_minlink_suspend");
inline constexpr size_t kNumPortDataOffset = 60;
inline constexpr size_t kMembersOffset = 26;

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

// Copies the first pc_data record at pc (avail bytes from pc on) into rec,
// without clearing rec first: ptn_id, the channel fields, and at most 16
// port_data records as member entries (never more than lie within avail).
// False, and rec untouched, when avail cannot hold the 64 fixed bytes.
inline bool fill_from_pc_data(const uint8_t *pc, size_t avail, lagm_kvs_info_t *rec)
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

}  // namespace lagm::payload

#endif
