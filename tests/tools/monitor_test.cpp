// lagmctl monitor against a store that lagmctl load changes under it: the
// lines it prints are exactly the differences between the states loaded
// (text and JSON, the times masked), commits it did not look between show
// as one difference, a missing or damaged store is reported once and the
// differences resume when it is back, and signals, --count and --timeout
// end it with status 0. The monitors look every 20 ms; each test waits
// for the lines it expects, not for fixed times.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long a test waits for a line it expects before it fails.
constexpr auto kPatience = std::chrono::seconds(8);

// A member {name, state[, membership]}.
json member(const std::string &name, const std::string &state, const std::string &membership = "operational")
{
    return {{"name", name}, {"state", state}, {"membership", membership}};
}

json channel(int number, const std::string &mode, const std::vector<json> &members)
{
    return {{"channel", number}, {"mode", mode}, {"members", json(members)}};
}

// A description of partition ptn holding channels.
std::string description(const json &channels, int ptn = 0)
{
    return json{{"partitions", {{{"partition", ptn}, {"layout", "v2"}, {"channels", channels}}}}}.dump();
}

// Loads a description into the store of db; a failure fails the test.
void load(const std::string &db, const std::string &text)
{
    const std::string file = fresh_dir("state") + "/state.json";
    write_file(file, text);
    const Result r = lagmctl({"load", "--db", db, file});
    ASSERT_EQ(r.status, 0) << r.err;
}

// The starting state of every test: port-channel10, two members up.
const json kStart = json::array({channel(10, "active", {member("Ethernet1/1", "up"), member("Ethernet1/2", "up")})});

