/*
 * Tests the built-in command access table, AccessAuthority's resolution of a command key against
 * window, webview and caller origin, and decide_call's routing. The built-in table is checked by
 * counts, by keys known to be in or out, and by its scope ids and items. Resolution is then traced
 * case by case: exact-case keys and labels, local against remote callers, glob patterns on
 * webviews and remote URLs, and denied entries overriding allowed ones. Scopes are checked both
 * raw and after the authority converts them into paths and URLs.
 */
#include "access_table.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "access_authority.h"
#include "call_decision.h"

namespace {

using namespace morvane;

// The local caller carries no URL; the remote one carries a page address that remote grants match
// against.
const CallOrigin k_local{OriginKind::local, {}};
const CallOrigin k_remote{OriginKind::remote, "https://example.com/index.html"};

TEST(CommandAccessTable, HoldsTheBuiltInGrants) {
  const CommandAccessTable table = build_command_access_table();
  std::size_t grants = 0;
  // Every built-in grant is for local callers in the window labelled "main" with no webview
  // pattern, so the caller's webview label does not matter for these grants.
  for (const auto& [key, list] : table.allowedCommands) {
    grants += list.size();
    for (const CommandGrant& grant : list) {
      EXPECT_EQ(grant.origin.kind, OriginKind::local) << key;
      EXPECT_EQ(grant.windowPatterns, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(grant.webviewPatterns.empty()) << key;
    }
  }
  // There are two more grants than keys; read_dir and read_text_file, checked below, hold two
  // each.
  EXPECT_EQ(table.allowedCommands.size(), 123u);
  EXPECT_EQ(grants, 125u);
  EXPECT_TRUE(table.deniedCommands.empty());
  EXPECT_FALSE(table.appCommandsChecked);
  // The three absent keys are refused later in the resolution and routing cases.
  EXPECT_TRUE(table.allowedCommands.contains("plugin:app|shell_version"));
  EXPECT_FALSE(table.allowedCommands.contains("plugin:opener|open_path"));
  EXPECT_FALSE(table.allowedCommands.contains("plugin:fs|remove"));
  EXPECT_FALSE(table.allowedCommands.contains("plugin:dialog|confirm"));

  const auto scopes_of = [&](const std::string& key) {
    std::vector<std::optional<std::uint64_t>> ids;
    for (const CommandGrant& grant : table.allowedCommands.at(key)) ids.push_back(grant.scopeId);
    return ids;
  };
  using Ids = std::vector<std::optional<std::uint64_t>>;
  // scopes_of lists each grant's scope id in table order. An unscoped grant (nullopt) sits beside
  // a scoped one; write_text_file has only a scoped grant and read_file only an unscoped one.
  EXPECT_EQ(scopes_of("plugin:fs|read_dir"), (Ids{std::nullopt, 1}));
  EXPECT_EQ(scopes_of("plugin:fs|read_text_file"), (Ids{std::nullopt, 2}));
  EXPECT_EQ(scopes_of("plugin:fs|write_text_file"), (Ids{3}));
  EXPECT_EQ(scopes_of("plugin:fs|read_file"), (Ids{std::nullopt}));

  // Scope ids 1 to 3, the ones grants refer to, each allow one path pattern under $HOME and deny
  // nothing.
  ASSERT_EQ(table.grantScopes.size(), 3u);
  for (std::uint64_t id : {1u, 2u, 3u}) {
    ASSERT_EQ(table.grantScopes.at(id).allow.size(), 1u);
    EXPECT_EQ(table.grantScopes.at(id).allow[0], (nlohmann::json{{"path", "$HOME/**"}}));
    EXPECT_TRUE(table.grantScopes.at(id).deny.empty());
  }
  // These are plugin-wide scopes: fs allows nothing, and opener allows four URL patterns in this
  // order.
  ASSERT_EQ(table.pluginScopes.size(), 2u);
  EXPECT_TRUE(table.pluginScopes.at("fs").allow.empty());
  const std::vector<ScopeItem> urls{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(table.pluginScopes.at("opener").allow, urls);
}

TEST(AccessAuthority, ResolvesByKeyLabelAndOrigin) {
  const AccessAuthority authority(build_command_access_table());
  struct Case {
    const char* key;
    const char* window;
    const char* webview;
    CallOrigin origin;
    // Expected number of grants, where 0 means resolveAccess returned nothing.
    std::size_t grants;  // 0: refused
  };
  // Matching is exact on the key's case ("plugin:FS") and on the window label ("Main", "main2" and
  // "other" all fail). The webview label is free ("anything" passes). A remote caller gets nothing
  // from local-only grants, and a non-plugin key has no entry.
  const Case cases[] = {
      {"plugin:fs|read_text_file", "main", "main", k_local, 2}, {"plugin:dialog|open", "main", "anything", k_local, 1},
      {"plugin:opener|open_path", "main", "main", k_local, 0},  {"plugin:fs|remove", "main", "main", k_local, 0},
      {"plugin:FS|read_dir", "main", "main", k_local, 0},       {"plugin:fs|read_dir", "Main", "main", k_local, 0},
      {"plugin:fs|read_dir", "main2", "main", k_local, 0},      {"plugin:fs|read_dir", "other", "main", k_local, 0},
      {"plugin:fs|read_dir", "main", "main", k_remote, 0},      {"desktop_shell_run", "main", "main", k_local, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + std::string(" ") + c.window);
    const auto grants = authority.resolveAccess(c.key, c.window, c.webview, c.origin);
    EXPECT_EQ(grants ? grants->size() : 0u, c.grants);
  }
  const auto read = authority.resolveAccess("plugin:fs|read_text_file", "main", "main", k_local);
  ASSERT_TRUE(read);
  // Grant order is kept: the second grant of read_text_file is the one bound to scope id 2.
  EXPECT_EQ((*read)[1].scopeId, std::optional<std::uint64_t>(2));
}

TEST(AccessAuthority, RemoteGrantsMatchThePageAddress) {
  CommandAccessTable table;
  CommandGrant remote;
  // The pattern admits any subdomain of example.com over https. example.org fails, and a local
  // caller never matches a remote grant.
  remote.origin = GrantOrigin{OriginKind::remote, "https://*.example.com/*"};
  // "?" stands for exactly one character, so view-1 passes and view-12 does not.
  remote.webviewPatterns = {"view-?"};
  table.allowedCommands["plugin:x|y"] = {remote};
  const AccessAuthority authority(std::move(table));
  EXPECT_TRUE(authority.resolveAccess("plugin:x|y", "w", "view-1", {OriginKind::remote, "https://a.example.com/p"}));
  EXPECT_FALSE(authority.resolveAccess("plugin:x|y", "w", "view-12", {OriginKind::remote, "https://a.example.com/p"}));
  EXPECT_FALSE(authority.resolveAccess("plugin:x|y", "w", "view-1", {OriginKind::remote, "https://example.org/p"}));
  EXPECT_FALSE(authority.resolveAccess("plugin:x|y", "w", "view-1", k_local));
}

TEST(AccessAuthority, DeniedCommandsWin) {
  CommandAccessTable table = build_command_access_table();
  // Copying the allowed grants into deniedCommands refuses the key even though allowedCommands
  // still holds it.
  table.deniedCommands["plugin:dialog|open"] = table.allowedCommands.at("plugin:dialog|open");
  const AccessAuthority authority(std::move(table));
  EXPECT_FALSE(authority.resolveAccess("plugin:dialog|open", "main", "main", k_local));
}

TEST(AccessAuthority, ConvertsScopesOnceForTheirPlugin) {
  const AccessAuthority authority(build_command_access_table());
  const auto grants = authority.resolveAccess("plugin:fs|write_text_file", "main", "main", k_local);
  ASSERT_TRUE(grants);
  // The grants' scope ids become resolved paths with $HOME expanded; the test checks only that the
  // first path starts with the user's home folder.
  const ResolvedScope scope = authority.grant_scope(*grants);
  ASSERT_EQ(scope.allow.size(), 1u);
  ASSERT_FALSE(scope.allow[0].paths.empty());
  EXPECT_EQ(scope.allow[0].paths[0].substr(0, std::string(g_get_home_dir()).size()), g_get_home_dir());
  EXPECT_TRUE(
      authority.grant_scope(*authority.resolveAccess("plugin:fs|read_file", "main", "main", k_local)).allow.empty());
  const ResolvedScope opener = authority.plugin_scope("opener");
  ASSERT_EQ(opener.allow.size(), 4u);
  // Opener's URL items keep table order; the fourth is the https pattern and has no app set.
  EXPECT_EQ(opener.allow[3].url, std::optional<std::string>("https://*"));
  EXPECT_FALSE(opener.allow[3].app);
  EXPECT_TRUE(authority.plugin_scope("fs").allow.empty());
}

TEST(CallDecision, RoutesOrRefusesBeforeAnyCommandRuns) {
  const AccessAuthority authority(build_command_access_table());
  using Route = CallDecision::Route;
  struct Case {
    std::string key;
    CallOrigin origin;
    const char* window;
    Route route;
  };
  // Plugin commands need a grant for the window and origin. desktop_shell_run goes to the
  // application from any window, but only for local callers. The channel data command routes to
  // the plugin for every window and origin shown here.
  const Case cases[] = {
      {"plugin:fs|read_dir", k_local, "main", Route::plugin},
      {"plugin:opener|open_path", k_local, "main", Route::refuse},
      {"plugin:fs|remove", k_local, "main", Route::refuse},
      {"plugin:fs|read_dir", k_local, "settings", Route::refuse},
      {"plugin:fs|read_dir", k_remote, "main", Route::refuse},
      {"desktop_shell_run", k_local, "main", Route::application},
      {"desktop_shell_run", k_local, "other", Route::application},
      {"desktop_shell_run", k_remote, "main", Route::refuse},
      {std::string(k_channel_data_command), k_local, "other", Route::plugin},
      {std::string(k_channel_data_command), k_remote, "main", Route::plugin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const CallDecision decision = decide_call(authority, c.key, c.window, "main", c.origin);
    EXPECT_EQ(decision.route, c.route);
    if (c.route == Route::refuse) {
      // Every refusal uses one message form naming the full key.
      EXPECT_EQ(decision.refusal, "Command " + c.key + " not allowed by ACL");
    }
  }
  // A routed call carries its key split into plugin and command, plus the resolved grants.
  const CallDecision read = decide_call(authority, "plugin:fs|read_text_file", "main", "main", k_local);
  EXPECT_EQ(read.key.plugin, "fs");
  EXPECT_EQ(read.key.command, "read_text_file");
  EXPECT_EQ(read.grants.size(), 2u);
}

TEST(CallDecision, SplitsCommandKeys) {
  struct Case {
    const char* key;
    bool plugin;
    const char* name;
    const char* command;
  };
  // Only the exact lowercase "plugin:" prefix marks a plugin key. The name ends at the first '|'
  // and the command at the next, so "a|b|c" gives a and b. Without '|' the command is empty. A
  // non-plugin key keeps its whole text as the command.
  const Case cases[] = {
      {"plugin:fs|read_dir", true, "fs", "read_dir"},
      {"plugin:fs", true, "fs", ""},
      {"plugin:a|b|c", true, "a", "b"},
      {"desktop_shell_run", false, "", "desktop_shell_run"},
      {"Plugin:fs|x", false, "", "Plugin:fs|x"},
  };
  for (const Case& c : cases) {
    const CommandKey key = split_command_key(c.key);
    EXPECT_EQ(key.is_plugin, c.plugin) << c.key;
    EXPECT_EQ(key.plugin, c.name) << c.key;
    EXPECT_EQ(key.command, c.command) << c.key;
  }
}

}  // namespace
