#pragma once
// The engine's one place for work beside the scan: a few threads that take tasks in the order
// they come, at the repair's own priority (the scan waits for their walks, and the end of the
// run for the survey: threads below it would hold the repair back on a busy machine). A task that no thread has begun when
// its result is wanted runs on the thread that wants it; a pool without threads (the inline
// pool, or one whose threads could not be started) runs every task so, when asked.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkPool {
    struct Job;

public:
    using Task = std::function<void()>;

    // A posted task: its result is wanted (await) or no longer (drop).
    class Ticket {
    public:
        Ticket() = default;
        // Returns when the task has run: here, when no thread has begun it. Rethrows what
        // the task threw.
        void await();
        // A task no thread has begun never runs; one under way runs on.
        void drop();
        // Returns when the task has run or was dropped; never runs it here.
        void settle();
        // Whether the task has run or was dropped.
        bool settled() const;
        bool posted() const { return job != nullptr; }

    private:
        friend class WorkPool;
        Ticket(WorkPool* pool, std::shared_ptr<Job> job) : pool(pool), job(std::move(job)) {}
        WorkPool* pool = nullptr;
        std::shared_ptr<Job> job;
    };

    // `workers` threads; none: the inline pool.
    explicit WorkPool(unsigned workers);
    // Tasks no thread has begun are dropped; those under way are waited for.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    Ticket post(Task task);
    // `opening` and then `task` on one thread; returns once `opening` has run there. The
    // inline pool runs both before it returns.
    Ticket begin(Task opening, Task task);
    unsigned workers() const { return static_cast<unsigned>(threads.size()); }

private:
    void work();
    // Runs a job claimed by this thread, then marks it done.
    void run(Job& job, std::unique_lock<std::mutex>& lock);
    std::shared_ptr<Job> enqueue(Task opening, Task task);

    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> jobs;
    std::vector<std::thread> threads;
    bool stopping = false;
};

// The process's pool, made on first use: as many threads as the machine has processors, at
// least two and at most eight.
WorkPool& backgroundPool();
