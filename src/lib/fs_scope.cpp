/*
 * Decides by path text whether a file-system command may touch a path. A local file: URL becomes a
 * path, and an empty path or one with a ".." component is refused. The rest is made absolute and
 * every symbolic link in it is resolved with lstat and readlink. The result is admitted when no
 * deny pattern matches it and an allow pattern or a pattern from the user's own picks does. The
 * answer is a resolved path string, not an opened object. Scope patterns are expanded the same
 * way, with $HOME and a variant whose leading literal folders are resolved, so a pattern written
 * through a linked folder matches.
 */
#include "fs_scope.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "glob_match.h"
#include "gobject_ptr.h"

namespace morvane {

namespace {

// More links than this in one resolve is treated as a loop.
constexpr int k_max_links = 40;

// Empty components are dropped: "//a///b/" gives "a" and "b", and "" gives none. The "<=" lets the
// text after the last slash be taken.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool has_parent_component(std::string_view path) {
  const std::vector<std::string> parts = split(path);
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// readlink neither terminates nor reports truncation, so a result that fills the buffer may be
// cut. The buffer is doubled (256, 512, …) until the length comes out smaller than it.
std::optional<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// A backslash escapes the next character, so only unescaped "*", "?" or "[" count.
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

// "a\*b" becomes "a*b"; a lone trailing backslash is kept.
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
  // The colon must sit at index 2 or later, so "C:" is no URL.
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

// Example: for "/a/b/c" where "/a/b" links to "../x" and "c" is absent, "../x" is spliced in, ".."
// pops "a", and the result is "/x/c". A ".." at the root stays at the root.
std::optional<std::string> resolve_path(std::string_view absolute) {
  std::vector<std::string> pending = split(absolute);
  std::reverse(pending.begin(), pending.end());
  std::vector<std::string> resolved;
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    // The candidate is rebuilt from what is resolved so far. lstat does not follow the last
    // component, so a link there is seen.
    std::string candidate;
    for (const std::string& done : resolved) candidate += "/" + done;
    candidate += "/" + part;
    struct stat info {};
    // Once a component is missing, later ones are appended as text without lookup; ".." still
    // removes text.
    if (!missing && lstat(candidate.c_str(), &info) != 0) missing = true;
    if (!missing && S_ISLNK(info.st_mode)) {
      if (++links > k_max_links) return std::nullopt;
      std::optional<std::string> target = read_link(candidate);
      if (!target) return std::nullopt;
      // An absolute target restarts at the root. A relative one applies to the link's folder,
      // which is `resolved` as it stands, since the link's name was never pushed.
      if (!target->empty() && (*target)[0] == '/') resolved.clear();
      std::vector<std::string> spliced = split(*target);
      // Inserted reversed so the target's first component is taken next from the back.
      pending.insert(pending.end(), spliced.rbegin(), spliced.rend());
      continue;
    }
    resolved.push_back(std::move(part));
  }
  std::string result;
  for (const std::string& done : resolved) result += "/" + done;
  return result.empty() ? std::string("/") : result;
}

// "$HOME" is replaced only alone or before "/", by the escaped home folder.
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
  // Only the wildcard-free leading folders are resolved; on a loop only the written form stays.
  const std::optional<std::string> canonical = resolve_path(leading.empty() ? "/" : leading);
  if (!canonical) return variants;
  // Escaped so wildcard characters in real folder names match literally; the root is left empty so
  // appends do not make "//".
  std::string rebuilt = *canonical == "/" ? std::string() : glob_escape(*canonical);
  for (std::size_t i = literal; i < parts.size(); ++i) rebuilt.append("/").append(parts[i]);
  if (rebuilt.empty()) rebuilt.push_back('/');
  // No duplicate when nothing in the leading folders is a link.
  if (rebuilt != written) variants.push_back(std::move(rebuilt));
  return variants;
}

void FsOwnScope::add_exact(std::string_view path, std::string_view suffix) {
  GCharPtr absolute(g_canonicalize_filename(std::string(path).c_str(), nullptr));
  std::vector<std::string> added{glob_escape(absolute.get()) + std::string(suffix)};
  if (std::optional<std::string> canonical = resolve_path(absolute.get())) {
    added.push_back(glob_escape(*canonical) + std::string(suffix));
  }
  const std::lock_guard guard(lock_);
  patterns_.insert(patterns_.end(), added.begin(), added.end());
}

void FsOwnScope::add_file(std::string_view path) { add_exact(path, ""); }

void FsOwnScope::add_folder(std::string_view path, bool recursive) {
  add_exact(path, "");
  add_exact(path, recursive ? "/**" : "/*");
}

// Returns a copy taken under the lock.
std::vector<std::string> FsOwnScope::patterns() const {
  const std::lock_guard guard(lock_);
  return patterns_;
}

std::string forbidden_path_text(std::string_view path) { return "forbidden path: " + std::string(path); }

// A refusal names the argument as given, not the resolved path.
FsPathCheck check_fs_path(std::string_view argument, const FsPatterns& scope, const FsOwnScope& own) {
  std::string path(argument);
  if (looks_like_url(argument)) {
    GError* raw_error = nullptr;
    gchar* raw_host = nullptr;
    GCharPtr file(g_filename_from_uri(path.c_str(), &raw_host, &raw_error));
    GCharPtr host(raw_host);
    GErrorPtr error(raw_error);
    if (!file || (host && g_ascii_strcasecmp(host.get(), "localhost") != 0)) {
      return {{}, "only local file: URLs name paths: " + path};
    }
    path = file.get();
  }
  // An empty path is refused before any lookup.
  if (path.empty()) return {{}, forbidden_path_text(argument)};
  // Checked on the text, so ".." is never resolved.
  if (has_parent_component(path)) return {{}, "unsafe path, it contains a parent-folder component: " + path};

  // A relative path is made absolute against the current folder; "." components are dropped by
  // text.
  GCharPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
  const std::optional<std::string> resolved = resolve_path(absolute.get());
  // A link loop or an unreadable link is refused.
  if (!resolved) return {{}, forbidden_path_text(argument)};
  // Deny is tested first and wins over any allow.
  if (matches_any(scope.deny, *resolved)) return {{}, forbidden_path_text(argument)};
  // An empty error text marks the path as admitted.
  if (matches_any(scope.allow, *resolved) || matches_any(own.patterns(), *resolved)) return {*resolved, {}};
  return {{}, forbidden_path_text(argument)};
}

}  // namespace morvane
