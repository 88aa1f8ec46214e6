/*
 * Decides whether a file-system command may use a path, and hands back what it opened. A local
 * file: URL is first turned into a path, and text that is empty, holds a NUL, has a ".." component
 * or is relative is refused. The path is then opened without following links, by the quick openat2
 * try or else the component walk. The resolved path must match no deny pattern and some allow
 * pattern or user-picked pattern. Patterns are expanded with $HOME and a canonical variant, so a
 * pattern written through a linked folder still matches the resolved path.
 */
#include "fs_scope.h"

#include <glib.h>

#include <algorithm>

#include "glob_match.h"
#include "gobject_ptr.h"

namespace morvane {

namespace {

// Splitting first means only a whole component counts, so "a/../b" is caught while names like
// "..x" or "x.." are not.
bool has_parent_component(std::string_view path) {
  const std::vector<std::string> parts = split(path);
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// A backslash escapes the character after it, so "a\*b" has no wildcard and stays a literal name.
bool has_wildcard(std::string_view component) {
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '\\') {
      ++i;
    } else if (component[i] == '*' || component[i] == '?' || component[i] == '[') {
      return true;
    }
  }
  return false;
}

// Drops each escaping backslash and keeps what follows: "a\*b" becomes "a*b". A trailing lone
// backslash is kept.
std::string unescape(std::string_view component) {
  std::string plain;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '\\' && i + 1 < component.size()) ++i;
    plain.push_back(component[i]);
  }
  return plain;
}

// A URL with a scheme of more than one letter ("C:" style drive letters are
// not URLs).
bool looks_like_url(std::string_view text) {
  // Requiring the colon at index 2 or later rejects a one-letter drive prefix and a leading colon;
  // "file:/x" has its colon at 4.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!g_ascii_isalpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return path_glob_match(pattern, path); });
}

}  // namespace

std::vector<std::string> expand_path_pattern(std::string_view pattern) {
  std::string written(pattern);
  constexpr std::string_view home_variable = "$HOME";
  if (pattern.substr(0, home_variable.size()) == home_variable &&
      (pattern.size() == home_variable.size() || pattern[home_variable.size()] == '/')) {
    written = glob_escape(g_get_home_dir()) + std::string(pattern.substr(home_variable.size()));
  }
  std::vector<std::string> variants{written};
  // A relative or empty pattern gets no canonical variant.
  if (written.empty() || written[0] != '/') return variants;

  const std::vector<std::string> parts = split(written);
  std::string leading;
  std::size_t literal = 0;
  // Built by append and push_back: GCC 12 at -O3 reports false overlaps (-Wrestrict) for "/" + string here.
  while (literal < parts.size() && !has_wildcard(parts[literal]))
    leading.append("/").append(unescape(parts[literal++]));
  // Only the leading wildcard-free components are resolved; the rest stay pattern text. With a
  // wildcard in the first component, "/" is resolved.
  const std::optional<std::string> canonical = resolve_path(leading.empty() ? "/" : leading);
  // On a link loop only the written form is kept.
  if (!canonical) return variants;
  // The escape makes wildcard characters in a real folder name match only themselves; the root is
  // left empty so the appends do not produce "//".
  std::string rebuilt = *canonical == "/" ? std::string() : glob_escape(*canonical);
  for (std::size_t i = literal; i < parts.size(); ++i) rebuilt.append("/").append(parts[i]);
  if (rebuilt.empty()) rebuilt.push_back('/');
  // No duplicate when no leading folder is a link.
  if (rebuilt != written) variants.push_back(std::move(rebuilt));
  return variants;
}

// The absolute form is made by text alone, without following links; the resolved form is added
// too, so the pick matches whichever the check arrives at. The suffix is appended after escaping
// so it keeps its wildcard meaning.
void FsOwnScope::add_exact(std::string_view path, std::string_view suffix) {
  GCharPtr absolute(g_canonicalize_filename(std::string(path).c_str(), nullptr));
  std::vector<std::string> added{glob_escape(absolute.get()) + std::string(suffix)};
  if (std::optional<std::string> canonical = resolve_path(absolute.get())) {
    added.push_back(glob_escape(*canonical) + std::string(suffix));
  }
  // The lock covers only the insert; resolving runs outside it.
  const std::lock_guard guard(lock_);
  patterns_.insert(patterns_.end(), added.begin(), added.end());
}

void FsOwnScope::add_file(std::string_view path) { add_exact(path, ""); }

// Up to four patterns: the folder itself, and its entries or subtree, each as written and
// resolved.
void FsOwnScope::add_folder(std::string_view path, bool recursive) {
  add_exact(path, "");
  add_exact(path, recursive ? "/**" : "/*");
}

std::vector<std::string> FsOwnScope::patterns() const {
  const std::lock_guard guard(lock_);
  // A copy, so matching runs without holding the lock.
  return patterns_;
}

std::string forbidden_path_text(std::string_view path) { return "forbidden path: " + std::string(path); }

namespace {

FsPathCheck refused(std::string text) {
  FsPathCheck check;
  check.error = std::move(text);
  return check;
}

}  // namespace

FsPathCheck check_fs_path(std::string_view argument, const FsPatterns& scope, const FsOwnScope& own) {
  std::string path(argument);
  if (looks_like_url(argument)) {
    GError* raw_error = nullptr;
    gchar* raw_host = nullptr;
    // A non-file scheme makes the conversion fail; a host other than "localhost", compared
    // case-insensitively, is refused too.
    GCharPtr file(g_filename_from_uri(path.c_str(), &raw_host, &raw_error));
    GCharPtr host(raw_host);
    GErrorPtr error(raw_error);
    if (!file || (host && g_ascii_strcasecmp(host.get(), "localhost") != 0)) {
      return refused("only local file: URLs name paths: " + path);
    }
    path = file.get();
  }
  if (path.empty()) return refused(forbidden_path_text(argument));
  // The scope matches the whole text, the kernel would take a name only up to the NUL.
  if (path.find('\0') != std::string::npos) return refused("unsafe path, it contains a NUL character");
  // Checked on the text before any lookup, so ".." never reaches the walk.
  if (has_parent_component(path)) return refused("unsafe path, it contains a parent-folder component: " + path);
  // Never resolved against the folder the host happened to start in.
  if (path[0] != '/') return refused("unsafe path, it is not absolute: " + path);

  FsPathCheck check;
  // The walk runs only when the quick open declines; it fails only on a link loop.
  if (!open_without_links(path, check) && !walk(path, check)) return refused(forbidden_path_text(argument));
  // A deny match wins over any allow. Both test the resolved path, not the argument.
  const bool admitted = !matches_any(scope.deny, check.path) &&
                        (matches_any(scope.allow, check.path) || matches_any(own.patterns(), check.path));
  if (!admitted) return refused(forbidden_path_text(argument));
  return check;
}

}  // namespace morvane
