/*
 * Splits a command key into plugin and command names and decides whether a call may proceed.
 * decide_call asks the authority for grants and refuses with the ACL text when the call needs a
 * grant and has none. Otherwise it routes the call to the plugin or application side with any
 * grants attached.
 */
#include "call_decision.h"

namespace morvane {

namespace {

constexpr std::string_view k_plugin_prefix = "plugin:";

}  // namespace

CommandKey split_command_key(std::string_view key) {
  CommandKey split;
  // A key without the "plugin:" prefix is an application command and is kept whole.
  if (key.substr(0, k_plugin_prefix.size()) != k_plugin_prefix) {
    split.command = std::string(key);
    return split;
  }
  split.is_plugin = true;
  const std::string_view rest = key.substr(k_plugin_prefix.size());
  const std::size_t bar = rest.find('|');
  split.plugin = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) {
    const std::string_view command = rest.substr(bar + 1);
    // Anything after a second '|' is dropped, so "plugin:fs|read_dir|x" gives plugin "fs" and
    // command "read_dir". With no '|' at all, the command stays empty.
    split.command = std::string(command.substr(0, command.find('|')));
  }
  return split;
}

CallDecision decide_call(const AccessAuthority& authority, std::string_view key, std::string_view window_label,
                         std::string_view webview_label, const CallOrigin& origin) {
  CallDecision decision;
  std::optional<std::vector<CommandGrant>> grants = authority.resolveAccess(key, window_label, webview_label, origin);
  decision.key = split_command_key(key);
  // A local application command skips the check unless the authority says application commands are
  // checked. Plugin calls and remote origins are always checked.
  const bool checked = decision.key.is_plugin || authority.appCommandsChecked() || origin.kind == OriginKind::remote;
  if (checked && key != k_channel_data_command && !grants) {
    decision.refusal = not_allowed_text(key);
    return decision;
  }
  if (grants) decision.grants = std::move(*grants);
  decision.route = decision.key.is_plugin ? CallDecision::Route::plugin : CallDecision::Route::application;
  return decision;
}

std::string not_allowed_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

std::string not_found_text(std::string_view command) { return "command " + std::string(command) + " not found"; }

}  // namespace morvane
