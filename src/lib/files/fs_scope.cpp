#include "fs_scope.h"

#include <fcntl.h>
#include <glib.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "glob_match.h"
#include "gobject_ptr.h"

namespace morvane {

namespace {

constexpr int k_max_links = 40;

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

constexpr int k_path_flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

std::optional<std::string> read_link_at(int link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(link, "", target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Resolves the path as resolve_path does, but by descriptors: each component
// is opened relative to the one before without following links, and a link
// is read from what was opened. The result names the objects it opened, so
// swapping a folder for a link after the walk changes nothing the command
// uses. False on a link loop.
bool walk(std::string_view absolute, FsPathCheck& out) {
  std::vector<std::string> pending = split(absolute);
  std::reverse(pending.begin(), pending.end());
  std::vector<std::string> resolved;
  UniqueFd at(open("/", k_path_flags | O_DIRECTORY));
  UniqueFd above;  // the folder of `at`, when known
  if (!at) {
    out.missing = errno;
  }
  std::size_t existing = 0;  // how many components of `resolved` were opened
  bool folder_known = true;  // false once ".." steps back over a missing component
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (resolved.empty()) continue;
      resolved.pop_back();
      if (out.missing == 0) {
        at.reset(openat(at.get(), "..", k_path_flags | O_DIRECTORY));
        above.reset();
        if (!at) out.missing = errno;
      }
      if (out.missing != 0) folder_known = false;
      if (existing > resolved.size()) existing = resolved.size();
      continue;
    }
    if (out.missing != 0) {
      resolved.push_back(std::move(part));
      continue;
    }
    UniqueFd next(openat(at.get(), part.c_str(), k_path_flags));
    struct stat info {};
    if (!next || fstat(next.get(), &info) != 0) {
      out.missing = errno != 0 ? errno : ENOENT;
      resolved.push_back(std::move(part));
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > k_max_links) return false;
      std::optional<std::string> target = read_link_at(next.get());
      if (!target) return false;
      if (!target->empty() && (*target)[0] == '/') {
        resolved.clear();
        existing = 0;
        at.reset(open("/", k_path_flags | O_DIRECTORY));
        above.reset();
        if (!at) out.missing = errno;
      }
      std::vector<std::string> spliced = split(*target);
      pending.insert(pending.end(), spliced.rbegin(), spliced.rend());
      continue;
    }
    resolved.push_back(std::move(part));
    existing = resolved.size();
    above = std::move(at);
    at = std::move(next);
  }
  for (const std::string& done : resolved) {
    out.path.push_back('/');
    out.path.append(done);
  }
  if (out.path.empty()) out.path.push_back('/');
  out.name = resolved.empty() ? std::string("/") : resolved.back();
  if (out.missing == 0) {
    if (!above && !resolved.empty()) above.reset(openat(at.get(), "..", k_path_flags | O_DIRECTORY));
    out.node = std::move(at);
    out.folder = std::move(above);
  } else if (folder_known && existing + 1 == resolved.size()) {
    out.folder = std::move(at);
  }
  return true;
}

// What `walk` finds for a path with no link in it, in three system
// calls rather than two a component: the kernel opens the folder and refuses
// (ELOOP) if any component of it is a link, and the last component is opened
// without following it. False, with nothing filled in, when the path has a
// link, is missing in part, or the kernel lacks openat2: the walk decides then.
bool open_without_links(std::string_view absolute, FsPathCheck& out) {
  std::vector<std::string> parts = split(absolute);
  std::erase(parts, ".");
  if (parts.empty()) return false;
  // Built by push_back and append: GCC 12 at -O3 reports false overlaps (-Wrestrict) for assigning "/" here.
  std::string folder_path(1, '/');
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) folder_path.push_back('/');
    folder_path.append(parts[i]);
  }
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  UniqueFd folder(static_cast<int>(syscall(SYS_openat2, AT_FDCWD, folder_path.c_str(), &how, sizeof how)));
  if (!folder) return false;
  UniqueFd node(openat(folder.get(), parts.back().c_str(), k_path_flags));
  struct stat info {};
  if (!node || fstat(node.get(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
  out.path = folder_path;
  if (parts.size() > 1) out.path.push_back('/');
  out.path.append(parts.back());
  out.name = parts.back();
  out.node_status = info;
  out.node = std::move(node);
  out.folder = std::move(folder);
  return true;
}

}  // namespace

bool node_status(const FsPathCheck& check, struct stat& status) {
  if (check.node_status) {
    status = *check.node_status;
    return true;
  }
  return fstat(check.node.get(), &status) == 0;
}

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
    std::string candidate;
    for (const std::string& done : resolved) candidate += "/" + done;
    candidate += "/" + part;
    struct stat info {};
    if (!missing && lstat(candidate.c_str(), &info) != 0) missing = true;
    if (!missing && S_ISLNK(info.st_mode)) {
      if (++links > k_max_links) return std::nullopt;
      std::optional<std::string> target = read_link(candidate);
      if (!target) return std::nullopt;
      if (!target->empty() && (*target)[0] == '/') resolved.clear();
      std::vector<std::string> spliced = split(*target);
      pending.insert(pending.end(), spliced.rbegin(), spliced.rend());
      continue;
    }
    resolved.push_back(std::move(part));
  }
  std::string result;
  for (const std::string& done : resolved) result += "/" + done;
  return result.empty() ? std::string("/") : result;
}

std::vector<std::string> expand_path_pattern(std::string_view pattern) {
  std::string written(pattern);
  constexpr std::string_view home_variable = "$HOME";
  if (pattern.substr(0, home_variable.size()) == home_variable &&
      (pattern.size() == home_variable.size() || pattern[home_variable.size()] == '/')) {
    written = glob_escape(g_get_home_dir()) + std::string(pattern.substr(home_variable.size()));
  }
  std::vector<std::string> variants{written};
  if (written.empty() || written[0] != '/') return variants;

  const std::vector<std::string> parts = split(written);
  std::string leading;
  std::size_t literal = 0;
  // Built by append and push_back: GCC 12 at -O3 reports false overlaps (-Wrestrict) for "/" + string here.
  while (literal < parts.size() && !has_wildcard(parts[literal]))
    leading.append("/").append(unescape(parts[literal++]));
  const std::optional<std::string> canonical = resolve_path(leading.empty() ? "/" : leading);
  if (!canonical) return variants;
  std::string rebuilt = *canonical == "/" ? std::string() : glob_escape(*canonical);
  for (std::size_t i = literal; i < parts.size(); ++i) rebuilt.append("/").append(parts[i]);
  if (rebuilt.empty()) rebuilt.push_back('/');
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

std::vector<std::string> FsOwnScope::patterns() const {
  const std::lock_guard guard(lock_);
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
  if (has_parent_component(path)) return refused("unsafe path, it contains a parent-folder component: " + path);
  // Never resolved against the folder the host happened to start in.
  if (path[0] != '/') return refused("unsafe path, it is not absolute: " + path);

  FsPathCheck check;
  if (!open_without_links(path, check) && !walk(path, check)) return refused(forbidden_path_text(argument));
  const bool admitted = !matches_any(scope.deny, check.path) &&
                        (matches_any(scope.allow, check.path) || matches_any(own.patterns(), check.path));
  if (!admitted) return refused(forbidden_path_text(argument));
  return check;
}

}  // namespace morvane
