/*
 * FCoE shadow port-channel and line-card message records.
 *
 * The only records whose tables name a default-init callback. The three
 * 137-byte FCoE shadow records are byte-packed; the others have natural
 * alignment. Fields are named by their tags; layout conventions as in
 * lagm_kvs_records.h.
 *
 * Each record type rec_t here has its schema table rec_tbl and its seven
 * record operations (LAGM_RECORD_DECLARE, lagm_record_ops.h).
 *
 * lagm_ipq_lc_set_t ends in a lagm_channel_info_t, which itself ends in a
 * flexible array of port states: the states follow the set's 40-byte
 * fixed part (set->tag42.tag40[i]). GCC and clang accept a struct with a
 * flexible array member as the last member of another struct, in C and
 * in C++, as an extension; the declaration is marked LAGM_EXTENSION
 * (lagm_kvs_common.h), as is every record with a counted array.
 */
#ifndef LAGM_FCOE_LC_RECORDS_H
#define LAGM_FCOE_LC_RECORDS_H

#include "lagm_kvs_common.h"
#include "lagm_kvs_records.h"
#include "lagm_record_ops.h"

/* Lays out two groups of message records with their sizes and offsets checked at compile time,
   then declares the operations for them. In the FCoE group, lists have a fixed number of slots, so
   sizeof covers the whole record. In the line-card group, some records end in a flexible array
   whose length stands in an earlier count field, so sizeof covers the fixed part alone and storage
   must be sized from the count. Smaller records are nested by value in larger ones, so a change to
   an inner struct moves the outer offsets too. */
LAGM_EXTERN_C_BEGIN

/* ---- FCoE shadow group ------------------------------------------------- */

typedef struct lagm_fcoe_shadow_pc_create_req_s {
    uint32_t tag3;
} lagm_fcoe_shadow_pc_create_req_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_create_req_t, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_create_req_t, tag3, 0);

typedef struct vsn2_lagm_fcoe_shadow_pc_delete_req_s {
    uint32_t tag4;
} vsn2_lagm_fcoe_shadow_pc_delete_req_t;
LAGM_ASSERT_SIZE(vsn2_lagm_fcoe_shadow_pc_delete_req_t, 4);
LAGM_ASSERT_OFFSET(vsn2_lagm_fcoe_shadow_pc_delete_req_t, tag4, 0);

/* Sets the list size: 4 + 16 * 4 = 68 bytes. Changing it also moves tag7 and the end of the member
   change request, which holds two such lists. */
#define LAGM_MEMBER_LIST_SLOTS 16

/* The 16 slots take up space whatever tag1 holds, so the list can be nested by value and followed
   by other fields. */
typedef struct lagm_member_list_s {
    uint32_t tag1;
    uint32_t tag2[LAGM_MEMBER_LIST_SLOTS];
} lagm_member_list_t;
LAGM_ASSERT_SIZE(lagm_member_list_t, 68);
LAGM_ASSERT_OFFSET(lagm_member_list_t, tag1, 0);
LAGM_ASSERT_OFFSET(lagm_member_list_t, tag2, 4);

/* Members stand in memory order, not tag order: tag8 to tag10 come before tag6. The first list
   starts after four u32 fields at 16, the second at 16 + 68 = 84, and the record ends at 84 + 68 =
   152. */
typedef struct lagm_fcoe_shadow_pc_mbr_change_req_s {
    uint32_t tag5;
    uint32_t tag8;
    uint32_t tag9;
    uint32_t tag10;
    lagm_member_list_t tag6;
    lagm_member_list_t tag7;
} lagm_fcoe_shadow_pc_mbr_change_req_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_change_req_t, 152);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_change_req_t, tag5, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_change_req_t, tag8, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_change_req_t, tag9, 8);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_change_req_t, tag10, 12);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_change_req_t, tag6, 16);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_change_req_t, tag7, 84);

