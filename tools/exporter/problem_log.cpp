#include "problem_log.h"

#include <cstdio>
#include <utility>

#include "tlvu.h"

namespace lagm_exporter {

namespace {

// The pass the calling thread is inside, for the engine's lines.
thread_local ProblemLog::Pass *t_pass = nullptr;

// The log that holds the engine's printer, if any.
std::mutex capture_lock;
ProblemLog *capturing = nullptr;

const char *const kEngineScope = "engine";

void to_stderr(const std::string &line)
{
    const std::string whole = line + '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

} // namespace

ProblemLog::ProblemLog(Sink sink, std::size_t max_problems)
    : sink_(sink ? std::move(sink) : Sink(to_stderr)), max_problems_(max_problems)
{
}

ProblemLog::~ProblemLog() { release_engine_lines(); }

void ProblemLog::capture_engine_lines()
{
    const std::lock_guard<std::mutex> hold(capture_lock);
    tlvu_set_printer(engine_printer, this);
    capturing = this;
}

void ProblemLog::release_engine_lines()
{
    const std::lock_guard<std::mutex> hold(capture_lock);
    if (capturing != this) return;
    // Once this returns the engine no longer calls into this log.
    tlvu_set_printer(nullptr, nullptr);
    capturing = nullptr;
}

void ProblemLog::engine_printer(void *ctx, const char *line)
{
    try {
        static_cast<ProblemLog *>(ctx)->take_engine_line(line);
    } catch (...) {
        // Out of memory on the error path: the line is lost, the caller is not.
    }
}

void ProblemLog::take_engine_line(const char *line)
{
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (t_pass != nullptr && &t_pass->log_ == this)
        t_pass->report(text);
    else if (!text.empty())
        note(kEngineScope, text);
}

void ProblemLog::emit(const std::string &line) { sink_(line); }

bool ProblemLog::note(const std::string &scope, std::string_view text)
{
    const std::lock_guard<std::mutex> hold(lock_);
    Scope &s = scopes_[scope];
    if (s.open.find(text) != s.open.end()) return true;
    if (remembered_ >= max_problems_) {
        s.suppressed = true;
        if (!cap_logged_) {
            cap_logged_ = true;
            emit("further problems suppressed: " + std::to_string(max_problems_) +
                 " distinct problems are being reported");
        }
        return false;
    }
    s.open.emplace(text);
    ++remembered_;
    emit(scope + ": " + std::string(text));
    return true;
}

void ProblemLog::end_pass(const Pass &pass)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const auto it = scopes_.find(pass.scope_);
    if (it == scopes_.end()) return;
    Scope &s = it->second;
    const bool had = !s.open.empty() || s.suppressed;
    for (auto p = s.open.begin(); p != s.open.end();) {
        if (pass.seen_.count(*p) != 0) {
            ++p;
        } else {
            p = s.open.erase(p);
            --remembered_;
        }
    }
    s.suppressed = pass.suppressed_;
    if (had && !pass.any_) emit(pass.scope_ + ": recovered");
    if (s.open.empty() && !s.suppressed) scopes_.erase(it);
    if (remembered_ < max_problems_) cap_logged_ = false;
}

ProblemLog::Pass::Pass(ProblemLog &log, std::string scope)
    : log_(log), scope_(std::move(scope)), outer_(t_pass)
{
    t_pass = this;
}

ProblemLog::Pass::~Pass()
{
    t_pass = outer_;
    try {
        log_.end_pass(*this);
    } catch (...) {
        // A recovery line that cannot be formatted is not worth a crash.
    }
}

void ProblemLog::Pass::report(std::string_view text)
{
    if (text.empty()) return;
    any_ = true;
    if (seen_.find(text) != seen_.end()) return;
    if (log_.note(scope_, text))
        seen_.emplace(text);
    else
        suppressed_ = true;
}

} // namespace lagm_exporter
