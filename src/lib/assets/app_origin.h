#pragma once

#include <string_view>

namespace morvane {

// The scheme that serves the embedded web client; its origin is the app's own.
inline constexpr std::string_view k_asset_scheme = "morvane";
inline constexpr std::string_view k_app_host = "localhost";
inline constexpr std::string_view k_app_origin = "morvane://localhost";

// True for an address of a page that the host serves itself.
bool is_app_origin_uri(std::string_view uri);

}  // namespace morvane
