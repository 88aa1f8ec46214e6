#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "access_authority.h"

namespace morvane {

// The shell's own command that fetches a channel's data passes the table
// without a grant.
inline constexpr std::string_view k_channel_data_command = "plugin:__HOST_CHANNEL__|fetch";

struct CommandKey {
  bool is_plugin = false;
  std::string plugin;   // "fs" of "plugin:fs|read_dir"
  std::string command;  // "read_dir"; the whole name for an application command
};

CommandKey split_command_key(std::string_view key);

struct CallDecision {
  enum class Route { refuse, plugin, application };
  Route route = Route::refuse;
  CommandKey key;
  std::vector<CommandGrant> grants;
  std::string refusal;
};

// Checks one call against the authority before any command code runs.
CallDecision decide_call(const AccessAuthority& authority, std::string_view key, std::string_view window_label,
                         std::string_view webview_label, const CallOrigin& origin);

std::string not_allowed_text(std::string_view key);
std::string not_found_text(std::string_view command);

}  // namespace morvane
