/*
 * Serves the "join" command. The plugin finds the command in its name table and reads the "paths"
 * string list from the call's body. It answers with those pieces joined by join_path, or with the
 * reader's error when the list cannot be read.
 */
#include "path.h"

#include "command_args.h"

namespace morvane {

namespace {

Answer join(const PluginCall& call) {
  ArgReader args(call.command, call.body);
  const std::vector<std::string> pieces = args.string_list("paths");
  if (args.failed()) return Answer::error(args.error());
  return Answer::value(join_path(pieces));
}

using PathCommand = Answer (*)(const PluginCall&);
constexpr NamedCommand<PathCommand> k_commands[] = {{"join", join}};

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool serves(std::string_view command) const override { return find_command(k_commands, command) != nullptr; }

  void handle(PluginCall call, Responder responder, PluginHost&) override {
    if (const PathCommand* command = find_command(k_commands, call.command)) responder.respond((*command)(call));
  }
};

}  // namespace

// Empty pieces are skipped, and the first non-empty piece is taken as it is. A joint with a slash
// on both sides keeps only one of them. Example: {"a/", "/b", "", "c"} gives "a/", then "a/b",
// then "a/b/c".
std::string join_path(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    if (joined.empty()) {
      joined = piece;
      continue;
    }
    const bool ends = joined.back() == '/';
    const bool starts = piece.front() == '/';
    if (ends && starts) {
      joined += piece.substr(1);
    } else if (ends || starts) {
      joined += piece;
    } else {
      joined += "/" + piece;
    }
  }
  return joined;
}

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace morvane
