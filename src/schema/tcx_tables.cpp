// Schema tables of the cross-chassis and notification messages.
#include "lagm_tcx_records.h"
#include "schema_rows.h"

using namespace lagm::schema;

// The per-channel entry of the compat-check response and the map-param
// messages: the u16 count (tag 3), tag 5, then the port_data records.
#define LAGM_PC_DATA_TABLE(family, port_size, count_cb)                  \
    LAGM_SCHEMA_TABLE(family##_pc_data, 8, nullptr,                      \
                      row_single(3, 2, 0, 1),                            \
                      row_single(5, 4, 4, 1),                            \
                      row_counted(6, port_size, 8, 5, count_cb,          \
                                  &family##_port_data_tbl.hdr))

// ---- Compat-check request and response ----------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_compat_check_req_port_data, 12, nullptr,
                  row_single(4, 4, 0, 1),
                  row_single(40, 4, 4, 1),
                  row_single(41, 4, 8, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_compat_check_req_pc_data, 12, nullptr,
                  row_single(3, 2, 0, 1),
                  row_single(5, 4, 4, 1),
                  row_single(25, 4, 8, 1),
                  row_counted(6, 12, 12, 5, lagm_pc_compat_chk_req_get_sz,
                              &lagm_ipq_compat_check_req_port_data_tbl.hdr));

LAGM_SCHEMA_TABLE(lagm_ipq_compat_check_resp_port_data, 12, nullptr,
                  row_single(42, 4, 0, 1),
                  row_single(8, 4, 4, 1),
                  row_single(43, 4, 8, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_compat_check_resp, 12, lagm_pc_compat_chk_resp_get_sz);

// ---- Map-param requests and response -------------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_map_param_from_channel_req_port_data, 8, nullptr,
                  row_single(4, 4, 0, 1),
                  row_single(40, 4, 4, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_map_param_from_channel_req, 8, lagm_pc_map_param_from_channel_req_get_sz);

LAGM_SCHEMA_TABLE(lagm_ipq_map_param_to_channel_req_port_data, 12, nullptr,
                  row_single(5, 4, 0, 1),
                  row_single(4, 4, 4, 1),
                  row_single(40, 4, 8, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_map_param_to_channel_req, 12, lagm_pc_map_param_to_channel_req_get_sz);

LAGM_SCHEMA_TABLE(lagm_ipq_map_param_resp_port_data, 12, nullptr,
                  row_single(42, 4, 0, 1),
                  row_single(8, 4, 4, 1),
                  row_single(43, 4, 8, 1));

LAGM_PC_DATA_TABLE(lagm_ipq_map_param_resp, 12, lagm_pc_map_param_resp_get_sz);

// ---- LACP type-1 update request ------------------------------------------

// The 100 bytes of tag 19 follow tag 18 directly, inside the 104 bytes.
LAGM_SCHEMA_TABLE(lagm_lacp_tcxm_type1_upd_req_pc_data, 104, nullptr,
                  row_single(18, 4, 0, 1),
                  row_fixed(19, 1, 100, 4, 3));

LAGM_SCHEMA_TABLE(lagm_lacp_tcxm_type1_upd_req_pld, 4, nullptr,
                  row_single(1, 2, 0, 1),
                  row_counted(2, 104, 4, 5, lagm_pld_l2_get_sz,
                              &lagm_lacp_tcxm_type1_upd_req_pc_data_tbl.hdr));

// ---- Internal interface-changed notification -----------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_interface_changed_internal_list, 8, nullptr,
                  row_single(8, 4, 0, 1),
                  row_single(54, 4, 4, 1));

// Tag 50 names two fields; they are told apart by row order.
LAGM_SCHEMA_TABLE(lagm_ipq_interface_changed_internal_pld, 36, nullptr,
                  row_single(5, 4, 0, 1),
                  row_single(27, 2, 4, 1),
                  row_single(47, 1, 6, 1),
                  row_single(48, 4, 8, 1),
                  row_single(49, 8, 12, 1),
                  row_single(50, 4, 20, 1),
                  row_single(50, 4, 24, 1),
                  row_single(51, 4, 28, 1),
                  row_single(52, 4, 32, 1),
                  row_counted(53, 8, 36, 5, lagm_pc_intf_changed_get_sz,
                              &lagm_ipq_interface_changed_internal_list_tbl.hdr));

// ---- FOP-changed notification ---------------------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_fop_changed_pc_data, 16, nullptr,
                  row_single(5, 4, 0, 1),
                  row_single(27, 2, 4, 1),
                  row_single(55, 4, 8, 1),
                  row_single(56, 4, 12, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_fop_changed_pld, 4, nullptr,
                  row_single(1, 4, 0, 1),
                  row_counted(2, 16, 4, 5, lagm_pld_fop_chgd_get_sz,
                              &lagm_ipq_fop_changed_pc_data_tbl.hdr));

// ---- FPC min-links condition update ---------------------------------------

LAGM_SCHEMA_TABLE(lagm_ipq_fpc_minlink_cond_upd_pc_data, 8, nullptr,
                  row_single(2, 4, 0, 1),
                  row_single(3, 4, 4, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_fpc_minlink_cond_upd_pld, 4, nullptr,
                  row_single(0, 4, 0, 1),
                  row_counted(1, 8, 4, 5, lagm_pld_fpc_minlink_cond_upd_get_sz,
                              &lagm_ipq_fpc_minlink_cond_upd_pc_data_tbl.hdr));
