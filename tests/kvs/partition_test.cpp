// Partition service type 1 (set for this binary) and own partition 2:
// requests read the database of the partition their record names, while
// the layout markers, the old scans and the slot queries stay with the own
// database.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "kvs_fixture.h"
#include "pubr.h"
#include "supv.h"
#include "tlvu.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;

constexpr uint16_t kOwn = 2;
constexpr uint16_t kNamed = 3;

std::string db_of(uint32_t ptn)
{
    return pubr_kvs_get_name(ptn, LAGM_KVS_BASE_NAME);
}

// What a partition's database holds: nothing, a channel in either layout
// with its markers, or a version-2 channel without the version-2 marker.
enum class Holds { nothing, v2, v2_without_marker, old };

class PartitionTest : public KvsTest {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        ASSERT_EQ(supv_ptn_srv_type_get(), 1u) << "run with LAGM_PTN_SRV_TYPE=1";
        // The own partition is 2, as if the start-up had run there, so that
        // partition 0 and the own partition differ.
        supv_test_set_ptn(kOwn);
        snprintf(lagm_kvs_name, sizeof lagm_kvs_name, "%s", db_of(kOwn).c_str());
    }
    void put(uint32_t ptn, Layout layout, const std::vector<Channel> &channels)
    {
        write(layout, channels, db_of(ptn).c_str());
    }
    void put(uint32_t ptn, Holds holds, const Channel &ch)
    {
        switch (holds) {
        case Holds::nothing: break;
        case Holds::v2: put(ptn, Layout::version_2, {ch}); break;
        case Holds::v2_without_marker:
            put(ptn, Layout::version_2, {ch});
            erase(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE, db_of(ptn).c_str());
            break;
        case Holds::old: put(ptn, Layout::old_layout, {ch}); break;
        }
    }
    static lagm_kvs_info_t request(uint32_t pc_if_index, uint16_t ptn)
    {
        lagm_kvs_info_t rec = pattern_record(0x3c);
        rec.pc_if_index = pc_if_index;
        rec.ptn_id = ptn;
        return rec;
    }
};

// The same channel number in the own and the named partition, told apart
// by mode.
Channel here() { return channel(1, 2, {active(eth_if(1, 1))}); }
Channel there() { return channel(1, 5, {active(eth_if(1, 1))}); }

// ---- record reads ---------------------------------------------------------------

// The layout marker is the own database's; the record is the named
// partition's.
struct RecordRow {
    const char *name;
    Holds own, named;
    uint32_t (*read)(lagm_kvs_info_t *);
    uint16_t ptn;      // the request's partition
    uint32_t expected; // status
    char answer;       // 'T' there, 'H' here, '-' none
    Layout layout;     // of the answer
};
void PrintTo(const RecordRow &r, std::ostream *os) { *os << r.name; }
const RecordRow kRecordRows[] = {
    {"v2_reads_the_named_partition", Holds::v2, Holds::v2_without_marker, lagm_get_pc_info, kNamed,
     0, 'T', Layout::version_2},
    {"v2_reads_the_own_partition", Holds::v2, Holds::v2_without_marker, lagm_get_pc_info, kOwn, 0,
     'H', Layout::version_2},
    // The named partition's own marker does not make its version-2 record
    // read: without the own marker the old-layout record is looked for.
    {"no_own_marker_reads_no_v2_record", Holds::nothing, Holds::v2, lagm_get_pc_info, kNamed,
     uint32_t(KVS_ERR_NO_ENTRY), '-', Layout::old_layout},
    {"old_reads_the_named_partition", Holds::old, Holds::old, lagm_get_pc_info, kNamed, 0, 'T',
     Layout::old_layout},
    {"v1_reads_the_named_partition", Holds::old, Holds::old, lagm_get_pc_info_v1, kNamed, 0, 'T',
     Layout::old_layout},
    {"v1_reads_the_own_partition", Holds::old, Holds::old, lagm_get_pc_info_v1, kOwn, 0, 'H',
     Layout::old_layout},
};

class RecordReadTest : public PartitionTest, public ::testing::WithParamInterface<RecordRow> {};

TEST_P(RecordReadTest, ReadsTheRecordOfTheRequestsPartition)
{
    const RecordRow &row = GetParam();
    put(kOwn, row.own, here());
    put(kNamed, row.named, there());
    lagm_kvs_info_t rec = request(there().pc_if_index, row.ptn);
    ASSERT_EQ(row.read(&rec), row.expected);
    if (row.answer == '-')
        EXPECT_TRUE(same_record(rec, request(there().pc_if_index, row.ptn)));
    else
        EXPECT_TRUE(same_record(rec, expected_record(row.answer == 'T' ? there() : here(), row.layout)));
}

