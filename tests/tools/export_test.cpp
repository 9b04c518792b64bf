// export: the store written back out as a description. The round trip
// (export, load into a fresh store) gives the same full dumps; content a
// description cannot express makes export fail naming the entry, with
// nothing written; load checks the description's format_version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_writer.h"
#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

namespace fs = std::filesystem;
namespace writer = lagm::writer;
using nlohmann::json;

uint32_t channel(uint16_t n) { return 0x16000000u | uint32_t{n} << 10; }
uint32_t port(uint32_t slot, uint32_t p) { return 0x06000000u | slot << 17 | p << 10; }

// The full dump of every partition a description names.
std::string dumps(const std::string &db, const json &description)
{
    std::string out;
    for (const json &p : description["partitions"]) {
        const Result r = lagmctl({"dump", "--json", "--db", db, "--partition", p["partition"].dump()});
        EXPECT_EQ(r.status, 0) << r.err;
        out += r.out;
    }
    return out;
}

TEST(Export, LoadingTheExportGivesTheSameDatabases)
{
    for (const std::string &db : {example_db(), layouts_db()}) {
        SCOPED_TRACE(db);
        const Result exported = lagmctl({"export", "--db", db});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.err, "");
        const json description = json::parse(exported.out);
        EXPECT_EQ(description["format_version"], 1);
        EXPECT_EQ(description["partitions"].size(), 2u);

        const std::string file = fresh_dir("export") + "/exported.json";
        write_file(file, exported.out);
        const std::string again = fresh_dir("reloaded") + "/db";
        const Result loaded = lagmctl({"load", "--db", again, file});
        ASSERT_EQ(loaded.status, 0) << loaded.err;
        EXPECT_EQ(dumps(again, description), dumps(db, description));
        // And the reloaded store exports to the same description.
        EXPECT_EQ(lagmctl({"export", "--db", again}).out, exported.out);
    }
}

// The example's own description and its export describe the same
// channels: the comments go, defaults are left out, the rest stays.
TEST(Export, WritesWhatTheDescriptionSaid)
{
    const json original = json::parse(read_file(source_path("examples/switch.json")));
    const json exported = json::parse(lagmctl({"export", "--db", example_db(), "--compact"}).out);
    ASSERT_EQ(exported["partitions"].size(), original["partitions"].size());
    for (size_t p = 0; p < original["partitions"].size(); ++p) {
        const json &want = original["partitions"][p];
        const json &got = exported["partitions"][p];
        EXPECT_EQ(got["partition"], want["partition"]);
        EXPECT_EQ(got["layout"], want["layout"]);
        ASSERT_EQ(got["channels"].size(), want["channels"].size());
        for (size_t c = 0; c < want["channels"].size(); ++c) {
            json w = want["channels"][c];
            w.erase("comment");
            EXPECT_EQ(got["channels"][c], w) << "partition " << p << " channel " << w["channel"];
        }
    }
}

