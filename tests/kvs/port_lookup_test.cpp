// Port-to-channel lookups in every database layout, membership entries,
// the old-layout scans and the slot queries.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "kvs_fixture.h"
#include "malloc_fault.h"
#include "tlvu.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;
using Lookup = uint32_t (*)(uint32_t, lagm_kvs_info_t *);

// The lookups through membership entries.
struct LookupOp {
    const char *name;
    Lookup fn;
    bool configured; // takes members of membership 3
};
void PrintTo(const LookupOp &c, std::ostream *os) { *os << c.name; }
const LookupOp kForPort = {"for_port", lagm_get_pc_for_port, false};
const LookupOp kForConfigPort = {"for_config_port", lagm_get_pc_for_config_port, true};

// The caller's record before a lookup: a pattern with the partition 0.
lagm_kvs_info_t caller_record()
{
    lagm_kvs_info_t rec = pattern_record(0xa5);
    rec.ptn_id = 0;
    return rec;
}

// A miss: status 0, pc_if_index 0 and every other byte as before.
::testing::AssertionResult is_miss(uint32_t rc, const lagm_kvs_info_t &rec)
{
    if (rc != 0) return ::testing::AssertionFailure() << "status 0x" << std::hex << rc;
    lagm_kvs_info_t expected = caller_record();
    expected.pc_if_index = 0;
    return same_record(rec, expected);
}

// ---- the three database setups ------------------------------------------------

// Channel A: p1 active, p2 configured only, p3 in the second active state.
// Channel B: p4 active.
struct World {
    uint32_t p1 = eth_if(1, 1), p2 = eth_if(1, 2), p3 = eth_if(1, 3), p4 = eth_if(1, 4),
             nowhere = eth_if(1, 9);
    Channel a = channel(1, 5,
                        {active(eth_if(1, 1)), with_state(eth_if(1, 2), 0, 3), with_state(eth_if(1, 3), 0x40)});
    Channel b = channel(2, 6, {active(eth_if(1, 4))});
};

enum class Setup { version_2, version_2_without_membership, old_layout };

// One lookup in one setup, and what it answers for the ports p1, p2, p3,
// p4 and nowhere, in that order: 'A' or 'B' the channel, '-' a miss.
struct LookupRow {
    const char *name;
    Setup setup;
    Lookup fn;
    const char *answers;
};
void PrintTo(const LookupRow &r, std::ostream *os) { *os << r.name; }
const LookupRow kLookupRows[] = {
    // Version-2 records with membership entries: the new lookups read the
    // entries; the old port scan finds no old-layout record, the old
    // configured-port scan reads the version-2 records.
    {"v2_for_port", Setup::version_2, lagm_get_pc_for_port, "A-AB-"},
    {"v2_for_config_port", Setup::version_2, lagm_get_pc_for_config_port, "AAAB-"},
    {"v2_for_port_old", Setup::version_2, lagm_get_pc_for_port_old, "-----"},
    {"v2_for_config_port_old", Setup::version_2, lagm_get_pc_for_config_port_old, "AAAB-"},
    // Version-2 records without membership entries or their marker: each
    // new lookup gives its old scan's answer.
    {"v2_without_membership_for_port", Setup::version_2_without_membership, lagm_get_pc_for_port,
     "-----"},
    {"v2_without_membership_for_config_port", Setup::version_2_without_membership,
     lagm_get_pc_for_config_port, "AAAB-"},
    {"v2_without_membership_for_port_old", Setup::version_2_without_membership,
     lagm_get_pc_for_port_old, "-----"},
    {"v2_without_membership_for_config_port_old", Setup::version_2_without_membership,
     lagm_get_pc_for_config_port_old, "AAAB-"},
    // Old-layout records: only the port lookups find them.
    {"old_for_port", Setup::old_layout, lagm_get_pc_for_port, "A-AB-"},
    {"old_for_config_port", Setup::old_layout, lagm_get_pc_for_config_port, "-----"},
    {"old_for_port_old", Setup::old_layout, lagm_get_pc_for_port_old, "A-AB-"},
    {"old_for_config_port_old", Setup::old_layout, lagm_get_pc_for_config_port_old, "-----"},
};

