/*
 * Queries against the port-channel database: the record of one
 * port-channel, the channel of a port, the configured members of a slot,
 * enumerations, member and hif questions, and the cross-chassis
 * consistency parameters of a channel.
 *
 * Results: the codes of lagm_kvs_common.h (Result codes). LAGM_OK is
 * success, also for a query that found nothing; the store's codes pass
 * through unchanged, KVS_ERR_NO_ENTRY and KVS_ERR_NO_MORE meaning
 * "absent". "A store code" below is any code the store returns. Exhausted
 * memory is never reported as success or as absence, except by the
 * queries whose result is an answer (lagm_is_hifpc: no hif member).
 *
 * Ownership: records passed in are the caller's and are not kept. Arrays
 * and buffers an operation allocates for its caller come from malloc; the
 * caller releases them with free, also after a failure. Nothing is printed
 * except the line of lagm_get_num_lacp_pcs.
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
 * Reads the record of one port-channel, in whichever layout the own
 * database announces: version-2 (marker key 0x42 present, then the
 * channel's key 0x41 entry, a v2 payload) or old (lagm_get_pc_info_v1).
 *
 * A version-2 value is decoded whole, every record of it checked, before
 * the record is filled: the channel's defaults (lagm_kvs_info_init), then
 * the first pc_data record as lagm_kvs_fill_info_from_pld lays it down.
 *
 * @param[in,out] record  Not null. On entry pc_if_index names the channel
 *                        and, for partition service type 1, ptn_id its
 *                        partition. On LAGM_OK all 170 bytes are replaced;
 *                        on any other result, and on LAGM_OK for a value
 *                        from which no payload decodes, the record is
 *                        unchanged.
 * @return LAGM_OK when the record was read, or one of:
 * @retval LAGM_OK           also for a version-2 value from which no
 *                           payload decodes (empty, a record that does not
 *                           decode, also after records that do, or a count
 *                           beyond the records present): no payload,
 *                           nothing to report, record unchanged.
 * @retval LAGM_ERR_INVALID  null record; a decoded payload without a
 *                           pc_data record (count 0, or a value of 1 to 3
 *                           bytes); a stored record of another channel; a
 *                           value datum without bytes.
 * @retval LAGM_ERR_NOMEM    memory ran out while decoding (never LAGM_OK,
 *                           so that the unchanged record is not taken for
 *                           one that was read).
 * @retval KVS_ERR_NO_ENTRY  no such channel (also KVS_ERR_NO_MORE); any
 *                           other store code passes through likewise.
 * @par Ownership
 *   Nothing is allocated for the caller or kept.
 */
LAGM_API uint32_t lagm_get_pc_info(lagm_kvs_info_t *record);

/*
 * Reads the record of one port-channel from the old layout only: the raw
 * record stored under key kind 0x37, whatever the layout marker says.
 *
 * The stored bytes are copied over the channel's defaults
 * (lagm_kvs_info_init): fields beyond a value shorter than 170 bytes keep
 * their defaults, bytes beyond 170 are ignored.
 *
 * @param[in,out] record  Not null. On entry pc_if_index names the channel
 *                        and, for partition service type 1, ptn_id its
 *                        partition. On LAGM_OK all 170 bytes are replaced,
 *                        otherwise unchanged.
 * @return LAGM_OK when the record was read, or one of:
 * @retval LAGM_ERR_INVALID  null record; a value datum without bytes; a
 *                           stored record whose pc_if_index is not the one
 *                           asked for.
 * @retval KVS_ERR_NO_ENTRY  no such channel (also KVS_ERR_NO_MORE); any
 *                           other store code passes through likewise.
 * @par Ownership
 *   Nothing is allocated for the caller or kept.
 */
LAGM_API uint32_t lagm_get_pc_info_v1(lagm_kvs_info_t *record);

