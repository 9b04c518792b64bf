// A log that says each distinct problem once while it lasts: a damaged
// record or an unreadable store seen on every scrape gives one line, not
// one per scrape, and one "recovered" line when it clears.
#ifndef LAGM_TOOLS_EXPORTER_PROBLEM_LOG_H
#define LAGM_TOOLS_EXPORTER_PROBLEM_LOG_H

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace lagm_exporter {

class ProblemLog {
public:
    // Receives each line, without its newline.
    using Sink = std::function<void(const std::string &line)>;
    static constexpr std::size_t kDefaultMaxProblems = 256;

    // Lines go to sink, or to standard error (one write per line) when it
    // is empty. At most max_problems distinct problems are remembered at
    // once; past that one line says further problems are suppressed.
    explicit ProblemLog(Sink sink = {}, std::size_t max_problems = kDefaultMaxProblems);
    ~ProblemLog();
    ProblemLog(const ProblemLog &) = delete;
    ProblemLog &operator=(const ProblemLog &) = delete;

    // Routes the engine's error lines into this log until
    // release_engine_lines or destruction. A line printed on a thread that
    // is inside a Pass of this log is one of that pass's problems; any
    // other is a problem of the scope "engine", which never clears.
    void capture_engine_lines();
    void release_engine_lines();

    // One read of a scope, for example "partition 3" in one scrape, on one
    // thread. A problem it reports is logged as "<scope>: <text>" unless
    // the scope's previous pass reported it too. When the pass ends, the
    // scope's problems it did not report are over (logged again should
    // they come back); a scope that had problems and has none now is
    // logged once as "<scope>: recovered". One pass per scope at a time.
    class Pass {
    public:
        Pass(ProblemLog &log, std::string scope);
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

        void report(std::string_view text);

    private:
        friend class ProblemLog;
        ProblemLog &log_;
        std::string scope_;
        std::set<std::string, std::less<>> seen_; // remembered ones only
        bool any_ = false;                        // anything reported
        bool suppressed_ = false;                 // something past the cap
        Pass *outer_;                             // the thread's enclosing pass
    };

private:
    struct Scope {
        std::set<std::string, std::less<>> open;
        bool suppressed = false; // a problem past the cap was reported
    };

    // Logs text under scope unless it is open there; true when it is (or
    // now is) remembered.
    bool note(const std::string &scope, std::string_view text);
    void end_pass(const Pass &pass);
    void take_engine_line(const char *line);
    static void engine_printer(void *ctx, const char *line);
    void emit(const std::string &line);

    Sink sink_;
    const std::size_t max_problems_;
    std::mutex lock_;
    std::map<std::string, Scope, std::less<>> scopes_;
    std::size_t remembered_ = 0;
    bool cap_logged_ = false;
};

} // namespace lagm_exporter

#endif
