/*
 * Drives Router::dispatch end to end with the fs and path plugins and the command handler. Each
 * call builds a HostCall and passes a Responder wrapping a RecordingSink. It then spins the
 * default GLib main context until the sink fires, because fs work runs on worker threads and its
 * answer comes back through that context. The shared FsOwnScope holds what the user picked, so
 * tests grant files or folders before the fs plugin will touch them.
 */
#include "router.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fs.h"
#include "path.h"
#include "temp_folder.h"

namespace {

using namespace morvane;
namespace fs = std::filesystem;

struct Outcome {
  bool done = false;
  bool ok = false;
  std::string text;
  std::string bytes;
};

class RecordingSink final : public AnswerSink {
 public:
  explicit RecordingSink(Outcome& outcome) : outcome_(outcome) {}
  // Byte answers are copied out of the GBytes by size, so embedded zero bytes survive; every other
  // kind keeps its JSON text.
  void deliver(Answer answer) override {
    outcome_.done = true;
    outcome_.ok = answer.ok();
    if (answer.kind() == Answer::Kind::bytes) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(answer.bytes(), &size));
      outcome_.bytes.assign(data, size);
    } else {
      outcome_.text = answer.text();
    }
  }

 private:
  Outcome& outcome_;
};

// A minimal PluginHost with no window, a default package identity and its own WorkerPool for the
// plugins' jobs.
class TestHost final : public PluginHost {
 public:
  explicit TestHost(const AccessAuthority& authority) : authority_(authority) {}
  GtkWindow* window() const override { return nullptr; }
  const AccessAuthority& authority() const override { return authority_; }
  const PackageIdentity& package() const override { return package_; }
  WorkerPool& workers() override { return workers_; }

 private:
  const AccessAuthority& authority_;
  PackageIdentity package_;
  WorkerPool workers_;
};

// The routed calls as the web client makes them, with the fs plugin working
// off this (GUI) thread.
class RouterTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so authority_ and host_ exist before router_ takes
  // them by reference. picked_ is shared into the fs plugin while the test keeps a pointer to
  // grant paths later.
  RouterTest()
      : authority_(build_command_access_table()),
        host_(authority_),
        picked_(std::make_shared<FsOwnScope>()),
        router_(plugins(picked_), std::make_unique<CommandHandler>(), authority_, host_) {}

  static std::vector<std::unique_ptr<Plugin>> plugins(std::shared_ptr<FsOwnScope> picked) {
    std::vector<std::unique_ptr<Plugin>> list;
    list.push_back(make_fs_plugin(std::move(picked)));
    list.push_back(make_path_plugin());
    return list;
  }

  void SetUp() override {
    // The test thread must own the default main context, because call iterates it to receive the
    // answers.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
  }
  void TearDown() override { g_main_context_release(g_main_context_default()); }

  Outcome call(const std::string& command, InvokeBody body, Headers headers = {},
               CallOrigin origin = {OriginKind::local, {}}) {
    Outcome outcome;
    HostCall host_call{command, std::move(body), std::move(headers), std::move(origin), "main", "main"};
    router_.dispatch(std::move(host_call), Responder(std::make_unique<RecordingSink>(outcome)));
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    return outcome;
  }

  static InvokeBody json(const nlohmann::json& value) { return InvokeBody{false, value, {}}; }
  static std::string error_text(const Outcome& outcome) {
    // Errors arrive as a JSON string; an ok outcome maps to a marker that no expected error
    // equals.
    return outcome.ok ? std::string("(ok)") : nlohmann::json::parse(outcome.text).get<std::string>();
  }

  AccessAuthority authority_;
  TestHost host_;
  std::shared_ptr<FsOwnScope> picked_;
  Router router_;
  TempFolder temp_{"router"};
  fs::path folder_;
};

TEST_F(RouterTest, RefusesAndReportsUnknownCommands) {
  struct Case {
    const char* command;
    std::string error;
  };
  // Some commands fail the access check, others get past it but are not found, and case matters:
  // only the exact lowercase shell command reaches the command handler, which answers with its
  // refusal text.
  const Case cases[] = {
      {"plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:fs|remove", "Command plugin:fs|remove not allowed by ACL"},
      {"plugin:dialog|confirm", "Command plugin:dialog|confirm not allowed by ACL"},
      {"plugin:fs|scope-app-index", "command scope-app-index not found"},
      {"plugin:app|version", "command version not found"},
      {"plugin:path|normalize", "command normalize not found"},
      {"Desktop_shell_run", "command Desktop_shell_run not found"},
      {"desktop_shell_run", "Shell-команды доступны только в Windows-сборке .exe."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(call(c.command, json({{"kind", "cmd"}, {"script", "x"}, {"path", "/tmp"}}))), c.error)
        << c.command;
  }
  // The same command from a remote origin is stopped by the access check before the handler sees
  // it.
  EXPECT_EQ(error_text(call("desktop_shell_run", json({{"kind", "cmd"}, {"script", "x"}}), {},
                            {OriginKind::remote, "https://example.com/"})),
            "Command desktop_shell_run not allowed by ACL");
}