/*
 * Reads the version-2 entry (key kind 0x41) of one channel from a named
 * database and decodes its v2 payload, as lagm_kvs_info_payload_to_struct_v2
 * does (lagm_payload.h), without the layout marker or the partition
 * service being asked.
 *
 * The decoder's own result is not passed on: the caller judges by the
 * buffer it gets. LAGM_OK with *unpacked as on entry (null when it was)
 * means no record, as for a value of 1 to 3 bytes or one from which no
 * payload decodes.
 *
 * @param[in]     pc_if_index    ifIndex of the channel.
 * @param[in]     name           NUL-terminated database name; null for the
 *                               own database (lagm_kvs_name).
 * @param[in,out] unpacked       Not null. *unpacked null: a buffer of the
 *                               unpacked payload's exact size is allocated
 *                               and stored there. Not null: the caller's
 *                               buffer of *unpacked_size bytes, zeroed and
 *                               filled.
 * @param[in,out] unpacked_size  Not null (else no decode happens and
 *                               LAGM_OK is returned with *unpacked as on
 *                               entry). Receives the unpacked size when the
 *                               buffer is allocated; the caller's buffer's
 *                               size otherwise.
 * @return LAGM_OK, also when nothing decoded, or one of:
 * @retval LAGM_ERR_INVALID  null unpacked; a value datum without bytes.
 * @retval LAGM_ERR_NOMEM    memory ran out while decoding.
 * @retval KVS_ERR_NO_ENTRY  no such channel (also KVS_ERR_NO_MORE); any
 *                           other store code passes through likewise.
 * @par Ownership
 *   A buffer allocated here is the caller's, released with free, also when
 *   the decode failed after it was allocated.
 */
LAGM_API uint32_t lagm_get_pc_info_v2(uint32_t pc_if_index, const char *name,
                                      void **unpacked, uint32_t *unpacked_size);

/*
 * Copies the first pc_data record of an unpacked v2 payload into a channel
 * record: ptn_id, pc_if_index, tag4 (from tag26), mode, num_members, tag7
 * (tag32), tags 10 to 16 (tags 33 to 39), fpc_minlink_suspend, and the
 * first min(num_port_data, 16) port_data records as member entries
 * (if_index, state, membership, rbh). Nothing else of record is written:
 * no defaults are given first, and num_members is copied as stored.
 *
 * @param[in]  unpacked  An unpacked lagm_kvs_info payload (lagm_payload.h):
 *                       the u32 count, then, when the count is not 0, the
 *                       whole first pc_data record with its port_data
 *                       records, as the decoder lays them out. Not
 *                       checked beyond that; null: nothing is done.
 * @param[out] record    The record to fill; null: nothing is done.
 * @return 0, always (also when nothing was done: a null argument or a
 *         count of 0).
 * @par Ownership
 *   Reads the caller's buffer only while it runs; keeps nothing.
 */
LAGM_API int lagm_kvs_fill_info_from_pld(const void *unpacked, lagm_kvs_info_t *record);

/*
 * Decodes a v2 payload of the lagm_kvs_info family and fills a channel
 * record from its first pc_data record, as lagm_kvs_fill_info_from_pld
 * does: no defaults are given first and no pc_if_index is compared.
 *
 * A buffer the decoder hands back together with an error is still filled
 * from, when it holds a whole pc_data record and memory did not run out;
 * a count of 0 fills nothing.
 *
 * @param[in]  payload  The v2 payload, len readable bytes; null gives the
 *                      decoder's refusal.
 * @param[in]  len      Bytes of the payload.
 * @param[out] record   Not null; written only where the fill writes.
 * @return the decoder's result (lagm_kvs_info_all_payload_to_struct_v2),
 *         or:
 * @retval LAGM_OK           the payload decoded (record filled, unless its
 *                           count is 0).
 * @retval LAGM_ERR_INVALID  null record.
 * @retval LAGM_ERR_NOMEM    the decoder's refusal: null payload, len below
 *                           4, bytes from which no payload decodes, or
 *                           memory that ran out.
 * @par Ownership
 *   The decoder's buffer is released before the call returns; nothing is
 *   kept or handed out.
 */
LAGM_API uint32_t lagm_convert_tlv_pld_to_pc_kvs_info(const void *payload, uint32_t len,
                                                      lagm_kvs_info_t *record);

/*
 * Steps over one pc_data record of an unpacked lagm_kvs_info payload, with
 * its port_data records: the next pc_data record starts there.
 *
 * @param[in] pc_data  A pc_data record, not null, with its num_port_data
 *                     field readable. Nothing is checked against the end
 *                     of the buffer: the caller counts the records.
 * @return pc_data + 64 + 8 * num_port_data (in bytes).
 * @par Ownership
 *   The result points into the caller's buffer, valid as long as it is.
 */
LAGM_API lagm_kvs_info_pc_data_t *
lagm_kvs_pld_get_next_pc_data(const lagm_kvs_info_pc_data_t *pc_data);

