#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access_table.h"

namespace morvane {

// One scope item in the form its plugin reads: a path pattern with its
// variables resolved (two variants, see expand_path_pattern), or a URL pattern
// with the application it allows (none: the default application).
struct ResolvedScopeItem {
  std::vector<std::string> paths;
  std::optional<std::string> url;
  std::optional<std::string> app;
};

struct ResolvedScope {
  std::vector<ResolvedScopeItem> allow;
  std::vector<ResolvedScopeItem> deny;
};

// Decides which host operations the page may call. Built once at start-up:
// the table never changes afterwards, so its scopes are resolved then and
// every later call only reads.
class AccessAuthority {
 public:
  explicit AccessAuthority(CommandAccessTable table);

  // The grants that admit the call, in stored order; none when it is refused.
  std::optional<std::vector<CommandGrant>> resolveAccess(std::string_view key, std::string_view window_label,
                                                         std::string_view webview_label,
                                                         const CallOrigin& origin) const;
  bool appCommandsChecked() const;

  // The grant scopes named by the grants, joined in their order.
  ResolvedScope grant_scope(const std::vector<CommandGrant>& grants) const;
  ResolvedScope plugin_scope(std::string_view plugin) const;

 private:
  CommandAccessTable table_;
  std::map<std::uint64_t, ResolvedScope> grant_scopes_;
  std::map<std::string, ResolvedScope, std::less<>> plugin_scopes_;
};

std::unique_ptr<AccessAuthority> build_access_authority();

}  // namespace morvane
