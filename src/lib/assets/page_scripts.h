#pragma once

#include <string_view>

namespace morvane {

// The text of a page script (src/lib/*/page/) by file name; empty when there is none.
std::string_view page_script(std::string_view name);

}  // namespace morvane
