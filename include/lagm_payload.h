/*
 * v2 multi-record payloads.
 *
 * A v2 payload carries any number of port-channel entries in one byte
 * string: a 32-bit record count N in host byte order (copied as a word,
 * never converted), then N records back to back, each the TLV encoding of
 * one pc_data record together with its port_data records. There are no
 * per-record lengths, no padding and no trailer of the codec's own; bytes
 * after the N records are ignored.
 *
 * The unpacked payload is the in-memory form: the same 32-bit N, then the
 * N pc_data records, each followed in place by as many port_data records
 * as its own 16-bit count field says:
 *
 *   family                               pc_data  count at  port_data  stride
 *   lagm_kvs_info                           64        60        8      64 + 8n
 *   lagm_ipq_map_param_resp                  8         0       12       8 + 12n
 *   lagm_ipq_map_param_to_channel_req        8         0       12       8 + 12n
 *   lagm_ipq_map_param_from_channel_req      8         0        8       8 + 8n
 *   lagm_ipq_compat_check_resp               8         0       12       8 + 12n
 *   lagm_ipq_compat_check_req               12         0       12      12 + 12n
 *   lagm_kvs_info_lacp_rmu                 320        --       --      320
 *
 * The lagm_kvs_info_lacp_rmu family unpacks into a lagm_kvs_info_lacp_rmu_t
 * record: the count, then 320-byte lagm_kvs_info_to_rmu_pc_data_t records
 * always 320 bytes apart (their member list is a fixed array of 32).
 *
 * Each of the six families with member lists has eight functions,
 * declared by LAGM_PAYLOAD_V2_DECLARE (described there, once for all six);
 * the lagm_kvs_info_lacp_rmu family has four, declared one by one below.
 *
 * On failure the record operations print their own error line; the codec
 * prints nothing of its own. No function keeps state or touches a global:
 * any number of threads may call them on buffers they do not share.
 */
#ifndef LAGM_PAYLOAD_H
#define LAGM_PAYLOAD_H

#include "lagm_kvs_common.h"

LAGM_EXTERN_C_BEGIN

