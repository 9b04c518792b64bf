// Enumerations of the whole database and the free channel number search.
#include <cstdio>
#include <cstdlib>

#include "kvs_fixture.h"
#include "malloc_fault.h"
#include "supv.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;
using Enumerate = uint32_t (*)(uint32_t *, lagm_kvs_info_t **);

// A sentinel that is compared but never dereferenced or freed. It lets a test tell an output
// pointer the call left alone from one the call set to null, a difference ExhaustedMemory depends
// on.
lagm_kvs_info_t *const kUntouched = reinterpret_cast<lagm_kvs_info_t *>(uintptr_t(0x2000));

// The LACP count's printed line.
std::string lacp_line(uint32_t count)
{
    // The text is compared for equality, so the leading space and the space before the newline
    // matter.
    return " lagm_get_num_lacp_pcs Num lacp pc " + std::to_string(count) + " \n";
}

// Runs lagm_get_num_lacp_pcs and captures what it prints.
uint32_t count_lacp(uint32_t *count, std::string *printed)
{
    ::testing::internal::CaptureStdout();
    uint32_t rc = lagm_get_num_lacp_pcs(count);
    // Pushes out what stdio still buffers while the capture is in place, so the line lands in this
    // capture.
    fflush(stdout);
    *printed = ::testing::internal::GetCapturedStdout();
    return rc;
}

class EnumerateTest : public KvsTest {
protected:
    // Version-2 records only, no markers and no membership entries: walk
    // step i is record i.
    void store_v2_records(const std::vector<Channel> &channels)
    {
        // One payload per channel, each under its own interface index as key. Packing several
        // channels into one payload would break the step numbering that the walk faults rely on.
        for (const Channel &ch : channels) {
            Bytes payload;
            ASSERT_EQ(w::v2_payload(std::span(&ch, 1), payload), 0u);
            write_raw(LAGM_KVS_KEY_PC_INFO_V2, ch.pc_if_index, payload);
        }
    }
    uint32_t run(Enumerate fn, uint32_t *count, lagm_kvs_info_t **records)
    {
        *count = 0xbeef;
        *records = kUntouched;
        // Both outputs hold recognisable junk before the call, so a count of 0 or an untouched
        // pointer afterwards is the work of the call and not of the initial value.
        return fn(count, records);
    }
    // The records gathered, in order, compared with the channels.
    void expect_records(const lagm_kvs_info_t *records, uint32_t count,
                        const std::vector<const Channel *> &expected)
    {
        // Stops this helper before the loop can index past either array. It returns only from the
        // helper, so the caller still goes on to free the records.
        ASSERT_EQ(count, expected.size());
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_TRUE(same_record(records[i], expected_record(*expected[i], Layout::version_2))) << i;
    }
};

