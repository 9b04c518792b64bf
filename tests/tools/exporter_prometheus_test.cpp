// A real Prometheus server scrapes lagm-exporter serving the example switch;
// what Prometheus stores, asked through its HTTP query API, is what lagmctl
// shows for the same store, and no scrape fails while slow clients keep
// connections open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "exporter_run.h"
#include "lagmctl_run.h"

namespace exporter_test {
namespace {

constexpr char kPrometheus[] = "/usr/bin/prometheus";

// A Prometheus server with a temporary configuration and data directory
// that scrapes one target every second; stopped when the test ends, also
// when it fails.
class Prometheus {
public:
    Prometheus(int target_port)
    {
        dir_ = lagmctl_test::fresh_dir("prometheus");
        port_ = free_port();
        lagmctl_test::write_file(dir_ + "/prometheus.yml",
                                 "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                 "scrape_configs:\n  - job_name: lagm\n    static_configs:\n"
                                 "      - targets: ['127.0.0.1:" +
                                     std::to_string(target_port) + "']\n");
        const std::vector<std::string> args = {kPrometheus,
                                               "--config.file=" + dir_ + "/prometheus.yml",
                                               "--storage.tsdb.path=" + dir_ + "/data",
                                               "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                                               "--log.level=warn"};
        std::vector<char *> argv;
        std::vector<std::string> words = args;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, kPrometheus, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start prometheus: " + std::string(strerror(rc)));
    }
    ~Prometheus()
    {
        kill(pid_, SIGTERM);
        lagmctl_test::wait_lagmctl(pid_);
    }
    Prometheus(const Prometheus &) = delete;
    Prometheus &operator=(const Prometheus &) = delete;

    // The result vector of an instant query; empty when Prometheus does not
    // answer (yet).
    nlohmann::json query(const std::string &promql) const
    {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(10, 0);
        const httplib::Result res = client.Get("/api/v1/query", httplib::Params{{"query", promql}}, httplib::Headers{});
        if (!res || res->status != 200) return nlohmann::json::array();
        const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
        if (answer.is_discarded() || answer.value("status", "") != "success") return nlohmann::json::array();
        return answer["data"]["result"];
    }

    std::string log() const { return lagmctl_test::read_file(dir_ + "/log"); }

private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A query's samples as series keyed the way the exporter writes them: the
// exporter's labels in its order, without the labels Prometheus adds.
Series as_series(const nlohmann::json &result)
{
    static const char *const kOrder[] = {"partition", "channel", "name", "port", "state", "membership", "mode"};
    Series out;
    for (const nlohmann::json &sample : result) {
        const nlohmann::json &metric = sample["metric"];
        std::string key = metric["__name__"].get<std::string>() + "{";
        bool first = true;
        for (const char *label : kOrder) {
            if (!metric.contains(label)) continue;
            key += (first ? "" : ",") + std::string(label) + "=\"" + metric[label].get<std::string>() + "\"";
            first = false;
        }
        out[key + "}"] = std::stod(sample["value"][1].get<std::string>());
    }
    return out;
}

// The exporter serving the example switch, and a Prometheus server that
// has stored a scrape of it: both partitions up.
class ExporterPrometheus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(kPrometheus, X_OK) != 0)
            GTEST_SKIP() << kPrometheus << " is not installed (Debian's prometheus package; scripts/install-deps)";
        exporter_ = std::make_unique<Exporter>(std::vector<std::string>{"--db", lagmctl_test::example_db()});
        prometheus_ = std::make_unique<Prometheus>(exporter_->port());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        nlohmann::json up = nlohmann::json::array();
        while (up.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            up = prometheus_->query("lagm_up{job=\"lagm\"} == 1");
        }
        ASSERT_EQ(up.size(), 2u) << "Prometheus did not store a scrape; its log:\n" << prometheus_->log();
    }

    std::unique_ptr<Exporter> exporter_;
    std::unique_ptr<Prometheus> prometheus_;
};

TEST_F(ExporterPrometheus, ThePrometheusServerStoresWhatLagmctlShows)
{
    const Prometheus &prometheus = *prometheus_;
    const Series stored = as_series(prometheus.query("{job=\"lagm\",__name__=~\"lagm_port_channel.*\"}"));
    Series expected = expected_from_lagmctl(lagmctl_test::example_db(), 0);
    expected.merge(expected_from_lagmctl(lagmctl_test::example_db(), 1));
    EXPECT_EQ(stored, expected);
    // The alert rules' expressions find what the example holds: one channel
    // without an active member (port-channel200), and members lost.
    const Series no_active = as_series(prometheus.query("lagm_port_channel_active_members == 0"));
    EXPECT_EQ(no_active.size(), 1u);
    EXPECT_EQ(no_active.count(
                  "lagm_port_channel_active_members{partition=\"0\",channel=\"200\",name=\"port-channel200\"}"),
              1u);
    EXPECT_EQ(as_series(prometheus.query("lagm_exporter_build_info")).size(), 1u);
}

// The single value of an instant query; NaN when it has none.
double value_of(const Prometheus &prometheus, const std::string &promql)
{
    const nlohmann::json result = prometheus.query(promql);
    if (result.size() != 1) return std::nan("");
    return std::stod(result[0]["value"][1].get<std::string>());
}

TEST_F(ExporterPrometheus, SlowClientsDoNotFailAScrape)
{
    const Prometheus &prometheus = *prometheus_;
    const Exporter &exporter = *exporter_;
    const double samples = value_of(prometheus, "scrape_samples_scraped{job=\"lagm\"}");

    // 64 clients each send a valid request at 4 bytes a second (it would
    // take a minute), and connect again whenever the exporter closed them
    // at their deadline (5 s), for 12 s of scrapes every second.
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\nX-Pad: " + std::string(200, 'p') + "\r\n\r\n";
    constexpr int kClients = 64;
    const auto attack_start = std::chrono::steady_clock::now();
    SlowClients slow(exporter.port(), kClients, request, std::chrono::milliseconds(250), true);
    std::this_thread::sleep_for(std::chrono::seconds(12));
    const std::vector<SlowClients::Outcome> closed = slow.stop();
    const int window_s = int(std::chrono::duration<double>(std::chrono::steady_clock::now() - attack_start).count());
    const std::string window = "[" + std::to_string(window_s) + "s]";
    // Two rounds of deadlines: every client was closed with 408 at least
    // once, none before its deadline.
    EXPECT_GE(closed.size(), size_t(kClients));
    for (const SlowClients::Outcome &o : closed) {
        EXPECT_GE(o.closed_after_s, 4.5);
        EXPECT_EQ(o.answer.rfind("HTTP/1.1 408 ", 0), 0u) << o.answer;
    }
    // Every scrape of the window succeeded, whole, while the exporter held
    // the slow connections (its own descriptor count says so).
    EXPECT_EQ(value_of(prometheus, "min_over_time(up{job=\"lagm\"}" + window + ")"), 1) << prometheus.log();
    EXPECT_GE(value_of(prometheus, "count_over_time(up{job=\"lagm\"}" + window + ")"), window_s - 2);
    EXPECT_EQ(value_of(prometheus, "min_over_time(scrape_samples_scraped{job=\"lagm\"}" + window + ")"), samples);
    EXPECT_GE(value_of(prometheus, "max_over_time(process_open_fds{job=\"lagm\"}" + window + ")"), kClients);
}

}  // namespace
}  // namespace exporter_test
