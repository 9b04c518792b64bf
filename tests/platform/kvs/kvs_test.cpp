// Store client over each backend: reads, the write side, walk order,
// positions and snapshots, transactions, fault injection, counters,
// per-thread datums, concurrency and the backend interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kvs_admin.h"
#include "kvs_backend.h"
#include "kvs_generation.h"
#include "store_bytes.h"
#include "store_fixture.h"

namespace {

using store_test::bytes;
using store_test::bytes_of;
using store_test::Bytes;
using store_test::datum_bytes;
using store_test::put;
using store_test::read;
using store_test::ReadResult;

const char kDb[] = "lagm_kvs_ptn0";
const char kOtherDb[] = "lagm_kvs_ptn1";

Bytes record_key(uint8_t kind, uint32_t value)
{
    return bytes({kind, 0, 0, 0, int(value >> 24), int((value >> 16) & 0xff),
                  int((value >> 8) & 0xff), int(value & 0xff)});
}

// Whole walk of db: keys and values in walk order, and the code that ended it.
struct Walk {
    std::vector<std::pair<Bytes, Bytes>> entries;
    int end;
};
Walk walk(const char *db)
{
    Walk w{{}, kvs_iterator_init(db, 1)};
    if (w.end != 0) return w;
    kvs_datum_t *k = nullptr, *v = nullptr;
    int rc = kvs_getkey(db, &k, &v);
    while (rc == 0) {
        w.entries.emplace_back(datum_bytes(k), datum_bytes(v));
        rc = kvs_getnext(db, &k, &v);
    }
    w.end = rc;
    return w;
}

// A fresh store of the backend the parameter names.
class Store : public store_test::BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::ValuesIn(store_test::backends()),
                         store_test::backend_param_name);

// ---- reads and the write side ---------------------------------------------------

TEST_P(Store, PutReplaceEraseAndClear)
{
    const Bytes k1 = record_key(0x41, 5), k2 = record_key(0x41, 6);
    ASSERT_EQ(put(kDb, k1, bytes_of("one")), 0);
    ASSERT_EQ(put(kDb, k2, bytes_of("two")), 0);
    ASSERT_EQ(put(kOtherDb, k1, bytes_of("elsewhere")), 0);

    ReadResult r = read(kDb, k1);
    ASSERT_EQ(r.err, 0);
    ASSERT_NE(r.datum, nullptr);
    EXPECT_EQ(datum_bytes(r.datum), bytes_of("one"));

    ASSERT_EQ(put(kDb, k1, bytes_of("replaced")), 0);
    EXPECT_EQ(datum_bytes(read(kDb, k1).datum), bytes_of("replaced"));

    EXPECT_EQ(kvs_admin_erase(kDb, k1.data(), 8), 0);
    r = read(kDb, k1);
    EXPECT_EQ(r.err, KVS_ERR_NO_ENTRY);
    EXPECT_EQ(r.datum, nullptr);
    EXPECT_EQ(kvs_admin_erase(kDb, k1.data(), 8), KVS_ERR_NO_ENTRY);
    EXPECT_EQ(datum_bytes(read(kOtherDb, k1).datum), bytes_of("elsewhere"));

    EXPECT_EQ(kvs_admin_clear(kDb), 0);
    EXPECT_EQ(read(kDb, k2).err, KVS_ERR_NO_ENTRY);
    EXPECT_EQ(read(kOtherDb, k1).err, 0) << "clear touches one database only";
    EXPECT_EQ(kvs_admin_clear_all(), 0);
    EXPECT_EQ(read(kOtherDb, k1).err, KVS_ERR_NO_ENTRY);
}

TEST_P(Store, ReadWritesTheErrorOutputOnEveryCall)
{
    const Bytes k = record_key(0x3a, 0x06000400);
    ASSERT_EQ(put(kDb, k, bytes({1, 2, 3})), 0);
    // One preset, many reads: each read leaves its own result.
    kvs_datum_t key{const_cast<uint8_t *>(k.data()), 8};
    Bytes absent = record_key(0x3a, 1);
    kvs_datum_t miss{absent.data(), 8};
    int err = 0;
    EXPECT_EQ(kvs_read(kDb, &miss, &err), nullptr);
    EXPECT_EQ(err, KVS_ERR_NO_ENTRY);
    EXPECT_NE(kvs_read(kDb, &key, &err), nullptr);
    EXPECT_EQ(err, 0);
}

TEST_P(Store, EmptyValueHasAnAddress)
{
    const Bytes k = record_key(0x42, 0xabbccdda);
    ASSERT_EQ(kvs_admin_put(kDb, k.data(), 8, nullptr, 0), 0);
    ReadResult r = read(kDb, k);
    ASSERT_EQ(r.err, 0);
    ASSERT_NE(r.datum, nullptr);
    EXPECT_NE(r.datum->data, nullptr);
    EXPECT_EQ(r.datum->len, 0u);
}

TEST_P(Store, NeverWrittenDatabaseIsEmptyButNoNameIsNoDatabase)
{
    const Bytes k = record_key(0x41, 5);
    EXPECT_EQ(read("never_written", k).err, KVS_ERR_NO_ENTRY);
    Walk w = walk("never_written");
    EXPECT_TRUE(w.entries.empty());
    EXPECT_EQ(w.end, KVS_ERR_NO_MORE);

    kvs_datum_t *kd = nullptr, *vd = nullptr;
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        ReadResult r = read(name, k);
        EXPECT_EQ(r.err, KVS_ERR_NO_DB);
        EXPECT_EQ(r.datum, nullptr);
        EXPECT_EQ(kvs_iterator_init(name, 1), KVS_ERR_NO_DB);
        EXPECT_EQ(kvs_getkey(name, &kd, &vd), KVS_ERR_NO_DB);
        EXPECT_EQ(kvs_getnext(name, &kd, &vd), KVS_ERR_NO_DB);
        EXPECT_EQ(put(name, k, bytes({1})), KVS_ERR_NO_DB);
        EXPECT_EQ(kvs_admin_erase(name, k.data(), 8), KVS_ERR_NO_DB);
        EXPECT_EQ(kvs_admin_clear(name), KVS_ERR_NO_DB);
    }
}

