// A database with malformed entries, written by this process straight into
// an LMDB store: lagmctl reads it without crashing, dump names what does not
// decode, and the queries' refusals come back as one-line answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_writer.h"
#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

namespace writer = lagm::writer;

uint32_t channel(uint16_t n) { return 0x16000000u | uint32_t{n} << 10; }
uint32_t port(uint32_t slot, uint32_t p) { return 0x06000000u | slot << 17 | p << 10; }

// One database per process: the store's directory is chosen once.
const std::string &hostile_db()
{
    static const std::string db = [] {
        const std::string dir = fresh_dir("hostile") + "/db";
        const char *name = "lagm_kvs_ptn0";
        if (kvs_admin_use_backend("lmdb") != 0 || kvs_admin_use_dir(dir.c_str()) != 0)
            throw std::runtime_error("cannot open an LMDB store in " + dir);
        writer::Channel good;
        good.pc_if_index = channel(10);
        good.mode = 5;
        good.members = {{port(1, 1), 1, 1, 0}, {port(1, 2), 0x40, 1, 1}};
        writer::Bytes payload;
        uint32_t rc = writer::write_markers(name, writer::kMarkerPcMbrMap | writer::kMarkerVersion2);
        rc |= writer::write_channel_v2(name, good);
        rc |= writer::v2_payload(std::span(&good, 1), payload);
        // Channel 11: the payload cut short; channel 14: its count says 3.
        payload.resize(20);
        rc |= writer::write_entry(name, LAGM_KVS_KEY_PC_INFO_V2, channel(11), payload);
        const uint8_t three[] = {0, 0, 0, 3};
        rc |= writer::write_entry(name, LAGM_KVS_KEY_PC_INFO_V2, channel(14), three);
        // Ethernet1/9: a TLV array that announces 5 elements and holds none.
        const uint8_t five[] = {0, 0, 0, 5};
        rc |= writer::write_entry(name, LAGM_KVS_KEY_PC_MBR_MAP, port(1, 9), five);
        // Old-layout records of 100 and 200 bytes, an unknown kind, a short key.
        const std::vector<uint8_t> short_rec(100, 0xee), long_rec(200, 0x11);
        rc |= writer::write_entry(name, LAGM_KVS_KEY_PC_INFO, channel(12), short_rec);
        rc |= writer::write_entry(name, LAGM_KVS_KEY_PC_INFO, channel(13), long_rec);
        const uint8_t abc[] = {'a', 'b', 'c'};
        rc |= writer::write_entry(name, 0x99, 7, abc);
        rc |= static_cast<uint32_t>(kvs_admin_put(name, abc, 3, abc, 3));
        if (rc != 0) throw std::runtime_error("writing the hostile database failed");
        return dir;
    }();
    return db;
}

Result read(const std::vector<std::string> &args)
{
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--db", hostile_db()});
    return lagmctl(a);
}

