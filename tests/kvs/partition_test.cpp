// Partition service type 1 (set for this binary) and own partition 2:
// requests read the database of the partition their record names, while
// the layout markers, the old scans and the slot queries stay with the own
// database.
#include <cstdio>
#include <cstdlib>

#include "kvs_fixture.h"
#include "pubr.h"
#include "supv.h"
#include "tlvu.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;

std::string db_of(uint32_t ptn)
{
    return pubr_kvs_get_name(ptn, LAGM_KVS_BASE_NAME);
}

class PartitionTest : public KvsTest {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        ASSERT_EQ(supv_ptn_srv_type_get(), 1u) << "run with LAGM_PTN_SRV_TYPE=1";
        // The own partition is 2, as if the start-up had run there, so that
        // partition 0 and the own partition differ.
        supv_test_set_ptn(2);
        snprintf(lagm_kvs_name, sizeof lagm_kvs_name, "%s", db_of(2).c_str());
    }
    void put(uint32_t ptn, Layout layout, const std::vector<Channel> &channels)
    {
        write(layout, channels, db_of(ptn).c_str());
    }
    static lagm_kvs_info_t request(uint32_t pc_if_index, uint16_t ptn)
    {
        lagm_kvs_info_t rec = pattern_record(0x3c);
        rec.pc_if_index = pc_if_index;
        rec.ptn_id = ptn;
        return rec;
    }
    const std::string ptn3 = db_of(3);
};

TEST_F(PartitionTest, RecordReadsTheNamedPartitionMarkerTheOwn)
{
    Channel there = channel(1, 5, {active(eth_if(1, 1))});
    Channel here = there;
    here.mode = 2;
    put(3, Layout::version_2, {there});
    erase(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE, ptn3.c_str());
    put(2, Layout::version_2, {here});

    // Own database version-2, partition 3's record read.
    lagm_kvs_info_t rec = request(there.pc_if_index, 3);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(there, Layout::version_2)));

    // Own database without the marker: the old layout of partition 3, whose
    // version-2 record is not looked at.
    kvs_admin_clear(own_db());
    rec = request(there.pc_if_index, 3);
    EXPECT_EQ(lagm_get_pc_info(&rec), uint32_t(KVS_ERR_NO_ENTRY));
    put(3, Layout::old_layout, {there});
    put(2, Layout::old_layout, {here});
    rec = request(there.pc_if_index, 3);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(there, Layout::old_layout)));
    rec = request(there.pc_if_index, 3);
    ASSERT_EQ(lagm_get_pc_info_v1(&rec), 0u);
    EXPECT_EQ(rec.mode, 5u);
}

TEST_F(PartitionTest, PortLookupsReadTheNamedPartition)
{
    const uint32_t port = eth_if(1, 1);
    const Channel there = channel(1, 5, {active(port)});
    put(3, Layout::version_2, {there});
    write_markers(w::kMarkerPcMbrMap | w::kMarkerVersion2);
    for (auto fn : {lagm_get_pc_for_port, lagm_get_pc_for_config_port}) {
        lagm_kvs_info_t rec = request(0, 3);
        ASSERT_EQ(fn(port, &rec), 0u);
        EXPECT_TRUE(same_record(rec, expected_record(there, Layout::version_2)));
        // The own partition has no membership entry for the port.
        rec = request(0, 2);
        EXPECT_EQ(fn(port, &rec), 0u);
        EXPECT_EQ(rec.pc_if_index, 0u);
    }
}