TEST_P(Store, MalformedArgumentsAreRefused)
{
    const Bytes k = record_key(0x41, 5);
    ASSERT_EQ(put(kDb, k, bytes({1})), 0);
    int err = 0;
    EXPECT_EQ(kvs_read(kDb, nullptr, &err), nullptr);
    EXPECT_EQ(err, KVS_ERR_INVALID_ARG);
    kvs_datum_t no_data{nullptr, 8};
    err = 0;
    EXPECT_EQ(kvs_read(kDb, &no_data, &err), nullptr);
    EXPECT_EQ(err, KVS_ERR_INVALID_ARG);
    kvs_datum_t empty{const_cast<uint8_t *>(k.data()), 0};
    err = 0;
    EXPECT_EQ(kvs_read(kDb, &empty, &err), nullptr);
    EXPECT_EQ(err, KVS_ERR_INVALID_ARG);
    kvs_datum_t good{const_cast<uint8_t *>(k.data()), 8};
    EXPECT_EQ(kvs_read(kDb, &good, nullptr), nullptr) << "no error output, no answer";

    EXPECT_EQ(kvs_iterator_init(kDb, 0), KVS_ERR_INVALID_ARG);
    kvs_datum_t *kd = nullptr, *vd = nullptr;
    EXPECT_EQ(kvs_getkey(kDb, nullptr, &vd), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_getkey(kDb, &kd, nullptr), KVS_ERR_INVALID_ARG);

    EXPECT_EQ(kvs_admin_put(kDb, nullptr, 8, "x", 1), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_put(kDb, k.data(), 0, "x", 1), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_put(kDb, k.data(), 8, nullptr, 1), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_erase(kDb, nullptr, 8), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(datum_bytes(read(kDb, k).datum), bytes({1})) << "refused calls change nothing";
}

TEST_P(Store, ValuesAndKeysBeyondTheInlineRoomComeBackWhole)
{
    Bytes big_value(100000);
    for (size_t i = 0; i < big_value.size(); ++i) big_value[i] = uint8_t(i * 7);
    Bytes big_key(300, 0x41); // beyond the inline room, within every backend's limit
    big_key.back() = 0x42;
    ASSERT_EQ(put(kDb, big_key, big_value), 0);
    ASSERT_EQ(put(kDb, record_key(0x41, 1), bytes({9})), 0);
    EXPECT_EQ(datum_bytes(read(kDb, big_key).datum), big_value);
    Walk w = walk(kDb);
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.entries[1].first, big_key);
    EXPECT_EQ(w.entries[1].second, big_value);
    EXPECT_EQ(w.end, KVS_ERR_NO_MORE);
}

// ---- walks ----------------------------------------------------------------------------

TEST_P(Store, WalkFollowsUnsignedByteOrderWithPrefixesFirst)
{
    // Written out of order; signed bytes or length-first order would differ.
    const std::vector<Bytes> sorted = {
        bytes({0x00}),       bytes({0x00, 0x00}), bytes({0x01}),
        bytes({0x37, 0, 0, 0, 0x16, 0, 0x28, 0}), record_key(0x41, 5),
        record_key(0x41, 0x100), bytes({0x7f, 0xff}), bytes({0x80}),
        bytes({0xff}),       bytes({0xff, 0x00}),
    };
    for (int i : {7, 2, 9, 0, 5, 3, 8, 1, 6, 4}) ASSERT_EQ(put(kDb, sorted[size_t(i)], bytes({i})), 0);
    Walk w = walk(kDb);
    ASSERT_EQ(w.entries.size(), sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(w.entries[i].first, sorted[i]) << i;
        EXPECT_EQ(w.entries[i].second, bytes({int(i)})) << i;
    }
    EXPECT_EQ(w.end, KVS_ERR_NO_MORE);
}

TEST_P(Store, WalkPositionIsKeptPerDatabaseName)
{
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(put(kDb, record_key(0x41, i), bytes({int(i)})), 0);
        ASSERT_EQ(put(kOtherDb, record_key(0x41, i * 10), bytes({int(i * 10)})), 0);
    }
    kvs_datum_t *k = nullptr, *v = nullptr;
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_iterator_init(kOtherDb, 1), 0);
    // Interleaved: each name advances on its own.
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({1}));
    ASSERT_EQ(kvs_getkey(kOtherDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({10}));
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({2}));
    ASSERT_EQ(kvs_getnext(kOtherDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({20}));
    ASSERT_EQ(kvs_getnext(kOtherDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({30}));
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), record_key(0x41, 3));
    // Past the end, and it stays there.
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_MORE);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_MORE);
    // kvs_getkey starts again from the first entry.
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({1}));
}

TEST_P(Store, NextWithoutAWalkIsRefused)
{
    ASSERT_EQ(put(kDb, record_key(0x41, 1), bytes({1})), 0);
    kvs_datum_t *k = nullptr, *v = nullptr;
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_WALK);
    // Started by kvs_iterator_init alone, the first kvs_getnext gives the
    // first entry.
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({1}));
    // Clearing forgets the walk.
    ASSERT_EQ(kvs_admin_clear(kDb), 0);
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_WALK);
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_admin_clear_all(), 0);
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_WALK);
}

TEST_P(Store, WalkReadsTheStateOfItsFirstStepWhole)
{
    for (uint32_t i : {10u, 20u, 30u}) ASSERT_EQ(put(kDb, record_key(0x41, i), bytes({int(i)})), 0);
    kvs_datum_t *k = nullptr, *v = nullptr;
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    // Written after kvs_iterator_init but before the first step: seen.
    ASSERT_EQ(put(kDb, record_key(0x41, 5), bytes({5})), 0);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    ASSERT_EQ(datum_bytes(v), bytes({5}));
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    ASSERT_EQ(datum_bytes(v), bytes({10}));
    // The next entry goes, one appears behind the walk, one ahead, one
    // changes: the walk goes on in the state it started on.
    const Bytes k20 = record_key(0x41, 20);
    ASSERT_EQ(kvs_admin_erase(kDb, k20.data(), 8), 0);
    ASSERT_EQ(put(kDb, record_key(0x41, 7), bytes({7})), 0);
    ASSERT_EQ(put(kDb, record_key(0x41, 25), bytes({25})), 0);
    ASSERT_EQ(put(kDb, record_key(0x41, 30), bytes({31})), 0);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({20}));
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({30}));
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_MORE);
    // Keyed reads meanwhile see every write; the next walk does too.
    EXPECT_EQ(read(kDb, k20).err, KVS_ERR_NO_ENTRY);
    Walk w = walk(kDb);
    ASSERT_EQ(w.entries.size(), 5u);
    EXPECT_EQ(w.entries[1].second, bytes({7}));
    EXPECT_EQ(w.entries[3].second, bytes({25}));
    EXPECT_EQ(w.entries[4].second, bytes({31}));
}

