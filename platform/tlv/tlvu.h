/*
 * TLV conversion engine (platform component).
 *
 * Stands in for the platform's schema-driven TLV library: it converts a
 * record between its in-memory layout and its TLV encoding by interpreting
 * the record's schema table (lagm_schema_table.h), and it reads and builds
 * plain and aligned TLV arrays. The byte encoding is described in
 * docs/encoding.md. Every call that is not a size or a count returns 0 on
 * success or one of the TLVU_ERR_* codes below.
 *
 * Any number of threads may call the engine at once on buffers they do not
 * share. Every call works from the table's conversion plan: the plan a
 * library handed over for its constant tables (tlvu_plan_index_set), or
 * one made for the call. The engine's only state is the index it was
 * handed.
 */
#ifndef LAGM_PLATFORM_TLVU_H
#define LAGM_PLATFORM_TLVU_H

#include <stdint.h>

#include "lagm_schema_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Engine result codes (0 is success); TLVU_ERROR_MEANINGS says what each
 * means. */
#define TLVU_ERR_NULL 0x40c10001u
#define TLVU_ERR_TRUNCATED 0x40c10002u
#define TLVU_ERR_TAG 0x40c10003u
#define TLVU_ERR_LENGTH 0x40c10004u
#define TLVU_ERR_COUNT 0x40c10005u
#define TLVU_ERR_OVERFLOW 0x40c10006u
#define TLVU_ERR_NOMEM 0x40c10007u
#define TLVU_ERR_NOSPACE 0x40c10008u
#define TLVU_ERR_TABLE 0x40c10009u
#define TLVU_ERR_NOT_FOUND 0x40c1000au
#define TLVU_ERR_END 0x40c1000bu
#define TLVU_ERR_ARG 0x40c1000cu

/* Each code's meaning, as X(code, text): the one statement of them, which
 * tools print beside a code. */
#define TLVU_ERROR_MEANINGS(X)                                                   \
    X(TLVU_ERR_NULL, "null pointer")                                             \
    X(TLVU_ERR_TRUNCATED, "the bytes end inside a field")                        \
    X(TLVU_ERR_TAG, "a field's tag is not the one the table expects")            \
    X(TLVU_ERR_LENGTH, "a field's length is not the one the table expects")      \
    X(TLVU_ERR_COUNT, "a counted array disagrees with its count field")          \
    X(TLVU_ERR_OVERFLOW, "a count too large")                                    \
    X(TLVU_ERR_NOMEM, "out of memory")                                           \
    X(TLVU_ERR_NOSPACE, "no room")                                               \
    X(TLVU_ERR_TABLE, "the table breaks the format's rules")                     \
    X(TLVU_ERR_NOT_FOUND, "not found")                                           \
    X(TLVU_ERR_END, "past the end")                                              \
    X(TLVU_ERR_ARG, "bad argument")

/* ---- Schema-driven record conversion ---------------------------------- */

/*
 * Encodes the record rec described by tbl.
 * flag 1: *buf is a write cursor and *len the room behind it; the record is
 *   written at *buf when it fits (else TLVU_ERR_NOSPACE, nothing written),
 *   *written receives the byte count, *buf and *len are left unchanged.
 * flag 0: when *buf is null the engine allocates exactly the encoding's size
 *   with malloc and stores it in *buf (the caller frees it); otherwise the
 *   caller's buffer of *len bytes is filled. On success *len and *written
 *   receive the byte count. On failure an allocated buffer is freed and *buf
 *   is left as it was on entry.
 * reserved must be 0 and flag 0 or 1 (else TLVU_ERR_ARG). written may be
 * null. The byte count always equals tlvu_table_size(tbl, rec).
 */
uint32_t tlvu_table_convert_struct_to_tlv(uint8_t **buf, uint32_t *len,
                                          const lagm_schema_hdr_t *tbl,
                                          const void *rec, uint32_t reserved,
                                          uint32_t *written, uint32_t flag);

