/*
 * Answers the application's shell-run command and returns nullopt for any other name. It reads
 * kind, script and the optional cwd, and answers with the first argument error if there is one.
 * Otherwise it answers with desktop_shell_run's output as JSON text, or with its error string.
 */
#include "command_handler.h"

#include "command_args.h"
#include "shell_run.h"

namespace morvane {

std::optional<Answer> CommandHandler::handle(std::string_view command, const InvokeBody& body) const {
  if (command != k_shell_run_command) return std::nullopt;
  ArgReader args(command, body);
  std::string kind = args.string("kind");
  std::string script = args.string("script");
  std::optional<std::string> cwd = args.optional_string("cwd");
  if (args.failed()) return Answer::error(args.error());

  ShellRunResult result = desktop_shell_run(std::move(kind), std::move(script), std::move(cwd));
  if (const ShellOutput* output = std::get_if<ShellOutput>(&result)) return Answer::json_text(to_json_text(*output));
  return Answer::error(std::get<std::string>(result));
}

}  // namespace morvane
