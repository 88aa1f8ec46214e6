#pragma once

#include <memory>

namespace morvane {

// Decides which host operations the page may call.
class AccessAuthority {};

std::unique_ptr<AccessAuthority> build_access_authority();

}  // namespace morvane
