/*
 * Serves the page's host calls over the custom "morvane-ipc" URI scheme. register_ipc_scheme marks
 * the scheme secure and CORS-enabled and sends each request to serve_call, with the HostChannel as
 * data. serve_call gathers the headers and lets check_ipc_request classify the method and key. It
 * answers a preflight, a bad method, a wrong key or a malformed request at once; otherwise it
 * decodes the command from the path and the body as JSON or raw bytes, and hands a HostCall to the
 * channel. The answer arrives later through SchemeSink, which keeps the request alive and finishes
 * it with CORS headers and a "Host-Response" header of "ok" or "error".
 */
#include "ipc_scheme.h"

#include <cstdio>
#include <string>

#include "app_origin.h"
#include "ipc_request.h"

namespace morvane {

namespace {

using Check = IpcRequestCheck::Verdict;

// A request without header data gives an empty set.
Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace(name, value);
  return headers;
}

// Reads in 64 KiB chunks; a read of 0 (end) or below (error) stops the loop.
Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    body.insert(body.end(), chunk, chunk + got);
  }
  return body;
}

// Only the app origin may read replies. "Host-Response" is exposed so page script can read it, and
// "Vary: Origin" keeps caches from reusing a reply across origins.
void add_cors(SoupMessageHeaders* headers) {
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", std::string(k_app_origin).c_str());
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Host-Response");
  soup_message_headers_replace(headers, "Vary", "Origin");
}

// The content type is set on the response and also written into the headers, which then replace
// the response's headers.
void finish(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* body,
            SoupMessageHeaders* headers) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  soup_message_headers_replace(headers, "Content-Type", content_type);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The CORS headers are added only when the page should be able to read the error text.
void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text, bool cors) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (cors) add_cors(headers);
  GBytesPtr body(g_bytes_new(text.data(), text.size()));
  finish(request, status, "text/plain", body.get(), headers);
}

// Ends the request as a load error rather than an HTTP reply, so the page sees no status or text.
void finish_failed_load(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "host call refused"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// A preflight passes only for the exact app origin. The allowed headers echo what was asked, or
// "*" when nothing was. Max-Age 600 lets the browser reuse the preflight for ten minutes.
void answer_preflight(WebKitURISchemeRequest* request, const Headers& headers) {
  const auto origin = headers.find("Origin");
  if (origin == headers.end() || origin->second != k_app_origin) {
    finish_text(request, 403, "origin not allowed", false);
    return;
  }
  SoupMessageHeaders* reply = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  add_cors(reply);
  soup_message_headers_replace(reply, "Access-Control-Allow-Methods", "POST, OPTIONS");
  const auto wanted = headers.find("Access-Control-Request-Headers");
  soup_message_headers_replace(reply, "Access-Control-Allow-Headers",
                               wanted != headers.end() ? wanted->second.c_str() : "*");
  soup_message_headers_replace(reply, "Access-Control-Max-Age", "600");
  GBytesPtr empty(g_bytes_new(nullptr, 0));
  finish(request, 204, "text/plain", empty.get(), reply);
}

// Retains the request so it stays valid until deliver runs, which may be after serve_call has
// returned.
class SchemeSink final : public AnswerSink {
 public:
  explicit SchemeSink(WebKitURISchemeRequest* request) : request_(retain(request)) {}

  // Bytes go out as octet-stream and anything else as JSON text, both with status 200; success or
  // failure shows only in "Host-Response".
  void deliver(Answer answer) override {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    add_cors(headers);
    soup_message_headers_replace(headers, "Host-Response", answer.ok() ? "ok" : "error");
    if (answer.kind() == Answer::Kind::bytes) {
      finish(request_.get(), 200, "application/octet-stream", answer.bytes(), headers);
      return;
    }
    GBytesPtr body(g_bytes_new(answer.text().data(), answer.text().size()));
    finish(request_.get(), 200, "application/json", body.get(), headers);
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
};

// A request without a method is classified as "GET".
void serve_call(WebKitURISchemeRequest* request, gpointer data) {
  auto& channel = *static_cast<HostChannel*>(data);
  const Headers headers = request_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const IpcRequestCheck check = check_ipc_request(method ? method : "GET", headers, channel.invoke_key());
  switch (check.verdict) {
    case Check::preflight:
      answer_preflight(request, headers);
      return;
    case Check::bad_method:
      finish_text(request, 405, check.reason, true);
      return;
    // The reason is logged. Only when both callback ids parse as 32-bit numbers is the channel
    // told which pair was refused; the load fails either way.
    case Check::wrong_key: {
      std::fprintf(stderr, "host call dropped: %s\n", check.reason.c_str());
      std::fflush(stderr);
      const auto callback = headers.find("Host-Callback");
      const auto error = headers.find("Host-Error");
      if (callback != headers.end() && error != headers.end()) {
        const auto callback_id = parse_callback_id(callback->second);
        const auto error_id = parse_callback_id(error->second);
        if (callback_id && error_id) channel.note_refused_key(*callback_id, *error_id);
      }
      finish_failed_load(request);
      return;
    }
    case Check::malformed:
      finish_text(request, 400, check.reason, true);
      return;
    case Check::call:
      break;
  }

  // The command is the percent-decoded path; a missing path counts as empty and is refused.
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> command = command_from_path(path ? path : "");
  if (!command) {
    finish_text(request, 400, "no command named", true);
    return;
  }

  HostCall call;
  call.command = std::move(*command);
  const auto type = headers.find("Content-Type");
  // Any type that starts with "application/json", such as one with a charset, is parsed; every
  // other type, or none, is passed through as raw bytes.
  const bool json = type != headers.end() && type->second.rfind("application/json", 0) == 0;
  Bytes body = read_body(request);
  if (json) {
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    call.body.json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (call.body.json.is_discarded()) {
      finish_text(request, 400, "the body is not JSON", true);
      return;
    }
  } else {
    call.body.is_bytes = true;
    call.body.bytes = std::move(body);
  }
  call.headers = headers;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  call.origin = channel.origin_of(view, &headers.find("Origin")->second);
  // The responder owns the sink, so the reply goes out whenever dispatch answers.
  channel.dispatch(view, std::move(call), Responder(std::make_unique<SchemeSink>(request)));
}

}  // namespace

// The channel's address is kept with no destroy notify, so the channel must outlive the context's
// use of the scheme.
void register_ipc_scheme(WebKitWebContext* context, HostChannel& channel) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(k_ipc_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_call, &channel, nullptr);
}

}  // namespace morvane
