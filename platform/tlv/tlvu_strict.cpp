// The strict table check for tests of schema tables: the rules every call
// relies on (the plan builder's), and beyond them the words the calls do
// not read (lagm_schema_format.h states both). Each distinct table of the
// tree is checked once.
#include "lagm_schema_format.h"
#include "tlvu.h"
#include "tlvu_exec.h"

extern "C" uint32_t tlvu_table_check(const lagm_schema_hdr_t *tbl)
{
    namespace format = lagm::schema_format;
    if (tbl == nullptr) return TLVU_ERR_NULL;
    tlvu::exec::LocalPlans lp;
    uint16_t top = 0;
    const uint32_t rc = tlvu::exec::plan_locally(tbl, &lp, &top);
    if (rc != 0) return rc;
    for (uint32_t s = 0; s < lp.nsubs; ++s) {
        const lagm_schema_hdr_t *t = lp.tables[s];
        if (!format::strict_rules_ok(*t, format::TableRows::of(t), lp.subs[s].rows))
            return TLVU_ERR_TABLE;
    }
    return 0;
}
