// Bad input: every kind gets exit status 2 and one line on standard error,
// and changes nothing in the database. load checks its whole file first,
// reports every fault with its place, and writes nothing when there is one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

using nlohmann::json;

std::string store_bytes(const std::string &db) { return read_file(db + "/data.mdb"); }

void expect_bad_input(const Result &r, const std::string &message)
{
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("lagmctl: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "wanted \"" << message << "\" in: " << r.err;
}

struct Bad {
    std::vector<std::string> args;
    std::string input;
    std::string message;
};

// Each run against the example database; the store's file stays as it was.
void check_cases(const std::vector<Bad> &cases)
{
    const std::string db = example_db();
    const std::string before = store_bytes(db);
    for (const Bad &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--db", db});
        std::string shown;
        for (const std::string &a : c.args) shown += a + " ";
        SCOPED_TRACE(shown + "<<< " + c.input);
        expect_bad_input(lagmctl(args, c.input), c.message);
        ASSERT_TRUE(same_bytes(store_bytes(db), before)) << "the store changed";
    }
}

TEST(BadInput, Records)
{
    std::string seventeen = "[";
    for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + "{}";
    seventeen += "]";
    check_cases({
        {{"schema", "nosuch"}, "", "unknown record \"nosuch\""},
        {{"encode", "nosuch", "-"}, "{}", "unknown record \"nosuch\""},
        {{"decode", "lagm_kvs_info_x", "00"}, "", "unknown record \"lagm_kvs_info_x\""},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag5\": ", "standard input: malformed JSON"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "", "malformed JSON"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "[1, 2]", "/: expected an object"},
        {{"encode", "lagm_kvs_info_pc_data", "{\"tag99\": 1}"}, "", "/tag99: lagm_kvs_info_pc_data_t has no field"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag29\": 65536}", "/tag29: value 65536 does not fit in 2 bytes"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag5\": -1}", "/tag5: negative value"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag5\": \"five\"}", "/tag5: not a number"},
        // Numbers given as text follow the grammar of options and LAGM_PTN_ID.
        {{"encode", "lagm_kvs_info_pc_data", "-"},
         "{\"tag5\": \"010\"}",
         "/tag5: not a number: \"010\" (decimal or 0x hex"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag5\": \" 5\"}", "/tag5: not a number: \" 5\""},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag5\": \"0x\"}", "/tag5: not a number: \"0x\""},
        {{"encode", "lagm_kvs_info_pc_data", "-"},
         "{\"tag29\": \"0x10000\"}",
         "/tag29: value 65536 does not fit in 2 bytes"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag5\": 1.5}", "/tag5: expected a number"},
        {{"encode", "lagm_kvs_info_pc_data", "-"},
         "{\"tag3\": 2, \"tag6\": [{}]}",
         "/tag3: says 2 elements, tag6 has 1"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag6\": [{\"tag8\": 1}, {\"tag9\": 1}]}", "/tag6/1/tag9:"},
        {{"encode", "lagm_kvs_info_pc_data", "-"}, "{\"tag6\": {}}", "/tag6: expected an array"},
        {{"encode", "lagm_kvs_info", "-"}, "{\"tag8\": " + seventeen + "}", "/tag8: 17 elements, the array holds 16"},
        {{"encode", "lagm_kvs_info", "-"}, "{\"tag8\": [{}, {\"tag2\": 256}]}", "/tag8/1/tag2: value 256"},
        {{"encode", "lagm_ipq_lc_set", "-"}, "{\"tag42\": 5}", "/tag42: expected an object"},
        {{"encode", "lagm_kvs_info", "/nonexistent/record.json"}, "", "cannot read /nonexistent/record.json"},
        {{"decode", "lagm_kvs_info_port_data", "zz"}, "", "malformed hex"},
        {{"decode", "lagm_kvs_info_port_data", "abc"}, "", "malformed hex: odd number of digits"},
        {{"decode", "lagm_kvs_info_port_data", "-"}, "  \n", "malformed hex: no bytes"},
        {{"decode", "lagm_kvs_info_port_data", "0000000800000004"}, "", "not an encoding of lagm_kvs_info_port_data_t"},
        {{"decode", "lagm_kvs_info_port_data",
          "0000000900000004000000010000002c00000001010000002d00000001010000002e0000000101"},
         "",
         "a field's tag is not the one the table expects"},
        {{"decode", "lagm_kvs_info_port_data",
          "0000000800000004000000010000002c00000001010000002d00000001010000002e000000010100"},
         "",
         "1 byte after the 39-byte encoding"},
    });
}

