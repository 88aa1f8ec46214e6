#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

// Decodes a complete Brotli stream; nothing on a malformed or truncated one.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed);

}  // namespace morvane