/* Shared by three packed records; 32 slots take 128 of their 137 bytes, so a new value changes all
   three sizes. */
#define LAGM_FCOE_SHADOW_PORTS 32

/* Packing puts tag12 right behind the single byte, at offset 1; natural alignment would move it to
   4 and grow the record to 140 bytes. The u32 fields are therefore misaligned in an aligned
   record: access them through the struct or memcpy, not through a plain uint32_t pointer. */
typedef struct LAGM_PACKED lagm_fcoe_shadow_pc_mbr_bringup_req_s {
    uint8_t tag11;
    uint32_t tag12;
    uint32_t tag13[LAGM_FCOE_SHADOW_PORTS];
    uint32_t tag14;
} lagm_fcoe_shadow_pc_mbr_bringup_req_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_bringup_req_t, 137);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_req_t, tag11, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_req_t, tag12, 1);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_req_t, tag13, 5);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_req_t, tag14, 133);

/* Same layout as the bring-up request, but with its own tags, 15 to 18, so the two encodings are
   not interchangeable. */
typedef struct LAGM_PACKED lagm_fcoe_shadow_pc_mbr_bringdown_req_s {
    uint8_t tag15;
    uint32_t tag16;
    uint32_t tag17[LAGM_FCOE_SHADOW_PORTS];
    uint32_t tag18;
} lagm_fcoe_shadow_pc_mbr_bringdown_req_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_bringdown_req_t, 137);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_req_t, tag15, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_req_t, tag16, 1);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_req_t, tag17, 5);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_req_t, tag18, 133);

typedef struct lagm_fcoe_shadow_pc_gen_rsp_s {
    uint32_t tag19;
    uint32_t tag20;
    uint32_t tag21;
} lagm_fcoe_shadow_pc_gen_rsp_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_gen_rsp_t, 12);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_gen_rsp_t, tag19, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_gen_rsp_t, tag20, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_gen_rsp_t, tag21, 8);

/* Here the single byte sits between u32 fields: tag22 is still at 0, but tag24 lands on 5 and the
   array on 9, not on 5 as in the requests. 9 + 128 again gives 137. */
typedef struct LAGM_PACKED lagm_fcoe_shadow_pc_mbr_bringup_rsp_s {
    uint32_t tag22;
    uint8_t tag23;
    uint32_t tag24;
    uint32_t tag25[LAGM_FCOE_SHADOW_PORTS];
} lagm_fcoe_shadow_pc_mbr_bringup_rsp_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_bringup_rsp_t, 137);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_rsp_t, tag22, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_rsp_t, tag23, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_rsp_t, tag24, 5);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_rsp_t, tag25, 9);

/* ---- Line-card group --------------------------------------------------- */

typedef struct lagm_port_state_s {
    uint32_t tag26; /* default 0 */
    uint8_t tag27;  /* default 2 */
    /* A zeroed struct does not hold the defaults, since this one is not 0. */
    uint8_t reserved5[3];
} lagm_port_state_t;
/* The three reserved bytes round the state up to 8, the stride of the flexible array in
   lagm_channel_info_t. */
LAGM_ASSERT_SIZE(lagm_port_state_t, 8);
LAGM_ASSERT_OFFSET(lagm_port_state_t, tag26, 0);
LAGM_ASSERT_OFFSET(lagm_port_state_t, tag27, 4);
LAGM_ASSERT_OFFSET(lagm_port_state_t, reserved5, 5);

/* As with the port state, zero filling does not give the defaults, because tag29 starts at 1. */
typedef struct liod_decision_payload_s {
    uint32_t tag28; /* default 0 */
    uint32_t tag29; /* default 1 */
} liod_decision_payload_t;
LAGM_ASSERT_SIZE(liod_decision_payload_t, 8);
LAGM_ASSERT_OFFSET(liod_decision_payload_t, tag28, 0);
LAGM_ASSERT_OFFSET(liod_decision_payload_t, tag29, 4);

