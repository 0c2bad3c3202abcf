/*
 * Implements a one-thread serial queue and a worker pool that grows on demand, each waiting on its
 * own condition variable. run_and_wait posts a job and blocks on a promise until that job has
 * finished.
 */
#include "executors.hpp"

#include <future>

namespace kv {

void run_and_wait(Executor& ex, Job job) {
  std::promise<void> done;
  auto finished = done.get_future();
  // The job captures the caller's locals by reference. These stay valid because the caller blocks
  // on the future below until set_value.
  ex.post([&] {
    job();
    done.set_value();
  });
  finished.wait();
}

void Executor::run(Job job) {
  run_and_wait(*this, std::move(job));
}

SerialExecutor::SerialExecutor() : thread_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SerialExecutor::post(Job job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void SerialExecutor::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    // After stop_ is set the loop still runs the jobs already queued and exits only once the queue
    // is empty, so the destructor's join waits for all of them.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    {
      std::lock_guard turn(turn_);
      job();
    }
    lock.lock();
  }
}

void SerialExecutor::run(Job job) {
  // On the executor's own thread loop already holds turn_ for the running job, so locking it again
  // would deadlock. The job runs directly instead.
  if (std::this_thread::get_id() == thread_.get_id()) return job();
  std::lock_guard turn(turn_);
  job();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(Job job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  // Enough idle threads for every queued job: one is woken. Example: idle_ 1 and one job queued
  // notifies a thread, while idle_ 0 starts a new one.
  if (idle_ >= static_cast<int>(jobs_.size())) return cv_.notify_one();
  try {
    threads_.emplace_back([this] { loop(); });
  } catch (...) {
    // No new thread: the job waits for a busy one. With none at all it would never run, and
    // the caller's frame it refers to is about to unwind: it must not stay queued.
    if (!threads_.empty()) return;
    jobs_.pop_back();
    throw;
  }
}

void WorkerPool::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace kv
