// The exporter's own process metrics, under the names, types and help
// texts that every Prometheus exporter serves them with (process_*), read
// from /proc/self and getrlimit at each scrape.
#ifndef LAGM_TOOLS_EXPORTER_PROCESS_METRICS_H
#define LAGM_TOOLS_EXPORTER_PROCESS_METRICS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lagm_exporter {

// The fields of /proc/PID/stat that the metrics use.
struct ProcStat {
    uint64_t user_ticks = 0;      // utime
    uint64_t system_ticks = 0;    // stime
    uint64_t start_ticks = 0;     // starttime, clock ticks after boot
    uint64_t virtual_bytes = 0;   // vsize
    uint64_t resident_pages = 0;  // rss
};

// The fields of the text of /proc/PID/stat; nullopt when it is not one. The
// command name (second field) is in parentheses and may hold spaces and
// parentheses itself: the fields after it are counted from its last ')'.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

class ProcessMetrics {
public:
    // Reads what does not change while the process runs: the boot time,
    // the clock tick and the page size.
    ProcessMetrics();

    // Appends the process_* families. One that cannot be read in this
    // scrape is left out rather than served with a made-up value.
    void append(std::string &out) const;

private:
    std::optional<uint64_t> boot_time_s_;  // btime of /proc/stat
    long ticks_per_second_;
    long page_bytes_;
};

}  // namespace lagm_exporter

#endif
