// Partition service: start-up settings from the environment and the test
// setters. Built once per scenario (SUPV_SCENARIO); the scenario's variables
// are set before main, before anything calls the partition service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "supv.h"

namespace {

struct Scenario {
    const char *ptn_setting, *type_setting; // null: unset
    uint32_t ptn, type;                     // what the process must start with
    const char *ptn_fault;                  // what supv_ptn_setting_fault reports
};
constexpr Scenario unset = {nullptr, nullptr, 0, 2, nullptr};
constexpr Scenario environment = {"7", "0x1", 7, 1, nullptr};
// Settings that are not whole unsigned numbers fall back to the defaults;
// the partition's is reported.
constexpr Scenario bad_environment = {"12abc", "-1", 0, 2, "12abc"};
constexpr const Scenario &kScenario = SUPV_SCENARIO;

void set_or_unset(const char *var, const char *value)
{
    if (value != nullptr)
        setenv(var, value, 1);
    else
        unsetenv(var);
}

const bool kEnvironmentReady = [] {
    set_or_unset("LAGM_PTN_ID", kScenario.ptn_setting);
    set_or_unset("LAGM_PTN_SRV_TYPE", kScenario.type_setting);
    return true;
}();

class SUPV_SUITE : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kEnvironmentReady); }
    void TearDown() override { supv_test_reset(); }
    const uint32_t start_ptn = kScenario.ptn;
    const uint32_t start_type = kScenario.type;
};

TEST_F(SUPV_SUITE, StartsWithTheEnvironmentsSettings)
{
    EXPECT_EQ(supv_ptn_get(), start_ptn);
    EXPECT_EQ(supv_ptn_srv_type_get(), start_type);
    EXPECT_EQ(supv_ptn_srv_type_get(), start_type);
    const char *fault = supv_ptn_setting_fault();
    if (kScenario.ptn_fault == nullptr)
        EXPECT_EQ(fault, nullptr);
    else
        EXPECT_STREQ(fault, kScenario.ptn_fault);
}

TEST_F(SUPV_SUITE, SettersAndResetBackToTheStartSettings)
{
    supv_test_set_ptn(3);
    supv_test_set_srv_type(1);
    EXPECT_EQ(supv_ptn_get(), 3u);
    EXPECT_EQ(supv_ptn_srv_type_get(), 1u);
    supv_test_reset();
    EXPECT_EQ(supv_ptn_get(), start_ptn);
    EXPECT_EQ(supv_ptn_srv_type_get(), start_type);
    EXPECT_EQ(supv_test_srv_type_calls(), 1u) << "reset clears the count";
}

TEST_F(SUPV_SUITE, SequenceIsHandedOutThenItsLastTypeStays)
{
    const uint32_t types[] = {0, 0, 1};
    supv_test_set_srv_type_sequence(types, 3);
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(supv_ptn_srv_type_get());
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(supv_test_srv_type_calls(), 5u);

    // A new sequence starts from its beginning; an empty one means the
    // start-up type again.
    const uint32_t again[] = {2, 0};
    supv_test_set_srv_type_sequence(again, 2);
    EXPECT_EQ(supv_ptn_srv_type_get(), 2u);
    EXPECT_EQ(supv_ptn_srv_type_get(), 0u);
    EXPECT_EQ(supv_ptn_srv_type_get(), 0u);
    supv_test_set_srv_type_sequence(nullptr, 0);
    EXPECT_EQ(supv_ptn_srv_type_get(), start_type);
    supv_test_set_srv_type_sequence(again, 0);
    EXPECT_EQ(supv_ptn_srv_type_get(), start_type);
}

}  // namespace
