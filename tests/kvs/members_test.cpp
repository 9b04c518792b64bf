// Active members, the member for an rbh value, hif members and the min-link
// suspend value, in both layouts.
#include <cstdlib>

#include "kvs_fixture.h"
#include "malloc_fault.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;

class MembersTest : public KvsTest, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        mixed = channel(1, 5,
                        {
                            with_state(eth_if(1, 0), 1, 0, 3),    // 0 active, rbh 3
                            with_state(eth_if(1, 1), 0x40, 0, 4), // 1 second state, rbh 4
                            with_state(eth_if(1, 2), 1, 3, 4),    // 2 active, rbh 4
                            with_state(eth_if(1, 3), 0, 0, 5),    // 3 inactive, rbh 5
                            with_state(eth_if(1, 4), 1, 0, 3),    // 4 active, rbh 3 again
                            with_state(hif_if(101, 1), 0, 0, 6),  // 5 hif port, inactive
                        });
        mixed.fpc_minlink_suspend = 0x5150;
        empty = channel(2, 5);
        idle = channel(3, 6, {with_state(eth_if(2, 0), 0), with_state(eth_if(2, 1), 0x40)});
        // The hif port lies beyond num_members.
        hidden_hif = channel(4, 5, {active(eth_if(3, 0)), active(eth_if(3, 1)), active(hif_if(102, 2))});
        hidden_hif.num_members = 2;
        write(GetParam(), {mixed, empty, idle, hidden_hif});
    }
    Channel mixed, empty, idle, hidden_hif;
    const uint32_t absent = pc_if(99);
};

uint32_t *const kUntouched = reinterpret_cast<uint32_t *>(uintptr_t(0x3000));

TEST_P(MembersTest, ActiveMemberList)
{
    struct Case {
        const char *what;
        uint32_t pc;
        uint32_t flag;
        uint32_t expected;               // status
        std::vector<uint32_t> members;   // found
        size_t slots;                    // allocated; 0: array untouched
    };
    const Case cases[] = {
        {"state 1 only", mixed.pc_if_index, 0, 0, {eth_if(1, 0), eth_if(1, 2), eth_if(1, 4)}, 6},
        {"state 0x40 too", mixed.pc_if_index, 1, 0,
         {eth_if(1, 0), eth_if(1, 1), eth_if(1, 2), eth_if(1, 4)}, 6},
        {"none active: zeroed array", idle.pc_if_index, 0, 0, {}, 2},
        {"second state asked for", idle.pc_if_index, 7, 0, {eth_if(2, 1)}, 2},
        {"no members: no array", empty.pc_if_index, 1, 0, {}, 0},
        {"absent channel", absent, 1, uint32_t(KVS_ERR_NO_ENTRY), {}, 0},
    };
    for (const Case &c : cases) {
        uint32_t count = 0xbeef;
        uint32_t *list = kUntouched;
        lagm_test::MallocFault counting;
        EXPECT_EQ(get_pc_active_members(c.pc, &count, &list, c.flag), c.expected) << c.what;
        EXPECT_EQ(count, c.members.size()) << c.what;
        if (c.slots == 0) {
            EXPECT_EQ(list, kUntouched) << c.what;
            continue;
        }
        EXPECT_EQ(counting.last_size(), c.slots * sizeof(uint32_t)) << c.what;
        std::vector<uint32_t> got(list, list + c.slots);
        std::vector<uint32_t> want = c.members;
        want.resize(c.slots, 0);
        EXPECT_EQ(got, want) << c.what;
        free(list);
    }
    uint32_t count;
    uint32_t *list;
    EXPECT_EQ(get_pc_active_members(mixed.pc_if_index, nullptr, &list, 0), LAGM_ERR_INVALID);
    EXPECT_EQ(get_pc_active_members(mixed.pc_if_index, &count, nullptr, 0), LAGM_ERR_INVALID);
}

