#pragma once

// The page-side helpers of the real-host scenarios (page_helpers.js, shared
// with the benchmarks that drive the page), put in front of a scenario's body.

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace page_helpers {

// page_helpers.js as it is in the source tree.
inline const std::string& user_helpers() {
  static const std::string text = [] {
    std::ifstream in(INTEGRATION_SOURCE_DIR "/page_helpers.js", std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " INTEGRATION_SOURCE_DIR "/page_helpers.js");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return text;
}

// A probe script of the fake service at `service_url`: SERVICE, the helpers, then `body`.
inline std::string user_script(const std::string& service_url, const std::string& body) {
  return "const SERVICE = " + nlohmann::json(service_url).dump() + ";\n" + user_helpers() + body;
}

}  // namespace page_helpers
