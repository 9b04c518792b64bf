// The exporter's HTTP server: the metrics at the telemetry path, a landing
// page at /, 404 for every other path and 405 for other methods, with
// request limits so that slow or hostile clients cannot hold its workers.
#ifndef LAGM_TOOLS_EXPORTER_HTTP_SERVER_H
#define LAGM_TOOLS_EXPORTER_HTTP_SERVER_H

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace lagm_exporter {

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string metrics_path = "/metrics";
    size_t workers = 8;             // requests served at once
    time_t read_timeout_s = 5;      // a request must arrive this fast (each read)
    time_t write_timeout_s = 10;    // and its answer be taken this fast
    time_t keep_alive_timeout_s = 5;
    size_t keep_alive_max_requests = 10;
    size_t max_body_bytes = 4096;   // a GET carries no body; more is refused (413)
};

// Serves until a SIGTERM or SIGINT arrives; scrape() answers the metrics
// path. Logs the address it listens on. 0 after a signal, 1 when it cannot
// listen.
int serve(const ServerSettings &settings, const std::function<std::string()> &scrape);

}  // namespace lagm_exporter

#endif
