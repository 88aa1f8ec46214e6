#include "url_launcher.h"

#include <gio/gio.h>

#include <cstdio>

#include "desktop_bus.h"
#include "gobject_ptr.h"

namespace morvane {

namespace {

// At most four launches a second, and a handful waiting.
constexpr std::int64_t k_spacing_us = 250 * 1000;
constexpr guint k_max_waiting = 4;

}  // namespace

std::string open_with_desktop(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  return "cannot open " + url + ": " + desktop_error_text(error);
}

UrlLauncher::UrlLauncher() { pool_ = g_thread_pool_new(&UrlLauncher::run, this, 1, FALSE, nullptr); }

UrlLauncher::~UrlLauncher() {
  if (pool_) g_thread_pool_free(pool_, TRUE, TRUE);
}

void UrlLauncher::launch(const std::string& url) {
  if (g_thread_pool_unprocessed(pool_) >= k_max_waiting) {
    std::fprintf(stderr, "address not opened, too many at once: %s\n", url.c_str());
    return;
  }
  g_thread_pool_push(pool_, g_strdup(url.c_str()), nullptr);
}

void UrlLauncher::run(gpointer data, gpointer self_data) {
  GCharPtr url(static_cast<gchar*>(data));
  auto& self = *static_cast<UrlLauncher*>(self_data);
  const std::int64_t wait = self.last_launch_us_ + k_spacing_us - g_get_monotonic_time();
  if (self.last_launch_us_ != 0 && wait > 0) g_usleep(static_cast<gulong>(wait));
  self.last_launch_us_ = g_get_monotonic_time();
  const std::string failure = open_with_desktop(url.get());
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
}

}  // namespace morvane