class LookupTest : public KvsTest, public ::testing::WithParamInterface<LookupRow> {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        switch (GetParam().setup) {
        case Setup::version_2: write(Layout::version_2, {world.a, world.b}); break;
        case Setup::old_layout: write(Layout::old_layout, {world.a, world.b}); break;
        case Setup::version_2_without_membership:
            write_markers(w::kMarkerVersion2);
            for (const Channel *ch : {&world.a, &world.b}) {
                Bytes payload;
                ASSERT_EQ(w::v2_payload(std::span(ch, 1), payload), 0u);
                write_raw(LAGM_KVS_KEY_PC_INFO_V2, ch->pc_if_index, payload);
            }
            break;
        }
    }
    World world;
};

TEST_P(LookupTest, AnswersEachPortWithTheChannelThatListsIt)
{
    const LookupRow &row = GetParam();
    const Layout layout = row.setup == Setup::old_layout ? Layout::old_layout : Layout::version_2;
    const uint32_t ports[] = {world.p1, world.p2, world.p3, world.p4, world.nowhere};
    ASSERT_EQ(strlen(row.answers), std::size(ports));
    for (size_t i = 0; i < std::size(ports); ++i) {
        const char answer = row.answers[i];
        lagm_kvs_info_t rec = caller_record();
        const uint32_t rc = row.fn(ports[i], &rec);
        if (answer == '-') {
            EXPECT_TRUE(is_miss(rc, rec)) << "port " << i + 1;
            continue;
        }
        ASSERT_EQ(rc, 0u) << "port " << i + 1;
        const Channel &ch = answer == 'A' ? world.a : world.b;
        EXPECT_TRUE(same_record(rec, expected_record(ch, layout))) << "port " << i + 1;
    }
    EXPECT_EQ(row.fn(world.p1, nullptr), LAGM_ERR_INVALID);
}