// A running lagmctl monitor: its standard output through a pipe, read a
// line at a time, its standard error in a file.
class Monitor {
public:
    explicit Monitor(std::vector<std::string> args)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        err_path_ = fresh_dir("monitor") + "/err";
        const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        args.insert(args.begin(), "monitor");
        pid_ = start_lagmctl_into(args, fds[1], err);
        ::close(fds[1]);
        ::close(err);
        fd_ = fds[0];
    }
    ~Monitor()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_lagmctl(pid_);
        }
        ::close(fd_);
    }

    // The next n lines, times masked (fewer when it ends or kPatience
    // passes first).
    std::vector<std::string> lines(size_t n)
    {
        const auto end = Clock::now() + kPatience;
        std::vector<std::string> out;
        while (out.size() < n) {
            const size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                out.push_back(masked(pending_.substr(0, nl)));
                pending_.erase(0, nl + 1);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
            char buf[4096];
            const ssize_t got = ::read(fd_, buf, sizeof buf);
            if (got <= 0) break;
            pending_.append(buf, size_t(got));
        }
        return out;
    }

    // Its exit status, once it ends on its own; -1 (and killed) when it
    // has not ended within kPatience.
    int status()
    {
        const auto end = Clock::now() + kPatience;
        int wstatus = 0;
        while (waitpid(pid_, &wstatus, WNOHANG) == 0) {
            if (Clock::now() >= end) return -1;  // the destructor kills it
            usleep(5000);
        }
        pid_ = -1;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    pid_t pid() const { return pid_; }
    std::vector<std::string> errors() const { return lines_of(read_file(err_path_)); }

    // Waits until standard error holds n lines; those lines.
    std::vector<std::string> errors_once(size_t n) const
    {
        const auto end = Clock::now() + kPatience;
        while (errors().size() < n && Clock::now() < end) usleep(10000);
        return errors();
    }

private:
    // A text line's leading time, or a JSON line's "time", checked and
    // replaced by TIME.
    static std::string masked(const std::string &line)
    {
        static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
        if (!line.empty() && line[0] == '{') {
            json j = json::parse(line);
            if (!j.contains("time") || !std::regex_match(j["time"].get<std::string>(), time)) return "bad time: " + line;
            j["time"] = "TIME";
            return j.dump();
        }
        std::smatch m;
        if (!std::regex_search(line, m, time) || m.position(0) != 0) return "bad time: " + line;
        return "TIME" + line.substr(size_t(m.length(0)));
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    std::string err_path_;
};

// A store in a fresh directory holding the starting state.
std::string start_store()
{
    const std::string db = fresh_dir("monitor") + "/db";
    load(db, description(kStart));
    return db;
}

const std::vector<std::string> kStartLines = {
    "TIME partition 0 port-channel10 added: mode active, members Ethernet1/1(U) Ethernet1/2(U)"};

// One load and the lines it must bring.
struct Step {
    json channels;
    std::vector<std::string> lines;
};

// From kStart, one kind of change at a time.
const std::vector<Step> &steps()
{
    static const std::vector<Step> s = {
        {json::array({kStart[0], channel(20, "on", {member("Ethernet1/5", "up")})}),
         {"TIME partition 0 port-channel20 added: mode on, members Ethernet1/5(U)"}},
        {json::array({channel(10, "passive", {member("Ethernet1/1", "up"), member("Ethernet1/2", "up")}),
                      channel(20, "on", {member("Ethernet1/5", "up")})}),
         {"TIME partition 0 port-channel10 mode active -> passive"}},
        {json::array({channel(10, "passive", {member("Ethernet1/1", "up"), member("Ethernet1/2", "down")}),
                      channel(20, "on", {member("Ethernet1/5", "up")})}),
         {"TIME partition 0 port-channel10 member Ethernet1/2 state up -> down"}},
        {json::array({channel(10, "passive", {member("Ethernet1/1", "up"), member("Ethernet1/2", "down", "configured")}),
                      channel(20, "on", {member("Ethernet1/5", "up")})}),
         {"TIME partition 0 port-channel10 member Ethernet1/2 membership operational -> configured"}},
        {json::array({channel(10, "passive", {member("Ethernet1/2", "down", "configured"), member("Ethernet1/3", "suspended")}),
                      channel(20, "on", {member("Ethernet1/5", "up")})}),
         {"TIME partition 0 port-channel10 member Ethernet1/1 removed: state up, membership operational",
          "TIME partition 0 port-channel10 member Ethernet1/3 added: state suspended, membership operational"}},
        {json::array({channel(10, "passive", {member("Ethernet1/2", "down", "configured"), member("Ethernet1/3", "suspended")})}),
         {"TIME partition 0 port-channel20 removed: mode on, members Ethernet1/5(U)"}},
    };
    return s;
}

size_t line_count()
{
    size_t n = kStartLines.size();
    for (const Step &s : steps()) n += s.lines.size();
    return n;
}

TEST(Monitor, PrintsEachLoadsDifferenceThenExitsAtItsCount)
{
    const std::string db = start_store();
    Monitor m({"--db", db, "--interval", "20", "--initial", "--count", std::to_string(line_count())});
    EXPECT_EQ(m.lines(kStartLines.size()), kStartLines);
    for (const Step &s : steps()) {
        load(db, description(s.channels));
        EXPECT_EQ(m.lines(s.lines.size()), s.lines) << s.channels.dump();
    }
    EXPECT_EQ(m.status(), 0);
    EXPECT_EQ(m.errors(), std::vector<std::string>{});
}

// The JSON lines of the same loads: one object each, named as show names
// channels and members.
TEST(Monitor, JsonLinesAreTheSameChanges)
{
    const std::string db = start_store();
    Monitor m({"--db", db, "--interval", "20", "--initial", "--json", "--count", std::to_string(line_count())});
    std::vector<json> got;
    for (const std::string &l : m.lines(kStartLines.size())) got.push_back(json::parse(l));
    for (const Step &s : steps()) {
        load(db, description(s.channels));
        for (const std::string &l : m.lines(s.lines.size())) got.push_back(json::parse(l));
    }
    EXPECT_EQ(m.status(), 0);
    std::vector<std::string> events;
    for (const json &j : got) {
        EXPECT_EQ(j["format_version"], 1);
        EXPECT_EQ(j["partition"], 0);
        events.push_back(j["event"].get<std::string>() + " " + j["name"].get<std::string>() +
                         (j.contains("member") ? " " + j["member"]["port"].get<std::string>() : ""));
    }
    const std::vector<std::string> want = {"channel_added port-channel10",
                                           "channel_added port-channel20",
                                           "mode_changed port-channel10",
                                           "member_state_changed port-channel10 Ethernet1/2",
                                           "member_membership_changed port-channel10 Ethernet1/2",
                                           "member_removed port-channel10 Ethernet1/1",
                                           "member_added port-channel10 Ethernet1/3",
                                           "channel_removed port-channel20"};
    ASSERT_EQ(events, want);
    // Whole objects of the changes that carry an old value.
    EXPECT_EQ(got[2], json::parse(R"({"format_version":1,"time":"TIME","event":"mode_changed","partition":0,
        "channel":10,"name":"port-channel10","if_index":369108992,"mode":"passive","mode_value":6,
        "old_mode":"active","old_mode_value":5})"));
    EXPECT_EQ(got[3]["old_state"], "up");
    EXPECT_EQ(got[3]["old_state_value"], 1);
    EXPECT_EQ(got[3]["member"]["state"], "down");
    EXPECT_EQ(got[4]["old_membership"], "operational");
    EXPECT_EQ(got[4]["member"]["membership"], "configured");
    EXPECT_EQ(got[4]["member"]["membership_value"], 3);
    EXPECT_EQ(got[7]["port_channel"]["members"][0]["port"], "Ethernet1/5");
}

// Loads made while the monitor cannot look (stopped) show as the one
// difference between the state before and the state after: a channel
// added and removed meanwhile, and a state changed and changed back, leave
// no line. The load after it shows that nothing else was printed.
TEST(Monitor, CommitsBetweenTwoLooksShowAsTheirMergedDifference)
{
    const std::string db = start_store();
    Monitor m({"--db", db, "--interval", "20", "--initial", "--count", "4"});
    ASSERT_EQ(m.lines(kStartLines.size()), kStartLines);
    ASSERT_EQ(kill(m.pid(), SIGSTOP), 0);
    const json pc30 = channel(30, "on", {member("Ethernet1/7", "up")});
    load(db, description(json::array({channel(10, "active", {member("Ethernet1/1", "down"), member("Ethernet1/2", "up")}), pc30})));
    load(db, description(json::array({channel(10, "passive", {member("Ethernet1/1", "up"), member("Ethernet1/2", "up")}), pc30})));
    load(db, description(json::array({channel(10, "passive", {member("Ethernet1/1", "up"), member("Ethernet1/2", "suspended")})})));
    ASSERT_EQ(kill(m.pid(), SIGCONT), 0);
    EXPECT_EQ(m.lines(2), (std::vector<std::string>{
                              "TIME partition 0 port-channel10 mode active -> passive",
                              "TIME partition 0 port-channel10 member Ethernet1/2 state up -> suspended"}));
    load(db, description(json::array()));
    EXPECT_EQ(m.lines(1), (std::vector<std::string>{"TIME partition 0 port-channel10 removed: mode passive, members "
                                                    "Ethernet1/1(U) Ethernet1/2(S)"}));
    EXPECT_EQ(m.status(), 0);
}

// The store taken away, or put back damaged: one line on standard error,
// monitoring goes on, and a store back is said once and its difference
// from the state seen last printed.
TEST(Monitor, AMissingOrDamagedStoreIsReportedOnceAndTheDifferencesResume)
{
    struct Outage {
        const char *what;
        void (*make)(const std::string &db);  // what is at db meanwhile
        const char *report;                   // in its line
    };
    const Outage outages[] = {
        {"missing", [](const std::string &) {}, "(data.mdb is missing)"},
        {"empty data file",
         [](const std::string &db) {
             fs::create_directories(db);
             write_file(db + "/data.mdb", "");
         },
         "data.mdb is empty"},
        {"garbage data file",
         [](const std::string &db) {
             fs::create_directories(db);
             write_file(db + "/data.mdb", std::string(8192, '\xab'));
         },
         "cannot be read"},
    };
    for (const Outage &o : outages) {
        SCOPED_TRACE(o.what);
        const std::string db = start_store(), away = db + ".away", back = db + ".back";
        Monitor m({"--db", db, "--interval", "20", "--initial", "--count", "2"});
        ASSERT_EQ(m.lines(kStartLines.size()), kStartLines);
        fs::rename(db, away);
        o.make(db);
        std::vector<std::string> err = m.errors_once(1);
        ASSERT_EQ(err.size(), 1u);
        EXPECT_NE(err[0].find(o.report), std::string::npos) << err[0];
        EXPECT_TRUE(err[0].starts_with("lagmctl: ")) << err[0];
        EXPECT_TRUE(err[0].ends_with("; monitoring goes on")) << err[0];
        // Many looks later, still one line.
        usleep(200000);
        EXPECT_EQ(m.errors().size(), 1u);
        // Back, with channel 10's second member down.
        load(back, description(json::array({channel(10, "active", {member("Ethernet1/1", "up"), member("Ethernet1/2", "down")})})));
        fs::remove_all(db);
        fs::rename(back, db);
        EXPECT_EQ(m.lines(1), (std::vector<std::string>{"TIME partition 0 port-channel10 member Ethernet1/2 state up -> down"}));
        err = m.errors_once(2);
        ASSERT_EQ(err.size(), 2u);
        EXPECT_EQ(err[1], "lagmctl: the store in " + db + " reads again; the changes since it was last read follow");
        EXPECT_EQ(m.status(), 0);
        EXPECT_EQ(m.errors().size(), 2u);
    }
}

TEST(Monitor, SignalsAndTimeoutEndItWithStatusZero)
{
    const std::string db = start_store();
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Monitor m({"--db", db, "--interval", "20", "--initial"});
        ASSERT_EQ(m.lines(kStartLines.size()), kStartLines);
        ASSERT_EQ(kill(m.pid(), sig), 0);
        EXPECT_EQ(m.status(), 0);
        EXPECT_EQ(m.errors(), std::vector<std::string>{});
    }
    const auto start = Clock::now();
    Monitor m({"--db", db, "--interval", "20", "--timeout", "0.3"});
    EXPECT_EQ(m.status(), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, kPatience);
}

