// Builders for the rows and headers of the constant schema tables, so that
// each table reads as a list of its fields, named by member:
//
//   LAGM_SCHEMA_TABLE(lagm_fcoe_shadow_pc_mbr_change_req, lagm_tlv_default_init,
//                     LAGM_FIELD(5, tag5, 1),
//                     LAGM_NESTED_RECORD(6, tag6, 0, lagm_member_list), ...)
//
// The record's struct is the one statement of its layout: every row takes
// its offset from offsetof and its sizes from sizeof, and the header's
// record size is sizeof(<rec>_t). A row is given the record type by the
// table it stands in, so rows shared by two records (a macro of rows) work
// for both. A member may be a path into a nested struct (a.b).
//
// Row forms (kind: the row's LAGM_KIND_*, checked against the form; rec:
// the nested record, whose table rec_tbl the row names after checking that
// the member's elements are of type rec_t):
//   LAGM_FIELD(tag, member, kind)               one value of sizeof(member)
//   LAGM_NESTED_RECORD(tag, member, kind, rec)  one rec_t record
//   LAGM_FIXED_ARRAY(tag, member, kind)         the values of array member
//   LAGM_FIXED_RECORDS(tag, member, kind, rec)  the rec_t records of array member
//   LAGM_COUNTED_RECORDS(tag, member, kind, count_cb, rec)
//       flexible array member of count_cb(record) rec_t records, after the
//       fixed part
//
// Every table is constexpr, and each definition is followed by a check,
// in a constant expression, of the format's rules (lagm_schema_format.h)
// that the table's rows show (follows_format). A table that breaks one
// stops the build.
#ifndef LAGM_SRC_SCHEMA_ROWS_H
#define LAGM_SRC_SCHEMA_ROWS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "lagm_schema_callbacks.h"
#include "lagm_schema_format.h"
#include "lagm_schema_table.h"

namespace lagm::schema {

using lagm::schema_format::kAllOnes;

// Never defined: reaching it while a table is constant-evaluated is a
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
                                      const lagm_schema_hdr_t *nested)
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

// The table of a nested record, checked to be the table of Member's type.
template <class Member, class Rec>
constexpr const lagm_schema_hdr_t *nested_table(const lagm_schema_hdr_t *tbl)
{
    static_assert(std::is_same_v<std::remove_cvref_t<Member>, Rec>,
                  "the nested table is not the table of the member's type");
    return tbl;
}

// Table Tbl of record Rec: header, one row from each row builder (called
// with the record type), the terminating row.
template <class Tbl, class Rec, class... RowOf>
constexpr Tbl make_table(const char *type_name, lagm_default_init_cb_t default_init,
                         RowOf... row_of)
{
    static_assert(sizeof...(RowOf) + 1 == std::extent_v<decltype(Tbl::rows)>,
                  "the rows do not match the row count of the declared table type");
    return Tbl{lagm_schema_hdr_t{sizeof(Rec), type_name, default_init, 0},
               {row_of(std::type_identity<Rec>{})..., row_end()}};
}

// A rule of the format checked at compile time: one that fails stops the
// build here, in a note that names it.
struct Required {
    constexpr bool operator()(bool ok) const
    {
        require(ok);
        return ok;
    }
};

// The rules of the format (lagm_schema_format.h) that the table's own
// rows show: those of each row, with its record size and its nested
// table's header, and those between its rows (at most one variable field,
// a counted array as the last row). The nested tables' own rows are not
// in reach of a constant expression; each is checked by its own
// definition, and the rules of the tree by the engine's plan builder (at
// compile time too, where the library makes our engine's plans:
// schema_plans.h).
template <class Tbl>
constexpr bool follows_format(const Tbl &tbl)
{
    return lagm::schema_format::rows_follow_rules(tbl.hdr, lagm::schema_format::TableRows(tbl.rows),
                                                  Required{});
}

}  // namespace lagm::schema

// ---- Row builders -----------------------------------------------------------
// Each expands to a generic lambda that makes the row once make_table gives
// it the record type R.

#define LAGM_ROW_OF_RECORD []<class R>(std::type_identity<R>) constexpr -> lagm_schema_row_t

#define LAGM_OFFSET_IN(R, member) static_cast<uint32_t>(offsetof(R, member))
#define LAGM_SIZE_IN(R, expr) static_cast<uint32_t>(sizeof(std::declval<R &>().expr))
#define LAGM_CAPACITY_IN(R, member) (LAGM_SIZE_IN(R, member) / LAGM_SIZE_IN(R, member[0]))
// &rec_tbl.hdr, checked to describe the type of R's expr.
#define LAGM_TABLE_OF(R, expr, rec) \
    ::lagm::schema::nested_table<decltype(std::declval<R &>().expr), rec##_t>(&rec##_tbl.hdr)

#define LAGM_FIELD(tag, member, kind)                                               \
    LAGM_ROW_OF_RECORD                                                              \
    {                                                                               \
        return ::lagm::schema::row_single((tag), LAGM_SIZE_IN(R, member),           \
                                          LAGM_OFFSET_IN(R, member), (kind));       \
    }

#define LAGM_NESTED_RECORD(tag, member, kind, rec)                                  \
    LAGM_ROW_OF_RECORD                                                              \
    {                                                                               \
        return ::lagm::schema::row_record((tag), LAGM_SIZE_IN(R, member),           \
                                          LAGM_OFFSET_IN(R, member), (kind),        \
                                          LAGM_TABLE_OF(R, member, rec));           \
    }

// rec_tbl of an array of records, or nullptr for an array of values.
#define LAGM_FIXED_ROW(tag, member, kind, nested)                                   \
    LAGM_ROW_OF_RECORD                                                              \
    {                                                                               \
        return ::lagm::schema::row_fixed((tag), LAGM_SIZE_IN(R, member[0]),         \
                                         LAGM_CAPACITY_IN(R, member),               \
                                         LAGM_OFFSET_IN(R, member), (kind),         \
                                         nested);                                   \
    }
#define LAGM_FIXED_ARRAY(tag, member, kind) LAGM_FIXED_ROW(tag, member, kind, nullptr)
#define LAGM_FIXED_RECORDS(tag, member, kind, rec) \
    LAGM_FIXED_ROW(tag, member, kind, LAGM_TABLE_OF(R, member[0], rec))

#define LAGM_COUNTED_RECORDS(tag, member, kind, count_cb, rec)                      \
    LAGM_ROW_OF_RECORD                                                              \
    {                                                                               \
        return ::lagm::schema::row_counted((tag), LAGM_SIZE_IN(R, member[0]),       \
                                           LAGM_OFFSET_IN(R, member), (kind),       \
                                           (count_cb),                              \
                                           LAGM_TABLE_OF(R, member[0], rec));       \
    }

// Defines the exported table <rec>_tbl of record <rec>_t, with the given
// default-init callback and rows, then checks it.
#define LAGM_SCHEMA_TABLE(rec, default_init, ...)                                         \
    extern "C" LAGM_API constexpr rec##_tbl_t rec##_tbl =                                 \
        ::lagm::schema::make_table<rec##_tbl_t, rec##_t>(#rec "_t", (default_init),       \
                                                         __VA_ARGS__);                    \
    static_assert(::lagm::schema::follows_format(rec##_tbl), #rec "_tbl: format rules")

#endif
