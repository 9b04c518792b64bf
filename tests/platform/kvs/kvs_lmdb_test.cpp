// The LMDB backend on its own and with other processes on its environment:
// persistence, LMDB's limits, a map that grows and one grown elsewhere,
// readers in other processes during reloads, writers killed in the middle
// of a load, several writers at once, the reader slots of killed readers,
// read scopes over databases first read in a fresh process, damaged data
// files and data files of another machine's layout.
#include <gtest/gtest.h>
#include <lmdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kvs_admin.h"
#include "kvs_backend.h"
#include "emulation.h"
#include "kvs_generation.h"
#include "store_fixture.h"

extern char **environ;

namespace {

using kvs_gen::Bytes;
using Clock = std::chrono::steady_clock;

const char kDb[] = "lagm_kvs_ptn0";

// A kvs_peer process with its standard output on a pipe.
class Peer {
public:
    Peer(const std::vector<std::string> &args, const std::vector<std::string> &env)
    {
        std::vector<std::string> argv{KVS_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        // This process's environment without its store settings, then env.
        std::vector<std::string> env_s;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "LAGM_KVS_", 9) != 0) env_s.emplace_back(*e);
        env_s.insert(env_s.end(), env.begin(), env.end());

        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (lagm_test::spawn(&pid_, argv, &actions, env_s) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    bool started() const { return pid_ > 0; }

    // The next line of its output, or "" when none comes in time.
    std::string line(int timeout_ms = 10000)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (true) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return "";
            char buf[256];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return "";
            buffer_.append(buf, size_t(n));
        }
    }

    // Its exit status once it ends (killed when it takes longer), or -1.
    int wait(int timeout_ms = 20000)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGKILL, and the end of it.
    void kill()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Each test on an environment directory of its own; the test process's
// own store is the memory backend until a test opens the environment.
class Lmdb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    void TearDown() override { lagm::kvs::backend_set(lagm::kvs::make_memory_backend()); }

    // The map starts at map_start (0: the size derived from the limit)
    // and grows up to map_limit.
    void open_store(uint64_t map_limit = 64u << 20, uint64_t map_start = 0)
    {
        lagm::kvs::LmdbSettings s = store_test::test_settings(dir_.path());
        s.map_limit = map_limit;
        s.map_start = map_start;
        store_test::use_lmdb(s);
    }
    void close_store() { ASSERT_EQ(lagm::kvs::backend_set(lagm::kvs::make_memory_backend()), 0); }

