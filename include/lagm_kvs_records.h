/*
 * Port-channel database records: the 170-byte channel record that every
 * query fills, its 7-byte member entry, and the pc_data / port_data records
 * of the stored payloads. Each record type <rec>_t has its schema table
 * <rec>_tbl and its seven operations (lagm_record_ops.h).
 *
 * Layouts are fixed: every size and field offset is checked at compile
 * time. lagm_kvs_info_t and lagm_kvs_member_info_t are byte-packed; the
 * others have natural alignment, with the bytes no field describes held by
 * explicit reserved members. Multi-byte values are in native byte order.
 *
 * Counted arrays are flexible array members: their elements follow the
 * record's fixed part, so sizeof(<rec>_t) is the fixed part alone and a
 * record with n elements takes sizeof(<rec>_t) + n * sizeof(element).
 * ISO C++ has no flexible array members: each such record is declared
 * LAGM_EXTENSION (lagm_kvs_common.h), which GCC and clang accept quietly
 * under -pedantic, in C and in C++.
 */
#ifndef LAGM_KVS_RECORDS_H
#define LAGM_KVS_RECORDS_H

#include "lagm_kvs_common.h"
#include "lagm_record_ops.h"

LAGM_EXTERN_C_BEGIN

/* An 8-byte value that sits at an offset that is a multiple of 4 only.
 * The reduced alignment keeps the record layouts identical on x86-64 and
 * on 32-bit PowerPC, whose ABIs both align uint64_t to 8. Use such a
 * member by value: a uint64_t reference or pointer to it (a C++ template
 * taking const T &, for example) assumes 8-byte alignment, which
 * -fsanitize=alignment reports. */
typedef uint64_t lagm_u64_a4_t __attribute__((aligned(4)));

/* One member entry of a channel record (7 bytes, packed). */
typedef struct LAGM_PACKED lagm_kvs_member_info_s {
    uint32_t if_index;  /* ifIndex of the member port */
    uint8_t state;      /* 1 active; 0x40 counted only on request */
    uint8_t membership; /* 3: configured but not an operational member */
    uint8_t rbh;        /* the member's rbh value */
} lagm_kvs_member_info_t;
LAGM_ASSERT_SIZE(lagm_kvs_member_info_t, 7);
LAGM_ASSERT_OFFSET(lagm_kvs_member_info_t, if_index, 0);
LAGM_ASSERT_OFFSET(lagm_kvs_member_info_t, state, 4);
LAGM_ASSERT_OFFSET(lagm_kvs_member_info_t, membership, 5);
LAGM_ASSERT_OFFSET(lagm_kvs_member_info_t, rbh, 6);

#define LAGM_KVS_MAX_MEMBERS 16

/* The record of one port-channel (170 bytes, packed). There is no tag 9. */
typedef struct LAGM_PACKED lagm_kvs_info_s {
    uint32_t tag1;
    uint16_t ptn_id;      /* partition of the channel */
    uint32_t pc_if_index; /* ifIndex of the channel: the record's identity */
    uint32_t tag4;
    uint32_t mode;        /* 5 LACP active, 6 LACP passive */
    uint32_t num_members; /* valid entries at the start of members */
    uint32_t tag7;
    lagm_kvs_member_info_t members[LAGM_KVS_MAX_MEMBERS];
    uint32_t tag10;
    uint32_t tag11;
    uint32_t tag12; /* default 1 */
    uint32_t tag13; /* default 16 */
    uint32_t tag14; /* default 8 */
    uint32_t tag15; /* default 0 */
    uint32_t tag16;
    uint32_t fpc_minlink_suspend;
} lagm_kvs_info_t;
LAGM_ASSERT_SIZE(lagm_kvs_info_t, 170);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag1, 0);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, ptn_id, 4);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, pc_if_index, 6);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag4, 10);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, mode, 14);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, num_members, 18);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag7, 22);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, members, 26);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag10, 138);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag11, 142);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag12, 146);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag13, 150);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag14, 154);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag15, 158);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, tag16, 162);
LAGM_ASSERT_OFFSET(lagm_kvs_info_t, fpc_minlink_suspend, 166);

/* One member port of a stored pc_data record (8 bytes). */
typedef struct lagm_kvs_info_port_data_s {
    uint32_t if_index;
    uint8_t state;
    uint8_t membership;
    uint8_t rbh;
    uint8_t reserved7;
} lagm_kvs_info_port_data_t;
LAGM_ASSERT_SIZE(lagm_kvs_info_port_data_t, 8);
LAGM_ASSERT_OFFSET(lagm_kvs_info_port_data_t, if_index, 0);
LAGM_ASSERT_OFFSET(lagm_kvs_info_port_data_t, state, 4);
LAGM_ASSERT_OFFSET(lagm_kvs_info_port_data_t, membership, 5);
LAGM_ASSERT_OFFSET(lagm_kvs_info_port_data_t, rbh, 6);
LAGM_ASSERT_OFFSET(lagm_kvs_info_port_data_t, reserved7, 7);

/* One port-channel of a stored payload: 64 fixed bytes, then num_port_data
 * port_data records. */
