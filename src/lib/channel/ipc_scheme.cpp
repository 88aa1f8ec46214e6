/*
 * Serves the channel's URI scheme: each request is checked against the invoke key, and its body is
 * then read, inline when small and on a worker when large, turned into a HostCall and dispatched
 * on the GUI thread. Answers leave through SchemeSink, which writes a CORS response for the app
 * origin, and large answers are streamed through the non-pollable byte stream. A wrong key fails
 * the load itself, and the ids are remembered so the page's fallback message is dropped quietly.
 */
#include "ipc_scheme.h"

#include <string>

#include "app_origin.h"
#include "bytes_stream.h"
#include "call_body.h"
#include "gui_thread.h"
#include "ipc_request.h"

namespace morvane {

namespace {

using Check = IpcRequestCheck::Verdict;

// Copies every request header into the call's map; a request without header data yields an empty
// map, which the check then refuses for its missing key.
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

void add_cors(SoupMessageHeaders* headers) {
  // Only the app origin may read answers; Host-Response is exposed because the page tells success
  // from failure by it, not by the status.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", std::string(k_app_origin).c_str());
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Host-Response");
  soup_message_headers_replace(headers, "Vary", "Origin");
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* body,
            SoupMessageHeaders* headers) {
  // Answers above k_streamed_answer bytes go through the byte stream so the engine copies them off
  // the GUI thread; smaller ones use GIO's memory stream.
  GObjectPtr<GInputStream> stream(g_bytes_get_size(body) > k_streamed_answer
                                      ? make_bytes_stream(body)
                                      : GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(body)));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  soup_message_headers_replace(headers, "Content-Type", content_type);
  // The page reads a large answer into a buffer of this size as it arrives.
  soup_message_headers_set_content_length(headers, static_cast<goffset>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text, bool cors) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (cors) add_cors(headers);
  GBytesPtr body(g_bytes_new(text.data(), text.size()));
  finish(request, status, "text/plain", body.get(), headers);
}

void finish_failed_load(WebKitURISchemeRequest* request) {
  // Failing the load, instead of sending an HTTP status, gives the page no answer to read; the
  // page then falls back to the message handler, whose message take_refused_key matches.
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "host call refused"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer_preflight(WebKitURISchemeRequest* request, const Headers& headers) {
  const auto origin = headers.find("Origin");
  // Other origins get a 403 without CORS headers, so their preflight fails.
  if (origin == headers.end() || origin->second != k_app_origin) {
    finish_text(request, 403, "origin not allowed", false);
    return;
  }
  SoupMessageHeaders* reply = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  add_cors(reply);
  soup_message_headers_replace(reply, "Access-Control-Allow-Methods", "POST, OPTIONS");
  const auto wanted = headers.find("Access-Control-Request-Headers");
  // The requested headers are echoed back, or "*" when none were named; the browser may cache this
  // preflight for 600 seconds.
  soup_message_headers_replace(reply, "Access-Control-Allow-Headers",
                               wanted != headers.end() ? wanted->second.c_str() : "*");
  soup_message_headers_replace(reply, "Access-Control-Max-Age", "600");
  GBytesPtr empty(g_bytes_new(nullptr, 0));
  finish(request, 204, "text/plain", empty.get(), reply);
}

// Holds its own reference to the request, so the request stays valid until the answer comes, even
// after a worker's delay. Every answer has status 200; success or failure travels only in
// Host-Response.
class SchemeSink final : public AnswerSink {
 public:
  explicit SchemeSink(WebKitURISchemeRequest* request) : request_(retain(request)) {}

  void deliver(Answer answer) override {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    add_cors(headers);
    soup_message_headers_replace(headers, "Host-Response", answer.ok() ? "ok" : "error");
    // Bytes answers go out as they are; every other answer goes as its JSON text.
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

// Bodies up to this size are read on the GUI thread before dispatch; reading a larger one finishes
// on a worker.
constexpr std::size_t k_inline_body = 64 * 1024;

// A call whose body is being read. Built and dispatched on the GUI thread;
// its body may be read and parsed on a worker meanwhile.
struct PendingCall {
  GObjectPtr<WebKitURISchemeRequest> request;
  // Borrowed: the channel must outlive every pending call.
  HostChannel* channel = nullptr;
  HostCall call;
  // Set from the Content-Type; it chooses the cap and whether the body is parsed as JSON.
  bool json = false;
  Bytes body;
  // Null means there is no body to read: read then reports complete with the body left empty.
  GObjectPtr<GInputStream> stream;
  // Non-empty once the body is refused; the call is then answered with this text and never
  // dispatched.
  std::string failure;

  std::size_t cap() const { return json ? k_max_json_body : k_max_raw_body; }

  BodyRead read(std::size_t until) { return stream ? read_body(stream.get(), body, until, cap()) : BodyRead::complete; }

  // Turns the body read into the call's arguments, or into the failure.
  void take(BodyRead read) {
    // The stream is released on every outcome, before the body is judged.
    stream.reset();
    if (read == BodyRead::too_large) failure = too_large_text(cap());
    if (read == BodyRead::broken) failure = broken_body_text();
    if (!failure.empty()) return;
    if (!json) {
      call.body.is_bytes = true;
      call.body.bytes = std::move(body);
      return;
    }
    BoundedJson parsed = parse_bounded_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    // Swapping with an empty vector frees the raw text's memory, which clear would keep.
    Bytes().swap(body);
    // Depth is tested before validity, so a body refused for nesting reports that reason.
    if (parsed.too_deep) {
      failure = too_deep_text();
    } else if (parsed.value.is_discarded()) {
      failure = "the body is not JSON";
    } else {
      call.body.json = std::move(parsed.value);
    }
  }
};

void dispatch(std::unique_ptr<PendingCall> pending) {
  // The responder exists before any exit, so even a refused body is answered through the sink.
  Responder responder(std::make_unique<SchemeSink>(pending->request.get()));
  if (!pending->failure.empty()) {
    responder.respond(Answer::error(pending->failure));
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(pending->request.get());
  pending->channel->dispatch(view, std::move(pending->call), std::move(responder));
}

void serve_call(WebKitURISchemeRequest* request, gpointer data) {
  auto& channel = *static_cast<HostChannel*>(data);
  Headers headers = request_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request without a method counts as GET and is refused as a bad method.
  const IpcRequestCheck check = check_ipc_request(method ? method : "GET", headers, channel.invoke_key());
  switch (check.verdict) {
    case Check::preflight:
      answer_preflight(request, headers);
      return;
    case Check::bad_method:
      finish_text(request, 405, check.reason, true);
      return;
    case Check::wrong_key: {
      // The ids are noted only when both parse, so the page's fallback message with them can be
      // dropped without a second report.
      channel.report_dropped_call(check.reason);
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

  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> command = command_from_path(path ? path : "");
  if (!command) {
    finish_text(request, 400, "no command named", true);
    return;
  }

  auto pending = std::make_unique<PendingCall>();
  pending->request = retain(request);
  pending->channel = &channel;
  pending->call.command = std::move(*command);
  const auto type = headers.find("Content-Type");
  // A prefix test: "application/json; charset=utf-8" counts as JSON, while any other type, or
  // none, makes the body raw bytes.
  pending->json = type != headers.end() && type->second.rfind("application/json", 0) == 0;
  pending->call.origin =
      channel.origin_of(webkit_uri_scheme_request_get_web_view(request), &headers.find("Origin")->second);
  pending->call.headers = std::move(headers);
  // A null stream is read as an empty body.
  pending->stream.reset(webkit_uri_scheme_request_get_http_body(request));

  // A small body is read at once; a larger one, and its parse, on a worker.
  const BodyRead first = pending->read(k_inline_body);
  if (first != BodyRead::more) {
    pending->take(first);
    dispatch(std::move(pending));
    return;
  }
  channel.workers().submit([pending = std::move(pending)]() mutable {
    // Without a bound, read ends only as complete, too_large or broken, so take always settles the
    // call.
    pending->take(pending->read(SIZE_MAX));
    // Dispatch goes back to the GUI thread, as the router and the channel are used only there.
    on_gui_thread([pending = std::move(pending)]() mutable { dispatch(std::move(pending)); });
  });
}

}  // namespace

// Marking the scheme secure and CORS-enabled lets the app origin's pages fetch it; the channel is
// passed with no destroy function, so it must outlive the context's use of the scheme.
void register_ipc_scheme(WebKitWebContext* context, HostChannel& channel) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(k_ipc_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_call, &channel, nullptr);
}

}  // namespace morvane
