/*
 * Queries against the port-channel database: the record of one
 * port-channel, the channel of a port, the configured members of a slot,
 * enumerations, member and hif questions, and the cross-chassis
 * consistency parameters of a channel.
 *
 * Statuses are unsigned 32-bit: 0 is success, also for a query that found
 * nothing; LAGM_ERR_INVALID a bad argument or stored data that does not
 * match the request; 1 exhausted memory (and, where said, a failed record
 * read); codes of the store (kvs.h: KVS_ERR_NO_ENTRY and KVS_ERR_NO_MORE
 * mean "absent") and of the TLV engine pass through unchanged. Exhausted
 * memory is never reported as success or as absence, except by the
 * queries whose result is an answer (lagm_is_hifpc: no hif member).
 *
 * Records passed in are the caller's. Arrays and buffers an operation
 * allocates for its caller come from malloc; the caller releases them with
 * free, also after a failure. Nothing is printed except the line of
 * lagm_get_num_lacp_pcs.
 *
 * Database choice: lagm_get_pc_info, lagm_get_pc_info_v1,
 * lagm_get_pc_for_port and lagm_get_pc_for_config_port each fetch the
 * partition service type once per process (a fetched 0 is fetched again).
 * For type 1 they read the database of the partition in the record's
 * ptn_id, otherwise the own database (lagm_kvs_name). The layout markers
 * are always read in the own database.
 *
 * Threads: no locks. Single-record reads may run in several threads at
 * once. lagm_get_all_port_channels_ptn rewrites lagm_kvs_name while it
 * runs, so no other query may run meanwhile; two walks of one database
 * (the old-layout scans, the enumerations) must not interleave.
 *
 * Where stored data is malformed the queries refuse it rather than read
 * beyond it:
 *   - a record's num_members above 16: every member walk stops after the
 *     16 entries the record holds;
 *   - a membership entry (kind 0x3a) whose value is not a TLV array lying
 *     wholly inside the stored value, has an element type other than 1 or
 *     2, or a type-2 element shorter than 4 bytes: LAGM_ERR_INVALID;
 *   - a membership entry without a type-2 element names no channel: the
 *     port lookups report no hit, the slot queries skip that port;
 *   - an old-layout value longer than 170 bytes: its first 170 bytes count;
 *   - a pc_data record with more than 16 port_data records: the first 16
 *     become the member entries;
 *   - a value datum the store hands back without bytes where bytes are
 *     needed: LAGM_ERR_INVALID.
 */
#ifndef LAGM_KVS_QUERY_H
#define LAGM_KVS_QUERY_H

#include "lagm_kvs_common.h"
#include "lagm_kvs_records.h"

LAGM_EXTERN_C_BEGIN

/* A received message (ipq.h). */
struct ipq_msg;

/* ---- Port-channel record read ----------------------------------------- */

/*
 * Reads the record of channel record->pc_if_index (and, for partition
 * service type 1, of partition record->ptn_id) in whichever layout the own
 * database announces: version-2 (marker key 0x42 present) or old.
 * On 0 all 170 bytes are replaced; on any other result the record is
 * unchanged. Store codes pass through (KVS_ERR_NO_ENTRY or KVS_ERR_NO_MORE:
 * no such channel). A version-2 value is decoded into a working buffer,
 * every record of it checked before the record is filled: a value from
 * which no payload decodes (empty, a record that does not decode, also
 * after records that do, or a count beyond the records present) gives 0
 * with the record unchanged (no payload: nothing to report); a decoded
 * payload without a pc_data record (count 0, or a value of 1 to 3 bytes,
 * which unpacks to a count word only) gives LAGM_ERR_INVALID; exhausted
 * memory while decoding gives 1, not 0, so that a caller never takes the
 * unchanged record for a record that was read. The first pc_data record
 * fills; a stored record of another channel: LAGM_ERR_INVALID.
 */
LAGM_API uint32_t lagm_get_pc_info(lagm_kvs_info_t *record);

/* The old layout only: the raw record under key kind 0x37. Fields beyond a
 * stored value shorter than 170 bytes keep their defaults. */
LAGM_API uint32_t lagm_get_pc_info_v1(lagm_kvs_info_t *record);

