/*
 * Routes each call by the authority's decision: refused calls get the refusal text, application
 * calls go to the command handler, and plugin calls go to the plugin registered under the decided
 * name. Whoever ends up holding the responder answers the call, and each path here either answers
 * it or hands it on.
 */
#include "router.h"

#include "call_decision.h"

namespace morvane {

Router::Router(std::vector<std::unique_ptr<Plugin>> plugins, std::unique_ptr<CommandHandler> handler,
               const AccessAuthority& authority, PluginHost& host)
    : plugins_(std::move(plugins)), handler_(std::move(handler)), authority_(authority), host_(host) {}

Plugin* Router::find_plugin(std::string_view name) const {
  // Plugins are matched in registration order, so of two with one name the first wins.
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

void Router::dispatch(HostCall call, Responder responder) {
  CallDecision decision = decide_call(authority_, call.command, call.window_label, call.webview_label, call.origin);
  switch (decision.route) {
    case CallDecision::Route::refuse:
      responder.respond(Answer::error(decision.refusal));
      return;
    case CallDecision::Route::application: {
      // Having no handler and a handler that returns no answer for the command both end as a
      // not-found error.
      std::optional<Answer> answer = handler_ ? handler_->handle(call.command, call.body) : std::nullopt;
      responder.respond(answer ? std::move(*answer) : Answer::error(not_found_text(call.command)));
      return;
    }
    case CallDecision::Route::plugin:
      break;
  }
  Plugin* plugin = find_plugin(decision.key.plugin);
  // A known plugin that does not serve the command is treated like an unknown plugin.
  if (!plugin || !plugin->serves(decision.key.command)) {
    responder.respond(Answer::error(not_found_text(decision.key.command)));
    return;
  }
  PluginCall plugin_call{std::move(decision.key.command), std::move(call.body), std::move(call.headers),
                         std::move(decision.grants)};
  // The plugin now owns the responder; if it drops it unanswered, the call fails with an error.
  plugin->handle(std::move(plugin_call), std::move(responder), host_);
}

std::vector<std::string_view> Router::page_scripts() const {
  std::vector<std::string_view> scripts;
  for (const auto& plugin : plugins_) {
    if (!plugin->page_script().empty()) scripts.push_back(plugin->page_script());
  }
  return scripts;
}

}  // namespace morvane