    std::vector<std::string> peer_env(const std::vector<std::string> &more = {}) const
    {
        std::vector<std::string> env{"LAGM_KVS_BACKEND=lmdb", "LAGM_KVS_DIR=" + dir_.path(),
                                     "LAGM_KVS_MAX_DBS=256"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // The generation db holds whole (-1 when it holds none).
    static int64_t generation(const char *db = kDb)
    {
        kvs_gen::Walked w = kvs_gen::walk(db);
        EXPECT_EQ(w.end, KVS_ERR_NO_MORE);
        return kvs_gen::generation_of(w.entries);
    }

    store_test::TempDir dir_;
};

int put(const char *db, const Bytes &key, const Bytes &value)
{
    return kvs_admin_put(db, key.data(), uint32_t(key.size()), value.data(), uint32_t(value.size()));
}

int read_code(const char *db, const Bytes &key)
{
    kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
    int err = 0;
    kvs_read(db, &k, &err);
    return err;
}

// The generation of the value of entry i as a keyed read sees it; -1 when
// the read fails.
int64_t read_generation(uint32_t i)
{
    const Bytes key = kvs_gen::key_of(i);
    kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
    int err = 0;
    const kvs_datum_t *v = kvs_read(kDb, &k, &err);
    if (err != 0 || v == nullptr || v->len < 8) return -1;
    return kvs_gen::load_be<uint32_t>(static_cast<const uint8_t *>(v->data));
}

// A thread's keyed reads inside a read scope see the state of the scope's
// first read, also after another process's reload and across a nested
// scope; once the outermost scope ends the newest state shows.
// A walk's step goes by the position the backend noted at the step before;
// a note that does not match the key handed out last (a stale or foreign
// one) must still give the entry after that key.
TEST_F(Lmdb, AWalkStepFindsTheNextEntryWhateverItsPositionNote)
{
    int err = -1;
    auto backend = lagm::kvs::make_lmdb_backend(store_test::test_settings(dir_.path()), &err);
    ASSERT_NE(backend, nullptr) << std::hex << err;
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(backend->put(kDb, kvs_gen::key_of(i), kvs_gen::value_of(1, i, 8)), 0);
    lagm::kvs::WalkPin pin;
    ASSERT_EQ(backend->walk_begin(kDb, pin), 0);
    struct Taken final : lagm::kvs::EntrySink {
        Bytes key;
        bool take(lagm::kvs::ByteView k, lagm::kvs::ByteView) override
        {
            key.assign(k.begin(), k.end());
            return true;
        }
    };
    const Bytes after = kvs_gen::key_of(1);
    const lagm::kvs::ByteView after_view(after);
    // The right note (2: the entry at index 2 follows key 1), none, one too
    // far, one short, past the end.
    for (size_t hint : {size_t(2), size_t(0), size_t(4), size_t(1), size_t(99)}) {
        SCOPED_TRACE(hint);
        Taken out;
        size_t note = hint;
        ASSERT_EQ(backend->walk_next(pin, &after_view, note, out), 0);
        EXPECT_EQ(out.key, kvs_gen::key_of(2));
        EXPECT_EQ(note, 3u);
    }
    Taken last;
    size_t note = 5;
    const Bytes key4 = kvs_gen::key_of(4);
    const lagm::kvs::ByteView key4_view(key4);
    EXPECT_EQ(backend->walk_next(pin, &key4_view, note, last), KVS_ERR_NO_MORE);
}

TEST_F(Lmdb, ReadScopeSeesOneStateUntilItsOutermostEnd)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    kvs_read_scope_begin();
    EXPECT_EQ(read_generation(0), 1);
    {
        Peer writer({"reload", kDb, "2", "1"}, peer_env());
        ASSERT_EQ(writer.wait(), 0);
    }
    EXPECT_EQ(read_generation(1), 1);
    kvs_read_scope_begin();
    EXPECT_EQ(read_generation(0), 1);
    kvs_read_scope_end();
    EXPECT_EQ(read_generation(0), 1) << "the inner end keeps the outer scope's state";
    kvs_read_scope_end();
    EXPECT_EQ(read_generation(0), 2);
    kvs_read_scope_end(); // without a begin: ignored
    EXPECT_EQ(read_generation(1), 2);
}

// kvs_read_view inside a scope hands out the store's own bytes: they stay
// whole and unchanged while another process reloads the database three
// times (enough for LMDB to reuse the pages of the first state unless the
// scope still pins them), for the values of both the scope's first read
// and a later one. Outside a scope it reads the newest state, as kvs_read;
// arguments and absent keys give kvs_read's codes.
TEST_F(Lmdb, AViewInsideAScopeKeepsItsBytesWhileOthersWrite)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    auto view = [](const char *db, uint32_t i, int *err) {
        const Bytes key = kvs_gen::key_of(i);
        kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
        return kvs_read_view(db, &k, err);
    };
    auto bytes_of = [](const kvs_datum_t *d) {
        const auto *p = static_cast<const uint8_t *>(d->data);
        return Bytes(p, p + d->len);
    };
    kvs_read_scope_begin();
    int err = -1;
    const kvs_datum_t *first = view(kDb, 3, &err);
    ASSERT_EQ(err, 0) << kvs_last_error();
    {
        Peer writer({"reload", kDb, "2", "3"}, peer_env());
        ASSERT_EQ(writer.wait(), 0);
    }
    EXPECT_EQ(bytes_of(first), kvs_gen::value_of(1, 3)) << "the first read's bytes changed under the scope";
    const kvs_datum_t *later = view(kDb, 7, &err);
    ASSERT_EQ(err, 0) << kvs_last_error();
    {
        Peer writer({"reload", kDb, "5", "3"}, peer_env());
        ASSERT_EQ(writer.wait(), 0);
    }
    EXPECT_EQ(bytes_of(later), kvs_gen::value_of(1, 7)) << "a later read's bytes changed under the scope";
    EXPECT_EQ(view(kDb, 100, &err), nullptr);
    EXPECT_EQ(err, KVS_ERR_NO_ENTRY);
    kvs_read_scope_end();

