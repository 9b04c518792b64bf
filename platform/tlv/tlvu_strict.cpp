// The strict table check for tests of schema tables: the rules every call
// relies on (the plan builder's), and beyond them the words the calls do
// not read: reserved words, the terminating row's shape, a type name, and
// no two fields overlapping. Each distinct table of the tree is checked
// once.
#include "tlvu.h"
#include "tlvu_exec.h"

namespace {

using Row = lagm_schema_row_t;

bool reserved_words_ok(const Row &r, bool end)
{
    const uint32_t word = end ? UINT32_MAX : 0;
    return r.zero1[0] == 0 && r.zero1[1] == 0 && r.zero1[2] == 0 && r.zero2 == word &&
           r.all_ones == UINT32_MAX &&
           (!end || (r.elem_size == UINT32_MAX && r.offset == UINT32_MAX && r.kind == 0 &&
                     r.count_cb == nullptr && r.total_size == UINT32_MAX && r.nested == nullptr));
}

// One table, whose rows the plan builder has accepted.
bool table_ok(const lagm_schema_hdr_t *t, uint32_t nrows)
{
    if (t->zero != 0 || t->type_name == nullptr) return false;
    const Row *rows = lagm_schema_rows(t);
    for (uint32_t n = 0; n < nrows; ++n) {
        const Row &r = rows[n];
        if (!reserved_words_ok(r, false)) return false;
        for (uint32_t j = 0; j < n; ++j) {
            const Row &q = rows[j];
            const uint64_t r_end = uint64_t{r.offset} + r.total_size;
            const uint64_t q_end = uint64_t{q.offset} + q.total_size;
            if (r.offset < q_end && q.offset < r_end) return false;
        }
    }
    return reserved_words_ok(rows[nrows], true);
}

} // namespace

extern "C" uint32_t tlvu_table_check(const lagm_schema_hdr_t *tbl)
{
    if (tbl == nullptr) return TLVU_ERR_NULL;
    tlvu::exec::LocalPlans lp;
    uint16_t top = 0;
    const uint32_t rc = tlvu::exec::plan_locally(tbl, &lp, &top);
    if (rc != 0) return rc;
    for (uint32_t s = 0; s < lp.nsubs; ++s) {
        if (!table_ok(lp.tables[s], lp.subs[s].rows)) return TLVU_ERR_TABLE;
    }
    return 0;
}