/*
 * Steps to the next port_data record of a pc_data record.
 *
 * @param[in] port_data  A port_data record; not read, not checked.
 * @return port_data + 8 (in bytes).
 * @par Ownership
 *   The result points into the caller's buffer, valid as long as it is.
 */
LAGM_API lagm_kvs_info_port_data_t *
lagm_kvs_pld_get_next_port_data(const lagm_kvs_info_port_data_t *port_data);

/*
 * Parses an old-layout record notification: its database payload (after
 * the publisher's header, to the end of the message payload) is the TLV
 * encoding of one lagm_kvs_info_t, decoded as lagm_kvs_info_to_struct does
 * with flag 0.
 *
 * @param[in]     msg     A received message (ipq.h), not null.
 * @param[in,out] record  Not null; *record must be null and receives the
 *                        decoded record.
 * @return LAGM_OK with *record set, or one of:
 * @retval LAGM_ERR_INVALID  null msg or record; a message with no payload
 *                           byte after a complete publisher header.
 * @retval TLVU_ERR_ARG      *record not null on entry (nothing written).
 * @retval TLVU_ERR_TRUNCATED  or another code of lagm_kvs_info_to_struct:
 *                           the bytes are not a record's encoding (*record
 *                           stays null; the operation prints its line).
 * @par Ownership
 *   The record is the caller's, released with free. The message is only
 *   read.
 */
LAGM_API uint32_t lagm_parse_pc_info_update(const struct ipq_msg *msg,
                                            lagm_kvs_info_t **record);

/*
 * Parses a version-2 record notification: its database payload is a v2
 * payload of the lagm_kvs_info family, decoded as
 * lagm_kvs_info_all_payload_to_struct_v2 does into a buffer it allocates.
 *
 * @param[in]     msg       A received message (ipq.h), not null.
 * @param[in,out] unpacked  Not null; *unpacked must be null (the call takes
 *                          no buffer size, so a caller's buffer is
 *                          refused) and receives the unpacked payload. Its
 *                          size is not reported: the caller walks it by its
 *                          count.
 * @return LAGM_OK with *unpacked set, or one of:
 * @retval LAGM_ERR_INVALID  null msg or unpacked; *unpacked not null on
 *                           entry (nothing written); a message with no
 *                           payload byte after a complete publisher header.
 * @retval LAGM_ERR_NOMEM    the decoder's refusal: a payload below 4 bytes
 *                           or from which no payload decodes (*unpacked
 *                           stays null), or memory that ran out.
 * @par Ownership
 *   A buffer stored in *unpacked is the caller's, released with free. The
 *   message is only read.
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
 * Reads the channel named by a membership entry's TLV array (the value of
 * a key kind 0x3a entry): type-1 elements are skipped, each type-2 element
 * carries a channel ifIndex in its first 4 bytes, and the last one counts.
 *
 * @param[in]  array        A TLV array (tlvu.h), not null. It carries no
 *                          length: the caller guarantees that it is a
 *                          well-formed array lying wholly in memory it may
 *                          read (as tlv_array_check accepts it); the
 *                          library's own callers check first.
 * @param[out] pc_if_index  Not null; receives the last type-2 element's
 *                          value, or is untouched when there is none.
 * @return LAGM_OK, also when the array has no type-2 element, or one of:
 * @retval LAGM_ERR_INVALID  a null argument; an element type other than 1
 *                           or 2; a type-2 element shorter than 4 bytes.
 * @retval TLVU_ERR_TRUNCATED  or another engine code: the walk failed.
 * @par Ownership
 *   Nothing is allocated or kept.
 */
LAGM_API uint32_t get_pc_index_from_tlv_array(const void *array, uint32_t *pc_if_index);

