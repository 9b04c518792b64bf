// The compile-time conversion plans of the schema tables, one pool per
// family of tables defined together (lagm_records_all.h), for our engine's
// index of constant plans (plan_index.cpp). A library built for another
// platform (LAGM_NO_ENGINE_PLANS) has no plans to hand over.
#ifndef LAGM_SRC_SCHEMA_PLANS_H
#define LAGM_SRC_SCHEMA_PLANS_H

#if LAGM_NO_ENGINE_PLANS

#define LAGM_SCHEMA_PLANS(pool, FAMILY)

#else

#include <iterator>

#include "lagm_records_all.h"
#include "tlvu_compiled.h"
#include "tlvu_plan_build.h"

namespace lagm::schema {

// Fills *pool with the compile-time plans of one family and tables with
// the addresses of its tables (in the order of the family's list; room for
// the family's tables); returns their count.
using PlansOf = uint32_t (*)(tlvu::plan::Pool *pool, const lagm_schema_hdr_t **tables);

uint32_t kvs_plans(tlvu::plan::Pool *pool, const lagm_schema_hdr_t **tables);
uint32_t bringup_plans(tlvu::plan::Pool *pool, const lagm_schema_hdr_t **tables);
uint32_t tcx_plans(tlvu::plan::Pool *pool, const lagm_schema_hdr_t **tables);
uint32_t fcoe_lc_plans(tlvu::plan::Pool *pool, const lagm_schema_hdr_t **tables);

} // namespace lagm::schema

#define LAGM_PLAN_LISTED(rec) ::tlvu::plan::listed(&rec##_tbl.hdr, rec##_tbl.rows),
#define LAGM_PLAN_STORE(rec) tables[n++] = &rec##_tbl.hdr;

// Defines lagm::schema::pool, which hands out the plans of the tables of
// FAMILY, after the tables themselves, and the code compiled from them
// (tlvu_compiled.h). The plans are constants in read-only storage. The
// table addresses are stored by code at load into the library's writable
// data: a constant list of them would be relocated, and so cost every
// process a page of its own.
#define LAGM_SCHEMA_PLANS(pool, FAMILY)                                                    \
    namespace {                                                                            \
    constexpr ::tlvu::plan::Listed pool##_listed[] = {FAMILY(LAGM_PLAN_LISTED)};           \
    constexpr auto pool##_data = ::tlvu::plan::make_pool_data<pool##_listed>();            \
    }                                                                                      \
    uint32_t lagm::schema::pool(::tlvu::plan::Pool *out, const lagm_schema_hdr_t **tables) \
    {                                                                                      \
        uint32_t n = 0;                                                                    \
        FAMILY(LAGM_PLAN_STORE)                                                            \
        using Code = ::tlvu::compiled::Family<pool##_listed, pool##_data>;                 \
        *out = {{pool##_data.subs, pool##_data.ops, pool##_data.order, tables}, n,         \
                &Code::decode, &Code::encode};                                             \
        return n;                                                                          \
    }

#endif  // LAGM_NO_ENGINE_PLANS

#endif
