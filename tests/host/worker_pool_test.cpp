#include "worker_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using morvane::WorkerPool;

// A gate that jobs wait at until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
  int finished = 0;
  int queued_ran = 0;

  void pass() {
    std::unique_lock guard(lock);
    ++waiting;
    changed.notify_all();
    changed.wait(guard, [&] { return open; });
    ++finished;
    changed.notify_all();
  }
};

// Every worker stuck in a job that never ends by itself (a read that blocks):
// the pool still goes away at once, and the queued job is dropped unrun.
TEST(WorkerPool, GoesAwayWithoutWaitingForBlockedJobs) {
  auto gate = std::make_shared<Gate>();
  constexpr int k_blocked = WorkerPool::k_threads;
  {
    WorkerPool pool;
    for (int i = 0; i < k_blocked; ++i) pool.submit([gate] { gate->pass(); });
    {
      std::unique_lock guard(gate->lock);
      gate->changed.wait(guard, [&] { return gate->waiting == k_blocked; });
    }
    pool.submit([gate] {
      std::lock_guard guard(gate->lock);
      ++gate->queued_ran;
    });
  }
  std::unique_lock guard(gate->lock);
  gate->open = true;
  gate->changed.notify_all();
  gate->changed.wait(guard, [&] { return gate->finished == k_blocked; });
  EXPECT_EQ(gate->queued_ran, 0);
}

}  // namespace
