/*
 * Builds the error texts for bad command arguments and implements ArgReader, which pulls typed
 * named arguments out of a JSON call body. Every getter goes through lookup, which refuses bytes
 * payloads and reports missing required keys. Only the first failure is kept, and after it each
 * getter returns an empty or default value.
 */
#include "command_args.h"

namespace morvane {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string describe_json_type(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      // Scalars carry their dumped value, so a refusal reads like "invalid type: integer `5`,
      // expected a string".
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      // The remaining value types, binary and discarded, are both reported as bytes.
      return "bytes";
  }
}

ArgReader::ArgReader(std::string_view command, const InvokeBody& body) : command_(command), body_(body) {}

void ArgReader::fail(std::string_view key, std::string_view reason) {
  // Only the first failure is recorded, so the message names the earliest bad key in the caller's
  // read order.
  if (error_.empty()) error_ = invalid_args_text(command_, key, reason);
}

const nlohmann::json* ArgReader::lookup(std::string_view key, bool required) {
  // Once a read has failed, lookup returns nothing and records nothing more.
  if (failed()) return nullptr;
  if (body_.is_bytes) {
    fail(key, "the call used a bytes payload, not named arguments");
    return nullptr;
  }
  // A body that is not an object has no keys, so a required key is reported as missing.
  if (body_.json.is_object()) {
    if (auto found = body_.json.find(key); found != body_.json.end()) return &*found;
  }
  if (required) fail(key, "command " + command_ + " missing required key " + std::string(key));
  return nullptr;
}

std::string ArgReader::string(std::string_view key) {
  const nlohmann::json* value = lookup(key, true);
  if (!value) return {};
  if (!value->is_string()) {
    fail(key, "invalid type: " + describe_json_type(*value) + ", expected a string");
    return {};
  }
  return value->get<std::string>();
}

std::optional<std::string> ArgReader::optional_string(std::string_view key) {
  const nlohmann::json* value = lookup(key, false);
  // A null value is treated the same as an absent key.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    fail(key, "invalid type: " + describe_json_type(*value) + ", expected a string or null");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::vector<std::string> ArgReader::string_list(std::string_view key) {
  const nlohmann::json* value = lookup(key, true);
  if (!value) return {};
  if (!value->is_array()) {
    fail(key, "invalid type: " + describe_json_type(*value) + ", expected a sequence of strings");
    return {};
  }
  std::vector<std::string> items;
  for (const nlohmann::json& item : *value) {
    if (!item.is_string()) {
      fail(key, "invalid type: " + describe_json_type(item) + ", expected a string");
      // One non-string item fails the whole list, and the list then comes back empty.
      return {};
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

nlohmann::json ArgReader::optional_object(std::string_view key) {
  const nlohmann::json* value = lookup(key, false);
  if (!value || value->is_null()) return nlohmann::json::object();
  if (!value->is_object()) {
    fail(key, "invalid type: " + describe_json_type(*value) + ", expected a map");
    return nlohmann::json::object();
  }
  // The object is returned by value, so the caller gets a copy independent of the body.
  return *value;
}

}  // namespace morvane
