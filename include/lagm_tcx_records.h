/*
 * Cross-chassis and notification message records.
 *
 * The compat-check and map-param messages are lists of per-channel pc_data
 * records, each followed by its own port_data records (u16 count at offset
 * 0, bytes 2-3 reserved). The LACP type-1 update, interface-changed, FOP-
 * changed and FPC min-links messages are single records with one counted
 * list. Fields are named by their tags; layout conventions as in
 * lagm_kvs_records.h.
 *
 * Each record type rec_t here has its schema table rec_tbl and its seven
 * record operations (LAGM_RECORD_DECLARE, lagm_record_ops.h).
 */
#ifndef LAGM_TCX_RECORDS_H
#define LAGM_TCX_RECORDS_H

#include "lagm_kvs_common.h"
#include "lagm_kvs_records.h"
#include "lagm_record_ops.h"

LAGM_EXTERN_C_BEGIN

/* The per-channel entry of the compat-check response and the map-param
 * messages: the u16 count of its port_data records (tag3), bytes 2-3
 * reserved, tag5, then the port_data records from offset 8. The macro
 * defines and checks each of them. */
#define LAGM_TCX_PC_DATA(rec, port)               \
    LAGM_EXTENSION typedef struct rec##_s {       \
        uint16_t tag3;                            \
        uint8_t reserved[2];                      \
        uint32_t tag5;                            \
        port##_t tag6[];                          \
    } rec##_t;                                    \
    LAGM_ASSERT_SIZE(rec##_t, 8);                 \
    LAGM_ASSERT_OFFSET(rec##_t, tag3, 0);         \
    LAGM_ASSERT_OFFSET(rec##_t, reserved, 2);     \
    LAGM_ASSERT_OFFSET(rec##_t, tag5, 4);         \
    LAGM_ASSERT_OFFSET(rec##_t, tag6, 8)

/* ---- Compat-check request ---------------------------------------------- */

typedef struct lagm_ipq_compat_check_req_port_data_s {
    uint32_t tag4;
    uint32_t tag40;
    uint32_t tag41;
} lagm_ipq_compat_check_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_compat_check_req_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_port_data_t, tag4, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_port_data_t, tag40, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_port_data_t, tag41, 8);

LAGM_EXTENSION typedef struct lagm_ipq_compat_check_req_pc_data_s {
    uint16_t tag3; /* number of port_data records in tag6 */
    uint8_t reserved[2];
    uint32_t tag5;
    uint32_t tag25;
    lagm_ipq_compat_check_req_port_data_t tag6[];
} lagm_ipq_compat_check_req_pc_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_compat_check_req_pc_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_pc_data_t, tag3, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_pc_data_t, reserved, 2);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_pc_data_t, tag5, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_pc_data_t, tag25, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_req_pc_data_t, tag6, 12);

/* ---- Compat-check response --------------------------------------------- */

typedef struct lagm_ipq_compat_check_resp_port_data_s {
    uint32_t tag42;
    uint32_t tag8;
    uint32_t tag43;
} lagm_ipq_compat_check_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_compat_check_resp_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_resp_port_data_t, tag42, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_resp_port_data_t, tag8, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_compat_check_resp_port_data_t, tag43, 8);

LAGM_TCX_PC_DATA(lagm_ipq_compat_check_resp_pc_data,
                 lagm_ipq_compat_check_resp_port_data);

/* ---- Map-param request from a channel ---------------------------------- */

typedef struct lagm_ipq_map_param_from_channel_req_port_data_s {
    uint32_t tag4;
    uint32_t tag40;
} lagm_ipq_map_param_from_channel_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_map_param_from_channel_req_port_data_t, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_from_channel_req_port_data_t, tag4, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_from_channel_req_port_data_t, tag40, 4);

LAGM_TCX_PC_DATA(lagm_ipq_map_param_from_channel_req_pc_data,
                 lagm_ipq_map_param_from_channel_req_port_data);

/* ---- Map-param request to a channel ------------------------------------ */

typedef struct lagm_ipq_map_param_to_channel_req_port_data_s {
    uint32_t tag5;
    uint32_t tag4;
    uint32_t tag40;
} lagm_ipq_map_param_to_channel_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_map_param_to_channel_req_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_to_channel_req_port_data_t, tag5, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_to_channel_req_port_data_t, tag4, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_to_channel_req_port_data_t, tag40, 8);