/*
 * Declares the eight functions of v2 payload family F: four that measure,
 * encode, size and decode a v2 payload, and the same four under their
 * older names.
 *
 * Names: for the family prefix F (the first column of the table above)
 * the functions are F_get_all_tlv_size, F_all_struct_to_payload_v2,
 * F_get_all_struct_size and F_all_payload_to_struct_v2, and under the
 * older names F_get_tlv_size, F_struct_to_payload_v2, F_get_struct_size and
 * F_payload_to_struct_v2, which pass their arguments to the first four
 * unchanged. For lagm_kvs_info: lagm_kvs_info_get_all_tlv_size, ...,
 * lagm_kvs_info_payload_to_struct_v2. The records of family F are
 * F_pc_data_t and F_port_data_t; their record operations
 * (lagm_record_ops.h) encode and decode each record.
 *
 * The codec has one code of its own, LAGM_ERR_NOMEM (1), for every refusal:
 * a null argument, a buffer that cannot hold what it must, and exhausted
 * memory. Any other code is the record operation's (lagm_kvs_common.h,
 * Result codes); that operation has printed its line.
 *
 * @param family  the family prefix F.
 *
 * @par uint32_t F_get_all_tlv_size(const void *unpacked)
 *   Measures the v2 payload of an unpacked payload.
 *   - unpacked [in]: an unpacked payload of F, or null.
 *   Returns its bytes: 4 plus each record's encoded size (rec_get_tlv_sz),
 *   4 for a count of 0; 0 for null, for a record whose size is 0, and when
 *   the total does not fit in 32 bits.
 *
 * @par uint32_t F_all_struct_to_payload_v2(const void *unpacked, uint32_t unused, uint8_t **payload, uint32_t *payload_size)
 *   Encodes an unpacked payload as a v2 payload.
 *   - unpacked [in]: not null; an unpacked payload of F.
 *   - unused [in]: not read.
 *   - payload [in,out]: not null. *payload null: a buffer of exactly the
 *     measure (F_get_all_tlv_size) is allocated and stored there. Not null:
 *     the caller's buffer of *payload_size bytes.
 *   - payload_size [in,out]: not null. Receives the measure when the buffer
 *     is allocated; otherwise the caller's room, not changed (the length
 *     written is then the measure, which the caller computes).
 *   Returns 0 on success, or: LAGM_ERR_NOMEM for a null argument, a
 *   measure of 0 (nothing allocated), a failed allocation (*payload stays
 *   null, *payload_size holds the measure) or a caller's buffer below 4
 *   bytes (nothing written); the record encode's code when record i fails
 *   (TLVU_ERR_NOSPACE for a caller's buffer that is too small), with the
 *   count and records 0 to i-1 in the buffer.
 *   Ownership: a buffer the codec allocated is the caller's, released with
 *   free, also after a failure.
 *
 * @par uint32_t F_get_all_struct_size(const void *payload, uint32_t length)
 *   Sizes the unpacked form of a v2 payload without decoding it into a
 *   buffer: every record is read once, nothing is allocated and no byte
 *   past length is read.
 *   - payload [in]: the v2 payload, length readable bytes, or null.
 *   - length [in]: bytes of the payload.
 *   Returns the bytes: 4 plus each record's struct size, 4 for a length of
 *   1 to 3 or a count of 0; 0 for null or length 0, for a record that does
 *   not decode within the bytes left (also when the count announces more
 *   records than the payload holds) and when the total does not fit in 32
 *   bits. Records that do not decode have their operation's line printed.
 *
 * @par uint32_t F_all_payload_to_struct_v2(const void *payload, uint32_t length, void **unpacked, uint32_t *unpacked_size)
 *   Decodes a v2 payload into its unpacked form: the whole buffer is
 *   zeroed, the count copied into its first word, and the records decoded
 *   one after the other at the strides their counts give. No byte past
 *   length is read and none past the buffer's size is written.
 *   - payload [in]: not null; length readable bytes.
 *   - length [in]: bytes of the payload, 4 at least.
 *   - unpacked [in,out]: not null. *unpacked null: a buffer of exactly the
 *     unpacked size (F_get_all_struct_size) is allocated and stored there.
 *     Not null: the caller's buffer of *unpacked_size bytes.
 *   - unpacked_size [in,out]: not null. Receives the unpacked size when the
 *     buffer is allocated (0 when the payload does not size); otherwise the
 *     caller's room, not changed.
 *   Returns 0 on success, or LAGM_ERR_NOMEM for: a null argument or a
 *   length below 4 (nothing written); a payload that does not size when
 *   allocating (nothing allocated, *unpacked_size 0); a failed allocation
 *   (*unpacked stays null, *unpacked_size holds the size); a caller's
 *   buffer below 4 bytes (nothing written) or a record that does not fit
 *   the room left in it; exhausted memory. With a caller's buffer, a
 *   record that does not decode returns the record decode's code
 *   (TLVU_ERR_TRUNCATED and the others of rec_to_struct). After a failure
 *   on record i the count and records 0 to i-1 are in place and the rest of
 *   the buffer is zero.
 *   Ownership: a buffer the codec allocated is the caller's, released with
 *   free, also after a failure.
 *
 * @par The older names
 *   F_get_tlv_size, F_struct_to_payload_v2, F_get_struct_size and
 *   F_payload_to_struct_v2 take the same arguments and give the same
 *   results as F_get_all_tlv_size, F_all_struct_to_payload_v2,
 *   F_get_all_struct_size and F_all_payload_to_struct_v2.
 */
#define LAGM_PAYLOAD_V2_DECLARE(family)                                                \
    LAGM_API uint32_t family##_get_all_tlv_size(const void *unpacked);                 \
    LAGM_API uint32_t family##_all_struct_to_payload_v2(                               \
        const void *unpacked, uint32_t unused, uint8_t **payload,                      \
        uint32_t *payload_size);                                                       \
    LAGM_API uint32_t family##_get_all_struct_size(const void *payload,                \
                                                   uint32_t length);                   \
    LAGM_API uint32_t family##_all_payload_to_struct_v2(                               \
        const void *payload, uint32_t length, void **unpacked,                         \
        uint32_t *unpacked_size);                                                      \
    LAGM_API uint32_t family##_get_tlv_size(const void *unpacked);                     \
    LAGM_API uint32_t family##_struct_to_payload_v2(const void *unpacked,              \
                                                    uint32_t unused, uint8_t **payload, \
                                                    uint32_t *payload_size);           \
    LAGM_API uint32_t family##_get_struct_size(const void *payload, uint32_t length);  \
    LAGM_API uint32_t family##_payload_to_struct_v2(const void *payload,               \
                                                    uint32_t length, void **unpacked,  \
                                                    uint32_t *unpacked_size)

