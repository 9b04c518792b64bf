// The membership values of the shared table (membership_inputs.h), valid
// and hostile, through each query that reads them: the port lookups, the
// slot queries and get_pc_index_from_tlv_array.
#include <cstdlib>
#include <cstring>

#include "kvs_fixture.h"
#include "membership_inputs.h"

namespace kvs_test {
namespace {

namespace mi = membership_inputs;

class MembershipInputsTest : public KvsTest {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        ASSERT_EQ(a.pc_if_index, mi::kChannelA);
        ASSERT_EQ(b.pc_if_index, mi::kChannelB);
        write(Layout::version_2, {a, b});
    }
    // The port under test is channel A's only member on slot 5.
    const uint32_t port = eth_if(5, 3);
    const Channel a = channel(1, 5, {active(eth_if(5, 3))});
    const Channel b = channel(2, 6, {active(eth_if(6, 1))});
};

TEST_F(MembershipInputsTest, EveryReaderAnswersAsItsColumnSays)
{
    for (const mi::Input &in : mi::inputs()) {
        SCOPED_TRACE(in.what);
        write_raw(LAGM_KVS_KEY_PC_MBR_MAP, port, in.value);
        for (auto lookup : {lagm_get_pc_for_port, lagm_get_pc_for_config_port}) {
            lagm_kvs_info_t rec = pattern_record(0xa5);
            rec.ptn_id = 0;
            EXPECT_EQ(lookup(port, &rec), in.status);
            if (in.finds_a)
                EXPECT_TRUE(same_record(rec, expected_record(a, Layout::version_2)));
            else
                EXPECT_EQ(rec.pc_if_index, 0u);
        }

        // The slot query lists the port with the channel its entry names,
        // whether or not that channel's record lists the port.
        uint16_t count = 0xffff;
        lagm_cfg_pc_mbr_t *members = nullptr;
        EXPECT_EQ(lagm_get_all_cfg_pc_mbr_for_slot(5, &count, &members), in.status);
        const bool named = in.status == 0 && in.out != mi::Out::untouched;
        ASSERT_EQ(count, named ? 1u : 0u);
        if (named) {
            EXPECT_EQ(members[0].if_index, port);
            EXPECT_EQ(members[0].pc_if_index, in.out == mi::Out::a ? mi::kChannelA : mi::kChannelB);
            free(members);
        }

        if (!in.framed) continue;
        uint32_t out = 0xdeadbeefu;
        EXPECT_EQ(get_pc_index_from_tlv_array(in.value.data(), &out), in.public_status);
        const uint32_t want = in.out == mi::Out::a   ? mi::kChannelA
                              : in.out == mi::Out::b ? mi::kChannelB
                                                     : 0xdeadbeefu;
        EXPECT_EQ(out, want);
    }
}

}  // namespace
}  // namespace kvs_test
