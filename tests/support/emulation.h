// Tests under emulation. A cross build's tests run under an emulator
// (qemu-user) and so must every program they start: no binfmt_misc handler
// is assumed, so the host kernel cannot run a target binary by itself.
// The test harness names the emulator command in LAGM_EMULATOR (words
// separated by spaces, e.g. "qemu-ppc -L /usr/powerpc-linux-gnu"); it is
// empty or unset on native builds.
#ifndef LAGM_TESTS_SUPPORT_EMULATION_H
#define LAGM_TESTS_SUPPORT_EMULATION_H

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace lagm_test {

// The words of LAGM_EMULATOR; none on a native build.
inline std::vector<std::string> emulator()
{
    std::vector<std::string> words;
    const char *e = std::getenv("LAGM_EMULATOR");
    std::istringstream in(e != nullptr ? e : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// posix_spawn of argv (argv[0] the program's path) with environment env
// ("NAME=value"): a target program through the emulator when there is one
// (found on PATH then), a host program (target false) as it is. The
// result of posix_spawn.
inline int spawn(pid_t *pid, const std::vector<std::string> &argv, const posix_spawn_file_actions_t *actions,
                 const std::vector<std::string> &env, bool target = true)
{
    std::vector<std::string> words = target ? emulator() : std::vector<std::string>{};
    const bool emulated = !words.empty();
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char *> args, envp;
    for (std::string &w : words) args.push_back(w.data());
    args.push_back(nullptr);
    std::vector<std::string> env_s(env);
    for (std::string &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    return emulated ? posix_spawnp(pid, args[0], actions, nullptr, args.data(), envp.data())
                    : posix_spawn(pid, args[0], actions, nullptr, args.data(), envp.data());
}

// Whether the kernel keeps robust futex lists. LMDB's write lock is a
// robust mutex: a writer killed while holding it leaves it to the next
// writer only then. qemu-user cannot keep them (set_robust_list is
// ENOSYS under it), so a test that kills writers would wait forever there.
inline bool robust_futexes()
{
    void *head = nullptr;
    size_t len = 0;
    return syscall(SYS_get_robust_list, 0, &head, &len) == 0;
}

} // namespace lagm_test

#endif