TEST_P(Store, ManyDatabasesWalkedAtOnce)
{
    // More names than the walk table has prepared room for.
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("db_" + std::to_string(i));
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(put(names[i].c_str(), bytes({1}), bytes({int(i)})), 0);
        ASSERT_EQ(put(names[i].c_str(), bytes({2}), bytes({int(i), 2})), 0);
    }
    kvs_datum_t *k = nullptr, *v = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(kvs_getkey(names[i].c_str(), &k, &v), 0);
        ASSERT_EQ(datum_bytes(v), bytes({int(i)}));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(kvs_getnext(names[i].c_str(), &k, &v), 0) << names[i];
        EXPECT_EQ(datum_bytes(v), bytes({int(i), 2}));
        EXPECT_EQ(kvs_getnext(names[i].c_str(), &k, &v), KVS_ERR_NO_MORE);
    }
}

// ---- fault injection --------------------------------------------------------------------

TEST_P(Store, ReadFaultHitsOnlyItsKeyAndDatabase)
{
    const Bytes k1 = record_key(0x3a, 1), k2 = record_key(0x3a, 2);
    for (const char *db : {kDb, kOtherDb})
        for (const Bytes &k : {k1, k2}) ASSERT_EQ(put(db, k, bytes({7})), 0);
    kvs_fault_read(kDb, k1.data(), 8, 0x1234);
    ReadResult r = read(kDb, k1);
    EXPECT_EQ(r.err, 0x1234);
    EXPECT_EQ(r.datum, nullptr);
    EXPECT_EQ(read(kDb, k2).err, 0);
    EXPECT_EQ(read(kOtherDb, k1).err, 0);
    // Also on an absent key, and any code goes through as it is.
    const Bytes absent = record_key(0x3a, 3);
    kvs_fault_read(kDb, absent.data(), 8, KVS_ERR_NO_MORE);
    EXPECT_EQ(read(kDb, absent).err, KVS_ERR_NO_MORE);
    // Code 0 disarms one fault.
    kvs_fault_read(kDb, k1.data(), 8, 0);
    EXPECT_EQ(read(kDb, k1).err, 0);
    EXPECT_EQ(read(kDb, absent).err, KVS_ERR_NO_MORE);
    kvs_fault_reset();
    EXPECT_EQ(read(kDb, absent).err, KVS_ERR_NO_ENTRY);
}

TEST_P(Store, ReadNullFaultsSucceedWithoutAValue)
{
    const Bytes k = record_key(0x3a, 1), absent = record_key(0x3a, 2);
    ASSERT_EQ(put(kDb, k, bytes({1, 2, 3})), 0);

    kvs_fault_read_null(kDb, k.data(), 8, 1);
    ReadResult r = read(kDb, k);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.datum, nullptr);

    kvs_fault_read_null(kDb, k.data(), 8, 0); // replaces the first
    r = read(kDb, k);
    EXPECT_EQ(r.err, 0);
    ASSERT_NE(r.datum, nullptr);
    EXPECT_EQ(r.datum->data, nullptr);
    EXPECT_EQ(r.datum->len, 3u);

    kvs_fault_read_null(kDb, absent.data(), 8, 0);
    r = read(kDb, absent);
    EXPECT_EQ(r.err, 0) << "a null-data fault makes even an absent key read";
    ASSERT_NE(r.datum, nullptr);
    EXPECT_EQ(r.datum->data, nullptr);
    EXPECT_EQ(r.datum->len, 0u);

    // An error fault wins over a null fault on the same key.
    kvs_fault_read(kDb, k.data(), 8, 0x77);
    EXPECT_EQ(read(kDb, k).err, 0x77);
}

TEST_P(Store, IteratorInitFault)
{
    ASSERT_EQ(put(kDb, bytes({1}), bytes({1})), 0);
    kvs_fault_iterator_init(kDb, 0x4321);
    EXPECT_EQ(kvs_iterator_init(kDb, 1), 0x4321);
    EXPECT_EQ(kvs_iterator_init(kOtherDb, 1), 0);
    kvs_fault_iterator_init(kDb, 0);
    EXPECT_EQ(kvs_iterator_init(kDb, 1), 0);
}

TEST_P(Store, WalkStepFaultsCountStepsFromTheWalksStart)
{
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(put(kDb, bytes({i}), bytes({i * 10})), 0);
    kvs_datum_t *k = nullptr, *v = nullptr;

    // Step 0 is kvs_getkey.
    kvs_fault_walk_step(kDb, 0, 0x999);
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    EXPECT_EQ(kvs_getkey(kDb, &k, &v), 0x999);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(v, nullptr);
    kvs_fault_reset();

    // Step 2 fails once; the walk is still where it was and goes on.
    kvs_fault_walk_step(kDb, 2, KVS_ERR_NO_ENTRY);
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({2}));
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_ENTRY);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({3}));
    // A new walk counts from 0 again: the same step fails again.
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_ENTRY);
    // Only its database.
    ASSERT_EQ(put(kOtherDb, bytes({1}), bytes({1})), 0);
    ASSERT_EQ(put(kOtherDb, bytes({2}), bytes({2})), 0);
    ASSERT_EQ(put(kOtherDb, bytes({3}), bytes({3})), 0);
    EXPECT_EQ(walk(kOtherDb).entries.size(), 3u);
}

TEST_P(Store, WalkNullFaultsHandBackEntriesWithoutValues)
{
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(put(kDb, bytes({i}), bytes({i * 10})), 0);
    kvs_fault_walk_null(kDb, 0, 1);
    kvs_fault_walk_null(kDb, 1, 0);
    kvs_datum_t *k = nullptr, *v = nullptr;
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({1}));
    EXPECT_EQ(v, nullptr);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({2}));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data, nullptr);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({30}));
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_MORE);
}

// ---- counters ---------------------------------------------------------------------------

