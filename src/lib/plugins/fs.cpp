/*
 * Serves the page's commands for reading files, listing folders and writing files. On the calling
 * thread, handle merges allow and deny path patterns from the call's grants and the plugin-wide fs
 * scope. It then submits a job to the worker pool that runs the command and answers. Each command
 * passes its path through check_fs_path before any file access. A write also checks the header
 * path, the body bytes and the write options, in that order.
 */
#include "fs.h"

#include "command_args.h"
#include "file_read.h"
#include "file_write.h"

namespace morvane {

namespace {

// The grant scope and the plugin-wide fs scope are merged in that order. Allow and deny lists are
// simply joined, and duplicates are kept.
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

// The bytes to write: the raw body, or (through the message fallback) a JSON
// array of byte values.
std::optional<Bytes> body_bytes(const InvokeBody& body) {
  // A raw body is used as it is. In a JSON array each element must be an integer from 0 to 255, so
  // [72, 105] gives "Hi". A 256, -1, 1.5 or string anywhere fails the whole body. An empty array
  // gives no bytes, and non-array JSON fails.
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

// The options header: JSON, or "undefined" (or anything that is not JSON) for
// none. An option the plugin does not carry out is refused rather than
// silently turned into a whole replace.
std::optional<WriteMode> write_mode(const PluginCall& call, std::string& refusal) {
  WriteMode mode;
  const auto header = call.headers.find("options");
  // With no header the mode keeps WriteMode's defaults.
  if (header == call.headers.end()) return mode;
  // Parsing throws nothing: malformed text yields a discarded value, which is not an object, so
  // the default mode is used.
  const nlohmann::json options = nlohmann::json::parse(header->second, nullptr, false);
  if (!options.is_object()) return mode;
  for (const auto& [key, value] : options.items()) {
    // Only these two keys map to fields. Any other, such as "truncate", refuses the whole call.
    bool* flag = key == "append" ? &mode.append : key == "createNew" ? &mode.create_new : nullptr;
    if (!flag) {
      refusal = invalid_args_text(call.command, "options",
                                  "the option `" + key + "` is not supported; only `append` and `createNew` are");
      return std::nullopt;
    }
    // A null value leaves that field at its default.
    if (value.is_null()) continue;
    if (!value.is_boolean()) {
      refusal = invalid_args_text(call.command, "options", "`" + key + "` must be a boolean");
      return std::nullopt;
    }
    *flag = value.get<bool>();
  }
  return mode;
}

// The path argument of a read or a listing, checked, handed to the work.
Answer with_checked_path(const PluginCall& call, const FsPatterns& patterns, const FsOwnScope& own_scope,
                         Answer (*work)(const FsPathCheck&, const std::string&)) {
  ArgReader args(call.command, call.body);
  const std::string path = args.string("path");
  if (args.failed()) return Answer::error(args.error());
  const FsPathCheck check = check_fs_path(path, patterns, own_scope);
  // A refused path is answered with the check's error, and the work never runs.
  if (!check.admitted()) return Answer::error(check.error);
  return work(check, path);
}

Answer read_file(const PluginCall& call, const FsPatterns& patterns, const FsOwnScope& own_scope) {
  return with_checked_path(call, patterns, own_scope, [](const FsPathCheck& check, const std::string& path) {
    FileContents read = read_regular_file(check, path);
    // A non-empty error means failure. On success the bytes are moved into a raw answer.
    return read.error.empty() ? Answer::raw(std::move(read.bytes)) : Answer::error(read.error);
  });
}

Answer read_dir(const PluginCall& call, const FsPatterns& patterns, const FsOwnScope& own_scope) {
  return with_checked_path(call, patterns, own_scope, [](const FsPathCheck& check, const std::string& path) {
    FolderEntries listed = list_folder(check, path);
    return listed.error.empty() ? Answer::json_text(std::move(listed.json)) : Answer::error(listed.error);
  });
}

Answer write_text_file(const PluginCall& call, const FsPatterns& patterns, const FsOwnScope& own_scope) {
  // The path comes from a percent-encoded header, since the body carries the bytes:
  // "%2Fhome%2Fu%2Fa.txt" decodes to "/home/u/a.txt".
  const auto header = call.headers.find("path");
  if (header == call.headers.end()) {
    return Answer::error(invalid_args_text(call.command, "path", "missing required header path"));
  }
  GCharPtr decoded(g_uri_unescape_string(header->second.c_str(), nullptr));
  // A bad escape, or a decoded path that is not UTF-8, is refused before the body is looked at.
  if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr)) {
    return Answer::error(invalid_args_text(call.command, "path", "the path header is not a UTF-8 path"));
  }
  const std::optional<Bytes> contents = body_bytes(call.body);
  if (!contents) {
    return Answer::error(invalid_args_text(call.command, "data", "expected raw bytes or an array of byte values"));
  }
  std::string refusal;
  const std::optional<WriteMode> mode = write_mode(call, refusal);
  if (!mode) return Answer::error(refusal);
  const std::string path = decoded.get();
  // The path is checked only after body and options parse, so a call with bad arguments never
  // reaches the file system.
  const FsPathCheck check = check_fs_path(path, patterns, own_scope);
  if (!check.admitted()) return Answer::error(check.error);
  const std::string failure = write_file(check, *contents, *mode, path);
  if (!failure.empty()) return Answer::error(failure);
  return Answer::value(nullptr);
}

using FsCommand = Answer (*)(const PluginCall&, const FsPatterns&, const FsOwnScope&);
// read_text_file shares read_file, so both answer with raw bytes.
constexpr NamedCommand<FsCommand> k_commands[] = {{"read_file", read_file},
                                                  {"read_text_file", read_file},
                                                  {"read_dir", read_dir},
                                                  {"write_text_file", write_text_file}};

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(std::shared_ptr<FsOwnScope> own_scope) : own_scope_(std::move(own_scope)) {}

  std::string_view name() const override { return "fs"; }
  bool serves(std::string_view command) const override { return find_command(k_commands, command) != nullptr; }

  // The job owns everything it uses, so quitting need not wait for it.
  void handle(PluginCall call, Responder responder, PluginHost& host) override {
    const FsCommand* command = find_command(k_commands, call.command);
    // An unknown command gets no answer.
    if (!command) return;
    // Scope patterns are resolved on the calling thread from the host's authority, and the job
    // receives them moved.
    FsPatterns patterns = patterns_for(host.authority(), call.grants);
    host.workers().submit(
        [command = *command, call = std::move(call), responder = std::move(responder), patterns = std::move(patterns),
         own_scope = own_scope_]() mutable { responder.respond(command(call, patterns, *own_scope)); });
  }

 private:
  std::shared_ptr<FsOwnScope> own_scope_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin(std::shared_ptr<FsOwnScope> own_scope) {
  return std::make_unique<FsPlugin>(std::move(own_scope));
}

}  // namespace morvane
