/*
 * Opens URLs with the desktop and reveals files in the file manager. handle resolves the call's
 * grant scope and the plugin's opener scope on the calling thread and runs the command on a
 * worker. open_url passes the URL and any requested application through check_url_scope before
 * open_with_desktop. reveal_item uses no scope. It asks the file manager to show every item at
 * once and falls back to the desktop portal, one folder per path.
 */
#include "opener.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>

#include "command_args.h"
#include "desktop_bus.h"
#include "glob_match.h"
#include "page_scripts.h"
#include "url_launcher.h"

namespace morvane {

namespace {

// An item without a URL pattern admits nothing. The application must match exactly, so an item
// naming no app admits only calls without "with".
bool item_admits(const ResolvedScopeItem& item, const std::string& url, const std::optional<std::string>& app) {
  return item.url && glob_match(*item.url, url) && item.app == app;
}

std::string show_items(GDBusConnection* bus, const std::vector<std::string>& uris) {
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const std::string& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, k_bus_timeout_ms, nullptr, &error));
  return reply ? std::string() : desktop_error_text(error);
}

std::string open_directory(GDBusConnection* bus, const std::string& path) {
  // O_PATH opens a handle without reading the folder. The fd list takes over the descriptor.
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path;
  GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new_from_array(&fd, 1));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
      "OpenDirectory", g_variant_new("(sha{sv})", "", 0, &options), nullptr, G_DBUS_CALL_FLAGS_NONE, k_bus_timeout_ms,
      fds.get(), nullptr, nullptr, &error));
  return reply ? std::string() : desktop_error_text(error);
}

// Asks the file manager to show the items; falls back to the portal, which
// opens each item's folder.
std::string reveal(const std::vector<std::string>& paths) {
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!bus) return "no session bus: " + desktop_error_text(raw_error);
  std::vector<std::string> uris;
  std::vector<std::string> absolute;
  for (const std::string& path : paths) {
    // Relative paths resolve against the current folder. Any path that cannot become a file URI
    // fails the whole reveal before any bus call.
    GCharPtr full(g_canonicalize_filename(path.c_str(), nullptr));
    GCharPtr uri(g_filename_to_uri(full.get(), nullptr, nullptr));
    if (!uri) return "cannot reveal " + path;
    absolute.emplace_back(full.get());
    uris.emplace_back(uri.get());
  }
  const std::string manager_failure = show_items(bus.get(), uris);
  // The portal is used only if the file manager call fails.
  if (manager_failure.empty()) return {};
  // Stops at the first portal failure; folders opened before it stay open. The report carries both
  // errors.
  for (const std::string& path : absolute) {
    const std::string portal_failure = open_directory(bus.get(), path);
    if (!portal_failure.empty()) {
      return "cannot reveal " + path + ": " + manager_failure + "; " + portal_failure;
    }
  }
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(OpenerSettings settings) : settings_(settings) {}

  std::string_view name() const override { return "opener"; }
  std::string_view page_script() const override {
    // The link-click script is injected only when enabled; an empty view means no script.
    return settings_.link_click_script ? morvane::page_script("link_click.js") : std::string_view();
  }
  bool serves(std::string_view command) const override { return find_command(k_commands, command) != nullptr; }

  // The job owns its scopes, so quitting need not wait for it.
  void handle(PluginCall call, Responder responder, PluginHost& host) override {
    const OpenerCommand* command = find_command(k_commands, call.command);
    if (!command) return;
    // Scopes are resolved on the calling thread and moved into the job.
    std::vector<ResolvedScope> scopes{host.authority().grant_scope(call.grants),
                                      host.authority().plugin_scope("opener")};
    host.workers().submit([command = *command, call = std::move(call), responder = std::move(responder),
                           scopes = std::move(scopes)]() mutable { responder.respond(command(call, scopes)); });
  }

 private:
  using OpenerCommand = Answer (*)(const PluginCall&, const std::vector<ResolvedScope>&);

  static Answer open_url(const PluginCall& call, const std::vector<ResolvedScope>& scopes) {
    ArgReader args(call.command, call.body);
    const std::string url = args.string("url");
    const std::optional<std::string> application = args.optional_string("with");
    if (args.failed()) return Answer::error(args.error());
    // A non-empty refusal stops the call before the desktop is asked.
    const std::string refusal = check_url_scope(url, application, scopes);
    if (!refusal.empty()) return Answer::error(refusal);
    const std::string failure = open_with_desktop(url);
    return failure.empty() ? Answer::value(nullptr) : Answer::error(failure);
  }

  static Answer reveal_item(const PluginCall& call, const std::vector<ResolvedScope>&) {
    ArgReader args(call.command, call.body);
    const std::vector<std::string> paths = args.string_list("paths");
    if (args.failed()) return Answer::error(args.error());
    // An empty list is refused before the bus is contacted.
    if (paths.empty()) return Answer::error(invalid_args_text(call.command, "paths", "no item to reveal"));
    const std::string failure = reveal(paths);
    return failure.empty() ? Answer::value(nullptr) : Answer::error(failure);
  }

  static constexpr NamedCommand<OpenerCommand> k_commands[] = {{"open_url", open_url},
                                                               {"reveal_item_in_dir", reveal_item}};

  OpenerSettings settings_;
};

}  // namespace

std::string check_url_scope(const std::string& url, const std::optional<std::string>& application,
                            const std::vector<ResolvedScope>& scopes) {
  bool admitted = false;
  bool denied = false;
  for (const ResolvedScope& scope : scopes) {
    for (const ResolvedScopeItem& item : scope.deny) denied = denied || (item.url && glob_match(*item.url, url));
    for (const ResolvedScopeItem& item : scope.allow) admitted = admitted || item_admits(item, url, application);
  }
  // Having no matching allow item also refuses. The message names the application when one was
  // asked for.
  if (!denied && admitted) return {};
  std::string text = "not allowed to open url " + url;
  if (application) text += " with " + *application;
  return text;
}

std::unique_ptr<Plugin> make_opener_plugin(OpenerSettings settings) { return std::make_unique<OpenerPlugin>(settings); }

}  // namespace morvane
