// A damaged store: a data file cut short, and single flipped bytes all
// over a small store, each in a fresh copy. No reader dies of a signal (or,
// in sanitizer builds, of a memory error); what the store detects comes
// back as a store failure with its cause, and verify reports damage. Also
// verify on sound stores and bad input, and the cause of a failed load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lagmctl_run.h"
#include "store_fixture.h"

namespace lagmctl_test {
namespace {

namespace fs = std::filesystem;

// A copy of the example store, damaged by damage(path of data.mdb).
std::string damaged_copy(const std::string &name, const std::function<void(const std::string &)> &damage)
{
    const std::string db = fresh_dir(name) + "/db";
    fs::create_directories(db);
    fs::copy_file(example_db() + "/data.mdb", db + "/data.mdb");
    damage(db + "/data.mdb");
    return db;
}

TEST(Damage, ADataFileCutShortIsAStoreFailureWithItsCause)
{
    const std::string db = damaged_copy("cut", [](const std::string &data) { fs::resize_file(data, 8192); });
    for (const char *command : {"show", "dump"}) {
        SCOPED_TRACE(command);
        const Result r = lagmctl({command, "--db", db});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("lagmctl: opening lagm_kvs_ptn0 failed: 0x411a0003: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("data.mdb is damaged: it is 8192 bytes long"), std::string::npos) << r.err;
    }
    const Result v = lagmctl({"verify", "--db", db});
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.err.find("listing the databases of " + db + " failed: 0x411a0003: "), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("the file was cut short"), std::string::npos) << v.err;
}

// Every 64th byte of the example store, in eight shards run apart.
constexpr unsigned kShards = 8;
class FlippedByte : public ::testing::TestWithParam<unsigned> {};

TEST_P(FlippedByte, NoReaderDiesAndVerifyReportsWhatTheReadersRefuse)
{
    const uint64_t size = fs::file_size(example_db() + "/data.mdb");
    for (uint64_t at = 64 * GetParam(); at < size; at += 64 * kShards) {
        SCOPED_TRACE("byte " + std::to_string(at));
        const std::string db = damaged_copy("flip", [&](const std::string &data) { store_test::flip_byte(data, at); });
        const Result show = lagmctl({"show", "--db", db});
        const Result dump = lagmctl({"dump", "--db", db});
        const Result verify = lagmctl({"verify", "--db", db});
        for (const Result *r : {&show, &dump, &verify}) EXPECT_LE(r->status, 2) << r->err;
        if (dump.status == 1) {
            EXPECT_EQ(verify.status, 1) << "dump failed:\n" << dump.err << "verify said:\n" << verify.out;
        }
        if (verify.status == 1) {
            EXPECT_TRUE(verify.out.find("damaged entr") != std::string::npos ||
                        verify.out.find("unreadable") != std::string::npos || !verify.err.empty())
                << verify.out;
        }
        fs::remove_all(fs::path(db).parent_path());
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, FlippedByte, ::testing::Range(0u, kShards));

TEST(Verify, ASoundStoreIsClean)
{
    const Result r = lagmctl({"verify", "--db", example_db()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "lagm_kvs_ptn0: 28 entries, 0 damaged");
    EXPECT_EQ(lines[1], "lagm_kvs_ptn1: 21 entries, 0 damaged");
    EXPECT_EQ(lines[2], "verified 2 databases, 49 entries: no damage found");
    const Result j = lagmctl({"verify", "--db", example_db(), "--json"});
    EXPECT_EQ(j.status, 0);
    EXPECT_NE(j.out.find("\"clean\": true"), std::string::npos) << j.out;
}

TEST(Verify, NoStoreIsBadInput)
{
    const Result r = lagmctl({"verify", "--db", fresh_dir("empty") + "/none"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no database in"), std::string::npos) << r.err;
}

// A load the store refuses says why, after the code.
TEST(StoreFailure, ALoadThatFailsCarriesTheStoresCause)
{
    const std::string db = fresh_dir("dbs_full") + "/db";
    const Result r = lagmctl({"load", "--db", db, source_path("examples/switch.json")}, "", {"LAGM_KVS_MAX_DBS=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lagmctl: writing the databases in " + db +
                         " failed (0x411a0003: mdb_dbi_open of lagm_kvs_ptn1 in " + db +
                         ": MDB_DBS_FULL: Environment maxdbs limit reached); nothing was written\n");
}

// Each way the store can fail names the path and the LMDB or system
// reason beside the code; a failed load leaves the store as it was.
TEST(StoreFailure, TheMessageNamesThePathAndTheReason)
{
    const std::string example = source_path("examples/switch.json");
    const std::string foreign = fresh_dir("foreign") + "/db";
    fs::create_directories(foreign);
    std::string noise(64 * 1024, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + 7);
    write_file(foreign + "/data.mdb", noise);
    // Three old-layout partitions of every channel number outgrow a 1 MiB map.
    std::string every_channel = R"({"partitions": [)";
    for (int p = 0; p < 3; ++p) {
        every_channel +=
            std::string(p ? "," : "") + R"({"layout": "old", "partition": )" + std::to_string(p) + R"(, "channels": [)";
        for (int n = 0; n <= 4095; ++n)
            every_channel += (n ? "," : "") + std::string(R"({"mode": "on", "channel": )") + std::to_string(n) + "}";
        every_channel += "]}";
    }
    every_channel += "]}";
    const std::string small_map = fresh_dir("map") + "/db";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> env;
        std::vector<std::string> fragments;
    };
    std::vector<Case> cases = {
        {{"show", "--db", foreign},
         "",
         {},
         {"opening lagm_kvs_ptn0 failed: 0x411a0003: mdb_env_open in " + foreign +
          ": MDB_INVALID: File is not an LMDB file"}},
        {{"load", "--db", foreign, example},
         "",
         {},
         {"reading lagm_kvs_ptn0 in " + foreign + " failed: 0x411a0003: mdb_env_open in " + foreign + ": MDB_INVALID"}},
        {{"load", "--db", small_map, "-"},
         every_channel,
         {"LAGM_KVS_MAP_SIZE=1048576"},
         {"writing the databases in " + small_map + " failed (0x411a0003: mdb_put of lagm_kvs_ptn",
          "in " + small_map + ": MDB_MAP_FULL", "); nothing was written"}},
    };
    const std::string read_only = fresh_dir("ro") + "/db";
    if (geteuid() != 0) {  // permissions do not stop root
        fs::create_directories(read_only);
        fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({{"load", "--db", read_only, example}, "", {}, {read_only, "Permission denied"}});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const std::string before = fs::exists(c.args[2] + "/data.mdb") ? read_file(c.args[2] + "/data.mdb") : "";
        const Result r = lagmctl(c.args, c.input, c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        for (const std::string &f : c.fragments)
            EXPECT_NE(r.err.find(f), std::string::npos) << "wanted " << f << " in " << r.err;
        if (!before.empty()) {
            EXPECT_TRUE(same_bytes(read_file(c.args[2] + "/data.mdb"), before)) << "the store changed";
        }
    }
    // The load that failed for want of room wrote no channel.
    const Result after = lagmctl({"show", "--db", small_map});
    EXPECT_EQ(after.status, 2) << after.out;
}

// A data file of no bytes is no store: every reading command fails with
// that cause, and the file stays as it was (a read used to make it a new
// empty store, which verify then found clean).
TEST(Damage, AnEmptyDataFileIsNoStoreAndStaysEmpty)
{
    const std::string db = fresh_dir("zero") + "/db";
    fs::create_directories(db);
    write_file(db + "/data.mdb", "");
    const std::vector<std::vector<std::string>> commands = {
        {"show"}, {"show", "--json"}, {"dump"}, {"verify"}, {"export"}};
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        args.insert(args.end(), {"--db", db});
        const Result r = lagmctl(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(db + "/data.mdb is empty (0 bytes)"), std::string::npos) << r.err;
    }
    EXPECT_EQ(fs::file_size(db + "/data.mdb"), 0u);
    EXPECT_FALSE(fs::exists(db + "/lock.mdb"));
}

#ifdef KVS_PEER
// A store that holds databases, none of them a partition's, has nothing
// for the library's readers: verify fails.
TEST(Verify, AStoreWithoutPortChannelDatabasesFails)
{
    const std::string db = fresh_dir("others") + "/db";
    const char *emulator = std::getenv("LAGM_EMULATOR"); // a cross build's
    ASSERT_EQ(std::system(("LAGM_KVS_BACKEND=lmdb LAGM_KVS_DIR='" + db + "' " +
                           (emulator != nullptr ? std::string(emulator) + " " : std::string()) +
                           KVS_PEER " reload settings 1 1 >/dev/null")
                              .c_str()),
              0);
    const Result r = lagmctl({"verify", "--db", db});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    // Its entries are no records either.
    EXPECT_EQ(lines.back(), "verified 1 database, 41 entries: 41 damaged entries, 0 databases unreadable; "
                            "no port-channel database (lagmctl load FILE writes them)");
    const Result j = lagmctl({"verify", "--db", db, "--json"});
    EXPECT_EQ(j.status, 1);
    EXPECT_NE(j.out.find("\"port_channel_database_count\": 0"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"clean\": false"), std::string::npos) << j.out;
}
#endif

// A reader that does not own the store reads it with read access to
// data.mdb and write access to lock.mdb; a directory it may not look into
// is said to be one, never "no database".
TEST(Permissions, AnotherUserReadsAndAClosedDirectoryIsNamed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root to become one";
    if (std::getenv("LAGM_EMULATOR") != nullptr) GTEST_SKIP() << "setpriv runs native programs only";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv (util-linux)";
    const std::string top = fresh_dir("shared"), db = top + "/db";
    fs::create_directories(db);
    fs::copy_file(example_db() + "/data.mdb", db + "/data.mdb");
    ASSERT_EQ(lagmctl({"show", "--db", db}).status, 0); // makes lock.mdb
    for (const std::string &d : {scratch_dir(), top, db}) ::chmod(d.c_str(), 0755);
    ::chmod((db + "/data.mdb").c_str(), 0644);
    ::chmod((db + "/lock.mdb").c_str(), 0666);
    const std::string before = read_file(db + "/data.mdb");
    auto as_nobody = [&](const std::string &command) {
        return run_host("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", LAGMCTL_BIN, command,
                                             "--db", db});
    };
    for (const char *command : {"show", "dump", "verify"}) {
        SCOPED_TRACE(command);
        const Result r = as_nobody(command);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(read_file(db + "/data.mdb"), before);
    ::chmod(db.c_str(), 0700);
    const Result r = as_nobody("show");
    ::chmod(db.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot look into " + db + ": Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no database"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lagmctl_test
