#pragma once

#include <cstddef>
#include <string_view>

namespace morvane {

// What the host and its page scripts must agree on, written once here: the
// host writes these into the transport script as it installs it.
inline constexpr std::string_view k_ipc_scheme = "morvane-ipc";
// Larger messages would stall both processes; the scheme carries those.
inline constexpr std::size_t k_max_message = 8 * 1024 * 1024;
// Answers up to this size go to the engine in one piece; larger ones as a
// stream read off the GUI thread, which the page copies into place as the
// bytes arrive.
inline constexpr std::size_t k_streamed_answer = 1024 * 1024;
inline constexpr std::string_view k_message_handler = "morvaneIpc";

}  // namespace morvane