/* The fields both forms of the channel information share (offsets 0 to
 * 35), and their checks. */
#define LAGM_CHANNEL_INFO_FIELDS \
    uint8_t tag31;               \
    uint8_t reserved1[3];        \
    uint32_t tag32;              \
    uint32_t tag33;              \
    uint8_t tag34;               \
    uint8_t tag35;               \
    uint16_t tag36;              \
    lagm_u64_a4_t tag37;         \
    uint32_t tag30;              \
    uint32_t tag38;              \
    uint32_t tag39;

/* Applied to both forms below, so that their common first 36 bytes cannot drift apart. tag30
   stands after tag37 in memory despite its lower number. */
#define LAGM_CHANNEL_INFO_CHECK(type)         \
    LAGM_ASSERT_OFFSET(type, tag31, 0);       \
    LAGM_ASSERT_OFFSET(type, reserved1, 1);   \
    LAGM_ASSERT_OFFSET(type, tag32, 4);       \
    LAGM_ASSERT_OFFSET(type, tag33, 8);       \
    LAGM_ASSERT_OFFSET(type, tag34, 12);      \
    LAGM_ASSERT_OFFSET(type, tag35, 13);      \
    LAGM_ASSERT_OFFSET(type, tag36, 14);      \
    LAGM_ASSERT_OFFSET(type, tag37, 16);      \
    LAGM_ASSERT_OFFSET(type, tag30, 24);      \
    LAGM_ASSERT_OFFSET(type, tag38, 28);      \
    LAGM_ASSERT_OFFSET(type, tag39, 32)

/* Channel information, variable form: tag30 port states follow. */
LAGM_EXTENSION typedef struct lagm_channel_info_s {
    /* Set tag30 to match the states really stored behind the struct, as the array carries no
       length of its own. */
    LAGM_CHANNEL_INFO_FIELDS /* tag30: number of port states in tag40 */
    lagm_port_state_t tag40[];
} lagm_channel_info_t;
/* The flexible array adds nothing to sizeof. Three port states need 36 + 3 * 8 = 60 bytes. */
LAGM_ASSERT_SIZE(lagm_channel_info_t, 36);
LAGM_CHANNEL_INFO_CHECK(lagm_channel_info_t);
LAGM_ASSERT_OFFSET(lagm_channel_info_t, tag40, 36);

/* 64 slots of 8 bytes add 512 to the 36 shared bytes, which gives the 548 checked below. */
#define LAGM_CHANNEL_INFO_SLOTS 64

/* Channel information, fixed form: room for 64 8-byte values. */
typedef struct lagm_channel_info_tlv_s {
    LAGM_CHANNEL_INFO_FIELDS
    lagm_u64_a4_t tag40[LAGM_CHANNEL_INFO_SLOTS];
} lagm_channel_info_tlv_t;
LAGM_ASSERT_SIZE(lagm_channel_info_tlv_t, 548);
LAGM_CHANNEL_INFO_CHECK(lagm_channel_info_tlv_t);
/* Offset 36 is not a multiple of 8, so the 64-bit type must have an alignment of at most 4; a
   plain 8-byte aligned integer would push the array to 40. Both forms start tag40 here, but with
   different element types. */
LAGM_ASSERT_OFFSET(lagm_channel_info_tlv_t, tag40, 36);

/* Uses the fixed form of the channel information, since tag43 has to follow it at a constant
   offset, 548, and the whole struct serves as an array element in the list below. */
typedef struct lagm_lc_pc_info_s {
    lagm_channel_info_tlv_t tag42;
    liod_decision_payload_t tag43;
} lagm_lc_pc_info_t;
LAGM_ASSERT_SIZE(lagm_lc_pc_info_t, 556);
LAGM_ASSERT_OFFSET(lagm_lc_pc_info_t, tag42, 0);
LAGM_ASSERT_OFFSET(lagm_lc_pc_info_t, tag43, 548);

