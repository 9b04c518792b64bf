// The exporter against a database with damaged entries, written by this
// process straight into an LMDB store: the sound channels are served as
// before, the damaged entries are left out, and what the TLV engine and
// the exporter say about them reaches the log once, not once per scrape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exporter_run.h"
#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_writer.h"
#include "lagmctl_run.h"

namespace exporter_test {
namespace {

namespace fs = std::filesystem;
namespace writer = lagm::writer;

uint32_t channel(uint16_t n) { return 0x16000000u | uint32_t{n} << 10; }

// The example switch, and in partition 0 two entries that do not decode:
// channel 300's payload cut short, channel 301's count claiming three
// records that are not there.
std::string damaged_db()
{
    const std::string dir = lagmctl_test::fresh_dir("damaged") + "/db";
    if (lagmctl_test::lagmctl({"load", "--db", dir, lagmctl_test::source_path("examples/switch.json")}).status != 0 ||
        kvs_admin_use_backend("lmdb") != 0 || kvs_admin_use_dir(dir.c_str()) != 0)
        throw std::runtime_error("cannot make the example store in " + dir);
    writer::Channel one;
    one.pc_if_index = channel(300);
    one.mode = 5;
    writer::Bytes cut;
    uint32_t rc = writer::v2_payload(std::span(&one, 1), cut);
    cut.resize(20);
    rc |= writer::write_entry("lagm_kvs_ptn0", LAGM_KVS_KEY_PC_INFO_V2, channel(300), cut);
    const uint8_t three[] = {0, 0, 0, 3};
    rc |= writer::write_entry("lagm_kvs_ptn0", LAGM_KVS_KEY_PC_INFO_V2, channel(301), three);
    if (rc != 0) throw std::runtime_error("writing the damaged entries failed");
    return dir;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ExporterDamage, DamagedEntriesAreLeftOutAndLoggedOnce)
{
    const std::string db = damaged_db();
    Exporter e({"--db", db});
    Series first;
    for (int scrape = 0; scrape < 4; ++scrape) {
        const Answer a = get(e.port(), "/metrics");
        ASSERT_EQ(a.status, 200);
        const Series s = parse_exposition(a.body);
        if (scrape == 0) first = s;
        EXPECT_EQ(partition_series(s, "0"), partition_series(first, "0"));
    }
    // What lagmctl shows, the damaged entries apart (lagmctl lists them
    // as records of no channel; the exporter leaves them out).
    for (int p : {0, 1}) {
        Series expected = expected_from_lagmctl(lagmctl_test::example_db(), p);
        EXPECT_EQ(partition_series(first, std::to_string(p)), expected) << "partition " << p;
    }

    const std::vector<std::string> lines = lagmctl_test::lines_of(e.log());
    size_t engine_lines = 0;
    for (const std::string &line : lines) {
        // Every line is the exporter's, the engine's ones too.
        EXPECT_EQ(line.rfind("lagm-exporter: ", 0), 0u) << line;
        EXPECT_EQ(count_of(e.log(), line + "\n"), 1u) << "logged more than once: " << line;
        if (line.find(": ERR 0x") != std::string::npos) {
            ++engine_lines;
            EXPECT_EQ(line.rfind("lagm-exporter: partition 0: ", 0), 0u) << line;
        }
    }
    EXPECT_GT(engine_lines, 0u) << e.log();
    EXPECT_EQ(count_of(e.log(), "partition 0: 2 entries decode to no port-channel record"), 1u) << e.log();
}

// A store that is no store, or lacks a partition asked for, is down for
// those partitions; the exporter leaves the file as it found it.
TEST(ExporterStore, AnEmptyDataFileOrAMissingDatabaseIsDown)
{
    const std::string dir = lagmctl_test::fresh_dir("zero") + "/db";
    fs::create_directories(dir);
    lagmctl_test::write_file(dir + "/data.mdb", "");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> down, up; // partitions with lagm_up 0 / 1
        std::string logged;
        size_t times; // in the log
    };
    const Case cases[] = {
        // Once for each partition asked for, once for the listing of all.
        {{"--db", dir, "--partition", "0,1"}, {"0", "1"}, {}, "data.mdb is empty (0 bytes)", 2},
        {{"--db", dir}, {"0"}, {}, "data.mdb is empty (0 bytes)", 1}, // the own partition
        {{"--db", lagmctl_test::example_db(), "--partition", "1,5"}, {"5"}, {"1"},
         "partition 5: no database lagm_kvs_ptn5 in ", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        Exporter e(c.args);
        for (int scrape = 0; scrape < 2; ++scrape) {
            const Series s = parse_exposition(get(e.port(), "/metrics").body);
            for (const std::string &p : c.down) EXPECT_EQ(s.at("lagm_up{partition=\"" + p + "\"}"), 0) << p;
            for (const std::string &p : c.up) EXPECT_EQ(s.at("lagm_up{partition=\"" + p + "\"}"), 1) << p;
        }
        EXPECT_EQ(count_of(e.log(), c.logged), c.times) << e.log();
        EXPECT_EQ(e.stop(), 0);
    }
    EXPECT_EQ(fs::file_size(dir + "/data.mdb"), 0u);
    EXPECT_FALSE(fs::exists(dir + "/lock.mdb"));
}

// A restore (the store removed and written again) under a running
// exporter: the next scrape serves the restored state.
TEST(ExporterStore, TheNextScrapeAfterARestoreServesTheRestoredStore)
{
    const std::string top = lagmctl_test::fresh_dir("restore"), dir = top + "/db";
    fs::create_directories(dir);
    fs::copy_file(lagmctl_test::example_db() + "/data.mdb", dir + "/data.mdb");
    Exporter e({"--db", dir, "--partition", "0,1"});
    const Series before = parse_exposition(get(e.port(), "/metrics").body);
    EXPECT_EQ(partition_series(before, "0"), expected_from_lagmctl(lagmctl_test::example_db(), 0));
    fs::remove_all(dir);
    fs::create_directories(top + "/new");
    fs::copy_file(lagmctl_test::layouts_db() + "/data.mdb", top + "/new/data.mdb");
    fs::rename(top + "/new", dir);
    const Series after = parse_exposition(get(e.port(), "/metrics").body);
    // Partition 1 of the restored store: another channel in the
    // version-2 layout.
    const Series expected = expected_from_lagmctl(lagmctl_test::layouts_db(), 1);
    EXPECT_NE(expected, partition_series(before, "1"));
    EXPECT_EQ(partition_series(after, "1"), expected);
    EXPECT_EQ(e.stop(), 0);
}

}  // namespace
}  // namespace exporter_test