TEST_F(EnumerateTest, EmptyDatabaseAndOldLayoutRecordsListNothing)
{
    // The second pass adds to the still empty database, so both passes expect the same result:
    // records of the old layout are not listed or counted, even when their mode is 5 or 6.
    for (bool with_old_records : {false, true}) {
        if (with_old_records)
            write(Layout::old_layout, {channel(1, 5, {active(eth_if(1, 1))}), channel(2, 6)});
        for (Enumerate fn : {lagm_get_all_port_channels, lagm_get_all_lacp_port_channels}) {
            uint32_t count;
            lagm_kvs_info_t *records;
            EXPECT_EQ(run(fn, &count, &records), 0u);
            EXPECT_EQ(count, 0u);
            // With nothing to list the call succeeds without handing out an array, so there is
            // nothing to free here.
            EXPECT_EQ(records, kUntouched);
        }
        uint32_t count = 7;
        std::string printed;
        EXPECT_EQ(count_lacp(&count, &printed), 0u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(printed, lacp_line(0));
    }
    uint16_t free_num = 0;
    kvs_admin_clear_all();
    EXPECT_EQ(lagm_get_next_free_channel_num(&free_num), 0u);
    // With no record stored at all, the search answers with the highest number.
    EXPECT_EQ(free_num, 4095u);
}

TEST_F(EnumerateTest, AllLacpAndLacpCountSelectByModeAndMembers)
{
    // Modes 5 and 6 are the LACP ones and mode 2 is not. Channel 2 is LACP but has no members,
    // which separates the LACP listing from the LACP count.
    const Channel lacp_active = channel(1, 5, {active(eth_if(1, 1))});
    const Channel lacp_passive_empty = channel(2, 6);
    const Channel static_on = channel(3, 2, {active(eth_if(1, 2))});
    const Channel lacp_passive = channel(4, 6, {active(eth_if(1, 3)), active(eth_if(1, 4))});
    write(Layout::version_2, {lacp_active, lacp_passive_empty, static_on, lacp_passive});
    // A mode 5 channel with a member, stored in the old layout beside the version-2 records. It
    // would raise the results below to 5, 4 and 3 if old records were taken in.
    ASSERT_EQ(w::write_channel_old(own_db(), channel(5, 5, {active(eth_if(1, 5))})), 0u);

    uint32_t count;
    lagm_kvs_info_t *records;
    ASSERT_EQ(run(lagm_get_all_port_channels, &count, &records), 0u);
    expect_records(records, count, {&lacp_active, &lacp_passive_empty, &static_on, &lacp_passive});
    free(records);

    ASSERT_EQ(run(lagm_get_all_lacp_port_channels, &count, &records), 0u);
    expect_records(records, count, {&lacp_active, &lacp_passive_empty, &lacp_passive});
    free(records);

    std::string printed;
    EXPECT_EQ(count_lacp(&count, &printed), 0u);
    // Channels 1 and 4. Channel 2 appears in the LACP listing above but is not counted, because it
    // has no members.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(printed, lacp_line(2));

    EXPECT_EQ(lagm_get_all_port_channels(nullptr, &records), LAGM_ERR_INVALID);
    EXPECT_EQ(lagm_get_all_lacp_port_channels(&count, nullptr), LAGM_ERR_INVALID);
    EXPECT_EQ(lagm_get_num_lacp_pcs(nullptr), LAGM_ERR_INVALID);
}

TEST_F(EnumerateTest, CapacityIsSevenHundredSixtyEightRecords)
{
    std::vector<Channel> channels;
    // Modes alternate between 6 and 5, so all 768 records qualify for both enumerations and fill
    // each to its limit.
    for (uint16_t c = 0; c < 768; ++c) channels.push_back(channel(c, c % 2 ? 5 : 6));
    store_v2_records(channels);
    for (Enumerate fn : {lagm_get_all_port_channels, lagm_get_all_lacp_port_channels}) {
        uint32_t count;
        lagm_kvs_info_t *records;
        ASSERT_EQ(run(fn, &count, &records), 0u);
        ASSERT_EQ(count, 768u);
        EXPECT_TRUE(same_record(records[767], expected_record(channels[767], Layout::version_2)));
        free(records);
    }

    // A non-LACP record does not count against the LACP listing's capacity.
    store_v2_records({channel(800, 2)});
    uint32_t count;
    lagm_kvs_info_t *records;
    ASSERT_EQ(run(lagm_get_all_lacp_port_channels, &count, &records), 0u);
    EXPECT_EQ(count, 768u);
    free(records);
    // The mode 2 channel is the 769th record of the full listing. The call fails with the count
    // left at 768 and hands out no array, so nothing is freed.
    EXPECT_EQ(run(lagm_get_all_port_channels, &count, &records), LAGM_ERR_INVALID);
    EXPECT_EQ(count, 768u);
    EXPECT_EQ(records, kUntouched);

    // Now there are 769 LACP records, so the LACP listing overflows in the same way.
    store_v2_records({channel(801, 5)});
    EXPECT_EQ(run(lagm_get_all_lacp_port_channels, &count, &records), LAGM_ERR_INVALID);
    EXPECT_EQ(count, 768u);
    EXPECT_EQ(records, kUntouched);
}

// What the store does to a walk, and what each enumeration makes of it.
struct WalkFault {
    const char *what;
    // Arms the fault on the given database. A plain function pointer is enough because the lambdas
    // in the table capture nothing.
    void (*arrange)(const char *db);
    uint32_t all, lacp, num;          // statuses
    // The counts expected in the output parameter, also after a failure: they show how far the
    // walk had come.
    uint32_t all_count, lacp_count, num_count;
    bool num_prints;
};

TEST_F(EnumerateTest, StoreFailuresDuringTheWalk)
{
    // Steps 0 to 3: LACP, static, LACP, LACP records; step 4 the marker.
    store_v2_records({channel(1, 5, {active(eth_if(1, 1))}), channel(2, 2, {active(eth_if(1, 2))}),
                      channel(3, 6, {active(eth_if(1, 3))}), channel(4, 5)});
    write_markers(w::kMarkerVersion2);
    const uint32_t inval = LAGM_ERR_INVALID, backend = uint32_t(KVS_ERR_BACKEND);
    // Counts follow from the steps reached. When step 3 fails, steps 0 to 2 have been seen: three
    // records, two of them LACP, both with a member, hence 3, 2, 2. KVS_ERR_NO_ENTRY is a normal
    // end, so stopping at step 2 succeeds with 2, 1, 1. In the last case the listings accept a
    // marker without a value while the LACP count refuses it; its count is 2 because channel 4 has
    // no members.
    const WalkFault cases[] = {
        {"iterator start fails", [](const char *db) { kvs_fault_iterator_init(db, KVS_ERR_BACKEND); },
         backend, backend, backend, 0, 0, 0, false},
        {"step 3 fails", [](const char *db) { kvs_fault_walk_step(db, 3, KVS_ERR_BACKEND); },
         backend, backend, backend, 3, 2, 2, true},
        {"step 2 ends the walk", [](const char *db) { kvs_fault_walk_step(db, 2, KVS_ERR_NO_ENTRY); },
         0, 0, 0, 2, 1, 1, true},
        {"record without value", [](const char *db) { kvs_fault_walk_null(db, 1, 1); },
         inval, inval, inval, 1, 1, 1, false},
        {"record without data", [](const char *db) { kvs_fault_walk_null(db, 1, 0); },
         inval, inval, 0, 1, 1, 2, true},
        // The LACP count decodes a value without bytes to nothing and goes on.
        {"LACP record without data", [](const char *db) { kvs_fault_walk_null(db, 2, 0); },
         inval, inval, 0, 2, 1, 1, true},
        {"marker without value", [](const char *db) { kvs_fault_walk_null(db, 4, 1); },
         0, 0, inval, 4, 3, 2, false},
    };
    for (const WalkFault &c : cases) {
        // Drops the fault of the previous case. The one armed next has to hold for three walks:
        // two listings and the LACP count.
        kvs_fault_reset();
        c.arrange(own_db());
        struct Op {
            Enumerate fn;
            uint32_t expected, count;
        };
        for (const Op &op : {Op{lagm_get_all_port_channels, c.all, c.all_count},
                             Op{lagm_get_all_lacp_port_channels, c.lacp, c.lacp_count}}) {
            uint32_t count;
            lagm_kvs_info_t *records;
            EXPECT_EQ(run(op.fn, &count, &records), op.expected) << c.what;
            EXPECT_EQ(count, op.count) << c.what;
            // Only a successful, non-empty listing hands out an array to free. Otherwise the
            // pointer is still the sentinel, which must not reach free.
            if (op.expected == 0 && count != 0)
                free(records);
            else
                EXPECT_EQ(records, kUntouched) << c.what;
        }
        uint32_t count;
        std::string printed;
        EXPECT_EQ(count_lacp(&count, &printed), c.num) << c.what;
        EXPECT_EQ(count, c.num_count) << c.what;
        // The line depends on the case and not on the status alone: a failing step 3 still prints
        // the partial count, while a refused null value prints nothing.
        EXPECT_EQ(printed, c.num_prints ? lacp_line(c.num_count) : "") << c.what;
    }
}

TEST_F(EnumerateTest, ExhaustedMemory)
{
    store_v2_records({channel(1, 5, {active(eth_if(1, 1))}), channel(2, 6)});
    for (Enumerate fn : {lagm_get_all_port_channels, lagm_get_all_lacp_port_channels}) {
        uint32_t count;
        lagm_kvs_info_t *records;
        ASSERT_EQ(run(fn, &count, &records), 0u); // the store's walk state exists now
        free(records);
        long calls;
        {
            // Built without an argument it only counts allocations. The total gives the position
            // of the last one, which is the result array.
            lagm_test::MallocFault counting;
            ASSERT_EQ(run(fn, &count, &records), 0u);
            calls = counting.calls();
            EXPECT_EQ(counting.last_size(), 2u * 170) << "the result array holds exactly the records";
            free(records);
        }
        // Keeps the first and the last allocation distinct, so that the two faults below hit
        // different arrays.
        ASSERT_GE(calls, 2);
        {
            lagm_test::MallocFault fault(0); // the working array
            EXPECT_EQ(run(fn, &count, &records), 1u);
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(records, kUntouched);
            EXPECT_EQ(fault.live(), 0);
        }
        {
            // Positions count from 0, so calls - 1 is the last allocation. By then the walk is
            // complete: the count is already 2 and the pointer is overwritten with null, unlike in
            // the case above. No live allocation may remain, so the working array has to be
            // released on this path too.
            lagm_test::MallocFault fault(calls - 1); // the result array
            EXPECT_EQ(run(fn, &count, &records), 1u);
            EXPECT_EQ(count, 2u);
            EXPECT_EQ(records, nullptr);
            EXPECT_EQ(fault.live(), 0);
        }
        // Any other allocation that fails (inside the decoder) leaks nothing.
        uint32_t rc = 0;
        // Whether a given failure makes the call fail is left open; the check is only that nothing
        // stays allocated. A run that succeeds frees its own result first.
        lagm_test::for_each_allocation_failure(
            [&] {
                rc = run(fn, &count, &records);
                if (rc == 0 && count != 0) free(records);
            },
            [&](long n, const lagm_test::MallocFault &f) { EXPECT_EQ(f.live(), 0) << n; });
    }
}

TEST_F(EnumerateTest, PartitionEnumerationOfTheOwnPartition)
{
    const Channel ch = channel(7, 5, {active(eth_if(1, 1))});
    write(Layout::version_2, {ch});
    // A copy, because own_db() returns the lagm_kvs_name buffer itself. A pointer would follow the
    // changes made below and compare equal to itself.
    const std::string own = own_db();
    for (int call = 0; call < 2; ++call) {
        const uint32_t fetches = supv_test_srv_type_calls();
        uint32_t count;
        lagm_kvs_info_t *records;
        // The lambda fixes the partition to 5, which gives the call the signature run() expects.
        ASSERT_EQ(run([](uint32_t *c, lagm_kvs_info_t **r) { return lagm_get_all_port_channels_ptn(5, c, r); },
                      &count, &records),
                  0u);
        EXPECT_EQ(supv_test_srv_type_calls(), fetches + 1) << "fetched on every call";
        expect_records(records, count, {&ch});
        free(records);
        EXPECT_EQ(own, lagm_kvs_name);
    }

    // The name is recomputed from the own partition afterwards, not put
    // back as it was found: a name pointed elsewhere is listed, then reset.
    snprintf(lagm_kvs_name, sizeof lagm_kvs_name, "%s", "lagm_kvs_elsewhere");
    uint32_t count;
    lagm_kvs_info_t *records;
    EXPECT_EQ(run([](uint32_t *c, lagm_kvs_info_t **r) { return lagm_get_all_port_channels_ptn(5, c, r); },
                  &count, &records),
              0u);
    // Channel 7 is in the own database, so an empty result shows that the listing used the name as
    // it found it.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(records, kUntouched);
    EXPECT_EQ(own, lagm_kvs_name);
    // Also after a refused call.
    snprintf(lagm_kvs_name, sizeof lagm_kvs_name, "%s", "lagm_kvs_elsewhere");
    // Called directly, since run() writes through the count pointer before the call.
    EXPECT_EQ(lagm_get_all_port_channels_ptn(5, nullptr, &records), LAGM_ERR_INVALID);
    EXPECT_EQ(own, lagm_kvs_name);
}

class FreeChannelTest : public KvsTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(FreeChannelTest, HighestNumberWhoseRecordIsAbsent)
{
    const Layout layout = GetParam();
    // The record kind the search probes in this layout. A fault armed on the other kind would not
    // be met.
    const uint8_t kind = layout == Layout::old_layout ? LAGM_KVS_KEY_PC_INFO : LAGM_KVS_KEY_PC_INFO_V2;
    write(layout, {channel(4095, 5), channel(4094, 6), channel(10, 5)});
    uint16_t num = 0;
    ASSERT_EQ(lagm_get_next_free_channel_num(&num), 0u);
    // The search goes down from the top: 4095 and 4094 are taken, and channel 10 is never reached.
    EXPECT_EQ(num, 4093u);

    // A record that does not read back, or a failing read, counts as taken.
    write_raw(kind, pc_if(4094), Bytes(layout == Layout::old_layout ? 170 : 4, 0));
    fail_read(kind, pc_if(4093), KVS_ERR_BACKEND);
    ASSERT_EQ(lagm_get_next_free_channel_num(&num), 0u);
    // 4095 has a good record, 4094 an unreadable one and 4093 a failing read, so 4092 is the first
    // absent number.
    EXPECT_EQ(num, 4092u);

    // A read reporting the walk end counts as absent.
    kvs_fault_reset();
    // The record of 4095 is still stored; only its read reports the walk end, and the search takes
    // the number at once.
    fail_read(kind, pc_if(4095), KVS_ERR_NO_MORE);
    ASSERT_EQ(lagm_get_next_free_channel_num(&num), 0u);
    EXPECT_EQ(num, 4095u);
    EXPECT_EQ(lagm_get_next_free_channel_num(nullptr), LAGM_ERR_INVALID);

    // A probe that fails with 1 (exhausted memory) fails the search: the
    // number is neither taken nor free.
    for (uint16_t c : {4095, 4093}) {
        kvs_fault_reset();
        fail_read(kind, pc_if(c), 1);
        num = 0x1234;
        EXPECT_EQ(lagm_get_next_free_channel_num(&num), 1u) << c;
        EXPECT_EQ(num, 0x1234u) << c;
    }
}

TEST_P(FreeChannelTest, EveryNumberTaken)
{
    std::vector<Channel> all;
    for (uint32_t c = 0; c <= 4095; ++c) all.push_back(channel(uint16_t(c), 2));
    write(GetParam(), all);
    uint16_t num = 0x1234;
    // Clears the counters after the setup, so that the reads checked below are those of the search
    // alone.
    kvs_stats_reset();
    EXPECT_EQ(lagm_get_next_free_channel_num(&num), LAGM_ERR_INVALID);
    EXPECT_EQ(num, 0x1234u);
    // Per number the layout marker and the record.
    EXPECT_EQ(stats().reads, 2u * 4096);
}

// The suffixes "old" and "v2" become part of the test names, where GoogleTest needs them unique
// and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, FreeChannelTest,
                         ::testing::Values(Layout::old_layout, Layout::version_2),
                         [](const auto &info) { return std::string(layout_name(info.param)); });

}  // namespace
}  // namespace kvs_test