TEST_P(Store, CountersCountCallsWhateverTheirResult)
{
    ASSERT_EQ(put(kDb, bytes({1}), bytes({1})), 0);
    ASSERT_EQ(put(kDb, bytes({2}), bytes({2})), 0);
    read(kDb, bytes({1}));
    read(kDb, bytes({9}));
    read("", bytes({1}));
    walk(kDb); // init, getkey, getnext, getnext (NO_MORE)
    kvs_stats_t s{};
    kvs_stats_get(&s);
    EXPECT_EQ(s.reads, 3u);
    EXPECT_EQ(s.walk_inits, 1u);
    EXPECT_EQ(s.walk_steps, 3u);
    kvs_stats_reset();
    kvs_stats_get(&s);
    EXPECT_EQ(s.reads + s.walk_inits + s.walk_steps, 0u);
}

// ---- threads ----------------------------------------------------------------------------

TEST_P(Store, EachThreadKeepsItsOwnDatum)
{
    ASSERT_EQ(put(kDb, bytes({1}), bytes_of("first thread")), 0);
    ASSERT_EQ(put(kDb, bytes({2}), bytes_of("second thread")), 0);
    // Ping-pong: each thread reads, lets the other read, then checks that
    // its own datum still holds its own value.
    std::atomic<int> turn{0};
    auto worker = [&](int me, uint8_t key, std::string expect, int &mismatches) {
        for (int round = 0; round < 50; ++round) {
            while (turn.load() % 2 != me) std::this_thread::yield();
            ReadResult r = read(kDb, Bytes{key});
            turn.fetch_add(1);
            while (turn.load() % 2 != me) std::this_thread::yield();
            if (datum_bytes(r.datum) != bytes_of(expect)) ++mismatches;
            turn.fetch_add(1);
        }
    };
    int mismatches1 = 0, mismatches2 = 0;
    std::thread t1(worker, 0, uint8_t(1), "first thread", std::ref(mismatches1));
    std::thread t2(worker, 1, uint8_t(2), "second thread", std::ref(mismatches2));
    t1.join();
    t2.join();
    EXPECT_EQ(mismatches1, 0);
    EXPECT_EQ(mismatches2, 0);
}

TEST_P(Store, ConcurrentReadersAndWalksWithAWriter)
{
    // Value of key i is always {i, generation}: a reader that sees any
    // other shape has seen a torn or foreign value.
    constexpr int kKeys = 32;
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(put(kDb, bytes({i}), bytes({i, 0})), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int n = 0; !stop.load(); ++n) {
                const int i = (n + t) % kKeys;
                ReadResult r = read(kDb, bytes({i}));
                if (r.err == 0 && (r.datum->len != 2 || datum_bytes(r.datum)[0] != i)) ++bad;
                if (r.err != 0 && r.err != KVS_ERR_NO_ENTRY) ++bad;
            }
        });
    // One walker on its own database name (walks of one name must not
    // interleave; walks of different names may).
    const std::string walk_db = "walked";
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(put(walk_db.c_str(), bytes({i}), bytes({i})), 0);
    std::thread walker([&] {
        while (!stop.load()) {
            Walk w = walk(walk_db.c_str());
            if (w.end != KVS_ERR_NO_MORE) ++bad;
            for (size_t j = 1; j < w.entries.size(); ++j)
                if (!(w.entries[j - 1].first < w.entries[j].first)) ++bad;
        }
    });
    for (int gen = 1; gen < 2000; ++gen) {
        const int i = gen % kKeys;
        if (gen % 7 == 0) {
            const Bytes k = bytes({i});
            kvs_admin_erase(kDb, k.data(), 1);
            kvs_admin_erase(walk_db.c_str(), k.data(), 1);
        } else {
            put(kDb, bytes({i}), bytes({i, gen & 0xff}));
            put(walk_db.c_str(), bytes({i}), bytes({i}));
        }
    }
    stop = true;
    for (auto &t : readers) t.join();
    walker.join();
    EXPECT_EQ(bad.load(), 0);
}

// ---- transactions --------------------------------------------------------------------------

// The entries of db as (key, value) pairs in walk order.
std::vector<std::pair<Bytes, Bytes>> contents(const char *db)
{
    Walk w = walk(db);
    EXPECT_EQ(w.end, KVS_ERR_NO_MORE);
    return w.entries;
}

TEST_P(Store, CommitLandsEveryWriteAbortNone)
{
    const Bytes k1 = record_key(0x41, 1), k2 = record_key(0x41, 2), k3 = record_key(0x41, 3),
                k9 = record_key(0x41, 9), absent = record_key(0x41, 77);
    ASSERT_EQ(put(kDb, k1, bytes_of("old1")), 0);
    ASSERT_EQ(put(kDb, k2, bytes_of("old2")), 0);
    ASSERT_EQ(put(kDb, k3, bytes_of("old3")), 0);
    ASSERT_EQ(put(kOtherDb, k1, bytes_of("other")), 0);
    const auto before = contents(kDb);

    auto stage = [&](kvs_admin_txn_t *txn) {
        ASSERT_NE(txn, nullptr);
        const Bytes v1 = bytes_of("new1"), v9 = bytes_of("nine");
        EXPECT_EQ(kvs_admin_txn_put(txn, kDb, k1.data(), 8, v1.data(), uint32_t(v1.size())), 0);
        EXPECT_EQ(kvs_admin_txn_erase(txn, kDb, k2.data(), 8), 0);
        EXPECT_EQ(kvs_admin_txn_erase(txn, kDb, absent.data(), 8), 0) << "absent: no error";
        EXPECT_EQ(kvs_admin_txn_put(txn, kOtherDb, k9.data(), 8, v9.data(), uint32_t(v9.size())), 0);
        EXPECT_EQ(kvs_admin_txn_put(txn, "third", k1.data(), 8, nullptr, 0), 0);
        EXPECT_EQ(kvs_admin_txn_clear(txn, "never_written"), 0);
        // Staged writes are not visible before the commit.
        EXPECT_EQ(datum_bytes(read(kDb, k1).datum), bytes_of("old1"));
        EXPECT_EQ(read(kOtherDb, k9).err, KVS_ERR_NO_ENTRY);
    };

    kvs_admin_txn_t *aborted = kvs_admin_txn_begin();
    stage(aborted);
    kvs_admin_txn_abort(aborted);
    EXPECT_EQ(contents(kDb), before);
    EXPECT_EQ(contents(kOtherDb).size(), 1u);
    EXPECT_EQ(read("third", k1).err, KVS_ERR_NO_ENTRY);

    kvs_admin_txn_t *committed = kvs_admin_txn_begin();
    stage(committed);
    ASSERT_EQ(kvs_admin_txn_commit(committed), 0);
    EXPECT_EQ(contents(kDb), (std::vector<std::pair<Bytes, Bytes>>{{k1, bytes_of("new1")},
                                                                   {k3, bytes_of("old3")}}));
    EXPECT_EQ(contents(kOtherDb), (std::vector<std::pair<Bytes, Bytes>>{{k1, bytes_of("other")},
                                                                        {k9, bytes_of("nine")}}));
    EXPECT_EQ(read("third", k1).err, 0);
}

