// lagm-exporter as a process: what it serves for the example switch against
// what lagmctl shows, its answers to other paths, methods and hostile
// requests, slow and concurrent clients, a missing or damaged store, and
// scrapes during reloads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "exporter_run.h"
#include "lagmctl_run.h"

namespace exporter_test {
namespace {

namespace fs = std::filesystem;
using lagmctl_test::example_db;

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ExampleExporter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { exporter_ = new Exporter({"--db", example_db()}); }
    static void TearDownTestSuite()
    {
        delete exporter_;
        exporter_ = nullptr;
    }
    static Exporter *exporter_;
};
Exporter *ExampleExporter::exporter_ = nullptr;

TEST_F(ExampleExporter, EveryPartitionsSeriesAreWhatLagmctlShows)
{
    const Answer a = get(exporter_->port(), "/metrics");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, "text/plain; version=0.0.4; charset=utf-8");
    const Series all = parse_exposition(a.body);
    for (int p : {0, 1}) {
        SCOPED_TRACE("partition " + std::to_string(p));
        EXPECT_EQ(all.at("lagm_up{partition=\"" + std::to_string(p) + "\"}"), 1);
        EXPECT_EQ(partition_series(all, std::to_string(p)), expected_from_lagmctl(example_db(), p));
    }
    EXPECT_EQ(all.at("lagm_exporter_scrape_errors_total"), 0);
    EXPECT_EQ(all.count("lagm_exporter_build_info{version=\"" LAGM_PROJECT_VERSION "\"}"), 1u);
    EXPECT_EQ(all.count("lagm_exporter_scrape_duration_seconds"), 1u);
    EXPECT_EQ(count_of(exporter_->log(), "\n"), 1u) << "a sound store logs nothing: " << exporter_->log();
}

