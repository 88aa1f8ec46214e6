#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace morvane {

// One file of the web client's build output, stored Brotli-compressed.
struct EmbeddedAsset {
  std::string_view path;  // from the build output's root, with a leading "/"
  const std::uint8_t* data;
  std::size_t size;
};

// Constant table generated at build time. Lookup is a two-level perfect hash:
// the key's bucket gives a displacement seed, and the seed gives the slot.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> files;
  std::span<const std::uint32_t> displacements;  // one per bucket
  std::span<const std::int32_t> slots;           // index into files, or -1
  std::span<const std::string_view> script_hashes;

  const EmbeddedAsset* find(std::string_view path) const;
};

// The hash shared by the generator and the lookup.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// The web client's files, built into the executable.
const EmbeddedAssetTable& embedded_asset_table();

}  // namespace morvane
