#include "partitions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common.h"
#include "partition_list.h"

extern char **environ;

namespace lagmctl {

std::vector<uint32_t> partition_list(const std::string &text)
{
    const std::string what = "--partition \"" + text + "\"";
    const std::vector<std::string> items = lagm_tools::list_items(text);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].empty())
            throw BadInput(what + ": item " + std::to_string(i + 1) +
                           " is empty (a list is partition numbers separated by commas, such as 0,1)");
        out.push_back(static_cast<uint32_t>(number_arg(what, items[i], UINT32_MAX)));
    }
    if (const std::optional<uint32_t> twice = lagm_tools::first_repeated(out))
        throw BadInput(what + ": partition " + std::to_string(*twice) + " is given twice");
    return out;
}

SelfCommand self_command(const std::vector<std::string> &args)
{
    std::vector<std::string> words;
    const char *emulator = std::getenv("LAGM_EMULATOR");
    std::istringstream split(emulator != nullptr ? emulator : "");
    for (std::string w; split >> w;) words.push_back(w);
    if (words.empty()) return {"/proc/self/exe", args, false};
    // The emulator answers for /proc/self/exe with the emulated program.
    std::array<char, PATH_MAX> self{};
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) throw Failed("cannot run lagmctl again: " + std::string(strerror(errno)));
    words.emplace_back(self.data(), size_t(n));
    words.insert(words.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
    return {words.front(), words, true};
}

namespace {

// args without the options that chose the partitions: --partition and
// its value (also as --partition=V), --all-partitions.
std::vector<std::string> without_partition_options(const std::vector<std::string> &args)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (i > 0 && a == "--partition") {
            ++i;
            continue;
        }
        if (i > 0 && (a.starts_with("--partition=") || a.starts_with("--all-partitions"))) continue;
        out.push_back(a);
    }
    return out;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

struct Run {
    int status;
    std::string out;
};

// One run of cmd in partition, its standard output read whole.
Run run_in(const SelfCommand &cmd, uint32_t partition)
{
    const std::string ptn = std::to_string(partition);
    std::vector<std::string> args = cmd.args;
    args.insert(args.end(), {"--partition", ptn});
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LAGM_PTN_ID=", 12) != 0) env.emplace_back(*e);
    env.push_back("LAGM_PTN_ID=" + ptn);
    std::vector<char *> argv = pointers(args), envp = pointers(env);

    auto cannot = [&](int err) { return Failed("cannot read partition " + ptn + ": " + std::strerror(err)); };
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw cannot(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = cmd.search_path ? posix_spawnp(&pid, cmd.file.c_str(), &actions, nullptr, argv.data(), envp.data())
                                   : posix_spawn(&pid, cmd.file.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw cannot(rc);
    }
    Run out{0, ""};
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n > 0)
            out.out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR) throw cannot(errno);
    if (WIFSIGNALED(wstatus))
        throw Failed("reading partition " + ptn + " failed: lagmctl was killed by signal " +
                     std::to_string(WTERMSIG(wstatus)));
    out.status = WEXITSTATUS(wstatus);
    return out;
}

}  // namespace

Answer answer_per_partition(const std::vector<uint32_t> &partitions, const std::vector<std::string> &args,
                            bool as_json)
{
    const SelfCommand cmd = self_command(without_partition_options(args));
    json answers = json::array();
    std::string text;
    for (uint32_t p : partitions) {
        const Run r = run_in(cmd, p);
        if (r.status != 0) throw RunFailed{r.status};
        if (as_json) {
            json answer = json::parse(r.out);
            answer.erase("format_version");
            answers.push_back(std::move(answer));
        }
        text += (text.empty() ? "" : "\n") + r.out;
    }
    return {json{{"partitions", std::move(answers)}}, text};
}

}  // namespace lagmctl