/*
 * Reads the version-2 entry of pc_if_index from database name (null: the
 * own database) and decodes it with lagm_kvs_info_payload_to_struct_v2
 * into *unpacked (null on entry to have the buffer allocated; the caller
 * frees it) and *unpacked_size. The decoder's own result is not passed on:
 * the caller judges by the buffer it gets (0 and no buffer, *unpacked as
 * on entry: no record, as for a value of 1 to 3 bytes or one from which
 * no payload decodes); only exhausted memory while decoding gives 1.
 * Store codes pass through; a value datum without bytes gives
 * LAGM_ERR_INVALID.
 */
LAGM_API uint32_t lagm_get_pc_info_v2(uint32_t pc_if_index, const char *name,
                                      void **unpacked, uint32_t *unpacked_size);

/*
 * Copies the first pc_data record of an unpacked payload into record as
 * the version-2 correspondence lays down (ptn_id, the channel fields and
 * up to 16 port_data records as member entries); nothing else of record is
 * written. Does nothing when the payload's count word is 0. Always 0.
 * unpacked must hold the whole first pc_data record with its port_data
 * records, as the decoder lays it out.
 */
LAGM_API int lagm_kvs_fill_info_from_pld(const void *unpacked, lagm_kvs_info_t *record);

/*
 * Decodes a stored v2 payload and fills record from it (no defaults given
 * first, no pc_if_index compared). Returns the decoder's result; a buffer
 * the decoder hands back together with an error is still filled from, when
 * it holds a whole pc_data record and memory did not run out. A null
 * record: LAGM_ERR_INVALID.
 */
LAGM_API uint32_t lagm_convert_tlv_pld_to_pc_kvs_info(const void *payload, uint32_t len,
                                                      lagm_kvs_info_t *record);

/* Walking aids over an unpacked payload: the byte after a pc_data record's
 * last port_data record (the record + 64 + 8 x num_port_data), and the next
 * port_data record (the record + 8). No checks. */
LAGM_API lagm_kvs_info_pc_data_t *
lagm_kvs_pld_get_next_pc_data(const lagm_kvs_info_pc_data_t *pc_data);
LAGM_API lagm_kvs_info_port_data_t *
lagm_kvs_pld_get_next_port_data(const lagm_kvs_info_port_data_t *port_data);

/*
 * Parses an old-layout record notification: the database payload (after
 * the publisher's header, to the end of the message payload) is the TLV
 * encoding of one lagm_kvs_info_t, decoded into a record allocated for the
 * caller in *record (null on entry; a record of the caller's is refused by
 * the engine with TLVU_ERR_ARG, nothing written). LAGM_ERR_INVALID for a
 * null argument or a message with no payload after a complete publisher
 * header; else the conversion's result.
 */
LAGM_API uint32_t lagm_parse_pc_info_update(const struct ipq_msg *msg,
                                            lagm_kvs_info_t **record);

/*
 * Parses a version-2 record notification: the database payload is a v2
 * payload, decoded into a buffer allocated for the caller in *unpacked,
 * which must be null on entry (the operation takes no buffer size, so a
 * caller's buffer is refused with LAGM_ERR_INVALID, nothing written).
 * Returns LAGM_ERR_INVALID as lagm_parse_pc_info_update, else the decoder's
 * result. The buffer's size is not reported.
 */
LAGM_API uint32_t lagm_parse_pc_info_update_v2(const struct ipq_msg *msg, void **unpacked);

/* ---- Port-to-channel lookup ------------------------------------------- */

/* Element of the slot queries' arrays. */
typedef struct lagm_cfg_pc_mbr {
    uint32_t pc_if_index; /* channel in which the port is configured */
    uint32_t if_index;    /* the port */
} lagm_cfg_pc_mbr_t;
LAGM_ASSERT_SIZE(lagm_cfg_pc_mbr_t, 8);
LAGM_ASSERT_OFFSET(lagm_cfg_pc_mbr_t, pc_if_index, 0);
LAGM_ASSERT_OFFSET(lagm_cfg_pc_mbr_t, if_index, 4);

/*
 * Reads the channel of a membership entry's TLV array: 0 with *pc_if_index
 * set to the last type-2 element's value, or untouched when there is none;
 * LAGM_ERR_INVALID for an element type other than 1 or 2, a type-2 element
 * shorter than 4 bytes, or a null argument; the engine's code when the walk
 * fails. The array carries no length: the caller guarantees that it is a
 * well-formed array lying wholly in memory it may read (as
 * tlv_array_check accepts it); the library's own callers check first.
 */