LAGM_EXTENSION typedef struct lagm_kvs_info_pc_data_s {
    uint32_t tag28;
    uint16_t ptn_id;
    uint8_t reserved6[2];
    uint32_t pc_if_index;
    uint32_t tag26;
    uint32_t mode;
    uint32_t num_members;
    uint32_t tag32;
    uint32_t tag33;
    uint32_t tag34;
    uint32_t tag35;
    uint32_t tag36;
    uint32_t tag37;
    uint32_t tag38;
    uint32_t tag39;
    uint32_t fpc_minlink_suspend;
    uint16_t num_port_data;
    uint8_t reserved62[2];
    lagm_kvs_info_port_data_t port_data[];
} lagm_kvs_info_pc_data_t;
LAGM_ASSERT_SIZE(lagm_kvs_info_pc_data_t, 64);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag28, 0);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, ptn_id, 4);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, reserved6, 6);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, pc_if_index, 8);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag26, 12);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, mode, 16);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, num_members, 20);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag32, 24);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag33, 28);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag34, 32);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag35, 36);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag36, 40);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag37, 44);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag38, 48);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, tag39, 52);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, fpc_minlink_suspend, 56);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, num_port_data, 60);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, reserved62, 62);
LAGM_ASSERT_OFFSET(lagm_kvs_info_pc_data_t, port_data, 64);

/* The fields that a stored pc_data record and the channel record share,
 * as X(pc_data member, channel record member) pairs in the order of both
 * records; each pair has one type. A record read fills the channel record
 * from them, a writer goes the other way. Not in it: tag28 and tag1 (each
 * in one layout only) and the members (port_data records, at most 16 of
 * them, to member entries: if_index, state, membership, rbh). */
#define LAGM_KVS_PC_DATA_RECORD_FIELDS(X)                                       \
    X(ptn_id, ptn_id)                                                           \
    X(pc_if_index, pc_if_index)                                                 \
    X(tag26, tag4)                                                              \
    X(mode, mode)                                                               \
    X(num_members, num_members)                                                 \
    X(tag32, tag7)                                                              \
    X(tag33, tag10)                                                             \
    X(tag34, tag11)                                                             \
    X(tag35, tag12)                                                             \
    X(tag36, tag13)                                                             \
    X(tag37, tag14)                                                             \
    X(tag38, tag15)                                                             \
    X(tag39, tag16)                                                             \
    X(fpc_minlink_suspend, fpc_minlink_suspend)

#define LAGM_KVS_RMU_PORTS 32

/* One port-channel of the lacp_rmu payload (320 bytes, 32 port slots). */
typedef struct lagm_kvs_info_to_rmu_pc_data_s {
    uint32_t tag28;
    uint32_t tag59;
    uint16_t tag29;
    uint8_t reserved10[2];
    uint32_t tag5;
    uint32_t tag26;
    uint32_t tag30;
    uint32_t tag31;
    uint32_t tag32;
    uint32_t tag33;
    uint32_t tag34;
    uint32_t tag35;
    uint32_t tag36;
    uint32_t tag37;
    uint32_t tag38;
    uint32_t tag39;
    uint16_t tag3;
    uint8_t reserved62[2];
    lagm_kvs_info_port_data_t tag6[LAGM_KVS_RMU_PORTS];
} lagm_kvs_info_to_rmu_pc_data_t;
LAGM_ASSERT_SIZE(lagm_kvs_info_to_rmu_pc_data_t, 320);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag28, 0);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag59, 4);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag29, 8);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, reserved10, 10);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag5, 12);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag26, 16);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag30, 20);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag31, 24);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag32, 28);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag33, 32);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag34, 36);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag35, 40);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag36, 44);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag37, 48);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag38, 52);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag39, 56);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag3, 60);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, reserved62, 62);
LAGM_ASSERT_OFFSET(lagm_kvs_info_to_rmu_pc_data_t, tag6, 64);

/* The lacp_rmu payload: a u32 record count, then that many records. */
LAGM_EXTENSION typedef struct lagm_kvs_info_lacp_rmu_s {
    uint32_t tag1;
    lagm_kvs_info_to_rmu_pc_data_t tag2[];
} lagm_kvs_info_lacp_rmu_t;
LAGM_ASSERT_SIZE(lagm_kvs_info_lacp_rmu_t, 4);
LAGM_ASSERT_OFFSET(lagm_kvs_info_lacp_rmu_t, tag1, 0);
LAGM_ASSERT_OFFSET(lagm_kvs_info_lacp_rmu_t, tag2, 4);

LAGM_RECORD_DECLARE(lagm_kvs_info, 16);
LAGM_RECORD_DECLARE(lagm_kvs_member_info, 4);
LAGM_RECORD_DECLARE(lagm_kvs_info_pc_data, 17);
LAGM_RECORD_DECLARE(lagm_kvs_info_port_data, 4);
LAGM_RECORD_DECLARE(lagm_kvs_info_lacp_rmu, 2);
LAGM_RECORD_DECLARE(lagm_kvs_info_to_rmu_pc_data, 17);

/* The channel record's fields whose default is not 0. */
#define LAGM_KVS_INFO_DEFAULT_TAG12 1u
#define LAGM_KVS_INFO_DEFAULT_TAG13 16u
#define LAGM_KVS_INFO_DEFAULT_TAG14 8u

/*
 * Gives a channel record its defaults: all 170 bytes 0, then tag12 = 1,
 * tag13 = 16 and tag14 = 8 (tag15 stays 0). The record reads give every
 * record these defaults before they fill it.
 *
 * @param[out] rec  A lagm_kvs_info_t (170 writable bytes, any alignment);
 *                  null: nothing is written.
 * @return 0, always.
 */
LAGM_API int lagm_kvs_info_init(void *rec);

LAGM_EXTERN_C_END

#endif /* LAGM_KVS_RECORDS_H */
