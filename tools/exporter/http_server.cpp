#include "http_server.h"

#include <httplib.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "connection_threads.h"
#include "exposition.h"
#include "log_line.h"

namespace lagm_exporter {
namespace {

std::string landing_page(const std::string &metrics_path)
{
    return "<!DOCTYPE html>\n<html><head><title>lagm-exporter</title></head><body>\n"
           "<h1>lagm-exporter</h1>\n<p>Port-channel state of this switch's partitions.</p>\n"
           "<p><a href=\"" + metrics_path + "\">Metrics</a></p>\n</body></html>\n";
}

// The reason phrases of the answers the server gives.
const char *reason(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return status >= 500 ? "Server Error" : "Client Error";
    }
}

std::string address_text(const std::string &host, int port)
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

using Clock = std::chrono::steady_clock;

enum class Wait { kReady, kTimeout, kStopped };

// Until fd has something to read (or has failed), stop_fd is readable, or
// until has passed.
Wait wait_readable(int fd, int stop_fd, Clock::time_point until)
{
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return Wait::kTimeout;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int n = poll(fds, 2, left > 60000 ? 60000 : static_cast<int>(left));
        if (n < 0 && errno != EINTR) return Wait::kReady;  // the read that follows says what failed
        if (n <= 0) continue;
        if (fds[1].revents != 0) return Wait::kStopped;
        return Wait::kReady;
    }
}

void numeric_address(const sockaddr_storage &addr, socklen_t len, std::string &ip, int &port)
{
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&addr), len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// A connection as the HTTP library reads its requests and writes its
// answers. Every read of a request must end before the request's deadline,
// however the client spaces its bytes (a timeout per read would let a byte
// every few seconds hold the connection for ever); once it has passed,
// reads fail and writes are refused, so that the library gives up on the
// request and the connection can be answered 408. Bytes read past the end
// of one request stay buffered for the next.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int sock, int stop_fd, time_t write_timeout_s)
        : sock_(sock), stop_fd_(stop_fd), write_timeout_ms_(static_cast<int>(write_timeout_s * 1000))
    {
    }

    void start_request(Clock::time_point deadline)
    {
        deadline_ = deadline;
        expired_ = false;
    }
    bool expired() const { return expired_; }
    bool buffered() const { return at_ < end_; }

    bool is_readable() const override
    {
        if (buffered()) return true;
        if (expired_) return false;
        const Wait w = wait_readable(sock_, stop_fd_, deadline_);
        if (w == Wait::kTimeout) expired_ = true;
        return w == Wait::kReady;
    }
    bool is_writable() const override
    {
        if (expired_) return false;
        pollfd p{sock_, POLLOUT, 0};
        int n;
        do n = poll(&p, 1, write_timeout_ms_);
        while (n < 0 && errno == EINTR);
        return n > 0 && (p.revents & (POLLERR | POLLHUP)) == 0;
    }
    ssize_t read(char *ptr, size_t size) override
    {
        if (!buffered()) {
            if (!is_readable()) return -1;
            ssize_t n;
            do n = recv(sock_, buffer_, sizeof buffer_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            at_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, end_ - at_);
        std::memcpy(ptr, buffer_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getpeername(sock_, reinterpret_cast<sockaddr *>(&addr), &len) == 0) numeric_address(addr, len, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getsockname(sock_, reinterpret_cast<sockaddr *>(&addr), &len) == 0) numeric_address(addr, len, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    const int sock_;
    const int stop_fd_;
    const int write_timeout_ms_;
    Clock::time_point deadline_;
    mutable bool expired_ = false;
    char buffer_[4096];
    size_t at_ = 0, end_ = 0;
};

// httplib's server with connections served through DeadlineStream: a
// request's deadline, the wait for the next request of a kept-alive
// connection, and a stop that wakes every connection at once.
class DeadlineServer : public httplib::Server {
public:
    explicit DeadlineServer(const ServerSettings &s) : settings_(s)
    {
        if (pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    }
    ~DeadlineServer() override
    {
        for (int fd : stop_pipe_)
            if (fd >= 0) close(fd);
    }
    DeadlineServer(const DeadlineServer &) = delete;
    DeadlineServer &operator=(const DeadlineServer &) = delete;

    bool ready() const { return stop_pipe_[0] >= 0; }

    // The library listens with a backlog of 5: a burst of connections (slow
    // clients connecting again) would fill it, and the kernel would drop the
    // SYN of a scrape, which its client sends again only a second later. A
    // second listen() on the bound socket sets a larger one.
    bool widen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }

    // Every connection's wait ends now (the pipe stays readable), and the
    // server stops accepting.
    void stop_serving()
    {
        const char byte = 0;
        (void)!::write(stop_pipe_[1], &byte, 1);
        stop();
    }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        DeadlineStream stream(sock, stop_pipe_[0], settings_.write_timeout_s);
        // The first request's time counts from the accept, also while the
        // connection waited for a thread.
        Clock::time_point deadline = ConnectionThreads::queued_at() + settings_.request_timeout;
        bool ok = true;
        for (size_t left = settings_.keep_alive_max_requests; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            const bool first = left == settings_.keep_alive_max_requests;
            if (!stream.buffered()) {
                const Clock::time_point until =
                    first ? deadline : Clock::now() + std::chrono::seconds(settings_.keep_alive_timeout_s);
                // Nothing sent by then: closed without an answer.
                if (wait_readable(sock, stop_pipe_[0], until) != Wait::kReady) break;
            }
            if (!first) deadline = Clock::now() + settings_.request_timeout;
            stream.start_request(deadline);
            bool closed = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            if (stream.expired()) {
                answer_timeout(sock);
                break;
            }
            if (!ok || closed) break;
        }
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return ok;
    }

    // A request that was not whole by its deadline: 408, once, without
    // waiting for a client that does not read.
    static void answer_timeout(int sock)
    {
        const std::string body = "408 " + std::string(reason(408)) + "\n";
        const std::string answer = "HTTP/1.1 408 " + std::string(reason(408)) +
                                   "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                   "Content-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)!send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    const ServerSettings settings_;
    int stop_pipe_[2] = {-1, -1};
};

}  // namespace

