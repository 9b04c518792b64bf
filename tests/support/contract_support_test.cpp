// The contract-only test support against the real store on LMDB: writes
// made through the store admin server and read by this process's own store
// client, the server's results, and the counters and faults of the
// contract-side hooks in front of the store's read calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kvs_admin.h"
#include "kvs_generation.h"
#include "malloc_fault.h"
#include "store_admin_client.h"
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

// Most tests use two databases, so they can also show that a write, clear or fault aimed at one
// leaves the other as it was.
const char kDb[] = "lagm_kvs_ptn0";
const char kOtherDb[] = "lagm_kvs_ptn1";

using Entries = std::vector<std::pair<Bytes, Bytes>>;
using kvs_gen::walk;

// An unset variable becomes "(unset)" because a std::string may not be built from a null pointer;
// a failed comparison then prints that word.
std::string env_of(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr ? v : "(unset)";
}

// Before the first test and before any store call: the LMDB environment
// in a directory of this process's own, chosen through the server. Then
// the process's first store calls, and what the counters said of them at
// the first counter call (they count from that call on).
class StoreEnvironment : public ::testing::Environment {
public:
    // A failure here is stored in error_ and the rest of the steps are left out; each test's SetUp
    // then asserts that error_ is empty. The directory has to be chosen before the first put,
    // because once the store is open another directory is refused with KVS_ERR_IN_USE.
    void SetUp() override
    {
        dir_ = std::make_unique<store_test::TempDir>();
        if (dir_->path().empty()) {
            error_ = "no temporary directory";
            return;
        }
        if (int rc = kvs_admin_use_dir(dir_->path().c_str())) {
            error_ = "kvs_admin_use_dir: " + std::to_string(rc);
            return;
        }
        const Bytes k = bytes({1});
        if (put(kDb, k, bytes({1})) != 0) {
            error_ = "no put through the server";
            return;
        }
        // This read and this walk come before any counter call, so they must not be counted. The
        // read between the two kvs_stats_get calls is the one that must be. A counter call added
        // above this line would break CountingStartsWithTheFirstCounterCall.
        read(kDb, k);
        walk(kDb);
        kvs_stats_get(&before_first_);
        read(kDb, k);
        kvs_stats_get(&after_first_);
    }
    // dir() dereferences dir_, so it may be called only after a SetUp that got this far and before
    // this reset.
    void TearDown() override { dir_.reset(); }

    const std::string &dir() const { return dir_->path(); }
    const std::string &error() const { return error_; }
    kvs_stats_t before_first() const { return before_first_; }
    kvs_stats_t after_first() const { return after_first_; }

private:
    std::unique_ptr<store_test::TempDir> dir_;
    std::string error_;
    // The sevens are there to be overwritten: the counting test wants the three fields to add up
    // to 0, and a kvs_stats_get that left one alone would make the sum at least 7.
    kvs_stats_t before_first_{7, 7, 7};
    kvs_stats_t after_first_{};
};

// The initializer runs during static initialization, so the environment is registered before the
// tests start, and the tests can reach its results through this pointer. GoogleTest deletes the
// object, so nothing here may.
StoreEnvironment *const kStore = [] {
    auto *e = new StoreEnvironment; // owned by GoogleTest
    ::testing::AddGlobalTestEnvironment(e);
    return e;
}();

class ContractSupport : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works on a
    // store that did not open. Clearing comes first, and the counters are reset last, so every
    // test starts with no entries, no armed faults and counts of zero.
    void SetUp() override
    {
        ASSERT_EQ(kStore->error(), "");
        ASSERT_EQ(kvs_admin_clear_all(), 0) << kvs_last_error();
        kvs_fault_reset();
        kvs_stats_reset();
    }
    // Some tests end with faults still armed, for example the null fault on key "b" or the one on
    // walk step 1. Without this reset they would stay armed after the test.
    void TearDown() override { kvs_fault_reset(); }
};

// ---- where the calls go ---------------------------------------------------------------

TEST_F(ContractSupport, TheExecutableDefinesTheCallsThatLibrariesBindTo)
{
    // What a library's reference to each name resolves to: the first
    // definition in the process, which must be this executable's.
    const std::pair<const char *, void *> own[] = {
        {"kvs_read", reinterpret_cast<void *>(&kvs_read)},
        {"kvs_iterator_init", reinterpret_cast<void *>(&kvs_iterator_init)},
        {"kvs_getkey", reinterpret_cast<void *>(&kvs_getkey)},
        {"kvs_getnext", reinterpret_cast<void *>(&kvs_getnext)},
        {"kvs_fault_read", reinterpret_cast<void *>(&kvs_fault_read)},
        {"kvs_stats_get", reinterpret_cast<void *>(&kvs_stats_get)},
        {"kvs_admin_put", reinterpret_cast<void *>(&kvs_admin_put)},
        {"kvs_admin_txn_commit", reinterpret_cast<void *>(&kvs_admin_txn_commit)},
        {"kvs_admin_backend_name", reinterpret_cast<void *>(&kvs_admin_backend_name)},
    };
    // RTLD_DEFAULT searches in the order the dynamic linker binds references, and sees the
    // executable's functions only if they are in its dynamic symbol table. RTLD_NEXT starts behind
    // the executable, so a different, non-null address there shows that the hook stands in front
    // of another definition.
    for (const auto &[name, address] : own) {
        SCOPED_TRACE(name);
        EXPECT_EQ(::dlsym(RTLD_DEFAULT, name), address);
        // The store library's own definition lies behind it.
        void *next = ::dlsym(RTLD_NEXT, name);
        EXPECT_NE(next, nullptr);
        EXPECT_NE(next, address);
    }
    ASSERT_EQ(put(kDb, bytes({1}), bytes({1})), 0);
    // The pid must be a real one and not this process's own, or the writes would not come from
    // another process. Where no server runs the function gives -1, which the first check would
    // catch.
    const pid_t server = lagm_test::store_admin_server_pid();
    EXPECT_GT(server, 0);
    EXPECT_NE(server, ::getpid());
}