TEST_P(MembersTest, ActiveMemberListWithoutMemory)
{
    uint32_t count;
    uint32_t *list;
    ASSERT_EQ(get_pc_active_members(mixed.pc_if_index, &count, &list, 0), 0u); // the store's lasting state exists now
    free(list);
    long calls;
    {
        lagm_test::MallocFault counting;
        ASSERT_EQ(get_pc_active_members(mixed.pc_if_index, &count, &list, 0), 0u);
        calls = counting.calls();
        free(list);
    }
    ASSERT_GE(calls, 1);
    lagm_test::MallocFault fault(calls - 1); // the list is the last allocation
    count = 0xbeef;
    list = kUntouched;
    EXPECT_EQ(get_pc_active_members(mixed.pc_if_index, &count, &list, 0), 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(fault.live(), 0);
}

TEST_P(MembersTest, ActiveMemberCount)
{
    struct Case {
        uint32_t pc, flag, expected, count;
    };
    const Case cases[] = {
        {mixed.pc_if_index, 0, 0, 3},  {mixed.pc_if_index, 1, 0, 4}, {idle.pc_if_index, 0, 0, 0},
        {idle.pc_if_index, 1, 0, 1},   {empty.pc_if_index, 1, 0, 0},
        {hidden_hif.pc_if_index, 0, 0, 2}, {absent, 0, uint32_t(KVS_ERR_NO_ENTRY), 0},
    };
    for (const Case &c : cases) {
        uint32_t count = 0xbeef;
        EXPECT_EQ(get_num_of_active_members(c.pc, &count, c.flag), c.expected) << c.pc;
        EXPECT_EQ(count, c.count) << c.pc << " flag " << c.flag;
    }
    EXPECT_EQ(get_num_of_active_members(mixed.pc_if_index, nullptr, 0), LAGM_ERR_INVALID);
}

TEST_P(MembersTest, MemberForAnRbhValue)
{
    uint32_t sub = 0;
    ASSERT_EQ(if_index_port_channel_subintf_init(&sub, 1, 5), 0);
    struct Case {
        const char *what;
        uint32_t if_index, rbh, expected, member;
    };
    const uint32_t none = 0xfeedu;
    const Case cases[] = {
        {"first of two", mixed.pc_if_index, 3, 0, eth_if(1, 0)},
        {"second state is never taken", mixed.pc_if_index, 4, 0, eth_if(1, 2)},
        {"inactive member", mixed.pc_if_index, 5, LAGM_ERR_INVALID, none},
        {"above 255 matches nothing", mixed.pc_if_index, 3 + 256, LAGM_ERR_INVALID, none},
        {"sub-interface", sub, 3, 0, eth_if(1, 0)},
        {"no members", empty.pc_if_index, 0, LAGM_ERR_INVALID, none},
        {"absent channel", absent, 3, 1, none},
    };
    for (const Case &c : cases) {
        uint32_t member = none;
        EXPECT_EQ(lagm_get_pc_mbr_ifidx_from_rbh(c.if_index, c.rbh, &member), c.expected) << c.what;
        EXPECT_EQ(member, c.member) << c.what;
    }
    EXPECT_EQ(lagm_get_pc_mbr_ifidx_from_rbh(mixed.pc_if_index, 3, nullptr), LAGM_ERR_INVALID);
}

TEST_P(MembersTest, HifMembers)
{
    struct Case {
        uint32_t pc, expected;
    };
    const Case cases[] = {
        {mixed.pc_if_index, 1}, {idle.pc_if_index, 0}, {empty.pc_if_index, 0},
        {hidden_hif.pc_if_index, 0}, {absent, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lagm_is_hifpc(c.pc), c.expected) << c.pc;
        EXPECT_EQ(lagm_is_hifpc_in_ptn(c.pc, 0), c.expected) << c.pc;
    }
    // A member whose type cannot be told is not a hif port.
    write(GetParam(), {channel(5, 5, {active(0), active(0xffffffffu)})});
    EXPECT_EQ(lagm_is_hifpc(pc_if(5)), 0u);
}

TEST_P(MembersTest, MinLinkSuspendOfAHifPort)
{
    uint32_t suspend = 7;
    ASSERT_EQ(lagm_kvs_check_hif_port_fpc_minlink_suspend(hif_if(101, 1), mixed.pc_if_index, &suspend), 0u);
    EXPECT_EQ(suspend, 0x5150u);

    // Not a hif port: 0 without reading, whatever the channel.
    kvs_stats_reset();
    for (uint32_t port : {eth_if(1, 0), 0u}) {
        suspend = 7;
        EXPECT_EQ(lagm_kvs_check_hif_port_fpc_minlink_suspend(port, mixed.pc_if_index, &suspend), 0u);
        EXPECT_EQ(suspend, 0u);
        EXPECT_EQ(lagm_kvs_check_hif_port_fpc_minlink_suspend(port, absent, &suspend), 0u);
    }
    EXPECT_EQ(stats().reads, 0u);

    suspend = 7;
    EXPECT_EQ(lagm_kvs_check_hif_port_fpc_minlink_suspend(hif_if(101, 1), absent, &suspend),
              uint32_t(KVS_ERR_NO_ENTRY));
    EXPECT_EQ(suspend, 0u);
    EXPECT_EQ(lagm_kvs_check_hif_port_fpc_minlink_suspend(hif_if(101, 1), mixed.pc_if_index, nullptr),
              LAGM_ERR_INVALID);
}

TEST_P(MembersTest, CountsAboveSixteenAreClamped)
{
    std::vector<Member> sixteen;
    for (uint8_t p = 0; p < 16; ++p) sixteen.push_back(active(eth_if(4, p), p));
    Channel big = channel(6, 5, sixteen);
    big.num_members = 0xffffffffu;
    write(GetParam(), {big});
    uint32_t count = 0;
    uint32_t *list = nullptr;
    lagm_test::MallocFault counting;
    ASSERT_EQ(get_pc_active_members(big.pc_if_index, &count, &list, 0), 0u);
    EXPECT_EQ(counting.last_size(), 16 * sizeof(uint32_t));
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(list[15], eth_if(4, 15));
    free(list);
    EXPECT_EQ(get_num_of_active_members(big.pc_if_index, &count, 0), 0u);
    EXPECT_EQ(count, 16u);
    uint32_t member = 0;
    EXPECT_EQ(lagm_get_pc_mbr_ifidx_from_rbh(big.pc_if_index, 15, &member), 0u);
    EXPECT_EQ(member, eth_if(4, 15));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MembersTest, ::testing::Values(Layout::old_layout, Layout::version_2),
                         [](const auto &info) { return std::string(layout_name(info.param)); });

}  // namespace
}  // namespace kvs_test