LAGM_TCX_PC_DATA(lagm_ipq_map_param_to_channel_req_pc_data,
                 lagm_ipq_map_param_to_channel_req_port_data);

/* ---- Map-param response ------------------------------------------------ */

typedef struct lagm_ipq_map_param_resp_port_data_s {
    uint32_t tag42;
    uint32_t tag8;
    uint32_t tag43;
} lagm_ipq_map_param_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_map_param_resp_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_resp_port_data_t, tag42, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_resp_port_data_t, tag8, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_map_param_resp_port_data_t, tag43, 8);

LAGM_TCX_PC_DATA(lagm_ipq_map_param_resp_pc_data,
                 lagm_ipq_map_param_resp_port_data);

/* ---- LACP type-1 update request ---------------------------------------- */

#define LAGM_TCXM_TYPE1_BYTES 100

/* tag19 follows tag18 directly, so the 100 bytes stay inside the 104-byte
 * record (the list of the request steps 104 bytes per entry). */
typedef struct lagm_lacp_tcxm_type1_upd_req_pc_data_s {
    uint32_t tag18;
    uint8_t tag19[LAGM_TCXM_TYPE1_BYTES];
} lagm_lacp_tcxm_type1_upd_req_pc_data_t;
LAGM_ASSERT_SIZE(lagm_lacp_tcxm_type1_upd_req_pc_data_t, 104);
LAGM_ASSERT_OFFSET(lagm_lacp_tcxm_type1_upd_req_pc_data_t, tag18, 0);
LAGM_ASSERT_OFFSET(lagm_lacp_tcxm_type1_upd_req_pc_data_t, tag19, 4);

LAGM_EXTENSION typedef struct lagm_lacp_tcxm_type1_upd_req_pld_s {
    uint16_t tag1; /* number of entries in tag2 */
    uint8_t reserved[2];
    lagm_lacp_tcxm_type1_upd_req_pc_data_t tag2[];
} lagm_lacp_tcxm_type1_upd_req_pld_t;
LAGM_ASSERT_SIZE(lagm_lacp_tcxm_type1_upd_req_pld_t, 4);
LAGM_ASSERT_OFFSET(lagm_lacp_tcxm_type1_upd_req_pld_t, tag1, 0);
LAGM_ASSERT_OFFSET(lagm_lacp_tcxm_type1_upd_req_pld_t, reserved, 2);
LAGM_ASSERT_OFFSET(lagm_lacp_tcxm_type1_upd_req_pld_t, tag2, 4);

/* ---- Internal interface-changed notification --------------------------- */

typedef struct lagm_ipq_interface_changed_internal_list_s {
    uint32_t tag8;  /* the entry's value */
    uint32_t tag54; /* the entry kind */
} lagm_ipq_interface_changed_internal_list_t;
LAGM_ASSERT_SIZE(lagm_ipq_interface_changed_internal_list_t, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_list_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_list_t, tag54, 4);

/* Two fields carry tag 50: tag50 (offset 20) first, then tag50_2. */
LAGM_EXTENSION typedef struct lagm_ipq_interface_changed_internal_pld_s {
    uint32_t tag5;
    uint16_t tag27;
    uint8_t tag47;
    uint8_t reserved7;
    uint32_t tag48;
    lagm_u64_a4_t tag49;
    uint32_t tag50;
    uint32_t tag50_2;
    uint32_t tag51;
    uint32_t tag52; /* number of entries in tag53 */
    lagm_ipq_interface_changed_internal_list_t tag53[];
} lagm_ipq_interface_changed_internal_pld_t;
LAGM_ASSERT_SIZE(lagm_ipq_interface_changed_internal_pld_t, 36);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag5, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag27, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag47, 6);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, reserved7, 7);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag48, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag49, 12);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag50, 20);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag50_2, 24);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag51, 28);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag52, 32);
LAGM_ASSERT_OFFSET(lagm_ipq_interface_changed_internal_pld_t, tag53, 36);

/* ---- FOP-changed notification ------------------------------------------ */

