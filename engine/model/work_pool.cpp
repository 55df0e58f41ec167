/*
 * Runs posted tasks on a fixed set of threads, or on the awaiting thread when none has claimed
 * them. enqueue() shares a Job between ticket and queue; a worker or await() claims it under the
 * mutex, and run() executes it unlocked and marks it Done. The queued condition wakes workers,
 * while changed wakes threads waiting on a job's progress. Tickets reach the mutex through a plain
 * pointer, so the pool must outlive calls on them.
 */
#include "engine/model/work_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/model/container_guard.h"

namespace {

constexpr unsigned kFewestWorkers = 2;
constexpr unsigned kMostWorkers = 8;

}  // namespace

// States move only forward: Queued to Running to Done, or Queued to Dropped. Whoever moves a job
// out of Queued, under the mutex, owns its functions from then on.
struct WorkPool::Job {
    enum class State { Queued, Running, Done, Dropped };
    Task opening;
    Task task;
    State state = State::Queued;
    bool opened = false;
    std::exception_ptr failure;
};

WorkPool::WorkPool(unsigned workers) {
    if (workers > 0) guardContainerForThreads();
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads, or none: the tasks then run when they are awaited
        }
    }
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (const auto& job : jobs) {
            if (job->state == Job::State::Queued) job->state = Job::State::Dropped;
        }
        jobs.clear();
    }
    queued.notify_all();
    // work() looks at stopping only between jobs, so join() waits out a task under way.
    for (std::thread& thread : threads) thread.join();
}

std::shared_ptr<WorkPool::Job> WorkPool::enqueue(Task opening, Task task) {
    auto job = std::make_shared<Job>();
    job->opening = std::move(opening);
    job->task = std::move(task);
    if (threads.empty()) return job;  // run when awaited
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(job);
    }
    queued.notify_one();
    return job;
}

WorkPool::Ticket WorkPool::post(Task task) { return Ticket(this, enqueue(nullptr, std::move(task))); }

WorkPool::Ticket WorkPool::begin(Task opening, Task task) {
    Ticket ticket(this, enqueue(std::move(opening), std::move(task)));
    if (threads.empty()) {
        ticket.await();
        return ticket;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // An opening that throws never sets opened, so Done has to end the wait too; the exception
    // then comes out of await().
    changed.wait(lock, [&] { return ticket.job->opened || ticket.job->state == Job::State::Done; });
    return ticket;
}

void WorkPool::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        queued.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (stopping) return;
        const std::shared_ptr<Job> job = std::move(jobs.front());
        jobs.pop_front();
        // Awaited and run by its caller, or dropped, while it waited here.
        if (job->state != Job::State::Queued) continue;
        run(*job, lock);
    }
}

// Expects the lock held and a queued job, and returns with the lock held again, because both
// callers go on to wait with it.
void WorkPool::run(Job& job, std::unique_lock<std::mutex>& lock) {
    job.state = Job::State::Running;
    lock.unlock();
    try {
        if (job.opening) job.opening();
        lock.lock();
        job.opened = true;
        lock.unlock();
        changed.notify_all();
        job.task();
    } catch (...) {
        job.failure = std::current_exception();
    }
    // What the functions captured is released before a waiter can see Done.
    job.opening = nullptr;
    job.task = nullptr;
    if (!lock.owns_lock()) lock.lock();
    job.state = Job::State::Done;
    changed.notify_all();
}

void WorkPool::Ticket::await() {
    if (!job) return;
    std::unique_lock<std::mutex> lock(pool->mutex);
    // The job may still sit in the queue; work() pops it later and skips it by its state.
    if (job->state == Job::State::Queued) pool->run(*job, lock);
    pool->changed.wait(lock, [&] { return job->state == Job::State::Done || job->state == Job::State::Dropped; });
    if (job->failure) std::rethrow_exception(job->failure);
}

void WorkPool::Ticket::drop() {
    if (!job) return;
    std::lock_guard<std::mutex> lock(pool->mutex);
    if (job->state == Job::State::Queued) {
        job->state = Job::State::Dropped;
        job->opening = nullptr;
        job->task = nullptr;
    }
}

void WorkPool::Ticket::settle() {
    if (!job) return;
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->changed.wait(lock, [&] { return job->state == Job::State::Done || job->state == Job::State::Dropped; });
}

bool WorkPool::Ticket::settled() const {
    if (!job) return true;
    std::lock_guard<std::mutex> lock(pool->mutex);
    return job->state == Job::State::Done || job->state == Job::State::Dropped;
}

WorkPool& backgroundPool() {
    // hardware_concurrency() may return 0, which becomes 2 threads; 4 stays 4 and 16 becomes 8.
    static WorkPool pool(std::clamp(std::thread::hardware_concurrency(), kFewestWorkers, kMostWorkers));
    return pool;
}
