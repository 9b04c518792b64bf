// The library's schema tables are constant for as long as it is loaded: it
// hands our engine their compile-time plans when it loads, and withdraws
// them when it unloads, before the tables' storage goes away. An engine
// without the index call gets none.
#include "engine_extensions.h"
#include "schema_plans.h"
#include "tlvu.h"

namespace {

#define LAGM_COUNT_RECORD(rec) +1
constexpr uint32_t kTables = 0 LAGM_ALL_RECORDS(LAGM_COUNT_RECORD);
#undef LAGM_COUNT_RECORD

constexpr lagm::schema::PlansOf kFamilies[] = {lagm::schema::kvs_plans, lagm::schema::bringup_plans,
                                               lagm::schema::tcx_plans, lagm::schema::fcoe_lc_plans};
constexpr uint32_t kPools = std::size(kFamilies);

// Filled at load (see schema_plans.h), in the library's writable data.
struct PlanIndex {
    const lagm_schema_hdr_t *tables[kTables];
    tlvu::plan::Pool pools[kPools];
    const tlvu::plan::Pool *pool_list[kPools];
    tlvu_plan_index_t index;
    bool set;

    PlanIndex()
    {
        uint32_t n = 0;
        for (uint32_t k = 0; k < kPools; ++k) {
            n += kFamilies[k](&pools[k], tables + n);
            pool_list[k] = &pools[k];
        }
        index = {tlvu::plan::kIndexVersion, kPools, pool_list};
        // Without the index every conversion still works, planning each call.
        set = n == kTables && tlvu_plan_index_set != nullptr && tlvu_plan_index_set(&index) == 0;
    }
    ~PlanIndex()
    {
        if (set) (void)tlvu_plan_index_set(nullptr);
    }
    PlanIndex(const PlanIndex &) = delete;
    PlanIndex &operator=(const PlanIndex &) = delete;
};

PlanIndex g_plan_index;

} // namespace
