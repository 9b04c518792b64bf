// Progress of a long step, for a person watching a terminal: one line on
// standard error, redrawn in place, shown only once the step has taken a
// second and only when standard error is a terminal.
#ifndef LAGM_TOOLS_LAGMCTL_PROGRESS_H
#define LAGM_TOOLS_LAGMCTL_PROGRESS_H

#include <chrono>
#include <string>

namespace lagmctl {

class Progress {
public:
    Progress();
    ~Progress() { clear(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Whether a line would show now; callers build the text only then.
    bool due() const;
    // Shows text (when due).
    void show(const std::string &text);
    // Removes the line, before other output.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    Clock::time_point start_;
    Clock::time_point last_shown_{};
    bool shown_ = false;
};

// "12.5 MB" (decimal megabytes, one digit after the point).
std::string megabytes(uint64_t bytes);

}  // namespace lagmctl

#endif