TEST(BadInput, InterfaceNames)
{
    check_cases({
        {{"port", "Ethernet1/999"}, "", "unknown interface name \"Ethernet1/999\""},
        {{"port", "Bogus1/1"}, "", "unknown interface name \"Bogus1/1\""},
        {{"port", "port-channel10"}, "", "not a port: \"port-channel10\""},
        {{"members", "Ethernet1/1"}, "", "not a port-channel: \"Ethernet1/1\""},
        {{"members", "port-channel10.5"}, "", "not a port-channel: \"port-channel10.5\""},
        {{"show", "port-channel5000"}, "", "not a port-channel"},
        {{"show", "4096"}, "", "no such channel number 4096"},
        {{"tcx", "nonsense"}, "", "not a port-channel: \"nonsense\""},
        {{"rbh", "Ethernet1/1", "0"}, "", "not a port-channel"},
        {{"slot", "128"}, "", "no such slot 128"},
        {{"sat-slot", "256"}, "", "no such sat slot 256"},
    });
}

// Every form of a name reads the interface its canonical name reads, and
// the answer names it canonically: each answer is the canonical one's,
// text and JSON alike.
TEST(InterfaceNames, EveryAcceptedFormAnswersAsTheCanonicalName)
{
    const struct {
        std::vector<std::string> canonical;  // the command as the canonical name gives it
        std::string name;                    // that name, which the answer must show
        std::vector<std::vector<std::string>> forms;
    } cases[] = {
        {{"show", "port-channel10"},
         "port-channel10",
         {{"show", "po10"},
          {"show", "Po10"},
          {"show", "PO10"},
          {"show", "Port-Channel10"},
          {"show", "PORT-CHANNEL10"},
          {"show", "port-channel", "10"},
          {"show", "Po", "10"},
          {"show", "port-channel 10"},
          {"show", "10"}}},
        {{"members", "port-channel100", "--all"},
         "port-channel100",
         {{"members", "po100", "--all"}, {"members", "--all", "port-channel", "100"}, {"members", "100", "--all"}}},
        {{"tcx", "port-channel11"}, "port-channel11", {{"tcx", "PO11"}, {"tcx", "po", "11"}}},
        {{"rbh", "port-channel20.7", "0"},
         "port-channel20.7",
         {{"rbh", "po20.7", "0"}, {"rbh", "Port-Channel", "20.7", "0"}, {"rbh", "po 20.7", "0"}}},
        {{"port", "Ethernet1/11"},
         "Ethernet1/11",
         {{"port", "eth1/11"},
          {"port", "Eth1/11"},
          {"port", "ETH1/11"},
          {"port", "e1/11"},
          {"port", "E1/11"},
          {"port", "ethernet1/11"},
          {"port", "Eth", "1/11"},
          {"port", "ethernet 1/11"}}},
        {{"port", "Ethernet1/14.100"}, "Ethernet1/14.100", {{"port", "Eth1/14.100"}, {"port", "e1/14.100"}}},
        {{"port", "Ethernet101/1/1"}, "Ethernet101/1/1", {{"port", "Eth101/1/1"}, {"port", "e", "101/1/1"}}},
    };
    const std::string db = example_db();
    for (const auto &c : cases) {
        for (const bool as_json : {false, true}) {
            auto run = [&](std::vector<std::string> args) {
                args.insert(args.end(), {"--db", db});
                if (as_json) args.push_back("--json");
                return lagmctl(args);
            };
            const Result want = run(c.canonical);
            ASSERT_EQ(want.status, 0) << c.canonical[1] << ": " << want.err;
            ASSERT_NE(want.out.find(as_json ? "\"" + c.name + "\"" : c.name + ":"), std::string::npos) << want.out;
            for (const std::vector<std::string> &form : c.forms) {
                std::string shown;
                for (const std::string &a : form) shown += "'" + a + "' ";
                SCOPED_TRACE(shown + (as_json ? "--json" : ""));
                const Result got = run(form);
                EXPECT_EQ(got.status, 0) << got.err;
                EXPECT_EQ(got.err, "");
                EXPECT_EQ(got.out, want.out);
            }
        }
    }
}