LAGM_PAYLOAD_V2_DECLARE(lagm_kvs_info);
LAGM_PAYLOAD_V2_DECLARE(lagm_ipq_map_param_resp);
LAGM_PAYLOAD_V2_DECLARE(lagm_ipq_map_param_to_channel_req);
LAGM_PAYLOAD_V2_DECLARE(lagm_ipq_map_param_from_channel_req);
LAGM_PAYLOAD_V2_DECLARE(lagm_ipq_compat_check_resp);
LAGM_PAYLOAD_V2_DECLARE(lagm_ipq_compat_check_req);

/* ---- Fixed-stride family --------------------------------------------------
 * The unpacked payload is a lagm_kvs_info_lacp_rmu_t: the count, then
 * 320-byte lagm_kvs_info_to_rmu_pc_data_t records 320 bytes apart. Each
 * function behaves as the one of LAGM_PAYLOAD_V2_DECLARE it names, with
 * that stride. */

/*
 * Measures the v2 payload of an unpacked lacp_rmu payload, as
 * F_get_all_tlv_size does.
 *
 * @param[in] unpacked  A lagm_kvs_info_lacp_rmu_t with its records, or null.
 * @return the payload's bytes; 0 for null, a record whose size is 0, or a
 *         total that does not fit in 32 bits.
 */
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_get_tlv_size(const void *unpacked);

/*
 * Encodes an unpacked lacp_rmu payload, as F_all_struct_to_payload_v2 does.
 *
 * @param[in]     unpacked      Not null; a lagm_kvs_info_lacp_rmu_t with its
 *                              records.
 * @param[in]     unused        Not read.
 * @param[in,out] payload       Not null; *payload null to have the buffer
 *                              allocated, else the caller's buffer.
 * @param[in,out] payload_size  Not null; the measure when allocated, else
 *                              the caller's room (not changed).
 * @return LAGM_OK, or:
 * @retval LAGM_ERR_NOMEM    a null argument, a measure of 0, a failed
 *                           allocation, a caller's buffer below 4 bytes.
 * @retval TLVU_ERR_NOSPACE  or another code of the record encode that
 *                           failed (count and earlier records written).
 * @par Ownership
 *   A buffer the codec allocated is the caller's, released with free, also
 *   after a failure.
 */
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_struct_to_payload(const void *unpacked,
                                                           uint32_t unused,
                                                           uint8_t **payload,
                                                           uint32_t *payload_size);

/*
 * Sizes the unpacked form of a lacp_rmu v2 payload, as
 * F_get_all_struct_size does: 4 + 320 bytes per record.
 *
 * @param[in] payload  The v2 payload, length readable bytes, or null.
 * @param[in] length   Bytes of the payload.
 * @return the unpacked bytes; 4 for a length of 1 to 3 or a count of 0; 0
 *         for null, length 0, or a record that does not decode.
 */
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_get_struct_size(const void *payload,
                                                         uint32_t length);

/*
 * Decodes a lacp_rmu v2 payload into a lagm_kvs_info_lacp_rmu_t, as
 * F_all_payload_to_struct_v2 does.
 *
 * @param[in]     payload        Not null; length readable bytes.
 * @param[in]     length         Bytes of the payload, 4 at least.
 * @param[in,out] unpacked       Not null; *unpacked null to have the buffer
 *                               allocated, else the caller's buffer.
 * @param[in,out] unpacked_size  Not null; the size when allocated, else the
 *                               caller's room (not changed).
 * @return LAGM_OK, or:
 * @retval LAGM_ERR_NOMEM      every refusal, as F_all_payload_to_struct_v2.
 * @retval TLVU_ERR_TRUNCATED  or another code of the record decode, with a
 *                             caller's buffer.
 * @par Ownership
 *   A buffer the codec allocated is the caller's, released with free, also
 *   after a failure.
 */
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_payload_to_struct(const void *payload,
                                                           uint32_t length,
                                                           void **unpacked,
                                                           uint32_t *unpacked_size);

LAGM_EXTERN_C_END

#endif /* LAGM_PAYLOAD_H */
