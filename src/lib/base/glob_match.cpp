/*
 * Implements the glob matchers over UTF-8 code points. glob_match walks pattern and text together,
 * uses match_element for "?", classes and literals, and on a mismatch backtracks to the most
 * recent "*". path_glob_match splits both sides into components and lets components_match recurse
 * through them, treating "**" as a run of whole components. Each single component goes to
 * glob_match after the leading-dot check. glob_escape builds patterns that match their text
 * literally.
 */
#include "glob_match.h"

#include <cstdint>
#include <vector>

namespace morvane {

namespace {

struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Decodes one UTF-8 sequence; a malformed one yields its first byte alone,
// mapped above the Unicode range so it never equals a real character.
CodePoint next_code_point(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // 0x110000 is the first value past the Unicode range, so adding the byte keeps each stray byte
  // distinct from the others and from any decoded character.
  const CodePoint stray{0x110000u + byte, 1};
  if (byte < 0x80) return {byte, 1};
  std::size_t length = 0;
  char32_t value = 0;
  if ((byte & 0xE0) == 0xC0) {
    length = 2;
    value = byte & 0x1F;
  } else if ((byte & 0xF0) == 0xE0) {
    length = 3;
    value = byte & 0x0F;
  } else if ((byte & 0xF8) == 0xF0) {
    length = 4;
    value = byte & 0x07;
  } else {
    return stray;
  }
  // A sequence cut off by the end of the text is stray, so the loop below never reads past
  // text.size().
  if (at + length > text.size()) return stray;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return stray;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

// Matches a class that starts at pattern[at] == '['. Returns the position
// after the closing bracket, or npos when the class is not closed (then the
// bracket is an ordinary character).
std::size_t match_class(std::string_view pattern, std::size_t at, char32_t c, bool& matched) {
  std::size_t i = at + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  // The first member is read even when it is ']', so "[]a]" is a class holding ']' and 'a'.
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    const CodePoint low = next_code_point(pattern, i);
    i += low.length;
    char32_t high = low.value;
    // A '-' right before ']' is a literal member, not a range, so "[a-]" matches 'a' or '-'.
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      const CodePoint end = next_code_point(pattern, i);
      i += end.length;
      high = end.value;
    }
    if (c >= low.value && c <= high) found = true;
  }
  // Running off the end means there is no closing bracket, and the caller then treats '[' as a
  // literal.
  if (i >= pattern.size()) return std::string_view::npos;
  matched = found != negated;
  return i + 1;
}

// Matches one pattern element at pattern[p] against character c. Returns the
// pattern position after the element, or npos when it does not match.
std::size_t match_element(std::string_view pattern, std::size_t p, char32_t c) {
  if (pattern[p] == '?') return p + 1;
  if (pattern[p] == '[') {
    bool matched = false;
    const std::size_t after = match_class(pattern, p, c, matched);
    // An unclosed class falls through, and '[' is compared below as an ordinary character.
    if (after != std::string_view::npos) return matched ? after : std::string_view::npos;
  }
  if (pattern[p] == '\\' && p + 1 < pattern.size()) ++p;
  const CodePoint literal = next_code_point(pattern, p);
  return literal.value == c ? p + literal.length : std::string_view::npos;
}

bool starts_with_literal_dot(std::string_view pattern) {
  return (!pattern.empty() && pattern[0] == '.') || (pattern.size() > 1 && pattern[0] == '\\' && pattern[1] == '.');
}

// start may equal path.size() so the part after a final slash is visited; that part is empty and
// dropped.
std::vector<std::string_view> split_components(std::string_view path, bool drop_dots) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && !(drop_dots && part == ".")) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool component_match(std::string_view pattern, std::string_view name) {
  // A name that begins with '.' matches only a pattern that starts with a literal dot, so "*"
  // never matches ".git".
  if (!name.empty() && name[0] == '.' && !starts_with_literal_dot(pattern)) return false;
  return glob_match(pattern, name);
}

bool components_match(const std::vector<std::string_view>& pattern, std::size_t p,
                      const std::vector<std::string_view>& path, std::size_t t) {
  if (p == pattern.size()) return t == path.size();
  if (pattern[p] == "**") {
    if (p + 1 == pattern.size()) {
      if (t == path.size()) return false;
      for (std::size_t k = t; k < path.size(); ++k) {
        if (path[k][0] == '.') return false;
      }
      return true;
    }
    // An inner "**" tries each split point, zero components first. It stops before swallowing a
    // dot component, but the next pattern component is still tried against that component at k.
    for (std::size_t k = t; k <= path.size(); ++k) {
      if (components_match(pattern, p + 1, path, k)) return true;
      if (k < path.size() && path[k][0] == '.') return false;
    }
    return false;
  }
  if (t == path.size() || !component_match(pattern[p], path[t])) return false;
  return components_match(pattern, p + 1, path, t + 1);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_p = std::string_view::npos;
  std::size_t star_t = 0;
  while (t < text.size()) {
    // star_p is the pattern position after the star, and star_t is how far into the text the star
    // has reached, so a mismatch can resume from there.
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    const CodePoint c = next_code_point(text, t);
    if (p < pattern.size()) {
      const std::size_t after = match_element(pattern, p, c.value);
      if (after != std::string_view::npos) {
        p = after;
        t += c.length;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last star take one more character and try again from there.
    p = star_p;
    star_t += next_code_point(text, star_t).length;
    t = star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool path_glob_match(std::string_view pattern, std::string_view path) {
  const bool absolute_pattern = !pattern.empty() && pattern[0] == '/';
  const bool absolute_path = !path.empty() && path[0] == '/';
  if (absolute_pattern != absolute_path) return false;
  // Empty components are dropped on both sides. The pattern keeps "." components, which must then
  // match literally, while the path drops them.
  return components_match(split_components(pattern, false), 0, split_components(path, true), 0);
}

std::string glob_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // Escaping these five characters is enough, because match_element reads any character after a
    // backslash as a literal.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace morvane
