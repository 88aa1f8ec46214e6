/*
 * Answers whether the page may call a host command and which scopes then apply, from a
 * CommandAccessTable fixed at construction. The constructor turns each raw JSON grant scope and
 * plugin scope into ResolvedScope form once. resolveAccess filters a command's stored grants by
 * the call's origin and its window or webview label. grant_scope then joins the resolved scopes
 * that those admitted grants name. A command in the denied map is refused before its allowed
 * grants are looked at.
 */
#include "access_authority.h"

#include <algorithm>

#include "fs_scope.h"
#include "glob_match.h"

namespace morvane {

namespace {

// An empty pattern list matches nothing, so a grant with no webview patterns admits only through
// its window patterns.
bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, label); });
}

bool origin_matches(const GrantOrigin& grant, const CallOrigin& call) {
  if (grant.kind != call.kind) return false;
  // Local grants ignore the URL pattern; a remote grant admits only when its pattern matches the
  // caller's address.
  return grant.kind == OriginKind::local || glob_match(grant.url_pattern, call.url);
}

ResolvedScopeItem convert(const ScopeItem& item) {
  ResolvedScopeItem converted;
  // An item that is not a map, such as text, a number or a list, yields an item with no paths, url
  // or app.
  if (!item.is_object()) return converted;
  if (auto path = item.find("path"); path != item.end() && path->is_string()) {
    converted.paths = expand_path_pattern(path->get<std::string>());
  }
  if (auto url = item.find("url"); url != item.end() && url->is_string()) converted.url = url->get<std::string>();
  if (auto app = item.find("app"); app != item.end() && app->is_string()) converted.app = app->get<std::string>();
  return converted;
}

ResolvedScope convert(const GrantScope& scope) {
  ResolvedScope resolved;
  for (const ScopeItem& item : scope.allow) resolved.allow.push_back(convert(item));
  for (const ScopeItem& item : scope.deny) resolved.deny.push_back(convert(item));
  return resolved;
}

}  // namespace

AccessAuthority::AccessAuthority(CommandAccessTable table) : table_(std::move(table)) {
  for (const auto& [id, scope] : table_.grantScopes) grant_scopes_.emplace(id, convert(scope));
  for (const auto& [plugin, scope] : table_.pluginScopes) plugin_scopes_.emplace(plugin, convert(scope));
}

std::optional<std::vector<CommandGrant>> AccessAuthority::resolveAccess(std::string_view key,
                                                                        std::string_view window_label,
                                                                        std::string_view webview_label,
                                                                        const CallOrigin& origin) const {
  // Copied into a std::string because the table's maps are keyed by std::string and have no
  // heterogeneous lookup.
  const std::string wanted(key);
  if (table_.deniedCommands.contains(wanted)) return std::nullopt;
  const auto found = table_.allowedCommands.find(wanted);
  if (found == table_.allowedCommands.end()) return std::nullopt;
  std::vector<CommandGrant> admitted;
  // Example: a local call of plugin:fs|read_dir from window main admits both stored grants, the
  // unscoped one and the one naming scope 1.
  for (const CommandGrant& grant : found->second) {
    if (!origin_matches(grant.origin, origin)) continue;
    if (any_label_matches(grant.webviewPatterns, webview_label) ||
        any_label_matches(grant.windowPatterns, window_label)) {
      admitted.push_back(grant);
    }
  }
  if (admitted.empty()) return std::nullopt;
  return admitted;
}

bool AccessAuthority::appCommandsChecked() const { return table_.appCommandsChecked; }

ResolvedScope AccessAuthority::grant_scope(const std::vector<CommandGrant>& grants) const {
  ResolvedScope joined;
  for (const CommandGrant& grant : grants) {
    // Grants without a scope id, or with an id not in the table, add nothing; two grants naming
    // the same id add its items twice.
    if (!grant.scopeId) continue;
    const auto scope = grant_scopes_.find(*grant.scopeId);
    if (scope == grant_scopes_.end()) continue;
    joined.allow.insert(joined.allow.end(), scope->second.allow.begin(), scope->second.allow.end());
    joined.deny.insert(joined.deny.end(), scope->second.deny.begin(), scope->second.deny.end());
  }
  return joined;
}

ResolvedScope AccessAuthority::plugin_scope(std::string_view plugin) const {
  const auto scope = plugin_scopes_.find(plugin);
  // A plugin with no scope entry gets an empty scope; a found one is returned as a copy.
  return scope == plugin_scopes_.end() ? ResolvedScope{} : scope->second;
}

std::unique_ptr<AccessAuthority> build_access_authority() {
  return std::make_unique<AccessAuthority>(build_command_access_table());
}

}  // namespace morvane