TEST_F(RouterTest, JoinsPaths) {
  const Outcome joined = call("plugin:path|join", json({{"paths", {"/home/u/project", "src"}}}));
  ASSERT_TRUE(joined.ok);
  // The answer is JSON text, hence the quotes around the joined path.
  EXPECT_EQ(joined.text, "\"/home/u/project/src\"");
  EXPECT_EQ(join_path({"/a/", "b"}), "/a/b");
  // A leading slash on a later part does not restart the path, and an empty first part adds no
  // separator.
  EXPECT_EQ(join_path({"/a/", "/b"}), "/a/b");
  EXPECT_EQ(join_path({"", "b", "c"}), "b/c");
  EXPECT_NE(error_text(call("plugin:path|join", json({{"paths", "/a"}}))).find("`paths`"), std::string::npos);
}

TEST_F(RouterTest, ReadsOnlyPickedFilesAsBytes) {
  const fs::path file = folder_ / "attachment.bin";
  std::ofstream(file, std::ios::binary) << std::string("\0\x01\xff", 3);
  // Until the file is added to the picked scope, reading it is refused with its path.
  EXPECT_EQ(error_text(call("plugin:fs|read_file", json({{"path", file.string()}}))),
            "forbidden path: " + file.string());
  picked_->add_file(file.string());
  const Outcome read = call("plugin:fs|read_file", json({{"path", file.string()}}));
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(read.bytes, std::string("\0\x01\xff", 3));
  const Outcome missing = call("plugin:fs|read_file", json({{"path", 42}}));
  EXPECT_NE(error_text(missing).find("invalid args `path` for command `read_file`"), std::string::npos);
}

TEST_F(RouterTest, WritesFromHeadersAndBytes) {
  picked_->add_folder(folder_.string(), false);
  const fs::path target = folder_ / "таблица.csv";
  gchar* encoded = g_uri_escape_string(target.c_str(), nullptr, FALSE);
  const std::string path_header = encoded;
  g_free(encoded);

  // A raw-bytes body carries the contents while the path travels URL-encoded in a header, so a
  // non-ASCII name gets through; the literal options value undefined is accepted.
  InvokeBody bytes{true, {}, {0xEF, 0xBB, 0xBF, 'a', ';', 'b'}};
  const Outcome written = call("plugin:fs|write_text_file", bytes, {{"path", path_header}, {"options", "undefined"}});
  ASSERT_TRUE(written.ok) << written.text;
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "\xEF\xBB\xBF"
            "a;b");

  // Through the message fallback the bytes arrive as a JSON array.
  const Outcome from_array =
      call("plugin:fs|write_text_file", json(nlohmann::json::array({104, 105})), {{"path", path_header}});
  ASSERT_TRUE(from_array.ok) << from_array.text;
  std::ifstream again(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "hi");

  EXPECT_NE(error_text(call("plugin:fs|write_text_file", bytes)).find("`path`"), std::string::npos);
  // A missing path header and one whose escapes give no usable path are both reported against
  // `path`.
  EXPECT_NE(error_text(call("plugin:fs|write_text_file", bytes, {{"path", "%FF%FE"}})).find("`path`"),
            std::string::npos);
  EXPECT_FALSE(call("plugin:fs|write_text_file", json({{"text", "x"}}), {{"path", path_header}}).ok);
  // A JSON body must be an array of numbers that fit in a byte; an object or 300 is rejected.
  EXPECT_FALSE(call("plugin:fs|write_text_file", json(nlohmann::json::array({300})), {{"path", path_header}}).ok);
  EXPECT_EQ(error_text(call("plugin:fs|write_text_file", bytes, {{"path", "/etc/morvane-test"}})),
            "forbidden path: /etc/morvane-test");
}

TEST_F(RouterTest, ListsAPickedFolder) {
  picked_->add_folder(folder_.string(), false);
  fs::create_directory(folder_ / "sub");
  std::ofstream(folder_ / "file.txt") << "x";
  fs::create_symlink(folder_ / "sub", folder_ / "link");
  const Outcome listed = call("plugin:fs|read_dir", json({{"path", folder_.string()}}));
  ASSERT_TRUE(listed.ok) << listed.text;
  std::map<std::string, std::string> entries;
  for (const auto& entry : nlohmann::json::parse(listed.text)) {
    ASSERT_EQ(entry.size(), 4u);
    entries[entry["name"]] =
        std::string(entry["isDirectory"] ? "d" : "") + (entry["isFile"] ? "f" : "") + (entry["isSymlink"] ? "l" : "");
  }
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"file.txt", "f"}, {"link", "l"}, {"sub", "d"}}));
  // Entries have exactly four keys with name first, and a symlink to a folder reports only
  // isSymlink, so links are not followed.
  EXPECT_EQ(listed.text.find("{\"name\""), 1u);
}

}  // namespace