TEST(Hostile, DumpNamesWhatDoesNotDecode)
{
    const Result r = read({"dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    auto line_of = [&](const std::string &key) {
        for (const std::string &l : lines)
            if (l.rfind(key, 0) == 0) return l;
        return std::string();
    };
    EXPECT_NE(line_of("4100000016002c00").find("undecodable v2 payload"), std::string::npos) << r.out;
    EXPECT_NE(line_of("4100000016003800").find("undecodable v2 payload"), std::string::npos) << r.out;
    EXPECT_NE(line_of("3a00000006022400").find("malformed TLV array 00000005"), std::string::npos) << r.out;
    EXPECT_NE(line_of("3700000016003000").find("(100 bytes stored)"), std::string::npos) << r.out;
    EXPECT_NE(line_of("3700000016003400").find("(200 bytes stored)"), std::string::npos) << r.out;
    EXPECT_NE(line_of("9900000000000007").find("kind 0x99 0x7"), std::string::npos) << r.out;
    EXPECT_NE(line_of("616263").find("malformed key"), std::string::npos) << r.out;
    EXPECT_NE(line_of("4100000016002800").find("port-channel10 ptn 0 mode active num_members 2"), std::string::npos)
        << r.out;
    const Result j = read({"dump", "--json"});
    EXPECT_EQ(j.status, 0) << j.err;
}

TEST(Hostile, QueriesAnswerOrRefuseInOneLine)
{
    const std::vector<std::vector<std::string>> commands = {
        {"show"},
        {"show", "port-channel10"},
        {"show", "port-channel11"},
        {"show", "port-channel14"},
        {"port", "Ethernet1/9"},
        {"port", "Ethernet1/1"},
        {"members", "port-channel11", "--all"},
        {"lacp"},
        {"free"},
        {"slot", "1"},
        {"tcx", "port-channel11"},
        {"rbh", "port-channel14", "0"},
    };
    for (const std::vector<std::string> &c : commands) {
        SCOPED_TRACE(c[0] + (c.size() > 1 ? " " + c[1] : ""));
        const Result r = read(c);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        // lagmctl's own line, when it fails; the record operations report
        // the stored bytes they refuse in their own lines.
        size_t own = 0;
        for (const std::string &line : lines_of(r.err)) {
            if (line.rfind("lagmctl: ", 0) == 0)
                ++own;
            else
                EXPECT_NE(line.find(": ERR 0x"), std::string::npos) << line;
        }
        EXPECT_EQ(own, r.status == 0 ? 0u : 1u) << r.err;
    }
    // The good channel still reads in full.
    const Result good = read({"show", "port-channel10"});
    EXPECT_NE(good.out.find("Ethernet1/2        0x06020800 suspended (0x40)"), std::string::npos) << good.out;
    // A stored value from which the record read decodes nothing answers 0
    // and leaves the caller's record alone: not a record to show.
    const Result undecodable = read({"show", "port-channel11"});
    EXPECT_EQ(undecodable.status, 1);
    EXPECT_NE(undecodable.err.find("lagmctl: port-channel11: the stored record does not decode"), std::string::npos)
        << undecodable.err;
    // The enumeration lists what it could not decode as records naming no
    // port-channel; they come last, without a channel number.
    const std::vector<std::string> shown = lines_of(read({"show"}).out);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[3].rfind("10 ", 0), 0u) << shown[3];  // after the legend and the column names
    EXPECT_EQ(shown[4].rfind("-  ", 0), 0u) << shown[4];
    EXPECT_EQ(shown[5].rfind("-  ", 0), 0u) << shown[5];
    // A membership entry the library refuses is an answer it cannot give.
    const Result bad = read({"port", "Ethernet1/9"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("lookup of Ethernet1/9 failed: 0x402b0004"), std::string::npos) << bad.err;
}

// A dry run over stored records that read as no channel says so for each,
// and compares the channels that do read.
TEST(Hostile, DryRunSaysWhichStoredRecordsItCannotCompare)
{
    const char *file = R"({"partitions": [{"partition": 0, "layout": "old", "channels": [
        {"channel": 10, "mode": "active", "members": [{"name": "Ethernet1/1", "state": "down"}]},
        {"channel": 11, "mode": "on"}, {"channel": 12, "mode": "on"}]}]})";
    const Result r = lagmctl({"load", "--dry-run", "--db", hostile_db(), "-"}, file);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[2], "    port-channels added 0, removed 2 (13-14), changed 3 (10-12), unchanged 0");
    lines.erase(lines.begin(), lines.begin() + 3);
    const std::vector<std::string> want = {
        "    port-channel10:",
        "      layout: v2 -> old",
        "      member Ethernet1/1: state up -> down",
        "      member Ethernet1/2 removed",
        "    port-channel11:",
        "      the stored record reads as no channel (undecodable v2 payload (0x1)); its fields are not compared",
        "    port-channel12:",
        "      the stored record reads as no channel (100 bytes, not a 170-byte record); its fields are not compared",
    };
    EXPECT_EQ(lines, want) << r.out;
    const Result j = lagmctl({"load", "--dry-run", "--json", "--db", hostile_db(), "-"}, file);
    ASSERT_EQ(j.status, 0) << j.err;
    const auto changed = nlohmann::json::parse(j.out)["loaded"][0]["changes"]["changed_channels"];
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_FALSE(changed[0].contains("error"));
    EXPECT_EQ(changed[1]["error"], "the stored record reads as no channel: undecodable v2 payload (0x1)");
    EXPECT_FALSE(changed[1].contains("fields"));
}

// verify lists every entry that does not decode as its kind's format.
TEST(Hostile, VerifyListsTheDamagedEntries)
{
    const Result r = lagmctl({"verify", "--db", hostile_db()});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    const std::vector<std::string> want = {
        "lagm_kvs_ptn0: 12 entries, 7 damaged",
        "  3700000016003000: 100 bytes stored, the record has 170",
        "  3700000016003400: 200 bytes stored, the record has 170",
        "  3a00000006022400: malformed TLV array",
        "  4100000016002c00: undecodable v2 payload (0x1)",
        "  4100000016003800: undecodable v2 payload (0x1)",
        "  616263: malformed key",
        "  9900000000000007: unknown kind 0x99",
        "verified 1 database, 12 entries: 7 damaged entries, 0 databases unreadable",
    };
    EXPECT_EQ(lines, want) << r.out;
}

}  // namespace
}  // namespace lagmctl_test
