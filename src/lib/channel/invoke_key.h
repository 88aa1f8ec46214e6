#pragma once

#include <string>

namespace morvane {

// A fresh key for this run: 128 bits from the system's cryptographic random
// source, as 32 hex digits.
std::string make_invoke_key();

}  // namespace morvane
