// Running lagm-exporter from the tests: the process on a free loopback
// port with its log in a file, scrapes over HTTP, the exposition parsed
// into series, and the series that lagmctl's view of a store implies.
#ifndef LAGM_TESTS_TOOLS_EXPORTER_RUN_H
#define LAGM_TESTS_TOOLS_EXPORTER_RUN_H

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Clients that send a request a byte at a time, every interval, on
// connections of their own, from a thread of their own, until the server
// closes them. With reconnect, a client the server closed connects again
// and starts over, until stop().
class SlowClients {
public:
    struct Outcome {
        double closed_after_s = -1;  // from its connection; -1 while open
        std::string answer;          // what the server sent
    };

    SlowClients(int port, size_t count, std::string request, std::chrono::milliseconds interval,
                bool reconnect = false);
    ~SlowClients();
    SlowClients(const SlowClients &) = delete;
    SlowClients &operator=(const SlowClients &) = delete;

    // Ends the clients (closes their connections) and the thread; then the
    // connections of every round.
    std::vector<Outcome> stop();
    // Until every first connection was closed by the server, at most
    // timeout_s; then stop().
    std::vector<Outcome> wait(double timeout_s);

private:
    struct Client {
        int fd = -1;
        std::chrono::steady_clock::time_point connected;
        size_t sent = 0;
        std::string answer;
    };
    void run();

    int port_;
    std::string request_;
    std::chrono::milliseconds interval_;
    bool reconnect_;
    std::mutex mu_;
    std::vector<Outcome> done_;  // connections the server closed
    std::vector<std::unique_ptr<Client>> clients_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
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
