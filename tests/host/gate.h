#pragma once

// A gate that worker jobs wait at until the test opens it: with every worker
// of a pool at the gate, what is submitted next waits in the pool's queue.

#include <condition_variable>
#include <mutex>

struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
  int finished = 0;

  // Called by a job.
  void pass() {
    std::unique_lock guard(lock);
    ++waiting;
    changed.notify_all();
    changed.wait(guard, [&] { return open; });
    ++finished;
    changed.notify_all();
  }
  void wait_until_waiting(int count) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return waiting == count; });
  }
  void let_through() {
    const std::lock_guard guard(lock);
    open = true;
    changed.notify_all();
  }
  void wait_until_finished(int count) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return finished == count; });
  }
};
