/*
 * The record operations: the seven functions that every record with a
 * schema table exports, declared for each record by one macro,
 * LAGM_RECORD_OPS_DECLARE (described below, once for all 67 records).
 */
#ifndef LAGM_RECORD_OPS_H
#define LAGM_RECORD_OPS_H

#include "lagm_schema_table.h"

/*
 * Declares the seven operations of record rec, which convert a record of
 * type rec_t to and from its TLV encoding through its schema table rec_tbl
 * and the platform's TLV engine (tlvu.h).
 *
 * Names: for the record name rec (each name in LAGM_ALL_RECORDS,
 * lagm_records_all.h) the operations are rec_to_tlv, rec_to_struct,
 * rec_get_tlv_sz, rec_get_struct_sz, rec_field_itr_init,
 * rec_field_get_next and rec_get_field, the record type is rec_t and its
 * table rec_tbl (LAGM_SCHEMA_TABLE_DECLARE). For lagm_kvs_info:
 * lagm_kvs_info_to_tlv, ..., lagm_kvs_info_get_field, on lagm_kvs_info_t.
 * The record arguments are void pointers; each operation reads or writes a
 * record of its own type only.
 *
 * Every operation binds rec_tbl to one engine call and passes that call's
 * result through unchanged: the codes listed below are those of our
 * platform's engine (lagm_kvs_common.h, Result codes); another platform's
 * engine returns its own. Three operations report a failure on one line,
 * "<operation>: ERR 0x<code in hex>" and a newline (for example
 * "lagm_kvs_info_to_struct: ERR 0x40c10002"), through the engine's printer:
 * standard error, or the printer the process set in the engine
 * (tlvu_set_printer). The others print nothing. No operation keeps state:
 * any number of threads may call them at once on memory they do not share.
 *
 * @param rec  the record name, without the _t.
 *
 * @par uint32_t rec_to_tlv(const void *r, uint8_t **buf, uint32_t *len, uint32_t reserved, uint32_t *written, uint32_t flag)
 *   Encodes record r.
 *   - r [in]: the record, not null; its counted arrays hold as many
 *     elements as their count fields say.
 *   - buf [in,out]: not null; the address of a byte pointer. flag 1: *buf
 *     is a write cursor, not null, and is not moved. flag 0: *buf null asks
 *     for a buffer of exactly the encoding's size, allocated and stored in
 *     *buf; otherwise *buf is the caller's buffer.
 *   - len [in,out]: not null. flag 1: the room at *buf, not changed.
 *     flag 0: the room of a caller's buffer on entry (not read when *buf is
 *     null); the encoding's length on success.
 *   - reserved [in]: 0.
 *   - written [out]: the encoding's length on success; may be null.
 *   - flag [in]: 0 or 1, as above.
 *   Returns 0 on success, with rec_get_tlv_sz(r) bytes written;
 *   TLVU_ERR_NULL for r, buf or len null, or flag 1 with *buf null;
 *   TLVU_ERR_ARG for reserved other than 0 or flag other than 0 and 1;
 *   TLVU_ERR_NOSPACE when the encoding does not fit the room (nothing
 *   written); TLVU_ERR_OVERFLOW when its size does not fit in 32 bits;
 *   TLVU_ERR_NOMEM when the buffer cannot be allocated. Prints its line on
 *   failure. Ownership: a buffer allocated with flag 0 is the caller's,
 *   released with free; on failure none is left allocated and *buf is as
 *   on entry.
 *
 * @par uint32_t rec_to_struct(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag)
 *   Decodes one record from the first bytes of tlv. The record is zeroed,
 *   given the table's defaults, then filled; bytes after its encoding are
 *   not read.
 *   - rec_pp [in,out]: not null; the address of a record pointer (void *,
 *     so that a rec_t ** converts without a cast). flag 1: *rec_pp points
 *     at the caller's memory of at least the record's full size, as
 *     rec_get_struct_sz gives it (the engine cannot check that room), and
 *     is not changed. flag 0: *rec_pp must be null; on success it receives
 *     a block of exactly the full size.
 *   - tlv [in]: not null; tlv_len readable bytes.
 *   - tlv_len [in]: the bytes the decode may read.
 *   - flag [in]: 0 or 1, as above.
 *   Returns 0 on success; TLVU_ERR_NULL for rec_pp or tlv null, or flag 1
 *   with *rec_pp null; TLVU_ERR_ARG for a flag other than 0 and 1, or flag
 *   0 with *rec_pp not null (nothing written); for bytes that are not
 *   exactly an encoding of a rec_t: TLVU_ERR_TRUNCATED, TLVU_ERR_TAG,
 *   TLVU_ERR_LENGTH, TLVU_ERR_COUNT, TLVU_ERR_OVERFLOW (with flag 1 the
 *   record may then be partly written); TLVU_ERR_NOMEM when the block
 *   cannot be allocated. Prints its line on failure. Ownership: a block
 *   allocated with flag 0 is the caller's, released with free; on failure
 *   nothing is allocated and *rec_pp stays null.
 *
 * @par uint32_t rec_get_tlv_sz(const void *r)
 *   The bytes of record r's encoding (nested records and counted elements
 *   included), as rec_to_tlv writes it. r: the record, or null. Returns
 *   the size; 0 for a null r or a size that does not fit in 32 bits.
 *   Prints nothing.
 *
 * @par int32_t rec_get_struct_sz(const void *tlv)
 *   The bytes a decoded record needs (fixed part and counted elements)
 *   for the encoding at tlv. tlv: not null, and holding a complete
 *   encoding: the call takes no length, so the caller vouches for the bytes
 *   (the engine reads header by header and stops at the first header that
 *   fails its checks). Returns the size, or -1 when the bytes do not decode
 *   or tlv is null, after printing its line.
 *
 * @par uint32_t rec_field_itr_init(void *itr, const void *tlv, uint32_t tlv_len, uint32_t flags, uint32_t reserved)
 *   Sets an iterator to the first field of the rec_t encoded at tlv,
 *   without reading a byte.
 *   - itr [out]: not null; a tlvu_field_itr_t of the engine (tlvu.h).
 *   - tlv [in]: not null; tlv_len readable bytes, which must stay valid
 *     and unchanged while the iterator is used.
 *   - tlv_len [in]: the bytes the iterator may read.
 *   - flags, reserved [in]: 0.
 *   Returns 0; TLVU_ERR_NULL for itr or tlv null; TLVU_ERR_ARG for flags
 *   or reserved other than 0; TLVU_ERR_TABLE for a table the engine
 *   refuses (none of the library's). Prints nothing.
 *
 * @par uint32_t rec_field_get_next(void *itr, void *field)
 *   Steps the iterator to the next field in row order and hands out its
 *   header's tag, kind and row and its value bytes, undecoded. The table
 *   comes from the iterator, so the operation of any record serves every
 *   iterator.
 *   - itr [in,out]: not null; an iterator that rec_field_itr_init set.
 *   - field [out]: not null; a tlvu_field_t of the engine (tlvu.h).
 *   Returns 0 with *field filled; TLVU_ERR_END after the last field;
 *   TLVU_ERR_TRUNCATED, TLVU_ERR_TAG or TLVU_ERR_LENGTH for a header that
 *   fails its check (the iterator stays where it is); TLVU_ERR_NULL for a
 *   null argument. Prints nothing. Ownership: field->value points into the
 *   iterator's tlv bytes, valid as long as they are.
 *
 * @par uint32_t rec_get_field(const void *r, uint32_t tag, uint32_t index, void *out, uint32_t *out_len)
 *   Copies one field of the decoded record r into out, in memory form.
 *   - r [in]: not null; a decoded record (with its counted elements).
 *   - tag [in]: the field's tag; index [in]: which of the rows with that
 *     tag, 0 for the first in row order.
 *   - out [out]: *out_len bytes of room; may be null when *out_len is 0,
 *     to ask for the size.
 *   - out_len [in,out]: not null; the room on entry, the field's size on
 *     return (for a counted array, count times the element size).
 *   Returns 0; TLVU_ERR_NOSPACE when out is too small (*out_len then holds
 *   the size needed, nothing copied); TLVU_ERR_NOT_FOUND when the table has
 *   no such row; TLVU_ERR_NULL for r or out_len null, or out null when the
 *   room would take a field of one byte or more. Prints nothing.
 *   Ownership: the copy is the caller's; nothing is allocated.
 */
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

/* A record's table (LAGM_SCHEMA_TABLE_DECLARE, nrows field rows) and its
 * seven operations (LAGM_RECORD_OPS_DECLARE), declared together: the line
 * every record header has for each of its records. */
#define LAGM_RECORD_DECLARE(rec, nrows)   \
    LAGM_SCHEMA_TABLE_DECLARE(rec, nrows); \
    LAGM_RECORD_OPS_DECLARE(rec)

#endif /* LAGM_RECORD_OPS_H */