TEST_P(Store, TransactionWritesLandInTheirOrder)
{
    const Bytes k5 = record_key(0x41, 5), k6 = record_key(0x41, 6), k7 = record_key(0x41, 7);
    ASSERT_EQ(put(kDb, k5, bytes({5})), 0);
    kvs_admin_txn_t *txn = kvs_admin_txn_begin();
    ASSERT_NE(txn, nullptr);
    // Put, then clear, then put again: only what follows the clear stays;
    // two puts of one key: the later wins; erase then put: the put stays.
    ASSERT_EQ(kvs_admin_txn_put(txn, kDb, k6.data(), 8, "a", 1), 0);
    ASSERT_EQ(kvs_admin_txn_clear(txn, kDb), 0);
    ASSERT_EQ(kvs_admin_txn_put(txn, kDb, k7.data(), 8, "b", 1), 0);
    ASSERT_EQ(kvs_admin_txn_put(txn, kDb, k7.data(), 8, "c", 1), 0);
    ASSERT_EQ(kvs_admin_txn_erase(txn, kDb, k5.data(), 8), 0);
    ASSERT_EQ(kvs_admin_txn_put(txn, kDb, k5.data(), 8, "d", 1), 0);
    ASSERT_EQ(kvs_admin_txn_commit(txn), 0);
    EXPECT_EQ(contents(kDb), (std::vector<std::pair<Bytes, Bytes>>{{k5, bytes_of("d")},
                                                                   {k7, bytes_of("c")}}));
    // An empty transaction commits and changes nothing.
    ASSERT_EQ(kvs_admin_txn_commit(kvs_admin_txn_begin()), 0);
    EXPECT_EQ(contents(kDb).size(), 2u);
}

// A reload of two databases whose staged puts come in many orders: in key
// order, against it, with keys staged twice, interleaved between the two,
// with values of every size up to one larger than the staging's chunks.
TEST_P(Store, AReloadLandsWholeWhateverTheOrderOfItsPuts)
{
    using Entries = std::map<Bytes, Bytes>;
    auto value_of = [](uint32_t i, size_t len) { return Bytes(len, uint8_t(i * 7 + len)); };
    struct Order {
        const char *what;
        std::vector<uint32_t> keys; // staged in this order; even keys go to kDb, odd to kOtherDb
        size_t value_len;           // of key i: value_len + i % 5
    };
    std::vector<uint32_t> up, down, twice;
    for (uint32_t i = 0; i < 3000; ++i) up.push_back(i);
    down.assign(up.rbegin(), up.rend());
    for (uint32_t i = 0; i < 3000; ++i) twice.push_back(i < 2000 ? i : i - 1500); // 500 to 1499 again
    const Order orders[] = {
        {"key order", up, 40},
        {"against key order", down, 40},
        {"keys staged twice, the later wins", twice, 9},
        {"values around the chunk size", {2, 0, 4, 1, 3}, (size_t(1) << 20) - 20},
    };
    for (const Order &o : orders) {
        SCOPED_TRACE(o.what);
        ASSERT_EQ(put(kDb, record_key(0x41, 99999), bytes({1})), 0); // gone after the reload
        kvs_admin_txn_t *txn = kvs_admin_txn_begin();
        ASSERT_NE(txn, nullptr);
        ASSERT_EQ(kvs_admin_txn_clear(txn, kDb), 0);
        ASSERT_EQ(kvs_admin_txn_clear(txn, kOtherDb), 0);
        Entries even, odd;
        uint32_t round = 0;
        for (uint32_t i : o.keys) {
            const Bytes k = record_key(0x41, i), v = value_of(i + round++, o.value_len + i % 5);
            const char *db = i % 2 == 0 ? kDb : kOtherDb;
            ASSERT_EQ(kvs_admin_txn_put(txn, db, k.data(), 8, v.data(), uint32_t(v.size())), 0);
            (i % 2 == 0 ? even : odd)[k] = v;
        }
        ASSERT_EQ(kvs_admin_txn_commit(txn), 0) << kvs_last_error();
        EXPECT_EQ(contents(kDb), (std::vector<std::pair<Bytes, Bytes>>(even.begin(), even.end())));
        EXPECT_EQ(contents(kOtherDb), (std::vector<std::pair<Bytes, Bytes>>(odd.begin(), odd.end())));
    }
}

