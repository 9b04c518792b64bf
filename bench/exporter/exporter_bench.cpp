// One loopback scrape of lagm-exporter against one enumeration of the same
// partition (lagm_get_all_port_channels), 768 channels of 16 members each
// in an LMDB store, measured by turns in one run; then the exporter's
// resident memory. Prints `ratio exporter scrape / enumeration: X` and
// `exporter memory ...: N kB`.
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratios.h"
#include "if_index.h"
#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"

extern char **environ;

namespace {

namespace w = lagm::writer;

constexpr uint32_t kChannels = LAGM_KVS_MAX_ENUM_RECORDS;  // 768
constexpr uint32_t kMembers = LAGM_KVS_MAX_MEMBERS;         // 16

// 768 channels of 16 distinct ports each, in mixed states and modes.
void make_partition()
{
    std::vector<w::Channel> channels;
    for (uint32_t c = 0; c < kChannels; ++c) {
        w::Channel ch;
        if_index_eth_port_channel_init(&ch.pc_if_index, static_cast<uint16_t>(c + 1));
        ch.mode = c % 3 == 0 ? 5 : c % 3 == 1 ? 6 : 2;
        for (uint32_t m = 0; m < kMembers; ++m) {
            const uint32_t g = c * kMembers + m;
            uint32_t port = 0;
            if_index_phy_ethernet_init(&port, static_cast<uint8_t>(1 + g / 127), static_cast<uint8_t>(1 + g % 127), 0);
            const uint8_t state = m % 5 == 4 ? 0x40 : m % 7 == 6 ? 0 : 1;
            ch.members.push_back({port, state, static_cast<uint8_t>(m == 15 ? 3 : 1), static_cast<uint8_t>(m)});
        }
        channels.push_back(std::move(ch));
    }
    if (w::write_database(lagm_kvs_name, w::Layout::version_2, channels) != 0) {
        std::fprintf(stderr, "writing the partition failed\n");
        std::exit(1);
    }
}

struct ExporterProcess {
    pid_t pid = -1;
    int port = 0;
};

ExporterProcess start_exporter(const std::string &dir)
{
    const std::string log = dir + "/exporter.log";
    std::vector<std::string> words = {LAGM_EXPORTER_BIN, "--db", dir, "--partition", "0",
                                      "--web.listen-address=127.0.0.1:0"};
    std::vector<char *> argv;
    for (std::string &s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ExporterProcess e;
    if (posix_spawn(&e.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    const std::regex listening("listening on [^ ]*:([0-9]+),");
    for (int i = 0; i < 1000 && e.port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        std::smatch m;
        const std::string s = text.str();
        if (std::regex_search(s, m, listening)) e.port = std::stoi(m[1]);
    }
    if (e.port == 0) {
        std::fprintf(stderr, "lagm-exporter did not start, see %s\n", log.c_str());
        std::exit(1);
    }
    return e;
}

// A figure of /proc/PID/FILE ("VmRSS:", "Private_Dirty:") in kB; -1 when absent.
long proc_kb(pid_t pid, const char *file, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

// CPU seconds (user and system) that process pid has used.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

ExporterProcess g_exporter;
size_t g_scrape_bytes = 0;
uint64_t g_scrapes = 0;

// One scrape as Prometheus makes it when its interval is longer than the
// exporter's keep-alive: a new connection, the request, the whole answer
// until the server closes. The body's size; 0 when it failed.
size_t scrape_once(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t body = 0;
    static const char kRequest[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == ssize_t(sizeof kRequest - 1)) {
        static std::vector<char> buf(1 << 20);
        std::string head;
        size_t total = 0;
        for (ssize_t n; (n = recv(fd, buf.data(), buf.size(), 0)) > 0;) {
            if (head.size() < 64) head.append(buf.data(), std::min<size_t>(size_t(n), 64));
            total += size_t(n);
        }
        if (head.rfind("HTTP/1.1 200 ", 0) == 0) body = total;
    }
    close(fd);
    return body;
}

// Batches of scrapes and enumerations by turns, so both see the same load.
void BM_ScrapeVsEnumeration(benchmark::State &state)
{
    auto scrape = [&] {
        g_scrape_bytes = scrape_once(g_exporter.port);
        if (g_scrape_bytes == 0) state.SkipWithError("scrape failed");
        ++g_scrapes;
    };
    auto enumerate = [&] {
        uint32_t count = 0;
        lagm_kvs_info_t *records = nullptr;
        if (lagm_get_all_port_channels(&count, &records) != 0 || count != kChannels)
            state.SkipWithError("enumeration failed");
        free(records);
    };
    lagm_bench::alternate(state, scrape, enumerate, 4);
}
// Half a second a repetition: enough turns of a few milliseconds each.
BENCHMARK(BM_ScrapeVsEnumeration)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char **argv)
{
    char dir_template[] = "/tmp/lagm-exporter-bench.XXXXXX";
    const char *dir = mkdtemp(dir_template);
    if (dir == nullptr || kvs_admin_use_backend("lmdb") != 0 || kvs_admin_use_dir(dir) != 0) {
        std::fprintf(stderr, "cannot make an LMDB store in a temporary directory\n");
        return 1;
    }
    make_partition();
    g_exporter = start_exporter(dir);

    lagm_bench::MedianReporter reporter;
    const double cpu_before = cpu_seconds(g_exporter.pid);
    const bool ran = lagm_bench::run_benchmarks(argc, argv, reporter);
    const double cpu_used = cpu_seconds(g_exporter.pid) - cpu_before;
    if (ran) {
        lagm_bench::print_alternated(reporter, "exporter scrape / enumeration", "BM_ScrapeVsEnumeration/min_time:0.500");
        std::printf("exporter scrape: %zu bytes with the headers, %u channels x %u members\n", g_scrape_bytes, kChannels, kMembers);
        // The exporter's own CPU per scrape, which the machine's load does
        // not stretch as it stretches the hand-overs of a scrape's time.
        if (g_scrapes != 0)
            std::printf("exporter scrape cpu: %.2f ms per scrape\n", cpu_used * 1e3 / double(g_scrapes));
        std::printf("exporter memory rss: %ld kB\n", proc_kb(g_exporter.pid, "status", "VmRSS:"));
        std::printf("exporter memory private dirty: %ld kB\n",
                    proc_kb(g_exporter.pid, "smaps_rollup", "Private_Dirty:"));
    }
    kill(g_exporter.pid, SIGTERM);
    waitpid(g_exporter.pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    return ran ? 0 : 1;
}
