#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs_limits.h"
#include "host_call.h"
#include "page_contract.h"

namespace morvane {

// Bounds of what a call may carry, checked before anything is copied. Raw
// bodies are file contents, as large as a file that can be read; JSON
// arguments are small named values.
inline constexpr std::size_t k_max_raw_body = k_max_read_bytes;
inline constexpr std::size_t k_max_json_body = 32 * 1024 * 1024;
inline constexpr int k_max_nesting = 128;

struct IpcRequestCheck {
  enum class Verdict { call, preflight, bad_method, wrong_key, malformed };
  Verdict verdict = Verdict::malformed;
  std::string reason;  // what is wrong, never the key
};

// Looks at a request of the channel before anything of it is read further.
IpcRequestCheck check_ipc_request(std::string_view method, const Headers& headers, std::string_view invoke_key);

// Equal texts, in time that does not depend on where they differ.
bool keys_equal(std::string_view given, std::string_view expected);

struct BoundedJson {
  nlohmann::json value;   // discarded when the text is not JSON
  bool too_deep = false;  // then the value lacks what nests too deep
};

// Parses JSON, keeping what nests at most k_max_nesting levels deep: deeper
// values are dropped while they are read, never built.
BoundedJson parse_bounded_json(std::string_view text);

// The error texts for a call's body that is not taken.
std::string too_deep_text();
std::string too_large_text(std::size_t cap);
std::string broken_body_text();

// A callback id: a decimal unsigned 32-bit number.
std::optional<std::uint32_t> parse_callback_id(std::string_view text);

// The command name of a channel address path ("/plugin%3Afs%7Cread_dir"),
// percent-decoded; none when it is empty or not UTF-8.
std::optional<std::string> command_from_path(std::string_view path);

}  // namespace morvane
