// The compile-time conversion plans of the schema tables, one pool per
// family of tables defined together (lagm_records_all.h), for the engine's
// index of constant plans (plan_index.cpp).
#ifndef LAGM_SRC_SCHEMA_PLANS_H
#define LAGM_SRC_SCHEMA_PLANS_H

#include <iterator>

#include "lagm_records_all.h"
#include "tlvu_plan_build.h"

namespace lagm::schema {

extern const tlvu::plan::Pool kvs_plans;
extern const tlvu::plan::Pool bringup_plans;
extern const tlvu::plan::Pool tcx_plans;
extern const tlvu::plan::Pool fcoe_lc_plans;

} // namespace lagm::schema

#define LAGM_PLAN_LISTED(rec) ::tlvu::plan::listed(&rec##_tbl.hdr, rec##_tbl.rows),
#define LAGM_PLAN_TABLE(rec) &rec##_tbl.hdr,

// Defines lagm::schema::pool, the plans of the tables of FAMILY, after the
// tables themselves. The plans are constants in read-only storage; only
// the list of table addresses is relocated.
#define LAGM_SCHEMA_PLANS(pool, FAMILY)                                                    \
    namespace {                                                                            \
    constexpr ::tlvu::plan::Listed pool##_listed[] = {FAMILY(LAGM_PLAN_LISTED)};           \
    constexpr auto pool##_data = ::tlvu::plan::make_pool_data<pool##_listed>();            \
    constexpr const lagm_schema_hdr_t *pool##_tables[] = {FAMILY(LAGM_PLAN_TABLE)};        \
    }                                                                                      \
    constinit const ::tlvu::plan::Pool lagm::schema::pool = {                              \
        {pool##_data.subs, pool##_data.ops, pool##_data.order, pool##_tables},             \
        static_cast<uint32_t>(std::size(pool##_tables))}

#endif
