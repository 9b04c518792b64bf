/*
 * Functions that go with the schema tables: the count callbacks of the
 * counted arrays, the default-init callbacks, and the next-entry functions
 * that step over one decoded per-channel entry.
 *
 * Every function here reads (or, for a default-init callback, writes) a
 * few bytes at fixed offsets of the memory it is given, at any alignment,
 * in native byte order, and nothing else: no argument is checked (a null
 * or short record is undefined behaviour), nothing is allocated, nothing
 * is printed, and any number of threads may call them at once.
 */
#ifndef LAGM_SCHEMA_CALLBACKS_H
#define LAGM_SCHEMA_CALLBACKS_H

#include "lagm_kvs_common.h"

LAGM_EXTERN_C_BEGIN

/* ---- Count callbacks ----------------------------------------------------
 * The element count of a record's counted array, read from the record's
 * count field: the table's count_cb (kinds 4 and 5). They take the start
 * of the record that holds the count, not of the array. */

/*
 * Count callback of the port_data records of the 13 member bring-up messages (the _pld records of lagm_bringup_records.h, tag3): the u16 at offset 0, zero-extended.
 *
 * @param[in] rec  a _pld record of lagm_bringup_records.h, not null, with 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pld_l1_get_sz(const void *rec);
/*
 * Count callback of lagm_lacp_tcxm_type1_upd_req_pld_t (tag1): the u16 at offset 0, zero-extended.
 *
 * @param[in] rec  a lagm_lacp_tcxm_type1_upd_req_pld_t, not null, with 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pld_l2_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_fop_changed_pld_t (tag1): the u32 at offset 0.
 *
 * @param[in] rec  a lagm_ipq_fop_changed_pld_t, not null, with 4 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pld_fop_chgd_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_fpc_minlink_cond_upd_pld_t (tag0): the u32 at offset 0.
 *
 * @param[in] rec  a lagm_ipq_fpc_minlink_cond_upd_pld_t, not null, with 4 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pld_fpc_minlink_cond_upd_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_compat_check_req_pc_data_t (tag3): the u16 at offset 0, zero-extended.
 *
 * @param[in] rec  a lagm_ipq_compat_check_req_pc_data_t, not null, with 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_compat_chk_req_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_compat_check_resp_pc_data_t (tag3): the u16 at offset 0, zero-extended.
 *
 * @param[in] rec  a lagm_ipq_compat_check_resp_pc_data_t, not null, with 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_compat_chk_resp_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_map_param_from_channel_req_pc_data_t (tag3): the u16 at offset 0, zero-extended.
 *
 * @param[in] rec  a lagm_ipq_map_param_from_channel_req_pc_data_t, not null, with 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_map_param_from_channel_req_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_map_param_to_channel_req_pc_data_t (tag3): the u16 at offset 0, zero-extended.
 *
 * @param[in] rec  a lagm_ipq_map_param_to_channel_req_pc_data_t, not null, with 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_map_param_to_channel_req_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_map_param_resp_pc_data_t (tag3): the u16 at offset 0, zero-extended.
 *
 * @param[in] rec  a lagm_ipq_map_param_resp_pc_data_t, not null, with 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_map_param_resp_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_interface_changed_internal_pld_t (tag52): the u32 at offset 32.
 *
 * @param[in] rec  a lagm_ipq_interface_changed_internal_pld_t, not null, with 36 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_intf_changed_get_sz(const void *rec);
/*
 * Count callback of lagm_kvs_info_pc_data_t (num_port_data): the u16 at offset 60, zero-extended.
 *
 * @param[in] rec  a lagm_kvs_info_pc_data_t, not null, with 62 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_kvs_info_get_sz(const void *rec);
/*
 * Count callback of lagm_kvs_info_lacp_rmu_t (tag1): the u32 at offset 0.
 *
 * @param[in] rec  a lagm_kvs_info_lacp_rmu_t, not null, with 4 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_pc_data_get_sz(const void *rec);
/*
 * Count callback of lagm_channel_info_t (tag30): the u32 at offset 24.
 *
 * @param[in] rec  a lagm_channel_info_t, not null, with 28 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_channel_info_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_lc_pc_list_t (tag45): the u32 at offset 4.
 *
 * @param[in] rec  a lagm_ipq_lc_pc_list_t, not null, with 8 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_ipq_lc_pc_list_get_sz(const void *rec);
/*
 * Count callback of lagm_ipq_generic_rsp_tlv_t (tag50): the u32 at offset 4.
 *
 * @param[in] rec  a lagm_ipq_generic_rsp_tlv_t, not null, with 8 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_ipq_generic_rsp_tlv_get_sz(const void *rec);
/*
 * Count callback that no table names: the u16 at offset 0, zero-extended,
 * as lagm_pld_l2_get_sz.
 *
 * @param[in] rec  a record whose count is its first 16 bits, not null, with
 *                 2 readable bytes.
 * @return the element count.
 */
