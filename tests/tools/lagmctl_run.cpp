#include "lagmctl_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "emulation.h"

extern char **environ;

namespace lagmctl_test {
namespace {

struct Scratch {
    std::string path;
    Scratch()
    {
        char tmpl[] = "/tmp/lagmctl_test.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

bool dropped(const char *entry, bool host)
{
    auto is = [&](const char *name) { return strncmp(entry, name, strlen(name)) == 0; };
    return is("LAGM_KVS_DIR=") || is("LAGM_PTN_ID=") || (host && is("LAGM_EMULATOR="));
}

}  // namespace

const std::string &scratch_dir()
{
    static const Scratch scratch;
    return scratch.path;
}

std::string fresh_dir(const std::string &name)
{
    static std::atomic<unsigned> serial{0};
    const std::string dir = scratch_dir() + "/" + name + "." + std::to_string(serial++);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

::testing::AssertionResult same_bytes(const std::string &now, const std::string &before)
{
    if (now == before) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
    return ::testing::AssertionFailure() << now.size() << " bytes, " << before.size()
                                         << " before; they differ first at byte " << at;
}

std::string source_path(const std::string &relative) { return std::string(LAGM_SOURCE_DIR) + "/" + relative; }

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

namespace {

// The child's argument and environment vectors, kept alive while it starts.
struct Exec {
    std::vector<std::string> argv, env_s;
    bool host;

    Exec(const std::vector<std::string> &args, const std::vector<std::string> &env, const char *bin = LAGMCTL_BIN,
         bool host_program = false)
        : host(host_program)
    {
        argv.push_back(bin);
        argv.insert(argv.end(), args.begin(), args.end());
        // A variable that env sets replaces the inherited one.
        auto set_by_env = [&](const char *entry) {
            for (const std::string &e : env)
                if (e.compare(0, e.find('=') + 1, entry, 0, e.find('=') + 1) == 0) return true;
            return false;
        };
        for (char **e = environ; *e != nullptr; ++e)
            if (!dropped(*e, host) && !set_by_env(*e)) env_s.emplace_back(*e);
        env_s.insert(env_s.end(), env.begin(), env.end());
    }

    pid_t spawn(const std::string &in, const std::string &out, const std::string &err)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return spawn_with(actions);
    }

    pid_t spawn_closed(unsigned closed)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd <= 2; ++fd) {
            if (closed & (1u << fd))
                posix_spawn_file_actions_addclose(&actions, fd);
            else
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
        }
        return spawn_with(actions);
    }

    // in_fd or out_fd -1: /dev/null.
    pid_t spawn_on(int in_fd, int out_fd, int err_fd)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
        return spawn_with(actions);
    }

    // Starts the child and destroys actions.
    pid_t spawn_with(posix_spawn_file_actions_t &actions)
    {
        pid_t pid = 0;
        const int rc = lagm_test::spawn(&pid, argv, &actions, env_s, !host);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + strerror(rc));
        return pid;
    }
};

}  // namespace

int wait_lagmctl(int pid)
{
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

int start_lagmctl(const std::vector<std::string> &args)
{
    Exec exec(args, {});
    return exec.spawn("/dev/null", "/dev/null", "/dev/null");
}

int start_closed(const std::string &bin, const std::vector<std::string> &args, unsigned closed,
                 const std::vector<std::string> &env)
{
    Exec exec(args, env, bin.c_str());
    return exec.spawn_closed(closed);
}

int start_lagmctl_on(const std::vector<std::string> &args, int in_fd, int err_fd)
{
    Exec exec(args, {});
    return exec.spawn_on(in_fd, -1, err_fd);
}

int start_lagmctl_into(const std::vector<std::string> &args, int out_fd, int err_fd)
{
    Exec exec(args, {});
    return exec.spawn_on(-1, out_fd, err_fd);
}

namespace {
Result run(Exec &exec, const std::string &input)
{
    static std::atomic<unsigned> serial{0};
    const std::string base = scratch_dir() + "/run" + std::to_string(serial++);
    const std::string in_path = base + ".in", out_path = base + ".out", err_path = base + ".err";
    write_file(in_path, input);
    const int status = wait_lagmctl(exec.spawn(in_path, out_path, err_path));
    Result r{status, read_file(out_path), read_file(err_path)};
    for (const std::string &p : {in_path, out_path, err_path}) unlink(p.c_str());
    return r;
}
}  // namespace

Result lagmctl(const std::vector<std::string> &args, const std::string &input, const std::vector<std::string> &env)
{
    Exec exec(args, env);
    return run(exec, input);
}

Result lagmctl_into(const std::string &out_path, const std::vector<std::string> &args)
{
    Exec exec(args, {});
    const std::string err_path = scratch_dir() + "/into" + std::to_string(getpid()) + ".err";
    const int status = wait_lagmctl(exec.spawn("/dev/null", out_path, err_path));
    Result r{status, "", read_file(err_path)};
    unlink(err_path.c_str());
    return r;
}

Result run_host(const std::string &bin, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    Exec exec(args, env, bin.c_str(), true);
    return run(exec, "");
}

Result run_target(const std::string &bin, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    Exec exec(args, env, bin.c_str());
    return run(exec, "");
}

namespace {
std::string loaded_db(const std::string &description)
{
    const std::string dir = fresh_dir("db") + "/db";
    const Result r = lagmctl({"load", "--db", dir, source_path(description)});
    if (r.status != 0) throw std::runtime_error("loading " + description + " failed: " + r.err);
    return dir;
}
}  // namespace

const std::string &example_db()
{
    static const std::string db = loaded_db("examples/switch.json");
    return db;
}

const std::string &layouts_db()
{
    static const std::string db = loaded_db("tests/tools/layouts.json");
    return db;
}

nlohmann::ordered_json show_json(const std::string &db, const std::string &ptn)
{
    const Result r = lagmctl({"show", "--json", "--partition", ptn, "--db", db});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::ordered_json::parse(r.out) : nlohmann::ordered_json();
}

std::string dump_of(const std::string &db, const std::string &ptn)
{
    const Result r = lagmctl({"dump", "--partition", ptn, "--db", db});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

}  // namespace lagmctl_test