// A name in no accepted form is refused in one line that lists the forms.
TEST(InterfaceNames, RefusedNamesListTheAcceptedForms)
{
    const std::string channel_forms =
        "(a port-channel is port-channel10, po10 or the number 10; any case, \"port-channel 10\" too)";
    const std::string port_forms =
        "(a port is Ethernet1/11, Eth1/11 or e1/11, a fabric extender's Ethernet101/1/1, each optionally .SUB; any "
        "case, \"Ethernet 1/11\" too)";
    check_cases({
        {{"show", "po"}, "", "not a port-channel: \"po\" " + channel_forms},
        {{"show", "p10"}, "", "not a port-channel: \"p10\" " + channel_forms},
        {{"show", "pc10"}, "", "not a port-channel: \"pc10\""},
        {{"show", "portchannel10"}, "", "not a port-channel: \"portchannel10\""},
        {{"show", "po-10"}, "", "not a port-channel: \"po-10\""},
        {{"show", "po10x"}, "", "not a port-channel: \"po10x\""},
        {{"show", "port-channel  10"}, "", "not a port-channel: \"port-channel  10\""},
        {{"show", " po10"}, "", "not a port-channel: \" po10\""},
        {{"show", "po4096"}, "", "not a port-channel: \"po4096\""},
        {{"show", "eth1/1"}, "", "not a port-channel: \"eth1/1\" " + channel_forms},
        {{"members", "po10.5"}, "", "not a port-channel: \"po10.5\" " + channel_forms},
        {{"rbh", "po10.0", "1"}, "", "not a port-channel: \"po10.0\" (a port-channel is port-channel10[.SUB], po10[.SUB]"},
        {{"port", "10"}, "", "unknown interface name \"10\" " + port_forms},
        {{"port", "1/11"}, "", "unknown interface name \"1/11\" " + port_forms},
        {{"port", "et1/11"}, "", "unknown interface name \"et1/11\""},
        {{"port", "ether1/11"}, "", "unknown interface name \"ether1/11\""},
        {{"port", "Eth1/11/"}, "", "unknown interface name \"Eth1/11/\""},
        {{"port", "Eth101/2/1"}, "", "unknown interface name \"Eth101/2/1\""},
        {{"port", "e1/11.0"}, "", "unknown interface name \"e1/11.0\""},
        {{"port", "po10"}, "", "not a port: \"po10\" " + port_forms},
        {{"port", "Eth1/127"}, "", "unknown interface name \"Ethernet1/127\": Ethernet port 127 is out of range"},
        // A type word joins only a number that follows it, and only as the
        // command's first argument: not an option's value.
        {{"show", "po", "abc"}, "", "unexpected argument \"abc\" for lagmctl show"},
        {{"show", "po10", "po", "11"}, "", "unexpected argument \"po\" for lagmctl show"},
        {{"port", "--partition", "e", "1/1"}, "", "--partition: \"e\" is not a number"},
    });
}

