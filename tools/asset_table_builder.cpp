/*
 * Turns a folder of built files into the parts of an embedded asset table. collect_files reads
 * every regular file under a root and sorts it by its "/"-prefixed key, brotli_compress packs each
 * file, and script_hash_source gives a content-security hash source for the files is_script picks.
 * build_perfect_hash maps keys to slots holding their positions in the keys vector, so it must get
 * the keys in the same order as the files they index.
 */
#include "asset_table_builder.h"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>

#include "embedded_assets.h"

namespace morvane::tools {

std::vector<SourceFile> collect_files(const std::filesystem::path& root) {
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + entry.path().string());
    SourceFile file;
    // Appended rather than "/" + string: GCC 12 at -O3 reports a false overlap for the latter.
    file.key = "/";
    file.key += std::filesystem::relative(entry.path(), root).generic_string();
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    files.push_back(std::move(file));
  }
  // Sorting by key makes the output independent of the directory iteration order.
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // Brotli reports 0 when the input is too large to bound, so a capacity of the input plus 1024 is
  // tried instead.
  if (size == 0) size = bytes.size() + 1024;
  std::vector<std::uint8_t> out(size);
  // size goes in as the buffer's capacity and comes back as the bytes written, which the resize
  // below trims to.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string script_hash_source(const std::vector<std::uint8_t>& bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  // length goes in as the buffer size and comes back as the digest length, 32 for SHA-256.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string result = "'sha256-" + std::string(encoded) + "'";
  g_free(encoded);
  return result;
}

bool is_script(const std::string& key) { return key.size() >= 3 && (key.ends_with(".js") || key.ends_with(".mjs")); }

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  const std::size_t n = keys.size();
  PerfectHash result;
  // For n = 5 keys this gives 3 buckets and 7 slots; -1 marks an empty slot.
  const std::size_t bucket_count = std::max<std::size_t>(1, (n + 1) / 2);
  const std::size_t slot_count = std::max<std::size_t>(1, n + n / 4 + 1);
  result.displacements.assign(bucket_count, 0);
  result.slots.assign(slot_count, -1);

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  // Seed 0 only chooses a key's bucket; seeds from 1 upward choose its slot.
  for (std::size_t i = 0; i < n; ++i) buckets[morvane::asset_key_hash(keys[i], 0) % bucket_count].push_back(i);

  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // Largest buckets are placed first, while most slots are still free; the stable sort keeps ties
  // in bucket index order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  for (std::size_t bucket : order) {
    if (buckets[bucket].empty()) continue;
    // Tries seeds until every key of the bucket lands in a distinct free slot, then stores that
    // seed as the bucket's displacement; empty buckets keep displacement 0.
    for (std::uint32_t seed = 1;; ++seed) {
      // seed only reaches 0 after wrapping past the largest uint32 value.
      if (seed == 0) throw std::runtime_error("no perfect hash found");
      std::vector<std::size_t> taken;
      bool fits = true;
      for (std::size_t key : buckets[bucket]) {
        const std::size_t slot = morvane::asset_key_hash(keys[key], seed) % slot_count;
        // taken catches two keys of this bucket hitting one slot, because slots is only written
        // once the whole bucket fits.
        if (result.slots[slot] != -1 || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
          fits = false;
          break;
        }
        taken.push_back(slot);
      }
      if (!fits) continue;
      for (std::size_t i = 0; i < taken.size(); ++i) {
        result.slots[taken[i]] = static_cast<std::int32_t>(buckets[bucket][i]);
      }
      result.displacements[bucket] = seed;
      break;
    }
  }
  return result;
}

}  // namespace morvane::tools