    const kvs_datum_t *outside = view(kDb, 3, &err);
    ASSERT_EQ(err, 0) << kvs_last_error();
    EXPECT_EQ(bytes_of(outside), kvs_gen::value_of(7, 3));
    const Bytes key = kvs_gen::key_of(3);
    kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
    kvs_datum_t empty_key{const_cast<uint8_t *>(key.data()), 0};
    struct Bad {
        const char *db;
        const kvs_datum_t *key;
        int code;
    };
    for (int scoped = 0; scoped < 2; ++scoped) {
        if (scoped != 0) kvs_read_scope_begin();
        for (const Bad &b : {Bad{nullptr, &k, KVS_ERR_NO_DB}, Bad{"", &k, KVS_ERR_NO_DB},
                             Bad{kDb, nullptr, KVS_ERR_INVALID_ARG}, Bad{kDb, &empty_key, KVS_ERR_INVALID_ARG}}) {
            err = -1;
            EXPECT_EQ(kvs_read_view(b.db, b.key, &err), nullptr);
            EXPECT_EQ(err, b.code) << "in a scope: " << scoped;
        }
        if (scoped != 0) kvs_read_scope_end();
    }
}

// A map grown by another process is adopted by a scope's first read, and
// the scope goes on with the grown map's state.
TEST_F(Lmdb, AReadScopeAdoptsAMapGrownByAnotherProcess)
{
    open_store(16u << 20, 1u << 20);
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    kvs_read_scope_begin();
    {
        Peer writer({"reload", kDb, "2", "1", "40000"}, peer_env());
        ASSERT_TRUE(writer.started());
        ASSERT_EQ(writer.wait(), 0);
    }
    EXPECT_EQ(read_generation(0), 2);
    EXPECT_EQ(read_generation(1), 2);
    kvs_read_scope_end();
    EXPECT_EQ(kvs_gen::load(kDb, 3, 40000), 0) << "writes within the larger map after the scope";
    EXPECT_EQ(generation(), 3);
}

// Another thread's read that has to adopt a grown map waits until this
// thread's open scope ends (remapping under the scope's live transaction
// would leave it reading unmapped memory); the scope keeps its state
// meanwhile, and the other read then sees the newest one.
TEST_F(Lmdb, AResizeWaitsForOpenScopes)
{
    open_store(16u << 20, 1u << 20);
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    kvs_read_scope_begin();
    EXPECT_EQ(read_generation(0), 1);
    {
        Peer writer({"reload", kDb, "2", "1", "40000"}, peer_env());
        ASSERT_EQ(writer.wait(), 0);
    }
    std::atomic<int64_t> other{-1};
    std::thread reader([&] { other = read_generation(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(other.load(), -1) << "the resize went ahead under an open scope";
    EXPECT_EQ(read_generation(1), 1) << "the scope keeps its state";
    kvs_read_scope_end();
    reader.join();
    EXPECT_EQ(other.load(), 2);
    EXPECT_EQ(read_generation(0), 2);
}

TEST_F(Lmdb, DatabasesOutliveTheProcessHandle)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 3), 0);
    ASSERT_EQ(put("lagm_kvs_ptn1", kvs_gen::key_of(1), {}), 0);
    close_store();
    open_store();
    EXPECT_EQ(generation(), 3);
    EXPECT_EQ(read_code("lagm_kvs_ptn1", kvs_gen::key_of(1)), 0);
}

