/*
 * Notification parse and build operations.
 *
 * Clients hand these operations the TLV bytes of a received notification
 * (not its message header) and get back decoded records, or build the
 * bytes of a min-links condition update. Each is one record operation
 * (lagm_record_ops.h) with its table bound, except the interface-changed
 * summary, which regroups a decoded record.
 *
 * On failure the record operations print their own error line. The
 * operations keep no state: any number of threads may call them at once
 * on buffers they do not share.
 */
#ifndef LAGM_NOTIF_H
#define LAGM_NOTIF_H

#include "lagm_kvs_common.h"
#include "lagm_tcx_records.h"

LAGM_EXTERN_C_BEGIN

/* Room of each of the summary's three value lists. */
#define LAGM_NOTIF_KIND_SLOTS 16u

/*
 * Interface-changed summary, 236 bytes, values in host byte order.
 *
 * Bytes 0 to 31 are the notification's fields (the fixed part of
 * lagm_ipq_interface_changed_internal_pld_t before its entry count) at the
 * same offsets and widths; byte 7 is padding and reads 0. Then, for entry
 * kinds 1, 2 and 3, a count and the tag-8 values of the entries of that
 * kind in list order.
 * A list keeps the first 16 entries of its kind: the count never exceeds
 * 16 and further entries of that kind are dropped, as are entries of any
 * other kind. The notification's own entry count is not kept. Slots past a
 * count read 0.
 */
typedef struct lagm_notif_interface_changed {
    uint32_t tag5;
    uint16_t tag27;
    uint8_t tag47;
    uint8_t reserved7;   /* not written: 0 */
    uint32_t tag48;
    lagm_u64_a4_t tag49; /* copied as two 32-bit words */
    uint32_t tag50;      /* the first field with tag 50 */
    uint32_t tag50_2;    /* the second field with tag 50 */
    uint32_t tag51;
    uint32_t kind1_count;
    uint32_t kind1_values[LAGM_NOTIF_KIND_SLOTS];
    uint32_t kind2_count;
    uint32_t kind2_values[LAGM_NOTIF_KIND_SLOTS];
    uint32_t kind3_count;
    uint32_t kind3_values[LAGM_NOTIF_KIND_SLOTS];
} lagm_notif_interface_changed_t;

LAGM_ASSERT_SIZE(lagm_notif_interface_changed_t, 236);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag5, 0);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag27, 4);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag47, 6);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, reserved7, 7);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag48, 8);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag49, 12);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag50, 20);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag50_2, 24);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, tag51, 28);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, kind1_count, 32);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, kind1_values, 36);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, kind2_count, 100);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, kind2_values, 104);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, kind3_count, 168);
LAGM_ASSERT_OFFSET(lagm_notif_interface_changed_t, kind3_values, 172);

/*
 * Builds the TLV bytes of an FPC min-links condition update:
 * lagm_ipq_fpc_minlink_cond_upd_pld_to_tlv with flag 0.
 *
 * @param[in]     rec  Not null; the update with its tag0 entries.
 * @param[in,out] buf  Not null. *buf null: a buffer of exactly the
 *                     encoding's size is allocated and stored there. Not
 *                     null: the caller's buffer of *len bytes.
 * @param[in,out] len  Not null; the caller's room on entry (not read when
 *                     *buf is null), the encoding's length on success.
 * @return LAGM_OK, or the encode's code:
 * @retval TLVU_ERR_NULL     a null argument.
 * @retval TLVU_ERR_NOSPACE  the caller's buffer is too small (nothing
 *                           written).
 * @retval TLVU_ERR_NOMEM    the buffer cannot be allocated.
 * @par Ownership
 *   A buffer allocated here is the caller's, released with free; on
 *   failure none is left and *buf is as on entry.
 */
LAGM_API uint32_t lagm_build_fpc_minlink_cond_upd(
    const lagm_ipq_fpc_minlink_cond_upd_pld_t *rec, uint8_t **buf, uint32_t *len);

/*
 * Parses an FPC min-links condition update:
 * lagm_ipq_fpc_minlink_cond_upd_pld_to_struct with flag 0.
 *
 * @param[in]     bytes  Not null; the notification's TLV bytes (not its
 *                       message header), len of them readable.
 * @param[in]     len    Bytes the decode may read.
 * @param[in,out] out    Not null; *out must be null, and receives the
 *                       decoded record with its entries.
 * @return LAGM_OK, or the decode's code:
 * @retval TLVU_ERR_NULL       a null argument.
 * @retval TLVU_ERR_ARG        *out not null on entry (nothing written).
 * @retval TLVU_ERR_TRUNCATED  or TLVU_ERR_TAG, TLVU_ERR_LENGTH,
 *                             TLVU_ERR_COUNT, TLVU_ERR_OVERFLOW: the bytes
 *                             are not the record's encoding.
 * @retval TLVU_ERR_NOMEM      the record cannot be allocated.
 * @par Ownership
 *   The record is the caller's, released with free; on failure nothing is
 *   allocated.
 */
LAGM_API uint32_t lagm_parse_fpc_minlink_cond_upd(
    const void *bytes, uint32_t len, lagm_ipq_fpc_minlink_cond_upd_pld_t **out);

/*
 * Parses an interface-changed notification into its record, entry list
 * included: lagm_ipq_interface_changed_internal_pld_to_struct with flag 0.
 *
 * @param[in]     bytes  Not null; the notification's TLV bytes, len of them
 *                       readable.
 * @param[in]     len    Bytes the decode may read.
 * @param[in,out] out    Not null; *out must be null, and receives the
 *                       decoded record (tag52 entries in tag53).
 * @return LAGM_OK, or the decode's code, as for
 *         lagm_parse_fpc_minlink_cond_upd:
 * @retval TLVU_ERR_NULL       a null argument.
 * @retval TLVU_ERR_ARG        *out not null on entry.
 * @retval TLVU_ERR_TRUNCATED  or another code of bytes that do not decode.
 * @retval TLVU_ERR_NOMEM      the record cannot be allocated.
 * @par Ownership
 *   The record is the caller's, released with free; on failure nothing is
 *   allocated.
 */
LAGM_API uint32_t lagm_parse_notif_interface_changed_internal_v2(
    const void *bytes, uint32_t len, lagm_ipq_interface_changed_internal_pld_t **out);

/*
 * Parses an interface-changed notification into the summary: decodes it as
 * lagm_parse_notif_interface_changed_internal_v2 does, then regroups its
 * entry list by entry kind into a lagm_notif_interface_changed_t.
 *
 * @param[in]  bytes  Not null; the notification's TLV bytes, len of them
 *                    readable.
 * @param[in]  len    Bytes the decode may read; not 0.
 * @param[out] out    Not null; receives the summary. Its value on entry is
 *                    not read (unlike the other parses, a non-null *out is
 *                    overwritten, not refused) and is kept on failure.
 * @return LAGM_OK, or one of:
 * @retval LAGM_ERR_NOMEM      a null argument, len 0, or a failed
 *                             allocation.
 * @retval TLVU_ERR_TRUNCATED  or another code of the decode (it has
 *                             printed its line).
 * @par Ownership
 *   The summary is the caller's, released with free. On failure nothing
 *   stays allocated.
 */
LAGM_API uint32_t lagm_parse_notif_interface_changed_v2(
    const void *bytes, uint32_t len, lagm_notif_interface_changed_t **out);

LAGM_EXTERN_C_END

#endif /* LAGM_NOTIF_H */
