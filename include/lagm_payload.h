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
 * Each of the six families with member lists has eight functions, named
 * by the family prefix and these suffixes:
 *
 *   uint32_t F_get_all_tlv_size(const void *unpacked)
 *       Bytes of the v2 payload of an unpacked payload: 0 for null, 4 for
 *       N = 0, otherwise 4 plus each record's encoded size. 0 also when a
 *       record's size or the total does not fit in 32 bits.
 *
 *   uint32_t F_all_struct_to_payload_v2(const void *unpacked, uint32_t unused,
 *                                       uint8_t **payload, uint32_t *payload_size)
 *       Encodes. *payload null: *payload_size := the measure, then a buffer
 *       of exactly that size is allocated with malloc and stored in
 *       *payload. *payload not null: the caller's buffer of *payload_size
 *       bytes is filled; *payload_size is not changed and the payload's
 *       length is the measure. Returns 0; 1 for a null argument, a measure
 *       of 0 (nothing allocated), a failed allocation (*payload stays null,
 *       *payload_size holds the measure) or a caller's buffer below 4 bytes
 *       (nothing written); otherwise the code of the record encode that
 *       failed on record i, with the count and records 0 to i-1 in the
 *       buffer. A buffer the codec allocated is the caller's, also after a
 *       failure, and is released with free.
 *
 *   uint32_t F_get_all_struct_size(const void *payload, uint32_t length)
 *       Bytes of the unpacked payload of a v2 payload: 0 for null or length
 *       0; 4 for length 1 to 3 or N = 0; otherwise 4 plus each record's
 *       struct size. 0 when a record does not decode within the bytes left
 *       (also when N announces more records than the payload holds) or
 *       when the total does not fit in 32 bits. Every record is read once,
 *       nothing is allocated and no byte past length is read.
 *
 *   uint32_t F_all_payload_to_struct_v2(const void *payload, uint32_t length,
 *                                       void **unpacked, uint32_t *unpacked_size)
 *       Decodes. *unpacked null: *unpacked_size := the size above and a
 *       buffer of exactly that size is allocated with malloc and stored in
 *       *unpacked. *unpacked not null: the caller's buffer of *unpacked_size
 *       bytes is used. The whole buffer is zeroed, N is copied into its
 *       first word and the records are decoded one after the other; no
 *       byte past the payload's length is read and none past the buffer's
 *       size is written. Returns 0; 1 for a null argument, a length below 4
 *       (nothing written), a size of 0 when allocating (nothing allocated),
 *       a failed allocation (*unpacked stays null, *unpacked_size holds the
 *       size), a caller's buffer below 4 bytes (nothing written) or a
 *       record that does not fit in the room left in the caller's buffer;
 *       otherwise the code of the record decode that failed. After a
 *       failure on record i the count and records 0 to i-1 are in place and
 *       the rest of the buffer is zero.
 *
 *   F_get_tlv_size, F_struct_to_payload_v2, F_get_struct_size and
 *   F_payload_to_struct_v2 are the same four functions under their older
 *   names; they pass their arguments through unchanged.
 *
 * The lagm_kvs_info_lacp_rmu family has one function of each kind, with
 * the same arguments and results: lagm_kvs_info_lacp_rmu_get_tlv_size,
 * lagm_kvs_info_lacp_rmu_struct_to_payload,
 * lagm_kvs_info_lacp_rmu_get_struct_size and
 * lagm_kvs_info_lacp_rmu_payload_to_struct.
 *
 * On failure the record operations print their own error line; the codec
 * prints nothing of its own. No function keeps state or touches a global:
 * any number of threads may call them on buffers they do not share.
 */
#ifndef LAGM_PAYLOAD_H
#define LAGM_PAYLOAD_H

#include "lagm_kvs_common.h"

LAGM_EXTERN_C_BEGIN

/* The eight functions of one v2 payload family. */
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

/* Fixed-stride family: the unpacked payload is a lagm_kvs_info_lacp_rmu_t. */
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_get_tlv_size(const void *unpacked);
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_struct_to_payload(const void *unpacked,
                                                           uint32_t unused,
                                                           uint8_t **payload,
                                                           uint32_t *payload_size);
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_get_struct_size(const void *payload,
                                                         uint32_t length);
LAGM_API uint32_t lagm_kvs_info_lacp_rmu_payload_to_struct(const void *payload,
                                                           uint32_t length,
                                                           void **unpacked,
                                                           uint32_t *unpacked_size);

LAGM_EXTERN_C_END

#endif /* LAGM_PAYLOAD_H */
