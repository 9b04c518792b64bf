// One line of the exporter's log: standard error, "lagm-exporter: " first,
// one write per line so that concurrent lines do not interleave.
#ifndef LAGM_TOOLS_EXPORTER_LOG_LINE_H
#define LAGM_TOOLS_EXPORTER_LOG_LINE_H

#include <cstdio>
#include <string>

namespace lagm_exporter {

inline void log_line(const std::string &line)
{
    const std::string whole = "lagm-exporter: " + line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace lagm_exporter

#endif
