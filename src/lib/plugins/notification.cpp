/*
 * Shows desktop notifications through the session bus's notification service and answers the
 * page's permission queries. All commands run on a worker thread. The permission commands answer
 * at once. notify answers null first; show then connects to the bus, asks whether the service
 * reads markup, escapes the body if it does, and calls Notify. Failures go only to stderr.
 */
#include "notification.h"

#include <gio/gio.h>

#include <cstdio>

#include "command_args.h"
#include "desktop_bus.h"
#include "page_scripts.h"

namespace morvane {

namespace {

constexpr const char* k_service = "org.freedesktop.Notifications";
constexpr const char* k_path = "/org/freedesktop/Notifications";

// Asks for the service's capabilities. Only a listed "body-markup" counts; a failed or timed-out
// call counts as no markup, so the body is sent unescaped.
bool reads_markup(GDBusConnection* bus) {
  GVariantPtr reply(g_dbus_connection_call_sync(bus, k_service, k_path, k_service, "GetCapabilities", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, k_bus_timeout_ms,
                                                nullptr, nullptr));
  if (!reply) return false;
  GVariantPtr capabilities(g_variant_get_child_value(reply.get(), 0));
  gsize count = 0;
  // The array is a shallow copy whose strings belong to the variant, so only the array is freed.
  std::unique_ptr<const gchar*, void (*)(gpointer)> names(g_variant_get_strv(capabilities.get(), &count), &g_free);
  for (gsize i = 0; i < count; ++i) {
    if (g_strcmp0(names.get()[i], "body-markup") == 0) return true;
  }
  return false;
}

void show(const std::string& application, const std::string& summary, const std::string& body) {
  GError* raw_error = nullptr;
  // Without a session bus the failure is logged, and the page has already had its answer.
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!bus) {
    GErrorPtr error(raw_error);
    std::fprintf(stderr, "notification not shown: %s\n", error->message);
    return;
  }
  // Page text must never be read as markup by the service.
  std::string text = body;
  if (reads_markup(bus.get())) {
    // Example: "a<b & c" becomes "a&lt;b &amp; c".
    GCharPtr escaped(g_markup_escape_text(body.c_str(), -1));
    text = escaped.get();
  }
  // Notify receives the app name, 0 for a new notification, no icon, the summary, the body, no
  // actions, empty hints and -1 for the server's default timeout.
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), k_service, k_path, k_service, "Notify",
      g_variant_new("(susssasa{sv}i)", application.c_str(), 0u, "", summary.c_str(), text.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, k_bus_timeout_ms, nullptr, &raw_error));
  if (!reply) {
    GErrorPtr error(raw_error);
    std::fprintf(stderr, "notification not shown: %s\n", error->message);
  }
}

std::string utf8_or_empty(const nlohmann::json& options, const char* name) {
  const auto found = options.find(name);
  // An absent or non-string value gives an empty title or body.
  return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The desktop asks no permission for notifications.
void is_permission_granted(const PluginCall&, Responder& responder, const std::string&) {
  responder.respond(Answer::value(true));
}

void request_permission(const PluginCall&, Responder& responder, const std::string&) {
  // The answer is the string "granted", not a boolean.
  responder.respond(Answer::value("granted"));
}

void notify(const PluginCall& call, Responder& responder, const std::string& application) {
  ArgReader args(call.command, call.body);
  const nlohmann::json options = args.optional_object("options");
  // A malformed options argument is answered with the error, and nothing is shown.
  if (args.failed()) return responder.respond(Answer::error(args.error()));
  // The page is not told whether the notification was shown.
  responder.respond(Answer::value(nullptr));
  // Sent after answering, so the page never waits on the bus.
  show(application, utf8_or_empty(options, "title"), utf8_or_empty(options, "body"));
}

using NotificationCommand = void (*)(const PluginCall&, Responder&, const std::string& application);
constexpr NamedCommand<NotificationCommand> k_commands[] = {
    {"is_permission_granted", is_permission_granted}, {"request_permission", request_permission}, {"notify", notify}};

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  std::string_view page_script() const override { return morvane::page_script("notification.js"); }
  bool serves(std::string_view command) const override { return find_command(k_commands, command) != nullptr; }

  void handle(PluginCall call, Responder responder, PluginHost& host) override {
    const NotificationCommand* command = find_command(k_commands, call.command);
    if (!command) return;
    // The package name is copied on the calling thread, so the job does not reach into the host.
    host.workers().submit([command = *command, call = std::move(call), responder = std::move(responder),
                           application = host.package().name]() mutable { command(call, responder, application); });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace morvane