/*
 * Decodes one record of tbl from the first bytes of tlv[0 .. tlv_len). The
 * encoding is self-delimiting: bytes after the record are not read. The
 * whole in-memory record (fixed part and counted elements) is zeroed, given
 * the table's defaults, then filled.
 * flag 1: rec_pp is the address of a pointer to caller memory of at least
 *   the record's full size (tlvu_table_get_struct_size_from_tlv); the
 *   pointer is not changed.
 * flag 0: rec_pp is the address of a null pointer; on success it receives a
 *   malloc block of exactly the record's full size (the caller frees it).
 *   On failure nothing is allocated and the pointer stays null; a pointer
 *   that is not null on entry is refused with TLVU_ERR_ARG.
 * rec_pp is void * so that the address of any record pointer can be passed.
 * Anything that is not exactly an encoding of a record of tbl is refused:
 * bytes ending inside a header or value (TLVU_ERR_TRUNCATED), a tag other
 * than the row's (TLVU_ERR_TAG), a value length other than the row needs
 * (TLVU_ERR_LENGTH), counted elements other than the count field says
 * (TLVU_ERR_COUNT), a count whose sizes do not fit in 32 bits
 * (TLVU_ERR_OVERFLOW); a table that breaks the rules gives TLVU_ERR_TABLE
 * whatever the bytes. With flag 1 the record may be partly written then.
 */
uint32_t tlvu_table_convert_tlv_to_struct(void *rec_pp, const void *tlv,
                                          uint32_t tlv_len,
                                          const lagm_schema_hdr_t *tbl,
                                          uint32_t flag);

/*
 * Hands the engine the plans of a library's constant tables (index not
 * null), or withdraws them (null), for example before the storage of
 * tables in a library that is unloaded goes away. The index and every
 * table it names must stay unchanged while it is set; it is made at
 * compile time from the tables themselves (the library's schema code
 * builds it). A call on a table of the index uses its plan; a call on any
 * other table makes a plan for that call alone, on the stack, from the
 * table as it is at the call (at most 32 distinct tables and 256 field
 * rows in a tree, counting each table once: about 7.5 KiB of stack; a
 * larger tree is refused with TLVU_ERR_TABLE). Results are the same either
 * way. 0 on success, also when index is already set; TLVU_ERR_ARG when
 * another index is set or the index is not of this engine's version.
 */
typedef struct tlvu_plan_index tlvu_plan_index_t;
uint32_t tlvu_plan_index_set(const tlvu_plan_index_t *index);

/*
 * Decodes one record of tbl from tlv[0 .. tlv_len) into rec, which has room
 * for cap bytes, in one pass: the same checks and codes as
 * tlvu_table_convert_tlv_to_struct with flag 1, and TLVU_ERR_NOSPACE for
 * bytes that decode to a record whose full size exceeds cap (every byte of
 * the record is checked first). Nothing is written beyond cap bytes; on
 * failure the first cap bytes may be partly written. On success and with
 * TLVU_ERR_NOSPACE, *full receives the record's full size and *used the
 * bytes of its encoding. Nothing is allocated unless the fixed part of a
 * record with a counted array exceeds both cap and 256 bytes.
 */
uint32_t tlvu_table_convert_tlv_to_struct_within(void *rec, uint32_t cap, const void *tlv,
                                                 uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
                                                 uint32_t *full, uint32_t *used);

/* Bytes of the record's encoding (nested and counted elements included);
 * 0 when the size would not fit in 32 bits or an argument is null. */
uint32_t tlvu_table_size(const lagm_schema_hdr_t *tbl, const void *rec);

/*
 * *size := bytes the decoded record needs (fixed part plus counted
 * elements) for the encoding at tlv.
 * tlv_len bounds what the engine may read. tlv_len 0 means "unbounded": the
 * caller vouches for a complete encoding. The engine then reads header by
 * header and reads no byte beyond the first header that fails its check,
 * nor beyond the extent that the valid headers before it declare (a nested
 * record's fields inside its length, that length inside its holder's), so
 * that malformed bytes end the walk where they go wrong.
 * Every header and length is checked as tlvu_table_convert_tlv_to_struct
 * checks them, with the same codes: the size is found exactly when a
 * decode of the same bytes succeeds. Nothing is allocated unless the
 * fixed part of a record with a counted array exceeds 256 bytes.
 */
uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const void *tlv,
                                             uint32_t tlv_len,
                                             const lagm_schema_hdr_t *tbl);

