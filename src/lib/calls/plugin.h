#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "access_authority.h"
#include "app_config.h"
#include "host_call.h"
#include "responder.h"
#include "worker_pool.h"

namespace morvane {

// What the running host lends its plugins.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual GtkWindow* window() const = 0;  // GUI thread only
  virtual const AccessAuthority& authority() const = 0;
  virtual const PackageIdentity& package() const = 0;
  virtual WorkerPool& workers() = 0;
};

// One admitted call of a plugin command.
struct PluginCall {
  std::string command;  // the part after "|"
  InvokeBody body;
  Headers headers;
  std::vector<CommandGrant> grants;  // what admitted the call, for its scopes
};

// One entry of a plugin's command table: each name is written once, and both
// serves() and the plugin's dispatch look it up there.
template <typename Handler>
struct NamedCommand {
  std::string_view name;
  Handler handler;
};

template <typename Handler, std::size_t N>
const Handler* find_command(const NamedCommand<Handler> (&commands)[N], std::string_view name) {
  for (const NamedCommand<Handler>& command : commands) {
    if (command.name == name) return &command.handler;
  }
  return nullptr;
}

// A named set of host commands ("plugin:<name>|<command>").
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // A script the plugin installs in the app's pages; empty for none.
  virtual std::string_view page_script() const { return {}; }
  virtual bool serves(std::string_view command) const = 0;
  // Called on the GUI thread for a command it serves; work that may block
  // goes to host.workers().
  virtual void handle(PluginCall call, Responder responder, PluginHost& host) = 0;
};

}  // namespace morvane