LAGM_API uint32_t get_pc_index_from_tlv_array(const void *array, uint32_t *pc_if_index);

/*
 * The channel of a port. On entry record->ptn_id names the partition for
 * service type 1 and record->pc_if_index is set to 0. Hit: the channel's
 * whole record is copied over *record, status 0. No hit: status 0,
 * pc_if_index 0, the other bytes as the caller left them.
 * lagm_get_pc_for_port skips members whose membership is 3 (configured,
 * not operational); lagm_get_pc_for_config_port takes them. A lookup
 * whose membership entry reads costs three keyed reads (membership entry,
 * version-2 marker, channel record). When that read fails, the membership
 * marker (0x3b) of the own database decides: present, the port is in no
 * channel (0 for the two absent codes, else the read's code); absent, the
 * old scan below answers.
 */
LAGM_API uint32_t lagm_get_pc_for_port(uint32_t port_if_index, lagm_kvs_info_t *record);
LAGM_API uint32_t lagm_get_pc_for_config_port(uint32_t port_if_index, lagm_kvs_info_t *record);

/*
 * Scans of the own database, first record in walk order that lists the
 * port: lagm_get_pc_for_port_old over old-layout records (kind 0x37,
 * membership 3 skipped), lagm_get_pc_for_config_port_old over version-2
 * records (kind 0x41; one that does not decode lists no port). Record
 * contract as above; ptn_id is not read. Exhausted memory while decoding
 * a record: 1, no hit.
 */
LAGM_API uint32_t lagm_get_pc_for_port_old(uint32_t port_if_index, lagm_kvs_info_t *record);
LAGM_API uint32_t lagm_get_pc_for_config_port_old(uint32_t port_if_index,
                                                  lagm_kvs_info_t *record);

/* The ports the slot queries below probe, and so the ports a configured
 * member can be found at: 0 to these of a slot / of a sat slot. */
#define LAGM_KVS_SLOT_PORT_MAX 126u
#define LAGM_KVS_SAT_SLOT_PORT_MAX 62u

/*
 * Every configured port of a line-card slot (ports 0 to 126) or sat slot
 * (ports 0 to 62), from the own database's membership entries, one keyed
 * read per port. *count := entries found; when not 0, *members receives a
 * malloc array of exactly that many, in ascending port order. Nothing found:
 * 0, count 0, *members untouched. A failed read skips its port, except that
 * a read that fails with 1 (exhausted memory) fails the call with 1, and
 * the last port's failure with a code other than the two absent codes fails
 * the call. On failure the count is 0 (and *members null when the result
 * array could not be allocated).
 */
LAGM_API uint32_t lagm_get_all_cfg_pc_mbr_for_slot(uint32_t slot, uint16_t *count,
                                                   lagm_cfg_pc_mbr_t **members);
LAGM_API uint32_t lagm_get_all_cfg_pc_mbr_for_sat_slot(uint32_t sat_slot, uint16_t *count,
                                                       lagm_cfg_pc_mbr_t **members);

/* ---- Enumerations ------------------------------------------------------ */

/* Most records an enumeration gathers. */
#define LAGM_KVS_MAX_ENUM_RECORDS 768u
/* Channel numbers 0 to 4095. */
#define LAGM_KVS_MAX_CHANNEL_NUM 4095u

/*
 * Every version-2 record (kind 0x41) of the own database, in walk order.
 * *count := records gathered (0 on entry); when the walk ends normally with
 * records, *records receives a malloc array of exactly *count records.
 * Nothing found: 0, count 0, *records untouched. A 769th record, or an
 * entry without bytes: LAGM_ERR_INVALID (count as gathered, no array).
 * A store code that ends the walk passes through (count as gathered, no
 * array). An entry from which no payload decodes is listed with the
 * record's defaults. Exhausted memory: 1, with count 0 when the working
 * array of 768 records is refused, with the count gathered so far and no
 * array when decoding an entry runs out of it, or with the count gathered
 * and *records null when the result array is refused.
 */
