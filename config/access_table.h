#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

enum class OriginKind { local, remote };

// Where a call comes from: a page the host serves itself, or any other page
// with its address.
struct CallOrigin {
  OriginKind kind = OriginKind::local;
  std::string url;  // remote only
};

// The kind of page a grant admits; a remote grant carries a URL pattern.
struct GrantOrigin {
  OriginKind kind = OriginKind::local;
  std::string url_pattern;
};

// Null, boolean, number, text, list or map: each plugin reads its own items.
using ScopeItem = nlohmann::json;

struct CommandGrant {
  GrantOrigin origin;
  std::vector<std::string> windowPatterns;
  std::vector<std::string> webviewPatterns;
  std::optional<std::uint64_t> scopeId;
};

struct GrantScope {
  std::vector<ScopeItem> allow;
  std::vector<ScopeItem> deny;
};

using PluginScope = GrantScope;

using CommandGrants = std::map<std::string, std::vector<CommandGrant>>;

struct CommandAccessTable {
  CommandGrants allowedCommands;
  CommandGrants deniedCommands;
  std::map<std::uint64_t, GrantScope> grantScopes;
  std::map<std::string, PluginScope> pluginScopes;
  bool appCommandsChecked = false;
};

// The built-in table: what the page in the window "main" may call.
CommandAccessTable build_command_access_table();

}  // namespace morvane
