// The store's backend choice and settings, as a fresh process meets them:
// each case runs in a forked child (the choice is made once per process),
// with its own environment variables. The parent never opens the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "kvs_admin.h"
#include "kvs_backend.h"
#include "store_fixture.h"

namespace {

using store_test::Findings;
using store_test::in_child;

const char kDb[] = "lagm_kvs_ptn0";
const uint8_t kKey[8] = {0x41, 0, 0, 0, 0x16, 0, 0x28, 0};

int read_code()
{
    kvs_datum_t key{const_cast<uint8_t *>(kKey), 8};
    int err = 0x5a5a;
    kvs_read(kDb, &key, &err);
    return err;
}

int put_value()
{
    return kvs_admin_put(kDb, kKey, 8, "v", 1);
}

// Every kind of store call fails with code.
void expect_every_call_fails(Findings &f, int code)
{
    f.expect_eq(read_code(), code, "read");
    f.expect_eq(kvs_iterator_init(kDb, 1), code, "iterator init");
    kvs_datum_t *k = nullptr, *v = nullptr;
    f.expect_eq(kvs_getkey(kDb, &k, &v), code, "walk step");
    f.expect_eq(put_value(), code, "put");
    f.expect_eq(kvs_admin_clear(kDb), code, "clear");
    kvs_admin_txn_t *txn = kvs_admin_txn_begin();
    kvs_admin_txn_put(txn, kDb, kKey, 8, "v", 1);
    f.expect_eq(kvs_admin_txn_commit(txn), code, "commit");
}

// The store works: a put, then the read of it.
void expect_working(Findings &f)
{
    f.expect_eq(put_value(), 0, "put");
    f.expect_eq(read_code(), 0, "read");
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class BackendChoice : public ::testing::Test {
protected:
    std::string path(const char *name) const { return dir_.path() + "/" + name; }
    store_test::TempDir dir_;
};

TEST_F(BackendChoice, DefaultIsLmdbWhereBuiltInElseMemory)
{
    const std::string nested = path("a/b/c");
    EXPECT_EQ(in_child({{"LAGM_KVS_DIR", nested.c_str()}},
                       [&](Findings &f) {
                           const std::string want = lagm::kvs::lmdb_available() ? "lmdb" : "memory";
                           f.expect_eq(std::string(kvs_admin_backend_name()), want, "before use");
                           expect_working(f);
                           f.expect_eq(std::string(kvs_admin_backend_name()), want, "in use");
                       }),
              "");
    // A missing directory and its parents are made.
    EXPECT_EQ(exists(nested + "/data.mdb"), lagm::kvs::lmdb_available());
}

TEST_F(BackendChoice, MemoryByTheEnvironmentTouchesNoDirectory)
{
    const std::string dir = path("unused");
    EXPECT_EQ(in_child({{"LAGM_KVS_BACKEND", "memory"}, {"LAGM_KVS_DIR", dir.c_str()}},
                       [](Findings &f) {
                           f.expect_eq(std::string(kvs_admin_backend_name()), "memory", "name");
                           expect_working(f);
                       }),
              "");
    EXPECT_FALSE(exists(dir));
}

// The test hooks of a fresh process are off until its first kvs_stats_* or
// kvs_fault_* call: the calls before it are not counted, and that first
// call takes effect at once, whichever it is.
TEST_F(BackendChoice, TestHooksStartWithTheFirstTestCall)
{
    EXPECT_EQ(in_child({{"LAGM_KVS_BACKEND", "memory"}},
                       [](Findings &f) {
                           expect_working(f);
                           f.expect_eq(kvs_iterator_init(kDb, 1), 0, "iterator init");
                           kvs_stats_t s{7, 7, 7};
                           kvs_stats_get(&s);
                           f.expect_eq(s.reads + s.walk_inits + s.walk_steps, 0u, "counted before");
                           f.expect_eq(read_code(), 0, "read");
                           kvs_datum_t *k = nullptr, *v = nullptr;
                           f.expect_eq(kvs_getkey(kDb, &k, &v), 0, "walk step");
                           kvs_stats_get(&s);
                           f.expect_eq(s.reads, 1u, "reads after");
                           f.expect_eq(s.walk_steps, 1u, "walk steps after");
                       }),
              "");
    EXPECT_EQ(in_child({{"LAGM_KVS_BACKEND", "memory"}},
                       [](Findings &f) {
                           expect_working(f);
                           kvs_fault_read(kDb, kKey, 8, 0x1234);
                           f.expect_eq(read_code(), 0x1234, "read with its fault armed");
                       }),
              "");
}

TEST_F(BackendChoice, AnUnavailableBackendFailsEveryCallCleanly)
{
    // Each name and the cause its failures give.
    std::vector<std::pair<const char *, const char *>> names = {{"bogus", "\"bogus\" is unknown"},
                                                                {"LMDB", "\"LMDB\" is unknown"}};
    if (!lagm::kvs::lmdb_available()) names.emplace_back("lmdb", "this build has no LMDB store backend");
    for (const auto &[name, want] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(in_child({{"LAGM_KVS_BACKEND", name}},
                           [&](Findings &f) {
                               f.expect_eq(std::string(kvs_admin_backend_name()), "none", "name");
                               f.expect_eq(std::string(kvs_last_error()), "", "no cause before a failure");
                               expect_every_call_fails(f, KVS_ERR_NO_BACKEND);
                               const std::string cause = kvs_last_error();
                               f.expect(cause.find(want) != std::string::npos, cause.c_str());
                               // Still time to pick one that works.
                               f.expect_eq(kvs_admin_use_backend("memory"), 0, "use memory");
                               expect_working(f);
                           }),
                  "");
    }
}

TEST_F(BackendChoice, UseBackendPicksBeforeTheFirstCallOnly)
{
    EXPECT_EQ(in_child({{"LAGM_KVS_BACKEND", "bogus"}},
                       [](Findings &f) {
                           f.expect_eq(kvs_admin_use_backend(nullptr), KVS_ERR_INVALID_ARG, "null");
                           f.expect_eq(kvs_admin_use_backend(""), KVS_ERR_INVALID_ARG, "empty");
                           f.expect_eq(kvs_admin_use_backend("bogus"), KVS_ERR_NO_BACKEND, "unknown");
                           const int lmdb = kvs_admin_use_backend("lmdb");
                           f.expect_eq(lmdb, lagm::kvs::lmdb_available() ? 0 : KVS_ERR_NO_BACKEND,
                                       "lmdb");
                           // The last choice before the first call counts.
                           f.expect_eq(kvs_admin_use_backend("memory"), 0, "memory");
                           f.expect_eq(std::string(kvs_admin_backend_name()), "memory", "name");
                           expect_working(f);
                           f.expect_eq(kvs_admin_use_backend("memory"), 0, "the same again");
                           f.expect_eq(kvs_admin_use_backend("lmdb"),
                                       lagm::kvs::lmdb_available() ? KVS_ERR_IN_USE : KVS_ERR_NO_BACKEND,
                                       "another one, too late");
                           f.expect_eq(kvs_admin_use_dir("/tmp"), KVS_ERR_IN_USE, "a directory, too late");
                           f.expect_eq(read_code(), 0, "the first store still serves");
                       }),
              "");
}

class LmdbChoice : public BackendChoice {
protected:
    void SetUp() override
    {
        if (!lagm::kvs::lmdb_available()) GTEST_SKIP() << "no LMDB backend in this build";
    }
};

TEST_F(LmdbChoice, UseDirWinsOverTheEnvironment)
{
    const std::string env_dir = path("from_env"), own = path("own");
    EXPECT_EQ(in_child({{"LAGM_KVS_BACKEND", "lmdb"}, {"LAGM_KVS_DIR", env_dir.c_str()}},
                       [&](Findings &f) {
                           f.expect_eq(kvs_admin_use_dir(nullptr), KVS_ERR_INVALID_ARG, "null");
                           f.expect_eq(kvs_admin_use_dir(""), KVS_ERR_INVALID_ARG, "empty");
                           f.expect_eq(kvs_admin_use_dir(own.c_str()), 0, "before use");
                           expect_working(f);
                           f.expect_eq(kvs_admin_use_dir(own.c_str()), 0, "the same again");
                           f.expect_eq(kvs_admin_use_dir(env_dir.c_str()), KVS_ERR_IN_USE, "too late");
                       }),
              "");
    EXPECT_TRUE(exists(own + "/data.mdb"));
    EXPECT_FALSE(exists(env_dir));
    // Another process on the same directory finds what the first wrote.
    EXPECT_EQ(in_child({{"LAGM_KVS_DIR", own.c_str()}},
                       [](Findings &f) { f.expect_eq(read_code(), 0, "read"); }),
              "");
}

TEST_F(LmdbChoice, BadSettingsFailEveryCallUntilMended)
{
    // A regular file where a directory should be.
    const std::string file = path("file");
    FILE *fp = std::fopen(file.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
    const std::string under_file = file + "/sub", good = path("good");
    struct Case {
        const char *name;
        std::string value;
        const char *cause; // in kvs_last_error()
    };
    const Case cases[] = {
        {"LAGM_KVS_MAP_SIZE", "abc", "LAGM_KVS_MAP_SIZE=\"abc\""},
        {"LAGM_KVS_MAP_SIZE", "-5", "LAGM_KVS_MAP_SIZE"},
        {"LAGM_KVS_MAP_SIZE", "0", "LAGM_KVS_MAP_SIZE"},
        {"LAGM_KVS_MAP_SIZE", "1048575", "from 1048576"},
        {"LAGM_KVS_MAP_SIZE", "1048576x", "LAGM_KVS_MAP_SIZE"},
        {"LAGM_KVS_MAP_SIZE", "99999999999999999999999", "LAGM_KVS_MAP_SIZE"},
        {"LAGM_KVS_MAX_DBS", "0", "LAGM_KVS_MAX_DBS"},
        {"LAGM_KVS_MAX_DBS", "4 ", "LAGM_KVS_MAX_DBS"},
        {"LAGM_KVS_MAX_DBS", "100000", "LAGM_KVS_MAX_DBS"},
        {"LAGM_KVS_MAX_READERS", "0", "LAGM_KVS_MAX_READERS"},
        {"LAGM_KVS_MAX_READERS", "2000000", "LAGM_KVS_MAX_READERS"},
        {"LAGM_KVS_DIR", file, "is not a directory"},
        {"LAGM_KVS_DIR", under_file, "Not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const std::string dir = c.name == std::string("LAGM_KVS_DIR") ? c.value : good;
        EXPECT_EQ(in_child({{"LAGM_KVS_BACKEND", "lmdb"}, {"LAGM_KVS_DIR", dir.c_str()},
                            {c.name, c.value.c_str()}},
                           [&](Findings &f) {
                               expect_every_call_fails(f, KVS_ERR_BACKEND);
                               const std::string cause = kvs_last_error();
                               f.expect(cause.find(c.cause) != std::string::npos, cause.c_str());
                               // Each call tries again: mended settings work.
                               ::unsetenv(c.name);
                               ::setenv("LAGM_KVS_DIR", good.c_str(), 1);
                               expect_working(f);
                           }),
                  "");
    }
}

TEST_F(LmdbChoice, SettingsTakeEffect)
{
    const std::string dir = path("small");
    EXPECT_EQ(in_child({{"LAGM_KVS_DIR", dir.c_str()}, {"LAGM_KVS_MAX_DBS", "2"},
                        {"LAGM_KVS_MAP_SIZE", "1048576"}, {"LAGM_KVS_MAX_READERS", "10"}},
                       [&](Findings &f) {
                           f.expect_eq(kvs_admin_put("one", kKey, 8, "1", 1), 0, "first database");
                           f.expect_eq(kvs_admin_put("two", kKey, 8, "2", 1), 0, "second database");
                           f.expect_eq(kvs_admin_put("three", kKey, 8, "3", 1), KVS_ERR_BACKEND,
                                       "one database too many");
                           std::string cause = kvs_last_error();
                           f.expect(cause.find("MDB_DBS_FULL") != std::string::npos, cause.c_str());
                           // A value larger than the map's limit.
                           const std::vector<uint8_t> big(2 * 1024 * 1024, 0x5c);
                           f.expect_eq(kvs_admin_put("one", kKey, 8, big.data(), uint32_t(big.size())),
                                       KVS_ERR_BACKEND, "beyond the map's limit");
                           cause = kvs_last_error();
                           f.expect(cause.find("MDB_MAP_FULL") != std::string::npos &&
                                        cause.find("limit of 1048576 bytes") != std::string::npos,
                                    cause.c_str());
                           // The reader table: 128 bytes and 64 per slot.
                           struct stat st {};
                           f.expect(::stat((dir + "/lock.mdb").c_str(), &st) == 0 && st.st_size == 128 + 64 * 10,
                                    "lock.mdb sized for 10 readers");
                           kvs_datum_t key{const_cast<uint8_t *>(kKey), 8};
                           int err = 0;
                           kvs_datum_t *d = kvs_read("one", &key, &err);
                           f.expect(err == 0 && d != nullptr && d->len == 1, "earlier write intact");
                       }),
              "");
}

TEST_F(LmdbChoice, AChildAfterForkGetsAnErrorNotTheParentsHandle)
{
    const std::string dir = path("forked");
    EXPECT_EQ(in_child({{"LAGM_KVS_DIR", dir.c_str()}},
                       [](Findings &f) {
                           expect_working(f);
                           const std::string grandchild = in_child(
                               {{"LAGM_KVS_DIR", "/nonexistent"}}, [](Findings &g) {
                                   g.expect_eq(read_code(), KVS_ERR_BACKEND, "read after fork");
                                   g.expect_eq(put_value(), KVS_ERR_BACKEND, "put after fork");
                               });
                           f.expect(grandchild.empty(), grandchild.c_str());
                           f.expect_eq(read_code(), 0, "the parent goes on");
                       }),
              "");
}

} // namespace
