#pragma once

#include <webkit2/webkit2.h>

#include "embedded_assets.h"

namespace morvane {

// Serves the embedded web client at morvane://localhost/.
void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssetTable& table);

}  // namespace morvane