int serve(const ServerSettings &s, const std::function<std::string()> &scrape)
{
    DeadlineServer server(s);
    if (!server.ready()) {
        log_line(std::string("cannot make the server's stop pipe: ") + std::strerror(errno));
        return 1;
    }
    server.new_task_queue = [&s] {
        return new ConnectionThreads(s.kept_threads, s.max_connections, std::chrono::seconds(30));
    };
    // What the library itself still applies (the socket's send timeout);
    // reads and keep-alive are DeadlineServer's.
    server.set_write_timeout(s.write_timeout_s, 0);
    server.set_payload_max_length(s.max_body_bytes);
    // The answer's last segment goes out at once, not after an ACK.
    server.set_tcp_nodelay(true);
    // The library's default is SO_REUSEPORT, with which a second exporter on
    // the same port would share it (and half the scrapes) instead of failing
    // to start. SO_REUSEADDR alone still lets a restart bind at once.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    const std::string page = landing_page(s.metrics_path);
    // The exposition is streamed from the string it was built in: no copy,
    // and no compression (a fixed-length provider is sent as it is), which
    // would cost more CPU than the whole scrape.
    server.Get(s.metrics_path, [&scrape](const httplib::Request &, httplib::Response &res) {
        auto body = std::make_shared<const std::string>(scrape());
        res.set_content_provider(body->size(), kExpositionContentType,
                                 [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
    });
    if (s.metrics_path != "/")
        server.Get("/", [&page](const httplib::Request &, httplib::Response &res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
    // Other methods: 405 on the two paths, 404 elsewhere.
    const auto other_method = [&s](const httplib::Request &req, httplib::Response &res) {
        if (req.path == s.metrics_path || req.path == "/") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
        } else {
            res.status = 404;
        }
    };
    server.Post(".*", other_method);
    server.Put(".*", other_method);
    server.Patch(".*", other_method);
    server.Delete(".*", other_method);
    server.Options(".*", other_method);
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            res.set_content(std::to_string(res.status) + " " + reason(res.status) + "\n", "text/plain; charset=utf-8");
    });

    int port = s.port;
    const bool bound = port == 0 ? (port = server.bind_to_any_port(s.host)) > 0 : server.bind_to_port(s.host, port);
    if (!bound || !server.widen_backlog(static_cast<int>(std::max<size_t>(s.max_connections, 128)))) {
        log_line("cannot listen on " + address_text(s.host, s.port));
        return 1;
    }

    // SIGTERM and SIGINT stop the server; they are blocked here so that
    // every thread started after this one leaves them to the waiter.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        signalled = true;
        server.stop_serving();
    });

    log_line("listening on " + address_text(s.host, port) + ", metrics at " + s.metrics_path);
    const bool served = server.listen_after_bind();
    // Ended without a signal (the listening socket failed): wake the waiter.
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (!served && !signalled) {
        log_line("serving on " + address_text(s.host, port) + " failed");
        return 1;
    }
    log_line("stopped");
    return 0;
}

}  // namespace lagm_exporter