INSTANTIATE_TEST_SUITE_P(Setups, LookupTest, ::testing::ValuesIn(kLookupRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the newer layout ------------------------------------------------------------

class NewLookupTest : public KvsTest, public ::testing::WithParamInterface<LookupOp> {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        write(Layout::version_2, {world.a, world.b});
    }
    World world;
};

TEST_P(NewLookupTest, CostsThreeKeyedReadsAndNoWalk)
{
    lagm_kvs_info_t rec = caller_record();
    kvs_stats_reset();
    ASSERT_EQ(GetParam().fn(world.p1, &rec), 0u);
    ASSERT_EQ(rec.pc_if_index, world.a.pc_if_index);
    kvs_stats_t s = stats();
    EXPECT_EQ(s.reads, 3u); // membership entry, version-2 marker, channel record
    EXPECT_EQ(s.walk_inits, 0u);
    EXPECT_EQ(s.walk_steps, 0u);

    // A port in no channel: its read fails and the membership marker is asked.
    kvs_stats_reset();
    rec = caller_record();
    EXPECT_TRUE(is_miss(GetParam().fn(world.nowhere, &rec), rec));
    s = stats();
    EXPECT_EQ(s.reads, 2u);
    EXPECT_EQ(s.walk_inits, 0u);
}

TEST_P(NewLookupTest, StoreAndRecordFailures)
{
    const Lookup fn = GetParam().fn;
    struct Case {
        const char *what;
        std::function<void(KvsTest &)> arrange;
        uint32_t port;
        uint32_t expected;
    };
    const uint32_t stray = eth_if(5, 5);
    const Case cases[] = {
        {"membership read fails", [&](KvsTest &) { fail_read(LAGM_KVS_KEY_PC_MBR_MAP, world.p1, KVS_ERR_BACKEND); },
         world.p1, uint32_t(KVS_ERR_BACKEND)},
        {"membership read reports the walk end", [&](KvsTest &) { fail_read(LAGM_KVS_KEY_PC_MBR_MAP, world.p1, KVS_ERR_NO_MORE); },
         world.p1, 0u},
        {"channel record fails", [&](KvsTest &) { fail_read(LAGM_KVS_KEY_PC_INFO_V2, world.a.pc_if_index, KVS_ERR_BACKEND); },
         world.p1, uint32_t(KVS_ERR_BACKEND)},
        {"named channel has no record",
         [&](KvsTest &) {
             Bytes v;
             ASSERT_EQ(w::membership_value(pc_if(77), v), 0u);
             write_raw(LAGM_KVS_KEY_PC_MBR_MAP, stray, v);
         },
         stray, uint32_t(KVS_ERR_NO_ENTRY)},
        {"named channel does not list the port",
         [&](KvsTest &) {
             Bytes v;
             ASSERT_EQ(w::membership_value(world.b.pc_if_index, v), 0u);
             write_raw(LAGM_KVS_KEY_PC_MBR_MAP, stray, v);
         },
         stray, 0u},
        {"value datum is null", [&](KvsTest &) { null_read(LAGM_KVS_KEY_PC_MBR_MAP, world.p1, true); },
         world.p1, LAGM_ERR_INVALID},
        {"value data is null", [&](KvsTest &) { null_read(LAGM_KVS_KEY_PC_MBR_MAP, world.p1, false); },
         world.p1, LAGM_ERR_INVALID},
    };
    for (const Case &c : cases) {
        kvs_fault_reset();
        c.arrange(*this);
        lagm_kvs_info_t rec = caller_record();
        uint32_t rc = fn(c.port, &rec);
        EXPECT_EQ(rc, c.expected) << c.what;
        lagm_kvs_info_t expected = caller_record();
        expected.pc_if_index = 0;
        EXPECT_TRUE(same_record(rec, expected)) << c.what;
    }
}

// Without the membership marker in the own database, any failure of the
// membership read (also one that is not an absent code) hands the lookup to
// the old scan: the port scan finds no old-layout record, the configured-port
// scan finds the version-2 record of channel A.
TEST_P(NewLookupTest, WithoutTheMembershipMarkerAnyFailedReadGivesTheScansAnswer)
{
    erase(LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP, LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE);
    for (int code : {KVS_ERR_BACKEND, KVS_ERR_NO_ENTRY, 0x1234}) {
        kvs_fault_reset();
        fail_read(LAGM_KVS_KEY_PC_MBR_MAP, world.p1, code);
        lagm_kvs_info_t rec = caller_record();
        kvs_stats_reset();
        uint32_t rc = GetParam().fn(world.p1, &rec);
        EXPECT_GE(stats().walk_inits, 1u) << std::hex << code;
        if (GetParam().configured) {
            ASSERT_EQ(rc, 0u) << std::hex << code;
            EXPECT_TRUE(same_record(rec, expected_record(world.a, Layout::version_2))) << std::hex << code;
        } else {
            EXPECT_TRUE(is_miss(rc, rec)) << std::hex << code;
        }
    }
}

// Membership entries as arrays of elements.
struct MembershipCase {
    const char *what;
    std::vector<w::Tlv> elements;
    uint32_t expected;  // status
    bool hit;           // the lookup finds channel A
};

TEST_P(NewLookupTest, MembershipEntryContents)
{
    const uint32_t a = world.a.pc_if_index, b = world.b.pc_if_index;
    const Bytes a4 = w::u32_bytes(a);
    const Bytes a3(a4.begin(), a4.begin() + 3);
    Bytes a5 = a4;
    a5.push_back(0xff);
    const MembershipCase cases[] = {
        {"type 2 of exactly 4 bytes", {{2, a4}}, 0, true},
        {"type 1 is skipped", {{1, Bytes{9, 9}}, {2, w::u32_bytes(a)}, {1, Bytes{}}}, 0, true},
        {"the last type 2 counts", {{2, w::u32_bytes(b)}, {2, w::u32_bytes(a)}}, 0, true},
        {"only type 1: no channel", {{1, w::u32_bytes(a)}}, 0, false},
        {"no element: no channel", {}, 0, false},
        {"another type", {{2, w::u32_bytes(a)}, {3, w::u32_bytes(a)}}, LAGM_ERR_INVALID, false},
        {"type 2 of 2 bytes", {{2, Bytes{1, 2}}}, LAGM_ERR_INVALID, false},
        // The value is the stored value's last bytes: a 4-byte read of it
        // would run one byte past the entry.
        {"type 2 of 3 bytes", {{2, a3}}, LAGM_ERR_INVALID, false},
        {"type 2 of 5 bytes: the first 4 name the channel", {{2, a5}}, 0, true},
    };
    for (const MembershipCase &c : cases) {
        Bytes value;
        ASSERT_EQ(w::tlv_array(c.elements, value), 0u);
        write_raw(LAGM_KVS_KEY_PC_MBR_MAP, world.p1, value);
        lagm_kvs_info_t rec = caller_record();
        uint32_t rc = GetParam().fn(world.p1, &rec);
        EXPECT_EQ(rc, c.expected) << c.what;
        if (c.hit)
            EXPECT_TRUE(same_record(rec, expected_record(world.a, Layout::version_2))) << c.what;
        else
            EXPECT_EQ(rec.pc_if_index, 0u) << c.what;
    }

    // Arrays that do not lie wholly inside the stored value.
    Bytes good;
    ASSERT_EQ(w::membership_value(a, good), 0u);
    const Bytes truncated[] = {Bytes(good.begin(), good.end() - 1), Bytes{0, 0, 0, 1}, Bytes{0, 0},
                               Bytes{0, 0, 0, 1, 0, 2, 0, 9, 1, 2, 3, 4}};
    for (const Bytes &value : truncated) {
        write_raw(LAGM_KVS_KEY_PC_MBR_MAP, world.p1, value);
        lagm_kvs_info_t rec = caller_record();
        EXPECT_EQ(GetParam().fn(world.p1, &rec), LAGM_ERR_INVALID) << value.size();
        EXPECT_EQ(rec.pc_if_index, 0u);
    }
}

TEST_P(NewLookupTest, MemberWalkStopsAtSixteenEntries)
{
    std::vector<Member> twenty;
    for (uint8_t p = 0; p < 20; ++p) twenty.push_back(active(eth_if(6, p)));
    Channel big = channel(30, 5, twenty);
    big.num_members = 0xffffffffu;
    write(Layout::version_2, {big});
    lagm_kvs_info_t rec = caller_record();
    ASSERT_EQ(GetParam().fn(eth_if(6, 15), &rec), 0u);
    EXPECT_EQ(rec.pc_if_index, big.pc_if_index);
    // Port 17 has a membership entry, but the record holds 16 members.
    rec = caller_record();
    EXPECT_TRUE(is_miss(GetParam().fn(eth_if(6, 17), &rec), rec));
}

INSTANTIATE_TEST_SUITE_P(Lookups, NewLookupTest, ::testing::Values(kForPort, kForConfigPort),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MembershipArray, ReadsTheLastTypeTwoValue)
{
    struct Case {
        const char *what;
        std::vector<w::Tlv> elements;
        uint32_t expected;
        uint32_t out; // 0xdeadbeef: untouched
    };
    const Case cases[] = {
        {"exactly 4 bytes", {{2, w::u32_bytes(0x16000401u)}}, 0, 0x16000401u},
        {"last of two", {{2, w::u32_bytes(7)}, {1, Bytes{}}, {2, w::u32_bytes(8)}}, 0, 8},
        {"value longer than 4 bytes", {{2, Bytes{0, 0, 0, 0, 0xff}}}, 0, 0},
        {"value of 2 bytes", {{2, Bytes{0x16, 0}}}, LAGM_ERR_INVALID, 0xdeadbeefu},
        // The array ends with the value: a 4-byte read would leave it.
        {"value of 3 bytes", {{2, Bytes{0x16, 0, 4}}}, LAGM_ERR_INVALID, 0xdeadbeefu},
        {"only type 1", {{1, Bytes{1}}}, 0, 0xdeadbeefu},
        {"empty", {}, 0, 0xdeadbeefu},
        {"type 0", {{0, w::u32_bytes(1)}}, LAGM_ERR_INVALID, 0xdeadbeefu},
        {"type 3 after a type 2", {{2, w::u32_bytes(5)}, {3, Bytes{}}}, LAGM_ERR_INVALID, 5},
    };
    for (const Case &c : cases) {
        Bytes array;
        ASSERT_EQ(w::tlv_array(c.elements, array), 0u);
        uint32_t out = 0xdeadbeefu;
        EXPECT_EQ(get_pc_index_from_tlv_array(array.data(), &out), c.expected) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
    uint32_t out = 0;
    EXPECT_EQ(get_pc_index_from_tlv_array(nullptr, &out), LAGM_ERR_INVALID);
    Bytes array;
    ASSERT_EQ(w::membership_value(1, array), 0u);
    EXPECT_EQ(get_pc_index_from_tlv_array(array.data(), nullptr), LAGM_ERR_INVALID);
}

// ---- the old-layout scans -----------------------------------------------------------

struct ScanCase {
    const char *name;
    Lookup fn;
    Layout layout; // of the records it scans
};
void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.name; }
const ScanCase kScans[] = {
    {"for_port_old", lagm_get_pc_for_port_old, Layout::old_layout},
    {"for_config_port_old", lagm_get_pc_for_config_port_old, Layout::version_2},
};

class ScanTest : public KvsTest, public ::testing::WithParamInterface<ScanCase> {
protected:
    // Writes channels as records of the scanned kind only.
    void store(const std::vector<Channel> &channels)
    {
        for (const Channel &ch : channels) {
            if (GetParam().layout == Layout::old_layout)
                ASSERT_EQ(w::write_channel_old(own_db(), ch), 0u);
            else
                write(Layout::version_2, {ch});
        }
    }
};

TEST_P(ScanTest, FirstRecordInWalkOrderThatListsThePortWins)
{
    const uint32_t port = eth_if(2, 2);
    const Channel low = channel(3, 5, {active(eth_if(2, 1)), active(port)});
    const Channel high = channel(9, 6, {active(port)});
    store({high, low});
    lagm_kvs_info_t rec = caller_record();
    ASSERT_EQ(GetParam().fn(port, &rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(low, GetParam().layout)));
}

TEST_P(ScanTest, PassesOverRecordsOfTheOtherKind)
{
    const uint32_t port = eth_if(2, 3);
    const Channel ch = channel(4, 5, {active(port)});
    // Only records of the kind the other scan reads.
    if (GetParam().layout == Layout::old_layout)
        write(Layout::version_2, {ch});
    else
        ASSERT_EQ(w::write_channel_old(own_db(), ch), 0u);
    lagm_kvs_info_t rec = caller_record();
    EXPECT_TRUE(is_miss(GetParam().fn(port, &rec), rec));
}

TEST_P(ScanTest, StoreFailuresDuringTheWalk)
{
    const uint32_t port = eth_if(2, 4);
    const Channel ch = channel(5, 5, {active(port)});
    write(Layout::version_2, {ch});
    ASSERT_EQ(w::write_channel_old(own_db(), ch), 0u);
    // Walk order is key byte order: step 0 the 0x37 record, 1 the membership
    // entry, 2 the 0x3b marker, 3 the 0x41 record, 4 the 0x42 marker.
    const bool old = GetParam().layout == Layout::old_layout;
    const uint32_t scanned_step = old ? 0u : 3u;
    const uint32_t other_step = old ? 3u : 0u;

    struct Case {
        const char *what;
        std::function<void()> arrange;
        uint32_t expected;
        bool hit;
    };
    const char *db = own_db();
    const Case cases[] = {
        {"iterator start fails", [&] { kvs_fault_iterator_init(db, KVS_ERR_BACKEND); },
         uint32_t(KVS_ERR_BACKEND), false},
        {"first step fails", [&] { kvs_fault_walk_step(db, 0, KVS_ERR_BACKEND); },
         uint32_t(KVS_ERR_BACKEND), false},
        {"first step ends the walk", [&] { kvs_fault_walk_step(db, 0, KVS_ERR_NO_ENTRY); }, 0u, false},
        {"scanned record without value", [&] { kvs_fault_walk_null(db, scanned_step, 1); },
         LAGM_ERR_INVALID, false},
        {"scanned record without data", [&] { kvs_fault_walk_null(db, scanned_step, 0); },
         LAGM_ERR_INVALID, false},
        {"other record without value", [&] { kvs_fault_walk_null(db, other_step, 1); }, 0u, true},
    };
    for (const Case &c : cases) {
        kvs_fault_reset();
        c.arrange();
        lagm_kvs_info_t rec = caller_record();
        EXPECT_EQ(GetParam().fn(port, &rec), c.expected) << c.what;
        if (c.hit) {
            EXPECT_TRUE(same_record(rec, expected_record(ch, GetParam().layout))) << c.what;
        } else {
            lagm_kvs_info_t expected = caller_record();
            expected.pc_if_index = 0;
            EXPECT_TRUE(same_record(rec, expected)) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, ScanTest, ::testing::ValuesIn(kScans),
                         [](const auto &info) { return std::string(info.param.name); });

using OldScanTest = KvsTest;

TEST_F(OldScanTest, RecordsLongerThanTheRecordAndCountsAboveSixteen)
{
    std::vector<Member> sixteen;
    for (uint8_t p = 0; p < 16; ++p) sixteen.push_back(active(eth_if(7, p)));
    Channel ch = channel(6, 5, sixteen);
    ch.num_members = 0xffffffffu;
    lagm_kvs_info_t raw = w::old_record(ch);
    const auto *b = reinterpret_cast<const uint8_t *>(&raw);
    Bytes value(b, b + sizeof raw);
    value.resize(400, 0x77);
    write_raw(LAGM_KVS_KEY_PC_INFO, ch.pc_if_index, value);

    lagm_kvs_info_t rec = caller_record();
    ASSERT_EQ(lagm_get_pc_for_port_old(eth_if(7, 15), &rec), 0u);
    EXPECT_TRUE(same_record(rec, raw));
    rec = caller_record();
    EXPECT_TRUE(is_miss(lagm_get_pc_for_port_old(eth_if(7, 16), &rec), rec));
}

// ---- slot queries ------------------------------------------------------------------

using SlotQuery = uint32_t (*)(uint32_t, uint16_t *, lagm_cfg_pc_mbr_t **);
struct SlotCase {
    const char *name;
    SlotQuery fn;
    uint32_t (*port_if)(uint32_t, uint8_t);
    uint8_t ports;
};
void PrintTo(const SlotCase &c, std::ostream *os) { *os << c.name; }
const SlotCase kSlotQueries[] = {
    {"slot", lagm_get_all_cfg_pc_mbr_for_slot, eth_if, 127},
    {"sat_slot", lagm_get_all_cfg_pc_mbr_for_sat_slot, hif_if, 63},
};

lagm_cfg_pc_mbr_t *const kUntouched = reinterpret_cast<lagm_cfg_pc_mbr_t *>(uintptr_t(0x1000));

class SlotTest : public KvsTest, public ::testing::WithParamInterface<SlotCase> {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        const SlotCase &q = GetParam();
        last = uint8_t(q.ports - 1);
        a = channel(1, 5, {active(q.port_if(3, 0)), with_state(q.port_if(3, last), 0, 3)});
        b = channel(2, 6, {active(q.port_if(3, 5)), active(q.port_if(4, 5))});
        write(Layout::version_2, {a, b});
    }
    uint32_t run(uint16_t *count, lagm_cfg_pc_mbr_t **members, uint32_t slot = 3)
    {
        *count = 0xbeef;
        *members = kUntouched;
        return GetParam().fn(slot, count, members);
    }
    uint8_t last = 0;
    Channel a, b;
};

TEST_P(SlotTest, ListsTheSlotsConfiguredPortsInPortOrder)
{
    const SlotCase &q = GetParam();
    // A membership entry without a type-2 element is skipped.
    Bytes no_channel;
    ASSERT_EQ(w::tlv_array(std::vector<w::Tlv>{{1, Bytes{1}}}, no_channel), 0u);
    write_raw(LAGM_KVS_KEY_PC_MBR_MAP, q.port_if(3, 7), no_channel);

    uint16_t count;
    lagm_cfg_pc_mbr_t *members;
    kvs_stats_reset();
    ASSERT_EQ(run(&count, &members), 0u);
    EXPECT_EQ(stats().reads, q.ports);
    EXPECT_EQ(stats().walk_inits, 0u);
    ASSERT_EQ(count, 3u);
    const lagm_cfg_pc_mbr_t expected[] = {{a.pc_if_index, q.port_if(3, 0)},
                                          {b.pc_if_index, q.port_if(3, 5)},
                                          {a.pc_if_index, q.port_if(3, last)}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(members[i].pc_if_index, expected[i].pc_if_index) << i;
        EXPECT_EQ(members[i].if_index, expected[i].if_index) << i;
    }
    free(members);

    // A slot without configured ports; an old-layout database.
    ASSERT_EQ(run(&count, &members, 9), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(members, kUntouched);
    kvs_admin_clear_all();
    write(Layout::old_layout, {a, b});
    ASSERT_EQ(run(&count, &members), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(members, kUntouched);

    EXPECT_EQ(q.fn(3, nullptr, &members), LAGM_ERR_INVALID);
    EXPECT_EQ(q.fn(3, &count, nullptr), LAGM_ERR_INVALID);
}

TEST_P(SlotTest, OnlyTheLastPortsReadOrExhaustedMemoryFailsTheQuery)
{
    const SlotCase &q = GetParam();
    struct Case {
        const char *what;
        uint8_t port;
        int code;
        uint32_t expected;
        uint16_t count;
    };
    const Case cases[] = {
        {"last port fails", last, KVS_ERR_BACKEND, uint32_t(KVS_ERR_BACKEND), 0},
        {"last port reports the walk end", last, KVS_ERR_NO_MORE, 0, 2},
        {"earlier port fails: skipped", 5, KVS_ERR_BACKEND, 0, 2},
        {"first port fails: skipped", 0, KVS_ERR_NO_DB, 0, 2},
        // Exhausted memory fails the query wherever it happens.
        {"earlier port runs out of memory", 5, 1, 1, 0},
        {"first port runs out of memory", 0, 1, 1, 0},
    };
    for (const Case &c : cases) {
        kvs_fault_reset();
        fail_read(LAGM_KVS_KEY_PC_MBR_MAP, q.port_if(3, c.port), c.code);
        uint16_t count;
        lagm_cfg_pc_mbr_t *members;
        EXPECT_EQ(run(&count, &members), c.expected) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        if (c.count == 0) {
            EXPECT_EQ(members, kUntouched) << c.what;
        } else {
            for (uint16_t i = 0; i < count; ++i) EXPECT_NE(members[i].if_index, q.port_if(3, c.port));
            free(members);
        }
    }
}

TEST_P(SlotTest, MalformedEntriesFailTheQuery)
{
    const SlotCase &q = GetParam();
    struct Case {
        const char *what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"value datum null", [&] { null_read(LAGM_KVS_KEY_PC_MBR_MAP, q.port_if(3, 5), true); }},
        {"value data null", [&] { null_read(LAGM_KVS_KEY_PC_MBR_MAP, q.port_if(3, 5), false); }},
        {"element of type 3",
         [&] {
             Bytes v;
             ASSERT_EQ(w::tlv_array(std::vector<w::Tlv>{{3, w::u32_bytes(1)}}, v), 0u);
             write_raw(LAGM_KVS_KEY_PC_MBR_MAP, q.port_if(3, 5), v);
         }},
        {"array beyond the value", [&] { write_raw(LAGM_KVS_KEY_PC_MBR_MAP, q.port_if(3, 5), Bytes{0, 0, 0, 2}); }},
    };
    for (const Case &c : cases) {
        kvs_fault_reset();
        c.arrange();
        uint16_t count;
        lagm_cfg_pc_mbr_t *members;
        EXPECT_EQ(run(&count, &members), LAGM_ERR_INVALID) << c.what;
        EXPECT_EQ(count, 0u) << c.what;
        EXPECT_EQ(members, kUntouched) << c.what;
    }
}

TEST_P(SlotTest, ExhaustedMemory)
{
    uint16_t count;
    lagm_cfg_pc_mbr_t *members;
    // The store's own lasting state (the LMDB backend's handles and
    // transaction) exists after a first call: the calls counted and failed
    // below allocate only what they hand out or free.
    ASSERT_EQ(run(&count, &members), 0u);
    free(members);
    long calls;
    {
        lagm_test::MallocFault counting;
        ASSERT_EQ(run(&count, &members), 0u);
        calls = counting.calls();
        free(members);
    }
    ASSERT_GE(calls, 2) << "working array and result";
    // The working array is the first allocation, the result the last.
    for (long n : {0L, calls - 1}) {
        uint32_t rc;
        long live;
        {
            lagm_test::MallocFault fault(n);
            rc = run(&count, &members);
            live = fault.live();
        }
        EXPECT_EQ(rc, 1u) << n;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(members, n == 0 ? kUntouched : nullptr);
        EXPECT_EQ(live, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, SlotTest, ::testing::ValuesIn(kSlotQueries),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvs_test
