/*
 * Builds the fixed application context: product identity, the one window "main", bundle icon
 * paths, package metadata, and the access authority from the built-in command table.
 */
#include "app_config.h"

#include <cstdio>
#include <stdexcept>

namespace morvane {

namespace {

SemanticVersion parse_version(const std::string& text) {
  SemanticVersion version;
  // Needs three dot-separated numbers at the start: "1.4.2" parses, "1.4" throws, and trailing
  // text as in "1.4.2-rc" is ignored.
  if (std::sscanf(text.c_str(), "%u.%u.%u", &version.major, &version.minor, &version.patch) != 3) {
    throw std::runtime_error("invalid version " + text);
  }
  return version;
}

}  // namespace

AppContext buildAppContext(const EmbeddedAssetTable& assets) {
  AppConfiguration configuration;
  configuration.product_name = "MORVANE";
  configuration.version = MORVANE_VERSION;
  configuration.identifier = MORVANE_APP_ID;

  WindowSpec window;
  window.label = "main";
  window.page = "index.html";
  window.title = "MORVANE";
  window.width = 1180;
  window.height = 820;
  window.min_width = 900;
  window.min_height = 600;
  configuration.windows.push_back(window);

  configuration.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                "icons/icon.ico"};

  PackageIdentity package;
  package.name = "MORVANE";
  package.version = parse_version(configuration.version);
  package.authors = "Morvane";
  package.description = "MORVANE — десктоп: чат, VPS, инструменты ПК";
  package.package_name = "morvane-desktop";

  AppContext context;
  context.configuration = std::move(configuration);
  // Only the address is kept, so the asset table must outlive the context.
  context.assets = &assets;
  context.default_window_icon = WindowIcon{32, 32, default_window_icon_pixels()};
  context.package = std::move(package);
  context.pattern = PageHostPattern::direct;
  context.authority = build_access_authority();
  return context;
}

}  // namespace morvane
