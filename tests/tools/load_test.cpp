// load beyond its faults: standard input, the dry run, what a load
// changes, the partition it writes, reloading, and the limits that keep
// what it writes within what the library's queries read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

using json = nlohmann::ordered_json;

std::string example_text() { return read_file(source_path("examples/switch.json")); }

Result load_ok(const std::vector<std::string> &args, const std::string &input = "",
               const std::vector<std::string> &env = {})
{
    std::vector<std::string> all{"load"};
    all.insert(all.end(), args.begin(), args.end());
    Result r = lagmctl(all, input, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
}

// The lines after the first (which names the run and the directory).
std::vector<std::string> report_lines(const std::string &out)
{
    std::vector<std::string> lines = lines_of(out);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

TEST(Load, StandardInputLoadsAsTheFileDoes)
{
    const std::string from_file = fresh_dir("file") + "/db";
    const std::string from_stdin = fresh_dir("stdin") + "/db";
    const Result f = load_ok({"--db", from_file, source_path("examples/switch.json")});
    const Result s = load_ok({"--db", from_stdin, "-"}, example_text());
    EXPECT_EQ(report_lines(s.out), report_lines(f.out));
    for (const char *ptn : {"0", "1"}) EXPECT_EQ(dump_of(from_stdin, ptn), dump_of(from_file, ptn)) << ptn;
}

// The example with partition 0 changed: channel 1's first member down,
// channel 10 gone, channel 42 new. Partition 1 as it was.
std::string edited_example()
{
    json j = json::parse(example_text());
    json &channels = j["partitions"][0]["channels"];
    channels[0]["members"][0]["state"] = "down";
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i]["channel"] == 10) channels.erase(i);
    channels.push_back({{"channel", 42}, {"mode", "on"}, {"members", {{{"name", "Ethernet1/30"}}}}});
    return j.dump();
}

TEST(Load, DryRunReportsWhatTheLoadChangesAndWritesNothing)
{
    const std::string db = fresh_dir("dry") + "/db";
    load_ok({"--db", db, source_path("examples/switch.json")});
    const std::string before = read_file(db + "/data.mdb");
    const std::string file = fresh_dir("dry") + "/edited.json";
    write_file(file, edited_example());

    const Result dry = load_ok({"--dry-run", "--db", db, file});
    EXPECT_TRUE(same_bytes(read_file(db + "/data.mdb"), before)) << "a dry run wrote";
    ASSERT_FALSE(dry.out.empty());
    EXPECT_EQ(lines_of(dry.out)[0],
              "dry run: would load 2 partitions into " + db + " (their content replaced); nothing written");
    const std::vector<std::string> want = {
        "  partition 0 (lagm_kvs_ptn0): version-2 layout, 8 port-channels, 25 entries",
        "    port-channels added 1 (42), removed 1 (10), changed 1 (1), unchanged 6",
        "  partition 1 (lagm_kvs_ptn1): version-2 layout, 5 port-channels, 21 entries",
        "    port-channels added 0, removed 0, changed 0, unchanged 5",
    };
    // The dry run also names what changes in each changed channel.
    std::vector<std::string> want_dry = want;
    want_dry.insert(want_dry.begin() + 2,
                    {"    port-channel1:", "      member Ethernet1/1: state up -> down"});
    EXPECT_EQ(report_lines(dry.out), want_dry);
    const json model = json::parse(load_ok({"--dry-run", "--json", "--db", db, file}).out);
    EXPECT_EQ(model["dry_run"], true);
    EXPECT_EQ(model["loaded"][0]["changes"], json::parse(R"({"added": [42], "removed": [10], "changed": [1],
        "unchanged_count": 6, "changed_channels": [{"channel": 1, "name": "port-channel1", "fields": [],
        "members": [{"port": "Ethernet1/1", "if_index": 100795392, "change": "changed", "fields": [
          {"field": "state", "old": "up", "new": "down", "old_value": 1, "new_value": 0}]}]}]})"));

    // The load itself reports what changes per partition only, and writes it.
    const std::string ptn1 = dump_of(db, "1");
    const Result real = load_ok({"--db", db, file});
    EXPECT_EQ(lines_of(real.out)[0], "loaded 2 partitions into " + db + " (their content replaced)");
    EXPECT_EQ(report_lines(real.out), want);
    const json shown = show_json(db, "0");
    json numbers = json::array();
    for (const json &ch : shown["port_channels"]) numbers.push_back(ch["channel"]);
    EXPECT_EQ(numbers, json::parse("[1, 11, 20, 21, 42, 100, 101, 200]"));
    EXPECT_EQ(dump_of(db, "1"), ptn1);

    // On a directory without a store, nothing is created.
    const std::string fresh = fresh_dir("dry") + "/none";
    const Result first = load_ok({"--dry-run", "--db", fresh, file});
    EXPECT_NE(first.out.find("added 8 (1, 11, 20-21, 42, 100-101, 200), removed 0"), std::string::npos) << first.out;
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// The channel a dry run compares against: three members of each state,
// membership and rbh the table below changes, and a channel beside it.
json dry_run_base()
{
    return json::parse(R"({"partitions": [{"partition": 0, "channels": [
        {"channel": 1, "mode": "active", "members": [
            {"name": "Ethernet1/1", "state": "up"},
            {"name": "Ethernet1/2", "state": "up", "rbh": 1},
            {"name": "Ethernet1/3", "state": "down", "membership": "configured", "rbh": 2}]},
        {"channel": 2, "mode": "on"}]}]})");
}