/*
 * Finds the port-channel of which a port is an operational member, through
 * the port's membership entry (key kind 0x3a): the entry names the channel
 * (as get_pc_index_from_tlv_array reads it), whose record (read as
 * lagm_get_pc_info reads it) must then list the port with a membership
 * other than 3 (configured, not operational).
 *
 * A lookup whose membership entry reads costs three keyed reads
 * (membership entry, version-2 marker, channel record). When that read
 * fails, the membership marker (0x3b) of the own database decides:
 * present, the port is in no channel; absent, lagm_get_pc_for_port_old
 * answers by a scan of the old layout.
 *
 * @param[in]     port_if_index  ifIndex of the port.
 * @param[in,out] record         Not null. On entry ptn_id names the
 *                               partition, for partition service type 1;
 *                               pc_if_index is set to 0 first. Hit: the
 *                               channel's whole record is copied over it.
 *                               No hit: pc_if_index 0, the other bytes as
 *                               the caller left them.
 * @return LAGM_OK, hit or no hit (tell them by record->pc_if_index), or:
 * @retval LAGM_ERR_INVALID  null record; a membership entry that is not a
 *                           TLV array lying wholly inside its stored value,
 *                           or has an element type other than 1 or 2 or a
 *                           type-2 element shorter than 4 bytes; a channel
 *                           record that reads so (lagm_get_pc_info).
 * @retval LAGM_ERR_NOMEM    memory ran out.
 * @retval KVS_ERR_NO_ENTRY  or KVS_ERR_NO_MORE: the named channel's record
 *                           is absent. A failed membership read with the
 *                           marker present gives LAGM_OK for the two absent
 *                           codes and the read's own code otherwise; any
 *                           other store code passes through.
 * @par Ownership
 *   Nothing is allocated for the caller or kept.
 */
LAGM_API uint32_t lagm_get_pc_for_port(uint32_t port_if_index, lagm_kvs_info_t *record);

/*
 * Finds the port-channel in which a port is configured: as
 * lagm_get_pc_for_port, except that a member whose membership is 3
 * (configured, not operational) counts too, and that without the
 * membership marker the scan is lagm_get_pc_for_config_port_old's.
 *
 * @param[in]     port_if_index  ifIndex of the port.
 * @param[in,out] record         Not null; as for lagm_get_pc_for_port.
 * @return LAGM_OK, hit or no hit (tell them by record->pc_if_index), or
 *         the codes of lagm_get_pc_for_port:
 * @retval LAGM_ERR_INVALID  as for lagm_get_pc_for_port.
 * @retval LAGM_ERR_NOMEM    memory ran out.
 * @retval KVS_ERR_NO_ENTRY  as for lagm_get_pc_for_port; store codes pass
 *                           through.
 * @par Ownership
 *   Nothing is allocated for the caller or kept.
 */
LAGM_API uint32_t lagm_get_pc_for_config_port(uint32_t port_if_index, lagm_kvs_info_t *record);

/*
 * Finds the channel of a port by a walk of the own database's old-layout
 * records (key kind 0x37): the first record in walk order that lists the
 * port with a membership other than 3. Each stored value is copied over
 * the defaults as lagm_get_pc_info_v1 copies it.
 *
 * @param[in]     port_if_index  ifIndex of the port.
 * @param[in,out] record         Not null; ptn_id is not read, pc_if_index
 *                               is set to 0 first. Hit: the record found
 *                               is copied over it. No hit: pc_if_index 0,
 *                               the other bytes as the caller left them.
 * @return LAGM_OK, hit or no hit (tell them by record->pc_if_index), or:
 * @retval LAGM_ERR_INVALID  null record; an entry of kind 0x37 whose value
 *                           datum has no bytes (the walk stops, no hit).
 * @retval KVS_ERR_NO_DB     or any other store code that fails the walk's
 *                           start or a step (no hit); the two absent codes
 *                           end a walk normally.
 * @par Ownership
 *   Nothing is allocated for the caller or kept. Two walks of one database
 *   must not interleave (the store keeps one walk position per name).
 */
LAGM_API uint32_t lagm_get_pc_for_port_old(uint32_t port_if_index, lagm_kvs_info_t *record);

/*
 * Finds the channel in which a port is configured by a walk of the own
 * database's version-2 records (key kind 0x41): the first record in walk
 * order that lists the port, whatever its membership. Each value is
 * decoded over the defaults as lagm_convert_tlv_pld_to_pc_kvs_info
 * decodes it; one from which no payload decodes lists no port.
 *
 * @param[in]     port_if_index  ifIndex of the port.
 * @param[in,out] record         Not null; as for lagm_get_pc_for_port_old.
 * @return LAGM_OK, hit or no hit (tell them by record->pc_if_index), or:
 * @retval LAGM_ERR_INVALID  null record; an entry of kind 0x41 whose value
 *                           datum has no bytes (no hit).
 * @retval LAGM_ERR_NOMEM    memory ran out while decoding a record (no
 *                           hit).
 * @retval KVS_ERR_NO_DB     or any other store code that fails the walk
 *                           (no hit), as for lagm_get_pc_for_port_old.
 * @par Ownership
 *   As for lagm_get_pc_for_port_old.
 */
LAGM_API uint32_t lagm_get_pc_for_config_port_old(uint32_t port_if_index,
                                                  lagm_kvs_info_t *record);

