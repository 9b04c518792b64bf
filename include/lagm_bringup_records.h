/*
 * Member bring-up message records.
 *
 * Each of the 13 messages is a _pld record (a u16 entry count, bytes 2-3
 * reserved, then the entries from offset 4) over its own kind of port
 * entry. Fields are named by their tags; layout conventions as in
 * lagm_kvs_records.h.
 *
 * Each record type rec_t here has its schema table rec_tbl and its seven
 * record operations (LAGM_RECORD_DECLARE, lagm_record_ops.h).
 */
#ifndef LAGM_BRINGUP_RECORDS_H
#define LAGM_BRINGUP_RECORDS_H

#include "lagm_kvs_common.h"
#include "lagm_record_ops.h"

/* Lays out, for C and C++ alike, the in-memory form of the bring-up messages. Port entry structs
   come first, because the message macro needs their complete types for its flexible arrays; the
   declarations of tables and operations come last and refer to both. A message and its entries
   form one contiguous block, so entry i starts at 4 + i * sizeof(entry). Size and offset
   assertions pin every struct, so a layout change stops the build instead of silently shifting
   data. */
LAGM_EXTERN_C_BEGIN

/* ---- Port entries ------------------------------------------------------ */

typedef struct lagm_protocol_up_req_port_data_s {
    uint32_t tag8;
    uint32_t tag9;
    uint32_t tag10;
    uint16_t tag11;
    /* Names the gap the compiler would leave anyway: tag11 ends at byte 14 and the 4-byte aligned
       tag12 cannot start before 16. Being a member, it can be cleared and checked by name. */
    uint8_t reserved14[2];
    uint32_t tag12;
    uint8_t tag13[6]; /* one 6-byte value */
    /* tag13 covers bytes 20 to 25, so two more bytes bring tag14 to the 4-byte boundary at 28. */
    uint8_t reserved26[2];
    uint32_t tag14;
    uint32_t tag15;
    uint32_t tag16;
} lagm_protocol_up_req_port_data_t;
/* The size is also the array stride: with 40-byte entries, entry 2 of a message starts at 4 + 2 *
   40 = 84. The last field ends at 36 + 4 = 40, so there is no tail padding. */
LAGM_ASSERT_SIZE(lagm_protocol_up_req_port_data_t, 40);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag9, 4);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag10, 8);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag11, 12);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, reserved14, 14);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag12, 16);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag13, 20);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, reserved26, 26);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag14, 28);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag15, 32);
LAGM_ASSERT_OFFSET(lagm_protocol_up_req_port_data_t, tag16, 36);

/* A multiple of 4, which lets tag20 follow the array without padding at 12 + 100 = 112. Another
   value changes the entry's size and trips the assertions below; 101, for instance, would move
   tag20 to 116 and grow the entry to 124 bytes. */
#define LAGM_PROTOCOL_UP_RESP_BYTES 100

typedef struct lagm_protocol_up_resp_port_data_s {
    /* A tag number does not fix an offset: tag8 is at 0 in the request entry but at 4 here, behind
       tag17. Access entries through their own type, not by casting one kind to another. */
    uint32_t tag17;
    uint32_t tag8;
    uint32_t tag18;
    uint8_t tag19[LAGM_PROTOCOL_UP_RESP_BYTES];
    uint32_t tag20;
    uint32_t tag21;
} lagm_protocol_up_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_protocol_up_resp_port_data_t, 120);
LAGM_ASSERT_OFFSET(lagm_protocol_up_resp_port_data_t, tag17, 0);
LAGM_ASSERT_OFFSET(lagm_protocol_up_resp_port_data_t, tag8, 4);
LAGM_ASSERT_OFFSET(lagm_protocol_up_resp_port_data_t, tag18, 8);
LAGM_ASSERT_OFFSET(lagm_protocol_up_resp_port_data_t, tag19, 12);
LAGM_ASSERT_OFFSET(lagm_protocol_up_resp_port_data_t, tag20, 112);
LAGM_ASSERT_OFFSET(lagm_protocol_up_resp_port_data_t, tag21, 116);

/* Identified by tag4 where the protocol-up entries carry tag8. Only tag9 keeps the offset it has
   in the up request, 4. */
typedef struct lagm_protocol_dn_req_port_data_s {
    uint32_t tag4;
    uint32_t tag9;
    uint32_t tag24;
} lagm_protocol_dn_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_protocol_dn_req_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_protocol_dn_req_port_data_t, tag4, 0);
LAGM_ASSERT_OFFSET(lagm_protocol_dn_req_port_data_t, tag9, 4);
LAGM_ASSERT_OFFSET(lagm_protocol_dn_req_port_data_t, tag24, 8);

/* At 8 bytes this is one of the two smallest entries here; a message with 3 of them takes 4 + 3 *
   8 = 28 bytes. */
