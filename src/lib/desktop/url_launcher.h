#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

namespace morvane {

// Hands the address to the desktop's default handler through GIO, never a
// shell. Blocking; returns the error text, empty on success.
std::string open_with_desktop(const std::string& url);

// Hands addresses to the desktop's default handler on a thread of its own,
// one at a time and spaced out, so that neither a burst of requests nor a
// slow launcher (each launch forks) reaches the GUI thread. Requests beyond
// a short queue are dropped.
class UrlLauncher {
 public:
  UrlLauncher();
  ~UrlLauncher();
  UrlLauncher(const UrlLauncher&) = delete;
  UrlLauncher& operator=(const UrlLauncher&) = delete;

  void launch(const std::string& url);

 private:
  static void run(gpointer url, gpointer self);

  GThreadPool* pool_ = nullptr;
  std::int64_t last_launch_us_ = 0;  // launcher thread only
};

}  // namespace morvane
