#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_call.h"

namespace morvane {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// Reads named arguments in the caller's order. The first argument that cannot
// be read is kept as the failure; later reads then give empty values.
class ArgReader {
 public:
  ArgReader(std::string_view command, const InvokeBody& body);

  std::string string(std::string_view key);
  std::optional<std::string> optional_string(std::string_view key);
  std::vector<std::string> string_list(std::string_view key);
  // An object, or an empty one when the key is missing or null.
  nlohmann::json optional_object(std::string_view key);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const nlohmann::json* lookup(std::string_view key, bool required);
  void fail(std::string_view key, std::string_view reason);

  std::string command_;
  const InvokeBody& body_;
  std::string error_;
};

// "integer `5`", "null", "map": how a refusal names the type it found.
std::string describe_json_type(const nlohmann::json& value);

}  // namespace morvane