// ---- writes through the server ---------------------------------------------------------

TEST_F(ContractSupport, WritesThroughTheServerAreReadByThisProcess)
{
    // Reads do not pass through the server but use this process's own client, so both must name
    // the same directory, or the tests would read a different store from the one they write.
    EXPECT_EQ(env_of("LAGM_KVS_DIR"), kStore->dir()) << "the choice of directory is this process's too";
    EXPECT_STREQ(kvs_admin_backend_name(), "lmdb");

    // Keys with every kind of byte, written out of order.
    const Bytes k1 = bytes({0x41, 0, 0, 0, 0x16, 0, 0x28, 0}), k2 = bytes({0xff, 0x00}),
                k3 = bytes({0x00, 0x0a, 0x0d});
    // Bytewise order is 0x00.. (k3), 0x41.. (k1), 0xff.. (k2), while the writes go k2, k1, k3; a
    // comparison of signed bytes would put 0xff first. The zero bytes inside k1 would cut it to
    // one byte wherever it was handled as a C string.
    ASSERT_EQ(put(kDb, k2, bytes_of("two")), 0);
    ASSERT_EQ(put(kDb, k1, bytes_of("one")), 0);
    ASSERT_EQ(put(kOtherDb, k1, bytes_of("elsewhere")), 0);
    // Null data is accepted together with length 0 and stores an empty value. With length 1 the
    // same null is refused as KVS_ERR_INVALID_ARG.
    ASSERT_EQ(kvs_admin_put(kDb, k3.data(), uint32_t(k3.size()), nullptr, 0), 0);

    // A thread's next read overwrites the datum of its previous one, so each value is compared
    // before the next read is made.
    ReadResult r = read(kDb, k1);
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(datum_bytes(r.datum), bytes_of("one"));
    EXPECT_EQ(datum_bytes(read(kOtherDb, k1).datum), bytes_of("elsewhere"));
    r = read(kDb, k3);
    ASSERT_EQ(r.err, 0);
    ASSERT_NE(r.datum, nullptr);
    EXPECT_NE(r.datum->data, nullptr) << "an empty value has an address";
    EXPECT_EQ(r.datum->len, 0u);
    const kvs_gen::Walked w = walk(kDb);
    EXPECT_EQ(w.entries, (Entries{{k3, {}}, {k1, bytes_of("one")}, {k2, bytes_of("two")}}));
    // KVS_ERR_NO_MORE is the regular end of a walk; any other code would mean that it broke off
    // early and the entries above were only a part.
    EXPECT_EQ(w.end, KVS_ERR_NO_MORE);

    // Replaced, then erased; a value larger than a pipe holds at once.
    Bytes big(200000);
    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
    // 1792 + 1 = 1793, which is 1 as a uint8_t. Neighbouring blocks that were swapped or sent
    // twice therefore show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + i / 256);
    ASSERT_EQ(put(kDb, k1, big), 0);
    EXPECT_EQ(datum_bytes(read(kDb, k1).datum), big);
    EXPECT_EQ(kvs_admin_erase(kDb, k1.data(), uint32_t(k1.size())), 0);
    r = read(kDb, k1);
    EXPECT_EQ(r.err, KVS_ERR_NO_ENTRY);
    EXPECT_EQ(r.datum, nullptr);
    // Outside a transaction, erasing an absent key is reported as KVS_ERR_NO_ENTRY; a staged erase
    // of an absent key is not an error.
    EXPECT_EQ(kvs_admin_erase(kDb, k1.data(), uint32_t(k1.size())), KVS_ERR_NO_ENTRY);
    EXPECT_EQ(read(kOtherDb, k1).err, 0);
}