/*
 * Field iteration over an encoded record, one row at a time, in row order:
 * each call checks the next field's header (tag, the length of a plain
 * value, value inside tlv_len) and hands out its value bytes undecoded.
 * For a nested record or a counted array the value is the encoding of the
 * element records, which the iterator does not check.
 */
typedef struct tlvu_field {
    uint32_t tag;                 /* the row's tag */
    uint32_t kind;                /* the row's kind */
    const lagm_schema_row_t *row; /* the row that describes the field */
    const uint8_t *value;         /* the field's encoded value bytes */
    uint32_t value_len;           /* their count */
} tlvu_field_t;

/* Set by tlvu_field_itr_init and advanced by tlvu_field_itr_get_next;
 * callers read the members but do not change them. */
typedef struct tlvu_field_itr {
    const uint8_t *tlv;           /* start of the encoded record */
    uint32_t tlv_len;             /* bytes the iterator may read */
    uint32_t pos;                 /* offset of the next field header */
    const lagm_schema_hdr_t *tbl; /* table of the record */
    uint32_t row;                 /* index of the next row */
    uint32_t flags;               /* reserved, 0 */
} tlvu_field_itr_t;

/* Sets itr to the first field of the record encoded at tlv[0 .. tlv_len).
 * flags and reserved must be 0 (else TLVU_ERR_ARG); tbl is checked
 * (TLVU_ERR_TABLE). No byte is read before the first tlvu_field_itr_get_next. */
uint32_t tlvu_field_itr_init(tlvu_field_itr_t *itr, const void *tlv,
                             uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
                             uint32_t flags, uint32_t reserved);

/* Fills *field with the next field; TLVU_ERR_END after the last row, when
 * itr->pos is the size of the record's encoding. On any other failure the
 * iterator stays where it is. Bytes after the last field are not read. */
uint32_t tlvu_field_itr_get_next(tlvu_field_itr_t *itr, tlvu_field_t *field);

/*
 * Copies field (tag, index) of the decoded record rec into out, in memory
 * form. index picks among rows that share a tag (0 = first in row order).
 * *out_len: room in out on entry, bytes of the field on return (the field's
 * total size; for a counted array, count x element size; for a nested
 * record with a counted array, its fixed part and its elements, which are
 * contiguous in memory). TLVU_ERR_NOSPACE when out is too small (then
 * *out_len holds the size needed); out may be null when *out_len is 0, to
 * ask for the size. TLVU_ERR_NOT_FOUND when no such row exists.
 */
uint32_t tlvu_get_field(const void *rec, uint32_t tag, uint32_t index,
                        void *out, uint32_t *out_len,
                        const lagm_schema_hdr_t *tbl);

/*
 * printf-style error line: formatted into a buffer of TLVU_PRINT_LINE_MAX
 * bytes (a longer line is cut and still ends in a newline when its format
 * does), then written whole to standard error or handed to the printer
 * set with tlvu_set_printer.
 */