// What a dry run names under each changed channel, one change of the
// description at a time, against the base in the store: the text lines,
// and the same changes in the JSON answer.
TEST(Load, DryRunNamesTheFieldsAndMembersThatChange)
{
    const struct {
        const char *what;
        void (*edit)(json &partition);
        std::vector<std::string> lines;  // after the partition's summary lines
    } cases[] = {
        {"nothing", [](json &) {}, {}},
        {"mode", [](json &p) { p["channels"][0]["mode"] = "passive"; },
         {"port-channel1:", "  mode: active -> passive"}},
        {"mode without a name", [](json &p) { p["channels"][0]["mode"] = 9; },
         {"port-channel1:", "  mode: active -> on (9)"}},
        {"member added",
         [](json &p) { p["channels"][0]["members"].push_back({{"name", "Ethernet1/7"}, {"state", "up"}}); },
         {"port-channel1:", "  member Ethernet1/7 added (up, operational, rbh 0)"}},
        {"member removed", [](json &p) { p["channels"][0]["members"].erase(1); },
         {"port-channel1:", "  member Ethernet1/2 removed"}},
        {"member replaced", [](json &p) { p["channels"][0]["members"][1]["name"] = "Ethernet1/9"; },
         {"port-channel1:", "  member Ethernet1/9 added (up, operational, rbh 1)", "  member Ethernet1/2 removed"}},
        {"state", [](json &p) { p["channels"][0]["members"][0]["state"] = "suspended"; },
         {"port-channel1:", "  member Ethernet1/1: state up -> suspended"}},
        {"state without a name", [](json &p) { p["channels"][0]["members"][0]["state"] = 7; },
         {"port-channel1:", "  member Ethernet1/1: state up -> other (0x07)"}},
        {"membership and rbh",
         [](json &p) {
             p["channels"][0]["members"][2]["membership"] = "operational";
             p["channels"][0]["members"][2]["rbh"] = 0;
         },
         {"port-channel1:", "  member Ethernet1/3: membership configured -> operational, rbh 2 -> 0"}},
        {"fields",
         [](json &p) {
             p["channels"][0]["fpc_minlink_suspend"] = 4;
             p["channels"][0]["tag13"] = 3;
         },
         {"port-channel1:", "  fpc_minlink_suspend: 0 -> 4", "  tag13: 16 -> 3"}},
        {"stored member count", [](json &p) { p["channels"][0]["num_members"] = 5; },
         {"port-channel1:", "  num_members: 3 -> 5"}},
        {"member order",
         [](json &p) {
             json &m = p["channels"][0]["members"];
             std::swap(m[0], m[2]);
         },
         {"port-channel1:", "  member_order: Ethernet1/1 Ethernet1/2 Ethernet1/3 -> Ethernet1/3 Ethernet1/2 Ethernet1/1"}},
        {"two channels",
         [](json &p) {
             p["channels"][0]["members"][0]["state"] = "down";
             p["channels"][1]["mode"] = "active";
             p["channels"][1]["members"] = {{{"name", "Ethernet1/5"}, {"state", "up"}}};
         },
         {"port-channel1:", "  member Ethernet1/1: state up -> down", "port-channel2:", "  mode: on -> active",
          "  member Ethernet1/5 added (up, operational, rbh 0)"}},
        {"layout",
         [](json &p) { p["layout"] = "old"; },
         {"port-channel1:", "  layout: v2 -> old", "port-channel2:", "  layout: v2 -> old"}},
    };
    const std::string dir = fresh_dir("diff");
    const std::string db = dir + "/db";
    load_ok({"--db", db, "-"}, dry_run_base().dump());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        json file = dry_run_base();
        c.edit(file["partitions"][0]);
        const Result text = load_ok({"--dry-run", "--db", db, "-"}, file.dump());
        std::vector<std::string> lines = report_lines(text.out);
        ASSERT_GE(lines.size(), 2u) << text.out;
        lines.erase(lines.begin(), lines.begin() + 2);
        std::vector<std::string> want;
        for (const std::string &l : c.lines) want.push_back("    " + l);
        EXPECT_EQ(lines, want);

        // The JSON answer lists the same channels, and per channel as many
        // fields and members as the text has lines under it.
        const json model = json::parse(load_ok({"--dry-run", "--json", "--db", db, "-"}, file.dump()).out);
        std::vector<std::string> from_json;
        for (const json &ch : model["loaded"][0]["changes"]["changed_channels"]) {
            from_json.push_back(ch["name"].get<std::string>() + ":");
            for (const json &f : ch["fields"]) from_json.push_back("  " + f["field"].get<std::string>());
            for (const json &m : ch["members"]) from_json.push_back("  " + m["port"].get<std::string>());
        }
        ASSERT_EQ(from_json.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_NE(c.lines[i].find(from_json[i].substr(2)), std::string::npos) << from_json[i];
    }
}