/* The ports the slot queries below probe, and so the ports a configured
 * member can be found at: 0 to these of a slot / of a sat slot. */
#define LAGM_KVS_SLOT_PORT_MAX 126u
#define LAGM_KVS_SAT_SLOT_PORT_MAX 62u

/*
 * Lists every configured port of a line-card slot, ports 0 to 126 (the
 * ifIndex of each from if_index_phy_ethernet_init), with its channel, from
 * the own database's membership entries: one keyed read per port. A port
 * whose entry names no channel is not listed.
 *
 * @param[in]  slot     The slot.
 * @param[out] count    Not null; entries found (0 on failure).
 * @param[out] members  Not null; when *count is not 0 on LAGM_OK, receives
 *                      an array of exactly *count entries in ascending
 *                      port order. Untouched when nothing is found or the
 *                      call fails, except that it is set to null when the
 *                      result array cannot be allocated.
 * @return LAGM_OK, also when nothing is found, or one of:
 * @retval LAGM_ERR_INVALID  null count or members; a port's value datum
 *                           without bytes; a membership entry that is not a
 *                           well-formed array lying inside its value, or
 *                           holds a bad element (as for
 *                           lagm_get_pc_for_port).
 * @retval LAGM_ERR_NOMEM    memory ran out, or a port's read failed with 1.
 * @retval KVS_ERR_NO_DB     or another store code with which the last
 *                           port's read failed (other than the two absent
 *                           codes). A failed read of any other port only
 *                           skips that port.
 * @par Ownership
 *   The array is the caller's, released with free.
 */
LAGM_API uint32_t lagm_get_all_cfg_pc_mbr_for_slot(uint32_t slot, uint16_t *count,
                                                   lagm_cfg_pc_mbr_t **members);

/*
 * Lists every configured port of a sat slot: as
 * lagm_get_all_cfg_pc_mbr_for_slot for ports 0 to 62, the ifIndex of each
 * from if_index_sat_phy_eth_port_init_from_slot_port_subintf.
 *
 * @param[in]  sat_slot  The sat slot.
 * @param[out] count     Not null; as for lagm_get_all_cfg_pc_mbr_for_slot.
 * @param[out] members   Not null; as for lagm_get_all_cfg_pc_mbr_for_slot.
 * @return LAGM_OK, also when nothing is found, or the codes of
 *         lagm_get_all_cfg_pc_mbr_for_slot:
 * @retval LAGM_ERR_INVALID  as there.
 * @retval LAGM_ERR_NOMEM    as there.
 * @retval KVS_ERR_NO_DB     or another store code of the last port's read.
 * @par Ownership
 *   The array is the caller's, released with free.
 */
LAGM_API uint32_t lagm_get_all_cfg_pc_mbr_for_sat_slot(uint32_t sat_slot, uint16_t *count,
                                                       lagm_cfg_pc_mbr_t **members);

/* ---- Enumerations ------------------------------------------------------ */

/* Most records an enumeration gathers. */
#define LAGM_KVS_MAX_ENUM_RECORDS 768u
/* Channel numbers 0 to 4095. */
#define LAGM_KVS_MAX_CHANNEL_NUM 4095u

/*
 * Lists every version-2 record (key kind 0x41) of the own database, in
 * walk order: each value decoded over the channel's defaults as
 * lagm_convert_tlv_pld_to_pc_kvs_info decodes it; an entry from which no
 * payload decodes is listed with the defaults alone.
 *
 * @param[out] count    Not null; set to 0 first, then the records
 *                      gathered (also on failure: as gathered then).
 * @param[out] records  Not null; when the walk ends normally with records,
 *                      receives an array of exactly *count records.
 *                      Untouched otherwise, except that it is set to null
 *                      when the result array cannot be allocated.
 * @return LAGM_OK, also when nothing is found (*count 0), or one of:
 * @retval LAGM_ERR_INVALID  null count or records; a 769th record
 *                           (LAGM_KVS_MAX_ENUM_RECORDS is the most); an
 *                           entry of kind 0x41 without a value datum or its
 *                           bytes. No array.
 * @retval LAGM_ERR_NOMEM    memory ran out: *count 0 when the working array
 *                           of 768 records is refused; the count gathered
 *                           so far and no array when decoding an entry runs
 *                           out; the count gathered and *records null when
 *                           the result array is refused.
 * @retval KVS_ERR_NO_DB     or any other store code that fails the walk's
 *                           start or ends it (not the two absent codes,
 *                           which end it normally). No array.
 * @par Ownership
 *   The array is the caller's, released with free. A walk of the own
 *   database must not interleave with another walk of it.
 */
