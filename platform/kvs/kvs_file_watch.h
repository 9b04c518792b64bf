// Notices that the data file a backend opened is no longer the one at its
// path (the store was removed, restored or moved over), without a system
// call per read: the path is looked at, at most once a second, by the
// first call that finds the second over, or at once after look_now().
#ifndef LAGM_PLATFORM_KVS_FILE_WATCH_H
#define LAGM_PLATFORM_KVS_FILE_WATCH_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace lagm::kvs {

class FileWatch {
public:
    // path: the data file; fd: the file opened there, or -1 when there was
    // none (then any file that appears there is a change).
    FileWatch(std::string path, int fd);

    // True once the file at path is found to be another one than was
    // opened (or none, or one where there was none); stays true.
    bool changed()
    {
        if (changed_.load(std::memory_order_relaxed)) return true;
        const int64_t now = now_ms();
        int64_t next = next_ms_.load(std::memory_order_relaxed);
        if (now < next || !next_ms_.compare_exchange_strong(next, now + kPeriodMs, std::memory_order_relaxed))
            return false;
        return look();
    }

    // The next changed() looks at the path whatever the time.
    void look_now() { next_ms_.store(0, std::memory_order_relaxed); }

    static constexpr int64_t kPeriodMs = 1000;

private:
    // A coarse monotonic clock (read without entering the kernel).
    static int64_t now_ms();
    bool look();

    const std::string path_;
    bool had_file_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::atomic<int64_t> next_ms_;
    std::atomic<bool> changed_{false};
};

} // namespace lagm::kvs

#endif