TEST(BadInput, CommandLine)
{
    check_cases({
        {{"frobnicate"}, "", "unknown command \"frobnicate\" (lagmctl --help lists the commands)"},
        {{"show", "--bogus"},
         "",
         "unknown option \"--bogus\" for lagmctl show (lagmctl show --help lists its options)"},
        {{"show", "port-channel1", "extra"}, "", "unexpected argument \"extra\" for lagmctl show"},
        {{"port"}, "", "lagmctl port: missing ifname"},
        {{"slot", "abc"}, "", "slot: \"abc\" is not a number (decimal or 0x hex"},
        {{"rbh", "port-channel10", "-1"}, "", "rbh: \"-1\" is not a number"},
        {{"--partition", "x", "show"}, "", "--partition: \"x\" is not a number"},
        {{"port", "Ethernet1/127"},
         "",
         "Ethernet port 127 is out of range (Ethernet ports 0 to 126, hif ports 0 to 62"},
        {{"port", "Ethernet101/1/63"}, "", "hif port 63 is out of range"},
    });
    expect_bad_input(lagmctl({}), "no command given");
    // A word that is not a command is named, with the nearest command when
    // it looks like a misspelling of one, also when a flag follows it.
    check_cases({
        {{"shwo"}, "", "unknown command \"shwo\"; did you mean \"show\"?"},
        {{"membrs", "po10"}, "", "unknown command \"membrs\"; did you mean \"members\"?"},
        {{"sat_slot", "1"}, "", "unknown command \"sat_slot\"; did you mean \"sat-slot\"?"},
        {{"--json", "lacpp"}, "", "unknown command \"lacpp\"; did you mean \"lacp\"?"},
        {{"frobnicate", "--help"}, "", "unknown command \"frobnicate\" (lagmctl --help lists the commands)"},
        {{"shwo", "--help"}, "", "unknown command \"shwo\"; did you mean \"show\"?"},
        {{"frobnicate", "--version"}, "", "unknown command \"frobnicate\" (lagmctl --help lists the commands)"},
        {{"help", "nosuch"}, "", "unknown command \"nosuch\" (lagmctl --help lists the commands)"},
        {{"help", "expot"}, "", "unknown command \"expot\"; did you mean \"export\"?"},
        {{"help", "__complete"}, "", "unknown command \"__complete\""},
        {{"help", "show", "members"}, "", "unexpected argument \"members\" for lagmctl help"},
        {{"help", "--all"}, "", "unknown option \"--all\" for lagmctl help"},
    });
    // help prints what --help prints, with exit status 0, whatever the
    // environment's partition setting (as --help).
    for (const auto &[asked, same] : std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{"help"}, {"--help"}}, {{"help", "rbh"}, {"rbh", "--help"}}, {{"help", "help"}, {"help", "--help"}}}) {
        SCOPED_TRACE(asked.back());
        const Result got = lagmctl(asked, "", {"LAGM_PTN_ID=abc"});
        const Result want = lagmctl(same);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, want.out);
        EXPECT_NE(got.out.find("Usage: lagmctl "), std::string::npos) << got.out;
    }
    // Usage lines name the tool, not the path it was started by.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"load", "--help"}}) {
        const Result help = lagmctl(args);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find("Usage: lagmctl "), std::string::npos) << help.out;
        EXPECT_EQ(help.out.find(LAGMCTL_BIN), std::string::npos) << help.out;
    }
}

// --partition and LAGM_PTN_ID read numbers alike: what one refuses the
// other refuses, and what one reads names the same partition.
TEST(BadInput, PartitionNumbersHaveOneGrammar)
{
    const struct {
        std::string text;
        int partition;  // -1: refused
    } cases[] = {
        {"1", 1},   {"0x1", 1},         {"0X01", 1}, {"0", 0},     {"abc", -1}, {"1x", -1},
        {"", -1},   {"-1", -1},         {"+1", -1},  {" 1", -1},   {"1 ", -1},  {"010", -1},
        {"0x", -1}, {"4294967296", -1}, {"1e2", -1}, {"0x1g", -1}, {"٣", -1},
    };
    const std::string db = example_db();
    const std::string before = store_bytes(db);
    for (const auto &c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const Result by_option = lagmctl({"show", "--json", "--db", db, "--partition", c.text});
        const Result by_setting = lagmctl({"show", "--json", "--db", db}, "", {"LAGM_PTN_ID=" + c.text});
        if (c.partition < 0) {
            expect_bad_input(by_option,
                             "--partition: \"" + c.text + "\" is not a number (decimal or 0x hex, 0 to 4294967295)");
            expect_bad_input(by_setting,
                             "LAGM_PTN_ID: \"" + c.text + "\" is not a number (decimal or 0x hex, 0 to 4294967295)");
            // Every command refuses the setting, also those that read no database.
            expect_bad_input(lagmctl({"schema"}, "", {"LAGM_PTN_ID=" + c.text}), "LAGM_PTN_ID: ");
            continue;
        }
        ASSERT_EQ(by_option.status, 0) << by_option.err;
        ASSERT_EQ(by_setting.status, 0) << by_setting.err;
        EXPECT_EQ(json::parse(by_option.out)["partition"], c.partition);
        EXPECT_EQ(by_setting.out, by_option.out);
    }
    EXPECT_TRUE(same_bytes(store_bytes(db), before)) << "the store changed";
}

