#pragma once

#include <glib.h>

#include <atomic>
#include <memory>
#include <utility>

namespace morvane {

// Runs plugin work off the GUI thread. Jobs own what they use: when the pool
// goes away (the window closed) it waits for none of them; jobs still queued
// are dropped unrun, and a running one finishes on its own.
class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  static constexpr int k_threads = 4;

  template <typename F>
  void submit(F&& work) {
    push(std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(work)));
  }

  class Job {
   public:
    virtual ~Job() = default;
    virtual void run() = 0;
    std::shared_ptr<std::atomic<bool>> closed;  // set once the pool has gone
  };

 private:
  template <typename F>
  class Task final : public Job {
   public:
    explicit Task(F work) : work_(std::move(work)) {}
    void run() override { work_(); }

   private:
    F work_;
  };

  void push(std::unique_ptr<Job> job);
  GThreadPool* pool_ = nullptr;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace morvane
