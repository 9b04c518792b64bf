// Schema tables of the cross-chassis and notification messages.
#include "lagm_tcx_records.h"
#include "schema_plans.h"
#include "schema_rows.h"

// The per-channel entry of the compat-check response and the map-param
// messages: the u16 count (tag 3), tag 5, then the port_data records.
#define LAGM_PC_DATA_TABLE(family, count_cb)                                 \
    LAGM_SCHEMA_TABLE(family##_pc_data, nullptr,                             \
                      LAGM_FIELD(3, tag3, 1),                                \
                      LAGM_FIELD(5, tag5, 1),                                \
                      LAGM_COUNTED_RECORDS(6, tag6, 5, count_cb, family##_port_data))

// ---- Compat-check request and response ----------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_compat_check_req_port_data, nullptr,
                  LAGM_FIELD(4, tag4, 1),
                  LAGM_FIELD(40, tag40, 1),
                  LAGM_FIELD(41, tag41, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_compat_check_req_pc_data, nullptr,
                  LAGM_FIELD(3, tag3, 1),
                  LAGM_FIELD(5, tag5, 1),
                  LAGM_FIELD(25, tag25, 1),
                  LAGM_COUNTED_RECORDS(6, tag6, 5, lagm_pc_compat_chk_req_get_sz,
                                       lagm_ipq_compat_check_req_port_data));

LAGM_SCHEMA_TABLE(lagm_ipq_compat_check_resp_port_data, nullptr,
                  LAGM_FIELD(42, tag42, 1),
                  LAGM_FIELD(8, tag8, 1),
                  LAGM_FIELD(43, tag43, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_compat_check_resp, lagm_pc_compat_chk_resp_get_sz);

// ---- Map-param requests and response -------------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_map_param_from_channel_req_port_data, nullptr,
                  LAGM_FIELD(4, tag4, 1),
                  LAGM_FIELD(40, tag40, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_map_param_from_channel_req, lagm_pc_map_param_from_channel_req_get_sz);

LAGM_SCHEMA_TABLE(lagm_ipq_map_param_to_channel_req_port_data, nullptr,
                  LAGM_FIELD(5, tag5, 1),
                  LAGM_FIELD(4, tag4, 1),
                  LAGM_FIELD(40, tag40, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_map_param_to_channel_req, lagm_pc_map_param_to_channel_req_get_sz);

LAGM_SCHEMA_TABLE(lagm_ipq_map_param_resp_port_data, nullptr,
                  LAGM_FIELD(42, tag42, 1),
                  LAGM_FIELD(8, tag8, 1),
                  LAGM_FIELD(43, tag43, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_map_param_resp, lagm_pc_map_param_resp_get_sz);

// ---- LACP type-1 update request ------------------------------------------

// The 100 bytes of tag 19 follow tag 18 directly, inside the 104 bytes.
LAGM_SCHEMA_TABLE(lagm_lacp_tcxm_type1_upd_req_pc_data, nullptr,
                  LAGM_FIELD(18, tag18, 1),
                  LAGM_FIXED_ARRAY(19, tag19, 3));

LAGM_SCHEMA_TABLE(lagm_lacp_tcxm_type1_upd_req_pld, nullptr,
                  LAGM_FIELD(1, tag1, 1),
                  LAGM_COUNTED_RECORDS(2, tag2, 5, lagm_pld_l2_get_sz,
                                       lagm_lacp_tcxm_type1_upd_req_pc_data));

// ---- Internal interface-changed notification -----------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_interface_changed_internal_list, nullptr,
                  LAGM_FIELD(8, tag8, 1),
                  LAGM_FIELD(54, tag54, 1));

// Tag 50 names two fields; they are told apart by row order.
LAGM_SCHEMA_TABLE(lagm_ipq_interface_changed_internal_pld, nullptr,
                  LAGM_FIELD(5, tag5, 1),
                  LAGM_FIELD(27, tag27, 1),
                  LAGM_FIELD(47, tag47, 1),
                  LAGM_FIELD(48, tag48, 1),
                  LAGM_FIELD(49, tag49, 1),
                  LAGM_FIELD(50, tag50, 1),
                  LAGM_FIELD(50, tag50_2, 1),
                  LAGM_FIELD(51, tag51, 1),
                  LAGM_FIELD(52, tag52, 1),
                  LAGM_COUNTED_RECORDS(53, tag53, 5, lagm_pc_intf_changed_get_sz,
                                       lagm_ipq_interface_changed_internal_list));

// ---- FOP-changed notification ---------------------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_fop_changed_pc_data, nullptr,
                  LAGM_FIELD(5, tag5, 1),
                  LAGM_FIELD(27, tag27, 1),
                  LAGM_FIELD(55, tag55, 1),
                  LAGM_FIELD(56, tag56, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_fop_changed_pld, nullptr,
                  LAGM_FIELD(1, tag1, 1),
                  LAGM_COUNTED_RECORDS(2, tag2, 5, lagm_pld_fop_chgd_get_sz,
                                       lagm_ipq_fop_changed_pc_data));

// ---- FPC min-links condition update ---------------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_fpc_minlink_cond_upd_pc_data, nullptr,
                  LAGM_FIELD(2, tag2, 1),
                  LAGM_FIELD(3, tag3, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_fpc_minlink_cond_upd_pld, nullptr,
                  LAGM_FIELD(0, tag0, 1),
                  LAGM_COUNTED_RECORDS(1, tag1, 5, lagm_pld_fpc_minlink_cond_upd_get_sz,
                                       lagm_ipq_fpc_minlink_cond_upd_pc_data));

LAGM_SCHEMA_PLANS(tcx_plans, LAGM_TCX_RECORDS);
