// Publisher client settings taken from the environment at first use. Built
// once per scenario; the scenario's variables are set before main, before
// anything calls the client.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pubr.h"

namespace {

const uint32_t kMsgIds[PUBR_KVS_MSG_IDS] = {0xf403, 0xf404, 0xf405, 0xf806};

const bool kEnvironmentReady = [] {
#if defined(PUBR_SCENARIO_name_and_result)
    setenv("PUBR_TEST_NAME", "fixed_db_name", 1);
    setenv("PUBR_TEST_INIT_RESULT", "0x40d10002", 1);
    unsetenv("PUBR_TEST_NO_NAME");
#else
    setenv("PUBR_TEST_NO_NAME", "1", 1);
    setenv("PUBR_TEST_INIT_RESULT", "5x", 1); // not a number: ignored
    unsetenv("PUBR_TEST_NAME");
#endif
    return true;
}();

int register_once()
{
    pubr_kvs_db_desc_t desc{"lagm_kvs", 1, 0xf805, kMsgIds, {0, 0, 0, 0}};
    pubr_kvs_reg_list_t list{1, {0, 0, 0}, &desc};
    return pubr_kvs_publisher_lib_init(&list);
}

void expect_start_settings()
{
#if defined(PUBR_SCENARIO_name_and_result)
    EXPECT_EQ(register_once(), 0x40d10002);
    EXPECT_STREQ(pubr_kvs_get_name(0, "lagm_kvs"), "fixed_db_name");
    EXPECT_STREQ(pubr_kvs_get_name(5, "other"), "fixed_db_name");
#else
    EXPECT_EQ(register_once(), 0);
    EXPECT_EQ(pubr_kvs_get_name(0, "lagm_kvs"), nullptr);
#endif
}

TEST(PUBR_SUITE, SettingsHoldFromTheFirstCallAndComeBackOnReset)
{
    ASSERT_TRUE(kEnvironmentReady);
    expect_start_settings();
    // Setters override the environment; reset goes back to it.
    pubr_test_set_init_result(0);
    pubr_test_set_name(nullptr, 0);
    EXPECT_EQ(register_once(), 0);
    EXPECT_STREQ(pubr_kvs_get_name(2, "lagm_kvs"), "lagm_kvs_ptn2");
    pubr_test_reset();
    expect_start_settings();
}

}  // namespace
