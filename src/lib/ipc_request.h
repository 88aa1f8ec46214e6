#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_call.h"

namespace morvane {

inline constexpr std::string_view k_ipc_scheme = "morvane-ipc";

struct IpcRequestCheck {
  enum class Verdict { call, preflight, bad_method, wrong_key, malformed };
  Verdict verdict = Verdict::malformed;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string reason;  // what is wrong, never the key
};

// Looks at a request of the channel before anything of it is read further.
IpcRequestCheck check_ipc_request(std::string_view method, const Headers& headers, std::string_view invoke_key);

// Equal texts, in time that does not depend on where they differ.
bool keys_equal(std::string_view given, std::string_view expected);

// A callback id: a decimal unsigned 32-bit number.
std::optional<std::uint32_t> parse_callback_id(std::string_view text);

// The command name of a channel address path ("/plugin%3Afs%7Cread_dir"),
// percent-decoded; none when it is empty or not UTF-8.
std::optional<std::string> command_from_path(std::string_view path);

}  // namespace morvane
