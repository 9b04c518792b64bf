// Schema tables of the FCoE shadow and line-card messages, the only tables
// that name a default-init callback.
#include "lagm_fcoe_lc_records.h"
#include "schema_plans.h"
#include "schema_rows.h"

// ---- FCoE shadow group -----------------------------------------------------

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_create_req, lagm_tlv_default_init,
                  LAGM_FIELD(3, tag3, 1));

LAGM_SCHEMA_TABLE(vsn2_lagm_fcoe_shadow_pc_delete_req, lagm_tlv_default_init,
                  LAGM_FIELD(4, tag4, 1));

LAGM_SCHEMA_TABLE(lagm_member_list, lagm_tlv_default_init,
                  LAGM_FIELD(1, tag1, 1),
                  LAGM_FIXED_ARRAY(2, tag2, 3));

// Rows by ascending tag: the offsets are out of order on purpose.
LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_change_req, lagm_tlv_default_init,
                  LAGM_FIELD(5, tag5, 1),
                  LAGM_NESTED_RECORD(6, tag6, 0, lagm_member_list),
                  LAGM_NESTED_RECORD(7, tag7, 0, lagm_member_list),
                  LAGM_FIELD(8, tag8, 1),
                  LAGM_FIELD(9, tag9, 1),
                  LAGM_FIELD(10, tag10, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_bringup_req, lagm_tlv_default_init,
                  LAGM_FIELD(11, tag11, 0),
                  LAGM_FIELD(12, tag12, 1),
                  LAGM_FIXED_ARRAY(13, tag13, 3),
                  LAGM_FIELD(14, tag14, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_bringdown_req, lagm_tlv_default_init,
                  LAGM_FIELD(15, tag15, 0),
                  LAGM_FIELD(16, tag16, 1),
                  LAGM_FIXED_ARRAY(17, tag17, 3),
                  LAGM_FIELD(18, tag18, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_gen_rsp, lagm_tlv_default_init,
                  LAGM_FIELD(19, tag19, 1),
                  LAGM_FIELD(20, tag20, 1),
                  LAGM_FIELD(21, tag21, 1));

LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_bringup_rsp, lagm_tlv_default_init,
                  LAGM_FIELD(22, tag22, 1),
                  LAGM_FIELD(23, tag23, 0),
                  LAGM_FIELD(24, tag24, 1),
                  LAGM_FIXED_ARRAY(25, tag25, 3));

// ---- Line-card group ---------------------------------------------------------

LAGM_SCHEMA_TABLE(lagm_port_state, lagm_port_state_default_init,
                  LAGM_FIELD(26, tag26, 0),
                  LAGM_FIELD(27, tag27, 0));

LAGM_SCHEMA_TABLE(liod_decision_payload, liod_decision_payload_default_init,
                  LAGM_FIELD(28, tag28, 0),
                  LAGM_FIELD(29, tag29, 0));

// The rows both forms of the channel information share. The count (tag 30,
// offset 24) is listed eighth, after offsets 0 to 16.
#define LAGM_CHANNEL_INFO_ROWS       \
    LAGM_FIELD(31, tag31, 0),        \
    LAGM_FIELD(32, tag32, 0),        \
    LAGM_FIELD(33, tag33, 0),        \
    LAGM_FIELD(34, tag34, 0),        \
    LAGM_FIELD(35, tag35, 0),        \
    LAGM_FIELD(36, tag36, 0),        \
    LAGM_FIELD(37, tag37, 0),        \
    LAGM_FIELD(30, tag30, 0),        \
    LAGM_FIELD(38, tag38, 0),        \
    LAGM_FIELD(39, tag39, 0)

LAGM_SCHEMA_TABLE(lagm_channel_info, lagm_tlv_default_init,
                  LAGM_CHANNEL_INFO_ROWS,
                  LAGM_COUNTED_RECORDS(40, tag40, 4, lagm_channel_info_get_sz,
                                       lagm_port_state));

LAGM_SCHEMA_TABLE(lagm_channel_info_tlv, lagm_tlv_default_init,
                  LAGM_CHANNEL_INFO_ROWS,
                  LAGM_FIXED_ARRAY(40, tag40, 2));

LAGM_SCHEMA_TABLE(lagm_lc_pc_info, lagm_tlv_default_init,
                  LAGM_NESTED_RECORD(42, tag42, 0, lagm_channel_info_tlv),
                  LAGM_NESTED_RECORD(43, tag43, 0, liod_decision_payload));

LAGM_SCHEMA_TABLE(lagm_ipq_lc_pc_list, lagm_tlv_default_init,
                  LAGM_FIELD(44, tag44, 1),
                  LAGM_FIELD(45, tag45, 1),
                  LAGM_COUNTED_RECORDS(46, tag46, 4, lagm_ipq_lc_pc_list_get_sz,
                                       lagm_lc_pc_info));

// The channel information ends at the record size: its port states follow
// the fixed part of the set.
LAGM_SCHEMA_TABLE(lagm_ipq_lc_set, lagm_tlv_default_init,
                  LAGM_FIELD(41, tag41, 0),
                  LAGM_NESTED_RECORD(42, tag42, 0, lagm_channel_info));

LAGM_SCHEMA_TABLE(lagm_lc_pc_resp_data, lagm_tlv_default_init,
                  LAGM_FIELD(47, tag47, 1),
                  LAGM_FIELD(48, tag48, 1));

LAGM_SCHEMA_TABLE(lagm_ipq_generic_rsp_tlv, lagm_tlv_default_init,
                  LAGM_FIELD(49, tag49, 1),
                  LAGM_FIELD(50, tag50, 1),
                  LAGM_COUNTED_RECORDS(51, tag51, 4, lagm_ipq_generic_rsp_tlv_get_sz,
                                       lagm_lc_pc_resp_data));

LAGM_SCHEMA_PLANS(fcoe_lc_plans, LAGM_FCOE_LC_RECORDS);
