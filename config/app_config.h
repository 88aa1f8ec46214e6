#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "access_authority.h"
#include "embedded_assets.h"

namespace morvane {

struct WindowSpec {
  std::string label = "main";
  std::string page = "index.html";
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool file_drop = true;
  bool zoom_hotkeys = false;
};

struct SecuritySettings {
  std::string content_security_policy;  // empty: no policy
  bool freeze_prototypes = false;
  bool asset_protocol = false;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the web view's data folder; never changes between releases
  std::vector<WindowSpec> windows;
  SecuritySettings security;
  std::vector<std::string> bundle_icons;
};

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  int width;
  int height;
  std::span<const std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

enum class PageHostPattern { direct };

struct AppContext {
  AppConfiguration configuration;
  const EmbeddedAssetTable* assets = nullptr;
  WindowIcon default_window_icon{};
  PackageIdentity package;
  PageHostPattern pattern = PageHostPattern::direct;
  std::unique_ptr<AccessAuthority> authority;
};

// The built-in configuration; reads nothing from outside.
AppContext buildAppContext(const EmbeddedAssetTable& assets);

// The 32 x 32 RGBA pixels of icons/32x32.png, taken at build time.
std::span<const std::uint8_t> default_window_icon_pixels();

}  // namespace morvane