TEST_F(ContractSupport, TransactionsLandWholeOnCommitAndNotAtAllOnAbort)
{
    const Bytes k1 = bytes({0x41, 1}), k2 = bytes({0x41, 2}), k9 = bytes({0x41, 9}),
                absent = bytes({0x41, 77});
    ASSERT_EQ(put(kDb, k1, bytes_of("old1")), 0);
    ASSERT_EQ(put(kDb, k2, bytes_of("old2")), 0);
    const Entries before = walk(kDb).entries;

    // Both transactions are staged by the same steps, so what differs afterwards is due to the
    // abort or the commit alone. The ASSERT_NE leaves just this lambda, not the test; a null
    // transaction would then show again at the commit, which returns KVS_ERR_INVALID_ARG for it.
    auto stage = [&](kvs_admin_txn_t *txn) {
        ASSERT_NE(txn, nullptr);
        EXPECT_EQ(kvs_admin_txn_put(txn, kDb, k1.data(), 2, "new1", 4), 0);
        EXPECT_EQ(kvs_admin_txn_erase(txn, kDb, k2.data(), 2), 0);
        EXPECT_EQ(kvs_admin_txn_erase(txn, kDb, absent.data(), 2), 0) << "absent: no error";
        EXPECT_EQ(kvs_admin_txn_put(txn, kOtherDb, k9.data(), 2, "nine", 4), 0);
        EXPECT_EQ(kvs_admin_txn_clear(txn, "never_written"), 0);
        EXPECT_EQ(datum_bytes(read(kDb, k1).datum), bytes_of("old1")) << "not before the commit";
        EXPECT_EQ(read(kOtherDb, k9).err, KVS_ERR_NO_ENTRY);
    };
    kvs_admin_txn_t *aborted = kvs_admin_txn_begin();
    stage(aborted);
    kvs_admin_txn_abort(aborted);
    // The whole content is compared with the walk taken before staging, so a stray added entry
    // would show as well as a changed or erased one.
    EXPECT_EQ(walk(kDb).entries, before);
    EXPECT_EQ(read(kOtherDb, k9).err, KVS_ERR_NO_ENTRY);

    kvs_admin_txn_t *committed = kvs_admin_txn_begin();
    stage(committed);
    ASSERT_EQ(kvs_admin_txn_commit(committed), 0);
    // The database held k1 = old1 and k2 = old2. The commit replaced the first value and erased
    // the second key, so one entry is left.
    EXPECT_EQ(walk(kDb).entries, (Entries{{k1, bytes_of("new1")}}));
    EXPECT_EQ(datum_bytes(read(kOtherDb, k9).datum), bytes_of("nine"));

    // A failed staging call spoils its transaction: the commit writes
    // nothing and returns the first failure's code, not a later one's.
    using Staging = std::function<int(kvs_admin_txn_t *)>;
    // Each case pairs the code its call must return with a staging call that is refused for its
    // arguments: no database name, a null value of length 1, a null key, an empty database name.
    const std::pair<int, Staging> failing[] = {
        {KVS_ERR_NO_DB,
         [&](kvs_admin_txn_t *t) { return kvs_admin_txn_put(t, nullptr, k2.data(), 2, "x", 1); }},
        {KVS_ERR_INVALID_ARG,
         [&](kvs_admin_txn_t *t) { return kvs_admin_txn_put(t, kDb, k2.data(), 2, nullptr, 1); }},
        {KVS_ERR_INVALID_ARG, [&](kvs_admin_txn_t *t) { return kvs_admin_txn_erase(t, kDb, nullptr, 2); }},
        {KVS_ERR_NO_DB, [&](kvs_admin_txn_t *t) { return kvs_admin_txn_clear(t, ""); }},
    };
    for (const auto &[code, fail] : failing) {
        kvs_admin_txn_t *txn = kvs_admin_txn_begin();
        ASSERT_NE(txn, nullptr);
        // k2 is absent since the commit above erased it, so finding it after the failed commit
        // would mean that this good put had landed in spite of the spoiled transaction.
        ASSERT_EQ(kvs_admin_txn_put(txn, kDb, k2.data(), 2, "good", 4), 0);
        EXPECT_EQ(fail(txn), code);
        EXPECT_EQ(kvs_admin_txn_clear(txn, kOtherDb), 0) << "later good calls are staged";
        // This is the later failure whose code must not replace the first. The KVS_ERR_NO_DB cases
        // tell the two apart; in the KVS_ERR_INVALID_ARG cases both codes are the same.
        EXPECT_EQ(kvs_admin_txn_erase(txn, kDb, k2.data(), 0), KVS_ERR_INVALID_ARG);
        EXPECT_EQ(kvs_admin_txn_commit(txn), code);
        EXPECT_EQ(read(kDb, k2).err, KVS_ERR_NO_ENTRY) << "nothing landed";
        // The staged clear of kOtherDb would have removed k9, so its presence shows that the clear
        // was dropped too, although it was staged without error after the failure.
        EXPECT_EQ(read(kOtherDb, k9).err, 0) << "nothing landed";
    }
    EXPECT_EQ(kvs_admin_txn_put(nullptr, kDb, k1.data(), 2, "x", 1), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_txn_erase(nullptr, kDb, k1.data(), 2), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_txn_clear(nullptr, kDb), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_admin_txn_commit(nullptr), KVS_ERR_INVALID_ARG);
    // Abort takes a null transaction and does nothing visible, unlike the calls above, which
    // return an error for it. A caller may therefore abort whatever kvs_admin_txn_begin returned.
    kvs_admin_txn_abort(nullptr);
}