typedef struct lagm_protocol_dn_resp_port_data_s {
    uint32_t tag17;
    uint32_t tag4;
} lagm_protocol_dn_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_protocol_dn_resp_port_data_t, 8);
LAGM_ASSERT_OFFSET(lagm_protocol_dn_resp_port_data_t, tag17, 0);
LAGM_ASSERT_OFFSET(lagm_protocol_dn_resp_port_data_t, tag4, 4);

typedef struct lagm_rx_hw_enabled_req_port_data_s {
    uint32_t tag8;
    uint32_t tag18;
    uint32_t tag22;
} lagm_rx_hw_enabled_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_rx_hw_enabled_req_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_rx_hw_enabled_req_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_rx_hw_enabled_req_port_data_t, tag18, 4);
LAGM_ASSERT_OFFSET(lagm_rx_hw_enabled_req_port_data_t, tag22, 8);

/* Leaves out the request's tag18 and tag22 and puts tag17 first, so tag8 moves from offset 0 to 4. */
typedef struct lagm_rx_hw_enabled_resp_port_data_s {
    uint32_t tag17;
    uint32_t tag8;
} lagm_rx_hw_enabled_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_rx_hw_enabled_resp_port_data_t, 8);
LAGM_ASSERT_OFFSET(lagm_rx_hw_enabled_resp_port_data_t, tag17, 0);
LAGM_ASSERT_OFFSET(lagm_rx_hw_enabled_resp_port_data_t, tag8, 4);

/* Same members at the same offsets as the rx request entry, yet a distinct type with its own table
   and operations, so a change to one does not carry over to the other. */
typedef struct lagm_tx_hw_en_di_req_port_data_s {
    uint32_t tag8;
    uint32_t tag18;
    uint32_t tag22;
} lagm_tx_hw_en_di_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_tx_hw_en_di_req_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_tx_hw_en_di_req_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_tx_hw_en_di_req_port_data_t, tag18, 4);
LAGM_ASSERT_OFFSET(lagm_tx_hw_en_di_req_port_data_t, tag22, 8);

/* Unlike the rx response entry, this one also carries tag22, which stays at offset 8 as in its
   request. */
typedef struct lagm_tx_hw_en_di_resp_port_data_s {
    uint32_t tag17;
    uint32_t tag8;
    uint32_t tag22;
} lagm_tx_hw_en_di_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_tx_hw_en_di_resp_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_tx_hw_en_di_resp_port_data_t, tag17, 0);
LAGM_ASSERT_OFFSET(lagm_tx_hw_en_di_resp_port_data_t, tag8, 4);
LAGM_ASSERT_OFFSET(lagm_tx_hw_en_di_resp_port_data_t, tag22, 8);

typedef struct lagm_hw_en_di_notif_port_data_s {
    uint32_t tag8;
    uint32_t tag18;
    uint32_t tag22;
} lagm_hw_en_di_notif_port_data_t;
LAGM_ASSERT_SIZE(lagm_hw_en_di_notif_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_hw_en_di_notif_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_hw_en_di_notif_port_data_t, tag18, 4);
LAGM_ASSERT_OFFSET(lagm_hw_en_di_notif_port_data_t, tag22, 8);

/* Members follow offset order, not tag order: tag5 comes after tag8. */
typedef struct lagm_fcoe_shadow_pc_mbr_bringup_req_port_data_s {
    uint32_t tag8;
    uint32_t tag5;
    uint32_t tag26;
} lagm_fcoe_shadow_pc_mbr_bringup_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_bringup_req_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_req_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_req_port_data_t, tag5, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_req_port_data_t, tag26, 8);

/* Differs from its request only in the last word, tag23 instead of tag26. It has no leading tag17,
   unlike the protocol and rx/tx responses above. */
typedef struct lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data_s {
    uint32_t tag8;
    uint32_t tag5;
    uint32_t tag23;
} lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data_t, tag5, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data_t, tag23, 8);

typedef struct lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data_s {
    uint32_t tag8;
    uint32_t tag5;
    uint32_t tag26;
} lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data_t, tag5, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data_t, tag26, 8);

typedef struct lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data_s {
    uint32_t tag8;
    uint32_t tag5;
    uint32_t tag23;
} lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data_t;
LAGM_ASSERT_SIZE(lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data_t, 12);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data_t, tag8, 0);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data_t, tag5, 4);
LAGM_ASSERT_OFFSET(lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data_t, tag23, 8);

/* ---- Messages ------------------------------------------------------------
 * All 13 share one layout; the macro defines and checks each of them. */
