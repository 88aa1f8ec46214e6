#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "access_authority.h"
#include "command_handler.h"
#include "plugin.h"

namespace morvane {

// Hands each call, once the authority admits it, to its plugin or to the
// application's command handler. GUI thread only.
class Router {
 public:
  Router(std::vector<std::unique_ptr<Plugin>> plugins, std::unique_ptr<CommandHandler> handler,
         const AccessAuthority& authority, PluginHost& host);

  void dispatch(HostCall call, Responder responder);

  // The plugins' page scripts, in registration order.
  std::vector<std::string_view> page_scripts() const;

 private:
  Plugin* find_plugin(std::string_view name) const;

  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<CommandHandler> handler_;
  const AccessAuthority& authority_;
  PluginHost& host_;
};

}  // namespace morvane