TEST_F(PartitionTest, OldScansAndSlotQueriesStayWithTheOwnDatabase)
{
    const uint32_t port = eth_if(1, 1);
    const Channel here = channel(1, 5, {active(port)});
    Channel there = here;
    there.mode = 6;
    put(2, Layout::old_layout, {here});
    put(3, Layout::version_2, {there});
    erase(LAGM_KVS_KEY_PC_MBR_MAP, port, ptn3.c_str());
    // No membership entry in partition 3 and no membership marker in the own
    // database: the scan of the own database answers.
    lagm_kvs_info_t rec = request(0, 3);
    ASSERT_EQ(lagm_get_pc_for_port(port, &rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(here, Layout::old_layout)));

    put(3, Layout::version_2, {there});
    uint16_t count = 0;
    lagm_cfg_pc_mbr_t *members = nullptr;
    ASSERT_EQ(lagm_get_all_cfg_pc_mbr_for_slot(1, &count, &members), 0u);
    EXPECT_EQ(count, 0u);
    put(2, Layout::version_2, {here});
    ASSERT_EQ(lagm_get_all_cfg_pc_mbr_for_slot(1, &count, &members), 0u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(members[0].if_index, port);
    free(members);
}

TEST_F(PartitionTest, ProbesWithoutAPartitionReadPartitionZero)
{
    const uint32_t hif = hif_if(101, 1);
    Channel zero = channel(1, 6, {active(eth_if(1, 1)), active(hif)});
    zero.fpc_minlink_suspend = 11;
    Channel three = channel(1, 2, {active(eth_if(1, 2))});
    put(0, Layout::version_2, {zero});
    put(3, Layout::version_2, {three});
    write_markers(w::kMarkerVersion2);

    void *array = nullptr;
    ASSERT_EQ(lagm_get_tcx_operational_param(0, zero.pc_if_index, &array), 0u);
    uint16_t len = 0;
    const void *value = nullptr;
    ASSERT_EQ(tlv_aligned_array_find_tlv(array, 5, &len, &value, 1), 0u);
    uint32_t mode;
    memcpy(&mode, value, 4);
    EXPECT_EQ(mode, 6u);
    free(array);

    uint32_t count = 0;
    EXPECT_EQ(get_num_of_active_members(zero.pc_if_index, &count, 0), 0u);
    EXPECT_EQ(count, 2u);
    uint32_t suspend = 0;
    EXPECT_EQ(lagm_kvs_check_hif_port_fpc_minlink_suspend(hif, zero.pc_if_index, &suspend), 0u);
    EXPECT_EQ(suspend, 11u);
    EXPECT_EQ(lagm_is_hifpc(zero.pc_if_index), 1u);
    EXPECT_EQ(lagm_is_hifpc_in_ptn(zero.pc_if_index, 3), 0u);
    EXPECT_EQ(lagm_is_hifpc_in_ptn(zero.pc_if_index, 0x10000u), 1u) << "low 16 bits: partition 0";
}

TEST_F(PartitionTest, PartitionEnumerationPointsTheNameAwayAndBack)
{
    const Channel three = channel(7, 5, {active(eth_if(1, 1))});
    put(3, Layout::version_2, {three});
    put(2, Layout::version_2, {channel(8, 5), channel(9, 6)});
    const std::string own = own_db();

    uint32_t count = 0;
    lagm_kvs_info_t *records = nullptr;
    ASSERT_EQ(lagm_get_all_port_channels_ptn(3, &count, &records), 0u);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(same_record(records[0], expected_record(three, Layout::version_2)));
    free(records);
    EXPECT_EQ(own, lagm_kvs_name);

    kvs_fault_iterator_init(ptn3.c_str(), KVS_ERR_BACKEND);
    EXPECT_EQ(lagm_get_all_port_channels_ptn(3, &count, &records), uint32_t(KVS_ERR_BACKEND));
    EXPECT_EQ(own, lagm_kvs_name);

    // Without the partition override the own database is listed.
    ASSERT_EQ(lagm_get_all_port_channels(&count, &records), 0u);
    EXPECT_EQ(count, 2u);
    free(records);
}

TEST_F(PartitionTest, FreeChannelSearchFollowsThePartitionOfTheLastRecordFound)
{
    write_markers(w::kMarkerVersion2);
    // Partition 0 holds 4095, whose record names partition 5; partition 5
    // holds 4094. Partition 0 alone has 4094 free.
    Channel top = channel(4095, 5);
    top.ptn_id = 5;
    put(0, Layout::version_2, {top});
    put(5, Layout::version_2, {channel(4094, 5)});
    uint16_t num = 0;
    ASSERT_EQ(lagm_get_next_free_channel_num(&num), 0u);
    EXPECT_EQ(num, 4093u);

    kvs_admin_clear(db_of(0).c_str());
    put(0, Layout::version_2, {channel(4095, 5)});
    ASSERT_EQ(lagm_get_next_free_channel_num(&num), 0u);
    EXPECT_EQ(num, 4094u);
}

}  // namespace
}  // namespace kvs_test
