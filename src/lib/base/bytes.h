#pragma once

#include <cstdint>
#include <vector>

namespace morvane {

// Raw bytes as a call carries them: a body, a file's content.
using Bytes = std::vector<std::uint8_t>;

}  // namespace morvane
