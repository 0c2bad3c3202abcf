// Where command work runs. Synchronous commands go to one serialising executor (the window's main
// loop, or a thread of their own without a window); asynchronous ones to a pool that grows while
// all its threads are busy.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

using Job = std::function<void()>;

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(Job job) = 0;
  // Runs `job` as this executor would and returns when it has finished. By default a hop to the
  // executor's thread; executors whose thread has nothing of its own to offer run it in place.
  virtual void run(Job job);
};

// Runs `job` on `ex` and waits for it to finish.
void run_and_wait(Executor& ex, Job job);

// One thread, jobs one at a time in the order they were posted. A job run() from another thread
// takes its turn on the calling thread instead: still one at a time, without two thread switches
// per command.
class SerialExecutor final : public Executor {
 public:
  SerialExecutor();
  ~SerialExecutor() override;
  void post(Job job) override;
  void run(Job job) override;

 private:
  void loop();
  std::mutex turn_;  // held by whichever job runs
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// Idle threads are reused; a new one starts only when every thread is busy, so a long FFmpeg run
// never delays a hash.
class WorkerPool final : public Executor {
 public:
  WorkerPool() = default;
  ~WorkerPool() override;
  void post(Job job) override;
  // The caller is a thread of its own that would only wait: the job runs there.
  void run(Job job) override { job(); }

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stop_ = false;
};

}  // namespace kv