TEST(Export, PartitionOptionExportsThatPartitionOnly)
{
    const Result r = lagmctl({"export", "--db", example_db(), "--partition", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json description = json::parse(r.out);
    ASSERT_EQ(description["partitions"].size(), 1u);
    EXPECT_EQ(description["partitions"][0]["partition"], 1);
    const Result none = lagmctl({"export", "--db", example_db(), "--partition", "7"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no database for partition 7"), std::string::npos) << none.err;
}

// A store this process writes: the directory is chosen once per process,
// so each case replaces the databases' whole content.
const std::string &lossy_dir()
{
    static const std::string dir = [] {
        const std::string d = fresh_dir("lossy") + "/db";
        if (kvs_admin_use_backend("lmdb") != 0 || kvs_admin_use_dir(d.c_str()) != 0)
            throw std::runtime_error("cannot open an LMDB store in " + d);
        return d;
    }();
    return dir;
}

writer::Channel good_channel()
{
    writer::Channel ch;
    ch.pc_if_index = channel(10);
    ch.mode = 5;
    ch.members = {{port(1, 1), 1, 1, 0}, {port(1, 2), 0x40, 3, 1}};
    return ch;
}

writer::Entries v2_entries(const std::vector<writer::Channel> &channels)
{
    writer::Entries out;
    if (writer::database_entries(writer::Layout::version_2, channels, out) != 0) ADD_FAILURE() << "writer failed";
    return out;
}

writer::Bytes key(uint8_t kind, uint32_t value)
{
    const auto k = writer::record_key(kind, value);
    return writer::Bytes(k.begin(), k.end());
}

void put(writer::Entries &entries, uint8_t kind, uint32_t key_value, writer::Bytes value)
{
    entries.push_back({writer::record_key(kind, key_value), std::move(value)});
}

// Replaces the entry under key k (which must be there) by value.
void replace(writer::Entries &entries, const writer::Bytes &k, writer::Bytes value)
{
    for (writer::Entry &e : entries)
        if (writer::Bytes(e.key.begin(), e.key.end()) == k) {
            e.value = std::move(value);
            return;
        }
    ADD_FAILURE() << "no such entry";
}

// A change to partition 0: channel 10 stored as change makes it.
std::function<void(writer::Entries &)> stored_as(std::function<void(writer::Channel &)> change)
{
    return [change](writer::Entries &e) {
        writer::Channel ch = good_channel();
        change(ch);
        writer::Bytes payload;
        writer::v2_payload(std::span(&ch, 1), payload);
        replace(e, key(LAGM_KVS_KEY_PC_INFO_V2, channel(10)), payload);
    };
}

std::string hex(const writer::Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) out += {digits[v >> 4], digits[v & 15]};
    return out;
}

TEST(Export, ContentADescriptionCannotExpressFailsNamingTheEntry)
{
    const std::string &dir = lossy_dir();  // before the first store call
    const struct {
        const char *what;
        std::function<void(writer::Entries &)> damage;  // applied to a sound partition 0
        std::string entry;                               // the key named, in hex
        const char *message;
    } cases[] = {
        {"an unknown kind", [](writer::Entries &e) { put(e, 0x99, 7, {1, 2, 3}); }, hex(key(0x99, 7)),
         "unknown kind 0x99"},
        {"a membership entry of no member",
         [](writer::Entries &e) {
             writer::Bytes v;
             writer::membership_value(channel(10), v);
             put(e, LAGM_KVS_KEY_PC_MBR_MAP, port(1, 9), v);
         },
         hex(key(LAGM_KVS_KEY_PC_MBR_MAP, port(1, 9))), "nothing in a version-2-layout description writes it"},
        {"an old-layout record beside the version-2 ones",
         [](writer::Entries &e) {
             writer::Channel ch = good_channel();
             ch.pc_if_index = channel(11);
             ch.members.clear();
             writer::channel_old_entries(ch, e);
         },
         hex(key(LAGM_KVS_KEY_PC_INFO, channel(11))), "nothing in a version-2-layout description writes it"},
        {"two channels in one payload",
         [](writer::Entries &e) {
             writer::Channel other = good_channel();
             other.pc_if_index = channel(12);
             other.members = {};
             const writer::Channel both[] = {good_channel(), other};
             writer::Bytes payload;
             writer::v2_payload(both, payload);
             replace(e, key(LAGM_KVS_KEY_PC_INFO_V2, channel(10)), payload);
         },
         hex(key(LAGM_KVS_KEY_PC_INFO_V2, channel(10))), "its payload holds 2 records"},
        {"a member that is no port", stored_as([](writer::Channel &ch) { ch.members[1].if_index = channel(3); }),
         hex(key(LAGM_KVS_KEY_PC_INFO_V2, channel(10))), "member 1 is port-channel3, not a port"},
        {"a record of another partition", stored_as([](writer::Channel &ch) { ch.ptn_id = 3; }),
         hex(key(LAGM_KVS_KEY_PC_INFO_V2, channel(10))), "its record says partition 3"},
        {"a membership entry with an element the readers pass over",
         [](writer::Entries &e) {
             const writer::Tlv elements[] = {{1, {0}}, {2, writer::u32_bytes(channel(10))}};
             writer::Bytes value;
             writer::tlv_array(elements, value);
             replace(e, key(LAGM_KVS_KEY_PC_MBR_MAP, port(1, 1)), value);
         },
         hex(key(LAGM_KVS_KEY_PC_MBR_MAP, port(1, 1))), "its value is not the one its description loads into"},
        {"a value that does not decode",
         [](writer::Entries &e) { replace(e, key(LAGM_KVS_KEY_PC_INFO_V2, channel(10)), {0, 0, 0, 3}); },
         hex(key(LAGM_KVS_KEY_PC_INFO_V2, channel(10))), "undecodable v2 payload"},
        {"a membership entry missing",
         [](writer::Entries &e) {
             const writer::Bytes k = key(LAGM_KVS_KEY_PC_MBR_MAP, port(1, 2));
             std::erase_if(e, [&](const writer::Entry &x) { return writer::Bytes(x.key.begin(), x.key.end()) == k; });
         },
         hex(key(LAGM_KVS_KEY_PC_MBR_MAP, port(1, 2))), "is missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writer::Entries entries = v2_entries({good_channel()});
        c.damage(entries);
        const writer::Database db[] = {{"lagm_kvs_ptn0", entries}};
        ASSERT_EQ(writer::replace_databases(db), 0u);
        const Result r = lagmctl({"export", "--db", dir});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "a lossy description was written";
        // One line of lagmctl's, after any the library's refusing operations print.
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.starts_with("lagmctl:"); }),
                  1) << r.err;
        EXPECT_EQ(lines.back().rfind("lagmctl: export: lagm_kvs_ptn0: entry " + c.entry, 0), 0u) << r.err;
        EXPECT_NE(lines.back().find(c.message), std::string::npos) << r.err;
    }
    // The same database, sound, exports; a database of no partition does not.
    writer::Database db[] = {{"lagm_kvs_ptn0", v2_entries({good_channel()})}, {"lagm_other", {}}};
    ASSERT_EQ(writer::replace_databases(db), 0u);
    const Result sound = lagmctl({"export", "--db", dir});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(json::parse(sound.out)["partitions"][0]["channels"][0]["members"][1],
              json::parse(R"({"name": "Ethernet1/2", "state": "suspended", "membership": "configured", "rbh": 1})"));
    put(db[1].entries, LAGM_KVS_KEY_PC_INFO_V2, channel(10), {});
    ASSERT_EQ(writer::replace_databases(db), 0u);
    const Result foreign = lagmctl({"export", "--db", dir});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.out, "");
    EXPECT_NE(foreign.err.find("database lagm_other belongs to no partition"), std::string::npos) << foreign.err;
}

