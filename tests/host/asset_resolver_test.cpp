/*
 * Tests resolve_asset against small tables built with the same Brotli compression and perfect hash
 * as the generator. FixtureTable owns the keys, compressed bytes and hash arrays that its
 * EmbeddedAssetTable points into, so the table is usable only while the fixture lives. Cases cover
 * fallbacks to index and .html files, query and fragment stripping, percent decoding, content
 * types taken from the requested path, corrupt entries, and a table with no index page.
 */
#include "asset_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_table_builder.h"

namespace {

using morvane::EmbeddedAsset;
using morvane::EmbeddedAssetTable;

// A small table built the way the generator builds the real one.
class FixtureTable {
 public:
  explicit FixtureTable(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [key, text] : files) {
      keys_.push_back(key);
      compressed_.push_back(morvane::tools::brotli_compress(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    hash_ = morvane::tools::build_perfect_hash(keys_);
    // Entries are made only after keys_ and compressed_ are complete, so nothing grows those
    // vectors under them afterwards.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back(EmbeddedAsset{keys_[i], compressed_[i].data(), compressed_[i].size()});
    }
    table_ = EmbeddedAssetTable{entries_, hash_.displacements, hash_.slots, {}};
  }
  const EmbeddedAssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> compressed_;
  morvane::tools::PerfectHash hash_;
  std::vector<EmbeddedAsset> entries_;
  EmbeddedAssetTable table_;
};

const FixtureTable& fixture() {
  // A function-local static, built on first use and shared by every test.
  static const FixtureTable table({
      {"/index.html", "<!doctype html><div id=root></div>"},
      {"/assets/index-abc.js", "console.log('app')"},
      {"/assets/index-abc.css", "body{}"},
      {"/page-icon.svg", "<svg/>"},
      {"/docs.html", "docs page"},
      {"/guide/index.html", "guide page"},
      {"/файл.js", "cyrillic"},
      {"/a b.css", "spaced"},
  });
  return table;
}

struct Case {
  const char* request;
  const char* key;
  const char* content_type;
};

TEST(AssetResolver, ResolvesPathsWithFallbacksAndContentTypes) {
  // "" and "/" give the index page, "/index" gains ".html", and "/guide" and "/guide/" try the
  // folder's index.html. Unknown paths, a malformed escape ("%FF") and an encoded '?' that stays
  // part of the name all fall back to /index.html.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/assets/", "/index.html", "text/html"},
      {"/a/b/c", "/index.html", "text/html"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.js?v=1#top", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
      {"/page-icon.svg", "/page-icon.svg", "image/svg+xml"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/%D1%84%D0%B0%D0%B9%D0%BB.js", "/файл.js", "text/javascript"},
      {"/a%20b.css", "/a b.css", "text/css"},
      // The type follows the requested path, not the file that answered.
      {"/missing.js", "/index.html", "text/javascript"},
      {"/missing.png", "/index.html", "image/png"},
      {"/%FF", "/index.html", "text/html"},
      {"/assets/index-abc.js%3Fv=1", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Every case expects a value because this table's /index.html is always the last fallback.
    const auto asset = morvane::resolve_asset(fixture().table(), c.request);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->key, c.key);
    EXPECT_EQ(asset->content_type, c.content_type);
  }
}

TEST(AssetResolver, AnswersTheStoredBytesFreshlyDecompressedEachTime) {
  const auto first = morvane::resolve_asset(fixture().table(), "/assets/index-abc.js");
  const auto second = morvane::resolve_asset(fixture().table(), "/assets/index-abc.js");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(std::string(first->body.begin(), first->body.end()), "console.log('app')");
  EXPECT_EQ(first->body, second->body);
  // Equal bytes in distinct buffers show that each call decodes anew rather than sharing a cached
  // body.
  EXPECT_NE(first->body.data(), second->body.data());
}

TEST(AssetResolver, FailsWhenEveryCandidateMisses) {
  // Without /index.html the last fallback misses too. "/" then gives nothing, while an exact key
  // still resolves.
  const FixtureTable no_page(std::vector<std::pair<std::string, std::string>>{{"/app.js", "x"}});
  EXPECT_FALSE(morvane::resolve_asset(no_page.table(), "/").has_value());
  EXPECT_TRUE(morvane::resolve_asset(no_page.table(), "/app.js").has_value());
}

TEST(AssetResolver, TreatsACorruptEntryAsAMiss) {
  // Bytes that are not a valid Brotli stream, stored under /x.js.
  static const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37};
  const std::vector<std::string> keys{"/x.js", "/index.html"};
  const auto hash = morvane::tools::build_perfect_hash(keys);
  const auto page = morvane::tools::brotli_compress({'o', 'k'});
  const std::vector<EmbeddedAsset> entries{{keys[0], garbage, sizeof garbage}, {keys[1], page.data(), page.size()}};
  const EmbeddedAssetTable table{entries, hash.displacements, hash.slots, {}};
  // The failed decode counts as a miss, so the request falls back to /index.html.
  const auto asset = morvane::resolve_asset(table, "/x.js");
  ASSERT_TRUE(asset.has_value());
  EXPECT_EQ(asset->key, "/index.html");
}

TEST(PercentDecode, DecodesUtf8AndReplacesMalformedBytes) {
  EXPECT_EQ(morvane::percent_decode_utf8("a%20b"), "a b");
  // Malformed escapes, "%zz" and a lone "%4", stay as written.
  EXPECT_EQ(morvane::percent_decode_utf8("%zz%4"), "%zz%4");
  EXPECT_EQ(morvane::percent_decode_utf8("%C3%A9"), "é");
  // A lone UTF-8 lead byte becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(morvane::percent_decode_utf8("%C3"), "\xEF\xBF\xBD");
}

}  // namespace
