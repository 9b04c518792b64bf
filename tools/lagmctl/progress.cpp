#include "progress.h"

#include <unistd.h>
#include <cstdint>
#include <cstdio>

namespace lagmctl {

namespace {
constexpr auto kQuiet = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(100);
}  // namespace

Progress::Progress() : terminal_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

bool Progress::due() const
{
    if (!terminal_) return false;
    const Clock::time_point now = Clock::now();
    return now - start_ >= kQuiet && now - last_shown_ >= kRedraw;
}

void Progress::show(const std::string &text)
{
    if (!due()) return;
    last_shown_ = Clock::now();
    // Back to the line's start, the text, the rest of the line erased.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear()
{
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

std::string megabytes(uint64_t bytes)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return buf;
}

}  // namespace lagmctl