LAGM_API uint32_t lagm_pc_l2_get_sz(const void *rec);

/* ---- Default-init callbacks ----------------------------------------------
 * Put a record's defaults in place (the table's default_init): the engine
 * calls them on a zeroed record before it decodes into it. */

/*
 * Default-init callback of the records whose defaults are all zero: writes
 * nothing.
 *
 * @param[in,out] rec  any pointer, also null; not read.
 * @return 0, always.
 */
LAGM_API int lagm_tlv_default_init(void *rec);

/*
 * Default-init callback of liod_decision_payload_t: tag28 (u32 at offset
 * 0) := 0, tag29 (u32 at offset 4) := 1.
 *
 * @param[in,out] rec  a liod_decision_payload_t, not null, 8 writable bytes.
 * @return 0, always.
 */
LAGM_API int liod_decision_payload_default_init(void *rec);

/*
 * Default-init callback of lagm_port_state_t: tag26 (u32 at offset 0) :=
 * 0, tag27 (byte 4) := 2; bytes 5-7 are not written.
 *
 * @param[in,out] rec  a lagm_port_state_t, not null, 5 writable bytes.
 * @return 0, always.
 */
LAGM_API int lagm_port_state_default_init(void *rec);

/* ---- Next-entry functions ------------------------------------------------
 * Given one decoded per-channel entry of an unpacked payload or message (a
 * pc_data record followed in place by its port_data records), the address
 * just past it, where the next entry starts: entry + pc_data size +
 * n * port_data size, n being the entry's u16 count at offset 0 (tag3).
 * Nothing is checked against the end of the buffer: the caller counts the
 * entries. The result points into the caller's buffer, valid as long as
 * it is, and is not const only so that a caller may write through it. */

/*
 * Steps over one compat-check request entry (12-byte pc_data, 12-byte
 * port_data records).
 *
 * @param[in] entry  a lagm_ipq_compat_check_req_pc_data_t, not null, with 2
 *                   readable bytes.
 * @return entry + 12 * (n + 1).
 */
LAGM_API void *lagm_ipq_compat_check_req_get_next_pc_data(const void *entry);

/*
 * Steps over one compat-check response entry (8-byte pc_data, 12-byte
 * port_data records).
 *
 * @param[in] entry  a lagm_ipq_compat_check_resp_pc_data_t, not null, with
 *                   2 readable bytes.
 * @return entry + 8 + 12 * n.
 */
LAGM_API void *lagm_ipq_compat_check_resp_get_next_pc_data(const void *entry);

/*
 * Steps over one map-param from-channel request entry (8-byte pc_data,
 * 8-byte port_data records).
 *
 * @param[in] entry  a lagm_ipq_map_param_from_channel_req_pc_data_t, not
 *                   null, with 2 readable bytes.
 * @return entry + 8 * (n + 1).
 */
LAGM_API void *lagm_ipq_map_param_from_channel_req_get_next_pc_data(const void *entry);

/*
 * Steps over one map-param to-channel request entry (8-byte pc_data,
 * 12-byte port_data records).
 *
 * @param[in] entry  a lagm_ipq_map_param_to_channel_req_pc_data_t, not
 *                   null, with 2 readable bytes.
 * @return entry + 8 + 12 * n.
 */
LAGM_API void *lagm_ipq_map_param_to_channel_req_get_next_pc_data(const void *entry);

/*
 * Steps over one map-param response entry (8-byte pc_data, 12-byte
 * port_data records).
 *
 * @param[in] entry  a lagm_ipq_map_param_resp_pc_data_t, not null, with 2
 *                   readable bytes.
 * @return entry + 8 + 12 * n.
 */
LAGM_API void *lagm_ipq_map_param_resp_get_next_pc_data(const void *entry);

LAGM_EXTERN_C_END

#endif /* LAGM_SCHEMA_CALLBACKS_H */
