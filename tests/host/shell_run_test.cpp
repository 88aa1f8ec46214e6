/*
 * Tests the desktop_shell_run command handler. Every call whose arguments parse is refused with
 * the same text. Otherwise arguments are checked in the order kind, script, cwd, and the first bad
 * one is named. Any other command name gets no answer at all, and ShellOutput must serialise to a
 * fixed compact form.
 */
#include "shell_run.h"

#include <gtest/gtest.h>

#include "command_handler.h"

namespace {

using namespace morvane;

const std::string k_refusal = "Shell-команды доступны только в Windows-сборке .exe.";

InvokeBody json_body(const char* text) {
  InvokeBody body;
  body.json = nlohmann::json::parse(text);
  return body;
}

TEST(ShellRun, RefusesEveryWellFormedCall) {
  const CommandHandler handler;
  // Any kind string and any script, including an empty one, parse; a null cwd is allowed and
  // unknown keys are ignored.
  for (const char* args :
       {R"({"kind":"powershell","script":"dir","cwd":"/tmp"})", R"({"kind":"bash","script":""})",
        R"({"kind":"ssh","script":"-p 22 host","cwd":null})", R"({"kind":"cmd","script":"x","extra":1})"}) {
    const std::optional<Answer> answer = handler.handle("desktop_shell_run", json_body(args));
    ASSERT_TRUE(answer) << args;
    EXPECT_FALSE(answer->ok()) << args;
    EXPECT_EQ(answer->text(), nlohmann::json(k_refusal).dump()) << args;
  }
}

TEST(ShellRun, NamesTheFirstBadArgument) {
  const CommandHandler handler;
  struct Case {
    const char* args;
    const char* key;
    const char* reason;
  };
  // Each message starts by naming the key and command, then gives the reason; a top-level array
  // lacks every key, so kind is reported first.
  const Case cases[] = {
      {R"({})", "kind", "missing required key kind"},
      {R"({"cwd":"/tmp"})", "kind", "missing required key kind"},
      {R"({"kind":null,"script":"x"})", "kind", "invalid type: null"},
      {R"({"kind":5,"script":"x"})", "kind", "invalid type: integer `5`"},
      {R"({"kind":"cmd","cwd":"/tmp"})", "script", "missing required key script"},
      {R"({"kind":"cmd","script":["a"]})", "script", "invalid type: sequence"},
      {R"({"kind":"cmd","script":"x","cwd":7})", "cwd", "invalid type: integer `7`"},
      {R"({"kind":"cmd","script":"x","cwd":{}})", "cwd", "invalid type: map"},
      {R"([1,2])", "kind", "missing required key kind"},
  };
  for (const Case& c : cases) {
    const std::optional<Answer> answer = handler.handle("desktop_shell_run", json_body(c.args));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok());
    const std::string text = nlohmann::json::parse(answer->text()).get<std::string>();
    EXPECT_EQ(text.find("invalid args `" + std::string(c.key) + "` for command `desktop_shell_run`"), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }

  InvokeBody bytes;
  bytes.is_bytes = true;
  bytes.bytes = {1, 2, 3};
  // A raw-bytes body cannot hold the argument object, so it fails on kind with a reason mentioning
  // the bytes payload.
  const std::string text = nlohmann::json::parse(handler.handle("desktop_shell_run", bytes)->text()).get<std::string>();
  EXPECT_NE(text.find("`kind`"), std::string::npos) << text;
  EXPECT_NE(text.find("bytes payload"), std::string::npos) << text;
}

TEST(ShellRun, DeclinesOtherCommands) {
  const CommandHandler handler;
  const InvokeBody body = json_body(R"({"kind":"cmd","script":"x"})");
  // The name must match exactly: a different case or a trailing space yields no answer rather than
  // an error.
  EXPECT_FALSE(handler.handle("Desktop_shell_run", body));
  EXPECT_FALSE(handler.handle("desktop_shell_run ", body));
  EXPECT_FALSE(handler.handle("plugin:fs|read_dir", body));
}

TEST(ShellOutput, IsWrittenCompactlyInOrder) {
  ShellOutput output{true, -3, "out \"q\"\n", "err"};
  // Fields are written compactly in the order ok, code, stdout, stderr, with quotes and newlines
  // escaped; a default ShellOutput gives false, zero and empty strings.
  EXPECT_EQ(to_json_text(output), R"({"ok":true,"code":-3,"stdout":"out \"q\"\n","stderr":"err"})");
  EXPECT_EQ(to_json_text(ShellOutput{}), R"({"ok":false,"code":0,"stdout":"","stderr":""})");
}

}  // namespace
