#include "access_table.h"

#include <initializer_list>
#include <string_view>

namespace morvane {

namespace {

struct Namespace {
  std::string_view name;
  std::initializer_list<std::string_view> commands;
};

// The default command sets of the core and of the plugins that the web
// client's host library knows, granted to the main window. Most of these
// names have no code in this host: a call of one passes this check and is
// answered "command <name> not found". The served ones are the command tables
// of the plugins in plugins/. Opening a path with its default application is
// deliberately absent, so a call of it is refused.
const std::initializer_list<Namespace> k_granted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
      "scope-app-index", "scope-app-recursive", "write_text_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

CommandGrant main_window_grant(std::optional<std::uint64_t> scope = std::nullopt) {
  CommandGrant grant;
  grant.origin = GrantOrigin{OriginKind::local, {}};
  grant.windowPatterns = {"main"};
  grant.scopeId = scope;
  return grant;
}

std::string key(std::string_view name, std::string_view command) {
  return "plugin:" + std::string(name) + "|" + std::string(command);
}

GrantScope home_scope() { return GrantScope{{ScopeItem{{"path", "$HOME/**"}}}, {}}; }

}  // namespace

CommandAccessTable build_command_access_table() {
  CommandAccessTable table;
  for (const Namespace& space : k_granted) {
    for (std::string_view command : space.commands) {
      table.allowedCommands[key(space.name, command)].push_back(main_window_grant());
    }
  }

  // Listing folders, reading and writing text files below the home folder.
  table.allowedCommands[key("fs", "read_dir")].push_back(main_window_grant(1));
  table.allowedCommands[key("fs", "read_text_file")].push_back(main_window_grant(2));
  table.allowedCommands[key("fs", "write_text_file")] = {main_window_grant(3)};
  table.grantScopes = {{1, home_scope()}, {2, home_scope()}, {3, home_scope()}};

  table.pluginScopes["fs"] = PluginScope{};
  table.pluginScopes["opener"] = PluginScope{{ScopeItem{{"url", "mailto:*"}}, ScopeItem{{"url", "tel:*"}},
                                              ScopeItem{{"url", "http://*"}}, ScopeItem{{"url", "https://*"}}},
                                             {}};
  table.appCommandsChecked = false;
  return table;
}

}  // namespace morvane
