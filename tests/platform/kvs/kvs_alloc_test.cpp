// Store client over the memory backend and allocations: reads and walks of
// ordinary entries allocate nothing, and exhausted memory comes back as a
// store code with the store as it was.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kvs_admin.h"
#include "malloc_fault.h"

namespace {

const char kDb[] = "lagm_kvs_ptn0";
uint8_t kRecordKey[8] = {0x41, 0, 0, 0, 0x16, 0, 0x28, 0};
uint8_t kMarkerKey[8] = {0x42, 0, 0, 0, 0xab, 0xbc, 0xcd, 0xda};
uint8_t kAbsentKey[8] = {0x41, 0, 0, 0, 0x16, 0, 0x2c, 0};

class StoreAllocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process-local store, also when run outside ctest.
        ASSERT_EQ(kvs_admin_use_backend("memory"), 0);
        kvs_admin_clear_all();
        const std::vector<uint8_t> record(170, 0xab);
        ASSERT_EQ(kvs_admin_put(kDb, kRecordKey, 8, record.data(), 170), 0);
        ASSERT_EQ(kvs_admin_put(kDb, kMarkerKey, 8, nullptr, 0), 0);
    }
    void TearDown() override { kvs_admin_clear_all(); }
};

TEST_F(StoreAllocation, ReadsAndWalksAllocateNothingInAFreshThread)
{
    // The library's allocation-failure tests count every allocation of the
    // calling thread; the store must add none of its own, not even on the
    // thread's first call or the first walk of a database name.
    long calls = -1;
    int results[4] = {-1, -1, -1, -1};
    std::thread t([&] {
        lagm_test::MallocFault count_only;
        kvs_datum_t key{kRecordKey, 8}, absent{kAbsentKey, 8};
        int err = 0;
        kvs_read(kDb, &key, &err);
        results[0] = err;
        kvs_read(kDb, &absent, &err);
        results[1] = err;
        kvs_datum_t *k = nullptr, *v = nullptr;
        results[2] = kvs_iterator_init("lagm_kvs_ptn9", 1);
        kvs_iterator_init(kDb, 1);
        int rc = kvs_getkey(kDb, &k, &v);
        while (rc == 0) rc = kvs_getnext(kDb, &k, &v);
        results[3] = rc;
        calls = count_only.calls();
    });
    t.join();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], KVS_ERR_NO_ENTRY);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(results[3], KVS_ERR_NO_MORE);
}

TEST_F(StoreAllocation, ExhaustedMemoryIsAStoreCode)
{
    // A value beyond the per-thread inline room needs memory to be handed out.
    std::vector<uint8_t> big(100000, 0x5c);
    uint8_t big_key[1] = {0x01};
    ASSERT_EQ(kvs_admin_put(kDb, big_key, 1, big.data(), uint32_t(big.size())), 0);
    std::thread t([&] {
        kvs_datum_t key{big_key, 1};
        int err = 0;
        {
            lagm_test::MallocFault fault(0);
            EXPECT_EQ(kvs_read(kDb, &key, &err), nullptr);
            EXPECT_EQ(err, KVS_ERR_BACKEND);
            EXPECT_TRUE(fault.fired());
        }
        kvs_datum_t *d = kvs_read(kDb, &key, &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(d->len, big.size());

        // Writes: every allocation that fails leaves the store as it was.
        uint8_t new_key[8] = {0x41, 0, 0, 0, 0x16, 0, 0x30, 0};
        uint8_t value[3] = {1, 2, 3};
        lagm_test::for_each_allocation_failure(
            [&] {
                const int rc = kvs_admin_put(kDb, new_key, 8, value, 3);
                EXPECT_TRUE(rc == 0 || rc == KVS_ERR_BACKEND) << std::hex << rc;
            },
            [&](long n, const lagm_test::MallocFault &) {
                kvs_datum_t k{new_key, 8};
                int e = 0;
                kvs_read(kDb, &k, &e);
                EXPECT_EQ(e, KVS_ERR_NO_ENTRY) << "allocation " << n;
            });
    });
    t.join();
}

TEST_F(StoreAllocation, ACommitThatRunsOutOfMemoryLandsNothing)
{
    const std::vector<uint8_t> value(64, 0x11);
    uint8_t keys[3][8] = {{0x41, 0, 0, 0, 0, 0, 0, 1}, {0x41, 0, 0, 0, 0, 0, 0, 2},
                          {0x41, 0, 0, 0, 0, 0, 0, 3}};
    std::thread t([&] {
        lagm_test::for_each_allocation_failure(
            [&] {
                kvs_admin_txn_t *txn = kvs_admin_txn_begin();
                if (txn == nullptr) return;
                // Replaces the channel record, drops the marker, adds entries
                // here and in a new database.
                kvs_admin_txn_put(txn, kDb, kRecordKey, 8, value.data(), uint32_t(value.size()));
                kvs_admin_txn_erase(txn, kDb, kMarkerKey, 8);
                for (auto &k : keys) {
                    kvs_admin_txn_put(txn, kDb, k, 8, value.data(), uint32_t(value.size()));
                    kvs_admin_txn_put(txn, "lagm_kvs_ptn1", k, 8, value.data(), 8);
                }
                const int rc = kvs_admin_txn_commit(txn);
                EXPECT_TRUE(rc == 0 || rc == KVS_ERR_BACKEND) << std::hex << rc;
            },
            [&](long n, const lagm_test::MallocFault &) {
                // Every failure leaves the state of SetUp whole.
                kvs_datum_t rec{kRecordKey, 8}, marker{kMarkerKey, 8}, added{keys[2], 8};
                int e1 = -1, e2 = -1, e3 = -1, e4 = -1;
                kvs_datum_t *d = kvs_read(kDb, &rec, &e1);
                EXPECT_TRUE(e1 == 0 && d->len == 170u) << "allocation " << n;
                kvs_read(kDb, &marker, &e2);
                kvs_read(kDb, &added, &e3);
                kvs_read("lagm_kvs_ptn1", &added, &e4);
                EXPECT_EQ(e2, 0) << "allocation " << n;
                EXPECT_EQ(e3, KVS_ERR_NO_ENTRY) << "allocation " << n;
                EXPECT_EQ(e4, KVS_ERR_NO_ENTRY) << "allocation " << n;
            });
    });
    t.join();
    // Without a failure the commit lands whole.
    kvs_datum_t rec{kRecordKey, 8};
    int err = -1;
    kvs_datum_t *d = kvs_read(kDb, &rec, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(d->len, 64u);
}

}  // namespace
