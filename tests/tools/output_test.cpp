// Every read command against the example database, compared with the
// expected output kept in tests/tools/expected/ (text and JSON), and the
// answers checked against the example's own description.
//
// LAGMCTL_UPDATE_EXPECTED=1 rewrites the expected files that differ from
// the current output and fails naming each (review the diff before
// committing it).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

using nlohmann::json;

struct Expected {
    const char *file;  // under tests/tools/expected/
    std::vector<std::string> args;
    bool layouts = false;  // against layouts.json instead of the example
};

const Expected kExpected[] = {
    {"show.txt", {"show"}},
    {"show.json", {"show", "--json"}},
    {"show_ptn1.txt", {"--partition", "1", "show"}},
    {"show_ptn1.json", {"show", "--partition", "1", "--json"}},
    {"show_pc10.txt", {"show", "port-channel10"}},
    {"show_pc10.json", {"show", "port-channel10", "--json"}},
    {"show_pc100.txt", {"show", "port-channel100"}},
    {"port_operational.txt", {"port", "Ethernet1/5"}},
    {"port_configured_only.txt", {"port", "Ethernet1/11"}},
    {"port_in_no_channel.txt", {"port", "Ethernet1/30"}},
    {"port_sub_interface.txt", {"port", "Ethernet1/14.100"}},
    {"port_other_partition.txt", {"port", "Ethernet1/33"}},
    {"port_ptn1.txt", {"--partition", "1", "port", "Ethernet1/44"}},
    {"port_hif.json", {"port", "Ethernet101/1/3", "--json"}},
    {"members.txt", {"members", "port-channel10"}},
    {"members_all.txt", {"members", "port-channel10", "--all"}},
    {"members_none.txt", {"members", "port-channel200"}},
    {"members_hif.json", {"members", "port-channel100", "--all", "--json"}},
    {"lacp.txt", {"lacp"}},
    {"lacp.json", {"lacp", "--json"}},
    {"lacp_ptn1.txt", {"--partition", "1", "lacp"}},
    {"free.txt", {"free"}},
    {"free_ptn1.txt", {"--partition", "1", "free"}},
    {"free_ptn1.json", {"--partition", "1", "free", "--json"}},
    {"slot1.txt", {"slot", "1"}},
    {"slot1_ptn1.txt", {"--partition", "1", "slot", "1"}},
    {"slot1.json", {"slot", "1", "--json"}},
    {"slot_empty.txt", {"slot", "2"}},
    {"sat_slot101.txt", {"sat-slot", "101"}},
    {"sat_slot102.json", {"sat-slot", "102", "--json"}},
    {"tcx_active.txt", {"tcx", "port-channel10"}},
    {"tcx_passive.txt", {"tcx", "port-channel11"}},
    {"tcx_on.txt", {"tcx", "port-channel20"}},
    {"tcx.json", {"tcx", "port-channel101", "--json"}},
    {"rbh.txt", {"rbh", "port-channel10", "1"}},
    {"rbh_sub_interface.txt", {"rbh", "port-channel20.7", "0"}},
    {"rbh.json", {"rbh", "port-channel100", "1", "--json"}},
    {"dump.txt", {"dump"}},
    {"dump.json", {"dump", "--json"}},
    {"dump_ptn1.txt", {"--partition", "1", "dump"}},
    // Several partitions: one answer per partition, in partition order.
    {"show_ptn0_1.txt", {"show", "--partition", "0,1"}},
    {"show_ptn0_1.json", {"show", "--partition", "0,1", "--json"}},
    {"schema.txt", {"schema"}},
    {"schema.json", {"schema", "--json"}},
    {"schema_kvs_info.txt", {"schema", "lagm_kvs_info"}},
    {"schema_pc_data.txt", {"schema", "lagm_kvs_info_pc_data_t"}},
    {"schema_lc_set.json", {"schema", "lagm_ipq_lc_set", "--json"}},
    // The old layout: no enumeration (show reads every channel number), the
    // port lookups scan the records.
    {"old_show.txt", {"show"}, true},
    {"old_show_pc3.txt", {"show", "port-channel3"}, true},
    {"old_show_pc3.json", {"show", "port-channel3", "--json"}, true},
    {"old_port.txt", {"port", "Ethernet2/2"}, true},
    {"old_port_configured_only.txt", {"port", "Ethernet2/3"}, true},
    {"old_members.txt", {"members", "port-channel3", "--all"}, true},
    {"old_lacp.txt", {"lacp"}, true},
    {"old_free.txt", {"free"}, true},
    {"old_slot.txt", {"slot", "2"}, true},
    {"old_dump.txt", {"dump"}, true},
    {"old_dump.json", {"dump", "--json"}, true},
    // Fields by name and a stored member count above the members listed.
    {"fields_show.txt", {"--partition", "1", "show"}, true},
    {"fields_show_pc9.txt", {"--partition", "1", "show", "port-channel9"}, true},
    {"fields_dump.json", {"--partition", "1", "dump", "--json"}, true},
};

