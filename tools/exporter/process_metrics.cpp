#include "process_metrics.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace lagm_exporter {
namespace {

// The whole of a small file of /proc (one read may return less); nullopt
// when it cannot be read.
std::optional<std::string> read_proc_file(const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    if (n < 0) return std::nullopt;
    return text;
}

bool parse_u64(std::string_view text, uint64_t &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The entries of /proc/self/fd (the directory's own descriptor among them,
// as every exporter counts it).
std::optional<uint64_t> open_fds()
{
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return std::nullopt;
    uint64_t n = 0;
    while (const dirent *e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    closedir(dir);
    return n;
}

// A family of one series without labels; counts are written as integers,
// the rest in the shortest form that reads back the same.
template <class Value>
void append_metric(std::string &out, std::string_view name, std::string_view type, std::string_view help, Value v)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ");
    out.append(name).append(" ").append(type).append("\n").append(name).append(" ");
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<size_t>(end - buf)).append("\n");
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text)
{
    const size_t open_paren = text.find(" (");
    const size_t close_paren = text.rfind(')');
    if (open_paren == std::string_view::npos || close_paren == std::string_view::npos || close_paren < open_paren)
        return std::nullopt;
    // Field 3 (the state) comes first after the name; utime is field 14.
    constexpr size_t kUser = 14, kSystem = 15, kStart = 22, kVirtual = 23, kResident = 24;
    ProcStat out;
    size_t field = 3, at = close_paren + 1;
    while (field <= kResident) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) return std::nullopt;
        size_t end = text.find_first_of(" \n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(at, end - at);
        uint64_t *target = field == kUser       ? &out.user_ticks
                           : field == kSystem   ? &out.system_ticks
                           : field == kStart    ? &out.start_ticks
                           : field == kVirtual  ? &out.virtual_bytes
                           : field == kResident ? &out.resident_pages
                                                : nullptr;
        if (target != nullptr && !parse_u64(word, *target)) return std::nullopt;
        at = end;
        ++field;
    }
    return out;
}

ProcessMetrics::ProcessMetrics() : ticks_per_second_(sysconf(_SC_CLK_TCK)), page_bytes_(sysconf(_SC_PAGESIZE))
{
    const std::optional<std::string> stat = read_proc_file("/proc/stat");
    if (!stat) return;
    const size_t at = ("\n" + *stat).find("\nbtime ");
    if (at == std::string::npos) return;
    const size_t start = at + 6;
    const size_t end = stat->find('\n', start);
    uint64_t btime = 0;
    if (parse_u64(std::string_view(*stat).substr(start, end - start), btime)) boot_time_s_ = btime;
}

void ProcessMetrics::append(std::string &out) const
{
    const std::optional<std::string> text = read_proc_file("/proc/self/stat");
    const std::optional<ProcStat> stat = text ? parse_proc_stat(*text) : std::nullopt;
    if (stat && ticks_per_second_ > 0) {
        const double hz = static_cast<double>(ticks_per_second_);
        append_metric(out, "process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.",
                     static_cast<double>(stat->user_ticks + stat->system_ticks) / hz);
    }
    if (const std::optional<uint64_t> fds = open_fds())
        append_metric(out, "process_open_fds", "gauge", "Number of open file descriptors.", *fds);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        append_metric(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
                     static_cast<uint64_t>(limit.rlim_cur));
    if (stat) {
        append_metric(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
                     stat->virtual_bytes);
        if (page_bytes_ > 0)
            append_metric(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                         stat->resident_pages * static_cast<uint64_t>(page_bytes_));
    }
    if (stat && boot_time_s_ && ticks_per_second_ > 0)
        append_metric(out, "process_start_time_seconds", "gauge",
                     "Start time of the process since unix epoch in seconds.",
                     static_cast<double>(*boot_time_s_) +
                         static_cast<double>(stat->start_ticks) / static_cast<double>(ticks_per_second_));
}

}  // namespace lagm_exporter