// --partition N and LAGM_PTN_ID=N mean the same for load: only partition
// N of the file is written, and the others are named as skipped. A choice
// that the environment made is said on standard error.
TEST(Load, ThePartitionSettingAndOptionWriteThatPartitionOnly)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *err;
    } ways[] = {
        {{"--partition", "1"}, {}, ""},
        {{"--partition", "0x1"}, {}, ""},
        {{}, {"LAGM_PTN_ID=1"}, "lagmctl: loading partition 1 only, as LAGM_PTN_ID says (unset it for every partition)\n"},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.args.empty() ? w.env[0] : w.args[1]);
        const std::string db = fresh_dir("only") + "/db";
        std::vector<std::string> args{"load"};
        args.insert(args.end(), w.args.begin(), w.args.end());
        args.insert(args.end(), {"--db", db, source_path("examples/switch.json")});
        const Result r = lagmctl(args, "", w.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, w.err);
        EXPECT_NE(r.out.find("\nskipped partition 0 of the file (only partition 1 is loaded)\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(show_json(db, "1")["port_channels"].size(), 5u);
        const Result ptn0 = lagmctl({"show", "--partition", "0", "--db", db});
        EXPECT_EQ(ptn0.status, 2);
        EXPECT_NE(ptn0.err.find("no database for partition 0"), std::string::npos) << ptn0.err;
    }
    const std::string db = fresh_dir("only") + "/db";
    const Result absent = lagmctl({"load", "--db", db, source_path("examples/switch.json")}, "", {"LAGM_PTN_ID=3"});
    EXPECT_EQ(absent.status, 2);
    EXPECT_NE(absent.err.find("/partitions: no partition 3 in the file (it has 0, 1)"), std::string::npos)
        << absent.err;
    EXPECT_FALSE(std::filesystem::exists(db));
}

// Loading what is stored again changes nothing; a file that says it is of
// format_version 1 is the same file.
TEST(Load, ReloadingTheSameDescriptionChangesNothing)
{
    const std::string db = fresh_dir("again") + "/db";
    load_ok({"--db", db, source_path("examples/switch.json")});
    const std::string dump0 = dump_of(db, "0"), dump1 = dump_of(db, "1");
    json versioned = json::parse(example_text());
    versioned["format_version"] = 1;
    const Result again = load_ok({"--db", db, "-"}, versioned.dump());
    EXPECT_EQ(report_lines(again.out),
              (std::vector<std::string>{
                  "  partition 0 (lagm_kvs_ptn0): version-2 layout, 8 port-channels, 28 entries",
                  "    port-channels added 0, removed 0, changed 0, unchanged 8",
                  "  partition 1 (lagm_kvs_ptn1): version-2 layout, 5 port-channels, 21 entries",
                  "    port-channels added 0, removed 0, changed 0, unchanged 5",
              }));
    EXPECT_EQ(dump_of(db, "0"), dump0);
    EXPECT_EQ(dump_of(db, "1"), dump1);
}

