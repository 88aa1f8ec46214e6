#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvane::tools {

struct SourceFile {
  std::string key;  // "/" + path relative to the build output
  std::vector<std::uint8_t> bytes;
};

struct PerfectHash {
  std::vector<std::uint32_t> displacements;
  std::vector<std::int32_t> slots;
};

// Every regular file below root, keyed with a leading "/", in key order.
std::vector<SourceFile> collect_files(const std::filesystem::path& root);

std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& bytes);

// "'sha256-<base64 digest>'", the hash-source form of a content-security policy.
std::string script_hash_source(const std::vector<std::uint8_t>& bytes);

bool is_script(const std::string& key);

PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace morvane::tools
