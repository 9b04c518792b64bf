// The library hands the engine the compile-time plans of its tables with
// one call when it loads. The test binary interposes that call (the
// library calls it through its dynamic symbol table), records the index
// and forwards it, then checks the index against the exported tables and
// every compile-time plan against the plan the same builder makes at run
// time from the table as it is in memory.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <set>

#include "lagm_records_all.h"
#include "tlvu.h"
#include "tlvu_plan_build.h"

namespace {

const tlvu_plan_index_t *g_index = nullptr;
int g_sets = 0;

using SetFn = decltype(&tlvu_plan_index_set);

SetFn engine_set()
{
    void *f = dlsym(RTLD_NEXT, "tlvu_plan_index_set");
    if (f == nullptr) std::abort();
    return reinterpret_cast<SetFn>(f);
}

} // namespace

// Visible in the dynamic symbol table, so that it interposes for the library.
extern "C" __attribute__((visibility("default"))) uint32_t
tlvu_plan_index_set(const tlvu_plan_index_t *index)
{
    static const SetFn engine = engine_set();
    if (index != nullptr && ++g_sets == 1) g_index = index; // the library's, at load
    return engine(index);
}

namespace {

using tlvu::plan::Op;
using tlvu::plan::Sub;
using tlvu::plan::View;

#define PLAN_TEST_TABLE(rec) &rec##_tbl.hdr,
const lagm_schema_hdr_t *const kTables[] = {LAGM_ALL_RECORDS(PLAN_TEST_TABLE)};
#undef PLAN_TEST_TABLE

// Whether two plans of one table tree agree, Sub by Sub in the order the
// tree is reached (the two number their Subs differently).
bool same_plan(const View &a, uint16_t sa, const View &b, uint16_t sb, int depth = 0)
{
    const Sub &x = a.subs[sa];
    const Sub &y = b.subs[sb];
    if (depth > 8 || a.tables[sa] != b.tables[sb] || x.rec_size != y.rec_size ||
        x.fixed_enc != y.fixed_enc || x.rows != y.rows || x.var != y.var || x.flags != y.flags ||
        x.height != y.height || x.nplain != y.nplain)
        return false;
    for (int k = 0; k < 4; ++k) {
        if (x.run[k] != y.run[k]) return false;
    }
    for (uint32_t r = 0; r < x.rows; ++r) {
        if (a.order[x.first + r] != b.order[y.first + r]) return false;
        const Op &p = a.ops[x.first + r];
        const Op &q = b.ops[y.first + r];
        if (p.wire != q.wire || p.pos != q.pos || p.offset != q.offset || p.count != q.count ||
            p.form != q.form || p.width != q.width ||
            (p.sub == tlvu::plan::kNone) != (q.sub == tlvu::plan::kNone))
            return false;
        if (p.sub != tlvu::plan::kNone && !same_plan(a, p.sub, b, q.sub, depth + 1)) return false;
    }
    return true;
}

TEST(PlanIndex, TheLibraryHandsOverOneIndexOfItsTablesAtLoad)
{
    ASSERT_EQ(g_sets, 1);
    ASSERT_NE(g_index, nullptr);
    EXPECT_EQ(g_index->version, tlvu::plan::kIndexVersion);
    std::set<const lagm_schema_hdr_t *> indexed;
    for (uint32_t k = 0; k < g_index->npools; ++k) {
        const tlvu::plan::Pool &pool = *g_index->pools[k];
        for (uint32_t i = 0; i < pool.ntables; ++i) indexed.insert(pool.view.tables[i]);
    }
    EXPECT_EQ(indexed, std::set<const lagm_schema_hdr_t *>(std::begin(kTables), std::end(kTables)));
    // Another index is refused while the library's is set.
    const tlvu_plan_index_t other = *g_index;
    EXPECT_EQ(tlvu_plan_index_set(&other), TLVU_ERR_ARG);
}

TEST(PlanIndex, EveryCompileTimePlanIsThePlanOfTheTableInMemory)
{
    ASSERT_NE(g_index, nullptr);
    int checked = 0;
    for (uint32_t k = 0; k < g_index->npools; ++k) {
        const tlvu::plan::Pool &pool = *g_index->pools[k];
        for (uint32_t i = 0; i < pool.ntables; ++i) {
            const lagm_schema_hdr_t *t = pool.view.tables[i];
            SCOPED_TRACE(t->type_name);
            tlvu::plan::Plans<32, 256> live{};
            const tlvu::plan::LiveRows rows;
            tlvu::plan::Builder<tlvu::plan::LiveRows, 32, 256> builder(live, rows);
            uint16_t sub = 0;
            ASSERT_TRUE(builder.sub_of(t, 0, &sub));
            EXPECT_TRUE(same_plan(pool.view, static_cast<uint16_t>(i), live.view(), sub));
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(kTables)));
}

} // namespace
