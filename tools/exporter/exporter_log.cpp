#include "exporter_log.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>

namespace lagm_exporter {
namespace {

// Distinct lines remembered; beyond this the memory starts again, so a
// store that keeps producing new causes cannot grow the process.
constexpr size_t kMaxRemembered = 1024;

std::mutex g_mu;
std::unordered_set<std::string> g_logged;

void write_line(const std::string &line)
{
    std::fprintf(stderr, "lagm-exporter: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

void log_problem(const std::string &line)
{
    std::lock_guard lock(g_mu);
    if (g_logged.size() >= kMaxRemembered) g_logged.clear();
    if (g_logged.insert(line).second) write_line(line);
}

void log_notice(const std::string &line)
{
    std::lock_guard lock(g_mu);
    write_line(line);
}

}  // namespace lagm_exporter
