/*
 * Every record that has a schema table and a wrapper set, as X-macros, in
 * catalogue order. X(rec) is expanded once per record name; the record's
 * type is rec##_t, its table rec##_tbl, its operations rec##_to_tlv etc.
 *
 *   #define COUNT(rec) + 1
 *   enum { n_records = 0 LAGM_ALL_RECORDS(COUNT) };   // 67
 *
 * LAGM_DB_ACCESS_RECORDS: the channel record and its member entry, the
 * records of the database entries; LAGM_SCHEMA_RECORDS: the other 65.
 * The families (LAGM_KVS_RECORDS, LAGM_BRINGUP_RECORDS, LAGM_TCX_RECORDS,
 * LAGM_FCOE_LC_RECORDS) are the records whose tables are defined together.
 */
#ifndef LAGM_RECORDS_ALL_H
#define LAGM_RECORDS_ALL_H

#include "lagm_bringup_records.h"
#include "lagm_fcoe_lc_records.h"
#include "lagm_kvs_records.h"
#include "lagm_tcx_records.h"

#define LAGM_DB_ACCESS_RECORDS(X)  \
    X(lagm_kvs_info)               \
    X(lagm_kvs_member_info)

/* The schema tables of each family are defined together, in this order. */
#define LAGM_KVS_PAYLOAD_RECORDS(X)  \
    X(lagm_kvs_info_pc_data)         \
    X(lagm_kvs_info_port_data)       \
    X(lagm_kvs_info_lacp_rmu)        \
    X(lagm_kvs_info_to_rmu_pc_data)

#define LAGM_KVS_RECORDS(X) LAGM_DB_ACCESS_RECORDS(X) LAGM_KVS_PAYLOAD_RECORDS(X)

#define LAGM_BRINGUP_RECORDS(X)                          \
    X(lagm_protocol_up_req_pld)                          \
    X(lagm_protocol_up_req_port_data)                    \
    X(lagm_protocol_up_resp_pld)                         \
    X(lagm_protocol_up_resp_port_data)                   \
    X(lagm_protocol_dn_req_pld)                          \
    X(lagm_protocol_dn_req_port_data)                    \
    X(lagm_protocol_dn_resp_pld)                         \
    X(lagm_protocol_dn_resp_port_data)                   \
    X(lagm_rx_hw_enabled_req_pld)                        \
    X(lagm_rx_hw_enabled_req_port_data)                  \
    X(lagm_rx_hw_enabled_resp_pld)                       \
    X(lagm_rx_hw_enabled_resp_port_data)                 \
    X(lagm_tx_hw_en_di_req_pld)                          \
    X(lagm_tx_hw_en_di_req_port_data)                    \
    X(lagm_tx_hw_en_di_resp_pld)                         \
    X(lagm_tx_hw_en_di_resp_port_data)                   \
    X(lagm_hw_en_di_notif_pld)                           \
    X(lagm_hw_en_di_notif_port_data)                     \
    X(lagm_fcoe_shadow_pc_mbr_bringup_req_pld)           \
    X(lagm_fcoe_shadow_pc_mbr_bringup_req_port_data)     \
    X(lagm_fcoe_shadow_pc_mbr_bringup_resp_pld)          \
    X(lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data)    \
    X(lagm_fcoe_shadow_pc_mbr_bringdown_req_pld)         \
    X(lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data)   \
    X(lagm_fcoe_shadow_pc_mbr_bringdown_resp_pld)        \
    X(lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data)

#define LAGM_TCX_RECORDS(X)                           \
    X(lagm_ipq_compat_check_req_pc_data)              \
    X(lagm_ipq_compat_check_req_port_data)            \
    X(lagm_ipq_compat_check_resp_pc_data)             \
    X(lagm_ipq_compat_check_resp_port_data)           \
    X(lagm_ipq_map_param_from_channel_req_pc_data)    \
    X(lagm_ipq_map_param_from_channel_req_port_data)  \
    X(lagm_ipq_map_param_to_channel_req_pc_data)      \
    X(lagm_ipq_map_param_to_channel_req_port_data)    \
    X(lagm_ipq_map_param_resp_pc_data)                \
    X(lagm_ipq_map_param_resp_port_data)              \
    X(lagm_lacp_tcxm_type1_upd_req_pld)               \
    X(lagm_lacp_tcxm_type1_upd_req_pc_data)           \
    X(lagm_ipq_interface_changed_internal_pld)        \
    X(lagm_ipq_interface_changed_internal_list)       \
    X(lagm_ipq_fop_changed_pld)                       \
    X(lagm_ipq_fop_changed_pc_data)                   \
    X(lagm_ipq_fpc_minlink_cond_upd_pld)              \
    X(lagm_ipq_fpc_minlink_cond_upd_pc_data)

#define LAGM_FCOE_LC_RECORDS(X)               \
    X(lagm_fcoe_shadow_pc_create_req)         \
    X(vsn2_lagm_fcoe_shadow_pc_delete_req)    \
    X(lagm_fcoe_shadow_pc_mbr_change_req)     \
    X(lagm_member_list)                       \
    X(lagm_fcoe_shadow_pc_mbr_bringup_req)    \
    X(lagm_fcoe_shadow_pc_mbr_bringdown_req)  \
    X(lagm_fcoe_shadow_pc_gen_rsp)            \
    X(lagm_fcoe_shadow_pc_mbr_bringup_rsp)    \
    X(lagm_channel_info)                      \
    X(lagm_channel_info_tlv)                  \
    X(lagm_port_state)                        \
    X(liod_decision_payload)                  \
    X(lagm_lc_pc_info)                        \
    X(lagm_ipq_lc_pc_list)                    \
    X(lagm_ipq_lc_set)                        \
    X(lagm_ipq_generic_rsp_tlv)               \
    X(lagm_lc_pc_resp_data)

#define LAGM_SCHEMA_RECORDS(X) \
    LAGM_KVS_PAYLOAD_RECORDS(X) LAGM_BRINGUP_RECORDS(X) LAGM_TCX_RECORDS(X) LAGM_FCOE_LC_RECORDS(X)

#define LAGM_ALL_RECORDS(X) LAGM_DB_ACCESS_RECORDS(X) LAGM_SCHEMA_RECORDS(X)

#endif /* LAGM_RECORDS_ALL_H */
