#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_assets.h"

namespace morvane {

struct ResolvedAsset {
  std::string key;  // the table entry that answered
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// Percent-decodes as UTF-8; malformed sequences become U+FFFD.
std::string percent_decode_utf8(std::string_view text);

// Answers one request path of the page scheme from the table, with the
// fallbacks ".html", "/index.html" and finally "index.html". Query and
// fragment are ignored. Every answer is decompressed afresh.
std::optional<ResolvedAsset> resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path);

}  // namespace morvane
