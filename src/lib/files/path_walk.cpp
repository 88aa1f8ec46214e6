#include "path_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace morvane {

namespace {

constexpr int k_max_links = 40;

constexpr int k_path_flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The target of the link `name` names in `folder`: a path (AT_FDCWD), or ""
// for the link that `folder` itself is.
std::optional<std::string> read_link(int folder, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(folder, name, target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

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
      std::optional<std::string> target = read_link(next.get(), "");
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

bool node_status(const FsPathCheck& check, struct stat& status) {
  if (check.node_status) {
    status = *check.node_status;
    return true;
  }
  return fstat(check.node.get(), &status) == 0;
}

UniqueFd reopen_node(const FsPathCheck& target, const struct stat& walked, int flags, struct stat& opened) {
  UniqueFd fd(openat(target.folder.get(), target.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  if (fstat(fd.get(), &opened) != 0) return {};
  if (opened.st_dev != walked.st_dev || opened.st_ino != walked.st_ino) {
    errno = ESTALE;
    return {};
  }
  return fd;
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
      std::optional<std::string> target = read_link(AT_FDCWD, candidate.c_str());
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

}  // namespace morvane