// A call that finds no memory for its request fails before the server sees
// it: a put writes nothing, a transaction it spoils lands nothing, and the
// client keeps no memory of it.
TEST_F(ContractSupport, ACallWithoutMemoryChangesNothing)
{
    {
        // The probe finds out whether operator new reaches the interposed malloc. If it does not,
        // the loops below could not make the client's allocations fail, and the test would prove
        // nothing. Its block ends before those loops bring in faults of their own.
        lagm_test::MallocFault probe;
        auto *block = new uint64_t(1);
        asm volatile("" : : "g"(block) : "memory"); // the block is used: not left out
        delete block;
        if (probe.calls() == 0)
            GTEST_SKIP() << "operator new of this build (a sanitizer's) bypasses the interposed malloc";
    }
    const Bytes k1 = bytes({0x51, 1}), k2 = bytes({0x51, 2}), value(64, 0x11);
    auto absent = [&](long n) {
        EXPECT_EQ(read(kDb, k1).err, KVS_ERR_NO_ENTRY) << "allocation " << n;
        EXPECT_EQ(read(kDb, k2).err, KVS_ERR_NO_ENTRY) << "allocation " << n;
    };
    int rc = -1;
    // The first lambda is the call under test, the second checks the state after a run in which
    // allocation n failed. That check wants the keys absent, so the successful put has to be the
    // last run, and its value is read after the loop.
    const long put_allocations = lagm_test::for_each_allocation_failure(
        [&] { rc = put(kDb, k1, value); },
        [&](long n, const lagm_test::MallocFault &fault) {
            EXPECT_EQ(rc, KVS_ERR_BACKEND) << "allocation " << n;
            absent(n);
            // No block may still be allocated after the failed call, so a request that was half
            // built has to be released on each error path.
            EXPECT_EQ(fault.live(), 0) << "allocation " << n;
        });
    // With a count of 0 no failure would have been tried, and the checks in the second lambda
    // would have passed by never running.
    EXPECT_GT(put_allocations, 0);
    EXPECT_EQ(datum_bytes(read(kDb, k1).datum), value) << "the put that found its memory";
    // The put that succeeded left k1 in the store. The next loop wants it absent after every
    // failure, so it has to go first.
    ASSERT_EQ(kvs_admin_erase(kDb, k1.data(), 2), 0);

    lagm_test::for_each_allocation_failure(
        [&] {
            kvs_admin_txn_t *txn = kvs_admin_txn_begin();
            // A null here means that the transaction itself found no memory; there is nothing to
            // commit or abort.
            if (txn == nullptr) return;
            // The results of the staging calls are ignored on purpose: a failed one spoils the
            // transaction, and the commit reports it.
            kvs_admin_txn_put(txn, kDb, k1.data(), 2, value.data(), uint32_t(value.size()));
            kvs_admin_txn_put(txn, kDb, k2.data(), 2, value.data(), uint32_t(value.size()));
            // No abort follows, even when the commit fails, and the check below still wants no
            // live memory. The commit thus releases the transaction whatever it returns, and the
            // pointer may not be used after it.
            const int committed = kvs_admin_txn_commit(txn);
            EXPECT_TRUE(committed == 0 || committed == KVS_ERR_BACKEND) << committed;
        },
        [&](long n, const lagm_test::MallocFault &fault) {
            absent(n);
            EXPECT_EQ(fault.live(), 0) << "allocation " << n;
        });
    EXPECT_EQ(datum_bytes(read(kDb, k2).datum), value) << "the transaction that found its memory";
}

// Every database name a list hands to its callback, in order.
std::vector<std::string> listed()
{
    std::vector<std::string> names;
    // A lambda without captures converts to the plain function pointer the list takes, so the
    // vector travels through ctx. Returning 0 keeps the list going to its end.
    const int rc = kvs_admin_list(
        [](const char *name, void *ctx) {
            static_cast<std::vector<std::string> *>(ctx)->emplace_back(name);
            return 0;
        },
        &names);
    EXPECT_EQ(rc, 0);
    return names;
}

// The tests ask for single names and do not compare the whole list, because an emptied database
// can still be listed and names may be left from other tests.
bool has(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(ContractSupport, ClearsAndTheListOfDatabases)
{
    const Bytes k = bytes({5});
    for (const char *db : {kDb, kOtherDb, "third"}) ASSERT_EQ(put(db, k, bytes({1})), 0);
    std::vector<std::string> names = listed();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char *db : {kDb, kOtherDb, "third"}) EXPECT_TRUE(has(names, db)) << db;

    // The callback's first non-zero result ends the list and is its result;
    // the callback may call the store.
    struct Stop {
        int calls = 0;
        std::string backend;
    } stop;
    EXPECT_EQ(kvs_admin_list(
                  [](const char *, void *ctx) {
                      auto *s = static_cast<Stop *>(ctx);
                      s->backend = kvs_admin_backend_name();
                      // The first call makes calls 1 and returns 0, the second makes it 2 and
                      // returns 7. At least three databases exist here, so a count of 2 shows that
                      // the list stopped early and did not just run out of names.
                      return ++s->calls == 2 ? 7 : 0;
                  },
                  &stop),
              7);
    EXPECT_EQ(stop.calls, 2);
    EXPECT_EQ(stop.backend, "lmdb");
    EXPECT_EQ(kvs_admin_list(nullptr, nullptr), KVS_ERR_INVALID_ARG);

    ASSERT_EQ(kvs_admin_clear(kDb), 0);
    EXPECT_EQ(read(kDb, k).err, KVS_ERR_NO_ENTRY);
    EXPECT_EQ(read(kOtherDb, k).err, 0) << "a clear touches its database only";
    EXPECT_TRUE(has(listed(), kDb)) << "LMDB lists an emptied database too";
    ASSERT_EQ(kvs_admin_clear_all(), 0);
    EXPECT_EQ(read(kOtherDb, k).err, KVS_ERR_NO_ENTRY);
    EXPECT_EQ(read("third", k).err, KVS_ERR_NO_ENTRY);

    // A clear ends this process's walks of what it cleared, and only those.
    for (const char *db : {kDb, kOtherDb}) ASSERT_EQ(put(db, k, bytes({1})), 0);
    kvs_datum_t *kd = nullptr, *vd = nullptr;
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_iterator_init(kOtherDb, 1), 0);
    ASSERT_EQ(kvs_admin_clear(kDb), 0);
    // Both walks were started before the clear of kDb. Only that one is gone, while the other
    // still hands out its first entry, k.
    EXPECT_EQ(kvs_getnext(kDb, &kd, &vd), KVS_ERR_NO_WALK);
    EXPECT_EQ(kvs_getnext(kOtherDb, &kd, &vd), 0);
    EXPECT_EQ(datum_bytes(kd), k);
    // The walk is started again so that it has an entry ahead of it when everything is cleared.
    // The code must then be KVS_ERR_NO_WALK, not the KVS_ERR_NO_MORE of a walk that reached its
    // end.
    ASSERT_EQ(kvs_iterator_init(kOtherDb, 1), 0);
    ASSERT_EQ(kvs_admin_clear_all(), 0);
    EXPECT_EQ(kvs_getnext(kOtherDb, &kd, &vd), KVS_ERR_NO_WALK);
    // kd pointed to a key since the successful step above, so the null shows that a failed step
    // resets the caller's pointer and leaves no stale one behind.
    EXPECT_EQ(kd, nullptr);
    // A walk started again after the clear works.
    ASSERT_EQ(put(kDb, k, bytes({2})), 0);
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_getnext(kDb, &kd, &vd), 0);
    EXPECT_EQ(datum_bytes(vd), bytes({2}));
}

