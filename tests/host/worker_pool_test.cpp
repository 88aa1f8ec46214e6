#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "gate.h"

namespace {

using morvane::WorkerPool;

// Every worker stuck in a job that never ends by itself (a read that blocks):
// the pool still goes away at once, and the queued job is dropped unrun.
TEST(WorkerPool, GoesAwayWithoutWaitingForBlockedJobs) {
  auto gate = std::make_shared<Gate>();
  auto queued_ran = std::make_shared<std::atomic<int>>(0);
  constexpr int k_blocked = WorkerPool::k_threads;
  {
    WorkerPool pool;
    for (int i = 0; i < k_blocked; ++i) pool.submit([gate] { gate->pass(); });
    gate->wait_until_waiting(k_blocked);
    pool.submit([queued_ran] { ++*queued_ran; });
  }
  gate->let_through();
  gate->wait_until_finished(k_blocked);
  EXPECT_EQ(*queued_ran, 0);
}

}  // namespace