LAGM_API uint32_t lagm_get_all_port_channels(uint32_t *count, lagm_kvs_info_t **records);

/*
 * Lists every version-2 record of a partition's database: as
 * lagm_get_all_port_channels, on partition ptn_id's database when the
 * partition service type (fetched on every call) is 1, else on the own
 * database. lagm_kvs_name is pointed at that database for the call and
 * set to the own partition's name (fetched again) after, whatever the
 * type: no other query may run meanwhile.
 *
 * @param[in]  ptn_id   The partition (its low 16 bits reach the publisher
 *                      client).
 * @param[out] count    Not null; as for lagm_get_all_port_channels.
 * @param[out] records  Not null; as for lagm_get_all_port_channels.
 * @return the result of lagm_get_all_port_channels:
 * @retval LAGM_OK           also when nothing is found.
 * @retval LAGM_ERR_INVALID  as there.
 * @retval LAGM_ERR_NOMEM    as there.
 * @retval KVS_ERR_NO_DB     or another store code, as there (KVS_ERR_NO_DB
 *                           also when the publisher client has no name for
 *                           the partition).
 * @par Ownership
 *   The array is the caller's, released with free.
 */
LAGM_API uint32_t lagm_get_all_port_channels_ptn(uint32_t ptn_id, uint32_t *count,
                                                 lagm_kvs_info_t **records);

/*
 * Lists the LACP channels (mode 5 or 6) of the own database, also those
 * without members: as lagm_get_all_port_channels, keeping only the records
 * of those modes (the 768-record bound counts kept records only).
 *
 * @param[out] count    Not null; as for lagm_get_all_port_channels.
 * @param[out] records  Not null; as for lagm_get_all_port_channels.
 * @return as lagm_get_all_port_channels:
 * @retval LAGM_OK           also when nothing is found.
 * @retval LAGM_ERR_INVALID  as there.
 * @retval LAGM_ERR_NOMEM    as there.
 * @retval KVS_ERR_NO_DB     or another store code, as there.
 * @par Ownership
 *   The array is the caller's, released with free.
 */
LAGM_API uint32_t lagm_get_all_lacp_port_channels(uint32_t *count, lagm_kvs_info_t **records);

/*
 * Counts the LACP channels (mode 5 or 6) of the own database that have at
 * least one member (num_members not 0), over its version-2 records, and
 * prints " lagm_get_num_lacp_pcs Num lacp pc <count> " and a newline on
 * standard output when the walk ends, normally or with a store code of a
 * step. A version-2 value datum without bytes, or one from which no
 * payload decodes, is not counted.
 *
 * @param[out] count  Not null; set to 0 first, then the count (also on
 *                    failure: as counted then).
 * @return LAGM_OK, or one of:
 * @retval LAGM_ERR_INVALID  null count; an entry of any kind without a
 *                           value datum (nothing printed).
 * @retval LAGM_ERR_NOMEM    memory ran out while decoding an entry (nothing
 *                           printed).
 * @retval KVS_ERR_NO_DB     or another store code: the walk could not start
 *                           (nothing printed, count 0) or a step failed
 *                           (the line is printed).
 * @par Ownership
 *   Nothing is allocated for the caller.
 */
LAGM_API uint32_t lagm_get_num_lacp_pcs(uint32_t *count);