// A partition of n channels 0 .. n-1 without members.
std::string channels_file(size_t n, const std::string &layout)
{
    json channels = json::array();
    for (size_t i = 0; i < n; ++i) channels.push_back({{"channel", i}, {"mode", "on"}});
    return json{{"partitions", {{{"partition", 0}, {"layout", layout}, {"channels", channels}}}}}.dump();
}

// A version-2 partition holds at most what the enumerations return; the
// old layout has no enumeration and no such limit.
TEST(Load, AVersion2PartitionHoldsWhatTheEnumerationsReturn)
{
    const struct {
        size_t channels;
        std::string layout;
        bool loads;
    } cases[] = {{768, "v2", true}, {769, "v2", false}, {1000, "old", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + c.layout);
        const std::string db = fresh_dir("many") + "/db";
        const Result r = lagmctl({"load", "--db", db, "-"}, channels_file(c.channels, c.layout));
        if (!c.loads) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("stdin: /partitions/0/channels: 769 port-channels; a version-2-layout partition "
                                 "holds at most 768, the most the library's enumerations return"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(std::filesystem::exists(db));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(show_json(db, "0")["port_channels"].size(), c.channels);
    }
}

// The highest ports a member may have are the highest the slot queries
// probe: a member at each is found by its slot's query.
TEST(Load, TheHighestPortsAllowedAreTheOnesTheSlotQueriesFind)
{
    const std::string db = fresh_dir("edge") + "/db";
    const json file = {{"partitions",
                        {{{"partition", 0},
                          {"channels",
                           {{{"channel", 1},
                             {"mode", "on"},
                             {"members", {{{"name", "Ethernet1/126"}}, {{"name", "Ethernet101/1/62"}}}}}}}}}}};
    load_ok({"--db", db, "-"}, file.dump());
    const Result slot = lagmctl({"slot", "1", "--db", db});
    EXPECT_NE(slot.out.find("Ethernet1/126"), std::string::npos) << slot.out << slot.err;
    const Result sat = lagmctl({"sat-slot", "101", "--db", db});
    EXPECT_NE(sat.out.find("Ethernet101/1/62"), std::string::npos) << sat.out << sat.err;
}

// Feeds a load's standard input slowly, its standard error on a terminal
// or on a pipe; what it wrote there.
std::string stderr_of_slow_load(const std::string &db, bool terminal)
{
    // A long comment makes the file big without making the load slow.
    const std::string file = R"({"comment": ")" + std::string(3 << 20, 'x') +
                             R"(", "partitions": [{"partition": 0, "channels": [{"channel": 1, "mode": "on"}]}]})";
    // Close-on-exec all: the child must hold no end but its own two.
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (terminal ? openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0 : pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("no terminal or pipe for standard error");
    for (int fd : err) fcntl(fd, F_SETFD, FD_CLOEXEC);
    const int pid = start_lagmctl_on({"load", "--db", db, "-"}, in[0], err[1]);
    close(in[0]);
    close(err[1]);
    std::string text;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    });
    auto feed = [&](size_t from, size_t to) {
        for (size_t at = from; at < to;) {
            const ssize_t n = write(in[1], file.data() + at, to - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    };
    // The first part is more than a pipe holds, so the load is reading
    // when the pause starts; the rest comes after more than a second.
    const size_t first = 256 << 10;
    feed(0, first);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    feed(first, file.size());
    close(in[1]);
    EXPECT_EQ(wait_lagmctl(pid), 0);
    reader.join();  // a terminal's reader ends with EIO once the child is gone
    close(err[0]);
    return text;
}

// Whether a pseudo-terminal can be opened here (a fresh chroot may have no
// /dev/pts); else why not.
bool terminal_available(std::string *why)
{
    int fds[2];
    if (openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr) != 0) {
        *why = strerror(errno);
        return false;
    }
    close(fds[0]);
    close(fds[1]);
    return true;
}

TEST(Load, ProgressShowsOnATerminalOnlyAndIsClearedAtTheEnd)
{
    EXPECT_EQ(stderr_of_slow_load(fresh_dir("pipe") + "/db", false), "");
    std::string why;
    if (!terminal_available(&why))
        GTEST_SKIP() << "no pseudo-terminal can be opened here (" << why
                     << "): the progress on a terminal is not checked";
    const std::string on_terminal = stderr_of_slow_load(fresh_dir("tty") + "/db", true);
    EXPECT_NE(on_terminal.find("\rlagmctl: reading stdin: "), std::string::npos) << on_terminal;
    EXPECT_TRUE(on_terminal.ends_with("\r\033[K")) << on_terminal;
}

}  // namespace
}  // namespace lagmctl_test
