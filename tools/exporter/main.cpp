// lagm-exporter: serves the port-channel state of the store's partitions
// as Prometheus metrics (docs/exporter.md).
//
// Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot listen or run,
// 2 for a bad command line.
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

#include "problem_log.h"
#include "exposition.h"
#include "flags.h"
#include "http_server.h"
#include "kvs_admin.h"
#include "log_line.h"
#include "process_metrics.h"
#include "store_reader.h"
#include "supv.h"

namespace {

using namespace lagm_exporter;

constexpr char kVersion[] = LAGM_EXPORTER_VERSION;

// The library reads the partition service type when it is loaded. Other
// partitions' databases are enumerated only under type 1, so without it
// the exporter runs itself again with LAGM_PTN_SRV_TYPE=1 (once: the new
// process finds it in place). Through the emulator that LAGM_EMULATOR
// names, when a cross build's tests run it under one.
void ensure_partition_service_type(char **argv)
{
    if (supv_ptn_srv_type_get() == 1) return;
    const char *have = std::getenv("LAGM_PTN_SRV_TYPE");
    if (have != nullptr && std::strcmp(have, "1") == 0) return;  // set, yet not taken: do not loop
    setenv("LAGM_PTN_SRV_TYPE", "1", 1);
    std::vector<std::string> words;
    const char *emulator = std::getenv("LAGM_EMULATOR");
    std::istringstream split(emulator != nullptr ? emulator : "");
    for (std::string w; split >> w;) words.push_back(w);
    std::array<char, PATH_MAX> self{};
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        words.emplace_back(self.data(), static_cast<size_t>(n));
        std::vector<char *> args;
        for (std::string &w : words) args.push_back(w.data());
        for (char **a = argv + 1; *a != nullptr; ++a) args.push_back(*a);
        args.push_back(nullptr);
        execvp(args[0], args.data());
    }
    std::fprintf(stderr, "lagm-exporter: cannot run with partition service type 1: %s\n", std::strerror(errno));
    std::exit(1);
}

}  // namespace

// The stack of each of the exporter's threads (under a sanitizer, whose
// frames are larger, more).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kThreadStackBytes = 4u << 20;
#else
constexpr size_t kThreadStackBytes = 512u << 10;
#endif

int main(int argc, char **argv)
{
    // Closed standard streams are reopened on /dev/null first, so that no
    // file or socket the exporter opens lands on one and takes its log.
    (void)kvs_admin_fill_standard_fds();
    // A connection's thread needs little stack; at the connection limit the
    // default (RLIMIT_STACK, 8 MiB each) would reserve a gigabyte of a
    // 32-bit process's address space.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0) (void)pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }
    Flags flags;
    try {
        flags = parse_flags(argc, argv);
    } catch (const BadFlag &e) {
        std::fprintf(stderr, "lagm-exporter: %s\n", e.what());
        return 2;
    }
    if (flags.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (flags.version) {
        std::printf("lagm-exporter version %s\n", kVersion);
        return 0;
    }
    ensure_partition_service_type(argv);
    // One malloc arena: each worker thread's own would keep a scrape's
    // buffers (2 MB at 768 x 16) resident, 35 MB in all instead of 15.
    mallopt(M_ARENA_MAX, 1);

    ServerSettings settings;
    split_listen_address(flags.listen_address, settings.host, settings.port);
    settings.metrics_path = flags.telemetry_path;
    settings.request_timeout = flags.request_timeout;
    settings.max_connections = flags.max_connections;

    // Every problem once while it lasts, the engine's error lines included.
    ProblemLog log([](const std::string &line) { log_line(line); });
    log.capture_engine_lines();
    StoreReader reader(flags.db, flags.partitions, log);
    std::atomic<uint64_t> errors_total{0};
    InterfaceNames names;
    const ProcessMetrics process;
    const auto scrape = [&] {
        const StoreRead read = reader.read();
        const uint64_t errors = errors_total += read.errors;
        std::string out;
        append_exposition(out, read, {errors, kVersion}, names);
        process.append(out);
        return out;
    };
    return serve(settings, scrape);
}