/*
 * Finds the highest free channel number: from 4095 down to 0, the first
 * whose record (lagm_get_pc_info of the channel's ifIndex,
 * if_index_eth_port_channel_init) reads as absent. A read with any other
 * result counts as taken. The probe record is reused from number to
 * number: a record found for one number keeps its ptn_id for the next
 * read, which matters for partition service type 1 only.
 *
 * @param[out] channel_num  Not null; receives the number on LAGM_OK,
 *                          untouched otherwise.
 * @return LAGM_OK with *channel_num set, or one of:
 * @retval LAGM_ERR_INVALID  null channel_num; no number is free.
 * @retval LAGM_ERR_NOMEM    a read ran out of memory (the search ends).
 * @par Ownership
 *   Nothing is allocated for the caller.
 */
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
 * Lists the active members of a channel: those in state 1, and in state
 * 0x40 too when flag is not 0. The record is read as lagm_get_pc_info
 * reads it, with ptn_id 0.
 *
 * @param[in]  pc_if_index  ifIndex of the channel.
 * @param[out] count        Not null; set to 0 (also when the read fails),
 *                          then the number of active members.
 * @param[out] members      Not null. When the record has members, receives
 *                          a zeroed array with one slot per member
 *                          (min(num_members, 16)), the active members'
 *                          ifIndexes from the front; set also when *count
 *                          stays 0. Untouched when the record has none or
 *                          the read fails; null when the array cannot be
 *                          allocated.
 * @param[in]  flag         Non-zero: count state 0x40 as active too.
 * @return LAGM_OK, or one of:
 * @retval LAGM_ERR_INVALID  null count or members (nothing written); or the
 *                           read's LAGM_ERR_INVALID.
 * @retval LAGM_ERR_NOMEM    the array cannot be allocated, or the read ran
 *                           out of memory.
 * @retval KVS_ERR_NO_ENTRY  or KVS_ERR_NO_MORE: no such channel; any other
 *                           store code of the read likewise.
 * @par Ownership
 *   The array is the caller's, released with free, also when *count is 0.
 */
LAGM_API uint32_t get_pc_active_members(uint32_t pc_if_index, uint32_t *count,
                                        uint32_t **members, uint32_t flag);

/*
 * Counts the active members of a channel, as get_pc_active_members selects
 * them, without listing them.
 *
 * @param[in]  pc_if_index  ifIndex of the channel.
 * @param[out] count        Not null; set to 0 first, then the count.
 * @param[in]  flag         Non-zero: count state 0x40 as active too.
 * @return LAGM_OK, or one of:
 * @retval LAGM_ERR_INVALID  null count; or the read's LAGM_ERR_INVALID.
 * @retval LAGM_ERR_NOMEM    the read ran out of memory.
 * @retval KVS_ERR_NO_ENTRY  or KVS_ERR_NO_MORE: no such channel (count 0);
 *                           any other store code of the read likewise.
 * @par Ownership
 *   Nothing is allocated for the caller.
 */
LAGM_API uint32_t get_num_of_active_members(uint32_t pc_if_index, uint32_t *count,
                                            uint32_t flag);

/*
 * Finds the member of a channel that carries an rbh value: the first
 * member, in record order, in state 1 whose rbh equals rbh. For a
 * sub-interface, the channel is its main interface's. The record is read
 * as lagm_get_pc_info reads it, with ptn_id 0.
 *
 * @param[in]  if_index         ifIndex of the channel, or of one of its
 *                              sub-interfaces.
 * @param[in]  rbh              The rbh value; above 255 matches nothing.
 * @param[out] member_if_index  Not null; receives the member's ifIndex on
 *                              LAGM_OK, untouched otherwise.
 * @return LAGM_OK with *member_if_index set, or one of:
 * @retval LAGM_ERR_INVALID  no such member; null member_if_index.
 * @retval LAGM_ERR_NOMEM    the record read failed, whatever its code (an
 *                           absent channel included).
 * @par Ownership
 *   Nothing is allocated for the caller.
 */
LAGM_API uint32_t lagm_get_pc_mbr_ifidx_from_rbh(uint32_t if_index, uint32_t rbh,
                                                 uint32_t *member_if_index);

/*
 * Tells whether a channel has a hif member: some member, in any state,
 * whose interface type (if_index_get_type) is the hif port's. An ifIndex
 * whose type cannot be told is not a hif port. The record is read as
 * lagm_get_pc_info reads it, with ptn_id 0.
 *
 * @param[in] pc_if_index  ifIndex of the channel.
 * @return 1 when it has one; 0 when it has none or the record read fails,
 *         whatever the failure (memory included). Not a status.
 */
LAGM_API uint32_t lagm_is_hifpc(uint32_t pc_if_index);

/*
 * Tells whether a channel of a partition has a hif member: as
 * lagm_is_hifpc, with the record read in partition ptn_id's database for
 * partition service type 1.
 *
 * @param[in] pc_if_index  ifIndex of the channel.
 * @param[in] ptn_id       The partition; its low 16 bits are used.
 * @return 1 when it has one; 0 when it has none or the record read fails.
 */
LAGM_API uint32_t lagm_is_hifpc_in_ptn(uint32_t pc_if_index, uint32_t ptn_id);

