// The schema table format (lagm_schema_table.h) as code: the one reader of
// a table's rows and the one statement of the rules a valid table keeps.
// Every place that reads tables uses them: the compile-time checks of the
// library's constant tables (src/schema/schema_rows.h), the TLV engine's
// plan builder and strict check (platform/tlv), its field iterator, and
// lagmctl's record printer. Header-only, constexpr, and built on the public
// table header alone, so that each of those rooms may include it.
//
// The rules every engine call relies on (a table that breaks one is
// refused with TLVU_ERR_TABLE):
//   header   the record size is not 0;
//   rows     1 to kMaxRows field rows, then the terminating row (tag
//            LAGM_SCHEMA_END_TAG) among the rows that may be read;
//   a row    kind 0 to 5; element size not 0; a count callback exactly on
//            a counted row (kinds 4 and 5); a nested table whose record
//            size is the element size;
//            single (kinds 0, 1): total size = element size;
//            fixed (kinds 2, 3): total size a nonzero whole multiple of the
//            element size;
//            single and fixed fields inside the record: offset + total size
//            <= record size, without wrapping;
//            counted: a nested table (the elements are records), total
//            size 0, offset = record size (the elements follow the fixed
//            part);
//   the variable field: at most one in a table, the field that makes the
//            record's size vary: a counted row, which is the last row; or
//            one single nested record whose table has a variable field (a
//            tail record), which ends at the record size. The elements of a
//            counted or a fixed array have no variable field;
//   nesting  at most kMaxDepth levels of nested tables below a table, and
//            no table that nests itself.
// The rules that one table's own rows show (rows_follow_rules) can be
// checked where the nested tables' rows are out of reach, as in a
// constant expression, which sees a nested table by its header only; the
// nested tables' variable fields and the nesting rules need a walk of the
// whole tree, which the engine's plan builder does (check_rows, with the
// builder's own step into each nested table).
//
// The words no call reads, which the strict check adds (strict_rules_ok):
// the header's zero word is 0 and it names its type; in every field row
// zero1 and zero2 are 0 and all_ones is all ones; the terminating row is
// all ones in elem_size, offset, zero2, total_size and all_ones and 0 or
// null elsewhere; and no two fields overlap.
#ifndef LAGM_BASE_SCHEMA_FORMAT_H
#define LAGM_BASE_SCHEMA_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "lagm_schema_table.h"

namespace lagm::schema_format {

using Header = lagm_schema_hdr_t;
using Row = lagm_schema_row_t;

inline constexpr uint32_t kMaxRows = 256; // field rows in one table
inline constexpr uint32_t kMaxDepth = 8;  // nesting levels below a table
inline constexpr uint32_t kAllOnes = 0xffffffffu;

constexpr bool is_single(uint32_t kind) { return kind <= LAGM_KIND_SINGLE_1; }
constexpr bool is_fixed(uint32_t kind) { return kind == LAGM_KIND_FIXED_0 || kind == LAGM_KIND_FIXED_1; }
constexpr bool is_counted(uint32_t kind)
{
    return kind == LAGM_KIND_COUNTED_0 || kind == LAGM_KIND_COUNTED_1;
}

// ---- The reader ---------------------------------------------------------------

// The rows of one table: the field rows, in row order, up to the
// terminating row, reading no row at or past limit. Reads nothing until
// asked, so that making one is free.
class TableRows {
public:
    constexpr TableRows(const Row *first, uint32_t limit) : first_(first), limit_(limit) {}

    // A table as a constant expression sees it: its row array.
    template <size_t N>
    constexpr explicit TableRows(const Row (&rows)[N]) : TableRows(rows, static_cast<uint32_t>(N))
    {
    }

    // A table in memory, from its header: up to kMaxRows + 1 rows, enough to
    // tell that a table has too many.
    static TableRows of(const Header *t) { return {lagm_schema_rows(t), kMaxRows + 1}; }

    // Row i when it is a field row, the rows before it being field rows;
    // null at the terminating row and at the limit.
    constexpr const Row *field(uint32_t i) const
    {
        return i < limit_ && first_[i].tag != LAGM_SCHEMA_END_TAG ? first_ + i : nullptr;
    }

    // The field rows before the terminating row; the limit when it is not
    // among the rows that may be read.
    constexpr uint32_t count() const
    {
        uint32_t n = 0;
        while (field(n) != nullptr) ++n;
        return n;
    }

    // Whether n = count() field rows end in a terminating row that may be read.
    constexpr bool ended(uint32_t n) const { return n < limit_; }

    // Row i, below count(); the terminating row at count() when ended.
    constexpr const Row &operator[](uint32_t i) const { return first_[i]; }

    // The field rows, for a range loop.
    struct End {};
    class Iter {
    public:
        constexpr Iter(const TableRows *rows, uint32_t i) : rows_(rows), i_(i) {}
        constexpr const Row &operator*() const { return (*rows_)[i_]; }
        constexpr Iter &operator++()
        {
            ++i_;
            return *this;
        }
        constexpr bool operator==(End) const { return rows_->field(i_) == nullptr; }

