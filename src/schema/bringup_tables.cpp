// Schema tables of the member bring-up messages: 13 port entries and the
// 13 _pld records that carry a counted list of them.
#include "lagm_bringup_records.h"
#include "schema_plans.h"
#include "schema_rows.h"

LAGM_SCHEMA_TABLE(lagm_protocol_up_req_port_data, nullptr,
                  LAGM_FIELD(8, tag8, 1),
                  LAGM_FIELD(9, tag9, 1),
                  LAGM_FIELD(10, tag10, 1),
                  LAGM_FIELD(11, tag11, 1),
                  LAGM_FIELD(12, tag12, 1),
                  LAGM_FIELD(13, tag13, 1),
                  LAGM_FIELD(14, tag14, 1),
                  LAGM_FIELD(15, tag15, 1),
                  LAGM_FIELD(16, tag16, 1));

LAGM_SCHEMA_TABLE(lagm_protocol_up_resp_port_data, nullptr,
                  LAGM_FIELD(17, tag17, 1),
                  LAGM_FIELD(8, tag8, 1),
                  LAGM_FIELD(18, tag18, 1),
                  LAGM_FIXED_ARRAY(19, tag19, 3),
                  LAGM_FIELD(20, tag20, 1),
                  LAGM_FIELD(21, tag21, 1));

// Port entries of two or three fields, each named by its tag (tag<t>).
#define LAGM_PORT_TABLE_2(rec, t0, t1) \
    LAGM_SCHEMA_TABLE(rec, nullptr, LAGM_FIELD(t0, tag##t0, 1), LAGM_FIELD(t1, tag##t1, 1))
#define LAGM_PORT_TABLE_3(rec, t0, t1, t2)                                            \
    LAGM_SCHEMA_TABLE(rec, nullptr, LAGM_FIELD(t0, tag##t0, 1), LAGM_FIELD(t1, tag##t1, 1), \
                      LAGM_FIELD(t2, tag##t2, 1))

LAGM_PORT_TABLE_3(lagm_protocol_dn_req_port_data, 4, 9, 24);
LAGM_PORT_TABLE_2(lagm_protocol_dn_resp_port_data, 17, 4);
LAGM_PORT_TABLE_3(lagm_rx_hw_enabled_req_port_data, 8, 18, 22);
LAGM_PORT_TABLE_2(lagm_rx_hw_enabled_resp_port_data, 17, 8);
LAGM_PORT_TABLE_3(lagm_tx_hw_en_di_req_port_data, 8, 18, 22);
LAGM_PORT_TABLE_3(lagm_tx_hw_en_di_resp_port_data, 17, 8, 22);
LAGM_PORT_TABLE_3(lagm_hw_en_di_notif_port_data, 8, 18, 22);
LAGM_PORT_TABLE_3(lagm_fcoe_shadow_pc_mbr_bringup_req_port_data, 8, 5, 26);
LAGM_PORT_TABLE_3(lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data, 8, 5, 23);
LAGM_PORT_TABLE_3(lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data, 8, 5, 26);
LAGM_PORT_TABLE_3(lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data, 8, 5, 23);

// A message: the u16 count (tag 3), then its port entries (tag 7).
#define LAGM_PLD_TABLE(rec, port)                                 \
    LAGM_SCHEMA_TABLE(rec, nullptr, LAGM_FIELD(3, tag3, 1),       \
                      LAGM_COUNTED_RECORDS(7, tag7, 5, lagm_pld_l1_get_sz, port))

LAGM_PLD_TABLE(lagm_protocol_up_req_pld, lagm_protocol_up_req_port_data);
LAGM_PLD_TABLE(lagm_protocol_up_resp_pld, lagm_protocol_up_resp_port_data);
LAGM_PLD_TABLE(lagm_protocol_dn_req_pld, lagm_protocol_dn_req_port_data);
LAGM_PLD_TABLE(lagm_protocol_dn_resp_pld, lagm_protocol_dn_resp_port_data);
LAGM_PLD_TABLE(lagm_rx_hw_enabled_req_pld, lagm_rx_hw_enabled_req_port_data);
LAGM_PLD_TABLE(lagm_rx_hw_enabled_resp_pld, lagm_rx_hw_enabled_resp_port_data);
LAGM_PLD_TABLE(lagm_tx_hw_en_di_req_pld, lagm_tx_hw_en_di_req_port_data);
LAGM_PLD_TABLE(lagm_tx_hw_en_di_resp_pld, lagm_tx_hw_en_di_resp_port_data);
LAGM_PLD_TABLE(lagm_hw_en_di_notif_pld, lagm_hw_en_di_notif_port_data);
LAGM_PLD_TABLE(lagm_fcoe_shadow_pc_mbr_bringup_req_pld,
               lagm_fcoe_shadow_pc_mbr_bringup_req_port_data);
LAGM_PLD_TABLE(lagm_fcoe_shadow_pc_mbr_bringup_resp_pld,
               lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data);
LAGM_PLD_TABLE(lagm_fcoe_shadow_pc_mbr_bringdown_req_pld,
               lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data);
LAGM_PLD_TABLE(lagm_fcoe_shadow_pc_mbr_bringdown_resp_pld,
               lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data);

LAGM_SCHEMA_PLANS(bringup_plans, LAGM_BRINGUP_RECORDS);
