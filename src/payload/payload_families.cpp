// The seven v2 payload families: one constant descriptor each, and the
// exported entry points, which hand their arguments and the descriptor to
// the one codec. The names without "all_" are older spellings of the same
// four functions.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "lagm_kvs_records.h"
#include "lagm_payload.h"
#include "lagm_tcx_records.h"
#include "payload_codec.h"
#include "schema/record_internal.h"

namespace lagm::payload {
namespace {

#define LAGM_PAYLOAD_RECORD_OPS(rec) \
    RecordOps{rec##_to_tlv, rec##_to_struct, rec##_get_tlv_sz, rec##_get_struct_sz_bounded, \
              rec##_to_struct_within}

// A pc_data record with its port_data records in place after it, counted by
// its 16-bit field count_field.
#define LAGM_PAYLOAD_COUNTED_FAMILY(rec, count_field, port_rec)                          \
    Family{LAGM_PAYLOAD_RECORD_OPS(rec), sizeof(rec##_t), offsetof(rec##_t, count_field), \
           sizeof(port_rec##_t)}

constexpr Family kKvsInfo =
    LAGM_PAYLOAD_COUNTED_FAMILY(lagm_kvs_info_pc_data, num_port_data, lagm_kvs_info_port_data);
constexpr Family kMapParamResp = LAGM_PAYLOAD_COUNTED_FAMILY(
    lagm_ipq_map_param_resp_pc_data, tag3, lagm_ipq_map_param_resp_port_data);
constexpr Family kMapParamToChannelReq = LAGM_PAYLOAD_COUNTED_FAMILY(
    lagm_ipq_map_param_to_channel_req_pc_data, tag3, lagm_ipq_map_param_to_channel_req_port_data);
constexpr Family kMapParamFromChannelReq =
    LAGM_PAYLOAD_COUNTED_FAMILY(lagm_ipq_map_param_from_channel_req_pc_data, tag3,
                                lagm_ipq_map_param_from_channel_req_port_data);
constexpr Family kCompatCheckResp = LAGM_PAYLOAD_COUNTED_FAMILY(
    lagm_ipq_compat_check_resp_pc_data, tag3, lagm_ipq_compat_check_resp_port_data);
constexpr Family kCompatCheckReq = LAGM_PAYLOAD_COUNTED_FAMILY(
    lagm_ipq_compat_check_req_pc_data, tag3, lagm_ipq_compat_check_req_port_data);
// Fixed stride: the member list is a fixed array inside the record.
constexpr Family kLacpRmu{LAGM_PAYLOAD_RECORD_OPS(lagm_kvs_info_to_rmu_pc_data),
                          sizeof(lagm_kvs_info_to_rmu_pc_data_t), 0, 0};

static_assert(sizeof(lagm_kvs_info_pc_data_t::num_port_data) == 2 &&
              sizeof(lagm_ipq_compat_check_req_pc_data_t::tag3) == 2 &&
              sizeof(lagm_ipq_compat_check_resp_pc_data_t::tag3) == 2 &&
              sizeof(lagm_ipq_map_param_from_channel_req_pc_data_t::tag3) == 2 &&
              sizeof(lagm_ipq_map_param_to_channel_req_pc_data_t::tag3) == 2 &&
              sizeof(lagm_ipq_map_param_resp_pc_data_t::tag3) == 2,
              "the codec reads 16-bit port_data counts");
static_assert(kKvsInfo.fixed_size + 16 * kKvsInfo.port_size <= kScratchBytes &&
                  kLacpRmu.fixed_size <= kScratchBytes,
              "the size pass decodes a channel entry of 16 ports, and every fixed part, on the stack");

}  // namespace

uint32_t kvs_info_decode(const void *payload, uint32_t length, void **unpacked,
                         uint32_t *unpacked_size, bool *no_memory)
{
    return decode(kKvsInfo, payload, length, unpacked, unpacked_size, no_memory);
}

namespace {

// The other values: the size pass, then the decode into an allocation of
// that size. Out of line: the usual value never gets here.
[[gnu::noinline, gnu::cold]] void decode_stored_allocating(const void *payload, uint32_t length,
                                                           StoredValue &out)
{
    const uint32_t need = unpacked_size(kKvsInfo, payload, length, &out.no_memory);
    if (need == 0) {
        out.code = kRefused;
        return;
    }
    void *buf = std::malloc(need);
    if (buf == nullptr) {
        out.no_memory = true;
        out.code = kRefused;
        return;
    }
    std::memset(buf, 0, need);
    uint32_t size = need;
    out.code = decode(kKvsInfo, payload, length, &buf, &size, &out.no_memory);
    if (out.no_memory) {
        std::free(buf);
        return;
    }
    out.owned = buf;
    out.bytes = static_cast<const uint8_t *>(buf);
    out.size = need;
}

}  // namespace

void kvs_info_decode_stored(const void *payload, uint32_t length, uint8_t *room, uint32_t cap,
                            StoredValue &out)
{
    if (const uint32_t size = decode_one(kKvsInfo, payload, length, room, cap)) {
        out.bytes = room;
        out.size = size;
        return;
    }
    decode_stored_allocating(payload, length, out);
}

}  // namespace lagm::payload

#define LAGM_PAYLOAD_V2_DEFINE(family, desc)                                             \
    extern "C" uint32_t family##_get_all_tlv_size(const void *unpacked)                  \
    {                                                                                    \
        return lagm::payload::measure(desc, unpacked);                                   \
    }                                                                                    \
    extern "C" uint32_t family##_all_struct_to_payload_v2(                               \
        const void *unpacked, uint32_t, uint8_t **payload, uint32_t *payload_size)       \
    {                                                                                    \
        return lagm::payload::encode(desc, unpacked, payload, payload_size);             \
    }                                                                                    \
    extern "C" uint32_t family##_get_all_struct_size(const void *payload, uint32_t length) \
    {                                                                                    \
        return lagm::payload::unpacked_size(desc, payload, length);                      \
    }                                                                                    \
    extern "C" uint32_t family##_all_payload_to_struct_v2(                               \
        const void *payload, uint32_t length, void **unpacked, uint32_t *unpacked_size)  \
    {                                                                                    \
        return lagm::payload::decode(desc, payload, length, unpacked, unpacked_size);    \
    }                                                                                    \
    extern "C" uint32_t family##_get_tlv_size(const void *unpacked)                      \
    {                                                                                    \
        return family##_get_all_tlv_size(unpacked);                                      \
    }                                                                                    \
    extern "C" uint32_t family##_struct_to_payload_v2(                                   \
        const void *unpacked, uint32_t unused, uint8_t **payload, uint32_t *payload_size) \
    {                                                                                    \
        return family##_all_struct_to_payload_v2(unpacked, unused, payload, payload_size); \
    }                                                                                    \
    extern "C" uint32_t family##_get_struct_size(const void *payload, uint32_t length)   \
    {                                                                                    \
        return family##_get_all_struct_size(payload, length);                            \
    }                                                                                    \
    extern "C" uint32_t family##_payload_to_struct_v2(                                   \
        const void *payload, uint32_t length, void **unpacked, uint32_t *unpacked_size)  \
    {                                                                                    \
        return family##_all_payload_to_struct_v2(payload, length, unpacked, unpacked_size); \
    }