// The database's path varies from run to run. Markers and the elements of
// membership entries hold native 32-bit values, whose bytes dump shows as
// hex: the expected files have a little-endian machine's, so on a
// big-endian one those bytes are reversed before the comparison.
std::string normalised(std::string text, const std::string &db)
{
    for (size_t at = text.find(db); at != std::string::npos; at = text.find(db, at)) text.replace(at, db.size(), "$DB");
    if constexpr (std::endian::native == std::endian::big) {
        static const std::regex native_hex(
            R"((marker, value |"format": "marker",\s*"hex": "|"length": 4,\s*"hex": ")([0-9a-f]{8}))");
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator m(text.begin(), text.end(), native_hex), end; m != end; ++m) {
            const std::string hex = (*m)[2];
            out.append(last, (*m)[2].first);
            for (size_t i = hex.size(); i >= 2; i -= 2) out.append(hex, i - 2, 2);
            last = (*m)[2].second;
        }
        out.append(last, text.cend());
        text = out;
    }
    return text;
}

// The output against its expected file. LAGMCTL_UPDATE_EXPECTED set: an
// expected file that differs (or is missing) is rewritten with the output,
// and the check fails naming it, so that a run which rewrote anything is
// never green; the files it left alone were compared as they were.
void expect_output(const std::string &file, const std::string &out)
{
    const std::string path = source_path("tests/tools/expected/" + file);
    const bool exists = std::filesystem::exists(path);
    if (std::getenv("LAGMCTL_UPDATE_EXPECTED") != nullptr && (!exists || read_file(path) != out)) {
        write_file(path, out);
        ADD_FAILURE() << "LAGMCTL_UPDATE_EXPECTED: rewrote " << path << " (review its diff)";
    } else {
        EXPECT_TRUE(exists) << "no expected output " << path;
        if (exists) {
            EXPECT_EQ(out, read_file(path)) << "expected output: " << path;
        }
    }
    if (file.ends_with(".json")) {
        EXPECT_TRUE(json::accept(out)) << file;
    }
}

void PrintTo(const Expected &e, std::ostream *os) { *os << e.file; }

class ExpectedOutput : public testing::TestWithParam<Expected> {};

TEST_P(ExpectedOutput, MatchesTheExpectedFile)
{
    const std::string &db = GetParam().layouts ? layouts_db() : example_db();
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--db", db});
    const Result r = lagmctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_output(GetParam().file, normalised(r.out, db));
}

std::string test_name(const testing::TestParamInfo<Expected> &info)
{
    std::string name = info.param.file;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Commands, ExpectedOutput, testing::ValuesIn(kExpected), test_name);