TEST_P(Store, AFailedStagingCallSpoilsTheTransaction)
{
    const Bytes k = record_key(0x41, 1);
    struct BadCall {
        const char *what;
        int (*call)(kvs_admin_txn_t *, const uint8_t *key);
        int code;
    };
    const BadCall cases[] = {
        {"put without a name",
         [](kvs_admin_txn_t *t, const uint8_t *key) { return kvs_admin_txn_put(t, nullptr, key, 8, "x", 1); },
         KVS_ERR_NO_DB},
        {"put of an empty key",
         [](kvs_admin_txn_t *t, const uint8_t *key) { return kvs_admin_txn_put(t, kDb, key, 0, "x", 1); },
         KVS_ERR_INVALID_ARG},
        {"put of a value without bytes",
         [](kvs_admin_txn_t *t, const uint8_t *key) { return kvs_admin_txn_put(t, kDb, key, 8, nullptr, 1); },
         KVS_ERR_INVALID_ARG},
        {"erase without a key",
         [](kvs_admin_txn_t *t, const uint8_t *) { return kvs_admin_txn_erase(t, kDb, nullptr, 8); },
         KVS_ERR_INVALID_ARG},
        {"clear of the empty name",
         [](kvs_admin_txn_t *t, const uint8_t *) { return kvs_admin_txn_clear(t, ""); },
         KVS_ERR_NO_DB},
    };
    for (const BadCall &c : cases) {
        SCOPED_TRACE(c.what);
        kvs_admin_txn_t *txn = kvs_admin_txn_begin();
        ASSERT_NE(txn, nullptr);
        ASSERT_EQ(kvs_admin_txn_put(txn, kDb, k.data(), 8, "good", 4), 0);
        EXPECT_EQ(c.call(txn, k.data()), c.code);
        // Later good calls are staged, and a later failure does not replace
        // the first code.
        EXPECT_EQ(kvs_admin_txn_clear(txn, kOtherDb), 0);
        EXPECT_EQ(kvs_admin_txn_put(txn, "", k.data(), 8, "x", 1), KVS_ERR_NO_DB);
        EXPECT_EQ(kvs_admin_txn_commit(txn), c.code);
        EXPECT_EQ(read(kDb, k).err, KVS_ERR_NO_ENTRY) << "nothing landed";
    }

    EXPECT_EQ(kvs_admin_txn_put(nullptr, kDb, k.data(), 8, "x", 1), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_txn_erase(nullptr, kDb, k.data(), 8), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_txn_clear(nullptr, kDb), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_txn_commit(nullptr), KVS_ERR_INVALID_ARG);
    kvs_admin_txn_abort(nullptr);
}

// ---- the commit token ----------------------------------------------------------

bool operator==(const kvs_admin_commit_token_t &a, const kvs_admin_commit_token_t &b)
{
    return a.opening == b.opening && a.commit == b.commit;
}

kvs_admin_commit_token_t token_now()
{
    kvs_admin_commit_token_t t{~0ull, ~0ull};
    EXPECT_EQ(kvs_admin_commit_token(&t), 0) << kvs_last_error();
    return t;
}

TEST_P(Store, TheCommitTokenChangesWithEveryCommitAndWithNothingElse)
{
    const Bytes k1 = record_key(0x41, 1), k2 = record_key(0x41, 2);
    ASSERT_EQ(put(kDb, k1, bytes_of("one")), 0);
    struct Step {
        const char *what;
        std::function<int()> call;
        int code;
        bool commits;
    };
    auto txn_of = [&](bool spoiled) {
        return [&, spoiled] {
            kvs_admin_txn_t *txn = kvs_admin_txn_begin();
            if (txn == nullptr) return -1;
            kvs_admin_txn_put(txn, kOtherDb, k2.data(), 8, "t", 1);
            if (spoiled) kvs_admin_txn_put(txn, "", k2.data(), 8, "t", 1);
            return kvs_admin_txn_commit(txn);
        };
    };
    const Step steps[] = {
        {"a keyed read", [&] { return read(kDb, k1).err; }, 0, false},
        {"a walk", [&] { return walk(kDb).end; }, KVS_ERR_NO_MORE, false},
        {"the list", [] { return kvs_admin_list([](const char *, void *) { return 0; }, nullptr); }, 0, false},
        {"a read scope", [&] {
             kvs_read_scope_begin();
             const int rc = read(kDb, k1).err;
             kvs_read_scope_end();
             return rc;
         }, 0, false},
        {"a put", [&] { return put(kDb, k2, bytes_of("two")); }, 0, true},
        {"a put of the same value", [&] { return put(kDb, k2, bytes_of("two")); }, 0, true},
        {"an erase", [&] { return kvs_admin_erase(kDb, k2.data(), 8); }, 0, true},
        {"an erase of an absent key", [&] { return kvs_admin_erase(kDb, k2.data(), 8); }, KVS_ERR_NO_ENTRY, false},
        {"a transaction", txn_of(false), 0, true},
        {"a spoiled transaction", txn_of(true), KVS_ERR_NO_DB, false},
        {"a clear", [] { return kvs_admin_clear(kOtherDb); }, 0, true},
        {"a clear of every database", [] { return kvs_admin_clear_all(); }, 0, true},
    };
    kvs_admin_commit_token_t before = token_now();
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.call(), s.code);
        const kvs_admin_commit_token_t after = token_now();
        EXPECT_EQ(after == before, !s.commits) << "commit " << before.commit << " -> " << after.commit;
        EXPECT_EQ(after.opening, before.opening) << "the store was not opened again";
        before = after;
    }
    EXPECT_EQ(kvs_admin_commit_token(nullptr), KVS_ERR_INVALID_ARG);
}

TEST_P(Store, AnotherBackendInUseGivesAnotherToken)
{
    ASSERT_EQ(put(kDb, record_key(0x41, 1), bytes_of("one")), 0);
    const kvs_admin_commit_token_t before = token_now();
    // A fresh memory backend counts its commits from 0 again: only the
    // opening tells its token from the old one's.
    ASSERT_EQ(lagm::kvs::backend_set(lagm::kvs::make_memory_backend()), 0);
    const kvs_admin_commit_token_t after = token_now();
    EXPECT_NE(after.opening, before.opening);
    EXPECT_FALSE(after == before);
}

TEST_P(Store, AWalkGoesOnInItsStateAcrossAReload)
{
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    kvs_datum_t *k = nullptr, *v = nullptr;
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    std::vector<std::pair<Bytes, Bytes>> seen;
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    seen.emplace_back(datum_bytes(k), datum_bytes(v));
    ASSERT_EQ(kvs_gen::load(kDb, 2), 0); // a different number of entries
    int rc = kvs_getnext(kDb, &k, &v);
    for (; rc == 0; rc = kvs_getnext(kDb, &k, &v)) seen.emplace_back(datum_bytes(k), datum_bytes(v));
    EXPECT_EQ(rc, KVS_ERR_NO_MORE);
    EXPECT_EQ(kvs_gen::generation_of(seen), 1);
    EXPECT_EQ(kvs_gen::generation_of(kvs_gen::walk(kDb).entries), 2);
}

