#include "kvs_file_watch.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <utility>

namespace lagm::kvs {

FileWatch::FileWatch(std::string path, int fd) : path_(std::move(path)), next_ms_(now_ms() + kPeriodMs)
{
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        had_file_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
}

int64_t FileWatch::now_ms()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool FileWatch::look()
{
    struct stat st {};
    const bool has_file = ::stat(path_.c_str(), &st) == 0;
    // A path that cannot be looked at (a directory made unsearchable)
    // is no proof of a change; a missing one is.
    if (!has_file && errno != ENOENT && errno != ENOTDIR) return false;
    const bool same = has_file == had_file_ && (!has_file || (st.st_dev == dev_ && st.st_ino == ino_));
    if (!same) changed_.store(true, std::memory_order_relaxed);
    return !same;
}

} // namespace lagm::kvs
