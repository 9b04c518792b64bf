// In-process checks of what the load-time start-up left behind, the record
// key of the version-2 layout and the two marker tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "pubr.h"
#include "supv.h"

namespace {

// ctest starts this binary in partition 3 (LAGM_PTN_ID), so that the name
// is not the default partition's.
TEST(Startup, RanOnceAndNamedTheOwnPartitionsDatabase)
{
    EXPECT_EQ(lagm_kvs_init_done, 1u);
    ASSERT_EQ(supv_ptn_get(), 3u) << "started without LAGM_PTN_ID=3";
    EXPECT_STREQ(lagm_kvs_name, "lagm_kvs_ptn3");
    pubr_test_registration_t reg;
    pubr_test_get_registration(&reg);
    EXPECT_EQ(reg.calls, 1u);
}

TEST(Startup, RegistrationListIsLaidOutAsThePublisherExpects)
{
    pubr_test_registration_t reg;
    pubr_test_get_registration(&reg);
    EXPECT_EQ(reg.list.count, 1u);
    for (uint32_t word : reg.list.reserved) EXPECT_EQ(word, 0u);
    EXPECT_STREQ(reg.base_name, "lagm_kvs");
    EXPECT_EQ(reg.desc.flags, 1u);
    EXPECT_EQ(reg.desc.service_id, 0xf805u);
    const uint32_t ids[] = {0xf403, 0xf404, 0xf405, 0xf806};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reg.msg_ids[i], ids[i]) << i;
    for (uint32_t word : reg.desc.reserved) EXPECT_EQ(word, 0u);
}

TEST(RecordKey, VersionTwoKeyPutsKindInTheTopByte)
{
    EXPECT_EQ(lagm_compose_kvs_key_pc_info_v2(5), 0x4100000000000005ull);
    EXPECT_EQ(lagm_compose_kvs_key_pc_info_v2(0xffffffffu), 0x41000000ffffffffull);
    EXPECT_EQ(lagm_compose_kvs_key_pc_info_v2(0), 0x4100000000000000ull);
}

struct MarkerCase {
    const char *what;
    uint8_t kind;
    uint32_t value;
    int (*check)(void);
};

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {
protected:
    void SetUp() override
    {
        kvs_admin_clear_all();
        kvs_fault_reset();
        const MarkerCase &c = GetParam();
        uint8_t k[8] = {c.kind, 0, 0, 0, uint8_t(c.value >> 24), uint8_t(c.value >> 16),
                        uint8_t(c.value >> 8), uint8_t(c.value)};
        memcpy(key, k, sizeof key);
    }
    void TearDown() override
    {
        kvs_fault_reset();
        kvs_admin_clear_all();
    }
    uint8_t key[8];
};

TEST_P(MarkerTest, PresentOnlyWhenItsKeyReadsWithoutError)
{
    const MarkerCase &c = GetParam();
    EXPECT_EQ(c.check(), 0) << "empty database";

    // Another database's marker does not count.
    ASSERT_EQ(kvs_admin_put("some_other_db", key, 8, "x", 1), 0);
    EXPECT_EQ(c.check(), 0);

    // Any value, also an empty one, counts as present.
    ASSERT_EQ(kvs_admin_put(lagm_kvs_name, key, 8, "", 0), 0);
    EXPECT_EQ(c.check(), 1);
    ASSERT_EQ(kvs_admin_put(lagm_kvs_name, key, 8, "anything", 8), 0);
    kvs_stats_reset();
    EXPECT_EQ(c.check(), 1);
    kvs_stats_t stats;
    kvs_stats_get(&stats);
    EXPECT_EQ(stats.reads, 1u);
    EXPECT_EQ(stats.walk_steps, 0u);

    // A failing read, whatever its code, counts as absence.
    for (int code : {KVS_ERR_NO_ENTRY, KVS_ERR_NO_MORE, 0x1234}) {
        kvs_fault_read(lagm_kvs_name, key, 8, code);
        EXPECT_EQ(c.check(), 0) << std::hex << code;
    }
    kvs_fault_reset();
    EXPECT_EQ(c.check(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerTest,
    ::testing::Values(MarkerCase{"version2", LAGM_KVS_KEY_GLOBAL_VERSION_2,
                                 LAGM_KVS_GLOBAL_VERSION_2_VALUE,
                                 lagm_check_global_version_2_key_exists},
                      MarkerCase{"pc_mbr_map", LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP,
                                 LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE,
                                 lagm_check_global_pc_mbr_map_key_exists}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(Markers, EachTestsItsOwnKey)
{
    kvs_admin_clear_all();
    const uint8_t v2[8] = {0x42, 0, 0, 0, 0xab, 0xbc, 0xcd, 0xda};
    ASSERT_EQ(kvs_admin_put(lagm_kvs_name, v2, 8, "", 0), 0);
    EXPECT_EQ(lagm_check_global_version_2_key_exists(), 1);
    EXPECT_EQ(lagm_check_global_pc_mbr_map_key_exists(), 0);
    // Same kind, other value: not the marker.
    kvs_admin_clear_all();
    const uint8_t near[8] = {0x3b, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xde};
    ASSERT_EQ(kvs_admin_put(lagm_kvs_name, near, 8, "", 0), 0);
    EXPECT_EQ(lagm_check_global_pc_mbr_map_key_exists(), 0);
    kvs_admin_clear_all();
}

}  // namespace
