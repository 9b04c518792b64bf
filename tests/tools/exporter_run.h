// Running lagm-exporter from the tests: the process on a free loopback
// port with its log in a file, scrapes over HTTP, the exposition parsed
// into series, and the series that lagmctl's view of a store implies.
#ifndef LAGM_TESTS_TOOLS_EXPORTER_RUN_H
#define LAGM_TESTS_TOOLS_EXPORTER_RUN_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace exporter_test {

// "name{label=\"v\",...}" -> value, in the exporter's label order.
using Series = std::map<std::string, double>;

class Exporter {
public:
    // Starts lagm-exporter with args (plus a loopback listen address on a
    // free port unless args name one) and waits until it listens.
    explicit Exporter(std::vector<std::string> args);
    ~Exporter();
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string log() const;  // its standard error so far
    // SIGTERM, then its exit status (128 + signal when killed by one).
    int stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string log_path_;
};

// A raw client connection to the exporter on loopback, for requests an
// HTTP client would not send, or would not send that slowly.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }
    // Sends all of text, or stops when the server closed the connection;
    // false then.
    bool send_text(const std::string &text);
    // The status code of the first answer; 0 when the server closed the
    // connection without one (or sent nothing for 30 s).
    int status();
    // Waits until the server closes the connection (end of stream or a
    // reset), at most timeout_s; false when it is still open then.
    bool closed_within(double timeout_s);

private:
    int fd_;
    bool connected_ = false;
};

// A loopback port no one listened on a moment ago.
int free_port();

struct Answer {
    int status = 0;  // 0: no answer (connection failed)
    std::string body;
    std::string content_type;
};

// One request on a fresh connection.
Answer http(int port, const std::string &method, const std::string &path);
Answer get(int port, const std::string &path);

// The series of an exposition; comment lines skipped. Fails the test on a
// malformed line or a repeated series.
Series parse_exposition(const std::string &text);

// The series of the families named, of one partition.
Series partition_series(const Series &all, const std::string &partition);

// The port-channel series (lagm_port_channels and every lagm_port_channel_*
// family) that `lagmctl show --json` of the partition implies.
Series expected_from_lagmctl(const std::string &db, int partition);

// The path of the lagm-exporter binary.
std::string exporter_bin();

}  // namespace exporter_test

#endif
