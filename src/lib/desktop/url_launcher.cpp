/*
 * Opens addresses with the desktop handler through a queue shared with a single worker job. launch
 * appends under the lock and submits launch_waiting only when no job is running. That job drains
 * the queue, spacing launches at least 250 ms apart, and clears launching when it finds the queue
 * empty or closed. The destructor only closes and empties the queue, and the job holds its own
 * shared_ptr, so the queue outlives the launcher while a job runs.
 */
#include "url_launcher.h"

#include <gio/gio.h>

#include <cstdio>

#include "desktop_bus.h"

namespace morvane {

namespace {

// At most four launches a second, and a handful waiting.
constexpr std::int64_t k_spacing_us = 250 * 1000;
constexpr std::size_t k_max_waiting = 4;

}  // namespace

std::string open_with_desktop(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  return "cannot open " + url + ": " + desktop_error_text(error);
}

UrlLauncher::UrlLauncher(WorkerPool& workers) : workers_(workers) {}

UrlLauncher::~UrlLauncher() {
  const std::lock_guard guard(queue_->lock);
  queue_->closed = true;
  queue_->waiting.clear();
}

void UrlLauncher::launch(const std::string& url) {
  const std::lock_guard guard(queue_->lock);
  // With four addresses waiting, a fifth is dropped and logged; an address already taken by the
  // job no longer counts.
  if (queue_->waiting.size() >= k_max_waiting) {
    std::fprintf(stderr, "address not opened, too many at once: %s\n", url.c_str());
    return;
  }
  queue_->waiting.push_back(url);
  if (queue_->launching) return;
  queue_->launching = true;
  workers_.submit([queue = queue_] { launch_waiting(queue); });
}

void UrlLauncher::launch_waiting(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::string url;
    {
      const std::lock_guard guard(queue->lock);
      if (queue->closed || queue->waiting.empty()) {
        queue->launching = false;
        return;
      }
      url = std::move(queue->waiting.front());
      queue->waiting.pop_front();
    }
    // The wait is measured from the previous launch. If that launch was 100 ms ago, the job sleeps
    // 150 ms; no wait is needed for the first launch.
    const std::int64_t wait = queue->last_launch_us + k_spacing_us - g_get_monotonic_time();
    if (queue->last_launch_us != 0 && wait > 0) g_usleep(static_cast<gulong>(wait));
    queue->last_launch_us = g_get_monotonic_time();
    const std::string failure = open_with_desktop(url);
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  }
}

}  // namespace morvane
