// The one plan builder: checks a table tree against the rules of the
// schema table format (lagm_schema_format.h, the one statement of them)
// and makes its plan (tlvu_plan.h). The same code runs at compile time
// over the library's constant tables and at run time, on the stack, over
// any other table.
//
// The builder walks the tree for the rules that need it: each row's
// nested table is planned first (check_rows' nested step), which tells
// whether it has a variable field, how many levels lie below it, and
// whether it nests the table being built. Beyond the format's rules a plan
// needs the encoding of a record's fixed part to fit in 32 bits, and the
// tree to fit the room of the plans. Each distinct table is checked once,
// so the work is linear in the rows of the distinct tables of the tree.
#ifndef LAGM_PLATFORM_TLVU_PLAN_BUILD_H
#define LAGM_PLATFORM_TLVU_PLAN_BUILD_H

#include <cstddef>
#include <cstdint>

#include "lagm_schema_format.h"
#include "tlvu_plan.h"

namespace tlvu::plan {

namespace format = lagm::schema_format;
using format::TableRows;

// Room for the plans of one table tree. The arrays are left uninitialised
// at run time (Plans p;) and zeroed for a constant (Plans p{};).
template <uint32_t MaxSubs, uint32_t MaxOps>
struct Plans {
    Sub subs[MaxSubs];
    Op ops[MaxOps];
    uint8_t order[MaxOps];
    const Table *tables[MaxSubs];
    uint8_t state[MaxSubs];
    uint32_t nsubs;
    uint32_t nops;

    constexpr View view() const { return {subs, ops, order, tables}; }
};

enum : uint8_t { kListed, kBuilding, kBuilt };

// Rows of a table read from memory, as the engine sees a caller's table.
struct LiveRows {
    TableRows operator()(const Table *t) const { return TableRows::of(t); }
};

constexpr uint8_t swapped_width(uint32_t elem)
{
    return elem == 1 || elem == 2 || elem == 4 || elem == 8 ? static_cast<uint8_t>(elem) : 0;
}

template <class Source, uint32_t MaxSubs, uint32_t MaxOps>
class Builder {
public:
    constexpr Builder(Plans<MaxSubs, MaxOps> &p, const Source &rows) : p_(p), rows_(rows) {}

    // The Sub of t, a table at nesting level depth, made when it has none
    // yet; false when the tree breaks a rule or does not fit the plans.
    constexpr bool sub_of(const Table *t, uint32_t depth, uint16_t *out)
    {
        for (uint32_t s = 0; s < p_.nsubs; ++s) {
            if (p_.tables[s] != t) continue;
            if (p_.state[s] == kBuilding) return false; // t nests itself
            if (p_.state[s] == kListed && !build(s, depth)) return false;
            if (!format::depth_ok(depth, p_.subs[s].height)) return false;
            *out = static_cast<uint16_t>(s);
            return true;
        }
        if (p_.nsubs == MaxSubs) return false;
        const uint32_t s = p_.nsubs++;
        p_.tables[s] = t;
        p_.state[s] = kListed;
        if (!build(s, depth)) return false;
        *out = static_cast<uint16_t>(s);
        return true;
    }

private:
    constexpr bool build(uint32_t s, uint32_t depth)
    {
        const Table *t = p_.tables[s];
        if (!format::depth_ok(depth, 0)) return false;
        const TableRows rows = rows_(t);
        const uint32_t n = format::field_rows(*t, rows);
        if (n == 0 || MaxOps - p_.nops < n) return false;
        p_.state[s] = kBuilding;
        Sub sub{};
        sub.rec_size = t->rec_size;
        sub.first = static_cast<uint16_t>(p_.nops);
        sub.rows = static_cast<uint16_t>(n);
        sub.var = kNone;
        sub.flags = t->default_init != nullptr ? kInit : 0;
        p_.nops += n;
        uint64_t enc = 0;
        uint64_t end = 0;
        bool in_order = true;
        bool plain_only = true;
        bool whole = t->default_init == nullptr; // a callback sees the zeroed record
        uint64_t covered = 0;
        uint16_t e = kNone; // the Sub of the row's nested table
        const auto nested = [&](const Row &r, bool *var) {
            if (!sub_of(r.nested, depth + 1, &e)) return false;
            const uint32_t h = p_.subs[e].height + 1u;
            if (h > sub.height) sub.height = static_cast<uint8_t>(h);
            *var = p_.subs[e].var != kNone;
            return true;
        };
        const auto visit = [&](uint32_t i, const Row &r, format::Field f) {
            Op op{};
            uint64_t value = 0;
            if (!row_op(sub, i, r, f, e, &op, &value)) return false;
            e = kNone;
            op.pos = static_cast<uint32_t>(enc); // checked below with enc
            p_.ops[sub.first + i] = op;
            enc += kHeaderBytes + value;
            in_order = in_order && r.offset >= end;
            end = uint64_t{r.offset} + r.total_size;
            plain_only = plain_only && op.form == kPlain;
            covered += r.total_size;
            whole = whole && (op.sub == kNone || (p_.subs[op.sub].flags & kWhole) != 0);
            return true;
        };
        if (!format::check_rows(*t, rows, n, nested, visit)) return false;
        // At most 256 rows of at most 2^32 bytes each: no 64-bit overflow.
        if (enc > UINT32_MAX) return false;
        sub.fixed_enc = static_cast<uint32_t>(enc);
        if (sub.var == kNone || sub.var + 1u == sub.rows) sub.flags |= kVarLast;
        if ((sub.flags & kVarLast) != 0 && in_order) sub.flags |= kFast;
        if (plain_only) sub.flags |= kPlainOnly;
        if (whole && in_order && covered == sub.rec_size) sub.flags |= kWhole;
        if (plain_only && (sub.flags & kFast) != 0)
            sub.shape = shape_of(p_.ops + sub.first, sub.rows);
        order_rows(&sub);
        p_.subs[s] = sub;
        p_.state[s] = kBuilt;
        return true;
    }