LAGM_API uint32_t lagm_get_all_port_channels(uint32_t *count, lagm_kvs_info_t **records);

/* As lagm_get_all_port_channels for partition ptn_id's database when the
 * partition service type (fetched on every call) is 1; lagm_kvs_name is
 * pointed at that database for the call and reset to the own one after. */
LAGM_API uint32_t lagm_get_all_port_channels_ptn(uint32_t ptn_id, uint32_t *count,
                                                 lagm_kvs_info_t **records);

/* As lagm_get_all_port_channels, listing only LACP channels (mode 5 or 6),
 * also those without members. */
LAGM_API uint32_t lagm_get_all_lacp_port_channels(uint32_t *count, lagm_kvs_info_t **records);

/* Counts the LACP channels with at least one member and prints
 * " lagm_get_num_lacp_pcs Num lacp pc <count> \n" when the walk ends
 * (normally or with a store code of a step). A walk that cannot start
 * prints nothing and returns the store's code, count 0. An entry of any
 * kind without a value datum: LAGM_ERR_INVALID, count as counted, nothing
 * printed; exhausted memory while decoding an entry: 1, likewise. A
 * version-2 value datum without bytes, or one from which no payload
 * decodes, is not counted. */
LAGM_API uint32_t lagm_get_num_lacp_pcs(uint32_t *count);

/* The highest channel number (4095 down to 0) whose record reads as absent
 * (KVS_ERR_NO_ENTRY or KVS_ERR_NO_MORE); a read with any other result
 * counts as taken, except that one failing with 1 (exhausted memory) ends
 * the search with 1, *channel_num untouched. LAGM_ERR_INVALID when no
 * number is free. */
LAGM_API uint32_t lagm_get_next_free_channel_num(uint16_t *channel_num);

/* ---- Member and hif queries -------------------------------------------- */

/* Channel modes (lagm_kvs_info_t.mode): LACP active and passive; any other
 * value is a static bundle, which the port-channel manager writes as
 * LAGM_KVS_MODE_ON. */
#define LAGM_KVS_MODE_ON 2u
#define LAGM_KVS_MODE_LACP_ACTIVE 5u
#define LAGM_KVS_MODE_LACP_PASSIVE 6u

/* Member states (lagm_kvs_member_info_t.state). */
#define LAGM_KVS_MBR_STATE_DOWN 0x00u
#define LAGM_KVS_MBR_STATE_ACTIVE 0x01u
#define LAGM_KVS_MBR_STATE_ACTIVE_ALT 0x40u /* active only when asked for */
/* Memberships (lagm_kvs_member_info_t.membership): operational, or a port
 * configured but not operational. */
#define LAGM_KVS_MBR_OPERATIONAL 1u
#define LAGM_KVS_MBR_CONFIG_ONLY 3u

/*
 * The active members (state 1, and 0x40 when flag is non-zero) of a
 * channel. *count := 0, then the number found. When the record has members
 * *members receives a zeroed malloc array with one slot per member
 * (min(num_members, 16)), filled from the front; it is the caller's also
 * when the count stays 0. Null count or members: LAGM_ERR_INVALID, nothing
 * written. The record read's code, or 1 (array null) on exhausted memory.
 */
LAGM_API uint32_t get_pc_active_members(uint32_t pc_if_index, uint32_t *count,
                                        uint32_t **members, uint32_t flag);
/* The number of those members; the read's code with count 0. A null count
 * pointer: LAGM_ERR_INVALID. */
LAGM_API uint32_t get_num_of_active_members(uint32_t pc_if_index, uint32_t *count,
                                            uint32_t flag);

/*
 * The first member in state 1 whose rbh equals rbh (a value above 255
 * matches nothing), of the channel or of the main interface of a
 * sub-interface. 1 when the record read fails; LAGM_ERR_INVALID when there
 * is no such member, or for a null out pointer (nothing written).
 */
LAGM_API uint32_t lagm_get_pc_mbr_ifidx_from_rbh(uint32_t if_index, uint32_t rbh,
                                                 uint32_t *member_if_index);

/* 1 when some member of the channel (in any state) is a hif port; 0 when
 * none is or the record read fails. An ifIndex whose type cannot be told
 * is not a hif port. lagm_is_hifpc_in_ptn names the partition (low 16 bits)
 * for partition service type 1. */
