#include "access_authority.h"

namespace morvane {

std::unique_ptr<AccessAuthority> build_access_authority() { return std::make_unique<AccessAuthority>(); }

}  // namespace morvane
