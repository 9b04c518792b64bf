// The library's schema tables are constant data for as long as the library
// is loaded: it tells the engine so when it loads, which spares every
// conversion the comparison of the table with the engine's plan, and
// withdraws it when it unloads, before the tables' storage goes away.
#include "lagm_records_all.h"
#include "tlvu.h"

namespace {

#define LAGM_TABLE_ADDRESS(rec) &rec##_tbl.hdr,
constexpr const lagm_schema_hdr_t *kTables[] = {LAGM_ALL_RECORDS(LAGM_TABLE_ADDRESS)};
#undef LAGM_TABLE_ADDRESS

void declare_tables(uint32_t is_const)
{
    // A table of a shape that plans do not cover keeps the uncached path.
    for (const lagm_schema_hdr_t *t : kTables) (void)tlvu_table_set_const(t, is_const);
}

struct ConstTables {
    ConstTables() { declare_tables(1); }
    ~ConstTables() { declare_tables(0); }
    ConstTables(const ConstTables &) = delete;
    ConstTables &operator=(const ConstTables &) = delete;
};

const ConstTables g_const_tables;

}  // namespace
