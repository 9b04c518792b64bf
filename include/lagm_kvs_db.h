/*
 * Library start-up, database naming and record keys.
 *
 * When liblagm_kvs is loaded into a process it asks the partition service
 * for the process's own partition, asks the publisher client for that
 * partition's port-channel database name (kept in lagm_kvs_name) and
 * registers with the publisher. A refused registration aborts the process.
 *
 * If the publisher client has no name for the partition, lagm_kvs_name
 * stays the empty string; reads of the database then fail with the store's
 * own code (no database of that name).
 */
#ifndef LAGM_KVS_DB_H
#define LAGM_KVS_DB_H

#include "lagm_kvs_common.h"

LAGM_EXTERN_C_BEGIN

#define LAGM_KVS_NAME_SIZE 128u /* 127 characters and the NUL */
#define LAGM_KVS_BASE_NAME "lagm_kvs"

/*
 * 1 once the library's load-time start-up has run, 0 before.
 *
 * Written once, by the start-up, before any call of the library can be
 * made; read-only for clients.
 */
extern LAGM_API uint32_t lagm_kvs_init_done;

/*
 * Name of the own partition's port-channel database: at most 127
 * characters and a NUL, the empty string when the publisher client had no
 * name for the partition.
 *
 * Set by the start-up. lagm_get_all_port_channels_ptn points it at another
 * partition's database while it runs and sets it back (to the own
 * partition's name, fetched again) before it returns; no other call
 * changes it. Read-only for clients.
 */
extern LAGM_API char lagm_kvs_name[LAGM_KVS_NAME_SIZE];

/*
 * Record key: byte 0 the key kind, bytes 1-3 zero, bytes 4-7 a 32-bit
 * value, most significant byte first. As a number: kind << 56 | value.
 * The two markers are keys with a fixed value part (the _VALUE constants);
 * their stored values are not read.
 */
#define LAGM_KVS_KEY_SIZE 8u
#define LAGM_KVS_KEY_PC_INFO 0x37u              /* old-layout record by pc ifIndex */
#define LAGM_KVS_KEY_PC_MBR_MAP 0x3au           /* membership entry by port ifIndex */
#define LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP 0x3bu    /* marker: membership entries kept */
#define LAGM_KVS_KEY_PC_INFO_V2 0x41u           /* v2 payload by pc ifIndex */
#define LAGM_KVS_KEY_GLOBAL_VERSION_2 0x42u     /* marker: version-2 layout */
#define LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE 0xaabbccddu
#define LAGM_KVS_GLOBAL_VERSION_2_VALUE 0xabbccddau

/* The initializer of a record key's LAGM_KVS_KEY_SIZE bytes, of kind and
 * a u32 value (value is evaluated four times):
 *   uint8_t key[LAGM_KVS_KEY_SIZE] = LAGM_KVS_RECORD_KEY(kind, value); */
#define LAGM_KVS_RECORD_KEY(kind, value)                                        \
    {(uint8_t)(kind), 0, 0, 0, (uint8_t)((uint32_t)(value) >> 24),              \
     (uint8_t)((uint32_t)(value) >> 16), (uint8_t)((uint32_t)(value) >> 8),     \
     (uint8_t)(value)}

/*
 * Elements of a membership entry's value, a TLV array (kind 0x3a; also what
 * get_pc_index_from_tlv_array reads). An element of type 1 is skipped,
 * whatever its length. An element of type 2 names the port's channel: its
 * first 4 bytes hold the channel's ifIndex in the host's byte order, and of
 * several the last one counts. Any other type, or a type-2 element shorter
 * than 4 bytes, makes the whole entry invalid.
 */
#define LAGM_KVS_MBR_ELEM_SKIP 1u
#define LAGM_KVS_MBR_ELEM_CHANNEL 2u
#define LAGM_KVS_MBR_ELEM_CHANNEL_MIN_LEN 4u

/*
 * Composes the version-2 record key of a channel as a number.
 *
 * @param[in] pc_if_index  ifIndex of the port-channel; any value.
 * @return 0x41 << 56 | pc_if_index. Reads nothing and cannot fail.
 */
LAGM_API uint64_t lagm_compose_kvs_key_pc_info_v2(uint32_t pc_if_index);

/*
 * Tells whether the own database keeps membership entries: whether the
 * marker key (kind 0x3b, value LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE) reads in
 * lagm_kvs_name.
 *
 * @return 1 when the store's read of the key succeeds; 0 when it fails,
 *         whatever its code (absent, no database, a failed backend).
 * @par Ownership
 *   Nothing is allocated or handed out.
 */
LAGM_API int lagm_check_global_pc_mbr_map_key_exists(void);

/*
 * Tells whether the own database is of the version-2 layout: whether the
 * marker key (kind 0x42, value LAGM_KVS_GLOBAL_VERSION_2_VALUE) reads in
 * lagm_kvs_name.
 *
 * @return 1 when the store's read of the key succeeds; 0 when it fails,
 *         whatever its code.
 * @par Ownership
 *   Nothing is allocated or handed out.
 */
LAGM_API int lagm_check_global_version_2_key_exists(void);

LAGM_EXTERN_C_END

#endif /* LAGM_KVS_DB_H */