// A list of partitions: malformed ones, and the commands that answer for
// one partition only, refuse it.
TEST(BadInput, PartitionLists)
{
    const std::string others = " takes one partition, not a list (show without a channel, lacp and dump take a list)";
    check_cases({
        {{"show", "--partition", "0,,1"}, "", "--partition \"0,,1\": item 2 is empty (a list is partition numbers"},
        {{"show", "--partition", ","}, "", "--partition \",\": item 1 is empty"},
        {{"show", "--partition", "0,"}, "", "--partition \"0,\": item 2 is empty"},
        {{"show", "--partition", "1,x"},
         "",
         "--partition \"1,x\": \"x\" is not a number (decimal or 0x hex, 0 to 4294967295)"},
        {{"show", "--partition", "0,010"}, "", "--partition \"0,010\": \"010\" is not a number"},
        {{"show", "--partition", "0,1,0"}, "", "--partition \"0,1,0\": partition 0 is given twice"},
        {{"dump", "--partition", "0x1,1"}, "", "--partition \"0x1,1\": partition 1 is given twice"},
        {{"show", "--partition", "0", "--all-partitions"}, "", "--partition and --all-partitions: give one of them"},
        // A partition of the list without a database fails the whole answer.
        {{"show", "--partition", "0,7"}, "", "no database for partition 7 (lagm_kvs_ptn7)"},
        {{"show", "port-channel10", "--partition", "0,1"}, "", "--partition 0,1: lagmctl show port-channel10" + others},
        {{"show", "port-channel10", "--all-partitions"}, "", "--all-partitions: lagmctl show port-channel10" + others},
        {{"--partition", "0,1", "port", "Ethernet1/1"}, "", "--partition 0,1: lagmctl port" + others},
        {{"members", "port-channel10", "--partition", "0,1"}, "", "lagmctl members" + others},
        {{"free", "--partition", "0,1"}, "", "lagmctl free" + others},
        {{"slot", "1", "--partition", "0,1"}, "", "lagmctl slot" + others},
        {{"sat-slot", "101", "--partition", "0,1"}, "", "lagmctl sat-slot" + others},
        {{"tcx", "port-channel10", "--partition", "0,1"}, "", "lagmctl tcx" + others},
        {{"rbh", "port-channel10", "0", "--partition", "0,1"}, "", "lagmctl rbh" + others},
        {{"verify", "--partition", "0,1"}, "", "lagmctl verify" + others},
        {{"export", "--partition", "0,1"}, "", "lagmctl export" + others},
        {{"load", "--partition", "0,1", source_path("examples/switch.json")}, "", "lagmctl load" + others},
        {{"load", "--dry-run", "--partition", "0,1", source_path("examples/switch.json")}, "", "lagmctl load" + others},
        // --all-partitions belongs to the commands that take a list.
        {{"free", "--all-partitions"}, "", "unknown option \"--all-partitions\" for lagmctl free"},
    });
    const std::string empty = fresh_dir("empty");
    expect_bad_input(lagmctl({"show", "--all-partitions", "--db", empty}), "no database in " + empty);
}

TEST(BadInput, DatabaseThatDoesNotExist)
{
    const std::string missing = scratch_dir() + "/no/such/dir";
    expect_bad_input(lagmctl({"show", "--db", missing}), "no database in " + missing);
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a read must not create the store";
    const std::string empty = fresh_dir("empty");
    for (const char *cmd : {"show", "port", "members", "lacp", "free", "slot", "sat-slot", "tcx", "rbh", "dump"}) {
        std::vector<std::string> args{cmd};
        if (std::string(cmd) == "port") args.push_back("Ethernet1/1");
        if (std::string(cmd) == "slot" || std::string(cmd) == "sat-slot") args.push_back("1");
        if (std::string(cmd) == "members" || std::string(cmd) == "tcx") args.push_back("port-channel1");
        if (std::string(cmd) == "rbh") args.insert(args.end(), {"port-channel1", "0"});
        args.insert(args.end(), {"--db", empty});
        SCOPED_TRACE(cmd);
        expect_bad_input(lagmctl(args), "no database in " + empty);
    }
    EXPECT_TRUE(std::filesystem::is_empty(empty));
    // A partition the store has no database for.
    check_cases({{{"--partition", "7", "show"}, "", "no database for partition 7 (lagm_kvs_ptn7)"}});
}

// ---- load ---------------------------------------------------------------

