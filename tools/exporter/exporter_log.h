// The exporter's log: one line on standard error per distinct problem, so
// that a fault seen on every scrape is logged once, not on every scrape.
#ifndef LAGM_TOOLS_EXPORTER_LOG_H
#define LAGM_TOOLS_EXPORTER_LOG_H

#include <string>

namespace lagm_exporter {

// Logs line unless the same line was logged before. Thread-safe.
void log_problem(const std::string &line);

// Logs line every time (start-up and shutdown notices).
void log_notice(const std::string &line);

}  // namespace lagm_exporter

#endif
