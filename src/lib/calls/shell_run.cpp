/*
 * Serialises a shell run's captured output as JSON; in this build every run request is answered
 * with a fixed message instead.
 */
#include "shell_run.h"

#include <nlohmann/json.hpp>

namespace morvane {

std::string to_json_text(const ShellOutput& output) {
  nlohmann::ordered_json json;
  json["ok"] = output.ok;
  json["code"] = output.code;
  json["stdout"] = output.stdout_text;
  json["stderr"] = output.stderr_text;
  // The replace handler puts U+FFFD in place of output bytes that are not valid UTF-8 instead of
  // throwing.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The arguments are taken and released unused.
ShellRunResult desktop_shell_run(std::string, std::string, std::optional<std::string>) {
  return std::string("Shell-команды доступны только в Windows-сборке .exe.");
}

}  // namespace morvane
