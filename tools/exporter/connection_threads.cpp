#include "connection_threads.h"

namespace lagm_exporter {
namespace {

thread_local std::chrono::steady_clock::time_point t_queued_at;

}  // namespace

ConnectionThreads::ConnectionThreads(size_t kept, size_t max, std::chrono::milliseconds idle)
    : kept_(kept), max_(max < 1 ? 1 : max), idle_timeout_(idle)
{
}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> fn)
{
    std::unique_lock lock(mu_);
    join_ended(lock);
    jobs_.push_back({std::move(fn), std::chrono::steady_clock::now()});
    // Every waiting connection gets a thread of its own while there are
    // fewer than max.
    if (jobs_.size() > idle_ && live_ < max_) {
        std::thread t([this] { run(); });
        threads_.emplace(t.get_id(), std::move(t));
        ++live_;
    }
    work_.notify_one();
}

std::chrono::steady_clock::time_point ConnectionThreads::queued_at() { return t_queued_at; }

void ConnectionThreads::shutdown()
{
    std::map<std::thread::id, std::thread> all;
    {
        std::lock_guard lock(mu_);
        shutting_down_ = true;
        all.swap(threads_);
        ended_.clear();
    }
    work_.notify_all();
    for (auto &[id, t] : all) t.join();
}

void ConnectionThreads::run()
{
    std::unique_lock lock(mu_);
    const auto has_work = [this] { return !jobs_.empty() || shutting_down_; };
    while (true) {
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            t_queued_at = job.queued;
            job.fn();
            lock.lock();
            continue;
        }
        if (shutting_down_) break;
        ++idle_;
        const bool woken = live_ <= kept_ ? (work_.wait(lock, has_work), true)
                                          : work_.wait_for(lock, idle_timeout_, has_work);
        --idle_;
        // No work for a while, and more threads than are kept: this one ends.
        if (!woken && live_ > kept_) break;
    }
    --live_;
    // Joined by the next enqueue, or by shutdown; lock is released on return
    // and not taken again.
    if (!shutting_down_) ended_.push_back(std::this_thread::get_id());
}

void ConnectionThreads::join_ended(std::unique_lock<std::mutex> &)
{
    for (const std::thread::id id : ended_) {
        auto node = threads_.extract(id);
        if (!node.empty()) node.mapped().join();
    }
    ended_.clear();
}

}  // namespace lagm_exporter
