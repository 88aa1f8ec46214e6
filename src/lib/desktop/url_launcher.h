#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "worker_pool.h"

namespace morvane {

// Hands the address to the desktop's default handler through GIO, never a
// shell. Blocking; returns the error text, empty on success.
std::string open_with_desktop(const std::string& url);

// Hands addresses to the desktop's default handler on a worker, one at a time
// and spaced out, so that neither a burst of requests nor a slow launcher
// (each launch forks) reaches the GUI thread. Requests beyond a short queue
// are dropped.
class UrlLauncher {
 public:
  explicit UrlLauncher(WorkerPool& workers);
  ~UrlLauncher();
  UrlLauncher(const UrlLauncher&) = delete;
  UrlLauncher& operator=(const UrlLauncher&) = delete;

  void launch(const std::string& url);

 private:
  // Shared with the one job that launches, which may outlive the launcher.
  struct Queue {
    std::mutex lock;
    std::deque<std::string> waiting;
    bool launching = false;
    bool closed = false;
    std::int64_t last_launch_us = 0;  // the launching job only
  };
  static void launch_waiting(const std::shared_ptr<Queue>& queue);

  WorkerPool& workers_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace morvane
