// Writes the embedded asset table of the web client's build output as C++:
// each file Brotli-compressed into the output folder and pulled in with
// .incbin, so that multi-megabyte bundles compile in no time.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "asset_table_builder.h"

namespace fs = std::filesystem;
using namespace morvane::tools;

namespace {

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::ifstream existing(path, std::ios::binary);
  if (existing) {
    std::stringstream buffer;
    buffer << existing.rdbuf();
    if (buffer.str() == content) return;
  }
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <client build output> <output folder>\n", argv[0]);
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const fs::path out_dir = argv[2];
    fs::create_directories(out_dir / "blobs");

    const std::vector<SourceFile> files = collect_files(root);
    if (files.empty()) throw std::runtime_error("no files in " + root.string());

    std::vector<std::string> keys;
    std::ostringstream blobs;
    std::ostringstream entries;
    std::ostringstream hashes;
    for (std::size_t i = 0; i < files.size(); ++i) {
      keys.push_back(files[i].key);
      const std::vector<std::uint8_t> compressed = brotli_compress(files[i].bytes);
      const fs::path blob = fs::absolute(out_dir / "blobs" / ("asset" + std::to_string(i) + ".br"));
      write_if_changed(blob, std::string(compressed.begin(), compressed.end()));
      // The path goes inside an assembler string inside a C++ string.
      const std::string quoted = cpp_string(blob.string());
      blobs << "__asm__(\".section .rodata\\n.balign 16\\nmorvane_asset_" << i << ":\\n.incbin \\\""
            << quoted.substr(1, quoted.size() - 2) << "\\\"\\n.previous\\n\");\n";
      entries << "    {" << cpp_string(files[i].key) << "sv, morvane_asset_" << i << ", " << compressed.size()
              << "},\n";
      if (is_script(files[i].key)) hashes << "    " << cpp_string(script_hash_source(files[i].bytes)) << "sv,\n";
    }
    const PerfectHash hash = build_perfect_hash(keys);

    std::ostringstream source;
    source << "// Generated from the web client's build output. Do not edit.\n"
           << "#include <cstdint>\n#include <string_view>\n\n#include \"embedded_assets.h\"\n\n"
           << "using namespace std::string_view_literals;\n\n"
           << blobs.str() << "\nextern \"C\" {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      source << "extern const std::uint8_t morvane_asset_" << i << "[] __asm__(\"morvane_asset_" << i << "\");\n";
    }
    source << "}\n\nnamespace morvane {\nnamespace {\n\nconst EmbeddedAsset k_files[] = {\n"
           << entries.str() << "};\n\nconst std::uint32_t k_displacements[] = {";
    for (auto d : hash.displacements) source << d << ",";
    source << "};\n\nconst std::int32_t k_slots[] = {";
    for (auto s : hash.slots) source << s << ",";
    source << "};\n\n";
    if (hashes.str().empty()) {
      source << "const EmbeddedAssetTable k_table{k_files, k_displacements, k_slots, {}};\n\n";
    } else {
      source << "const std::string_view k_script_hashes[] = {\n"
             << hashes.str()
             << "};\n\nconst EmbeddedAssetTable k_table{k_files, k_displacements, k_slots, k_script_hashes};\n\n";
    }
    source << "}  // namespace\n\nconst EmbeddedAssetTable& embedded_asset_table() { return k_table; }\n\n"
           << "}  // namespace morvane\n";
    write_if_changed(out_dir / "embedded_assets_data.cpp", source.str());
    std::printf("embedded %zu files\n", files.size());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "asset_table_gen: %s\n", error.what());
    return 1;
  }
}