TEST_P(Store, WalksSeeOneGenerationWholeWhileAWriterReloads)
{
    // Walks of one name must not interleave: each walker has its own
    // database, and every reload writes all of them in one transaction.
    const std::vector<std::string> dbs = {"gen_a", "gen_b", "gen_c"};
    auto reload = [&](uint32_t gen) {
        kvs_admin_txn_t *txn = kvs_admin_txn_begin();
        for (const std::string &db : dbs) {
            kvs_admin_txn_clear(txn, db.c_str());
            for (uint32_t i = 0; i < kvs_gen::entry_count(gen); ++i) {
                const Bytes key = kvs_gen::key_of(i), value = kvs_gen::value_of(gen, i);
                kvs_admin_txn_put(txn, db.c_str(), key.data(), 8, value.data(), uint32_t(value.size()));
            }
        }
        return kvs_admin_txn_commit(txn);
    };
    ASSERT_EQ(reload(0), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::mutex seen_mu;
    std::set<int64_t> seen; // generations the walkers saw
    std::vector<std::thread> walkers;
    for (const std::string &db : dbs)
        walkers.emplace_back([&, db] {
            for (bool by_visit = false; !stop.load(); by_visit = !by_visit) {
                kvs_gen::Walked w = by_visit ? kvs_gen::visit(db.c_str()) : kvs_gen::walk(db.c_str());
                const int64_t gen = kvs_gen::generation_of(w.entries);
                if (w.end != KVS_ERR_NO_MORE || gen < 0) ++bad;
                std::lock_guard lock(seen_mu);
                seen.insert(gen);
            }
        });
    auto seen_count = [&] {
        std::lock_guard lock(seen_mu);
        return seen.size();
    };
    // A keyed reader on the side: every value it gets is one of a whole
    // generation's.
    std::thread reader([&] {
        const Bytes key = kvs_gen::key_of(3);
        while (!stop.load()) {
            ReadResult r = read("gen_a", key);
            if (r.err != 0) {
                ++bad;
                continue;
            }
            const Bytes v = datum_bytes(r.datum);
            if (v.size() < 8 || v != kvs_gen::value_of(kvs_gen::load_be<uint32_t>(v.data()), 3, v.size())) ++bad;
        }
    });
    // Reloads until the walkers have met several generations (or time is up).
    int failed_loads = 0;
    uint32_t gen = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (++gen <= 40 || (seen_count() < 4 && std::chrono::steady_clock::now() < until))
        failed_loads += reload(gen) != 0;
    stop = true;
    for (auto &t : walkers) t.join();
    reader.join();
    EXPECT_EQ(failed_loads, 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(seen_count(), 4u) << "the walks ran alongside the reloads";
    for (const std::string &db : dbs) {
        EXPECT_EQ(kvs_gen::generation_of(kvs_gen::walk(db.c_str()).entries), int64_t(gen - 1));
        EXPECT_EQ(kvs_gen::generation_of(kvs_gen::visit(db.c_str()).entries), int64_t(gen - 1));
    }
}

// A visit that keeps the first `keep` entries and ends the visit after
// them (keep < 0: every entry); `null_value` and `null_data` count the
// entries handed over without a value or without its bytes.
struct Visit {
    int keep = -1;
    std::vector<std::pair<Bytes, Bytes>> entries;
    int null_value = 0;
    int null_data = 0;

    static int step(void *ctx, const kvs_datum_t *k, const kvs_datum_t *v)
    {
        auto &self = *static_cast<Visit *>(ctx);
        if (v == nullptr) ++self.null_value;
        else if (v->data == nullptr) ++self.null_data;
        else self.entries.emplace_back(datum_bytes(k), datum_bytes(v));
        return self.keep >= 0 && int(self.entries.size()) >= self.keep;
    }
};

TEST_P(Store, AVisitHandsOverWhatAWalkWouldFromTheStateAtItsCall)
{
    const Bytes big(20000, 0x5a); // beyond a reply's inline room
    const std::vector<std::pair<Bytes, Bytes>> stored = {
        {bytes({1}), bytes_of("one")}, {bytes({1, 0}), {}}, {bytes({2}), big}, {bytes({0xff, 3}), bytes_of("z")}};
    for (const auto &[k, v] : stored) ASSERT_EQ(put(kDb, k, v), 0);
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(put(kDb, bytes({3}), bytes_of("late")), 0); // before the visit: seen
    Visit all;
    ASSERT_EQ(kvs_walk_visit(kDb, Visit::step, &all), 0);
    EXPECT_EQ(all.entries, walk(kDb).entries);
    ASSERT_EQ(all.entries.size(), stored.size() + 1);
    EXPECT_EQ(all.entries[2].second, big);

    // Ended by the caller: the entries up to there; the walk is then over.
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    Visit two;
    two.keep = 2;
    EXPECT_EQ(kvs_walk_visit(kDb, Visit::step, &two), 0);
    EXPECT_EQ(two.entries, std::vector(all.entries.begin(), all.entries.begin() + 2));
    kvs_datum_t *k = nullptr, *v = nullptr;
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_MORE);

    // A database never written has no entries; a walk begun and stepped
    // is visited from its start.
    ASSERT_EQ(kvs_iterator_init("never_written", 1), 0);
    Visit none;
    EXPECT_EQ(kvs_walk_visit("never_written", Visit::step, &none), 0);
    EXPECT_TRUE(none.entries.empty());
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    Visit again;
    EXPECT_EQ(kvs_walk_visit(kDb, Visit::step, &again), 0);
    EXPECT_EQ(again.entries, all.entries);
}

TEST_P(Store, AVisitRefusesWhatAWalkStepRefusesAndKeepsItsFaultsAndCounts)
{
    for (uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(put(kDb, bytes({i}), bytes({i})), 0);
    Visit v;
    EXPECT_EQ(kvs_walk_visit("no_walk_yet", Visit::step, &v), KVS_ERR_NO_WALK);
    EXPECT_EQ(kvs_walk_visit(nullptr, Visit::step, &v), KVS_ERR_NO_DB);
    EXPECT_EQ(kvs_walk_visit("", Visit::step, &v), KVS_ERR_NO_DB);
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    EXPECT_EQ(kvs_walk_visit(kDb, nullptr, &v), KVS_ERR_INVALID_ARG);
    EXPECT_TRUE(v.entries.empty());

    struct Row {
        const char *what;
        std::function<void()> arm;
        int code;
        size_t entries, null_values, null_datas;
    };
    const std::vector<Row> rows = {
        {"step 1 fails", [] { kvs_fault_walk_step(kDb, 1, 0x77); }, 0x77, 1, 0, 0},
        {"the end step fails", [] { kvs_fault_walk_step(kDb, 3, 0x78); }, 0x78, 3, 0, 0},
        {"a value missing", [] { kvs_fault_walk_null(kDb, 2, 1); }, 0, 2, 1, 0},
        {"a value's bytes missing", [] { kvs_fault_walk_null(kDb, 0, 0); }, 0, 2, 0, 1},
    };
    for (const Row &row : rows) {
        kvs_fault_reset();
        kvs_stats_reset();
        row.arm();
        ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
        Visit seen;
        EXPECT_EQ(kvs_walk_visit(kDb, Visit::step, &seen), row.code) << row.what;
        EXPECT_EQ(seen.entries.size(), row.entries) << row.what;
        EXPECT_EQ(seen.null_value, int(row.null_values)) << row.what;
        EXPECT_EQ(seen.null_data, int(row.null_datas)) << row.what;
    }
    kvs_fault_reset();
    kvs_stats_reset();
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    Visit whole;
    ASSERT_EQ(kvs_walk_visit(kDb, Visit::step, &whole), 0);
    kvs_stats_t stats{};
    kvs_stats_get(&stats);
    EXPECT_EQ(stats.walk_steps, 4u) << "three entries and the end, as a walk's steps";
}

// ---- backend interface --------------------------------------------------------------------

// A backend that knows one entry per database and fails writes.
class OneEntryBackend final : public lagm::kvs::Backend {
public:
    const char *name() const override { return "one-entry"; }
    int get(lagm::kvs::StoreThread &, std::string_view, lagm::kvs::ByteView key, lagm::kvs::EntrySink &out) override
    {
        if (key.size() != 1 || key[0] != 7) return KVS_ERR_NO_ENTRY;
        return out.take(key_, value_) ? 0 : KVS_ERR_BACKEND;
    }
    int walk_begin(std::string_view, lagm::kvs::WalkPin &pin) override
    {
        pin = nullptr;
        return 0;
    }
    int walk_next(const lagm::kvs::WalkPin &, const lagm::kvs::ByteView *after, size_t &,
                  lagm::kvs::EntrySink &out) override
    {
        if (after != nullptr) return KVS_ERR_NO_MORE;
        return out.take(key_, value_) ? 0 : KVS_ERR_BACKEND;
    }
    int visit(lagm::kvs::StoreThread &, std::string_view, lagm::kvs::EntryVisitor &visitor) override
    {
        (void)visitor.visit(key_, value_);
        return 0;
    }
    int put(std::string_view, lagm::kvs::ByteView, lagm::kvs::ByteView) override
    {
        return KVS_ERR_BACKEND;
    }
    int erase(std::string_view, lagm::kvs::ByteView) override { return KVS_ERR_BACKEND; }
    int clear(std::string_view) override { return 0; }
    int clear_all() override { return 0; }
    int apply(const lagm::kvs::WriteLog &) override { return KVS_ERR_BACKEND; }
    int list(std::vector<std::string> &names) override
    {
        names.push_back("one");
        return 0;
    }

private:
    const uint8_t key_[1] = {7};
    const uint8_t value_[3] = {'a', 'b', 'c'};
};

TEST_P(Store, AnotherBackendPlugsInBehindTheSameCalls)
{
    ASSERT_EQ(put(kDb, bytes({1}), bytes({1})), 0);
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    EXPECT_EQ(lagm::kvs::backend_set(nullptr), KVS_ERR_INVALID_ARG);
    ASSERT_EQ(lagm::kvs::backend_set(std::make_unique<OneEntryBackend>()), 0);

    kvs_datum_t *k = nullptr, *v = nullptr;
    EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_WALK) << "walks are forgotten";
    EXPECT_EQ(read(kDb, bytes({1})).err, KVS_ERR_NO_ENTRY);
    EXPECT_EQ(datum_bytes(read(kDb, bytes({7})).datum), bytes_of("abc"));
    Walk w = walk(kDb);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].first, bytes({7}));
    EXPECT_EQ(put(kDb, bytes({1}), bytes({1})), KVS_ERR_BACKEND) << "backend codes pass through";
    EXPECT_STREQ(kvs_admin_backend_name(), "one-entry");
    EXPECT_EQ(kvs_admin_use_backend("memory"), KVS_ERR_IN_USE) << "too late to choose";
    // Faults and counters belong to the client, whatever the backend.
    kvs_fault_read(kDb, "\x07", 1, 0x55);
    EXPECT_EQ(read(kDb, bytes({7})).err, 0x55);

    ASSERT_EQ(lagm::kvs::backend_set(lagm::kvs::make_memory_backend()), 0);
    EXPECT_EQ(read(kDb, bytes({1})).err, KVS_ERR_NO_ENTRY) << "a fresh memory backend is empty";
}

}  // namespace

