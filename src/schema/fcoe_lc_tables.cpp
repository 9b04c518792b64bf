// Schema tables of the FCoE shadow and line-card messages, the only tables
// that name a default-init callback.
#include "lagm_fcoe_lc_records.h"
#include "schema_rows.h"

using namespace lagm::schema;

// ---- FCoE shadow group -----------------------------------------------------

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_create_req, 4, lagm_tlv_default_init,
                  row_single(3, 4, 0, 1));

LAGM_SCHEMA_TABLE(vsn2_lagm_fcoe_shadow_pc_delete_req, 4, lagm_tlv_default_init,
                  row_single(4, 4, 0, 1));

LAGM_SCHEMA_TABLE(lagm_member_list, 68, lagm_tlv_default_init,
                  row_single(1, 4, 0, 1),
                  row_fixed(2, 4, 16, 4, 3));

// Rows by ascending tag: the offsets are out of order on purpose.
LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_change_req, 152, lagm_tlv_default_init,
                  row_single(5, 4, 0, 1),
                  row_record(6, 68, 16, 0, &lagm_member_list_tbl.hdr),
                  row_record(7, 68, 84, 0, &lagm_member_list_tbl.hdr),
                  row_single(8, 4, 4, 1),
                  row_single(9, 4, 8, 1),
                  row_single(10, 4, 12, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_bringup_req, 137, lagm_tlv_default_init,
                  row_single(11, 1, 0, 0),
                  row_single(12, 4, 1, 1),
                  row_fixed(13, 4, 32, 5, 3),
                  row_single(14, 4, 133, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_bringdown_req, 137, lagm_tlv_default_init,
                  row_single(15, 1, 0, 0),
                  row_single(16, 4, 1, 1),
                  row_fixed(17, 4, 32, 5, 3),
                  row_single(18, 4, 133, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_gen_rsp, 12, lagm_tlv_default_init,
                  row_single(19, 4, 0, 1),
                  row_single(20, 4, 4, 1),
                  row_single(21, 4, 8, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_bringup_rsp, 137, lagm_tlv_default_init,
                  row_single(22, 4, 0, 1),
                  row_single(23, 1, 4, 0),
                  row_single(24, 4, 5, 1),
                  row_fixed(25, 4, 32, 9, 3));

// ---- Line-card group ---------------------------------------------------------

LAGM_SCHEMA_TABLE(lagm_port_state, 8, lagm_port_state_default_init,
                  row_single(26, 4, 0, 0),
                  row_single(27, 1, 4, 0));

LAGM_SCHEMA_TABLE(liod_decision_payload, 8, liod_decision_payload_default_init,
                  row_single(28, 4, 0, 0),
                  row_single(29, 4, 4, 0));

// The count (tag 30, offset 24) is listed eighth, after offsets 0 to 16.
#define LAGM_CHANNEL_INFO_ROWS               \
    row_single(31, 1, 0, 0),                 \
    row_single(32, 4, 4, 0),                 \
    row_single(33, 4, 8, 0),                 \
    row_single(34, 1, 12, 0),                \
    row_single(35, 1, 13, 0),                \
    row_single(36, 2, 14, 0),                \
    row_single(37, 8, 16, 0),                \
    row_single(30, 4, 24, 0),                \
    row_single(38, 4, 28, 0),                \
    row_single(39, 4, 32, 0)

LAGM_SCHEMA_TABLE(lagm_channel_info, 36, lagm_tlv_default_init,
                  LAGM_CHANNEL_INFO_ROWS,
                  row_counted(40, 8, 36, 4, lagm_channel_info_get_sz,
                              &lagm_port_state_tbl.hdr));

LAGM_SCHEMA_TABLE(lagm_channel_info_tlv, 548, lagm_tlv_default_init,
                  LAGM_CHANNEL_INFO_ROWS,
                  row_fixed(40, 8, 64, 36, 2));

LAGM_SCHEMA_TABLE(lagm_lc_pc_info, 556, lagm_tlv_default_init,
                  row_record(42, 548, 0, 0, &lagm_channel_info_tlv_tbl.hdr),
                  row_record(43, 8, 548, 0, &liod_decision_payload_tbl.hdr));

LAGM_SCHEMA_TABLE(lagm_ipq_lc_pc_list, 8, lagm_tlv_default_init,
                  row_single(44, 4, 0, 1),
                  row_single(45, 4, 4, 1),
                  row_counted(46, 556, 8, 4, lagm_ipq_lc_pc_list_get_sz,
                              &lagm_lc_pc_info_tbl.hdr));

// The channel information ends at the record size: its port states follow
// the fixed part of the set.
LAGM_SCHEMA_TABLE(lagm_ipq_lc_set, 40, lagm_tlv_default_init,
                  row_single(41, 4, 0, 0),
                  row_record(42, 36, 4, 0, &lagm_channel_info_tbl.hdr));

LAGM_SCHEMA_TABLE(lagm_lc_pc_resp_data, 8, lagm_tlv_default_init,
                  row_single(47, 4, 0, 1),
                  row_single(48, 4, 4, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_generic_rsp_tlv, 8, lagm_tlv_default_init,
                  row_single(49, 4, 0, 1),
                  row_single(50, 4, 4, 1),
                  row_counted(51, 8, 8, 4, lagm_ipq_generic_rsp_tlv_get_sz,
                              &lagm_lc_pc_resp_data_tbl.hdr));
