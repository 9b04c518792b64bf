// The LMDB store as a reader process meets it: reads open data.mdb
// read-only and make nothing; a missing store reads as one without
// databases, an empty data file is an error; a process that is not the
// store's owner reads with read access to data.mdb and write access to
// lock.mdb, and a missing permission is named; a write later in the
// process opens the store for writing; a store replaced or removed under
// a reader is seen within two seconds. Each case runs in a forked child
// (a fresh process); the parent never opens the store. Stores are loaded
// by kvs_peer, another process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "kvs.h"
#include "kvs_admin.h"
#include "kvs_generation.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;
using store_test::Findings;
using store_test::in_child;

const char kDb[] = "lagm_kvs_ptn0";

// Loads generation gen of kDb into the store of dir, from another process.
bool peer_load(const std::string &dir, uint32_t gen)
{
    // Through the emulator in a cross build.
    const char *emulator = std::getenv("LAGM_EMULATOR");
    const std::string cmd = "LAGM_KVS_BACKEND=lmdb LAGM_KVS_DIR='" + dir + "' " +
                            (emulator != nullptr ? std::string(emulator) + " " : std::string()) + KVS_PEER " reload " +
                            std::string(kDb) + " " + std::to_string(gen) + " 1 >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// The code of a read of key 0 of kDb; the generation its value names in gen.
int read_key0(int64_t &gen)
{
    const kvs_gen::Bytes k = kvs_gen::key_of(0);
    kvs_datum_t key{const_cast<uint8_t *>(k.data()), uint32_t(k.size())};
    int err = 0x5a5a;
    kvs_datum_t *v = kvs_read(kDb, &key, &err);
    gen = err == 0 && v != nullptr && v->len >= 4 ? int64_t(kvs_gen::load_be<uint32_t>(v->data)) : -1;
    return err;
}

std::vector<std::string> listed()
{
    std::vector<std::string> names;
    kvs_admin_list(
        [](const char *name, void *ctx) {
            static_cast<std::vector<std::string> *>(ctx)->emplace_back(name);
            return 0;
        },
        &names);
    return names;
}

std::string contents(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The access mode of this process's descriptor of path: O_RDONLY, O_RDWR,
// or -1 when it has none.
int access_mode_of(const std::string &path)
{
    const fs::path want = fs::canonical(path);
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) != want) continue;
        const int flags = ::fcntl(std::stoi(e.path().filename().string()), F_GETFL);
        if (flags >= 0) return flags & O_ACCMODE;
    }
    return -1;
}

bool cause_has(const char *text)
{
    return std::string(kvs_last_error()).find(text) != std::string::npos;
}

class Reader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(base_.path().empty()); }
    std::string path(const char *name) const { return base_.path() + "/" + name; }
    std::string child(const std::string &dir, const std::function<void(Findings &)> &body)
    {
        return in_child({{"LAGM_KVS_BACKEND", "lmdb"}, {"LAGM_KVS_DIR", dir.c_str()}}, body);
    }
    store_test::TempDir base_;
};

TEST_F(Reader, WithoutAStoreReadsFindNothingAndMakeNothing)
{
    const std::string missing = path("missing/db"), empty_dir = path("empty");
    fs::create_directories(empty_dir);
    for (const std::string &dir : {missing, empty_dir}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(child(dir,
                        [](Findings &f) {
                            int64_t gen = 0;
                            f.expect_eq(read_key0(gen), KVS_ERR_NO_ENTRY, "read");
                            f.expect(listed().empty(), "the list names databases");
                            f.expect_eq(kvs_iterator_init(kDb, 1), 0, "iterator init");
                            kvs_datum_t *k = nullptr, *v = nullptr;
                            f.expect_eq(kvs_getkey(kDb, &k, &v), KVS_ERR_NO_MORE, "walk");
                        }),
                  "");
    }
    EXPECT_FALSE(fs::exists(path("missing")));
    EXPECT_TRUE(fs::is_empty(empty_dir));
}

TEST_F(Reader, AnEmptyDataFileIsAnErrorAndStaysEmpty)
{
    const std::string dir = path("db");
    fs::create_directories(dir);
    std::ofstream(dir + "/data.mdb").close();
    EXPECT_EQ(child(dir,
                    [](Findings &f) {
                        int64_t gen = 0;
                        f.expect_eq(read_key0(gen), KVS_ERR_BACKEND, "read");
                        f.expect(cause_has("data.mdb is empty"), kvs_last_error());
                        f.expect_eq(kvs_iterator_init(kDb, 1), KVS_ERR_BACKEND, "iterator init");
                        f.expect_eq(kvs_admin_list([](const char *, void *) { return 0; }, nullptr),
                                    KVS_ERR_BACKEND, "list");
                    }),
              "");
    EXPECT_EQ(fs::file_size(dir + "/data.mdb"), 0u);
    EXPECT_FALSE(fs::exists(dir + "/lock.mdb"));
}

