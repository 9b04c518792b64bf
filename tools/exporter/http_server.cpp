#include "http_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>

#include "log_line.h"
#include "exposition.h"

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

}  // namespace

int serve(const ServerSettings &s, const std::function<std::string()> &scrape)
{
    httplib::Server server;
    const size_t workers = s.workers;
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_read_timeout(s.read_timeout_s, 0);
    server.set_write_timeout(s.write_timeout_s, 0);
    server.set_keep_alive_timeout(s.keep_alive_timeout_s);
    server.set_keep_alive_max_count(s.keep_alive_max_requests);
    server.set_payload_max_length(s.max_body_bytes);
    // The answer's last segment goes out at once, not after an ACK.
    server.set_tcp_nodelay(true);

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
    if (!bound) {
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
        server.stop();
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
