// The exported calls over an unpacked lagm_kvs_info payload: the fill of a
// channel record from its first pc_data record and the walking aids.
#include "channel_fill.h"

#include <cstdint>

#include "lagm_bytes.h"
#include "lagm_payload.h"

using namespace lagm::payload;
namespace bytes = lagm::bytes;

extern "C" {

LAGM_API int lagm_kvs_fill_info_from_pld(const void *unpacked, lagm_kvs_info_t *record)
{
    if (unpacked == nullptr || record == nullptr || bytes::load<uint32_t>(unpacked) == 0) return 0;
    // The caller vouches for the first record's bytes; the 16-member bound
    // still holds.
    (void)fill_from_pc_data(static_cast<const uint8_t *>(unpacked) + 4, SIZE_MAX, record);
    return 0;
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

}  // extern "C"