// A description of one partition with one channel; fields replaced by
// patch (a JSON merge patch on the channel).
std::string one_channel(const json &channel_patch, const json &partition_patch = json::object())
{
    json ch = {{"channel", 10},
               {"mode", "active"},
               {"members", {{{"name", "Ethernet1/1"}, {"state", "up"}}, {{"name", "Ethernet1/2"}, {"state", "down"}}}}};
    ch.merge_patch(channel_patch);
    json p = {{"partition", 0}, {"layout", "v2"}, {"channels", {ch}}};
    p.merge_patch(partition_patch);
    return json{{"partitions", {p}}}.dump();
}

std::string with_top_level_member(const std::string &file, const char *name, const json &value = 1)
{
    json j = json::parse(file);
    j[name] = value;
    return j.dump();
}

TEST(Load, FaultsAreReportedWithTheirPlaceAndNothingIsWritten)
{
    const std::string ch = "/partitions/0/channels/0";
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"{\"partitions\": [", "malformed JSON: "},
        {"[]", "/: expected an object with \"partitions\""},
        {"{}", "/partitions: expected a non-empty array of partitions"},
        {with_top_level_member(one_channel(json::object()), "x"), "/x: unknown member \"x\""},
        {one_channel(json::object(), {{"layout", "v3"}}), "/partitions/0/layout: expected \"v2\" or \"old\""},
        {one_channel(json::object(), {{"partition", 70000}}),
         "/partitions/0/partition: expected a whole number from 0 to 65535"},
        {one_channel({{"members", {{{"name", "Ethernet1/999"}}}}}),
         ch + "/members/0/name: unknown interface name \"Ethernet1/999\""},
        {one_channel({{"members", {{{"name", "port-channel3"}}}}}),
         ch + "/members/0/name: \"port-channel3\" is not a port"},
        {one_channel({{"members", {{{"state", "up"}}}}}), ch + "/members/0/name: expected the member's interface name"},
        {one_channel({{"members", {{{"name", "Ethernet1/1"}, {"state", "sideways"}}}}}),
         ch + "/members/0/state: unknown value \"sideways\""},
        {one_channel({{"members", {{{"name", "Ethernet1/1"}, {"membership", 300}}}}}),
         ch + "/members/0/membership: expected a whole number from 0 to 255"},
        {one_channel({{"members", {{{"name", "Ethernet1/1"}, {"rbh", -1}}}}}),
         ch + "/members/0/rbh: expected a whole number"},
        {one_channel({{"members", {{{"name", "Ethernet1/1"}, {"colour", "red"}}}}}),
         ch + "/members/0/colour: unknown member"},
        {one_channel({{"members", {{{"name", "Ethernet1/1"}}, {{"name", "ethernet1/1"}}}}}),
         ch + "/members/1/name: Ethernet1/1 is already a member at " + ch + "/members/0"},
        {one_channel({{"channel", 4096}}), ch + "/channel: expected a whole number from 0 to 4095"},
        {one_channel({{"channel", nullptr}}), ch + ": missing \"channel\""},
        {one_channel({{"mode", "fast"}}), ch + "/mode: unknown value \"fast\""},
        {one_channel({{"mode", nullptr}}), ch + ": missing \"mode\""},
        {one_channel({{"num_members", 17}}), ch + "/num_members: expected a whole number from 0 to 16"},
        {one_channel({{"tag1", 5}}), ch + "/tag1: tag1 is stored in the old layout only"},
        {one_channel({{"tag28", 5}}, {{"layout", "old"}}), ch + "/tag28: tag28 is stored in the version-2 layout only"},
        {one_channel({{"tag12", "x"}}), ch + "/tag12: expected a whole number"},
        {one_channel({{"members", "Ethernet1/1"}}), ch + "/members: expected an array"},
        // Duplicate keys, at every level; the first is not silently replaced.
        {R"({"partitions": [], "partitions": []})",
         "/partitions: the key \"partitions\" is given twice in one object (line 1"},
        {R"({"partitions": [{"partition": 0, "partition": 1, "channels": []}]})",
         "/partitions/0/partition: the key \"partition\" is given twice"},
        {R"({"partitions": [{"partition": 0, "channels": [{"channel": 1, "mode": "on", "mode": "active"}]}]})",
         ch + "/mode: the key \"mode\" is given twice"},
        {R"({"partitions": [{"partition": 0, "channels": [{"channel": 1, "mode": "on",
            "members": [{"name": "Ethernet1/1", "rbh": 1, "rbh": 2}]}]}]})",
         ch + "/members/0/rbh: the key \"rbh\" is given twice in one object (line 2"},
        // Numbers: out of any range, fractions, where a string belongs.
        {R"({"partitions": [{"partition": 1e400}]})", "malformed JSON: number overflow parsing '1e400' at line 1"},
        {one_channel({{"channel", 1.5}}), ch + "/channel: expected a whole number from 0 to 4095, found 1.5"},
        {one_channel({{"channel", "10"}}), ch + "/channel: expected a whole number from 0 to 4095, found \"10\""},
        {one_channel({{"fpc_minlink_suspend", 4294967296}}),
         ch + "/fpc_minlink_suspend: expected a whole number from 0 to 4294967295"},
        // Line and column of malformed text.
        {"{\"partitions\": [\n  {\"partition\": 0,,}]}", "malformed JSON: parse error at line 2, column 19"},
        {"{\"partitions\": []} x", "malformed JSON: parse error at line 1, column 20"},
        // Ports the slot queries do not probe.
        {one_channel({{"members", {{{"name", "Ethernet1/127"}}}}}),
         ch + "/members/0/name: unknown interface name \"Ethernet1/127\": Ethernet port 127 is out of range "
              "(Ethernet ports 0 to 126, hif ports 0 to 62: the ports the slot queries probe)"},
        {one_channel({{"members", {{{"name", "Ethernet1/127.5"}}}}}), ch + "/members/0/name: unknown interface name"},
        {one_channel({{"members", {{{"name", "Ethernet101/1/63"}}}}}),
         ch + "/members/0/name: unknown interface name \"Ethernet101/1/63\": hif port 63 is out of range"},
        // Unknown keys: the nearest valid one, else the valid ones.
        {one_channel({{"membrs", json::array()}}),
         ch + "/membrs: unknown member \"membrs\"; did you mean \"members\"?"},
        {one_channel(json::object(), {{"layuot", "v2"}}),
         "/partitions/0/layuot: unknown member \"layuot\"; did you mean \"layout\"?"},
        {with_top_level_member(one_channel(json::object()), "zzzzzzzz"),
         "/zzzzzzzz: unknown member \"zzzzzzzz\" (valid: format_version, partitions, comment)"},
        // The configuration format.
        {with_top_level_member(one_channel(json::object()), "format_version", 2),
         "/format_version: format_version 2 is not supported (this lagmctl reads format_version 1)"},
        {with_top_level_member(one_channel(json::object()), "format_version", "1"),
         "/format_version: format_version \"1\" is not supported"},
        {one_channel(json::object(), {{"partition", -1}}),
         "/partitions/0/partition: expected a whole number from 0 to 65535"},
    };
    const std::string db = example_db();
    const std::string before = store_bytes(db);
    const std::string file = fresh_dir("bad") + "/bad.json";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        write_file(file, c.file);
        expect_bad_input(lagmctl({"load", "--db", db, file}), file + ": " + c.message);
        ASSERT_TRUE(same_bytes(store_bytes(db), before)) << "the store changed";
    }

    // Two channels of one partition, a channel number and a port used twice.
    json twice = json::parse(one_channel(json::object()));
    twice["partitions"][0]["channels"].push_back(twice["partitions"][0]["channels"][0]);
    write_file(file, twice.dump());
    const Result r = lagmctl({"load", "--db", db, file});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_NE(lines[0].find("/partitions/0/channels/1/channel: channel 10 is described twice"), std::string::npos);
    EXPECT_NE(lines[1].find("/partitions/0/channels/1/members/0/name: Ethernet1/1 is already a member"),
              std::string::npos);
    EXPECT_NE(lines[2].find("/partitions/0/channels/1/members/1/name: Ethernet1/2 is already a member"),
              std::string::npos);
    EXPECT_TRUE(same_bytes(store_bytes(db), before)) << "the store changed";
}