TEST_F(Lmdb, KeysAndNamesBeyondLmdbsLimitAreRefusedOrAbsent)
{
    open_store();
    const Bytes longest(511, 0x41), too_long(512, 0x41);
    EXPECT_EQ(put(kDb, longest, {1}), 0);
    EXPECT_EQ(read_code(kDb, longest), 0);
    EXPECT_EQ(put(kDb, too_long, {1}), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(read_code(kDb, too_long), KVS_ERR_NO_ENTRY);
    EXPECT_EQ(kvs_admin_erase(kDb, too_long.data(), 512), KVS_ERR_NO_ENTRY);

    kvs_admin_txn_t *txn = kvs_admin_txn_begin();
    kvs_admin_txn_put(txn, kDb, kvs_gen::key_of(1).data(), 8, "x", 1);
    kvs_admin_txn_put(txn, kDb, too_long.data(), 512, "x", 1);
    EXPECT_EQ(kvs_admin_txn_commit(txn), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(read_code(kDb, kvs_gen::key_of(1)), KVS_ERR_NO_ENTRY) << "nothing landed";

    const std::string long_name(600, 'n');
    EXPECT_EQ(put(long_name.c_str(), kvs_gen::key_of(1), {1}), KVS_ERR_INVALID_ARG);
    EXPECT_EQ(read_code(long_name.c_str(), kvs_gen::key_of(1)), KVS_ERR_NO_ENTRY);
    kvs_gen::Walked w = kvs_gen::walk(long_name.c_str());
    EXPECT_TRUE(w.entries.empty());
    EXPECT_EQ(w.end, KVS_ERR_NO_MORE);
}

// A write that fills the map grows it, up to its limit; a commit beyond
// the limit fails, keeps the old state, and keeps no later load that fits
// from landing.
TEST_F(Lmdb, AFullMapGrowsUpToItsLimit)
{
    open_store(4u << 20, 1u << 20);
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    ASSERT_EQ(kvs_gen::load(kDb, 2, 64 * 1024), 0) << kvs_last_error() << ": 2.7 MiB into a map of 1 MiB";
    EXPECT_EQ(generation(), 2);
    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() + "/data.mdb").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 2 << 20) << "the data lies beyond the first map";
    EXPECT_EQ(kvs_gen::load(kDb, 3, 64 * 1024), KVS_ERR_BACKEND) << "a reload of 2.7 MiB by 2.8 MiB: beyond 4 MiB";
    const std::string cause = kvs_last_error();
    EXPECT_NE(cause.find("MDB_MAP_FULL"), std::string::npos) << cause;
    EXPECT_NE(cause.find("limit of 4194304 bytes"), std::string::npos) << cause;
    EXPECT_EQ(generation(), 2);
    ASSERT_EQ(kvs_gen::load(kDb, 4), 0) << "a load that fits still lands";
    EXPECT_EQ(generation(), 4);
}

TEST_F(Lmdb, AMapGrownByAnotherProcessIsAdopted)
{
    open_store(16u << 20, 1u << 20);
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    {
        // Some 2.5 MiB: the writer grows the map beyond this process's.
        Peer writer({"reload", kDb, "2", "1", "40000"}, peer_env());
        ASSERT_TRUE(writer.started());
        ASSERT_EQ(writer.wait(), 0);
    }
    EXPECT_EQ(generation(), 2);
    EXPECT_EQ(read_code(kDb, kvs_gen::key_of(0)), 0);
    EXPECT_EQ(kvs_gen::load(kDb, 3, 40000), 0) << "this process writes within the larger map too";
    EXPECT_EQ(generation(), 3);
}

TEST_F(Lmdb, ClearAllEmptiesEveryDatabaseOfTheEnvironment)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    {
        Peer writer({"reload", "written_elsewhere", "4", "1"}, peer_env());
        ASSERT_EQ(writer.wait(), 0);
    }
    EXPECT_EQ(generation("written_elsewhere"), 4) << "another process's writes are seen";
    ASSERT_EQ(kvs_admin_clear_all(), 0);
    for (const char *db : {kDb, "written_elsewhere"}) {
        kvs_gen::Walked w = kvs_gen::walk(db);
        EXPECT_TRUE(w.entries.empty()) << db;
        EXPECT_EQ(w.end, KVS_ERR_NO_MORE);
    }
    ASSERT_EQ(kvs_gen::load(kDb, 5), 0) << "a cleared database takes new entries";
    EXPECT_EQ(generation(), 5);
}

// "walks=N generations=G bad=B" of a walk-check peer.
struct WalkReport {
    long walks = -1, generations = -1, bad = -1;
};
WalkReport parse_report(const std::string &line)
{
    WalkReport r;
    if (std::sscanf(line.c_str(), "walks=%ld generations=%ld bad=%ld", &r.walks, &r.generations,
                    &r.bad) != 3)
        return WalkReport{};
    return r;
}

TEST_F(Lmdb, ReadersInOtherProcessesSeeWholeGenerationsDuringReloads)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 0), 0);
    std::vector<std::unique_ptr<Peer>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<Peer>(
            std::vector<std::string>{"walk-check", kDb, "1500"}, peer_env()));
        ASSERT_TRUE(readers.back()->started());
    }
    // This process reloads until the readers are done (bounded: they stop
    // after their time, and so does this loop).
    uint32_t gen = 0;
    int failed = 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::vector<WalkReport> reports(readers.size());
    std::vector<std::thread> waiters;
    std::atomic<int> finished{0};
    for (size_t i = 0; i < readers.size(); ++i)
        waiters.emplace_back([&, i] {
            reports[i] = parse_report(readers[i]->line(15000));
            ++finished;
        });
    while (finished.load() < int(readers.size()) && Clock::now() < until) failed += kvs_gen::load(kDb, ++gen) != 0;
    for (auto &w : waiters) w.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(gen, 10u);
    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE("reader " + std::to_string(i));
        EXPECT_EQ(readers[i]->wait(), 0);
        EXPECT_GT(reports[i].walks, 10);
        EXPECT_GE(reports[i].generations, 2) << "the reader ran alongside the reloads";
        EXPECT_EQ(reports[i].bad, 0);
    }
}

