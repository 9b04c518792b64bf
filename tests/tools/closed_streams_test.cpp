// Programs started with standard descriptors closed, as daemons and cron
// jobs are: lagmctl, lagm-exporter and a client of the library. None of
// the store's files may land on descriptor 0, 1 or 2, or what the program
// prints there goes into the store. Every read leaves data.mdb as it was
// (and lock.mdb its header and size), every write leaves a store that
// verifies.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "exporter_run.h"
#include "lagmctl_run.h"

namespace {

using lagmctl_test::read_file;
using lagmctl_test::same_bytes;
using lagmctl_test::start_closed;
using lagmctl_test::wait_lagmctl;

// Each set of closed standard descriptors: 0, 1, 2 and every combination.
constexpr unsigned kClosedSets[] = {1, 2, 4, 3, 5, 6, 7};

std::string closed_name(unsigned closed)
{
    std::string name;
    for (int fd = 0; fd <= 2; ++fd)
        if (closed & (1u << fd)) name += (name.empty() ? "" : ",") + std::to_string(fd);
    return "closed " + name;
}

// A copy of the example's store, and what a read must leave of it.
struct Store {
    std::string db;
    std::string data;
    // lock.mdb changes under every reader (its reader table); its header
    // (LMDB's magic and format) and its size do not.
    std::string lock_header;
    off_t lock_size = 0;

    explicit Store(const std::string &name)
        : db(lagmctl_test::fresh_dir(name) + "/db")
    {
        const auto r = lagmctl_test::lagmctl({"load", "--db", db, lagmctl_test::source_path("examples/switch.json")});
        EXPECT_EQ(r.status, 0) << r.err;
        snapshot();
    }
    void snapshot()
    {
        data = read_file(db + "/data.mdb");
        lock_header = read_file(db + "/lock.mdb").substr(0, 8);
        struct stat st {};
        EXPECT_EQ(stat((db + "/lock.mdb").c_str(), &st), 0);
        lock_size = st.st_size;
    }
    ::testing::AssertionResult unchanged() const
    {
        struct stat st {};
        if (stat((db + "/lock.mdb").c_str(), &st) != 0 || st.st_size != lock_size)
            return ::testing::AssertionFailure() << "lock.mdb is " << st.st_size << " bytes, " << lock_size
                                                 << " before";
        if (read_file(db + "/lock.mdb").substr(0, 8) != lock_header)
            return ::testing::AssertionFailure() << "lock.mdb's header changed";
        return same_bytes(read_file(db + "/data.mdb"), data);
    }
    ::testing::AssertionResult verifies() const
    {
        const auto r = lagmctl_test::lagmctl({"verify", "--db", db});
        if (r.status != 0) return ::testing::AssertionFailure() << "verify: " << r.out << r.err;
        return ::testing::AssertionSuccess();
    }
};

int run_closed(const std::string &bin, const std::vector<std::string> &args, unsigned closed,
               const std::vector<std::string> &env = {})
{
    return wait_lagmctl(start_closed(bin, args, closed, env));
}

TEST(ClosedStreams, LagmctlReadsLeaveTheStoreAsItWas)
{
    Store s("closed_reads");
    // Answers on standard output, and errors on standard error.
    const std::vector<std::vector<std::string>> reads = {
        {"show"}, {"show", "--json"}, {"show", "--partition", "1"}, {"show", "port-channel10"},
        {"port", "Ethernet1/3"}, {"members", "port-channel10"}, {"lacp"}, {"free"}, {"slot", "1"},
        {"sat-slot", "101"}, {"tcx", "port-channel11"}, {"rbh", "port-channel20", "0"}, {"dump"},
        {"dump", "--json"}, {"verify"}, {"export"}, {"show", "port-channel999"}, {"show", "--partition", "x"},
    };
    for (const unsigned closed : kClosedSets) {
        for (const auto &args : reads) {
            std::vector<std::string> argv = args;
            argv.insert(argv.end(), {"--db", s.db});
            SCOPED_TRACE(closed_name(closed) + ": lagmctl " + args.front() + (args.size() > 1 ? " " + args[1] : ""));
            const int status = run_closed(LAGMCTL_BIN, argv, closed);
            EXPECT_LT(status, 128) << "killed by signal " << status - 128;
            EXPECT_TRUE(s.unchanged());
        }
    }
    EXPECT_TRUE(s.verifies());
}

TEST(ClosedStreams, LagmctlLoadsLeaveAStoreThatVerifies)
{
    const Store reference("closed_reference");
    const auto expected = lagmctl_test::show_json(reference.db, "0");
    for (const unsigned closed : kClosedSets) {
        SCOPED_TRACE(closed_name(closed));
        const std::string db = lagmctl_test::fresh_dir("closed_load") + "/db";
        EXPECT_EQ(run_closed(LAGMCTL_BIN, {"load", "--db", db, lagmctl_test::source_path("examples/switch.json")},
                             closed),
                  0);
        const auto r = lagmctl_test::lagmctl({"verify", "--db", db});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(lagmctl_test::show_json(db, "0"), expected);
    }
}

TEST(ClosedStreams, ALibraryClientThatPrintsLeavesTheStoreAsItWas)
{
    Store s("closed_client");
    for (const unsigned closed : kClosedSets) {
        SCOPED_TRACE(closed_name(closed));
        // lagm_get_num_lacp_pcs prints a line of its own with printf.
        EXPECT_EQ(run_closed(LAGM_PROBE_BIN, {"lacp-count"}, closed,
                             {"LAGM_KVS_BACKEND=lmdb", "LAGM_KVS_DIR=" + s.db}),
                  0);
        EXPECT_TRUE(s.unchanged());
    }
    EXPECT_TRUE(s.verifies());
}

// A loopback port that was free a moment ago.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

TEST(ClosedStreams, TheExporterServesAndLeavesTheStoreAsItWas)
{
    Store s("closed_exporter");
    for (const unsigned closed : kClosedSets) {
        SCOPED_TRACE(closed_name(closed));
        const int port = free_port();
        ASSERT_NE(port, 0);
        const int pid = start_closed(exporter_test::exporter_bin(),
                                     {"--db", s.db, "--web.listen-address=127.0.0.1:" + std::to_string(port)}, closed);
        exporter_test::Answer a;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (a.status == 0 && std::chrono::steady_clock::now() < deadline) {
            a = exporter_test::get(port, "/metrics");
            if (a.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_lagmctl(pid), 0);
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("lagm_up{partition=\"0\"} 1"), std::string::npos) << a.body.substr(0, 400);
        EXPECT_TRUE(s.unchanged());
    }
    EXPECT_TRUE(s.verifies());
}

}  // namespace
