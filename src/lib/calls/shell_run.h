#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace morvane {

inline constexpr std::string_view k_shell_run_command = "desktop_shell_run";

// The captured result of one shell run.
struct ShellOutput {
  bool ok = false;
  std::int32_t code = 0;
  std::string stdout_text;
  std::string stderr_text;
};

// {"ok":..,"code":..,"stdout":..,"stderr":..}, compact, in this order.
std::string to_json_text(const ShellOutput& output);

using ShellRunResult = std::variant<ShellOutput, std::string>;

// Running scripts belongs to the Windows build: this build refuses every call
// and starts no process.
ShellRunResult desktop_shell_run(std::string kind, std::string script, std::optional<std::string> cwd);

}  // namespace morvane
