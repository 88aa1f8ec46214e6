#include "fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command_args.h"

namespace morvane {

namespace {

std::string system_error(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

FsPatterns patterns_for(const AccessAuthority& authority, const std::vector<CommandGrant>& grants) {
  FsPatterns patterns;
  for (const ResolvedScope& scope : {authority.grant_scope(grants), authority.plugin_scope("fs")}) {
    for (const ResolvedScopeItem& item : scope.allow) {
      patterns.allow.insert(patterns.allow.end(), item.paths.begin(), item.paths.end());
    }
    for (const ResolvedScopeItem& item : scope.deny) {
      patterns.deny.insert(patterns.deny.end(), item.paths.begin(), item.paths.end());
    }
  }
  return patterns;
}

Answer read_whole_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &raw_error)) {
    GErrorPtr error(raw_error);
    return Answer::error(error->message);
  }
  return Answer::raw(GBytesPtr(g_bytes_new_take(contents, length)));
}

Answer list_folder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), &closedir);
  if (!folder) return Answer::error(system_error("cannot read the folder", path, errno));
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  errno = 0;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (fstatat(dirfd(folder.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
      }
    }
    nlohmann::ordered_json item;
    item["name"] = name;
    item["isDirectory"] = type == DT_DIR;
    item["isFile"] = type == DT_REG;
    item["isSymlink"] = type == DT_LNK;
    entries.push_back(std::move(item));
  }
  if (errno != 0) return Answer::error(system_error("cannot read the folder", path, errno));
  return Answer::json_text(entries.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool write_all(int fd, const Bytes& contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t done = write(fd, contents.data() + written, contents.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  return true;
}

// The bytes to write: the raw body, or (through the message fallback) a JSON
// array of byte values.
std::optional<Bytes> body_bytes(const InvokeBody& body) {
  if (body.is_bytes) return body.bytes;
  if (!body.json.is_array()) return std::nullopt;
  Bytes bytes;
  bytes.reserve(body.json.size());
  for (const nlohmann::json& value : body.json) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
  }
  return bytes;
}

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(std::shared_ptr<FsOwnScope> own_scope) : own_scope_(std::move(own_scope)) {}

  std::string_view name() const override { return "fs"; }

  bool serves(std::string_view command) const override {
    return command == "read_file" || command == "read_text_file" || command == "write_text_file" ||
           command == "read_dir";
  }

  void handle(PluginCall call, Responder responder, PluginHost& host) override {
    const AccessAuthority* authority = &host.authority();
    host.workers().submit([call = std::move(call), responder = std::move(responder), authority,
                           own_scope = own_scope_]() mutable { responder.respond(run(call, *authority, *own_scope)); });
  }

 private:
  static Answer run(const PluginCall& call, const AccessAuthority& authority, const FsOwnScope& own_scope) {
    if (call.command == "write_text_file") return write_text_file(call, authority, own_scope);
    ArgReader args(call.command, call.body);
    const std::string path = args.string("path");
    if (args.failed()) return Answer::error(args.error());
    const FsPathCheck check = check_fs_path(path, patterns_for(authority, call.grants), own_scope);
    if (!check.admitted()) return Answer::error(check.error);
    if (call.command == "read_dir") return list_folder(check.path);
    return read_whole_file(check.path);
  }

  static Answer write_text_file(const PluginCall& call, const AccessAuthority& authority, const FsOwnScope& own_scope) {
    const auto header = call.headers.find("path");
    if (header == call.headers.end()) {
      return Answer::error(invalid_args_text(call.command, "path", "missing required header path"));
    }
    GCharPtr decoded(g_uri_unescape_string(header->second.c_str(), nullptr));
    if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr)) {
      return Answer::error(invalid_args_text(call.command, "path", "the path header is not a UTF-8 path"));
    }
    const std::optional<Bytes> contents = body_bytes(call.body);
    if (!contents) {
      return Answer::error(invalid_args_text(call.command, "data", "expected raw bytes or an array of byte values"));
    }
    // The options header is JSON or "undefined"; the defaults serve either way.
    const FsPathCheck check = check_fs_path(decoded.get(), patterns_for(authority, call.grants), own_scope);
    if (!check.admitted()) return Answer::error(check.error);
    const std::string failure = replace_file_contents(check.path, *contents);
    if (!failure.empty()) return Answer::error(failure);
    return Answer::value(nullptr);
  }

  std::shared_ptr<FsOwnScope> own_scope_;
};

}  // namespace

std::string replace_file_contents(const std::string& path, const Bytes& contents) {
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return system_error("cannot write", path, EISDIR);

  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr base(g_path_get_basename(path.c_str()));
  std::string temporary = std::string(folder.get()) + "/." + base.get() + ".XXXXXX";
  // A new file gets 0666 less the umask, as any newly created file.
  const int fd = g_mkstemp_full(temporary.data(), O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return system_error("cannot write", path, errno);

  bool ok = write_all(fd, contents);
  int error = ok ? 0 : errno;
  if (ok && exists && fchmod(fd, existing.st_mode & 07777) != 0) {
    ok = false;
    error = errno;
  }
  if (ok && fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    g_unlink(temporary.c_str());
    return system_error("cannot write", path, error);
  }
  const int folder_fd = open(folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return {};
}

std::unique_ptr<Plugin> make_fs_plugin(std::shared_ptr<FsOwnScope> own_scope) {
  return std::make_unique<FsPlugin>(std::move(own_scope));
}

}  // namespace morvane