TEST_F(Lmdb, AWriterKilledInTheMiddleOfALoadLeavesThePreviousState)
{
    if (!lagm_test::robust_futexes()) GTEST_SKIP() << "no robust futexes (qemu-user): a killed writer keeps its lock";
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 5), 0);
    {
        // Emptied the database and wrote half the next generation, in a
        // transaction that never commits.
        Peer writer({"half-write", kDb, "6"}, peer_env());
        ASSERT_EQ(writer.line(), "mid");
        EXPECT_EQ(generation(), 5) << "nothing shows before the commit";
        writer.kill();
    }
    EXPECT_EQ(generation(), 5);
    // The killed writer's lock is released: the next writer gets in.
    ASSERT_EQ(kvs_gen::load(kDb, 7), 0);
    EXPECT_EQ(generation(), 7);
}

// Readers in other processes that check every walk and every read scope
// against whole generations, started with a time to run.
std::vector<std::unique_ptr<Peer>> start_readers(int n, const std::vector<std::string> &env, const char *millis)
{
    std::vector<std::unique_ptr<Peer>> readers;
    for (int i = 0; i < n; ++i)
        readers.push_back(std::make_unique<Peer>(std::vector<std::string>{"walk-check", kDb, millis}, env));
    return readers;
}

// Each reader's report: it ran, and every read it made saw one generation.
void expect_readers_saw_whole_generations(std::vector<std::unique_ptr<Peer>> &readers)
{
    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE("reader " + std::to_string(i));
        const WalkReport r = parse_report(readers[i]->line(30000));
        EXPECT_EQ(readers[i]->wait(), 0);
        EXPECT_GT(r.walks, 0);
        EXPECT_EQ(r.bad, 0);
    }
}

// Writers killed at random moments of their loads while readers check
// every read: each read sees one whole generation, and after each kill the
// database holds one.
TEST_F(Lmdb, WritersKilledAtRandomMomentsLeaveWholeGenerations)
{
    if (!lagm_test::robust_futexes()) GTEST_SKIP() << "no robust futexes (qemu-user): a killed writer keeps its lock";
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 0), 0);
    auto readers = start_readers(3, peer_env(), "2500");
    std::mt19937 random(12345);
    int64_t last = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Peer writer({"reload", kDb, std::to_string(1000 * (round + 1)), "0", "2000"}, peer_env());
        ASSERT_EQ(writer.line(), "loading");
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        writer.kill();
        const int64_t gen = generation();
        EXPECT_GE(gen, 0) << "a whole generation after the kill";
        last = gen;
    }
    expect_readers_saw_whole_generations(readers);
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0) << "after " << last;
    EXPECT_EQ(generation(), 1);
}

// Eight writers load at once, half of them killed on the way: the
// database holds exactly one whole generation, one that a writer loaded,
// and readers saw whole ones throughout.
TEST_F(Lmdb, SeveralWritersAtOnceLeaveOneWholeGeneration)
{
    if (!lagm_test::robust_futexes()) GTEST_SKIP() << "no robust futexes (qemu-user): a killed writer keeps its lock";
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 0), 0);
    auto readers = start_readers(2, peer_env(), "1500");
    constexpr int kWriters = 8, kLoads = 5;
    std::vector<std::unique_ptr<Peer>> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(std::make_unique<Peer>(
            std::vector<std::string>{"reload", kDb, std::to_string(100 * (w + 1)), std::to_string(kLoads), "2000"},
            peer_env()));
        ASSERT_EQ(writers.back()->line(), "loading");
    }
    std::mt19937 random(54321);
    for (int w = 1; w < kWriters; w += 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        writers[size_t(w)]->kill();
    }
    for (int w = 0; w < kWriters; w += 2) EXPECT_EQ(writers[size_t(w)]->wait(), 0) << "writer " << w;
    const int64_t gen = generation();
    const int64_t writer = gen / 100 - 1;
    EXPECT_TRUE(writer >= 0 && writer < kWriters && gen % 100 < kLoads) << "generation " << gen;
    expect_readers_saw_whole_generations(readers);
}