TEST_F(ExampleExporter, PromtoolFindsNothingToReport)
{
    if (system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool (Debian's prometheus package) is not installed";
    const std::string scrape = lagmctl_test::scratch_dir() + "/scrape.txt";
    const std::string report = lagmctl_test::scratch_dir() + "/promtool.txt";
    lagmctl_test::write_file(scrape, get(exporter_->port(), "/metrics").body);
    const int rc = system(("promtool check metrics <" + scrape + " >" + report + " 2>&1").c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(lagmctl_test::read_file(report), "");
}

struct PathCase {
    const char *method;
    const char *path;
    int status;
};

TEST_F(ExampleExporter, PathsAndMethodsGetTheConventionalAnswer)
{
    const PathCase cases[] = {
        {"GET", "/", 200},          {"HEAD", "/metrics", 200},   {"GET", "/metrics/", 404},
        {"GET", "/nope", 404},      {"GET", "/metricsx", 404},   {"DELETE", "/metrics", 405},
        {"PUT", "/", 405},          {"OPTIONS", "/metrics", 405}, {"DELETE", "/elsewhere", 404},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_EQ(http(exporter_->port(), c.method, c.path).status, c.status);
    }
    const Answer landing = get(exporter_->port(), "/");
    EXPECT_NE(landing.body.find("href=\"/metrics\""), std::string::npos) << landing.body;
}

TEST_F(ExampleExporter, OversizedRequestsAreRefused)
{
    struct Case {
        const char *what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"a long path", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 414},
        {"a huge header",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n",
         400},
        {"a large body",
         "POST /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 100000\r\n\r\n" +
             std::string(100000, 'c'),
         413},
        {"an unknown method", "BREW /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(exporter_->port());
        ASSERT_TRUE(client.connected());
        client.send_text(c.request);
        EXPECT_EQ(client.status(), c.status);
    }
    EXPECT_EQ(get(exporter_->port(), "/metrics").status, 200);
}

TEST_F(ExampleExporter, ConcurrentScrapesEachGetTheWholeState)
{
    const std::string first = get(exporter_->port(), "/metrics").body;
    const Series expected = partition_series(parse_exposition(first), "0");
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    constexpr int kClients = 16, kScrapes = 5;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            for (int s = 0; s < kScrapes; ++s) {
                const Answer a = get(exporter_->port(), "/metrics");
                if (a.status == 200 && a.body.find("lagm_up{partition=\"1\"} 1") != std::string::npos &&
                    a.body.find("lagm_port_channel_up{partition=\"0\",channel=\"200\",name=\"port-channel200\"} 0") !=
                        std::string::npos)
                    ++good;
            }
        });
    for (std::thread &t : clients) t.join();
    EXPECT_EQ(good.load(), kClients * kScrapes);
    EXPECT_EQ(partition_series(parse_exposition(get(exporter_->port(), "/metrics").body), "0"), expected);
}

TEST(ExporterFlags, PartitionAndTelemetryPathChooseWhatIsServedWhere)
{
    Exporter e({"--db", example_db(), "--partition", "1", "--web.telemetry-path=/lagm"});
    EXPECT_EQ(get(e.port(), "/metrics").status, 404);
    const Answer a = get(e.port(), "/lagm");
    ASSERT_EQ(a.status, 200);
    const Series all = parse_exposition(a.body);
    EXPECT_EQ(all.count("lagm_up{partition=\"0\"}"), 0u);
    EXPECT_TRUE(partition_series(all, "0").empty());
    EXPECT_EQ(partition_series(all, "1"), expected_from_lagmctl(example_db(), 1));
}

TEST(ExporterFlags, APortInUseIsExitStatusOne)
{
    Exporter first({"--db", example_db()});
    const std::string address = "127.0.0.1:" + std::to_string(first.port());
    bool refused = false;
    try {
        Exporter second({"--db", example_db(), "--web.listen-address=" + address});
        ADD_FAILURE() << "a second exporter listens on " << address;
    } catch (const std::runtime_error &e) {
        refused = true;
        EXPECT_NE(std::string(e.what()).find("lagm-exporter: cannot listen on " + address + "\n"), std::string::npos)
            << e.what();
    }
    // (Run to its end only when it does not serve.)
    if (refused) {
        const lagmctl_test::Result r =
            lagmctl_test::run_target(exporter_bin(), {"--db", example_db(), "--web.listen-address=" + address});
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(get(first.port(), "/metrics").status, 200);
}

TEST(ExporterStore, AnOldLayoutPartitionIsReadWithoutChannels)
{
    // The enumeration lists version-2 records only.
    Exporter e({"--db", lagmctl_test::layouts_db()});
    const Series all = parse_exposition(get(e.port(), "/metrics").body);
    EXPECT_EQ(all.at("lagm_up{partition=\"0\"}"), 1);
    EXPECT_EQ(partition_series(all, "0"), (Series{{"lagm_port_channels{partition=\"0\"}", 0}}));
    EXPECT_EQ(partition_series(all, "1"), expected_from_lagmctl(lagmctl_test::layouts_db(), 1));
}

TEST(ExporterFlags, BadCommandLinesExitWithStatusTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-flag"},
        {"--partition", "65536"},
        {"--partition", "1,,2"},
        {"--partition"},
        {"--web.listen-address", "127.0.0.1"},
        {"--web.listen-address", "::1:80"},
        {"--web.telemetry-path", "metrics"},
        {"--version=1"},
        {"--web.request-timeout", "5"},
        {"--web.request-timeout", "0s"},
        {"--web.request-timeout", "2h"},
        {"--web.max-connections", "0"},
        {"--web.max-connections", "513"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const lagmctl_test::Result r = lagmctl_test::run_target(exporter_bin(), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("lagm-exporter: ", 0), 0u) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
    }
    const lagmctl_test::Result v = lagmctl_test::run_target(exporter_bin(), {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "lagm-exporter version " LAGM_PROJECT_VERSION "\n");
}

TEST(ExporterClients, IdleConnectionsDoNotHoldBackAScrape)
{
    Exporter e({"--db", example_db()});
    // Many more silent connections, and ones that stop half-way through
    // their request, than a pool of a few workers would have.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawClient>(e.port()));
        if (i % 2 == 1) idle.back()->send_text("GET /metrics HTTP/1.1\r\nHo");
    }
    const auto start = std::chrono::steady_clock::now();
    const Answer a = get(e.port(), "/metrics");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.status, 200) << e.log();
    // Served at once, not after the idle ones' deadline (5 s) freed anything.
    EXPECT_LT(waited, std::chrono::seconds(4));
    // Each idle connection is closed by the server, without an answer when
    // it sent nothing and with 408 when it sent part of a request.
    for (size_t i = 0; i < idle.size(); ++i) EXPECT_EQ(idle[i]->status(), i % 2 == 1 ? 408 : 0) << i;
}

// The time from start until the client is closed, in seconds; -1 when it is
// still open after 10 s.
double closed_after(RawClient &c, std::chrono::steady_clock::time_point start)
{
    if (!c.closed_within(10)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ExporterClients, ARequestNotWholeByItsDeadlineIsAnswered408AndClosed)
{
    Exporter e({"--db", example_db(), "--web.request-timeout=1500ms"});
    // A valid request, sent a byte every 100 ms: each read is quick, the
    // whole would take 20 s.
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\nX-Pad: " + std::string(150, 'p') + "\r\n\r\n";
    SlowClients slow(e.port(), 4, request, std::chrono::milliseconds(100));
    // A connection that sends nothing.
    const auto silent_start = std::chrono::steady_clock::now();
    RawClient silent(e.port());
    ASSERT_TRUE(silent.connected());
    // A kept-alive connection whose second request stops half-way: its
    // deadline counts from there, not the keep-alive wait's 5 s.
    RawClient kept(e.port());
    ASSERT_TRUE(kept.send_text("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(kept.status(), 200);
    const auto kept_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(kept.send_text("GET /metrics HTTP/1.1\r\nHo"));

    const double silent_closed = closed_after(silent, silent_start);
    EXPECT_GE(silent_closed, 1.4);
    EXPECT_LT(silent_closed, 3.0);
    const double kept_closed = closed_after(kept, kept_start);
    EXPECT_GE(kept_closed, 1.4);
    EXPECT_LT(kept_closed, 3.0);
    const std::vector<SlowClients::Outcome> outcomes = slow.wait(10);
    ASSERT_EQ(outcomes.size(), 4u);
    for (const SlowClients::Outcome &o : outcomes) {
        EXPECT_GE(o.closed_after_s, 1.4);
        EXPECT_LT(o.closed_after_s, 3.0);
        EXPECT_EQ(o.answer.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << o.answer;
    }
    EXPECT_EQ(get(e.port(), "/metrics").status, 200);
}

TEST(ExporterStore, AMissingStoreIsDownWithItsCauseLoggedOnceAndNeverCreated)
{
    const std::string dir = lagmctl_test::fresh_dir("missing") + "/db";
    Exporter e({"--db", dir});
    for (int scrape = 1; scrape <= 3; ++scrape) {
        const Series s = parse_exposition(get(e.port(), "/metrics").body);
        EXPECT_EQ(s.at("lagm_up{partition=\"0\"}"), 0);
        EXPECT_EQ(s.at("lagm_exporter_scrape_errors_total"), scrape);
        EXPECT_EQ(s.count("lagm_port_channels{partition=\"0\"}"), 0u);
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(count_of(e.log(), "no store in " + dir), 1u) << e.log();
    // Once a store is there, the next scrape reads it.
    ASSERT_EQ(lagmctl_test::lagmctl({"load", "--db", dir, lagmctl_test::source_path("examples/switch.json")}).status,
              0);
    const Series s = parse_exposition(get(e.port(), "/metrics").body);
    EXPECT_EQ(s.at("lagm_up{partition=\"0\"}"), 1);
    EXPECT_EQ(s.at("lagm_up{partition=\"1\"}"), 1);
    EXPECT_EQ(partition_series(s, "1"), expected_from_lagmctl(dir, 1));
    EXPECT_EQ(count_of(e.log(), "lagm-exporter: store: recovered\n"), 1u) << e.log();
}

TEST(ExporterStore, ADamagedStoreIsDownWithTheStoresCauseLoggedOnce)
{
    const std::string dir = lagmctl_test::fresh_dir("cut") + "/db";
    fs::create_directories(dir);
    fs::copy_file(example_db() + "/data.mdb", dir + "/data.mdb");
    fs::resize_file(dir + "/data.mdb", 8192);
    Exporter e({"--db", dir, "--partition", "0,1"});
    for (int scrape = 1; scrape <= 3; ++scrape) {
        const Answer a = get(e.port(), "/metrics");
        ASSERT_EQ(a.status, 200);
        const Series s = parse_exposition(a.body);
        EXPECT_EQ(s.at("lagm_up{partition=\"0\"}"), 0);
        EXPECT_EQ(s.at("lagm_up{partition=\"1\"}"), 0);
        EXPECT_EQ(s.at("lagm_exporter_scrape_errors_total"), 2 * scrape);
    }
    const std::string log = e.log();
    EXPECT_EQ(count_of(log, "lagm-exporter: partition 0: reading lagm_kvs_ptn0 failed: 0x411a0003: "), 1u) << log;
    EXPECT_EQ(count_of(log, "data.mdb is damaged"), 2u) << log;  // once per partition
    EXPECT_EQ(e.stop(), 0);
}

// Two descriptions of both partitions that differ in every channel.
std::string description(int variant)
{
    nlohmann::json partitions = nlohmann::json::array();
    for (int p = 0; p < 2; ++p) {
        nlohmann::json channels = nlohmann::json::array();
        for (int c = 1; c <= 40; ++c) {
            nlohmann::json members = nlohmann::json::array();
            for (int m = 1; m <= (variant == 0 ? 2 : 3); ++m)
                members.push_back({{"name", "Ethernet" + std::to_string(p * 10 + (c - 1) / 10 + 1) + "/" +
                                                std::to_string(((c - 1) % 10) * 4 + m)},
                                   {"state", variant == 0 ? "up" : m == 1 ? "down" : "suspended"}});
            channels.push_back({{"channel", c + variant * 100}, {"mode", variant == 0 ? "active" : "on"},
                                {"members", members}});
        }
        partitions.push_back({{"partition", p}, {"channels", channels}});
    }
    return nlohmann::json{{"partitions", partitions}}.dump();
}

TEST(ExporterStore, ScrapesDuringReloadsSeeOnePartitionStateOrTheOther)
{
    const std::string dir = lagmctl_test::fresh_dir("reload") + "/db";
    std::string files[2];
    Series states[2][2];  // [variant][partition]
    for (int v = 0; v < 2; ++v) {
        files[v] = lagmctl_test::scratch_dir() + "/reload" + std::to_string(v) + ".json";
        lagmctl_test::write_file(files[v], description(v));
        ASSERT_EQ(lagmctl_test::lagmctl({"load", "--db", dir, files[v]}).status, 0);
        for (int p = 0; p < 2; ++p) states[v][p] = expected_from_lagmctl(dir, p);
    }
    Exporter e({"--db", dir});
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        for (int i = 0; !done; ++i) {
            if (lagmctl_test::lagmctl({"load", "--db", dir, files[i % 2]}).status == 0) ++loads;
        }
    });
    int seen[2][2] = {};
    for (int scrape = 0; scrape < 150; ++scrape) {
        const Answer a = get(e.port(), "/metrics");
        ASSERT_EQ(a.status, 200);
        const Series s = parse_exposition(a.body);
        for (int p = 0; p < 2; ++p) {
            const Series got = partition_series(s, std::to_string(p));
            const int variant = got == states[0][p] ? 0 : got == states[1][p] ? 1 : -1;
            ASSERT_NE(variant, -1) << "partition " << p << " mixes two states in scrape " << scrape;
            ++seen[variant][p];
        }
    }
    done = true;
    loader.join();
    EXPECT_GT(loads.load(), 2);
    // Both states were served, so the scrapes did overlap the loads.
    EXPECT_GT(seen[0][0] + seen[0][1], 0);
    EXPECT_GT(seen[1][0] + seen[1][1], 0);
}

}  // namespace
}  // namespace exporter_test
