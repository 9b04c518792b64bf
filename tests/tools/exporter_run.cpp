#include "exporter_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <thread>

#include "emulation.h"
#include "lagmctl_run.h"

extern char **environ;

namespace exporter_test {

std::string exporter_bin() { return LAGM_EXPORTER_BIN; }

Exporter::Exporter(std::vector<std::string> args)
{
    static int serial = 0;
    log_path_ = lagmctl_test::scratch_dir() + "/exporter" + std::to_string(serial++) + ".log";
    bool has_address = false;
    for (const std::string &a : args) has_address = has_address || a.rfind("--web.listen-address", 0) == 0;
    std::vector<std::string> argv{exporter_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!has_address) argv.push_back("--web.listen-address=127.0.0.1:0");
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("LAGM_KVS_DIR=", 0) != 0) env.emplace_back(*e);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = lagm_test::spawn(&pid_, argv, &actions, env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start lagm-exporter: " + std::string(strerror(rc)));
    const std::regex listening("listening on [^ ]*:([0-9]+),");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch m;
        const std::string text = log();
        if (std::regex_search(text, m, listening)) {
            port_ = std::stoi(m[1]);
            return;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("lagm-exporter exited at start: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("lagm-exporter did not start listening: " + log());
}

Exporter::~Exporter()
{
    if (pid_ > 0) stop();
}

std::string Exporter::log() const
{
    try {
        return lagmctl_test::read_file(log_path_);
    } catch (const std::exception &) {
        return "";
    }
}

int Exporter::stop()
{
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const int status = lagmctl_test::wait_lagmctl(pid_);
    pid_ = -1;
    return status;
}

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

RawClient::RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0))
{
    const sockaddr_in addr = loopback(port);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    timeval tv{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

RawClient::~RawClient() { close(fd_); }

bool RawClient::send_text(const std::string &text)
{
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;  // the server may close before taking it all
        at += size_t(n);
    }
    return true;
}

int RawClient::status()
{
    std::string answer;
    char buf[4096];
    while (answer.find("\r\n") == std::string::npos) {
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
    }
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

bool RawClient::closed_within(double timeout_s)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    char buf[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

SlowClients::SlowClients(int port, size_t count, std::string request, std::chrono::milliseconds interval,
                         bool reconnect)
    : port_(port), request_(std::move(request)), interval_(interval), reconnect_(reconnect)
{
    for (size_t i = 0; i < count; ++i) clients_.push_back(std::make_unique<Client>());
    thread_ = std::thread([this] { run(); });
}

SlowClients::~SlowClients() { stop(); }

void SlowClients::run()
{
    const auto open = [this](Client &c) {
        c.fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in addr = loopback(port_);
        if (connect(c.fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "slow client cannot connect: " << strerror(errno);
        c.connected = std::chrono::steady_clock::now();
        c.sent = 0;
        c.answer.clear();
    };
    for (auto &c : clients_) open(*c);
    while (!stopping_) {
        bool any_open = false;
        for (auto &c : clients_) {
            if (c->fd < 0) continue;
            if (c->sent < request_.size() &&
                send(c->fd, request_.data() + c->sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                ++c->sent;
            char buf[1024];
            ssize_t n;
            while ((n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) c->answer.append(buf, size_t(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                Outcome o{std::chrono::duration<double>(std::chrono::steady_clock::now() - c->connected).count(),
                          c->answer};
                close(c->fd);
                c->fd = -1;
                {
                    std::lock_guard lock(mu_);
                    done_.push_back(std::move(o));
                }
                if (reconnect_) open(*c);
            }
            any_open = any_open || c->fd >= 0;
        }
        if (!any_open) break;
        std::this_thread::sleep_for(interval_);
    }
    for (auto &c : clients_)
        if (c->fd >= 0) {
            close(c->fd);
            c->fd = -1;
        }
}

std::vector<SlowClients::Outcome> SlowClients::stop()
{
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    return done_;
}

std::vector<SlowClients::Outcome> SlowClients::wait(double timeout_s)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mu_);
            if (done_.size() >= clients_.size()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return stop();
}

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

Answer http(int port, const std::string &method, const std::string &path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    httplib::Request req;
    req.method = method;
    req.path = path;
    const httplib::Result res = client.send(req);
    if (!res) return {};
    return {res->status, res->body, res->get_header_value("Content-Type")};
}

Answer get(int port, const std::string &path) { return http(port, "GET", path); }

Series parse_exposition(const std::string &text)
{
    Series out;
    // name{labels} value, or name value.
    const std::regex line_re(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*(\{[^}]*\})?) (\S+)$)");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::smatch m;
        if (!std::regex_match(line, m, line_re)) {
            ADD_FAILURE() << "malformed exposition line: " << line;
            continue;
        }
        if (!out.emplace(m[1], std::stod(m[3])).second) ADD_FAILURE() << "repeated series: " << line;
    }
    return out;
}

Series partition_series(const Series &all, const std::string &partition)
{
    Series out;
    const std::string label = "{partition=\"" + partition + "\"";
    for (const auto &[k, v] : all)
        if (k.find(label) != std::string::npos && k.rfind("lagm_up", 0) != 0) out.emplace(k, v);
    return out;
}

Series expected_from_lagmctl(const std::string &db, int partition)
{
    const lagmctl_test::Result r =
        lagmctl_test::lagmctl({"show", "--json", "--db", db, "--partition", std::to_string(partition)});
    if (r.status != 0) throw std::runtime_error("lagmctl show failed: " + r.err);
    const nlohmann::json view = nlohmann::json::parse(r.out);
    const std::string p = "partition=\"" + std::to_string(partition) + "\"";
    Series out;
    out["lagm_port_channels{" + p + "}"] = double(view["port_channels"].size());
    for (const nlohmann::json &c : view["port_channels"]) {
        const std::string where = p + ",channel=\"" + std::to_string(c["channel"].get<int>()) + "\"";
        const std::string labels = where + ",name=\"" + c["name"].get<std::string>() + "\"";
        int active = 0;
        for (const nlohmann::json &m : c["members"]) {
            const unsigned state = m["state_value"].get<unsigned>();
            active += state == 1 ? 1 : 0;
            const std::string member = where + ",port=\"" + m["port"].get<std::string>() + "\"";
            out["lagm_port_channel_member_active{" + member + "}"] = state == 1 ? 1 : 0;
            out["lagm_port_channel_member_state{" + member + "}"] = state;
            out["lagm_port_channel_member_membership{" + member + "}"] = m["membership_value"].get<unsigned>();
        }
        // lagmctl's own counts say the same as the member list.
        if (c["active_members"].get<int>() != active || c["total_members"].get<size_t>() != c["members"].size())
            throw std::runtime_error("lagmctl's counts disagree with its members for " + c["name"].get<std::string>());
        out["lagm_port_channel_info{" + labels + "}"] = 1;
        for (const char *mode : {"active", "passive", "on"})
            out["lagm_port_channel_lacp_mode{" + labels + ",mode=\"" + mode + "\"}"] =
                c["mode"].get<std::string>() == mode ? 1 : 0;
        out["lagm_port_channel_members{" + labels + "}"] = double(c["members"].size());
        out["lagm_port_channel_active_members{" + labels + "}"] = active;
        out["lagm_port_channel_up{" + labels + "}"] = active > 0 ? 1 : 0;
    }
    return out;
}

}  // namespace exporter_test