// The reader slots of environment dir held by pid, as mdb_reader_list shows them.
int slots_of(MDB_env *env, pid_t pid)
{
    struct Count {
        pid_t pid;
        int n;
    } count{pid, 0};
    mdb_reader_list(
        env,
        [](const char *msg, void *ctx) {
            auto *c = static_cast<Count *>(ctx);
            long p = 0;
            if (std::sscanf(msg, "%ld", &p) == 1 && p == long(c->pid)) ++c->n;
            return 0;
        },
        &count);
    return count.n;
}

TEST_F(Lmdb, SlotsOfKilledReadersAreClearedWhenAProcessOpens)
{
    // This process keeps the environment open on its own raw handle, so
    // that later openers are not the first (the first resets every slot).
    {
        open_store();
        ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
        close_store();
    }
    MDB_env *env = nullptr;
    ASSERT_EQ(mdb_env_create(&env), 0);
    ASSERT_EQ(mdb_env_set_maxdbs(env, 256), 0);
    ASSERT_EQ(mdb_env_set_mapsize(env, 64u << 20), 0);
    ASSERT_EQ(mdb_env_open(env, dir_.path().c_str(), MDB_NOTLS, 0664), 0);

    Peer reader({"hold-read"}, peer_env());
    ASSERT_EQ(reader.line(), "held");
    const pid_t dead = reader.pid();
    reader.kill();
    EXPECT_EQ(slots_of(env, dead), 1) << "the killed reader left its slot";
    {
        Peer opener({"open"}, peer_env());
        EXPECT_EQ(opener.line(), "0x0");
        EXPECT_EQ(opener.wait(), 0);
    }
    EXPECT_EQ(slots_of(env, dead), 0) << "opening the store cleared it";
    // And a writer goes about its business.
    {
        Peer writer({"reload", kDb, "2", "3"}, peer_env());
        EXPECT_EQ(writer.wait(), 0);
    }
    mdb_env_close(env);
    open_store();
    EXPECT_EQ(generation(), 4);
}


// A table full of reader slots: while live processes hold them, a read
// that needs one of its own fails and says why; once they are dead, the
// read clears their slots and goes ahead.
TEST_F(Lmdb, AFullReaderTableIsClearedOfDeadProcesses)
{
    constexpr uint32_t kSlots = 6;
    lagm::kvs::LmdbSettings s = store_test::test_settings(dir_.path());
    s.max_readers = kSlots; // this process makes the lock file
    store_test::use_lmdb(s);
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    // This process holds one slot (its idle transaction), the peers the rest.
    std::vector<std::unique_ptr<Peer>> holders;
    for (uint32_t i = 1; i < kSlots; ++i) {
        holders.push_back(std::make_unique<Peer>(std::vector<std::string>{"hold-read"}, peer_env()));
        ASSERT_EQ(holders.back()->line(), "held");
    }
    // A scope keeps the idle transaction; the walk then needs a slot.
    kvs_read_scope_begin();
    EXPECT_EQ(read_generation(0), 1);
    EXPECT_EQ(kvs_iterator_init(kDb, 1), 0);
    kvs_datum_t *k = nullptr, *v = nullptr;
    EXPECT_EQ(kvs_getkey(kDb, &k, &v), KVS_ERR_BACKEND);
    const std::string cause = kvs_last_error();
    EXPECT_NE(cause.find("MDB_READERS_FULL"), std::string::npos) << cause;
    EXPECT_NE(cause.find("all 6 slots"), std::string::npos) << cause;
    for (auto &h : holders) h->kill();
    EXPECT_EQ(generation(), 1) << kvs_last_error();
    kvs_read_scope_end();
}