TEST_F(Reader, ReadsOpenTheDataFileReadOnlyAndAWriteOpensItForWriting)
{
    const std::string dir = path("db"), data = dir + "/data.mdb";
    ASSERT_TRUE(peer_load(dir, 1));
    const std::string before = contents(data);
    EXPECT_EQ(child(dir,
                    [&](Findings &f) {
                        int64_t gen = 0;
                        f.expect_eq(read_key0(gen), 0, "read");
                        f.expect_eq(gen, 1, "generation read");
                        f.expect_eq(access_mode_of(data), O_RDONLY, "data.mdb's access mode after a read");
                        // A write inside a read scope cannot reopen the store.
                        kvs_read_scope_begin();
                        f.expect_eq(kvs_admin_put(kDb, "\x41\0\0\0\0\0\0\x09", 8, "v", 1), KVS_ERR_BACKEND,
                                    "put in a read scope");
                        f.expect(cause_has("open for reading"), kvs_last_error());
                        kvs_read_scope_end();
                    }),
              "");
    EXPECT_EQ(contents(data), before) << "reads changed data.mdb";
    EXPECT_EQ(child(dir,
                    [&](Findings &f) {
                        int64_t gen = 0;
                        f.expect_eq(read_key0(gen), 0, "read");
                        f.expect_eq(kvs_gen::load(kDb, 2), 0, "load after a read");
                        f.expect_eq(access_mode_of(data), O_RDWR, "data.mdb's access mode after a write");
                        f.expect_eq(read_key0(gen), 0, "read after the load");
                        f.expect_eq(gen, 2, "generation read after the load");
                    }),
              "");
}

// Runs body as an unprivileged user (nobody) that owns none of the files.
std::string as_other_user(const std::string &dir, const std::function<void(Findings &)> &body)
{
    return in_child({{"LAGM_KVS_BACKEND", "lmdb"}, {"LAGM_KVS_DIR", dir.c_str()}}, [&](Findings &f) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            f.expect(false, "cannot become nobody");
            return;
        }
        body(f);
    });
}

