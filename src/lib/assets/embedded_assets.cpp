/*
 * Looks up a path in the build-time perfect hash. A seed-0 hash picks the bucket's displacement
 * seed, and a second hash with that seed picks the slot. The final path comparison rejects keys
 * that are not in the table but land on a used slot.
 */
#include "embedded_assets.h"

namespace morvane {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view path) const {
  if (displacements.empty() || slots.empty()) return nullptr;
  const std::uint32_t seed = displacements[asset_key_hash(path, 0) % displacements.size()];
  const std::int32_t index = slots[asset_key_hash(path, seed) % slots.size()];
  if (index < 0) return nullptr;
  const EmbeddedAsset& candidate = files[static_cast<std::size_t>(index)];
  return candidate.path == path ? &candidate : nullptr;
}

}  // namespace morvane
