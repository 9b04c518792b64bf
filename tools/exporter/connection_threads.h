// The HTTP server's task queue: every connection on a thread of its own,
// up to a limit, so that clients that are slow to send their request (or
// idle between requests) wait for their deadline on their own threads and
// never behind a scrape. Threads are started when a connection finds none
// free; those above the few kept waiting end after a while without work.
#ifndef LAGM_TOOLS_EXPORTER_CONNECTION_THREADS_H
#define LAGM_TOOLS_EXPORTER_CONNECTION_THREADS_H

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lagm_exporter {

class ConnectionThreads : public httplib::TaskQueue {
public:
    // kept: threads that wait for work however long it takes (started on
    // demand too); max: threads at most, further connections wait in order
    // for one to be free; idle: how long a thread above kept waits for
    // work before it ends.
    ConnectionThreads(size_t kept, size_t max, std::chrono::milliseconds idle);
    ~ConnectionThreads() override;
    ConnectionThreads(const ConnectionThreads &) = delete;
    ConnectionThreads &operator=(const ConnectionThreads &) = delete;

    void enqueue(std::function<void()> fn) override;
    // The time the connection that this thread runs was queued, which is
    // when it was accepted: a connection that waited for a thread has had
    // that time of its deadline.
    static std::chrono::steady_clock::time_point queued_at();
    // Runs what is queued, then joins every thread.
    void shutdown() override;

private:
    void run();
    // Joins the threads that ended; mu_ is held.
    void join_ended(std::unique_lock<std::mutex> &held);

    const size_t kept_;
    const size_t max_;
    const std::chrono::milliseconds idle_timeout_;
    std::mutex mu_;
    std::condition_variable work_;
    struct Job {
        std::function<void()> fn;
        std::chrono::steady_clock::time_point queued;
    };
    std::deque<Job> jobs_;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread::id> ended_;  // ended, to be joined
    size_t live_ = 0;                     // threads not ended
    size_t idle_ = 0;                     // threads waiting for work
    bool shutting_down_ = false;
};

}  // namespace lagm_exporter

#endif
