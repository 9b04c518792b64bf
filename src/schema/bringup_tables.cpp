// Schema tables of the member bring-up messages: 13 port entries and the
// 13 _pld records that carry a counted list of them.
#include "lagm_bringup_records.h"
#include "schema_rows.h"

using namespace lagm::schema;

LAGM_SCHEMA_TABLE(lagm_protocol_up_req_port_data, 40, nullptr,
                  row_single(8, 4, 0, 1),
                  row_single(9, 4, 4, 1),
                  row_single(10, 4, 8, 1),
                  row_single(11, 2, 12, 1),
                  row_single(12, 4, 16, 1),
                  row_single(13, 6, 20, 1),
                  row_single(14, 4, 28, 1),
                  row_single(15, 4, 32, 1),
                  row_single(16, 4, 36, 1));

LAGM_SCHEMA_TABLE(lagm_protocol_up_resp_port_data, 120, nullptr,
                  row_single(17, 4, 0, 1),
                  row_single(8, 4, 4, 1),
                  row_single(18, 4, 8, 1),
                  row_fixed(19, 1, 100, 12, 3),
                  row_single(20, 4, 112, 1),
                  row_single(21, 4, 116, 1));

// Port entries of two or three u32 fields at offsets 0, 4 and 8.
#define LAGM_PORT_TABLE_2(rec, tag0, tag4) \
    LAGM_SCHEMA_TABLE(rec, 8, nullptr, row_single(tag0, 4, 0, 1), row_single(tag4, 4, 4, 1))
#define LAGM_PORT_TABLE_3(rec, tag0, tag4, tag8)                                     \
    LAGM_SCHEMA_TABLE(rec, 12, nullptr, row_single(tag0, 4, 0, 1),                   \
                      row_single(tag4, 4, 4, 1), row_single(tag8, 4, 8, 1))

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
#define LAGM_PLD_TABLE(rec, port)                                             \
    LAGM_SCHEMA_TABLE(rec, 4, nullptr, row_single(3, 2, 0, 1),                \
                      row_counted(7, sizeof(port##_t), 4, 5, lagm_pld_l1_get_sz, \
                                  &port##_tbl.hdr))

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