TEST_F(ContractSupport, TheServersChoicesAndCodesPassThrough)
{
    const std::string dir = kStore->dir();
    const Bytes k = bytes({5});
    // The calls run while the table is being built, in the order listed, since a braced list is
    // evaluated from left to right. The results are compared afterwards, so one wrong code does
    // not hide the others.
    struct Case {
        const char *what;
        int got;
        int want;
    };
    // The server's store is open since this test's first call.
    const Case cases[] = {
        {"the backend in use", kvs_admin_use_backend("lmdb"), 0},
        {"another backend", kvs_admin_use_backend("memory"), KVS_ERR_IN_USE},
        {"an unknown backend", kvs_admin_use_backend("bogus"), KVS_ERR_NO_BACKEND},
        {"no backend name", kvs_admin_use_backend(nullptr), KVS_ERR_INVALID_ARG},
        {"an empty backend name", kvs_admin_use_backend(""), KVS_ERR_INVALID_ARG},
        {"the directory in use", kvs_admin_use_dir(dir.c_str()), 0},
        {"another directory", kvs_admin_use_dir("/tmp"), KVS_ERR_IN_USE},
        {"no directory", kvs_admin_use_dir(nullptr), KVS_ERR_INVALID_ARG},
        {"an empty directory", kvs_admin_use_dir(""), KVS_ERR_INVALID_ARG},
        {"put without a name", kvs_admin_put(nullptr, k.data(), 1, "x", 1), KVS_ERR_NO_DB},
        {"put to the empty name", kvs_admin_put("", k.data(), 1, "x", 1), KVS_ERR_NO_DB},
        {"put without a key", kvs_admin_put(kDb, nullptr, 1, "x", 1), KVS_ERR_INVALID_ARG},
        {"put of an empty key", kvs_admin_put(kDb, k.data(), 0, "x", 1), KVS_ERR_INVALID_ARG},
        {"put of a value without bytes", kvs_admin_put(kDb, k.data(), 1, nullptr, 1), KVS_ERR_INVALID_ARG},
        {"erase without a key", kvs_admin_erase(kDb, nullptr, 1), KVS_ERR_INVALID_ARG},
        {"erase of an absent key", kvs_admin_erase(kDb, k.data(), 1), KVS_ERR_NO_ENTRY},
        {"clear of the empty name", kvs_admin_clear(""), KVS_ERR_NO_DB},
        {"clear without a name", kvs_admin_clear(nullptr), KVS_ERR_NO_DB},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(read(kDb, k).err, KVS_ERR_NO_ENTRY) << "refused calls wrote nothing";
    EXPECT_STREQ(kvs_admin_backend_name(), "lmdb");
    // A server started later takes its settings from the environment of the process that starts
    // it, so a refused "memory" or "bogus" left in the variable would reach that server.
    EXPECT_EQ(env_of("LAGM_KVS_BACKEND"), "lmdb") << "a refused choice is not taken";
    EXPECT_EQ(env_of("LAGM_KVS_DIR"), dir);
}

// ---- faults ------------------------------------------------------------------------------

TEST_F(ContractSupport, ReadFaults)
{
    const Bytes k1 = bytes({0x3a, 1}), k2 = bytes({0x3a, 2}), absent = bytes({0x3a, 3});
    for (const char *db : {kDb, kOtherDb})
        for (const Bytes &k : {k1, k2}) ASSERT_EQ(put(db, k, bytes({7, 8, 9})), 0);

    // A fault is tied to one database and one key, and several can be armed at once. Here k1 and
    // the absent key get codes of their own, and the reads below check the neighbours of each.
    kvs_fault_read(kDb, k1.data(), 2, 0x1234);
    kvs_fault_read(kDb, absent.data(), 2, KVS_ERR_NO_MORE);
    kvs_fault_read(nullptr, k2.data(), 2, 0x99); // no database: not armed
    ReadResult r = read(kDb, k1);
    EXPECT_EQ(r.err, 0x1234);
    EXPECT_EQ(r.datum, nullptr);
    EXPECT_EQ(read(kDb, k2).err, 0) << "another key";
    EXPECT_EQ(read(kOtherDb, k1).err, 0) << "another database";
    EXPECT_EQ(read(kDb, absent).err, KVS_ERR_NO_MORE) << "an absent key, any code";
    kvs_fault_read(kDb, k1.data(), 2, 0); // disarms that one only
    EXPECT_EQ(read(kDb, k1).err, 0);
    EXPECT_EQ(read(kDb, absent).err, KVS_ERR_NO_MORE);

    // The last argument picks the kind of null: 1 gives no datum at all, 0 gives a datum whose
    // data pointer is null. Both report err 0, so a caller that looks at the error code alone
    // would take them for a good read.
    kvs_fault_read_null(kDb, k1.data(), 2, 1);
    r = read(kDb, k1);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.datum, nullptr) << "a null datum";
    kvs_fault_read_null(kDb, k1.data(), 2, 0); // replaces the one before
    r = read(kDb, k1);
    EXPECT_EQ(r.err, 0);
    ASSERT_NE(r.datum, nullptr);
    EXPECT_EQ(r.datum->data, nullptr) << "a datum without data";
    // The length is still that of the stored value 7, 8, 9. For the absent key below there is no
    // stored value, and the length is 0.
    EXPECT_EQ(r.datum->len, 3u);
    kvs_fault_read_null(kOtherDb, absent.data(), 2, 0);
    r = read(kOtherDb, absent);
    EXPECT_EQ(r.err, 0) << "a null-data fault makes even an absent key read";
    ASSERT_NE(r.datum, nullptr);
    EXPECT_EQ(r.datum->data, nullptr);
    EXPECT_EQ(r.datum->len, 0u);
    // The null fault on k1 is still armed at this point, so both kinds match this read and the
    // error code must be the one returned.
    kvs_fault_read(kDb, k1.data(), 2, 0x77);
    EXPECT_EQ(read(kDb, k1).err, 0x77) << "an error fault wins over a null fault";

    kvs_fault_reset();
    EXPECT_EQ(datum_bytes(read(kDb, k1).datum), bytes({7, 8, 9}));
    EXPECT_EQ(read(kDb, absent).err, KVS_ERR_NO_ENTRY);
    EXPECT_EQ(read(kOtherDb, absent).err, KVS_ERR_NO_ENTRY);
}

