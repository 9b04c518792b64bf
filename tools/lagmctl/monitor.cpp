// monitor: the changes of the port-channel databases as the writer
// commits them. The store's commit token (kvs_admin_commit_token) is
// looked at every interval; when it has moved, the partition's channels
// are read through the library, as show reads them, and compared with the
// state seen last. A token taken before and after the read tells whether
// the read saw one committed state; a read that a commit overtook is
// thrown away and made again at the next look, so every change between
// the states seen is printed once, and commits faster than the looks show
// as the difference of the states seen.
//
// The library reads the partition it learnt when it was loaded, so one
// process watches one partition. A monitor of several runs one child per
// partition (lagmctl monitor --partition N --stream), forwards their lines
// and counts them, and itself reports the store's health.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "channel_view.h"
#include "commands.h"
#include "common.h"
#include "kvs_admin.h"
#include "monitor_diff.h"
#include "store.h"
#include "store_names.h"

extern char **environ;

namespace lagmctl {
namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_stop = 0;
void on_stop_signal(int) { g_stop = 1; }

// SIGINT and SIGTERM end the monitor after the line it is printing; they
// interrupt its waits (no SA_RESTART).
void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void say(const std::string &message) { std::cerr << "lagmctl: " << message << "\n" << std::flush; }

// The time of a change: UTC, ISO 8601 with milliseconds.
std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm {};
    gmtime_r(&secs, &tm);
    char buf[40];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms));
    return buf;
}

std::string change_line(const json &change, bool as_json)
{
    const std::string time = timestamp();
    if (!as_json) return time + " " + change_text(change);
    json line = {{"format_version", kFormatVersion}, {"time", time}};
    for (const auto &[key, value] : change.items()) line[key] = value;
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Standard output, a line at a time, up to the count asked for.
class Output {
public:
    explicit Output(uint64_t count) : count_(count) {}
    bool done() const { return count_ != 0 && written_ >= count_; }
    void line(const std::string &text)
    {
        if (done()) return;
        errno = 0;
        std::cout << text << "\n" << std::flush;
        if (!std::cout) throw Failed(std::string("write error: ") + std::strerror(errno != 0 ? errno : EIO));
        ++written_;
    }

private:
    uint64_t count_;
    uint64_t written_ = 0;
};

bool same(const kvs_admin_commit_token_t &a, const kvs_admin_commit_token_t &b)
{
    return a.opening == b.opening && a.commit == b.commit;
}

// The store's state as monitor reports it: a failure once, when it
// begins, and once that the store reads again.
class Health {
public:
    Health(std::string dir, bool quiet) : dir_(std::move(dir)), quiet_(quiet) {}
    bool failing() const { return failing_; }
    void failed(const std::string &why)
    {
        if (!failing_ && !quiet_) say(why + "; monitoring goes on");
        failing_ = true;
    }
    // A read failure of the partition's database: reported also by a
    // partition's child, whose store failures its parent reports.
    void read_failed(const std::string &why)
    {
        if (!failing_) say(why + "; monitoring goes on");
        failing_ = true;
    }
    void fine()
    {
        if (failing_ && !quiet_) say("the store in " + dir_ + " reads again; the changes since it was last read follow");
        failing_ = false;
    }
    // Looks at the store (a replaced data file is opened afresh) and
    // takes its token; false, reported, when there is none.
    bool token(kvs_admin_commit_token_t &out)
    {
        (void)kvs_admin_check_store();
        const int rc = kvs_admin_commit_token(&out);
        if (rc == 0) return true;
        if (rc == static_cast<int>(KVS_ERR_NO_DB))
            failed("no store in " + dir_ + " (data.mdb is missing)");
        else
            failed("the store in " + dir_ + " cannot be read: " + store_code(static_cast<uint32_t>(rc)));
        return false;
    }

private:
    std::string dir_;
    bool quiet_;
    bool failing_ = false;
};

// The own partition's channels, the state seen last and its token.
class PartitionWatch {
public:
    PartitionWatch(const Target &t, bool initial) : target_(t)
    {
        if (initial) seen_.emplace();
    }

    // One look at the store: the changes since the state seen last.
    std::vector<json> look(Health &health)
    {
        kvs_admin_commit_token_t before{}, after{};
        if (!health.token(before)) return {};
        if (token_ && same(*token_, before) && !health.failing()) return {};
        std::vector<ChannelView> now;
        try {
            for (const lagm_kvs_info_t &r : read_channels(target_)) now.push_back(view_of(r));
        } catch (const Failed &e) {
            health.read_failed("partition " + std::to_string(target_.partition) + ": " + e.what());
            return {};
        }
        // A commit landed during the read: the next look reads again.
        if (kvs_admin_commit_token(&after) != 0 || !same(before, after)) return {};
        health.fine();
        token_ = before;
        std::vector<json> changes;
        if (seen_) changes = channel_changes(target_.partition, *seen_, now);
        seen_ = std::move(now);
        return changes;
    }

private:
    Target target_;
    std::optional<kvs_admin_commit_token_t> token_;
    std::optional<std::vector<ChannelView>> seen_;
};

// Waits until deadline, at most ms; returns early on a signal.
void pause_for(uint32_t ms, std::optional<Clock::time_point> deadline)
{
    auto wake = Clock::now() + std::chrono::milliseconds(ms);
    if (deadline && *deadline < wake) wake = *deadline;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    if (left > 0 && !g_stop) (void)poll(nullptr, 0, static_cast<int>(left));
}

std::optional<Clock::time_point> deadline_of(const MonitorRequest &r)
{
    if (r.timeout_ms == 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(r.timeout_ms);
}

bool over(const std::optional<Clock::time_point> &deadline) { return deadline && Clock::now() >= *deadline; }

int watch_one(const Target &t, const MonitorRequest &r)
{
    const auto deadline = deadline_of(r);
    Output out(r.count);
    Health health(t.dir, r.stream);
    PartitionWatch watch(t, r.initial);
    while (!g_stop && !out.done() && !over(deadline)) {
        for (const json &change : watch.look(health)) out.line(change_line(change, r.json));
        if (!out.done()) pause_for(r.interval_ms, deadline);
    }
    return kExitOk;
}

// The partitions whose databases the store holds.
std::set<uint32_t> stored_partitions()
{
    std::set<uint32_t> out;
    (void)kvs_admin_list(
        [](const char *name, void *ctx) {
            if (const auto p = lagm_tools::partition_of_database(name)) static_cast<std::set<uint32_t> *>(ctx)->insert(*p);
            return 0;
        },
        &out);
    return out;
}

// The children of a monitor of several partitions, one per partition,
// each writing its lines into a pipe of its own. Ended (SIGTERM) and
// waited for when this goes.
class Children {
public:
    Children(const Target &t, const MonitorRequest &r, std::vector<std::string> self)
        : target_(t), request_(r), self_(std::move(self))
    {
    }
    Children(const Children &) = delete;
    Children &operator=(const Children &) = delete;
    ~Children()
    {
        for (const Child &c : children_) kill(c.pid, SIGTERM);
        for (const Child &c : children_) {
            if (c.fd >= 0) close(c.fd);
            while (waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    bool has(uint32_t partition) const
    {
        for (const Child &c : children_)
            if (c.partition == partition) return true;
        return false;
    }

    void start(uint32_t partition, bool initial)
    {
        std::vector<std::string> words = self_;
        for (const char *w : {"monitor", "--stream", "--db"}) words.emplace_back(w);
        words.push_back(target_.dir);
        words.insert(words.end(), {"--partition", std::to_string(partition), "--interval",
                                   std::to_string(request_.interval_ms)});
        if (request_.json) words.emplace_back("--json");
        if (initial) words.emplace_back("--initial");
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_s{"LAGM_PTN_ID=" + std::to_string(partition)};
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "LAGM_PTN_ID=", 12) != 0) env_s.emplace_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw Failed(std::string("monitor: pipe: ") + std::strerror(errno));
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            throw Failed(std::string("monitor: fork: ") + std::strerror(errno));
        }
        if (pid == 0) {
            // A child ends with its parent, however the parent ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (dup2(fds[1], 1) < 0) _exit(kExitFailed);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(kExitFailed);
        }
        close(fds[1]);
        children_.push_back({partition, pid, fds[0], {}});
    }

    // Waits for lines at most ms and forwards the complete ones; Failed
    // when a child ended on its own.
    void forward(uint32_t ms, Output &out)
    {
        std::vector<pollfd> fds;
        for (const Child &c : children_) fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), static_cast<int>(ms)) <= 0) return;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Child &c = children_[i];
            char buf[4096];
            const ssize_t n = read(c.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (g_stop) continue;  // it caught the signal too
                throw Failed("the monitor of partition " + std::to_string(c.partition) + " ended");
            }
            c.pending.append(buf, size_t(n));
            for (size_t end; (end = c.pending.find('\n')) != std::string::npos;) {
                out.line(c.pending.substr(0, end));
                c.pending.erase(0, end + 1);
            }
        }
    }

