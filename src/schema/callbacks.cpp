// Count callbacks of the counted arrays and the next-entry functions that
// step over one decoded per-channel entry.
#include "lagm_bytes.h"
#include "lagm_schema_callbacks.h"

using lagm::bytes::load;

extern "C" {

uint32_t lagm_pld_l1_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

uint32_t lagm_pld_l2_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

uint32_t lagm_pld_fop_chgd_get_sz(const void *rec)
{
    return load<uint32_t>(rec, 0);
}

uint32_t lagm_pld_fpc_minlink_cond_upd_get_sz(const void *rec)
{
    return load<uint32_t>(rec, 0);
}

uint32_t lagm_pc_compat_chk_req_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

uint32_t lagm_pc_compat_chk_resp_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

uint32_t lagm_pc_map_param_from_channel_req_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

uint32_t lagm_pc_map_param_to_channel_req_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

uint32_t lagm_pc_map_param_resp_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

uint32_t lagm_pc_intf_changed_get_sz(const void *rec)
{
    return load<uint32_t>(rec, 32);
}

uint32_t lagm_pc_kvs_info_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 60);
}

uint32_t lagm_kvs_info_lacp_rmu_pc_data_get_sz(const void *rec)
{
    return load<uint32_t>(rec, 0);
}

uint32_t lagm_channel_info_get_sz(const void *rec)
{
    return load<uint32_t>(rec, 24);
}

uint32_t lagm_ipq_lc_pc_list_get_sz(const void *rec)
{
    return load<uint32_t>(rec, 4);
}

uint32_t lagm_ipq_generic_rsp_tlv_get_sz(const void *rec)
{
    return load<uint32_t>(rec, 4);
}

uint32_t lagm_pc_l2_get_sz(const void *rec)
{
    return load<uint16_t>(rec, 0);
}

}  // extern "C"

namespace {

// entry + rec_size + n * port_size, n the entry's u16 count at offset 0.
void *step_over_entry(const void *entry, std::size_t rec_size, std::size_t port_size)
{
    const std::size_t n = load<uint16_t>(entry, 0);
    const unsigned char *next = static_cast<const unsigned char *>(entry) + rec_size + n * port_size;
    return const_cast<unsigned char *>(next);
}

}  // namespace

extern "C" {

void *lagm_ipq_compat_check_req_get_next_pc_data(const void *entry)
{
    return step_over_entry(entry, 12, 12);
}

void *lagm_ipq_compat_check_resp_get_next_pc_data(const void *entry)
{
    return step_over_entry(entry, 8, 12);
}

void *lagm_ipq_map_param_from_channel_req_get_next_pc_data(const void *entry)
{
    return step_over_entry(entry, 8, 8);
}

void *lagm_ipq_map_param_to_channel_req_get_next_pc_data(const void *entry)
{
    return step_over_entry(entry, 8, 12);
}

void *lagm_ipq_map_param_resp_get_next_pc_data(const void *entry)
{
    return step_over_entry(entry, 8, 12);
}

}  // extern "C"