TEST_F(ContractSupport, AReadFaultMatchesTheKeyAsItWasBeforeTheRead)
{
    // The key is the datum of the thread's previous read, which the faulted
    // read itself overwrites with the next value.
    ASSERT_EQ(put(kDb, bytes_of("a"), bytes_of("b")), 0);
    ASSERT_EQ(put(kDb, bytes_of("b"), bytes_of("c")), 0);
    // The chain is a -> b -> c, with the fault on key "b". The first read returns "b", and that
    // datum is passed as the next key. The read behind the hook turns it into "c", so a match made
    // afterwards would miss the fault and return a datum.
    kvs_fault_read_null(kDb, "b", 1, 1);
    kvs_datum_t key{const_cast<char *>("a"), 1};
    int err = -1;
    kvs_datum_t *value = kvs_read(kDb, &key, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(datum_bytes(value), bytes_of("b"));
    // err is set back to -1 so that the 0 expected below must have been written by the second read
    // and is not left over from the first.
    err = -1;
    EXPECT_EQ(kvs_read(kDb, value, &err), nullptr);
    EXPECT_EQ(err, 0);
}

TEST_F(ContractSupport, WalkFaults)
{
    // The entries are 1 -> 10, 2 -> 20, 3 -> 30 and 4 -> 40, so the key or value of a step tells
    // where the walk stands.
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(put(kDb, bytes({i}), bytes({i * 10})), 0);
    ASSERT_EQ(put(kOtherDb, bytes({1}), bytes({1})), 0);
    kvs_datum_t *k = nullptr, *v = nullptr;

    // A faulted start leaves the walk in progress as it was.
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    kvs_fault_iterator_init(kDb, 0x4321);
    EXPECT_EQ(kvs_iterator_init(kDb, 1), 0x4321);
    EXPECT_EQ(kvs_iterator_init(kOtherDb, 1), 0) << "another database";
    // kvs_getkey had returned key 1, so an undisturbed walk goes on with 2. Had the faulted start
    // begun it anew, this step would have returned 1.
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({2}));
    kvs_fault_iterator_init(kDb, 0);
    EXPECT_EQ(kvs_iterator_init(kDb, 1), 0);

    // Step 0 is kvs_getkey, which starts its walk again even when faulted.
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    kvs_fault_walk_step(kDb, 0, 0x999);
    EXPECT_EQ(kvs_getkey(kDb, &k, &v), 0x999);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(v, nullptr);
    // The walk stood at key 2 before the faulted kvs_getkey. Key 1 now shows that it was started
    // again and that the failed step used up no entry; without the restart this would be 3.
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({1}));
    kvs_fault_reset();

    // Step 2 fails; the walk stays where it was and goes on. A new walk
    // counts from 0 again. Other databases are not touched.
    kvs_fault_walk_step(kDb, 2, KVS_ERR_NO_ENTRY);
    // In each round step 0 returns key 1, step 1 returns key 2, step 2 fails, and step 3 returns
    // key 3. A failed step uses up a number but no entry. The second round shows that the fault
    // stays armed after it has struck.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
        ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
        EXPECT_EQ(datum_bytes(k), bytes({2}));
        EXPECT_EQ(kvs_getnext(kDb, &k, &v), KVS_ERR_NO_ENTRY);
        EXPECT_EQ(k, nullptr);
        EXPECT_EQ(v, nullptr);
        ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
        EXPECT_EQ(datum_bytes(k), bytes({3}));
    }
    EXPECT_EQ(walk(kOtherDb).entries.size(), 1u);
    kvs_fault_reset();

    // Null values: a null datum at step 0, a datum without data at step 1.
    kvs_fault_walk_null(kDb, 0, 1);
    kvs_fault_walk_null(kDb, 1, 0);
    ASSERT_EQ(kvs_iterator_init(kDb, 1), 0);
    ASSERT_EQ(kvs_getkey(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({1}));
    EXPECT_EQ(v, nullptr);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(k), bytes({2}));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data, nullptr);
    // The length is that of the stored value, the single byte 20, although the data pointer is
    // null. Step 2 has no fault and returns its value 30 as usual.
    EXPECT_EQ(v->len, 1u);
    ASSERT_EQ(kvs_getnext(kDb, &k, &v), 0);
    EXPECT_EQ(datum_bytes(v), bytes({30}));
}

