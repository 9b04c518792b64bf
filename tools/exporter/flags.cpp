#include "flags.h"

#include <cstdlib>
#include <string_view>

#include "partition_list.h"

namespace lagm_exporter {
namespace {

constexpr uint32_t kMaxPartition = 65535;
// The HTTP library answers 500 on descriptors above 1023: the connections
// stay well below.
constexpr uint32_t kMaxConnections = 512;

uint32_t parse_number(const std::string &text, uint32_t max, const std::string &what)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        throw BadFlag(what + ": not a number: \"" + text + "\"");
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > max) throw BadFlag(what + ": " + text + " is above " + std::to_string(max));
    return static_cast<uint32_t>(v);
}

// "0,1,2" (the flag may also be given again).
void add_partitions(const std::string &list, std::vector<uint32_t> &out)
{
    for (const std::string &item : lagm_tools::list_items(list))
        out.push_back(parse_number(item, kMaxPartition, "--partition"));
}

// A duration in the style of Prometheus flags: "5s", "1500ms", "1m".
std::chrono::milliseconds parse_duration(const std::string &text, const std::string &what)
{
    const size_t digits = text.find_first_not_of("0123456789");
    const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
    const uint32_t scale = unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "m" ? 60000 : 0;
    if (scale == 0 || digits == 0) throw BadFlag(what + ": not a duration such as 5s or 500ms: \"" + text + "\"");
    const uint64_t ms = uint64_t(parse_number(text.substr(0, digits), 3600000, what)) * scale;
    if (ms == 0 || ms > 3600000) throw BadFlag(what + ": " + text + " is not between 1ms and 1h");
    return std::chrono::milliseconds(ms);
}

struct KnownFlag {
    std::string_view name;
    bool takes_value;
    void (*apply)(Flags &, const std::string &);
    std::string_view help;
};

const KnownFlag kFlags[] = {
    {"--web.listen-address", true, [](Flags &f, const std::string &v) { f.listen_address = v; },
     "address to listen on (default 127.0.0.1:9847; \":PORT\" for every IPv4 address)"},
    {"--web.telemetry-path", true,
     [](Flags &f, const std::string &v) {
         if (v.empty() || v.front() != '/') throw BadFlag("--web.telemetry-path: must start with /");
         f.telemetry_path = v;
     },
     "path of the metrics (default /metrics)"},
    {"--db", true,
     [](Flags &f, const std::string &v) {
         if (v.empty()) throw BadFlag("--db: empty directory name");
         f.db = v;
     },
     "store directory (default $LAGM_KVS_DIR, else /var/lib/lagm_kvs)"},
    {"--partition", true, [](Flags &f, const std::string &v) { add_partitions(v, f.partitions); },
     "partitions to export, e.g. 0,1 (default every partition the store holds)"},
    {"--web.request-timeout", true,
     [](Flags &f, const std::string &v) { f.request_timeout = parse_duration(v, "--web.request-timeout"); },
     "time a client has to send a whole request; then 408 and closed (default 5s)"},
    {"--web.max-connections", true,
     [](Flags &f, const std::string &v) {
         f.max_connections = parse_number(v, kMaxConnections, "--web.max-connections");
         if (f.max_connections == 0) throw BadFlag("--web.max-connections: must be at least 1");
     },
     "connections served at once; more wait (default 128)"},
    {"--version", false, [](Flags &f, const std::string &) { f.version = true; }, "print the version and exit"},
    {"--help", false, [](Flags &f, const std::string &) { f.help = true; }, "print this help and exit"},
    {"-h", false, [](Flags &f, const std::string &) { f.help = true; }, ""},
};

}  // namespace

std::string usage()
{
    std::string out = "usage: lagm-exporter [flags]\n\nServes the port-channel state of the store's partitions "
                      "as Prometheus metrics.\n\nFlags:\n";
    for (const KnownFlag &f : kFlags) {
        if (f.help.empty()) continue;
        std::string left = "  " + std::string(f.name) + (f.takes_value ? "=VALUE" : "");
        left.resize(left.size() < 30 ? 30 : left.size() + 1, ' ');
        out += left + std::string(f.help) + "\n";
    }
    return out;
}

Flags parse_flags(int argc, char **argv)
{
    Flags flags;
    const char *env = std::getenv("LAGM_KVS_DIR");
    flags.db = env != nullptr && *env != '\0' ? env : kDefaultStoreDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const KnownFlag *known = nullptr;
        for (const KnownFlag &f : kFlags)
            if (f.name == name) known = &f;
        if (known == nullptr) throw BadFlag("unknown flag \"" + name + "\" (--help lists the flags)");
        std::string value;
        if (eq != std::string::npos) {
            if (!known->takes_value) throw BadFlag(name + " takes no value");
            value = arg.substr(eq + 1);
        } else if (known->takes_value) {
            if (i + 1 >= argc) throw BadFlag(name + ": a value is missing");
            value = argv[++i];
        }
        known->apply(flags, value);
    }
    std::string host;
    int port = 0;
    split_listen_address(flags.listen_address, host, port);
    return flags;
}

void split_listen_address(const std::string &address, std::string &host, int &port)
{
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) throw BadFlag("--web.listen-address: no port in \"" + address + "\"");
    host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        throw BadFlag("--web.listen-address: an IPv6 address goes in brackets: \"" + address + "\"");
    if (host.empty()) host = "0.0.0.0";
    port = static_cast<int>(parse_number(address.substr(colon + 1), 65535, "--web.listen-address port"));
}

}  // namespace lagm_exporter
