#pragma once

#include <cstdint>

namespace morvane {

// The largest file a whole-file read answers. The page receives a read in one
// piece, so a larger file is refused by its size before any byte is read.
inline constexpr std::uint64_t k_max_read_bytes = 64ull * 1024 * 1024;

}  // namespace morvane
