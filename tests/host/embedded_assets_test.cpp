/*
 * Compares the generated asset table with the client build folder file by file, and checks its
 * script hashes and exact lookup. Also checks the builder's hash source form, a perfect hash over
 * 500 keys, and the Brotli decoder's refusal of a truncated stream.
 */
#include "embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "asset_table_builder.h"
#include "brotli_decode.h"

namespace {

namespace fs = std::filesystem;
using morvane::tools::SourceFile;

// The table built into the library holds exactly the client's build output,
// byte for byte, with one hash per script.
TEST(EmbeddedAssets, RoundTripsEveryFileOfTheClientBuild) {
  const std::vector<SourceFile> files = morvane::tools::collect_files(MORVANE_CLIENT_DIST);
  const morvane::EmbeddedAssetTable& table = morvane::embedded_asset_table();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(table.files.size(), files.size());

  std::set<std::string> expected_hashes;
  for (const SourceFile& file : files) {
    SCOPED_TRACE(file.key);
    const morvane::EmbeddedAsset* entry = table.find(file.key);
    ASSERT_NE(entry, nullptr);
    const auto bytes = morvane::brotli_decode({entry->data, entry->size});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, file.bytes);
    // The expected set is made from the source files, so the table must hold one hash per script
    // and no others.
    if (morvane::tools::is_script(file.key)) expected_hashes.insert(morvane::tools::script_hash_source(file.bytes));
  }
  EXPECT_EQ(std::set<std::string>(table.script_hashes.begin(), table.script_hashes.end()), expected_hashes);
  // Lookup is exact: a near-miss key and the empty key find nothing.
  EXPECT_NE(table.find("/index.html"), nullptr);
  EXPECT_EQ(table.find("/index.htm"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

TEST(AssetTableBuilder, HashSourceIsBase64OfSha256) {
  const std::string abc = "abc";
  // The expected form wraps the base64 digest in single quotes behind a sha256- prefix.
  EXPECT_EQ(morvane::tools::script_hash_source({abc.begin(), abc.end()}),
            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetTableBuilder, PerfectHashPlacesManyKeysWithoutCollisions) {
  std::vector<std::string> keys;
  // 500 distinct key names.
  for (int i = 0; i < 500; ++i) keys.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
  const auto hash = morvane::tools::build_perfect_hash(keys);
  std::set<std::int32_t> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Looks up each key as the table does: the hash with seed 0 picks a displacement, which seeds
    // a second hash that picks the slot holding the key's index.
    const std::uint32_t seed = hash.displacements[morvane::asset_key_hash(keys[i], 0) % hash.displacements.size()];
    const std::int32_t index = hash.slots[morvane::asset_key_hash(keys[i], seed) % hash.slots.size()];
    EXPECT_EQ(index, static_cast<std::int32_t>(i));
    seen.insert(index);
  }
  // Distinct indices for all 500 keys mean no two keys share a slot.
  EXPECT_EQ(seen.size(), keys.size());
}

TEST(BrotliDecode, RejectsTruncatedStreams) {
  std::vector<std::uint8_t> text(10000, 'x');
  // Varying bytes, so the data does not compress to almost nothing.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 31);
  auto compressed = morvane::tools::brotli_compress(text);
  EXPECT_EQ(morvane::brotli_decode(compressed), text);
  compressed.resize(compressed.size() / 2);
  // Half the stream must fail outright rather than yield a partial result.
  EXPECT_FALSE(morvane::brotli_decode(compressed).has_value());
}

}  // namespace
