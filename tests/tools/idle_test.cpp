// Many client processes that have read once and then sit idle, as the
// control-plane processes of a switch do: they lock neither readers nor
// the writer out of the store. Host builds only (hundreds of processes).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "emulation.h"
#include "lagmctl_run.h"

extern char **environ;

namespace lagmctl_test {
namespace {

using Clock = std::chrono::steady_clock;

// lagm_probe processes on the store in dir, each holding the library open
// until the pipe on their standard input closes. Every one that was
// started is ended and waited for, whatever the test's outcome.
class IdleClients {
public:
    IdleClients(const std::string &dir, int n)
    {
        if (::pipe(hold_) != 0 || ::pipe(ready_) != 0) return;
        std::vector<std::string> env_s;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "LAGM_KVS_", 9) != 0) env_s.emplace_back(*e);
        env_s.push_back("LAGM_KVS_BACKEND=lmdb");
        env_s.push_back("LAGM_KVS_DIR=" + dir);
        const std::vector<std::string> argv{LAGM_PROBE_BIN, "idle"};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, hold_[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ready_[1], STDOUT_FILENO);
        for (int fd : {hold_[0], hold_[1], ready_[0], ready_[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        for (int i = 0; i < n; ++i) {
            pid_t pid = 0;
            if (lagm_test::spawn(&pid, argv, &actions, env_s) != 0) break;
            pids_.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(hold_[0]);
        ::close(ready_[1]);
        hold_[0] = ready_[1] = -1;
    }
    IdleClients(const IdleClients &) = delete;
    IdleClients &operator=(const IdleClients &) = delete;
    ~IdleClients()
    {
        if (hold_[1] >= 0) ::close(hold_[1]); // they see the end of their input and exit
        const auto until = Clock::now() + std::chrono::seconds(30);
        for (pid_t pid : pids_) {
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (Clock::now() > until) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    break;
                }
                ::usleep(1000);
            }
        }
        if (ready_[0] >= 0) ::close(ready_[0]);
    }

    size_t started() const { return pids_.size(); }

    // How many have read once and gone idle, waiting up to timeout.
    size_t wait_ready(std::chrono::seconds timeout)
    {
        const auto until = Clock::now() + timeout;
        while (ready_count_ < pids_.size() && Clock::now() < until) {
            pollfd p{ready_[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(ready_[0], buf, sizeof buf);
            if (n <= 0) break;
            ready_count_ += size_t(n);
        }
        return ready_count_;
    }

private:
    int hold_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
    std::vector<pid_t> pids_;
    size_t ready_count_ = 0;
};

TEST(IdleClients, FiveHundredIdleProcessesLockNobodyOut)
{
    constexpr int kClients = 500;
    const std::string db = fresh_dir("idle") + "/db";
    const std::string description = source_path("examples/switch.json");
    ASSERT_EQ(lagmctl({"load", "--db", db, description}).status, 0);
    IdleClients clients(db, kClients);
    ASSERT_EQ(clients.started(), size_t(kClients));
    ASSERT_EQ(clients.wait_ready(std::chrono::seconds(120)), size_t(kClients));

    const Result load = lagmctl({"load", "--db", db, description});
    EXPECT_EQ(load.status, 0) << load.err;
    const Result show = lagmctl({"show", "--db", db});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("8 port-channels"), std::string::npos) << show.out;
}

}  // namespace
}  // namespace lagmctl_test
