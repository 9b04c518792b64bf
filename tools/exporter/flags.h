// The exporter's command line, in the flag style of Prometheus exporters:
// --name=value or --name value.
#ifndef LAGM_TOOLS_EXPORTER_FLAGS_H
#define LAGM_TOOLS_EXPORTER_FLAGS_H

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lagm_exporter {

inline constexpr char kDefaultListenAddress[] = "127.0.0.1:9847";
inline constexpr char kDefaultStoreDir[] = "/var/lib/lagm_kvs";

struct Flags {
    std::string listen_address = kDefaultListenAddress;
    std::string telemetry_path = "/metrics";
    std::string db;                    // the store directory
    std::vector<uint32_t> partitions;  // empty: every partition the store holds
    std::chrono::milliseconds request_timeout{5000};  // a request must be whole this long after it began
    uint32_t max_connections = 128;                   // served at once
    bool help = false;
    bool version = false;
};

struct BadFlag : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The flags of argv; db defaults to $LAGM_KVS_DIR, else kDefaultStoreDir.
// BadFlag for an unknown flag, a missing or malformed value.
Flags parse_flags(int argc, char **argv);

std::string usage();

// host and port of an address "host:port", "[v6 address]:port" or ":port"
// (every IPv4 address). BadFlag otherwise.
void split_listen_address(const std::string &address, std::string &host, int &port);

}  // namespace lagm_exporter

#endif