// The first read of a database in a process, inside a read scope that has
// read another one: in a fresh process, and where another thread opens the
// database's handle after the scope's transaction began.
TEST_F(Lmdb, AScopeReadsEveryDatabaseOnItsFirstRead)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    ASSERT_EQ(kvs_gen::load("lagm_kvs_ptn1", 2), 0);
    ASSERT_EQ(kvs_gen::load("lagm_kvs_ptn2", 3), 0);
    {
        Peer reader({"scope-read", kDb, "lagm_kvs_ptn1", "never_written", "lagm_kvs_ptn2"}, peer_env());
        EXPECT_EQ(reader.line(), "0x0 0x0 0x40480003 0x0");
    }
    // This process again, its handles opened afresh.
    close_store();
    open_store();
    struct Scope {
        Scope() { kvs_read_scope_begin(); }
        ~Scope() { kvs_read_scope_end(); } // also when an assertion returns early
    } scope;
    EXPECT_EQ(read_generation(0), 1);
    std::thread other([] {
        const Bytes key = kvs_gen::key_of(0);
        EXPECT_EQ(read_code("lagm_kvs_ptn1", key), 0);
    });
    other.join();
    const Bytes key = kvs_gen::key_of(1);
    kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
    int err = 0;
    const kvs_datum_t *v = kvs_read("lagm_kvs_ptn1", &k, &err);
    ASSERT_EQ(err, 0) << kvs_last_error();
    EXPECT_EQ(kvs_gen::load_be<uint32_t>(static_cast<const uint8_t *>(v->data)), 2u);
    EXPECT_EQ(read_generation(2), 1) << "the first database still reads";
}

std::string read_whole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The offset in f of the first occurrence of bytes, or npos.
size_t find_in_file(const std::string &path, const Bytes &bytes)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.find(std::string(bytes.begin(), bytes.end()));
}

// A data file cut short fails to open, a damaged page fails the first read
// of its database; both with a cause that says so, none with a fault.
TEST_F(Lmdb, DamagedDataFilesFailWithTheirCause)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    ASSERT_EQ(kvs_gen::load("lagm_kvs_ptn1", 2), 0);
    close_store();
    const std::string data = dir_.path() + "/data.mdb", saved = dir_.path() + "/saved.mdb";
    std::filesystem::copy_file(data, saved);

    std::filesystem::resize_file(data, 8192);
    int err = 0;
    EXPECT_EQ(lagm::kvs::make_lmdb_backend(store_test::test_settings(dir_.path()), &err), nullptr);
    EXPECT_EQ(err, KVS_ERR_BACKEND);
    std::string cause = kvs_last_error();
    EXPECT_NE(cause.find("data.mdb is damaged: it is 8192 bytes long"), std::string::npos) << cause;

    // The header of the leaf page that holds the first entry of kDb.
    std::filesystem::copy_file(saved, data, std::filesystem::copy_options::overwrite_existing);
    const size_t value_at = find_in_file(data, kvs_gen::value_of(1, 0));
    ASSERT_NE(value_at, std::string::npos);
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    store_test::flip_byte(data, value_at / page * page);
    open_store();
    EXPECT_EQ(read_code(kDb, kvs_gen::key_of(0)), KVS_ERR_BACKEND);
    cause = kvs_last_error();
    EXPECT_NE(cause.find("database lagm_kvs_ptn0 in " + dir_.path() + " is damaged: page"), std::string::npos)
        << cause;
    kvs_gen::Walked w = kvs_gen::walk(kDb);
    EXPECT_EQ(w.end, KVS_ERR_BACKEND);
    EXPECT_EQ(generation("lagm_kvs_ptn1"), 2) << "another database still reads";
}

