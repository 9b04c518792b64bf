/*
 * Functions that go with the schema tables.
 *
 * Count callbacks: the element count of a record's counted array, read
 * from the record's count field (a 16-bit count is zero-extended). They
 * take the start of the record, not of the array.
 *
 * Default-init callbacks: put a record's defaults in place; always 0.
 *
 * Next-entry functions: given one decoded per-channel entry (a pc_data
 * record followed by its port_data records), the address just past it:
 * entry + record size + n * port record size, n being the u16 count at
 * offset 0. No checks.
 */
#ifndef LAGM_SCHEMA_CALLBACKS_H
#define LAGM_SCHEMA_CALLBACKS_H

#include "lagm_kvs_common.h"

LAGM_EXTERN_C_BEGIN

/* u16 at offset 0: the _pld records of the member bring-up messages. */
LAGM_API uint32_t lagm_pld_l1_get_sz(const void *rec);
/* u16 at offset 0: lagm_lacp_tcxm_type1_upd_req_pld_t. */
LAGM_API uint32_t lagm_pld_l2_get_sz(const void *rec);
/* u32 at offset 0: lagm_ipq_fop_changed_pld_t. */
LAGM_API uint32_t lagm_pld_fop_chgd_get_sz(const void *rec);
/* u32 at offset 0: lagm_ipq_fpc_minlink_cond_upd_pld_t. */
LAGM_API uint32_t lagm_pld_fpc_minlink_cond_upd_get_sz(const void *rec);
/* u16 at offset 0 of the compat-check and map-param pc_data records. */
LAGM_API uint32_t lagm_pc_compat_chk_req_get_sz(const void *rec);
LAGM_API uint32_t lagm_pc_compat_chk_resp_get_sz(const void *rec);
LAGM_API uint32_t lagm_pc_map_param_from_channel_req_get_sz(const void *rec);
LAGM_API uint32_t lagm_pc_map_param_to_channel_req_get_sz(const void *rec);
LAGM_API uint32_t lagm_pc_map_param_resp_get_sz(const void *rec);
/* u32 at offset 32: lagm_ipq_interface_changed_internal_pld_t. */
LAGM_API uint32_t lagm_pc_intf_changed_get_sz(const void *rec);
/* u16 at offset 60: lagm_kvs_info_pc_data_t (num_port_data). */
LAGM_API uint32_t lagm_pc_kvs_info_get_sz(const void *rec);
/* u32 at offset 0: lagm_kvs_info_lacp_rmu_t. */
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_pc_data_get_sz(const void *rec);
/* u32 at offset 24: lagm_channel_info_t (tag30). */
LAGM_API uint32_t lagm_channel_info_get_sz(const void *rec);
/* u32 at offset 4: lagm_ipq_lc_pc_list_t (tag45). */
LAGM_API uint32_t lagm_ipq_lc_pc_list_get_sz(const void *rec);
/* u32 at offset 4: lagm_ipq_generic_rsp_tlv_t (tag50). */
LAGM_API uint32_t lagm_ipq_generic_rsp_tlv_get_sz(const void *rec);
/* u16 at offset 0; named by no table. */
LAGM_API uint32_t lagm_pc_l2_get_sz(const void *rec);

/* Writes nothing. */
LAGM_API int lagm_tlv_default_init(void *rec);
/* u32 at offset 0 := 0, u32 at offset 4 := 1. */
LAGM_API int liod_decision_payload_default_init(void *rec);
/* u32 at offset 0 := 0, byte 4 := 2; bytes 5-7 untouched. */
LAGM_API int lagm_port_state_default_init(void *rec);

/* entry + 12 * (n + 1) */
LAGM_API void *lagm_ipq_compat_check_req_get_next_pc_data(const void *entry);
/* entry + 8 + 12 * n */
LAGM_API void *lagm_ipq_compat_check_resp_get_next_pc_data(const void *entry);
/* entry + 8 * (n + 1) */
LAGM_API void *lagm_ipq_map_param_from_channel_req_get_next_pc_data(const void *entry);
/* entry + 8 + 12 * n */
LAGM_API void *lagm_ipq_map_param_to_channel_req_get_next_pc_data(const void *entry);
/* entry + 8 + 12 * n */
LAGM_API void *lagm_ipq_map_param_resp_get_next_pc_data(const void *entry);

LAGM_EXTERN_C_END

#endif /* LAGM_SCHEMA_CALLBACKS_H */
