// The library's schema tables are constant for as long as it is loaded: it
// hands the engine their compile-time plans when it loads, and withdraws
// them when it unloads, before the tables' storage goes away.
#include "schema_plans.h"
#include "tlvu.h"

namespace {

constexpr const tlvu::plan::Pool *kPools[] = {&lagm::schema::kvs_plans,
                                              &lagm::schema::bringup_plans,
                                              &lagm::schema::tcx_plans,
                                              &lagm::schema::fcoe_lc_plans};
constexpr tlvu_plan_index_t kIndex = {tlvu::plan::kIndexVersion,
                                      static_cast<uint32_t>(std::size(kPools)), kPools};

// Without the index every conversion still works, planning each call.
struct PlanIndex {
    bool set = tlvu_plan_index_set(&kIndex) == 0;
    ~PlanIndex()
    {
        if (set) (void)tlvu_plan_index_set(nullptr);
    }
};

const PlanIndex g_plan_index;

} // namespace