    private:
        const TableRows *rows_;
        uint32_t i_;
    };
    constexpr Iter begin() const { return {this, 0}; }
    constexpr End end() const { return {}; }

private:
    const Row *first_;
    uint32_t limit_;
};

// ---- The rules every call relies on ----------------------------------------

// Each rule is checked as must(ok), which answers ok. The engine's Quiet
// does nothing more; the compile-time check of the constant tables stops
// the build in its must, so that the compiler's note names the rule that
// the table breaks.
struct Quiet {
    constexpr bool operator()(bool ok) const { return ok; }
};

// The field rows of t, when the header and the row count keep the rules;
// else 0.
template <class Must = Quiet>
constexpr uint32_t field_rows(const Header &t, const TableRows &rows, Must must = {})
{
    if (!must(t.rec_size != 0)) return 0;
    const uint32_t n = rows.count();
    return must(n != 0) && must(n <= kMaxRows) && must(rows.ended(n)) ? n : 0;
}

// The rules that row r shows with the record size of its table and the
// header of its nested table.
template <class Must = Quiet>
constexpr bool row_ok(const Row &r, uint32_t rec_size, Must must = {})
{
    if (!must(r.kind <= LAGM_KIND_COUNTED_1) || !must(r.elem_size != 0)) return false;
    if (!must(is_counted(r.kind) == (r.count_cb != nullptr))) return false;
    if (r.nested != nullptr && !must(r.nested->rec_size == r.elem_size)) return false;
    if (is_counted(r.kind))
        return must(r.nested != nullptr) && must(r.total_size == 0) && must(r.offset == rec_size);
    if (is_single(r.kind)) {
        if (!must(r.total_size == r.elem_size)) return false;
    } else if (!must(r.total_size != 0 && r.total_size % r.elem_size == 0)) {
        return false;
    }
    return must(uint64_t{r.offset} + r.total_size <= rec_size);
}

// What a row that keeps row_ok holds.
enum class Field : uint8_t {
    values,  // one value or a fixed array of them
    records, // one nested record or a fixed array of them, of fixed size
    counted, // count_cb(record) records after the fixed part
    tail,    // nested records with a variable field: one, ending the record
};

// What row r holds, elem_var saying whether its nested table has a
// variable field.
constexpr Field field_of(const Row &r, bool elem_var)
{
    if (is_counted(r.kind)) return Field::counted;
    if (r.nested == nullptr) return Field::values;
    return elem_var ? Field::tail : Field::records;
}

// The rules of the variable field for row i of n of a table of rec_size
// bytes, which holds f; var_before says whether an earlier row is the
// variable field, elem_var whether the row's nested table has one.
template <class Must = Quiet>
constexpr bool variable_ok(const Row &r, Field f, uint32_t rec_size, uint32_t i, uint32_t n,
                           bool var_before, bool elem_var, Must must = {})
{
    switch (f) {
    case Field::counted:
        return must(!elem_var) && must(!var_before) && must(i + 1 == n);
    case Field::tail:
        return must(is_single(r.kind)) && must(uint64_t{r.offset} + r.elem_size == rec_size) &&
               must(!var_before);
    default:
        return true;
    }
}

// Whether a nested table at depth levels below the top, with height
// levels below itself, stays within the nesting rule.
constexpr bool depth_ok(uint32_t depth, uint32_t height) { return depth + height <= kMaxDepth; }

// Checks rows[0 .. n) of table t, n from field_rows, row by row in order.
// nested(r, &var) is called for each row with a nested table once the
// row's own rules hold: it sets var when that table has a variable field,
// or answers false when that table breaks a rule. visit(i, r, field) is
// called for each row that keeps the rules, and may stop the walk with
// false.
template <class Nested, class Visit, class Must = Quiet>
constexpr bool check_rows(const Header &t, const TableRows &rows, uint32_t n, Nested &&nested,
                          Visit &&visit, Must must = {})
{
    bool var_before = false;
    for (uint32_t i = 0; i < n; ++i) {
        const Row &r = rows[i];
        if (!row_ok(r, t.rec_size, must)) return false;
        bool elem_var = false;
        if (r.nested != nullptr && !nested(r, &elem_var)) return false;
        const Field f = field_of(r, elem_var);
        if (!variable_ok(r, f, t.rec_size, i, n, var_before, elem_var, must) || !visit(i, r, f))
            return false;
        var_before = var_before || f == Field::counted || f == Field::tail;
    }
    return true;
}

// A walk of one table's own rows: nested tables are taken to have no
// variable field, and every row that keeps the rules goes on.
struct OwnRows {
    constexpr bool operator()(const Row &, bool *) const { return true; }
    constexpr bool operator()(uint32_t, const Row &, Field) const { return true; }
};

// The rules that table t's own rows show.
template <class Must = Quiet>
constexpr bool rows_follow_rules(const Header &t, const TableRows &rows, Must must = {})
{
    const uint32_t n = field_rows(t, rows, must);
    return n != 0 && check_rows(t, rows, n, OwnRows{}, OwnRows{}, must);
}

// ---- The words no call reads ------------------------------------------------

constexpr bool reserved_words_ok(const Row &r, bool end)
{
    const uint32_t word = end ? kAllOnes : 0;
    return r.zero1[0] == 0 && r.zero1[1] == 0 && r.zero1[2] == 0 && r.zero2 == word &&
           r.all_ones == kAllOnes &&
           (!end || (r.elem_size == kAllOnes && r.offset == kAllOnes && r.kind == 0 &&
                     r.count_cb == nullptr && r.total_size == kAllOnes && r.nested == nullptr));
}

constexpr bool overlap(const Row &a, const Row &b)
{
    const uint64_t a_end = uint64_t{a.offset} + a.total_size;
    const uint64_t b_end = uint64_t{b.offset} + b.total_size;
    return a.offset < b_end && b.offset < a_end;
}

// The strict rules of table t, whose n field rows keep the rules every
// call relies on.
constexpr bool strict_rules_ok(const Header &t, const TableRows &rows, uint32_t n)
{
    if (t.zero != 0 || t.type_name == nullptr) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!reserved_words_ok(rows[i], false)) return false;
        for (uint32_t j = 0; j < i; ++j) {
            if (overlap(rows[i], rows[j])) return false;
        }
    }
    return reserved_words_ok(rows[n], true);
}

} // namespace lagm::schema_format

#endif
