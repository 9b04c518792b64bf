// Every record of the library with its table and its seven operations, so
// that a test can run the same checks over all of them.
#ifndef LAGM_TESTS_SCHEMA_RECORD_CATALOG_H
#define LAGM_TESTS_SCHEMA_RECORD_CATALOG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lagm_records_all.h"

namespace schema_test {

struct RecordEntry {
    std::string name;              // "lagm_kvs_info"
    const lagm_schema_hdr_t *tbl;  // &lagm_kvs_info_tbl.hdr
    std::size_t declared_rows;     // field rows of the table type
    std::size_t type_size;         // sizeof(lagm_kvs_info_t)
    uint32_t (*to_tlv)(const void *, uint8_t **, uint32_t *, uint32_t, uint32_t *, uint32_t);
    uint32_t (*to_struct)(void *, const void *, uint32_t, uint32_t);
    uint32_t (*get_tlv_sz)(const void *);
    int32_t (*get_struct_sz)(const void *);
    uint32_t (*field_itr_init)(void *, const void *, uint32_t, uint32_t, uint32_t);
    uint32_t (*field_get_next)(void *, void *);
    uint32_t (*get_field)(const void *, uint32_t, uint32_t, void *, uint32_t *);
};

#define SCHEMA_TEST_ENTRY(rec)                                                              \
    RecordEntry{#rec,                                                                       \
                &rec##_tbl.hdr,                                                             \
                sizeof(rec##_tbl_t::rows) / sizeof(lagm_schema_row_t) - 1,                 \
                sizeof(rec##_t),                                                            \
                rec##_to_tlv,                                                               \
                rec##_to_struct,                                                            \
                rec##_get_tlv_sz,                                                           \
                rec##_get_struct_sz,                                                        \
                rec##_field_itr_init,                                                       \
                rec##_field_get_next,                                                       \
                rec##_get_field},

inline const std::vector<RecordEntry> &all_records()
{
    static const std::vector<RecordEntry> records = {LAGM_ALL_RECORDS(SCHEMA_TEST_ENTRY)};
    return records;
}

#undef SCHEMA_TEST_ENTRY

inline const RecordEntry &record(const std::string &name)
{
    for (const RecordEntry &r : all_records())
        if (r.name == name) return r;
    static const RecordEntry none{};
    return none;
}

// The field rows of a table, up to (not including) the terminating row.
inline std::vector<const lagm_schema_row_t *> rows_of(const lagm_schema_hdr_t *tbl)
{
    std::vector<const lagm_schema_row_t *> rows;
    for (const lagm_schema_row_t *r = lagm_schema_rows(tbl); r->tag != LAGM_SCHEMA_END_TAG; ++r)
        rows.push_back(r);
    return rows;
}

inline bool is_counted(const lagm_schema_row_t *r)
{
    return r->kind == LAGM_KIND_COUNTED_0 || r->kind == LAGM_KIND_COUNTED_1;
}

// The counted row of a table, or null.
inline const lagm_schema_row_t *counted_row(const lagm_schema_hdr_t *tbl)
{
    for (const lagm_schema_row_t *r : rows_of(tbl))
        if (is_counted(r)) return r;
    return nullptr;
}

}  // namespace schema_test

#endif
