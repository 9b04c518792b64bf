// The channel record (lagm_kvs_info_t, 170 bytes) by hand: 7 u32/u16
// fields, the fixed array of 16 member records (tag 8, each tags 1 to 4:
// if_index u32, state, membership, rbh), then 8 u32 fields (tags 10 to
// 17). Every field has a constant place, so the encoding is 810 bytes and
// a valid one has every header where the layout below puts it.
#include <cstdlib>
#include <cstring>

#include "floor_codec.h"
#include "floor_entry.h"
#include "floor_fields.h"
#include "lagm_kvs_records.h"

namespace lagm_floor {
namespace {

using namespace fields;

constexpr uint32_t kRecord = sizeof(lagm_kvs_info_t);
constexpr uint32_t kMembers = LAGM_KVS_MAX_MEMBERS;
constexpr uint32_t kMemberRecord = sizeof(lagm_kvs_member_info_t);
constexpr uint32_t kMemberEncoded = 39;      // 12 + 3 x 9
constexpr uint32_t kMembersAt = 82;          // the tag-8 header
constexpr uint32_t kMembersValue = kMembersAt + kHeader;
constexpr uint32_t kMembersLen = kMembers * kMemberEncoded;
constexpr uint32_t kTailAt = kMembersValue + kMembersLen; // tag 10
static_assert(kTailAt + 8 * 12 == kChannelEncoded);
static_assert(kRecord == 170 && kMemberRecord == 7);
static_assert(offsetof(lagm_kvs_info_t, members) == 26 && offsetof(lagm_kvs_info_t, tag10) == 138);

// ---- encode ---------------------------------------------------------------

void write_member(const uint8_t *m, uint8_t *e)
{
    put<uint32_t>(e, 0, 1, m, 0);
    put<uint8_t>(e, 12, 2, m, 4);
    put<uint8_t>(e, 21, 3, m, 5);
    put<uint8_t>(e, 30, 4, m, 6);
}

void write_record(const uint8_t *r, uint8_t *o)
{
    put<uint32_t>(o, 0, 1, r, 0);
    put<uint16_t>(o, 12, 2, r, 4);
    put<uint32_t>(o, 22, 3, r, 6);
    put<uint32_t>(o, 34, 4, r, 10);
    put<uint32_t>(o, 46, 5, r, 14);
    put<uint32_t>(o, 58, 6, r, 18);
    put<uint32_t>(o, 70, 7, r, 22);
    store<uint64_t>(o + kMembersAt, header(8, kMembersLen));
#pragma GCC unroll 16
    for (uint32_t i = 0; i < kMembers; ++i)
        write_member(r + 26 + kMemberRecord * i, o + kMembersValue + kMemberEncoded * i);
    put<uint32_t>(o, 714, 10, r, 138);
    put<uint32_t>(o, 726, 11, r, 142);
    put<uint32_t>(o, 738, 12, r, 146);
    put<uint32_t>(o, 750, 13, r, 150);
    put<uint32_t>(o, 762, 14, r, 154);
    put<uint32_t>(o, 774, 15, r, 158);
    put<uint32_t>(o, 786, 16, r, 162);
    put<uint32_t>(o, 798, 17, r, 166);
}

// ---- decode ---------------------------------------------------------------

[[gnu::always_inline]] inline bool read_member(uint8_t *m, const uint8_t *e)
{
    return get<uint32_t>(m, 0, e, 0, 1) && get<uint8_t>(m, 4, e, 12, 2) && get<uint8_t>(m, 5, e, 21, 3) &&
           get<uint8_t>(m, 6, e, 30, 4);
}

// Every header where a valid encoding has it: the whole record is stored.
// False at the first header that differs (the record is then partly
// written).
bool read_record(uint8_t *r, const uint8_t *in)
{
    if (!(get<uint32_t>(r, 0, in, 0, 1) && get<uint16_t>(r, 4, in, 12, 2) && get<uint32_t>(r, 6, in, 22, 3) &&
          get<uint32_t>(r, 10, in, 34, 4) && get<uint32_t>(r, 14, in, 46, 5) &&
          get<uint32_t>(r, 18, in, 58, 6) && get<uint32_t>(r, 22, in, 70, 7) &&
          is_header(in + kMembersAt, header(8, kMembersLen))))
        return false;
#pragma GCC unroll 16
    for (uint32_t i = 0; i < kMembers; ++i)
        if (!read_member(r + 26 + kMemberRecord * i, in + kMembersValue + kMemberEncoded * i)) return false;
    return get<uint32_t>(r, 138, in, 714, 10) && get<uint32_t>(r, 142, in, 726, 11) &&
           get<uint32_t>(r, 146, in, 738, 12) && get<uint32_t>(r, 150, in, 750, 13) &&
           get<uint32_t>(r, 154, in, 762, 14) && get<uint32_t>(r, 158, in, 774, 15) &&
           get<uint32_t>(r, 162, in, 786, 16) && get<uint32_t>(r, 166, in, 798, 17);
}

constexpr Plain kHead[] = {{1, 4}, {2, 2}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}};
constexpr Plain kMember[] = {{1, 4}, {2, 1}, {3, 1}, {4, 1}};
constexpr Plain kTail[] = {{10, 4}, {11, 4}, {12, 4}, {13, 4}, {14, 4}, {15, 4}, {16, 4}, {17, 4}};

// The code of bytes that read_record refused or that are fewer than the
// encoding: the engine's first fault, row by row. The members' value is
// read within its own length, so that bytes ending there are a length
// fault, and it must be exactly the 16 members.
[[gnu::cold, gnu::noinline]] uint32_t fault(const uint8_t *in, uint32_t avail)
{
    uint32_t pos = 0;
    if (uint32_t rc = plain_faults(kHead, 7, in, avail, &pos, TLVU_ERR_TRUNCATED)) return rc;
    const uint32_t room = avail - pos;
    if (room < kHeader) return TLVU_ERR_TRUNCATED;
    if (load_be<uint32_t>(in + pos) != 8) return TLVU_ERR_TAG;
    const uint32_t len = load_be<uint32_t>(in + pos + 4);
    if (len > room - kHeader) return TLVU_ERR_TRUNCATED;
    const uint8_t *value = in + pos + kHeader;
    uint32_t off = 0;
    for (uint32_t i = 0; i < kMembers; ++i)
        if (uint32_t rc = plain_faults(kMember, 4, value, len, &off, TLVU_ERR_LENGTH)) return rc;
    if (off != len) return TLVU_ERR_LENGTH;
    pos += kHeader + len;
    return plain_faults(kTail, 8, in, avail, &pos, TLVU_ERR_TRUNCATED);
}

uint32_t decode_into(uint8_t *r, const uint8_t *in, uint32_t avail)
{
    if (avail >= kChannelEncoded && read_record(r, in)) [[likely]]
        return 0;
    return fault(in, avail);
}

}  // namespace

uint32_t channel_record_encode(const void *rec, uint8_t **buf, uint32_t *len, uint32_t reserved,
                               uint32_t *written, uint32_t flag)
{
    return entry::encode(rec, buf, len, reserved, written, flag, kChannelEncoded, write_record);
}

uint32_t channel_record_decode(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag)
{
    uint8_t *mem = nullptr;
    if (uint32_t rc = entry::decode_args(rec_pp, tlv, flag, &mem)) return rc;
    const auto *in = static_cast<const uint8_t *>(tlv);
    if (flag == 1) return decode_into(mem, in, tlv_len);
    // Decoded on the stack first: refused bytes allocate nothing.
    alignas(8) uint8_t local[kRecord];
    if (uint32_t rc = decode_into(local, in, tlv_len)) return rc;
    mem = static_cast<uint8_t *>(std::malloc(kRecord));
    if (mem == nullptr) return TLVU_ERR_NOMEM;
    std::memcpy(mem, local, kRecord);
    store<void *>(rec_pp, mem);
    return 0;
}

}  // namespace lagm_floor