#define LAGM_BRINGUP_PLD(rec, port)               \
    LAGM_EXTENSION typedef struct rec##_s {       \
        uint16_t tag3;                            \
        uint8_t reserved[2];                      \
        port##_t tag7[];                          \
    } rec##_t;                                    \
    LAGM_ASSERT_SIZE(rec##_t, 4);                 \
    LAGM_ASSERT_OFFSET(rec##_t, tag3, 0);         \
    LAGM_ASSERT_OFFSET(rec##_t, reserved, 2);     \
    LAGM_ASSERT_OFFSET(rec##_t, tag7, 4)

/* Both arguments are base names: the macro appends _s and _t itself. sizeof gives 4 whatever the
   count, so storage for n entries is 4 + n * sizeof(entry), here 124 bytes for 3. Assigning one
   such struct to another copies just the fixed 4 bytes, not the entries. */
LAGM_BRINGUP_PLD(lagm_protocol_up_req_pld, lagm_protocol_up_req_port_data);
/* With the largest u16 count, 65535, this message reaches 4 + 65535 * 120 = 7864204 bytes, which
   still fits a 32-bit size. */
LAGM_BRINGUP_PLD(lagm_protocol_up_resp_pld, lagm_protocol_up_resp_port_data);
LAGM_BRINGUP_PLD(lagm_protocol_dn_req_pld, lagm_protocol_dn_req_port_data);
LAGM_BRINGUP_PLD(lagm_protocol_dn_resp_pld, lagm_protocol_dn_resp_port_data);
LAGM_BRINGUP_PLD(lagm_rx_hw_enabled_req_pld, lagm_rx_hw_enabled_req_port_data);
LAGM_BRINGUP_PLD(lagm_rx_hw_enabled_resp_pld, lagm_rx_hw_enabled_resp_port_data);
LAGM_BRINGUP_PLD(lagm_tx_hw_en_di_req_pld, lagm_tx_hw_en_di_req_port_data);
LAGM_BRINGUP_PLD(lagm_tx_hw_en_di_resp_pld, lagm_tx_hw_en_di_resp_port_data);
LAGM_BRINGUP_PLD(lagm_hw_en_di_notif_pld, lagm_hw_en_di_notif_port_data);
/* The _pld suffix keeps this apart from lagm_fcoe_shadow_pc_mbr_bringup_req_t in
   lagm_fcoe_lc_records.h, a packed 137-byte record of a different layout. */
LAGM_BRINGUP_PLD(lagm_fcoe_shadow_pc_mbr_bringup_req_pld,
                 lagm_fcoe_shadow_pc_mbr_bringup_req_port_data);
LAGM_BRINGUP_PLD(lagm_fcoe_shadow_pc_mbr_bringup_resp_pld,
                 lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data);
LAGM_BRINGUP_PLD(lagm_fcoe_shadow_pc_mbr_bringdown_req_pld,
                 lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data);
LAGM_BRINGUP_PLD(lagm_fcoe_shadow_pc_mbr_bringdown_resp_pld,
                 lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data);

/* The number equals the record's tagged members, here tag3 and tag7. Reserved bytes do not count,
   and the entry array counts once however many entries it holds. */
LAGM_RECORD_DECLARE(lagm_protocol_up_req_pld, 2);
/* Nine of the struct's eleven members, as the two reserved ones are left out. Keep the number in
   step when a tagged field is added or removed. */
LAGM_RECORD_DECLARE(lagm_protocol_up_req_port_data, 9);
LAGM_RECORD_DECLARE(lagm_protocol_up_resp_pld, 2);
/* The 100-byte tag19 counts as one field, which gives 6. */
LAGM_RECORD_DECLARE(lagm_protocol_up_resp_port_data, 6);
LAGM_RECORD_DECLARE(lagm_protocol_dn_req_pld, 2);
LAGM_RECORD_DECLARE(lagm_protocol_dn_req_port_data, 3);
LAGM_RECORD_DECLARE(lagm_protocol_dn_resp_pld, 2);
LAGM_RECORD_DECLARE(lagm_protocol_dn_resp_port_data, 2);
LAGM_RECORD_DECLARE(lagm_rx_hw_enabled_req_pld, 2);
LAGM_RECORD_DECLARE(lagm_rx_hw_enabled_req_port_data, 3);
LAGM_RECORD_DECLARE(lagm_rx_hw_enabled_resp_pld, 2);
LAGM_RECORD_DECLARE(lagm_rx_hw_enabled_resp_port_data, 2);
LAGM_RECORD_DECLARE(lagm_tx_hw_en_di_req_pld, 2);
LAGM_RECORD_DECLARE(lagm_tx_hw_en_di_req_port_data, 3);
LAGM_RECORD_DECLARE(lagm_tx_hw_en_di_resp_pld, 2);
LAGM_RECORD_DECLARE(lagm_tx_hw_en_di_resp_port_data, 3);
LAGM_RECORD_DECLARE(lagm_hw_en_di_notif_pld, 2);
LAGM_RECORD_DECLARE(lagm_hw_en_di_notif_port_data, 3);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringup_req_pld, 2);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringup_req_port_data, 3);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringup_resp_pld, 2);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data, 3);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringdown_req_pld, 2);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data, 3);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringdown_resp_pld, 2);
LAGM_RECORD_DECLARE(lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data, 3);

/* Closes the block opened by LAGM_EXTERN_C_BEGIN in C++. Both macros are empty in C, so a C build
   alone would not reveal a missing one. */
LAGM_EXTERN_C_END

#endif /* LAGM_BRINGUP_RECORDS_H */