// load takes a description of format 1, or one that does not say, and
// refuses any other, leaving the store as it was.
TEST(FormatVersion, LoadChecksIt)
{
    const std::string db = fresh_dir("format") + "/db";
    ASSERT_EQ(lagmctl({"load", "--db", db, source_path("tests/tools/layouts.json")}).status, 0);
    const std::string before = read_file(db + "/data.mdb");
    json example = json::parse(read_file(source_path("examples/switch.json")));
    const struct {
        json version;
        const char *message;
    } refused[] = {
        {2, "/format_version: format_version 2 is not supported (this lagmctl reads format_version 1)"},
        {0, "/format_version: format_version 0 is not supported"},
        {"1", "/format_version: format_version \"1\" is not supported"},
        {nullptr, "/format_version: format_version null is not supported"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.version.dump());
        example["format_version"] = c.version;
        const std::string file = fresh_dir("format") + "/bad.json";
        write_file(file, example.dump());
        const Result r = lagmctl({"load", "--db", db, file});
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(file + ": " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(db + "/data.mdb"), before) << "the store changed";
    }
    example["format_version"] = 1;
    const std::string file = fresh_dir("format") + "/good.json";
    write_file(file, example.dump());
    const Result r = lagmctl({"load", "--db", db, file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(db + "/data.mdb"), before);
}

}  // namespace
// LAGM_PTN_ID makes export write that partition only, and export says so:
// a backup of one partition is never taken for the whole store unawares.
TEST(Export, APartitionFromTheEnvironmentIsSaid)
{
    const Result by_env = lagmctl({"export", "--db", example_db()}, "", {"LAGM_PTN_ID=1"});
    EXPECT_EQ(by_env.status, 0) << by_env.err;
    EXPECT_EQ(by_env.err, "lagmctl: exporting partition 1 only, as LAGM_PTN_ID says (unset it for every partition)\n");
    const json exported = json::parse(by_env.out);
    ASSERT_EQ(exported["partitions"].size(), 1u);
    EXPECT_EQ(exported["partitions"][0]["partition"], 1);
    const Result by_option = lagmctl({"export", "--partition", "1", "--db", example_db()});
    EXPECT_EQ(by_option.status, 0);
    EXPECT_EQ(by_option.err, "");
    EXPECT_EQ(by_option.out, by_env.out);
}

}  // namespace lagmctl_test