// Several partitions: one line per change of each, whichever changed; a
// partition whose database appears later shows its channels as added.
TEST(Monitor, SeveralPartitionsAndPartitionsThatAppearLater)
{
    const std::string db = start_store();
    load(db, description(json::array({channel(5, "on", {member("Ethernet2/1", "up")})}), 1));
    {
        Monitor m({"--db", db, "--interval", "20", "--initial", "--partition", "1,0", "--count", "4"});
        std::vector<std::string> first = m.lines(2);
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<std::string>{
                             "TIME partition 0 port-channel10 added: mode active, members Ethernet1/1(U) Ethernet1/2(U)",
                             "TIME partition 1 port-channel5 added: mode on, members Ethernet2/1(U)"}));
        load(db, description(json::array({channel(5, "on", {member("Ethernet2/1", "down")})}), 1));
        EXPECT_EQ(m.lines(1), (std::vector<std::string>{"TIME partition 1 port-channel5 member Ethernet2/1 state up -> down"}));
        load(db, description(json::array({channel(10, "passive", {member("Ethernet1/1", "up"), member("Ethernet1/2", "up")})})));
        EXPECT_EQ(m.lines(1), (std::vector<std::string>{"TIME partition 0 port-channel10 mode active -> passive"}));
        EXPECT_EQ(m.status(), 0);
    }
    Monitor m({"--db", db, "--interval", "20", "--all-partitions", "--initial", "--count", "3"});
    // The starting lines of partitions 0 and 1 say that the partitions at
    // the start were listed: partition 2 comes later.
    EXPECT_EQ(m.lines(2).size(), 2u);
    load(db, description(json::array({channel(7, "active", {})}), 2));
    EXPECT_EQ(m.lines(1), (std::vector<std::string>{"TIME partition 2 port-channel7 added: mode active, members -"}));
    EXPECT_EQ(m.status(), 0);
}

TEST(Monitor, BadOptionsAreRefused)
{
    const std::string db = start_store();
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    const Case cases[] = {
        {{"--interval", "5"}, "--interval: 5 is not from 10 to 60000"},
        {{"--count", "0"}, "--count: must be more than 0"},
        {{"--timeout", "1.2345"}, "--timeout: \"1.2345\" is not a number of seconds"},
        {{"--partition", "0,x"}, "--partition \"0,x\": \"x\" is not a number"},
        {{"--partition", "0", "--all-partitions"}, "--partition and --all-partitions exclude each other"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"monitor", "--db", db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = lagmctl(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Result r = lagmctl({"monitor", "--db", fresh_dir("none") + "/db", "--count", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no database in"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lagmctl_test
