/*
 * Keeps the host's side of the channel: the attached views with their labels, the run's invoke
 * key, a bounded memory of calls refused for a wrong key and a rate limit on reports of them. Each
 * call is tagged with its view's labels and passed to the router, which was given this channel as
 * the host its plugins borrow. The page scripts are built from templates filled with the key, the
 * labels and the channel's limits.
 */
#include "host_channel.h"

#include <algorithm>
#include <cstdio>

#include "app_origin.h"
#include "invoke_key.h"
#include "page_contract.h"
#include "page_scripts.h"

namespace morvane {

namespace {

// At most this many refused key pairs are remembered; the oldest is forgotten first.
constexpr std::size_t k_refused_memory = 64;
// At most this many lines about dropped calls in each window of time.
constexpr int k_dropped_lines = 5;
constexpr std::int64_t k_dropped_window_us = 10 * G_USEC_PER_SEC;

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  // The search resumes after the inserted value, so a value that contains the token is not
  // replaced again: replacing "X" by "aXb" in "XX" gives "aXbaXb".
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

}  // namespace

// invoke_key_ is set before router_ by declaration order; the router only stores *this, so
// workers_ being built after it does not matter here.
HostChannel::HostChannel(AppBuilder builder, const AccessAuthority& authority, const PackageIdentity& package)
    : authority_(authority),
      package_(package),
      invoke_key_(make_invoke_key()),
      router_(std::move(builder.plugins), std::move(builder.command_handler), authority, *this) {}

void HostChannel::attach(GtkWindow* window, WebKitWebView* view, std::string window_label, std::string webview_label) {
  views_.push_back(View{window, view, std::move(window_label), std::move(webview_label)});
}

// The first attached view's window, or null before any attach.
GtkWindow* HostChannel::window() const { return views_.empty() ? nullptr : views_.front().window; }

CallOrigin HostChannel::origin_of(WebKitWebView* view, const std::string* origin_header) const {
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const std::string address = page ? page : "";
  // Local only when the page address is of the app origin and an Origin header, if sent, names
  // exactly that origin; otherwise the call is remote and carries the page address, which is empty
  // when the view or its address is missing.
  const bool local = is_app_origin_uri(address) && (!origin_header || *origin_header == k_app_origin);
  if (local) return CallOrigin{OriginKind::local, {}};
  return CallOrigin{OriginKind::remote, address};
}

void HostChannel::dispatch(WebKitWebView* view, HostCall call, Responder responder) {
  // A view never attached leaves the call's labels as they came.
  const auto known = std::find_if(views_.begin(), views_.end(), [&](const View& entry) { return entry.view == view; });
  if (known != views_.end()) {
    call.window_label = known->window_label;
    call.webview_label = known->webview_label;
  }
  router_.dispatch(std::move(call), std::move(responder));
}

void HostChannel::note_refused_key(std::uint32_t callback, std::uint32_t error) {
  refused_keys_.emplace_back(callback, error);
  if (refused_keys_.size() > k_refused_memory) refused_keys_.pop_front();
}

bool HostChannel::take_refused_key(std::uint32_t callback, std::uint32_t error) {
  // Only the first matching pair is removed, so each noted refusal excuses one fallback message.
  const auto found = std::find(refused_keys_.begin(), refused_keys_.end(), std::make_pair(callback, error));
  if (found == refused_keys_.end()) return false;
  refused_keys_.erase(found);
  return true;
}

void HostChannel::report_dropped_call(const std::string& reason) {
  const std::int64_t now = g_get_monotonic_time();
  // A new window starts once 10 s have passed since the last one began. Example: 8 drops in one
  // window print 5 lines, and the first line of a later window adds "(and 3 more not shown)".
  if (now - dropped_window_us_ >= k_dropped_window_us) {
    dropped_window_us_ = now;
    dropped_in_window_ = 0;
  }
  if (dropped_in_window_ >= k_dropped_lines) {
    ++dropped_unreported_;
    return;
  }
  ++dropped_in_window_;
  if (dropped_unreported_ > 0) {
    std::fprintf(stderr, "host call dropped: %s (and %d more not shown)\n", reason.c_str(), dropped_unreported_);
  } else {
    std::fprintf(stderr, "host call dropped: %s\n", reason.c_str());
  }
  std::fflush(stderr);
  dropped_unreported_ = 0;
}

std::vector<std::string> HostChannel::page_scripts() const {
  std::string bridge(page_script("bridge.js"));
  // Labels come from the first attached view, or are "main" before any view is attached.
  const nlohmann::json label = views_.empty() ? std::string("main") : views_.front().window_label;
  const nlohmann::json webview = views_.empty() ? std::string("main") : views_.front().webview_label;
  const nlohmann::json metadata = {{"currentWindow", {{"label", label}}}, {"currentWebview", {{"label", webview}}}};
  // Text values go in JSON-encoded, with their quotes and escapes; the two limits below go in as
  // bare decimal numbers.
  replace_all(bridge, "__HOST_TEMPLATE_INVOKE_KEY__", nlohmann::json(invoke_key_).dump());
  replace_all(bridge, "__HOST_TEMPLATE_METADATA__", metadata.dump());

  std::string transport(page_script("transport.js"));
  replace_all(transport, "__HOST_TEMPLATE_CHANNEL__",
              nlohmann::json(std::string(k_ipc_scheme) + "://localhost/").dump());
  replace_all(transport, "__HOST_TEMPLATE_MAX_MESSAGE__", std::to_string(k_max_message));
  replace_all(transport, "__HOST_TEMPLATE_STREAMED_ANSWER__", std::to_string(k_streamed_answer));
  replace_all(transport, "__HOST_TEMPLATE_MESSAGE_HANDLER__", nlohmann::json(std::string(k_message_handler)).dump());

  std::vector<std::string> scripts{std::move(bridge), std::move(transport)};
  // Plugin scripts are copied from the router's string views into owned strings.
  for (std::string_view script : router_.page_scripts()) scripts.emplace_back(script);
  return scripts;
}

}  // namespace morvane