// ---- counters -----------------------------------------------------------------------------

TEST_F(ContractSupport, CountingStartsWithTheFirstCounterCall)
{
    // The environment's calls before its first kvs_stats_get.
    const kvs_stats_t before = kStore->before_first(), after = kStore->after_first();
    EXPECT_EQ(before.reads + before.walk_inits + before.walk_steps, 0u);
    EXPECT_EQ(after.reads, 1u);
    EXPECT_EQ(after.walk_inits + after.walk_steps, 0u);
}

TEST_F(ContractSupport, CountersCountEveryCallInEveryThread)
{
    ASSERT_EQ(put(kDb, bytes({1}), bytes({1})), 0);
    ASSERT_EQ(put(kDb, bytes({2}), bytes({2})), 0);
    kvs_fault_read(kDb, "\x03", 1, 0x55);
    kvs_datum_t key{const_cast<char *>("\x01"), 1};
    kvs_datum_t *k = nullptr, *v = nullptr;
    read(kDb, bytes({1}));
    read(kDb, bytes({9}));
    read("", bytes({1}));
    read(kDb, bytes({3})); // faulted
    // Key 1 exists, but without a place for the error code the read returns null. It is counted
    // all the same, as are the refused walk calls below.
    EXPECT_EQ(kvs_read(kDb, &key, nullptr), nullptr);
    walk(kDb); // init, getkey, getnext, getnext (the end)
    EXPECT_EQ(kvs_iterator_init(kDb, 0), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(kvs_getnext(kOtherDb, &k, &v), KVS_ERR_NO_WALK);
    EXPECT_EQ(kvs_getkey(kDb, nullptr, &v), KVS_ERR_INVALID_ARG);
    kvs_stats_t s{};
    kvs_stats_get(&s);
    // The five reads are keys 1 and 9, the empty database name, the faulted key 3 and the read
    // without an error pointer. The two inits are the one in walk and the refused one. The five
    // steps are three in walk, then the refused kvs_getnext and kvs_getkey.
    EXPECT_EQ(s.reads, 5u);
    EXPECT_EQ(s.walk_inits, 2u);
    EXPECT_EQ(s.walk_steps, 5u);

    kvs_stats_reset();
    kvs_stats_get(&s);
    EXPECT_EQ(s.reads + s.walk_inits + s.walk_steps, 0u);

    // Threads at once, each walking a database of its own.
    constexpr int kThreads = 4, kRounds = 100;
    // One entry per database makes each walk exactly two steps long. The entries are written
    // before the threads start, so the threads only read.
    for (int t = 0; t < kThreads; ++t) {
        const std::string db = "walked" + std::to_string(t);
        ASSERT_EQ(put(db.c_str(), bytes({1}), bytes({1})), 0);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string db = "walked" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // The keys go 1, 2, 3, 1 and so on. The first two exist and the third still has
                // its fault armed, so good and faulted reads are counted side by side.
                read(kDb, bytes({1 + i % 3}));
                walk(db.c_str()); // init, getkey, getnext (the end)
            }
        });
    // The counters are read only after all threads have ended; before that the totals could still
    // grow. They come to 4 * 100 = 400 reads, 400 inits and 800 steps.
    for (std::thread &t : threads) t.join();
    kvs_stats_get(&s);
    EXPECT_EQ(s.reads, uint64_t(kThreads * kRounds));
    EXPECT_EQ(s.walk_inits, uint64_t(kThreads * kRounds));
    EXPECT_EQ(s.walk_steps, uint64_t(2 * kThreads * kRounds));
}

// ---- the server's process ------------------------------------------------------------------

// Checks in a death test's child: each failed one is said on standard
// error, and the child ends with a status of 1 after them.
class ChildChecks {
public:
    ChildChecks() { ::alarm(120); } // a hang ends the child
    // A GoogleTest assertion that fails in the forked child would not be recorded in the parent,
    // so the checks report through standard error and the exit status. A failed check does not
    // stop the child, so one run shows all of them.
    void expect(bool ok, const char *what)
    {
        if (ok) return;
        std::fprintf(stderr, "failed: %s\n", what);
        ++failed_;
    }
    // _exit leaves out the exit handlers and static destructors, which the child has only as
    // copies of the parent's. It does not flush stdio either, hence the explicit flush. A death
    // test statement has to end the process, so each child calls this last.
    [[noreturn]] void end() const
    {
        std::fflush(stderr);
        ::_exit(failed_ == 0 ? 0 : 1);
    }

private:
    int failed_ = 0;
};

// GoogleTest runs suites whose names end in DeathTest before the others, so these forks come ahead
// of the tests that start threads.
class ContractSupportDeathTest : public ContractSupport {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast"); // the child is a fork of this process
        ContractSupport::SetUp();
    }
};