TEST_F(Reader, AnotherUserReadsWithReadAccessToDataAndWriteAccessToLock)
{
    if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root to become one";
    ::chmod(base_.path().c_str(), 0755);
    const std::string dir = path("db"), data = dir + "/data.mdb", lock = dir + "/lock.mdb";
    ASSERT_TRUE(peer_load(dir, 1));
    const std::string before = contents(data);
    struct Case {
        const char *what;
        mode_t data, lock, dir; // lock 0: no lock.mdb
        int code;
        std::string cause;
    };
    const Case cases[] = {
        {"data readable, lock writable", 0644, 0666, 0755, 0, ""},
        {"data unreadable", 0600, 0666, 0755, KVS_ERR_BACKEND, "cannot read " + data + ": Permission denied"},
        {"lock not writable", 0644, 0644, 0755, KVS_ERR_BACKEND, "cannot write " + lock + ": Permission denied"},
        {"directory not searchable", 0644, 0666, 0700, KVS_ERR_BACKEND, "search access"},
        {"no lock, directory not writable", 0644, 0, 0755, KVS_ERR_BACKEND, "cannot make " + lock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(data.c_str(), c.data);
        if (c.lock == 0)
            fs::remove(lock);
        else
            ::chmod(lock.c_str(), c.lock);
        ::chmod(dir.c_str(), c.dir);
        EXPECT_EQ(as_other_user(dir,
                                [&](Findings &f) {
                                    int64_t gen = 0;
                                    f.expect_eq(read_key0(gen), c.code, "read");
                                    if (c.code == 0) f.expect_eq(gen, 1, "generation read");
                                    else f.expect(cause_has(c.cause.c_str()), kvs_last_error());
                                    f.expect(!cause_has("no database"), kvs_last_error());
                                }),
                  "");
        ::chmod(dir.c_str(), 0755);
        EXPECT_EQ(contents(data), before);
    }
}

// Reads key 0 until it names generation want (-1: until it is absent), at
// most two seconds; true when it did.
bool reads_within_two_seconds(int64_t want)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        int64_t gen = 0;
        const int rc = read_key0(gen);
        if (want < 0 ? rc == KVS_ERR_NO_ENTRY : gen == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

kvs_admin_commit_token_t token_now(Findings &f, int want = 0)
{
    kvs_admin_commit_token_t t{~0ull, ~0ull};
    f.expect_eq(kvs_admin_commit_token(&t), want, "commit token");
    return t;
}

bool same(const kvs_admin_commit_token_t &a, const kvs_admin_commit_token_t &b)
{
    return a.opening == b.opening && a.commit == b.commit;
}

// The token a watching tool asks for a few times a second: no store, an
// empty data file, another process's commits and a store replaced under
// the reader each show in it, and asking writes nothing.
TEST_F(Reader, TheCommitTokenFollowsAnotherProcesssCommitsAndWritesNothing)
{
    const std::string dir = path("db"), fresh = path("fresh"), data = dir + "/data.mdb";
    EXPECT_EQ(child(dir,
                    [&](Findings &f) {
                        const kvs_admin_commit_token_t none = token_now(f, KVS_ERR_NO_DB);
                        f.expect(none.opening == 0 && none.commit == 0, "a failure leaves a token");
                    }),
              "");
    EXPECT_FALSE(fs::exists(dir)) << "asking for the token made the store";
    fs::create_directories(dir);
    std::ofstream(data).close();
    EXPECT_EQ(child(dir,
                    [&](Findings &f) {
                        (void)token_now(f, KVS_ERR_BACKEND);
                        f.expect(cause_has("data.mdb is empty"), kvs_last_error());
                    }),
              "");
    fs::remove_all(dir);
    ASSERT_TRUE(peer_load(dir, 1));
    EXPECT_EQ(child(dir,
                    [&](Findings &f) {
                        const std::string before = contents(data);
                        const kvs_admin_commit_token_t t1 = token_now(f);
                        f.expect_eq(access_mode_of(data), O_RDONLY, "data.mdb's access mode");
                        f.expect(same(token_now(f), t1), "the token moved without a commit");
                        f.expect(contents(data) == before, "asking for the token changed data.mdb");
                        f.expect(peer_load(dir, 2), "load of generation 2");
                        const kvs_admin_commit_token_t t2 = token_now(f);
                        f.expect(!same(t2, t1), "another process's commit left the token as it was");
                        f.expect_eq(t2.opening, t1.opening, "the store opened again for a commit");
                        int64_t gen = 0;
                        f.expect_eq(read_key0(gen), 0, "read");
                        f.expect_eq(gen, 2, "generation read after the token moved");
                        f.expect(same(token_now(f), t2), "a read moved the token");
                        // A restore of the same generation: the same content, maybe the
                        // same transaction id, but another file.
                        fs::remove_all(fresh);
                        f.expect(peer_load(fresh, 2), "load of the restore");
                        fs::remove_all(dir);
                        fs::rename(fresh, dir);
                        f.expect_eq(kvs_admin_check_store(), 0, "check");
                        const kvs_admin_commit_token_t t3 = token_now(f);
                        f.expect(t3.opening != t2.opening, "the restored store kept the old opening");
                    }),
              "");
}

TEST_F(Reader, AReplacedOrRemovedStoreIsSeenWithinTwoSeconds)
{
    const std::string dir = path("db"), fresh = path("fresh");
    ASSERT_TRUE(peer_load(dir, 1));
    // A restore: the store removed and loaded again from scratch.
    auto restore = [&](uint32_t gen) {
        fs::remove_all(fresh);
        if (!peer_load(fresh, gen)) return false;
        fs::remove_all(dir);
        fs::rename(fresh, dir);
        return true;
    };
    EXPECT_EQ(child(dir,
                    [&](Findings &f) {
                        f.expect(reads_within_two_seconds(1), "generation 1 not read");
                        f.expect(restore(2), "restore of generation 2");
                        f.expect(reads_within_two_seconds(2), "the restored generation 2 not read in 2 s");
                        fs::remove_all(dir);
                        f.expect(reads_within_two_seconds(-1), "the removed store still read after 2 s");
                        f.expect(!fs::exists(dir), "a read made the removed store again");
                        f.expect(restore(3), "restore of generation 3");
                        f.expect(reads_within_two_seconds(3), "the store loaded again not read in 2 s");
                        // Asked to look, the store sees a restore at once.
                        f.expect(restore(4), "restore of generation 4");
                        f.expect_eq(kvs_admin_check_store(), 0, "check");
                        int64_t gen = 0;
                        f.expect_eq(read_key0(gen), 0, "read after the check");
                        f.expect_eq(gen, 4, "generation read right after the check");
                    }),
              "");
}

} // namespace
