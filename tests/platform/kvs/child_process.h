// Runs a test's body in a forked child, a fresh process as far as the
// store is concerned (its backend is chosen and opened once per process),
// and brings back what the child found wrong.
#ifndef LAGM_TESTS_KVS_CHILD_PROCESS_H
#define LAGM_TESTS_KVS_CHILD_PROCESS_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace store_test {

// What a child found wrong; empty when all was as expected.
class Findings {
public:
    template <class A, class B> void expect_eq(const A &got, const B &want, const char *what)
    {
        if (got == want) return;
        std::ostringstream s;
        s << what << ": got " << std::hex << got << ", want " << want << "\n";
        text_ += s.str();
    }
    void expect(bool ok, const char *what)
    {
        if (!ok) text_ += std::string(what) + "\n";
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

// Runs body in a forked child with env set (unset when the value is null)
// and returns what it found wrong.
inline std::string in_child(const std::vector<std::pair<const char *, const char *>> &env,
                     const std::function<void(Findings &)> &body)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        for (const char *name : {"LAGM_KVS_BACKEND", "LAGM_KVS_DIR", "LAGM_KVS_MAP_SIZE",
                                 "LAGM_KVS_MAX_DBS", "LAGM_KVS_MAX_READERS"})
            ::unsetenv(name);
        for (const auto &[name, value] : env)
            if (value != nullptr) ::setenv(name, value, 1);
        Findings f;
        body(f);
        const std::string &t = f.text();
        size_t done = 0;
        while (done < t.size()) {
            const ssize_t n = ::write(pipe_fds[1], t.data() + done, t.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "child ended with status " + std::to_string(status) + "\n";
    return out;
}

} // namespace store_test

#endif
