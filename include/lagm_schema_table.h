/*
 * Schema table format.
 *
 * Every record type that is converted to and from TLV is described once by
 * a constant schema table: a header, then the field rows, then a terminating
 * row, all contiguous. There is no row count; the row whose tag is
 * 0xffffffff ends the table. The TLV engine interprets the tables; the
 * library's compile-time table checks and our tools read their rows through
 * the same reader as the engine.
 *
 * The table of record type <rec>_t is the exported constant <rec>_tbl, of
 * type <rec>_tbl_t: { header; rows[n + 1] }. Engine calls take the address
 * of its header (&<rec>_tbl.hdr).
 */
#ifndef LAGM_SCHEMA_TABLE_H
#define LAGM_SCHEMA_TABLE_H

#include "lagm_kvs_common.h"

LAGM_EXTERN_C_BEGIN

/* Count callback of a counted array (a row's count_cb): given the start of
 * the record that holds the count, not null, it returns the element count.
 * The library's are in lagm_schema_callbacks.h. */
typedef uint32_t (*lagm_count_cb_t)(const void *rec);
/* Default-init callback (a header's default_init): puts the defaults of
 * the record rec points at (not null) in place and returns 0. */
typedef int (*lagm_default_init_cb_t)(void *rec);

struct lagm_schema_hdr;

/* Table header, fields in this order. */
typedef struct lagm_schema_hdr {
    uint32_t rec_size;                   /* fixed part of the record, bytes */
    const char *type_name;               /* "lagm_kvs_info_t" */
    lagm_default_init_cb_t default_init; /* null in tables without defaults */
    uint32_t zero;                       /* 0 in every table */
} lagm_schema_hdr_t;

/* Field row, fields in this order. */
typedef struct lagm_schema_row {
    uint32_t tag;        /* identifies the field in the TLV encoding */
    uint32_t elem_size;  /* bytes of one element (nested record size) */
    uint32_t offset;     /* byte offset of the first element */
    uint32_t kind;       /* LAGM_KIND_* */
    uint32_t zero1[3];   /* 0 in every row */
    lagm_count_cb_t count_cb; /* set exactly for kinds 4 and 5 */
    uint32_t zero2;      /* 0 in field rows, all-ones in the terminator */
    uint32_t total_size; /* bytes in the fixed part; 0 for a counted array */
    uint32_t all_ones;   /* 0xffffffff in every row */
    const struct lagm_schema_hdr *nested; /* table of record elements */
} lagm_schema_row_t;

/* Field kinds, in pairs: the engine treats both kinds of a pair alike. */
#define LAGM_KIND_SINGLE_0 0u  /* one element (may be a nested record) */
#define LAGM_KIND_SINGLE_1 1u  /* one element */
#define LAGM_KIND_FIXED_0 2u   /* total_size / elem_size elements */
#define LAGM_KIND_FIXED_1 3u
#define LAGM_KIND_COUNTED_0 4u /* count_cb(rec) records after the fixed part */
#define LAGM_KIND_COUNTED_1 5u

#define LAGM_SCHEMA_END_TAG 0xffffffffu

/* Offset of the first row from the start of any table. */
typedef struct lagm_schema_layout_probe {
    lagm_schema_hdr_t hdr;
    lagm_schema_row_t rows[1];
} lagm_schema_layout_probe_t;
#define LAGM_SCHEMA_ROWS_OFFSET offsetof(lagm_schema_layout_probe_t, rows)

/*
 * Finds the first field row of a schema table.
 *
 * @param[in] hdr  the header of a table, not null: &rec_tbl.hdr of a
 *                 record's table, or the header of a table of the same
 *                 layout (header, rows, terminating row).
 * @return the address of the table's first row, LAGM_SCHEMA_ROWS_OFFSET
 *         bytes after hdr; the rows follow until the one whose tag is
 *         LAGM_SCHEMA_END_TAG. Reads nothing and cannot fail.
 * @par Ownership
 *   The rows are part of the table: a library table is constant and valid
 *   as long as the library is loaded.
 */
__attribute__((unused)) static inline const lagm_schema_row_t *lagm_schema_rows(const lagm_schema_hdr_t *hdr)
{
    return (const lagm_schema_row_t *)(const void *)((const char *)hdr +
                                                     LAGM_SCHEMA_ROWS_OFFSET);
}

/* Declares the table of record rec, with nrows field rows: the type
 * rec_tbl_t, { header; rows[nrows + 1] } (the last row the terminator), and
 * the exported constant rec_tbl of that type, which the library defines.
 * Used through LAGM_RECORD_DECLARE (lagm_record_ops.h); rec_tbl is
 * read-only and lives as long as the library is loaded. */
#define LAGM_SCHEMA_TABLE_DECLARE(rec, nrows)                 \
    typedef struct rec##_tbl_s {                              \
        lagm_schema_hdr_t hdr;                                \
        lagm_schema_row_t rows[(nrows) + 1];                  \
    } rec##_tbl_t;                                            \
    extern LAGM_API const rec##_tbl_t rec##_tbl

LAGM_EXTERN_C_END

#endif /* LAGM_SCHEMA_TABLE_H */