namespace {

// ---- standard descriptors ---------------------------------------------------------

// Whether fd is open on /dev/null.
bool on_dev_null(int fd)
{
    struct stat null_st {}, st {};
    return ::stat("/dev/null", &null_st) == 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null_st.st_rdev;
}

// Closed standard descriptors are opened on /dev/null; open ones stay as
// they are. In a child process, each combination of 0, 1 and 2 closed.
TEST(StandardDescriptors, ClosedOnesAreFilledWithDevNullOpenOnesKept)
{
    for (unsigned closed = 1; closed < 8; ++closed) {
        SCOPED_TRACE(closed);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The open ones on a pipe, which must still be there after.
            int pipe_fds[2];
            if (::pipe(pipe_fds) != 0) ::_exit(10);
            for (int fd = 0; fd <= 2; ++fd) {
                if (closed & (1u << fd))
                    ::close(fd);
                else if (::dup2(pipe_fds[0], fd) != fd)
                    ::_exit(11);
            }
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            if (kvs_admin_fill_standard_fds() != 0) ::_exit(12);
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat st {};
                if (::fstat(fd, &st) != 0) ::_exit(20 + fd);
                const bool want_null = (closed & (1u << fd)) != 0;
                if (on_dev_null(fd) != want_null || (!want_null && !S_ISFIFO(st.st_mode))) ::_exit(30 + fd);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "20+fd: not open, 30+fd: not what it should be";
    }
}

}  // namespace
