/*
 * Maps a request path of the asset scheme to a decompressed embedded asset and its content type.
 * resolve_asset strips the query and fragment and percent-decodes the path. It then tries a fixed
 * list of table keys in order and Brotli-decodes the first entry that exists.
 */
#include "asset_resolver.h"

#include <glib.h>

#include <array>
#include <utility>

#include "brotli_decode.h"

namespace morvane {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot inside a folder name does not count: "a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".ttf", "font/ttf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  }};
  const std::string_view extension = extension_of(path);
  for (const auto& [ext, type] : types) {
    if (extension == ext) return std::string(type);
  }
  // Unknown or missing extensions are served as HTML.
  return "text/html";
}

}  // namespace

std::string percent_decode_utf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // Invalid UTF-8 left by decoding is replaced rather than rejected; a "%" not followed by two hex
  // digits stays literal, so "caf%C3%A9" gives "café" and "%zz" stays "%zz".
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

std::optional<ResolvedAsset> resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode_utf8(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  // Example: "/settings/?tab=1" becomes "settings" and tries "/settings", "/settings.html",
  // "/settings/index.html", then "/index.html". A path that matches nothing is therefore served
  // the index page when it exists.
  const std::array<std::string, 4> candidates{
      "/" + decoded,
      "/" + decoded + ".html",
      "/" + decoded + "/index.html",
      "/index.html",
  };
  for (const std::string& key : candidates) {
    const EmbeddedAsset* hit = table.find(key);
    if (!hit) {
      g_debug("asset %s not found", key.c_str());
      continue;
    }
    std::optional<std::vector<std::uint8_t>> body = brotli_decode({hit->data, hit->size});
    // An entry that fails to decompress is skipped in favour of the next candidate.
    if (!body) {
      g_debug("asset %s does not decompress", key.c_str());
      continue;
    }
    // The type comes from the decoded request path, not the matched key: "settings" served from
    // "/settings.html" has no extension and falls to the HTML default.
    return ResolvedAsset{key, content_type_for(decoded), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace morvane