typedef struct lagm_ipq_fop_changed_pc_data_s {
    uint32_t tag5;
    uint16_t tag27;
    uint8_t reserved6[2];
    uint32_t tag55;
    uint32_t tag56;
} lagm_ipq_fop_changed_pc_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_fop_changed_pc_data_t, 16);
LAGM_ASSERT_OFFSET(lagm_ipq_fop_changed_pc_data_t, tag5, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_fop_changed_pc_data_t, tag27, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_fop_changed_pc_data_t, reserved6, 6);
LAGM_ASSERT_OFFSET(lagm_ipq_fop_changed_pc_data_t, tag55, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_fop_changed_pc_data_t, tag56, 12);

LAGM_EXTENSION typedef struct lagm_ipq_fop_changed_pld_s {
    uint32_t tag1; /* number of entries in tag2 */
    lagm_ipq_fop_changed_pc_data_t tag2[];
} lagm_ipq_fop_changed_pld_t;
LAGM_ASSERT_SIZE(lagm_ipq_fop_changed_pld_t, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_fop_changed_pld_t, tag1, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_fop_changed_pld_t, tag2, 4);

/* ---- FPC min-links condition update ------------------------------------ */

typedef struct lagm_ipq_fpc_minlink_cond_upd_pc_data_s {
    uint32_t tag2;
    uint32_t tag3;
} lagm_ipq_fpc_minlink_cond_upd_pc_data_t;
LAGM_ASSERT_SIZE(lagm_ipq_fpc_minlink_cond_upd_pc_data_t, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_fpc_minlink_cond_upd_pc_data_t, tag2, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_fpc_minlink_cond_upd_pc_data_t, tag3, 4);

LAGM_EXTENSION typedef struct lagm_ipq_fpc_minlink_cond_upd_pld_s {
    uint32_t tag0; /* number of entries in tag1 */
    lagm_ipq_fpc_minlink_cond_upd_pc_data_t tag1[];
} lagm_ipq_fpc_minlink_cond_upd_pld_t;
LAGM_ASSERT_SIZE(lagm_ipq_fpc_minlink_cond_upd_pld_t, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_fpc_minlink_cond_upd_pld_t, tag0, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_fpc_minlink_cond_upd_pld_t, tag1, 4);

LAGM_RECORD_DECLARE(lagm_ipq_compat_check_req_pc_data, 4);
LAGM_RECORD_DECLARE(lagm_ipq_compat_check_req_port_data, 3);
LAGM_RECORD_DECLARE(lagm_ipq_compat_check_resp_pc_data, 3);
LAGM_RECORD_DECLARE(lagm_ipq_compat_check_resp_port_data, 3);
LAGM_RECORD_DECLARE(lagm_ipq_map_param_from_channel_req_pc_data, 3);
LAGM_RECORD_DECLARE(lagm_ipq_map_param_from_channel_req_port_data, 2);
LAGM_RECORD_DECLARE(lagm_ipq_map_param_to_channel_req_pc_data, 3);
LAGM_RECORD_DECLARE(lagm_ipq_map_param_to_channel_req_port_data, 3);
LAGM_RECORD_DECLARE(lagm_ipq_map_param_resp_pc_data, 3);
LAGM_RECORD_DECLARE(lagm_ipq_map_param_resp_port_data, 3);
LAGM_RECORD_DECLARE(lagm_lacp_tcxm_type1_upd_req_pld, 2);
LAGM_RECORD_DECLARE(lagm_lacp_tcxm_type1_upd_req_pc_data, 2);
LAGM_RECORD_DECLARE(lagm_ipq_interface_changed_internal_pld, 10);
LAGM_RECORD_DECLARE(lagm_ipq_interface_changed_internal_list, 2);
LAGM_RECORD_DECLARE(lagm_ipq_fop_changed_pld, 2);
LAGM_RECORD_DECLARE(lagm_ipq_fop_changed_pc_data, 4);
LAGM_RECORD_DECLARE(lagm_ipq_fpc_minlink_cond_upd_pld, 2);
LAGM_RECORD_DECLARE(lagm_ipq_fpc_minlink_cond_upd_pc_data, 2);

LAGM_EXTERN_C_END

#endif /* LAGM_TCX_RECORDS_H */