LAGM_API uint32_t lagm_is_hifpc(uint32_t pc_if_index);
LAGM_API uint32_t lagm_is_hifpc_in_ptn(uint32_t pc_if_index, uint32_t ptn_id);

/* For a hif port, the channel's fpc_minlink_suspend in *suspend (0 for any
 * other port, without a read); the read's code with *suspend 0. */
LAGM_API uint32_t lagm_kvs_check_hif_port_fpc_minlink_suspend(uint32_t port_if_index,
                                                              uint32_t pc_if_index,
                                                              uint32_t *suspend);

/* ---- Cross-chassis consistency parameters ------------------------------ */

#define LAGM_TCX_PARAM_MODE 5u        /* TLV type of the channel mode */
#define LAGM_TCX_PARAM_INFO_CODE 378u /* code of every parameter entry */
#define LAGM_TCX_TEXT_SIZE 256u

/* One printable parameter entry. */
typedef struct lagm_tcx_param_info {
    uint32_t code;       /* 378 */
    uint32_t param_type; /* the element's TLV type */
    uint32_t reserved;   /* 0 */
    char component[LAGM_TCX_TEXT_SIZE];   /* "Eth LAGM" */
    char param_name[LAGM_TCX_TEXT_SIZE];  /* "mode" */
    char param_value[LAGM_TCX_TEXT_SIZE]; /* "active", "passive" or "on" */
} lagm_tcx_param_info_t;
LAGM_ASSERT_SIZE(lagm_tcx_param_info_t, 780);
LAGM_ASSERT_OFFSET(lagm_tcx_param_info_t, param_type, 4);
LAGM_ASSERT_OFFSET(lagm_tcx_param_info_t, reserved, 8);
LAGM_ASSERT_OFFSET(lagm_tcx_param_info_t, component, 12);
LAGM_ASSERT_OFFSET(lagm_tcx_param_info_t, param_name, 268);
LAGM_ASSERT_OFFSET(lagm_tcx_param_info_t, param_value, 524);

/* Bytes of a parameter list of n entries: a u32 count, then the entries. */
#define LAGM_TCX_PARAM_LIST_SIZE(n) (4u + 780u * (n))

/*
 * The local parameters of a channel: for selector 0 and a port-channel
 * ifIndex, an aligned TLV array (malloc, in *array) of one type-5 element
 * carrying the channel's mode. 0 with *array null for another selector or
 * ifIndex type; 1 (no array) when the record read fails (its ptn_id is 0)
 * or memory is exhausted; the engine's append code (no array).
 * A null array pointer: LAGM_ERR_INVALID.
 */
LAGM_API uint32_t lagm_get_tcx_operational_param(uint32_t selector, uint32_t pc_if_index,
                                                 void **array);

/*
 * Compares two parameter arrays: 0 when they agree (both modes 2, or
 * neither 2), LAGM_ERR_INCOMPATIBLE when exactly one side's mode is 2,
 * LAGM_ERR_INVALID when the element counts differ, an element of a is not
 * of type 5, b has no type-5 element, or an element's value is shorter than
 * 4 bytes; 0 when either array is null or a has no element. The first
 * argument is not read. The arrays carry no length: the caller guarantees
 * that each is a well-formed aligned TLV array in memory it may read (as
 * tlv_aligned_array_check accepts it).
 */
LAGM_API uint32_t lagm_tcx_compat_check(uint32_t unused, const void *a, const void *b);

/*
 * Renders a parameter array as a list (malloc, in *list) of
 * LAGM_TCX_PARAM_LIST_SIZE(count) bytes: the u32 count, then one zeroed
 * lagm_tcx_param_info_t per element, packed. LAGM_ERR_INVALID for a null
 * argument or an array whose count is 0 or negative (nothing allocated);
 * 1 on exhausted memory (*list null); the engine's iteration code, or
 * LAGM_ERR_INVALID for an element value shorter than 4 bytes, at entry i
 * (the list stays with the caller, entries before i filled). Same caller
 * guarantee for the array as lagm_tcx_compat_check.
 */
LAGM_API uint32_t lagm_tcx_get_parameter_info(const void *array, void **list);

LAGM_EXTERN_C_END

#endif /* LAGM_KVS_QUERY_H */
