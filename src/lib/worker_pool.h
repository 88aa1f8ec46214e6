#pragma once

#include <glib.h>

#include <memory>
#include <utility>

namespace morvane {

// Runs plugin work off the GUI thread. Jobs own what they use; the pool waits
// for running jobs when it goes away.
class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  template <typename F>
  void submit(F&& work) {
    push(std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(work)));
  }

  class Job {
   public:
    virtual ~Job() = default;
    virtual void run() = 0;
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
};

}  // namespace morvane
