// The exporter's HTTP server: the metrics at the telemetry path, a landing
// page at /, 404 for every other path and 405 for other methods, with
// request limits and a deadline for each request, so that slow or hostile
// clients cannot hold back a scrape.
#ifndef LAGM_TOOLS_EXPORTER_HTTP_SERVER_H
#define LAGM_TOOLS_EXPORTER_HTTP_SERVER_H

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace lagm_exporter {

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string metrics_path = "/metrics";
    // Every connection is served on a thread of its own, so that a slow or
    // idle client waits for its deadline without holding back a scrape.
    size_t max_connections = 128;  // at once; more wait for a free thread
    size_t kept_threads = 8;       // waiting for connections when there are none
    // A request (line, headers and body) must be whole this long after the
    // connection was accepted, or after the answer before it, however its
    // bytes are spaced; the connection is then answered 408 and closed.
    std::chrono::milliseconds request_timeout{5000};
    time_t write_timeout_s = 10;   // each write of an answer must be taken this fast
    time_t keep_alive_timeout_s = 5;  // a kept-alive connection's wait for its next request
    size_t keep_alive_max_requests = 10;
    size_t max_body_bytes = 4096;   // a GET carries no body; more is refused (413)
};

// Serves until a SIGTERM or SIGINT arrives; scrape() answers the metrics
// path. Logs the address it listens on. 0 after a signal, 1 when it cannot
// listen.
int serve(const ServerSettings &settings, const std::function<std::string()> &scrape);

}  // namespace lagm_exporter

#endif