TEST(Load, FaultyFileLeavesAFreshDirectoryEmpty)
{
    const std::string dir = fresh_dir("fresh");
    const std::string file = dir + "/bad.json";
    write_file(file, one_channel({{"mode", "fast"}}));
    expect_bad_input(lagmctl({"load", "--db", dir + "/db", file}), "/mode: unknown value");
    EXPECT_FALSE(std::filesystem::exists(dir + "/db"));
    expect_bad_input(lagmctl({"load", "--db", dir + "/db", dir + "/missing.json"}),
                     "cannot read " + dir + "/missing.json");
    EXPECT_FALSE(std::filesystem::exists(dir + "/db"));
}

// Files that cannot be read and directories that cannot hold a store:
// each named with the reason, the store untouched.
TEST(Load, UnusableFilesAndDirectoriesAreNamedWithTheReason)
{
    const std::string dir = fresh_dir("files");
    const std::string not_a_dir = dir + "/plain";
    write_file(not_a_dir, "{}");
    const std::string unreadable = dir + "/unreadable.json";
    write_file(unreadable, one_channel(json::object()));
    chmod(unreadable.c_str(), 0);
    const std::string example = source_path("examples/switch.json");
    const std::string db = example_db();
    const std::string before = store_bytes(db);
    struct Case {
        std::vector<std::string> args;
        std::string input, message;
    };
    std::vector<Case> cases = {
        {{"load", "--db", db, dir + "/missing.json"},
         "",
         "cannot read " + dir + "/missing.json: No such file or directory"},
        {{"load", "--db", db, dir}, "", "cannot read " + dir + ": it is a directory"},
        {{"load", "--db", db, not_a_dir + "/x.json"}, "", "cannot read " + not_a_dir + "/x.json: Not a directory"},
        {{"load", "--db", db, "-"}, "{\"partitions\": [", "stdin: malformed JSON: parse error at line 1, column 17"},
        {{"load", "--db", db, "-"}, "", "stdin: malformed JSON"},
        {{"load", "--db", not_a_dir, example},
         "",
         not_a_dir + " cannot hold a store: " + not_a_dir + " is not a directory"},
        {{"load", "--db", not_a_dir + "/db", example},
         "",
         " cannot hold a store: " + not_a_dir + " is not a directory"},
        {{"show", "--db", not_a_dir}, "", "no database in " + not_a_dir},
    };
    // Permissions do not stop root.
    if (geteuid() != 0)
        cases.push_back({{"load", "--db", db, unreadable}, "", "cannot read " + unreadable + ": Permission denied"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back() + " <<< " + c.input);
        expect_bad_input(lagmctl(c.args, c.input), c.message);
        ASSERT_TRUE(same_bytes(store_bytes(db), before)) << "the store changed";
    }
    EXPECT_EQ(read_file(not_a_dir), "{}");
}