// Every byte of both meta pages changed in turn, with either of them the
// newer: the store opens and each database reads as a whole generation, an
// empty one or an error, or the store fails to open with its cause; never
// a signal. In-process, each case opens the changed file afresh.
TEST_F(Lmdb, EveryByteOfTheMetaPagesChangedReadsOrFailsWithItsCause)
{
    open_store();
    ASSERT_EQ(kvs_gen::load(kDb, 1), 0);
    ASSERT_EQ(kvs_gen::load("lagm_kvs_ptn1", 2), 0);
    close_store();
    const std::string data = dir_.path() + "/data.mdb";
    const std::string first = read_whole(data);
    open_store();
    ASSERT_EQ(kvs_gen::load("lagm_kvs_ptn1", 3), 0);  // one more commit: the other meta page is the newer
    close_store();
    const std::string second = read_whole(data);
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const std::string dir = dir_.path() + "/changed";
    std::filesystem::create_directories(dir);
    size_t opened = 0, refused = 0;
    for (const std::string *base : {&first, &second}) {
        for (size_t at = 0; at < 2 * page; ++at) {
            std::string changed = *base;
            changed[at] = char(changed[at] ^ 0xff);
            std::filesystem::remove(dir + "/lock.mdb");
            std::ofstream(dir + "/data.mdb", std::ios::binary | std::ios::trunc)
                .write(changed.data(), std::streamsize(changed.size()));
            int err = 0;
            auto backend = lagm::kvs::make_lmdb_backend(store_test::test_settings(dir), &err);
            if (backend == nullptr) {
                ++refused;
                EXPECT_EQ(err, KVS_ERR_BACKEND) << "byte " << at;
                EXPECT_NE(std::string(kvs_last_error()), "") << "byte " << at;
                continue;
            }
            ++opened;
            ASSERT_EQ(lagm::kvs::backend_set(std::move(backend)), 0);
            for (const char *db : {kDb, "lagm_kvs_ptn1"}) {
                const kvs_gen::Walked w = kvs_gen::walk(db);
                if (w.end != KVS_ERR_NO_MORE) {
                    EXPECT_EQ(w.end, KVS_ERR_BACKEND) << "byte " << at << " of " << db;
                    continue;
                }
                EXPECT_TRUE(w.entries.empty() || kvs_gen::generation_of(w.entries) >= 0)
                    << "byte " << at << " of " << db << ": " << w.entries.size() << " entries of no generation";
            }
            close_store();
        }
    }
    // Most bytes of a meta page are not read at all: those cases open.
    EXPECT_GT(opened, refused);
}

// A meta page (pages 0 and 1 of a data file) laid out for a machine of
// word_bits and byte order, as far as the format check reads it.
std::vector<uint8_t> meta_pages(unsigned word_bits, bool big_endian, uint32_t version, uint32_t page_size)
{
    std::vector<uint8_t> file(2 * 4096);
    auto put_uint = [&](size_t at, uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) file[at + (big_endian ? n - 1 - i : i)] = uint8_t(v >> (8 * i));
    };
    const size_t word = word_bits / 8;
    put_uint(word + 2, 0x08, 2); // the meta page flag
    put_uint(word + 8, 0xBEEFC0DE, 4);
    put_uint(word + 12, version, 4);
    put_uint(word + 16 + word, 1u << 20, word);     // the map size
    put_uint(word + 16 + 2 * word, page_size, 4); // the free-page tree's record holds the page size
    return file;
}

// A data file in another machine's layout, or of another data format, or
// with a page size LMDB never writes, fails to open with its cause, before
// LMDB reads it: nothing is made in the directory.
TEST_F(Lmdb, DataFilesOfAnotherLayoutAreRefusedWithTheirCause)
{
    const unsigned word = 8 * sizeof(size_t), other = word == 32 ? 64 : 32;
    const bool big = std::endian::native == std::endian::big;
    auto machine = [](unsigned bits, bool be) {
        return std::to_string(bits) + "-bit " + (be ? "big" : "little") + "-endian";
    };
    const std::string here = " machine and this one is " + machine(word, big);
    const struct {
        unsigned word_bits;
        bool big_endian;
        uint32_t version, page_size;
        std::string cause;
    } cases[] = {
        {other, big, 1, 4096, "written on a " + machine(other, big) + here},
        {word, !big, 1, 4096, "written on a " + machine(word, !big) + here},
        {other, !big, 1, 4096, "written on a " + machine(other, !big) + here},
        {word, big, 999, 4096, "LMDB's data format version 999, this store reads version 1"},
        {word, big, 1, 3000, "a page size of 3000 bytes"},
        {word, big, 1, 1u << 17, "a page size of 131072 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cause);
        const std::string dir = dir_.path() + "/" + std::to_string(&c - cases);
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> file = meta_pages(c.word_bits, c.big_endian, c.version, c.page_size);
        std::ofstream(dir + "/data.mdb", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        int err = 0;
        EXPECT_EQ(lagm::kvs::make_lmdb_backend(store_test::test_settings(dir), &err), nullptr);
        EXPECT_EQ(err, KVS_ERR_BACKEND);
        const std::string cause = kvs_last_error();
        EXPECT_EQ(cause.rfind(dir + "/data.mdb cannot be opened here: ", 0), 0u) << cause;
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        EXPECT_FALSE(std::filesystem::exists(dir + "/lock.mdb"));
        EXPECT_EQ(std::filesystem::file_size(dir + "/data.mdb"), file.size());
    }
}

} // namespace