#define TLVU_PRINT_LINE_MAX 512u
void tlvu_error_print(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

/*
 * Sends every error line to fn(ctx, line) instead of standard error; a
 * null fn restores standard error. line is the formatted line, terminated
 * by a null byte, valid during the call. Calls to the printer are made one
 * at a time, and once tlvu_set_printer returns none to the printer it
 * replaced is still running, so ctx may then be freed. The printer may not
 * call tlvu_set_printer; a line it prints itself goes to standard error.
 */
typedef void (*tlvu_printer_fn)(void *ctx, const char *line);
void tlvu_set_printer(tlvu_printer_fn fn, void *ctx);

/*
 * Checks tbl and every table it nests against all the rules of the schema
 * table format: what each call checks (below), and beyond that no two
 * fields overlapping, the reserved words (zero words 0, all-ones words
 * all ones, the terminating row's shape) and a type name. For the tests
 * of schema tables; 0 or TLVU_ERR_TABLE.
 *
 * Each call checks what it relies on and refuses a table that breaks it
 * with TLVU_ERR_TABLE: at least one and at most 256 field rows, a nonzero
 * record size, kinds 0 to 5, nonzero element sizes, single and fixed
 * fields inside the record size, total size = element size for a single
 * field and a whole multiple of it for a fixed array, nested record size =
 * element size, a count callback exactly on counted rows, at most 8 levels
 * of nesting, and at most one variable tail: a counted array as the last
 * row, at offset = record size, with a nested table of fixed size; or one
 * single nested record with such a tail that ends at the record size.
 * Elements of fixed arrays have no tail.
 */
uint32_t tlvu_table_check(const lagm_schema_hdr_t *tbl);

/* ---- TLV arrays -------------------------------------------------------- */
/*
 * A TLV array is a 4-byte entry count followed by the entries; each entry
 * is a 16-bit type, a 16-bit value length and the value. In an aligned
 * array every entry is padded to a multiple of 4 bytes. Header fields are
 * big-endian; values are opaque bytes. The last argument (1) of each call
 * selects that format.
 *
 * The walkers read only what the array's own headers describe: hand them
 * only arrays that tlv_array_check / tlv_aligned_array_check accepted
 * against the number of bytes really available. They stop after the
 * entry count: a walk always ends with TLVU_ERR_END.
 *
 * fmt must be 1: the walkers and append return TLVU_ERR_ARG for another
 * value, the counts return 0.
 */

/* 0 when arr holds a well-formed array within size bytes: the count and
 * every entry's header, value and (aligned) padding lie inside size; bytes
 * after the last entry are allowed. TLVU_ERR_TRUNCATED otherwise. */
uint32_t tlv_array_check(const void *arr, uint32_t size);
uint32_t tlv_aligned_array_check(const void *arr, uint32_t size);

/* Entry count from the header; a count above INT32_MAX comes back
 * negative. A negative or zero count means none. */
int32_t tlv_array_get_num_tlvs(const void *arr, uint32_t fmt);
int32_t tlv_aligned_array_get_num_tlvs(const void *arr, uint32_t fmt);

/* Next entry: *cursor is the byte offset of the next entry from the array
 * start, 0 before the first call (the first entry, at offset 4), and is
 * advanced past the entry returned. The value pointer points into arr.
 * After the last entry, or for a cursor that is not the offset of one of
 * the array's entries, TLVU_ERR_END. Each call steps from the first entry,
 * so a walk of n entries reads n * (n + 1) / 2 headers. */
uint32_t tlv_array_get_next_tlv(const void *arr, uint16_t *type, uint16_t *len,
                                const void **value, uint32_t fmt,
                                uint32_t *cursor);
uint32_t tlv_aligned_array_get_next_tlv(const void *arr, uint16_t *type,
                                        uint16_t *len, const void **value,
                                        uint32_t fmt, uint32_t *cursor);

/* First entry of the given type; TLVU_ERR_NOT_FOUND when there is none. */
uint32_t tlv_aligned_array_find_tlv(const void *arr, uint16_t type,
                                    uint16_t *len, const void **value,
                                    uint32_t fmt);

/* Bytes of one aligned entry with an n-byte value: 4 + n rounded up to a
 * multiple of 4 (0 when that does not fit in 32 bits). */
uint32_t tlv_aligned_data_size_get(uint32_t n);

/*
 * Appends one entry to the array in buf (size bytes, zeroed before the
 * first append). *pos and *state are the caller's words, 0 before the
 * first append: the offset of the next entry after the count word and the
 * entries so far. The entry (aligned: with zero padding) is written at
 * offset 4 + *pos, the count word is incremented, *pos advanced by the
 * entry's size and *state by one. TLVU_ERR_NOSPACE, nothing written, when
 * the entry does not fit in size bytes.
 */
uint32_t tlv_aligned_array_append_tlv(void *buf, uint32_t *pos, uint32_t *state,
                                      uint32_t size, uint16_t type, uint16_t n,
                                      const void *value, uint32_t fmt);
uint32_t tlv_array_append_tlv(void *buf, uint32_t *pos, uint32_t *state,
                              uint32_t size, uint16_t type, uint16_t n,
                              const void *value, uint32_t fmt);
/* Bytes of one plain entry with an n-byte value: 4 + n (0 when that does
 * not fit in 32 bits). */
uint32_t tlv_data_size_get(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_TLVU_H */
