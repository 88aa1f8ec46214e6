// Embeds the host's page scripts as text, keyed by file name.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output.cpp> [files...]\n", argv[0]);
    return 2;
  }
  std::ostringstream out;
  out << "// Generated from src/lib/*/page. Do not edit.\n#include <array>\n\n#include \"page_scripts.h\"\n\n"
         "namespace morvane {\nnamespace {\n\nstruct Entry {\n  std::string_view name;\n  std::string_view "
         "text;\n};\n\n"
      << "const std::array<Entry, " << (argc - 2) << "> k_scripts{{\n";
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "text_embed_gen: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out << "    {\"" << std::filesystem::path(argv[i]).filename().string() << "\", std::string_view(\"";
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out << '\\' << c;
      } else if (c == '\n') {
        out << "\\n\"\n\"";
      } else if (c < 0x20 || c >= 0x7f) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\%03o", c);
        out << buffer;
      } else {
        out << c;
      }
    }
    out << "\", " << text.size() << ")},\n";
  }
  out << "}};\n\n}  // namespace\n\nstd::string_view page_script(std::string_view name) {\n"
         "  for (const Entry& entry : k_scripts) {\n    if (entry.name == name) return entry.text;\n  }\n"
         "  return {};\n}\n\n}  // namespace morvane\n";

  const std::string content = out.str();
  std::ifstream existing(argv[1], std::ios::binary);
  if (existing) {
    std::stringstream current;
    current << existing.rdbuf();
    if (current.str() == content) return 0;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file << content;
  return file ? 0 : 1;
}
