// Desktop services on the test's private session bus: notifications and the
// file manager, with the portal as the file manager's fallback.

#include <gtest/gtest.h>

#include "host_calls_support.h"

namespace {

using namespace host_calls;

// Interface for the fake notification service. The Notify arguments are in the standard order: app
// name, replace id, icon, summary, body, actions, hints, timeout. The test reads the recorded
// texts of a call at index 0 as the app name, 2 as the summary and 3 as the body. Those indexes
// match the four string arguments counted in order, with the numeric replace id left out.
const char* k_notifications_xml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method></interface></node>)";

const char* k_file_manager_xml = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface></node>)";

const char* k_portal_xml = R"(<node><interface name="org.freedesktop.portal.OpenURI">
  <method name="OpenDirectory">
    <arg type="s" direction="in"/><arg type="h" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/>
  </method></interface></node>)";

// GetCapabilities advertises "body" and "body-markup", so the receiving side interprets markup in
// bodies. The nullptr ends the string array for the ^as format. Every other method, which here
// means Notify, gets the fixed id 7 back.
GVariant* notification_replies(const std::string& method, GVariant*) {
  if (method == "GetCapabilities") {
    const char* capabilities[] = {"body", "body-markup", nullptr};
    return g_variant_new("(^as)", capabilities);
  }
  return g_variant_new("(u)", 7u);
}

TEST(HostCallsDbus, NotificationsReachTheServiceWithTheBodyEscaped) {
  FakeBusService service("org.freedesktop.Notifications", "/org/freedesktop/Notifications", k_notifications_xml,
                         &notification_replies);
  ASSERT_TRUE(service.owned());
  harness::TempHome home;
  // The page sends one notification through the web Notification API and one through the direct
  // command. The direct command resolves to null, and the permission query reports that permission
  // is granted.
  const nlohmann::json answer = probe_json(home, R"JS(
    new Notification("Проверка <b>", { body: "Тело & <i>курсив</i>" });
    const direct = await window.__HOST_INTERNALS__.invoke("plugin:notification|notify",
        { options: { title: "Второе", body: "x" } });
    return { direct, granted: await window.__HOST_INTERNALS__.invoke("plugin:notification|is_permission_granted") };
  )JS");
  ASSERT_FALSE(answer.is_null());
  EXPECT_EQ(answer["direct"], nullptr);
  EXPECT_EQ(answer["granted"], true);

  std::vector<FakeBusService::Call> notes;
  // Notify calls reach the fake service asynchronously. The recorded calls are re-scanned up to
  // 100 times, 100 ms apart, which is about ten seconds, until both notifications are in.
  for (int i = 0; i < 100 && notes.size() < 2; ++i) {
    notes.clear();
    for (const auto& call : service.calls()) {
      if (call.method == "Notify") notes.push_back(call);
    }
    if (notes.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(notes.size(), 2u);
  std::map<std::string, std::vector<std::string>> by_summary;
  // The notifications are keyed by summary, so the order in which they reach the service does not
  // matter.
  for (const auto& note : notes) by_summary[note.texts.at(2)] = note.texts;
  ASSERT_TRUE(by_summary.contains("Проверка <b>"));
  EXPECT_EQ(by_summary["Проверка <b>"][0], "MORVANE");
  // The summary keeps its "<b>" as plain text. In the body, where markup is advertised, &, < and >
  // arrive as entities.
  EXPECT_EQ(by_summary["Проверка <b>"][3], "Тело &amp; &lt;i&gt;курсив&lt;/i&gt;");
  ASSERT_TRUE(by_summary.contains("Второе"));
  EXPECT_EQ(by_summary["Второе"][3], "x");
}

TEST(HostCallsDbus, RevealAsksTheFileManager) {
  // ShowItems has no out arguments, so the handler answers with nullptr.
  FakeBusService manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", k_file_manager_xml,
                         [](const std::string&, GVariant*) -> GVariant* { return nullptr; });
  ASSERT_TRUE(manager.owned());
  harness::TempHome home;
  fs::create_directories(home.home() / "Рабочая папка");
  const nlohmann::json answer = probe_json(home, R"JS(
    return await window.__HOST_INTERNALS__.invoke("plugin:opener|reveal_item_in_dir",
        { paths: [HOME + "/Рабочая папка"] });
  )JS");
  // The page gets null back. The bus call is then awaited separately, for up to ten seconds.
  EXPECT_EQ(answer, nullptr);
  const std::optional<FakeBusService::Call> call = manager.wait_for("ShowItems", std::chrono::seconds(10));
  ASSERT_TRUE(call);
  // ShowItems takes URIs, so the expected first argument is the folder as a file URI built by
  // g_filename_to_uri. The unique_ptr releases that string with g_free.
  std::unique_ptr<gchar, decltype(&g_free)> uri(
      g_filename_to_uri((home.home() / "Рабочая папка").c_str(), nullptr, nullptr), &g_free);
  ASSERT_GE(call->texts.size(), 1u);
  EXPECT_EQ(call->texts[0], uri.get());
}

TEST(HostCallsDbus, RevealFallsBackToThePortal) {
  // Only the portal owns a name on this bus, and nothing owns FileManager1, so the reveal must
  // take the fallback. OpenDirectory answers with a request object path.
  FakeBusService portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", k_portal_xml,
                        [](const std::string&, GVariant*) -> GVariant* {
                          return g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t");
                        });
  ASSERT_TRUE(portal.owned());
  harness::TempHome home;
  fs::create_directories(home.home() / "work");
  const nlohmann::json answer = probe_json(home, R"JS(
    return await window.__HOST_INTERNALS__.invoke("plugin:opener|reveal_item_in_dir", { paths: [HOME + "/work"] })
        .then((value) => ({ ok: value }), (error) => ({ error }));
  )JS");
  // The .then turns a rejection into an {error} object, so a failure shows its message instead of
  // ending the probe.
  EXPECT_EQ(answer, (nlohmann::json{{"ok", nullptr}}));
  const std::optional<FakeBusService::Call> call = portal.wait_for("OpenDirectory", std::chrono::seconds(10));
  ASSERT_TRUE(call);
  // OpenDirectory receives the folder as a handle argument. The fake records a path for each
  // descriptor it is passed, and exactly one is expected, naming the folder.
  ASSERT_EQ(call->fd_paths.size(), 1u);
  EXPECT_EQ(call->fd_paths[0], (home.home() / "work").string());
}

}  // namespace
