// The process_* metrics of a running lagm-exporter against what the test
// does to the process: a descriptor limit set from outside, connections it
// holds open, the time it was started. Native only: an emulator shows the
// program its own /proc/self figures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "exporter_run.h"
#include "lagmctl_run.h"

namespace exporter_test {
namespace {

double now_s()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Series scrape(const Exporter &e)
{
    const Answer a = get(e.port(), "/metrics");
    EXPECT_EQ(a.status, 200);
    return parse_exposition(a.body);
}

// VmRSS of /proc/PID/status in bytes.
double status_rss_bytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}

TEST(ExporterProcess, ProcessMetricsFollowTheProcess)
{
    const double before = now_s();
    Exporter e({"--db", lagmctl_test::example_db()});
    const double listening = now_s();

    const Series first = scrape(e);
    // The start time is the process's, not the scrape's. The boot time it
    // is counted from has whole seconds.
    ASSERT_EQ(first.count("process_start_time_seconds"), 1u);
    EXPECT_GE(first.at("process_start_time_seconds"), before - 1.5);
    EXPECT_LE(first.at("process_start_time_seconds"), listening + 1.5);

    // A soft limit set from outside is the one served.
    rlimit limit{};
    ASSERT_EQ(prlimit(e.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = 321;
    ASSERT_EQ(prlimit(e.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    // Connections the exporter holds are descriptors of its own.
    constexpr int kConnections = 20;
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < kConnections; ++i) {
        held.push_back(std::make_unique<RawClient>(e.port()));
        ASSERT_TRUE(held.back()->connected());
    }
    const Series second = scrape(e);
    held.clear();

    EXPECT_EQ(second.at("process_max_fds"), 321);
    const double more_fds = second.at("process_open_fds") - first.at("process_open_fds");
    EXPECT_GE(more_fds, kConnections);
    EXPECT_LE(more_fds, kConnections + 4);

    const double rss = second.at("process_resident_memory_bytes");
    EXPECT_GT(rss, 1 << 20);
    EXPECT_LT(rss, second.at("process_virtual_memory_bytes"));
    const double status_rss = status_rss_bytes(e.pid());
    EXPECT_GT(rss, status_rss / 2);
    EXPECT_LT(rss, status_rss * 2);

    // CPU time counts up and never beyond what the machine had to give.
    const double cpu = second.at("process_cpu_seconds_total");
    EXPECT_GE(cpu, first.at("process_cpu_seconds_total"));
    EXPECT_LE(cpu, (now_s() - before) * std::thread::hardware_concurrency());
    EXPECT_EQ(second.at("process_start_time_seconds"), first.at("process_start_time_seconds"));
}

}  // namespace
}  // namespace exporter_test