TEST_F(ContractSupportDeathTest, AForkedChildStartsAServerOfItsOwn)
{
    ASSERT_EQ(put(kDb, bytes({1}), bytes_of("from the parent")), 0);
    // The child gets this value through the fork and compares its own server's pid with it.
    const pid_t parent_server = lagm_test::store_admin_server_pid();
    ASSERT_GT(parent_server, 0);
    // With the backend set to "bogus" the child's server still starts, but names its backend
    // "none" until lmdb is chosen. The directory variable is inherited unchanged, so the child's
    // put lands in the store that the parent reads.
    EXPECT_EXIT(
        {
            ChildChecks c;
            c.expect(lagm_test::store_admin_server_pid() == -1, "no server before the child's first call");
            // The child's server starts with the child's environment.
            ::setenv("LAGM_KVS_BACKEND", "bogus", 1);
            c.expect(std::string(kvs_admin_backend_name()) == "none",
                     "the server of the child's environment");
            const pid_t own = lagm_test::store_admin_server_pid();
            c.expect(own > 0 && own != parent_server, "a server of its own");
            c.expect(kvs_admin_use_backend("lmdb") == 0, "choose lmdb");
            c.expect(env_of("LAGM_KVS_BACKEND") == "lmdb", "the choice in the environment");
            c.expect(std::string(kvs_admin_backend_name()) == "lmdb", "the backend chosen");
            c.expect(put(kDb, bytes({2}), bytes_of("from the child")) == 0, "put");
            c.end();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(lagm_test::store_admin_server_pid(), parent_server);
    EXPECT_EQ(put(kDb, bytes({3}), bytes_of("again")), 0) << "the parent's server is unharmed";
    EXPECT_EQ(datum_bytes(read(kDb, bytes({2})).datum), bytes_of("from the child"))
        << "written into the same environment";
    // The three entries are key 1 and key 3 from the parent and key 2 from the child.
    EXPECT_EQ(walk(kDb).entries.size(), 3u);
}

// kill returns before the process is gone. Waiting for it makes sure that its ends of the pipes
// are closed before the next call. This works only for a child of the calling process, so the
// server must have been started by it.
void reap(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Each way of dying is played in a forked child, whose first put starts a server of its own. The
// parent's server is not the one killed, and the tests after this one can go on using it.
TEST_F(ContractSupportDeathTest, WhenTheServerIsGoneEveryCallFailsAndNoneHangs)
{
    struct Death {
        const char *what;
        // Ends the server; a call it makes meanwhile fails with KVS_ERR_BACKEND.
        void (*kill_server)(pid_t server, ChildChecks &c);
    };
    const Death deaths[] = {
        {"killed between two calls",
         [](pid_t server, ChildChecks &) {
             ::kill(server, SIGKILL);
             reap(server); // the next request meets a closed pipe
         }},
        {"killed while a call waits for its reply",
         [](pid_t server, ChildChecks &c) {
             ::kill(server, SIGSTOP);
             // The server is stopped at this point, so it can take no request and send no reply,
             // and the call in the thread has to wait.
             int rc = 0;
             std::thread call([&] { rc = put(kDb, bytes({9}), bytes({9})); });
             // The pause gives the thread time to send its request and block on the reply. SIGKILL
             // ends a stopped process too, so the server never answers.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             ::kill(server, SIGKILL);
             // rc is written by the thread, so it may be read only after the join.
             call.join();
             reap(server);
             c.expect(rc == KVS_ERR_BACKEND, "the call in progress");
         }},
    };
    for (const Death &d : deaths) {
        SCOPED_TRACE(d.what);
        // The transaction is begun while the server lives, so that staging and commit can be tried
        // after its death. The calls must go on failing, with no new server started in its place.
        // A child ended by SIGPIPE or by its alarm does not exit with code 0 and fails the test as
        // well.
        EXPECT_EXIT(
            {
                ChildChecks c;
                c.expect(put(kDb, bytes({1}), bytes({1})) == 0, "a put before");
                kvs_admin_txn_t *txn = kvs_admin_txn_begin();
                c.expect(txn != nullptr, "a transaction before");
                d.kill_server(lagm_test::store_admin_server_pid(), c);
                const Bytes k = bytes({1});
                c.expect(put(kDb, k, bytes({2})) == KVS_ERR_BACKEND, "put");
                c.expect(kvs_admin_erase(kDb, k.data(), 1) == KVS_ERR_BACKEND, "erase");
                c.expect(kvs_admin_clear(kDb) == KVS_ERR_BACKEND, "clear");
                c.expect(kvs_admin_clear_all() == KVS_ERR_BACKEND, "clear all");
                int calls = 0;
                auto count = [](const char *, void *n) {
                    // The counter must stay at 0: a list that fails may not have handed any name
                    // to its callback.
                    ++*static_cast<int *>(n);
                    return 0;
                };
                c.expect(kvs_admin_list(count, &calls) == KVS_ERR_BACKEND && calls == 0, "list");
                c.expect(kvs_admin_use_backend("lmdb") == KVS_ERR_BACKEND, "use backend");
                c.expect(kvs_admin_use_dir("/tmp") == KVS_ERR_BACKEND, "use dir");
                c.expect(std::string(kvs_admin_backend_name()) == "none", "backend name");
                c.expect(kvs_admin_txn_begin() == nullptr, "a new transaction");
                c.expect(kvs_admin_txn_put(txn, kDb, k.data(), 1, "x", 1) == KVS_ERR_BACKEND, "staging");
                c.expect(kvs_admin_txn_commit(txn) == KVS_ERR_BACKEND, "commit");
                c.end();
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
