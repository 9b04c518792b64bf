// Builders for the rows and headers of the constant schema tables, so that
// each table reads as a list of its fields:
//
//   LAGM_SCHEMA_TABLE(lagm_member_list, 68, lagm_tlv_default_init,
//                     row_single(1, 4, 0, 1),
//                     row_fixed(2, 4, 16, 4, 3))
//
// Every builder fills the reserved words (zero words 0, all-ones word all
// ones) and the total size. A table is constant-initialised (constinit):
// a row whose kind does not fit its form stops the build.
#ifndef LAGM_SRC_SCHEMA_ROWS_H
#define LAGM_SRC_SCHEMA_ROWS_H

#include <cstddef>
#include <cstdint>

#include "lagm_schema_callbacks.h"
#include "lagm_schema_table.h"

namespace lagm::schema {

inline constexpr uint32_t kAllOnes = 0xffffffffu;

// Never defined: reaching it while a table is constant-initialised is a
// compile error that names the fault.
void schema_row_breaks_format_rules();

constexpr void require(bool ok)
{
    if (!ok) schema_row_breaks_format_rules();
}

constexpr lagm_schema_row_t make_row(uint32_t tag, uint32_t elem_size, uint32_t offset,
                                     uint32_t kind, lagm_count_cb_t count_cb,
                                     uint32_t total_size, const lagm_schema_hdr_t *nested)
{
    return lagm_schema_row_t{tag,      elem_size, offset, kind,     {0, 0, 0},
                             count_cb, 0,         total_size, kAllOnes, nested};
}

// One plain value of width bytes (kind 0 or 1).
constexpr lagm_schema_row_t row_single(uint32_t tag, uint32_t width, uint32_t offset,
                                       uint32_t kind)
{
    require(kind == LAGM_KIND_SINGLE_0 || kind == LAGM_KIND_SINGLE_1);
    return make_row(tag, width, offset, kind, nullptr, width, nullptr);
}

// One nested record described by nested (kind 0).
constexpr lagm_schema_row_t row_record(uint32_t tag, uint32_t rec_size, uint32_t offset,
                                       uint32_t kind, const lagm_schema_hdr_t *nested)
{
    require(kind == LAGM_KIND_SINGLE_0);
    return make_row(tag, rec_size, offset, kind, nullptr, rec_size, nested);
}

// capacity elements of elem_size bytes back to back (kind 2 or 3); the
// elements are records when nested is set.
constexpr lagm_schema_row_t row_fixed(uint32_t tag, uint32_t elem_size, uint32_t capacity,
                                      uint32_t offset, uint32_t kind,
                                      const lagm_schema_hdr_t *nested = nullptr)
{
    require(kind == LAGM_KIND_FIXED_0 || kind == LAGM_KIND_FIXED_1);
    return make_row(tag, elem_size, offset, kind, nullptr, elem_size * capacity, nested);
}

// count_cb(record) records of rec_size bytes after the fixed part (kind 4
// or 5); offset is the record size of the table.
constexpr lagm_schema_row_t row_counted(uint32_t tag, uint32_t rec_size, uint32_t offset,
                                        uint32_t kind, lagm_count_cb_t count_cb,
                                        const lagm_schema_hdr_t *nested)
{
    require(kind == LAGM_KIND_COUNTED_0 || kind == LAGM_KIND_COUNTED_1);
    return make_row(tag, rec_size, offset, kind, count_cb, 0, nested);
}

// The terminating row.
constexpr lagm_schema_row_t row_end()
{
    return lagm_schema_row_t{LAGM_SCHEMA_END_TAG, kAllOnes, kAllOnes, 0,        {0, 0, 0},
                             nullptr,             kAllOnes, kAllOnes, kAllOnes, nullptr};
}

constexpr lagm_schema_hdr_t header(uint32_t rec_size, const char *type_name,
                                   lagm_default_init_cb_t default_init)
{
    return lagm_schema_hdr_t{rec_size, type_name, default_init, 0};
}

template <class... Rows>
constexpr std::size_t count_rows(const Rows &...)
{
    return sizeof...(Rows);
}

}  // namespace lagm::schema

// Defines the exported table <rec>_tbl of record <rec>_t: header, the given
// rows in order, the terminating row. The record size and the number of
// rows are checked against the record type and the declared table type.
#define LAGM_SCHEMA_TABLE(rec, rec_size, default_init, ...)                                 \
    static_assert(sizeof(rec##_t) == (rec_size), #rec "_t: record size");                   \
    static_assert(::lagm::schema::count_rows(__VA_ARGS__) + 1 ==                            \
                      sizeof(rec##_tbl_t::rows) / sizeof(lagm_schema_row_t),               \
                  #rec "_tbl: row count");                                                  \
    extern "C" LAGM_API constinit const rec##_tbl_t rec##_tbl = {                           \
        ::lagm::schema::header((rec_size), #rec "_t", (default_init)),                     \
        {__VA_ARGS__, ::lagm::schema::row_end()}}

#endif