/*
 * Gives the min-links suspend value that applies to a port: for a hif port
 * the channel's fpc_minlink_suspend, for any other port 0 without a read.
 * The record is read as lagm_get_pc_info reads it, with ptn_id 0.
 *
 * @param[in]  port_if_index  ifIndex of the port.
 * @param[in]  pc_if_index    ifIndex of its channel.
 * @param[out] suspend        Not null; set to 0 first, then the value.
 * @return LAGM_OK, or the read's code with *suspend 0:
 * @retval LAGM_ERR_INVALID  null suspend; or the read's LAGM_ERR_INVALID.
 * @retval LAGM_ERR_NOMEM    the read ran out of memory.
 * @retval KVS_ERR_NO_ENTRY  or KVS_ERR_NO_MORE: no such channel; any other
 *                           store code likewise.
 * @par Ownership
 *   Nothing is allocated for the caller.
 */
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
 * Builds the local cross-chassis parameters of a channel: for selector 0
 * and a port-channel ifIndex, an aligned TLV array (tlvu.h) of one element
 * of type LAGM_TCX_PARAM_MODE whose 4-byte value is the channel's mode.
 * The record is read as lagm_get_pc_info reads it, with ptn_id 0.
 *
 * @param[in]  selector     0 asks for the parameters; any other value asks
 *                          for none.
 * @param[in]  pc_if_index  ifIndex of the channel; another interface type
 *                          has no parameters.
 * @param[out] array        Not null; set to null first, then to the array.
 * @return LAGM_OK, with *array null for another selector or interface
 *         type, or one of:
 * @retval LAGM_ERR_INVALID  null array.
 * @retval LAGM_ERR_NOMEM    the record read failed, whatever its code, or
 *                           memory ran out (no array).
 * @retval TLVU_ERR_NOSPACE  or another code of the engine's append (no
 *                           array).
 * @par Ownership
 *   The array is the caller's, released with free.
 */
LAGM_API uint32_t lagm_get_tcx_operational_param(uint32_t selector, uint32_t pc_if_index,
                                                 void **array);

/*
 * Compares the cross-chassis parameters of two sides: for each element of
 * a (of type 5, the mode) the type-5 element of b; the sides agree when
 * both modes are 2 (on) or neither is.
 *
 * @param[in] unused  Not read.
 * @param[in] a       One side's parameter array, or null. It carries no
 *                    length: the caller guarantees a well-formed aligned
 *                    TLV array in memory it may read (as
 *                    tlv_aligned_array_check accepts it).
 * @param[in] b       The other side's, or null; the same guarantee.
 * @return LAGM_OK when they agree, also when either array is null or a has
 *         no element, or one of:
 * @retval LAGM_ERR_INCOMPATIBLE  exactly one side's mode is 2.
 * @retval LAGM_ERR_INVALID       the element counts differ; an element of a
 *                                is not of type 5; b has no type-5 element;
 *                                an element's value is shorter than 4
 *                                bytes.
 * @retval TLVU_ERR_END           or another code of the engine's walk of a.
 * @par Ownership
 *   Reads the arrays only while it runs; nothing is allocated.
 */
LAGM_API uint32_t lagm_tcx_compat_check(uint32_t unused, const void *a, const void *b);

/*
 * Renders a parameter array in printable form: a list of
 * LAGM_TCX_PARAM_LIST_SIZE(count) bytes, the u32 element count, then one
 * lagm_tcx_param_info_t per element, packed (entry i at byte 4 + 780 * i,
 * so entries are not aligned): code 378, the element's type, component
 * "Eth LAGM", name "mode", and value "active" (mode 5), "passive" (6) or
 * "on" (any other), the rest zero.
 *
 * @param[in]  array  Not null; a parameter array, with the caller
 *                    guarantee of lagm_tcx_compat_check.
 * @param[out] list   Not null; receives the list.
 * @return LAGM_OK with *list set, or one of:
 * @retval LAGM_ERR_INVALID  a null argument, or an array whose count is 0
 *                           or negative (nothing allocated); an element
 *                           value shorter than 4 bytes at entry i (the
 *                           list is set, entries before i filled, the rest
 *                           zero).
 * @retval LAGM_ERR_NOMEM    memory ran out (*list null).
 * @retval TLVU_ERR_END      or another code of the engine's walk at entry i
 *                           (the list is set, as above).
 * @par Ownership
 *   The list is the caller's, released with free, also after a failure
 *   that set it.
 */
LAGM_API uint32_t lagm_tcx_get_parameter_info(const void *array, void **list);

LAGM_EXTERN_C_END

#endif /* LAGM_KVS_QUERY_H */