LAGM_EXTENSION typedef struct lagm_ipq_lc_pc_list_s {
    uint32_t tag44;
    uint32_t tag45; /* number of entries in tag46 */
    lagm_lc_pc_info_t tag46[];
} lagm_ipq_lc_pc_list_t;
LAGM_ASSERT_SIZE(lagm_ipq_lc_pc_list_t, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_lc_pc_list_t, tag44, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_lc_pc_list_t, tag45, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_lc_pc_list_t, tag46, 8);

/* The channel's port states follow the 40 fixed bytes (see above). */
LAGM_EXTENSION typedef struct lagm_ipq_lc_set_s {
    /* tag42 must stay the last member: its port states run on past the end of the struct and would
       overlap anything placed after it. */
    uint32_t tag41;
    lagm_channel_info_t tag42;
} lagm_ipq_lc_set_t;
/* 4 + 36 fixed bytes. The number of states is in set->tag42.tag30 at offset 28, and state i starts
   at 40 + 8 * i, so a set with three states needs 64 bytes. */
LAGM_ASSERT_SIZE(lagm_ipq_lc_set_t, 40);
LAGM_ASSERT_OFFSET(lagm_ipq_lc_set_t, tag41, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_lc_set_t, tag42, 4);

typedef struct lagm_lc_pc_resp_data_s {
    uint32_t tag47;
    uint32_t tag48;
} lagm_lc_pc_resp_data_t;
LAGM_ASSERT_SIZE(lagm_lc_pc_resp_data_t, 8);
LAGM_ASSERT_OFFSET(lagm_lc_pc_resp_data_t, tag47, 0);
LAGM_ASSERT_OFFSET(lagm_lc_pc_resp_data_t, tag48, 4);

LAGM_EXTENSION typedef struct lagm_ipq_generic_rsp_tlv_s {
    uint32_t tag49;
    uint32_t tag50; /* number of entries in tag51 */
    lagm_lc_pc_resp_data_t tag51[];
} lagm_ipq_generic_rsp_tlv_t;
LAGM_ASSERT_SIZE(lagm_ipq_generic_rsp_tlv_t, 8);
LAGM_ASSERT_OFFSET(lagm_ipq_generic_rsp_tlv_t, tag49, 0);
LAGM_ASSERT_OFFSET(lagm_ipq_generic_rsp_tlv_t, tag50, 4);
LAGM_ASSERT_OFFSET(lagm_ipq_generic_rsp_tlv_t, tag51, 8);

LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_create_req, 1);
LAGM_RECORD_DECLARE(vsn2_lagm_fcoe_shadow_pc_delete_req, 1);
/* Four u32 fields and two nested lists make six; a nested record counts as one field, not by its
   members. */
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_change_req, 6);
LAGM_RECORD_DECLARE(lagm_member_list, 2);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringup_req, 4);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringdown_req, 4);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_gen_rsp, 3);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringup_rsp, 4);
/* Ten shared fields plus tag40 give 11 for both forms; reserved1 is left out. */
LAGM_RECORD_DECLARE(lagm_channel_info, 11);
LAGM_RECORD_DECLARE(lagm_channel_info_tlv, 11);
LAGM_RECORD_DECLARE(lagm_port_state, 2);
LAGM_RECORD_DECLARE(liod_decision_payload, 2);
LAGM_RECORD_DECLARE(lagm_lc_pc_info, 2);
LAGM_RECORD_DECLARE(lagm_ipq_lc_pc_list, 3);
/* Two, because the channel information with its trailing states is a single field of the set. */
LAGM_RECORD_DECLARE(lagm_ipq_lc_set, 2);
LAGM_RECORD_DECLARE(lagm_ipq_generic_rsp_tlv, 3);
LAGM_RECORD_DECLARE(lagm_lc_pc_resp_data, 2);

LAGM_EXTERN_C_END

#endif /* LAGM_FCOE_LC_RECORDS_H */