    // The Op of row i of sub, which holds field f (its nested table's Sub
    // e), and the bytes of its value with no counted elements; false when
    // the value's length does not fit in 32 bits.
    constexpr bool row_op(Sub &sub, uint32_t i, const Row &r, format::Field f, uint16_t e,
                          Op *op, uint64_t *value)
    {
        const uint64_t tag = uint64_t{r.tag} << 32;
        op->offset = r.offset;
        op->sub = e;
        switch (f) {
        case format::Field::counted:
            sub.var = static_cast<uint16_t>(i);
            op->form = kCounted;
            op->wire = wire_of(tag);
            *value = 0;
            return true;
        case format::Field::values:
            op->form = kPlain;
            op->width = swapped_width(r.elem_size);
            op->wire = wire_of(tag | r.total_size);
            *value = r.total_size;
            return true;
        case format::Field::tail: {
            const uint32_t len = p_.subs[e].fixed_enc;
            sub.var = static_cast<uint16_t>(i);
            op->form = kTailRecord;
            op->count = 1;
            op->wire = wire_of(tag | len);
            *value = len;
            return true;
        }
        default: {
            const uint32_t count = format::is_single(r.kind) ? 1 : r.total_size / r.elem_size;
            const uint64_t len = uint64_t{count} * p_.subs[e].fixed_enc;
            if (len > UINT32_MAX) return false;
            op->form = kRecords;
            op->count = count;
            op->wire = wire_of(tag | len);
            *value = len;
            return true;
        }
        }
    }

    // The shape of rows ops[0 .. n) in row order: 1 + its index in
    // kShapes, or 0.
    static constexpr uint8_t shape_of(const Op *ops, uint32_t n)
    {
        if (n > kShapeRows) return 0;
        for (uint32_t k = 0; k < kNumShapes; ++k) {
            bool same = true;
            const Shape &shape = kShapes[k];
            for (uint32_t i = 0; i < kShapeRows; ++i) {
                const uint32_t w = i < n ? ops[i].width : 0;
                same = same && w == shape.width[i] &&
                       (i >= n || (len_of(ops[i]) == w && ops[i].offset == shape.offset[i]));
            }
            if (same) return static_cast<uint8_t>(k + 1);
        }
        return 0;
    }

