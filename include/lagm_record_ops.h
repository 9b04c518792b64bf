/*
 * The record wrapper set: the seven operations that every record with a
 * schema table exports, declared by one macro.
 *
 *   <rec>_to_tlv(rec, buf, len, reserved, written, flag)
 *       encodes rec; buf is the address of the output cursor, len the
 *       address of the room left, written receives the bytes written.
 *       flag 1: write at the cursor (cursor and room are not moved);
 *       flag 0: allocate the buffer when *buf is null, else fill it.
 *   <rec>_to_struct(rec_pp, tlv, tlv_len, flag)
 *       decodes one record; rec_pp is the address of a record pointer.
 *       flag 1: *rec_pp points at memory of at least _get_struct_sz bytes;
 *       flag 0: *rec_pp, null on entry, receives a malloc block (free it).
 *   <rec>_get_tlv_sz(rec)        bytes of rec's encoding.
 *   <rec>_get_struct_sz(tlv)     bytes the decoded record needs, -1 on
 *                                failure. tlv must hold a complete encoding.
 *   <rec>_field_itr_init(itr, tlv, tlv_len, flags, reserved)
 *   <rec>_field_get_next(itr, field)
 *   <rec>_get_field(rec, tag, index, out, out_len)
 *       the engine's field iterator and field access (tlvu.h:
 *       tlvu_field_itr_t, tlvu_field_t), passed through unchanged.
 *
 * The engine refuses strictly, with TLVU_ERR_ARG and nothing written or
 * allocated: a reserved argument other than 0 (_to_tlv's reserved,
 * _field_itr_init's flags and reserved), a flag other than 0 or 1, and a
 * record pointer that is not null on entry to a _to_struct that allocates
 * (flag 0). A null pointer where memory is needed (flag 1 with *buf or
 * *rec_pp null included) gives TLVU_ERR_NULL.
 *
 * _to_tlv, _to_struct and _get_struct_sz report a failure once on standard
 * error as "<operation name>: ERR 0x<code>\n", or to the printer a process
 * set in the platform's TLV engine (tlvu_set_printer).
 */
#ifndef LAGM_RECORD_OPS_H
#define LAGM_RECORD_OPS_H

#include "lagm_schema_table.h"

#define LAGM_RECORD_OPS_DECLARE(rec)                                               \
    LAGM_API uint32_t rec##_to_tlv(const void *r, uint8_t **buf, uint32_t *len,    \
                                   uint32_t reserved, uint32_t *written,           \
                                   uint32_t flag);                                 \
    LAGM_API uint32_t rec##_to_struct(void *rec_pp, const void *tlv,               \
                                      uint32_t tlv_len, uint32_t flag);            \
    LAGM_API uint32_t rec##_get_tlv_sz(const void *r);                             \
    LAGM_API int32_t rec##_get_struct_sz(const void *tlv);                         \
    LAGM_API uint32_t rec##_field_itr_init(void *itr, const void *tlv,             \
                                           uint32_t tlv_len, uint32_t flags,       \
                                           uint32_t reserved);                     \
    LAGM_API uint32_t rec##_field_get_next(void *itr, void *field);                \
    LAGM_API uint32_t rec##_get_field(const void *r, uint32_t tag, uint32_t index, \
                                      void *out, uint32_t *out_len)

/* A record's table and its seven operations, declared together. */
#define LAGM_RECORD_DECLARE(rec, nrows)   \
    LAGM_SCHEMA_TABLE_DECLARE(rec, nrows); \
    LAGM_RECORD_OPS_DECLARE(rec)

#endif /* LAGM_RECORD_OPS_H */
