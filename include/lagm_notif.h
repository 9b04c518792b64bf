/*
 * Notification parse and build operations.
 *
 * Clients hand these operations the TLV bytes of a received notification
 * (not its message header) and get back decoded records, or build the
 * bytes of a min-links condition update.
 *
 *   lagm_build_fpc_minlink_cond_upd(rec, buf, len)
 *       Encodes rec. *buf null: the encoder allocates the bytes with malloc
 *       (the caller frees them); otherwise *buf is the caller's buffer of
 *       *len bytes. On success *len holds the encoding's length. Returns 0
 *       or the encode's code.
 *   lagm_parse_fpc_minlink_cond_upd(bytes, len, out)
 *   lagm_parse_notif_interface_changed_internal_v2(bytes, len, out)
 *       Decode one record into a malloc block stored in *out, which must be
 *       null on entry (else the engine's TLVU_ERR_ARG, nothing written);
 *       the caller frees it. Return 0 or the decode's code.
 *   lagm_parse_notif_interface_changed_v2(bytes, len, out)
 *       Decodes the interface-changed notification and regroups its entry
 *       list by entry kind into a lagm_notif_interface_changed_t summary,
 *       a malloc block stored in *out (the caller frees it). Returns 0; 1
 *       for a null argument, a zero length or a failed allocation; or the
 *       decode's code. On failure nothing stays allocated and *out keeps
 *       the value it had.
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

LAGM_API uint32_t lagm_build_fpc_minlink_cond_upd(
    const lagm_ipq_fpc_minlink_cond_upd_pld_t *rec, uint8_t **buf, uint32_t *len);
LAGM_API uint32_t lagm_parse_fpc_minlink_cond_upd(
    const void *bytes, uint32_t len, lagm_ipq_fpc_minlink_cond_upd_pld_t **out);
LAGM_API uint32_t lagm_parse_notif_interface_changed_internal_v2(
    const void *bytes, uint32_t len, lagm_ipq_interface_changed_internal_pld_t **out);
LAGM_API uint32_t lagm_parse_notif_interface_changed_v2(
    const void *bytes, uint32_t len, lagm_notif_interface_changed_t **out);

LAGM_EXTERN_C_END

#endif /* LAGM_NOTIF_H */
