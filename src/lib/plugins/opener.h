#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access_authority.h"
#include "plugin.h"

namespace morvane {

struct OpenerSettings {
  bool link_click_script = false;
};

// Whether the URL scope admits the address, opened with the named application
// (none: the default one). Empty when admitted; the refusal text otherwise.
std::string check_url_scope(const std::string& url, const std::optional<std::string>& application,
                            const std::vector<ResolvedScope>& scopes);

std::unique_ptr<Plugin> make_opener_plugin(OpenerSettings settings);

}  // namespace morvane
