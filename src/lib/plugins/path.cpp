#include "path.h"

#include "command_args.h"

namespace morvane {

namespace {

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool serves(std::string_view command) const override { return command == "join"; }

  void handle(PluginCall call, Responder responder, PluginHost&) override {
    ArgReader args(call.command, call.body);
    const std::vector<std::string> pieces = args.string_list("paths");
    if (args.failed()) {
      responder.respond(Answer::error(args.error()));
      return;
    }
    responder.respond(Answer::value(join_path(pieces)));
  }
};

}  // namespace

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