// A load replaces the whole database of each partition it describes, and
// leaves the others alone.
TEST(Load, ReplacesTheDescribedPartitionsOnly)
{
    const std::string db = fresh_dir("reload") + "/db";
    ASSERT_EQ(lagmctl({"load", "--db", db, source_path("examples/switch.json")}).status, 0);
    const std::string ptn1 = dump_of(db, "1");
    const std::string file = fresh_dir("reload") + "/one.json";
    write_file(file, one_channel({{"channel", 42}}));
    const Result r = lagmctl({"load", "--db", db, file});
    ASSERT_EQ(r.status, 0) << r.err;
    const json ptn0 = show_json(db, "0");
    ASSERT_EQ(ptn0["port_channels"].size(), 1u);
    EXPECT_EQ(ptn0["port_channels"][0]["name"], "port-channel42");
    const std::string dump0 = dump_of(db, "0");
    EXPECT_EQ(dump0.find("port-channel10"), std::string::npos) << "the old channels are gone:\n" << dump0;
    EXPECT_EQ(dump_of(db, "1"), ptn1);
}

TEST(Load, PartitionOptionLoadsThatPartitionOnly)
{
    const std::string db = fresh_dir("only") + "/db";
    const Result r = lagmctl({"load", "--partition", "1", "--db", db, source_path("examples/switch.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(show_json(db, "1")["port_channels"].size(), 5u);
    expect_bad_input(lagmctl({"--partition", "0", "show", "--db", db}), "no database for partition 0");
    expect_bad_input(lagmctl({"load", "--partition", "3", "--db", db, source_path("examples/switch.json")}),
                     "/partitions: no partition 3 in the file");
}

}  // namespace
}  // namespace lagmctl_test