LAGM_PAYLOAD_V2_DEFINE(lagm_kvs_info, lagm::payload::kKvsInfo)
LAGM_PAYLOAD_V2_DEFINE(lagm_ipq_map_param_resp, lagm::payload::kMapParamResp)
LAGM_PAYLOAD_V2_DEFINE(lagm_ipq_map_param_to_channel_req, lagm::payload::kMapParamToChannelReq)
LAGM_PAYLOAD_V2_DEFINE(lagm_ipq_map_param_from_channel_req,
                       lagm::payload::kMapParamFromChannelReq)
LAGM_PAYLOAD_V2_DEFINE(lagm_ipq_compat_check_resp, lagm::payload::kCompatCheckResp)
LAGM_PAYLOAD_V2_DEFINE(lagm_ipq_compat_check_req, lagm::payload::kCompatCheckReq)

extern "C" uint32_t lagm_kvs_info_lacp_rmu_get_tlv_size(const void *unpacked)
{
    return lagm::payload::measure(lagm::payload::kLacpRmu, unpacked);
}

extern "C" uint32_t lagm_kvs_info_lacp_rmu_struct_to_payload(const void *unpacked, uint32_t,
                                                             uint8_t **payload,
                                                             uint32_t *payload_size)
{
    return lagm::payload::encode(lagm::payload::kLacpRmu, unpacked, payload, payload_size);
}

extern "C" uint32_t lagm_kvs_info_lacp_rmu_get_struct_size(const void *payload, uint32_t length)
{
    return lagm::payload::unpacked_size(lagm::payload::kLacpRmu, payload, length);
}

extern "C" uint32_t lagm_kvs_info_lacp_rmu_payload_to_struct(const void *payload,
                                                             uint32_t length, void **unpacked,
                                                             uint32_t *unpacked_size)
{
    return lagm::payload::decode(lagm::payload::kLacpRmu, payload, length, unpacked,
                                 unpacked_size);
}