private:
    struct Child {
        uint32_t partition;
        pid_t pid;
        int fd;
        std::string pending;  // a line not yet whole
    };
    Target target_;
    MonitorRequest request_;
    std::vector<std::string> self_;
    std::vector<Child> children_;
};

int watch_several(const Target &t, const MonitorRequest &r, const std::vector<std::string> &self)
{
    const auto deadline = deadline_of(r);
    Output out(r.count);
    Health health(t.dir, false);
    Children children(t, r, self);
    std::set<uint32_t> partitions(r.partitions.begin(), r.partitions.end());
    if (r.all) partitions = stored_partitions();
    for (uint32_t p : partitions) children.start(p, r.initial);
    std::optional<kvs_admin_commit_token_t> last;
    auto next_look = Clock::now();
    while (!g_stop && !out.done() && !over(deadline)) {
        if (Clock::now() >= next_look) {
            next_look = Clock::now() + std::chrono::milliseconds(r.interval_ms);
            kvs_admin_commit_token_t now{};
            if (health.token(now)) {
                health.fine();
                // A partition whose database appeared later: all of its
                // channels are new.
                if (r.all && (!last || !same(*last, now)))
                    for (uint32_t p : stored_partitions())
                        if (!children.has(p)) children.start(p, true);
                last = now;
            }
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_look - Clock::now()).count();
        if (deadline)
            wait = std::min<int64_t>(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count());
        children.forward(static_cast<uint32_t>(std::max<int64_t>(wait, 0)), out);
    }
    return kExitOk;
}

}  // namespace

int cmd_monitor(const Target &t, const MonitorRequest &r, const std::vector<std::string> &self)
{
    catch_stop_signals();
    if (r.all || r.partitions.size() > 1) return watch_several(t, r, self);
    return watch_one(t, r);
}

}  // namespace lagmctl