// --compact: the same answer as --json, on one line, format_version first.
// An answer that cannot be written is one line naming the error, exit 1;
// a load that committed before says so.
TEST(Output, WriteErrorsAreOneLineNamingThem)
{
    const std::string db = example_db();
    const std::vector<std::vector<std::string>> commands = {
        {"export"}, {"show"}, {"show", "--json"}, {"dump"}, {"schema"}, {"verify"}};
    for (const auto &args : commands) {
        std::vector<std::string> argv = args;
        argv.insert(argv.end(), {"--db", db});
        SCOPED_TRACE(args.front());
        const Result r = lagmctl_into("/dev/full", argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lagmctl: write error: No space left on device\n");
    }
    const std::string fresh = fresh_dir("full") + "/db";
    const Result r = lagmctl_into("/dev/full", {"load", "--db", fresh, source_path("examples/switch.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lagmctl: write error: No space left on device (the load was committed)\n");
    EXPECT_EQ(show_json(fresh, "0"), show_json(db, "0"));
}

TEST(Compact, IsTheJsonAnswerOnOneLine)
{
    using ordered = nlohmann::ordered_json;
    for (const Expected &e : kExpected) {
        if (!std::string(e.file).ends_with(".json")) continue;
        SCOPED_TRACE(e.file);
        std::vector<std::string> args = e.args;
        args.insert(args.end(), {"--db", e.layouts ? layouts_db() : example_db()});
        const Result pretty = lagmctl(args);
        std::replace(args.begin(), args.end(), std::string("--json"), std::string("--compact"));
        const Result compact = lagmctl(args);
        ASSERT_EQ(compact.status, 0) << compact.err;
        ASSERT_EQ(lines_of(compact.out).size(), 1u);
        const ordered answer = ordered::parse(compact.out);
        EXPECT_EQ(answer.begin().key(), "format_version");
        EXPECT_EQ(answer, ordered::parse(pretty.out));
    }
}

TEST(Load, ReportsWhatItWrote)
{
    const std::string db = fresh_dir("load") + "/db";
    for (const char *file : {"load.txt", "load.json"}) {
        std::vector<std::string> args{"load", "--db", db, source_path("examples/switch.json")};
        if (std::string(file).ends_with(".json")) args.push_back("--json");
        const Result r = lagmctl(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        expect_output(file, normalised(r.out, db));
    }
}

// The answers of show agree with the example's description, field by
// field: what load wrote is what the library reads back.
TEST(Example, ShowGivesBackWhatTheDescriptionSays)
{
    const json example = json::parse(read_file(source_path("examples/switch.json")));
    const std::map<std::string, int> states = {{"up", 1}, {"suspended", 0x40}, {"down", 0}};
    size_t channels = 0;
    for (const json &p : example["partitions"]) {
        const std::string ptn = std::to_string(p["partition"].get<int>());
        const Result r = lagmctl({"show", "--json", "--partition", ptn, "--db", example_db()});
        ASSERT_EQ(r.status, 0) << r.err;
        const json shown = json::parse(r.out);
        EXPECT_EQ(shown["partition"], p["partition"]);
        EXPECT_EQ(shown["database"], "lagm_kvs_ptn" + ptn);
        ASSERT_EQ(shown["port_channels"].size(), p["channels"].size()) << "partition " << ptn;
        for (size_t i = 0; i < p["channels"].size(); ++i) {
            const json &want = p["channels"][i];
            const json &got = shown["port_channels"][i];  // both in channel order
            SCOPED_TRACE("partition " + ptn + " channel " + want["channel"].dump());
            EXPECT_EQ(got["channel"], want["channel"]);
            EXPECT_EQ(got["name"], "port-channel" + want["channel"].dump());
            EXPECT_EQ(got["mode"], want["mode"]);
            EXPECT_EQ(got["partition"], p["partition"]);
            ASSERT_EQ(got["members"].size(), want["members"].size());
            EXPECT_EQ(got["num_members"], want["members"].size());
            EXPECT_EQ(got["total_members"], want["members"].size());
            size_t active = 0;
            for (size_t m = 0; m < want["members"].size(); ++m) {
                const json &wm = want["members"][m];
                const json &gm = got["members"][m];
                EXPECT_EQ(gm["port"], wm["name"]);
                EXPECT_EQ(gm["state"], wm["state"]);
                EXPECT_EQ(gm["state_value"], states.at(wm["state"].get<std::string>()));
                EXPECT_EQ(gm["membership"], wm.value("membership", "operational"));
                EXPECT_EQ(gm["membership_value"], wm.value("membership", "operational") == "configured" ? 3 : 1);
                EXPECT_EQ(gm["rbh"], wm["rbh"]);
                active += wm["state"] == "up" ? 1 : 0;
            }
            // Active: state up, whatever the membership; up: any active member.
            EXPECT_EQ(got["active_members"], active);
            EXPECT_EQ(got["status"], active > 0 ? "up" : "down");
            ++channels;
        }
    }
    EXPECT_GE(channels, 12u);
}

// active, total, up and down as docs/json.md defines them: active is state
// 1 whatever the membership, total every entry listed, up any active member.
TEST(ChannelState, CountsAndStatusFollowTheDefinitions)
{
    const struct {
        int channel;
        json members;
        int active, total;
        const char *status;
    } cases[] = {
        {1, json::parse(R"([{"name": "Ethernet4/1", "state": "up", "membership": "configured"},
                            {"name": "Ethernet4/2", "state": "down"}])"), 1, 2, "up"},
        {2, json::parse(R"([{"name": "Ethernet4/3", "state": "suspended"},
                            {"name": "Ethernet4/4", "state": "suspended"}])"), 0, 2, "down"},
        {3, json::parse(R"([{"name": "Ethernet4/5", "state": 7}, {"name": "Ethernet4/6", "state": "up"},
                            {"name": "Ethernet4/7", "state": "up", "membership": 2}])"), 2, 3, "up"},
        {4, json::array(), 0, 0, "down"},
    };
    json channels = json::array();
    for (const auto &c : cases) channels.push_back({{"channel", c.channel}, {"mode", "on"}, {"members", c.members}});
    const std::string dir = fresh_dir("state");
    write_file(dir + "/state.json", json{{"partitions", {{{"partition", 0}, {"channels", channels}}}}}.dump());
    ASSERT_EQ(lagmctl({"load", "--db", dir + "/db", dir + "/state.json"}).status, 0);

    const Result shown = lagmctl({"show", "--json", "--db", dir + "/db"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const json list = json::parse(shown.out)["port_channels"];
    const std::vector<std::string> lines = lines_of(lagmctl({"show", "--db", dir + "/db"}).out);
    ASSERT_EQ(list.size(), std::size(cases));
    ASSERT_EQ(lines.size(), std::size(cases) + 3) << "heading, legend, column names, one line per channel";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE("channel " + std::to_string(c.channel));
        EXPECT_EQ(list[i]["active_members"], c.active);
        EXPECT_EQ(list[i]["total_members"], c.total);
        EXPECT_EQ(list[i]["status"], c.status);
        const std::regex row("^" + std::to_string(c.channel) + " +port-channel[0-9]+ +on +" + c.status + " +" +
                             std::to_string(c.active) + "/" + std::to_string(c.total) + " ");
        EXPECT_TRUE(std::regex_search(lines[3 + i], row)) << lines[3 + i];
    }
    EXPECT_EQ(lines[1].rfind("Flags: ", 0), 0u) << "the legend is above the table";
}

// Questions that have no answer: exit status 1, one line on standard error.
TEST(NoAnswer, ReportsOneLineWithStatus1)
{
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"show", "port-channel99"}, "port-channel99: no such port-channel in partition 0"},
        {{"members", "port-channel99"}, "port-channel99: no such port-channel"},
        {{"tcx", "port-channel99"}, "port-channel99: no such port-channel"},
        {{"rbh", "port-channel99", "0"}, "port-channel99: no such port-channel"},
        {{"rbh", "port-channel10", "2"}, "no active member with rbh 2"},  // Ethernet1/5 is suspended
        {{"rbh", "port-channel10", "256"}, "no active member with rbh 256"},
        {{"--partition", "1", "show", "port-channel10"}, "no such port-channel in partition 1"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--db", example_db()});
        const Result r = lagmctl(args);
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("lagmctl: ", 0), 0u) << r.err;
    }
}

// --partition and LAGM_PTN_ID name the same database.
TEST(Partition, OptionAndEnvironmentAgree)
{
    const Result by_option = lagmctl({"--partition", "1", "dump", "--db", example_db()});
    const Result by_env = lagmctl({"dump", "--db", example_db()}, "", {"LAGM_PTN_ID=1"});
    ASSERT_EQ(by_option.status, 0) << by_option.err;
    ASSERT_EQ(by_env.status, 0) << by_env.err;
    EXPECT_EQ(by_option.out, by_env.out);
    EXPECT_NE(by_option.out.find("lagm_kvs_ptn1"), std::string::npos);
    // The option wins over the environment.
    const Result both = lagmctl({"--partition", "0", "dump", "--db", example_db()}, "", {"LAGM_PTN_ID=1"});
    EXPECT_NE(both.out.find("lagm_kvs_ptn0"), std::string::npos);
    // --db and LAGM_KVS_DIR name the same directory.
    const Result by_dir_env = lagmctl({"--partition", "1", "dump"}, "", {"LAGM_KVS_DIR=" + example_db()});
    EXPECT_EQ(by_dir_env.out, by_option.out) << by_dir_env.err;
}

// A list of partitions, in each form it takes, answers as the partitions
// answer one at a time, in partition order: the texts one after another
// with an empty line between them, the JSON answers (without their
// format_version) in one array.
TEST(Partition, AListAnswersAsEachOfItsPartitionsAlone)
{
    const struct {
        std::vector<std::string> args;  // "CMD": the command word
        std::vector<std::string> env;
    } forms[] = {
        {{"--partition", "0,1", "CMD"}, {}},
        {{"--partition", "1,0", "CMD"}, {}},
        {{"CMD", "--partition=0x0,1"}, {}},
        {{"CMD", "--all-partitions"}, {}},
        // The list wins over the environment's partition.
        {{"CMD", "--partition", "0,1"}, {"LAGM_PTN_ID=1"}},
    };
    using ordered = nlohmann::ordered_json;
    const std::string db = example_db();
    for (const char *cmd : {"show", "lacp", "dump"}) {
        std::string text;
        ordered answers = ordered::array();
        for (const char *ptn : {"0", "1"}) {
            const Result one = lagmctl({cmd, "--partition", ptn, "--db", db});
            const Result one_json = lagmctl({cmd, "--partition", ptn, "--db", db, "--json"});
            ASSERT_EQ(one.status, 0) << one.err;
            ASSERT_EQ(one_json.status, 0) << one_json.err;
            text += (text.empty() ? "" : "\n") + one.out;
            ordered answer = ordered::parse(one_json.out);
            answer.erase("format_version");
            answers.push_back(answer);
        }
        for (const auto &f : forms) {
            std::vector<std::string> args = f.args;
            std::replace(args.begin(), args.end(), std::string("CMD"), std::string(cmd));
            args.insert(args.end(), {"--db", db});
            std::string shown;
            for (const std::string &a : args) shown += a + " ";
            SCOPED_TRACE(shown + (f.env.empty() ? "" : f.env[0]));
            const Result r = lagmctl(args, "", f.env);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, text);
            args.push_back("--compact");
            const Result j = lagmctl(args, "", f.env);
            ASSERT_EQ(j.status, 0) << j.err;
            EXPECT_EQ(j.out, ordered({{"format_version", 1}, {"partitions", answers}}).dump() + "\n");
        }
    }
}

// --all-partitions reads the partitions whose database holds entries, in
// partition order (the store lists lagm_kvs_ptn300 before lagm_kvs_ptn7);
// a partition loaded without entries has no database and is not read.
TEST(Partition, AllPartitionsAreThoseTheStoreHolds)
{
    const std::string dir = fresh_dir("all");
    const json file = {{"partitions",
                        {{{"partition", 7}, {"channels", {{{"channel", 3}, {"mode", "on"}}}}},
                         {{"partition", 300}, {"layout", "old"}, {"channels", {{{"channel", 4}, {"mode", "active"}}}}},
                         {{"partition", 2}, {"layout", "old"}, {"channels", json::array()}}}}};
    write_file(dir + "/three.json", file.dump());
    const Result loaded = lagmctl({"load", "--db", dir + "/db", dir + "/three.json"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const Result r = lagmctl({"show", "--all-partitions", "--json", "--db", dir + "/db"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json answer = json::parse(r.out);
    json partitions = json::array();
    for (const json &p : answer["partitions"]) partitions.push_back(p["partition"]);
    EXPECT_EQ(partitions, json::parse("[7, 300]"));
}

TEST(Help, EveryCommandDocumentsTheCommonOptions)
{
    const Result top = lagmctl({"--help"});
    ASSERT_EQ(top.status, 0);
    for (const char *cmd : {"load", "show", "port", "members", "lacp", "free", "slot", "sat-slot", "tcx", "rbh", "dump",
                            "schema", "encode", "decode"}) {
        EXPECT_NE(top.out.find(cmd), std::string::npos) << cmd;
        const Result r = lagmctl({cmd, "--help"});
        EXPECT_EQ(r.status, 0) << cmd;
        for (const char *opt : {"--db", "--partition", "--json", "--help"})
            EXPECT_NE(r.out.find(opt), std::string::npos) << cmd << " " << opt;
    }
}

}  // namespace
}  // namespace lagmctl_test