INSTANTIATE_TEST_SUITE_P(Partitions, RecordReadTest, ::testing::ValuesIn(kRecordRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- port lookups ---------------------------------------------------------------

// The named partition holds the port's membership entry and channel; the
// own database holds only the markers.
struct PortRow {
    const char *name;
    uint32_t (*lookup)(uint32_t, lagm_kvs_info_t *);
    uint16_t ptn;
    bool hit;
};
void PrintTo(const PortRow &r, std::ostream *os) { *os << r.name; }
const PortRow kPortRows[] = {
    {"for_port_named", lagm_get_pc_for_port, kNamed, true},
    {"for_port_own", lagm_get_pc_for_port, kOwn, false},
    {"for_config_port_named", lagm_get_pc_for_config_port, kNamed, true},
    {"for_config_port_own", lagm_get_pc_for_config_port, kOwn, false},
};

class PortLookupTest : public PartitionTest, public ::testing::WithParamInterface<PortRow> {};

TEST_P(PortLookupTest, ReadsTheRequestsPartition)
{
    const PortRow &row = GetParam();
    put(kNamed, Layout::version_2, {there()});
    write_markers(w::kMarkerPcMbrMap | w::kMarkerVersion2);
    lagm_kvs_info_t rec = request(0, row.ptn);
    ASSERT_EQ(row.lookup(eth_if(1, 1), &rec), 0u);
    EXPECT_TRUE(same_record(rec, row.hit ? expected_record(there(), Layout::version_2) : request(0, row.ptn)));
}

INSTANTIATE_TEST_SUITE_P(Partitions, PortLookupTest, ::testing::ValuesIn(kPortRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what stays with the own database -----------------------------------------

TEST_F(PartitionTest, OldScanReadsTheOwnDatabase)
{
    const uint32_t port = eth_if(1, 1);
    put(kOwn, Layout::old_layout, {here()});
    put(kNamed, Layout::version_2, {there()});
    erase(LAGM_KVS_KEY_PC_MBR_MAP, port, db_of(kNamed).c_str());
    // No membership entry in partition 3 and no membership marker in the own
    // database: the scan of the own database answers.
    lagm_kvs_info_t rec = request(0, kNamed);
    ASSERT_EQ(lagm_get_pc_for_port(port, &rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(here(), Layout::old_layout)));
}

struct SlotRow {
    const char *name;
    Holds own;
    uint16_t count;
};
void PrintTo(const SlotRow &r, std::ostream *os) { *os << r.name; }
const SlotRow kSlotRows[] = {
    {"membership_in_the_named_partition_only", Holds::old, 0},
    {"membership_in_the_own_partition", Holds::v2, 1},
};

class SlotQueryTest : public PartitionTest, public ::testing::WithParamInterface<SlotRow> {};

TEST_P(SlotQueryTest, ReadsTheOwnDatabase)
{
    put(kOwn, GetParam().own, here());
    put(kNamed, Layout::version_2, {there()});
    uint16_t count = 0xbeef;
    lagm_cfg_pc_mbr_t *members = nullptr;
    ASSERT_EQ(lagm_get_all_cfg_pc_mbr_for_slot(1, &count, &members), 0u);
    ASSERT_EQ(count, GetParam().count);
    if (count == 0) {
        EXPECT_EQ(members, nullptr);
        return;
    }
    EXPECT_EQ(members[0].if_index, eth_if(1, 1));
    EXPECT_EQ(members[0].pc_if_index, here().pc_if_index);
    free(members);
}

INSTANTIATE_TEST_SUITE_P(Partitions, SlotQueryTest, ::testing::ValuesIn(kSlotRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- probes that name no partition ----------------------------------------------

// Partition 0 and partition 3 hold channel 1, told apart by mode, member
// count, hif member and suspend value; the own database holds nothing.
Channel zero_channel()
{
    Channel ch = channel(1, 6, {active(eth_if(1, 1)), active(hif_if(101, 1))});
    ch.fpc_minlink_suspend = 11;
    return ch;
}
Channel three_channel() { return channel(1, 2, {active(eth_if(1, 2))}); }

// A probe's answer: its status, and the value it gives.
struct ProbeRow {
    const char *name;
    std::function<uint32_t(uint32_t pc_if_index, uint32_t *value)> probe;
    uint32_t value;
};
void PrintTo(const ProbeRow &r, std::ostream *os) { *os << r.name; }

uint32_t tcx_mode(uint32_t pc_if_index, uint32_t *mode)
{
    void *array = nullptr;
    uint32_t rc = lagm_get_tcx_operational_param(0, pc_if_index, &array);
    if (rc != 0) return rc;
    uint16_t len = 0;
    const void *value = nullptr;
    rc = tlv_aligned_array_find_tlv(array, 5, &len, &value, 1);
    if (rc == 0 && len >= sizeof *mode) memcpy(mode, value, sizeof *mode);
    free(array);
    return rc;
}

const ProbeRow kProbeRows[] = {
    {"tcx_mode", tcx_mode, 6},
    {"active_members", [](uint32_t pc, uint32_t *n) { return get_num_of_active_members(pc, n, 0); }, 2},
    {"hif_minlink_suspend",
     [](uint32_t pc, uint32_t *v) {
         return lagm_kvs_check_hif_port_fpc_minlink_suspend(hif_if(101, 1), pc, v);
     },
     11},
    {"is_hifpc",
     [](uint32_t pc, uint32_t *v) {
         *v = lagm_is_hifpc(pc);
         return 0u;
     },
     1},
    // These name their partition: 3, and 0 in the low 16 bits.
    {"is_hifpc_in_ptn_3",
     [](uint32_t pc, uint32_t *v) {
         *v = lagm_is_hifpc_in_ptn(pc, 3);
         return 0u;
     },
     0},
    {"is_hifpc_in_ptn_0x10000",
     [](uint32_t pc, uint32_t *v) {
         *v = lagm_is_hifpc_in_ptn(pc, 0x10000u);
         return 0u;
     },
     1},
};

class ProbeTest : public PartitionTest, public ::testing::WithParamInterface<ProbeRow> {};

TEST_P(ProbeTest, ReadsPartitionZero)
{
    put(0, Layout::version_2, {zero_channel()});
    put(kNamed, Layout::version_2, {three_channel()});
    write_markers(w::kMarkerVersion2);
    uint32_t value = 0xdeadbeefu;
    ASSERT_EQ(GetParam().probe(zero_channel().pc_if_index, &value), 0u);
    EXPECT_EQ(value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Partitions, ProbeTest, ::testing::ValuesIn(kProbeRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- enumeration and the free channel search ------------------------------------

// The enumeration of a named partition points lagm_kvs_name at its
// database for the walk and back to the own one after it, also when the
// walk fails.
struct EnumerationRow {
    const char *name;
    bool walk_fails; // partition 3's walk fails to start
    bool named;      // lagm_get_all_port_channels_ptn(3), else lagm_get_all_port_channels
    uint32_t expected;
    uint32_t count;
};
void PrintTo(const EnumerationRow &r, std::ostream *os) { *os << r.name; }
const EnumerationRow kEnumerationRows[] = {
    {"named_partition", false, true, 0, 1},
    {"named_partition_walk_fails", true, true, uint32_t(KVS_ERR_BACKEND), 0},
    {"own_partition", false, false, 0, 2},
};

class EnumerationTest : public PartitionTest,
                        public ::testing::WithParamInterface<EnumerationRow> {};

TEST_P(EnumerationTest, ListsThePartitionAndLeavesTheOwnName)
{
    const EnumerationRow &row = GetParam();
    const Channel seven = channel(7, 5, {active(eth_if(1, 1))});
    put(kNamed, Layout::version_2, {seven});
    put(kOwn, Layout::version_2, {channel(8, 5), channel(9, 6)});
    if (row.walk_fails) kvs_fault_iterator_init(db_of(kNamed).c_str(), KVS_ERR_BACKEND);
    const std::string own = own_db();

    uint32_t count = 0;
    lagm_kvs_info_t *records = nullptr;
    const uint32_t rc = row.named ? lagm_get_all_port_channels_ptn(kNamed, &count, &records)
                                  : lagm_get_all_port_channels(&count, &records);
    EXPECT_EQ(own, lagm_kvs_name);
    ASSERT_EQ(rc, row.expected);
    if (rc != 0) return;
    ASSERT_EQ(count, row.count);
    if (row.named) {
        EXPECT_TRUE(same_record(records[0], expected_record(seven, Layout::version_2)));
    }
    free(records);
}

INSTANTIATE_TEST_SUITE_P(Partitions, EnumerationTest, ::testing::ValuesIn(kEnumerationRows),
                         [](const auto &info) { return std::string(info.param.name); });

// Partition 0 holds 4095, whose record names a partition; partition 5 holds
// 4094. The search goes on in the partition of the last record it found.
struct FreeChannelRow {
    const char *name;
    uint16_t top_ptn; // the partition 4095's record names
    uint16_t free_channel;
};
void PrintTo(const FreeChannelRow &r, std::ostream *os) { *os << r.name; }
const FreeChannelRow kFreeChannelRows[] = {
    {"record_names_partition_5", 5, 4093},
    {"record_names_partition_0", 0, 4094},
};

class FreeChannelTest : public PartitionTest,
                        public ::testing::WithParamInterface<FreeChannelRow> {};

TEST_P(FreeChannelTest, FollowsThePartitionOfTheLastRecordFound)
{
    write_markers(w::kMarkerVersion2);
    Channel top = channel(4095, 5);
    top.ptn_id = GetParam().top_ptn;
    put(0, Layout::version_2, {top});
    put(5, Layout::version_2, {channel(4094, 5)});
    uint16_t num = 0;
    ASSERT_EQ(lagm_get_next_free_channel_num(&num), 0u);
    EXPECT_EQ(num, GetParam().free_channel);
}

INSTANTIATE_TEST_SUITE_P(Partitions, FreeChannelTest, ::testing::ValuesIn(kFreeChannelRows),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvs_test
