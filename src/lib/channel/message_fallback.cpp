/*
 * Receives page calls posted as JSON strings to a script message handler, checks them, and answers
 * by calling a JavaScript function in the view. install_message_fallback connects on_message with
 * a heap Fallback holding the view and channel. on_message drops oversized text, then receive
 * checks the key, origin, ids and command and builds a HostCall for channel.dispatch. A
 * MessageSink inside a Responder carries the answer back. For a byte answer, deliver sends the
 * base64 text that prepare stored in encoded_, so prepare has to run first.
 */
#include "message_fallback.h"

#include <string>

#include "app_origin.h"
#include "ipc_request.h"

namespace morvane {

namespace {

// Constant text: the values travel as the function's arguments.
constexpr const char* k_answer_function =
    "let value;\n"
    "if (kind === 'bytes') {\n"
    "  const text = atob(payload);\n"
    "  value = new Uint8Array(text.length);\n"
    "  for (let i = 0; i < text.length; i += 1) value[i] = text.charCodeAt(i);\n"
    "  value = value.buffer;\n"
    "} else {\n"
    "  value = JSON.parse(payload);\n"
    "}\n"
    "window.__HOST_INTERNALS__.runCallback(id, value);";

// The signal's user data, deleted by free_fallback when GLib drops the connection.
struct Fallback {
  WebKitWebView* view;
  HostChannel* channel;
};

// One page call's way back: callback_ is the page's id for a success and error_ its id for a
// failure.
class MessageSink final : public AnswerSink {
 public:
  MessageSink(WebKitWebView* view, std::uint32_t callback, std::uint32_t error)
      : view_(retain(view)), callback_(callback), error_(error) {}

  // On the answering thread: a large answer is encoded there, or refused,
  // since it would stall both processes on its way.
  void prepare(Answer& answer) override {
    // Only byte answers need encoding; JSON answers travel as their own text.
    if (answer.kind() != Answer::Kind::bytes) return;
    gsize size = 0;
    const auto* data = static_cast<const guchar*>(g_bytes_get_data(answer.bytes(), &size));
    // The cap applies to the raw size, before base64 grows it by a third: 8 MiB of bytes would be
    // about 10.7 MiB of text.
    if (size > k_max_message) {
      answer = Answer::error("the answer is too large for the message handler: " + too_large_text(k_max_message));
      return;
    }
    // encoded_ keeps its own copy of the encoded text for deliver.
    GCharPtr encoded(g_base64_encode(data, size));
    encoded_ = encoded.get();
  }

  void deliver(Answer answer) override {
    const bool bytes = answer.kind() == Answer::Kind::bytes;
    const std::string& payload = bytes ? encoded_ : answer.text();
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    // A JavaScript number is a double, and every uint32 id fits one exactly; answer.ok() chooses
    // between the two page ids.
    g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_double(answer.ok() ? callback_ : error_));
    g_variant_builder_add(&arguments, "{sv}", "kind", g_variant_new_string(bytes ? "bytes" : "json"));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    // No cancellable and no callback are given, so the outcome of the page function is never
    // observed here.
    webkit_web_view_call_async_javascript_function(view_.get(), k_answer_function, -1,
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
  }

 private:
  GObjectPtr<WebKitWebView> view_;
  std::uint32_t callback_;
  std::uint32_t error_;
  std::string encoded_;
};

// Accepts only an unsigned JSON integer up to UINT32_MAX. A negative, fractional or string value
// gives nullopt, and so does 4294967296.
std::optional<std::uint32_t> id_of(const nlohmann::json& message, const char* name) {
  const auto found = message.find(name);
  if (found == message.end() || !found->is_number_unsigned()) return std::nullopt;
  const auto value = found->get<std::uint64_t>();
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Keeps only the string-valued entries of options.headers. Options that are not an object, or have
// no headers object, give empty headers.
Headers headers_of(const nlohmann::json& options) {
  Headers headers;
  if (!options.is_object()) return headers;
  const auto given = options.find("headers");
  if (given == options.end() || !given->is_object()) return headers;
  for (const auto& [name, value] : given->items()) {
    if (value.is_string()) headers.emplace(name, value.get<std::string>());
  }
  return headers;
}

void receive(const Fallback& fallback, std::string_view text) {
  HostChannel& channel = *fallback.channel;
  BoundedJson parsed = parse_bounded_json(text);
  nlohmann::json& message = parsed.value;
  if (!message.is_object()) return;
  const std::optional<std::uint32_t> callback = id_of(message, "callback");
  const std::optional<std::uint32_t> error = id_of(message, "error");
  const auto key = message.find("key");
  // take_refused_key is asked only when both ids parsed, so a message that lacks either id is
  // always reported as dropped.
  if (key == message.end() || !key->is_string() || !keys_equal(key->get<std::string>(), channel.invoke_key())) {
    // The scheme request with these ids was already reported.
    if (!(callback && error && channel.take_refused_key(*callback, *error))) {
      channel.report_dropped_call("wrong or missing invoke key in a page message");
    }
    return;
  }
  // A page that is not at the app's origin, a bad id, or a missing or empty command ends the call
  // silently, with no answer and no report.
  const char* page = webkit_web_view_get_uri(fallback.view);
  const auto command = message.find("cmd");
  if (!page || !is_app_origin_uri(page) || !callback || !error || command == message.end() || !command->is_string() ||
      command->get<std::string>().empty()) {
    return;
  }
  // From here on, every path answers the page through the responder.
  Responder responder(std::make_unique<MessageSink>(fallback.view, *callback, *error));
  // Too-deep nesting is tested only after the key and ids were read, so such a call still gets an
  // error answer through the page's error id.
  if (parsed.too_deep) {
    responder.respond(Answer::error(too_deep_text()));
    return;
  }

  HostCall call;
  call.command = command->get<std::string>();
  const auto payload = message.find("payload");
  // A null or absent payload leaves body.json as it was; otherwise the value is moved out of the
  // parsed message.
  if (payload != message.end() && !payload->is_null()) call.body.json = std::move(*payload);
  const auto options = message.find("options");
  if (options != message.end()) call.headers = headers_of(*options);
  call.origin = channel.origin_of(fallback.view, nullptr);
  channel.dispatch(fallback.view, std::move(call), std::move(responder));
}

// Non-string messages are ignored without a report; the string is taken as its UTF-8 bytes.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  GBytesPtr text(jsc_value_to_string_as_bytes(value));
  if (!text) return;
  gsize size = 0;
  const auto* chars = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
  // The page refuses larger calls itself; what still comes is dropped unread.
  if (size > k_max_message) {
    static_cast<Fallback*>(data)->channel->report_dropped_call(too_large_text(k_max_message) + " in a page message");
    return;
  }
  receive(*static_cast<Fallback*>(data), std::string_view(chars, size));
}

// Adopting the pointer into a unique_ptr deletes the Fallback on return.
void free_fallback(gpointer data, GClosure*) { std::unique_ptr<Fallback> owned(static_cast<Fallback*>(data)); }

}  // namespace

// The detailed signal name, such as script-message-received::morvaneIpc, limits on_message to this
// one handler. The signal is connected before the handler is registered, so on_message is in place
// by the time the page can post.
void install_message_fallback(WebKitWebView* view, HostChannel& channel) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  auto fallback = std::make_unique<Fallback>(Fallback{view, &channel});
  const std::string signal = "script-message-received::" + std::string(k_message_handler);
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message), fallback.release(), &free_fallback,
                        G_CONNECT_DEFAULT);
  webkit_user_content_manager_register_script_message_handler(content, std::string(k_message_handler).c_str());
}

}  // namespace morvane