    // Puts the Ops of sub in their order: plain single values by width,
    // the other plain values, then the other fields in row order; order
    // maps each row to its Op.
    constexpr void order_rows(Sub *sub)
    {
        Op *ops = p_.ops + sub->first;
        uint8_t *order = p_.order + sub->first;
        uint32_t k = 0;
        constexpr uint8_t kWidths[4] = {8, 4, 2, 1};
        for (uint32_t w = 0; w < 4; ++w) {
            for (uint32_t i = 0; i < sub->rows; ++i) {
                if (ops[i].form == kPlain && ops[i].width == kWidths[w] && len_of(ops[i]) == kWidths[w])
                    order[i] = static_cast<uint8_t>(k++);
            }
            sub->run[w] = static_cast<uint16_t>(k);
        }
        for (uint32_t i = 0; i < sub->rows; ++i) {
            if (ops[i].form == kPlain && !(ops[i].width != 0 && len_of(ops[i]) == ops[i].width))
                order[i] = static_cast<uint8_t>(k++);
        }
        sub->nplain = static_cast<uint16_t>(k);
        for (uint32_t i = 0; i < sub->rows; ++i) {
            if (ops[i].form != kPlain) order[i] = static_cast<uint8_t>(k++);
        }
        // Move each row's Op to its place, cycle by cycle.
        uint8_t dest[kMaxRows] = {};
        for (uint32_t i = 0; i < sub->rows; ++i) dest[i] = order[i];
        for (uint32_t i = 0; i < sub->rows; ++i) {
            while (dest[i] != i) {
                const uint32_t j = dest[i];
                const Op op = ops[i];
                ops[i] = ops[j];
                ops[j] = op;
                dest[i] = dest[j];
                dest[j] = static_cast<uint8_t>(j);
            }
        }
    }

    Plans<MaxSubs, MaxOps> &p_;
    const Source &rows_;
};

// ---- Plans made at compile time -------------------------------------------

// A table of a list, with its rows as a constant expression sees them.
struct Listed {
    const Table *table;
    TableRows rows;
};

template <size_t N>
constexpr Listed listed(const Table *table, const Row (&rows)[N])
{
    return {table, TableRows(rows)};
}

struct ListedRows {
    const Listed *list;
    uint32_t n;
    constexpr TableRows operator()(const Table *t) const
    {
        for (uint32_t i = 0; i < n; ++i) {
            if (list[i].table == t) return list[i].rows;
        }
        return {nullptr, 0}; // a nested table that is not listed
    }
};

template <uint32_t NS, uint32_t NO>
struct PoolData {
    Sub subs[NS];
    Op ops[NO];
    uint8_t order[NO];
};

template <uint32_t N, uint32_t R>
struct Built {
    Plans<N, R> p;
    bool ok;
};

template <uint32_t N, uint32_t R>
constexpr Built<N, R> build_listed(const Listed *list)
{
    Built<N, R> b{};
    for (uint32_t i = 0; i < N; ++i) {
        b.p.tables[i] = list[i].table;
        b.p.state[i] = kListed;
    }
    b.p.nsubs = N;
    const ListedRows rows{list, N};
    Builder<ListedRows, N, R> builder(b.p, rows);
    b.ok = true;
    for (uint32_t i = 0; i < N && b.ok; ++i) {
        uint16_t sub = kNone;
        b.ok = builder.sub_of(list[i].table, 0, &sub) && sub == i;
    }
    b.ok = b.ok && b.p.nsubs == N && b.p.nops == R;
    return b;
}

// The plans of the listed tables, Sub i for table i; every table they nest
// must be listed too.
template <const auto &List>
constexpr auto make_pool_data()
{
    constexpr uint32_t n = sizeof List / sizeof List[0];
    constexpr uint32_t rows = [] {
        uint32_t r = 0;
        for (const Listed &l : List) r += l.rows.count();
        return r;
    }();
    constexpr Built<n, rows> b = build_listed<n, rows>(List);
    static_assert(b.ok, "a schema table breaks the format's rules or nests a table not listed");
    PoolData<n, rows> d{};
    for (uint32_t i = 0; i < n; ++i) d.subs[i] = b.p.subs[i];
    for (uint32_t i = 0; i < rows; ++i) {
        d.ops[i] = b.p.ops[i];
        d.order[i] = b.p.order[i];
    }
    return d;
}

} // namespace tlvu::plan

#endif
