#include "url_launcher.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gate.h"
#include "temp_folder.h"
#include "worker_pool.h"

namespace {

using morvane::UrlLauncher;
using morvane::WorkerPool;

// The desktop's handler for https is an application the desktop asks over the
// session bus (a private one) to open an address: the launcher's calls come
// in on one connection, so they arrive in the order it made them.
constexpr char k_opener_id[] = "ru.morvane.TestOpener";
constexpr char k_opener_path[] = "/ru/morvane/TestOpener";
constexpr char k_opener_interface[] = R"(<node><interface name="org.freedesktop.Application">
  <method name="Activate"><arg type="a{sv}" direction="in"/></method>
  <method name="Open"><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <method name="ActivateAction"><arg type="s" direction="in"/><arg type="av" direction="in"/>
    <arg type="a{sv}" direction="in"/></method>
</interface></node>)";

void on_opener_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& opened = *static_cast<std::vector<std::string>*>(data);
  if (g_strcmp0(method, "Open") == 0) {
    GVariantIter* uris = nullptr;
    g_variant_get(parameters, "(as@a{sv})", &uris, nullptr);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) opened.emplace_back(uri);
    g_variant_iter_free(uris);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

class UrlLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    const auto& root = folder_.path();
    std::filesystem::create_directories(root / "data/applications");
    std::filesystem::create_directories(root / "config");
    std::ofstream(root / "data/applications" / (std::string(k_opener_id) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=/bin/false %u\nDBusActivatable=true\n"
           "MimeType=x-scheme-handler/https;\n";
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=" << k_opener_id << ".desktop\n";
    g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", (root / "none").c_str(), TRUE);
    g_setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), TRUE);
    // GLib reads these once per process: had it read them already, the
    // addresses would go to the user's own browser.
    ASSERT_EQ(std::string(g_get_user_data_dir()), (root / "data").string()) << "run this test in its own process";

    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    GError* error = nullptr;
    opener_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(opener_, nullptr) << error->message;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_opener_interface, nullptr);
    const GDBusInterfaceVTable vtable{on_opener_call, nullptr, nullptr, {}};
    const guint registered = g_dbus_connection_register_object(opener_, k_opener_path, node->interfaces[0], &vtable,
                                                               &opened_, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    ASSERT_NE(registered, 0u);
    GVariant* owned =
        g_dbus_connection_call_sync(opener_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", k_opener_id, 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(owned, nullptr) << error->message;
    guint reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    ASSERT_EQ(reply, 1u /* primary owner */);
  }

  void TearDown() override {
    if (opener_) g_object_unref(opener_);
    if (bus_) {
      g_test_dbus_down(bus_);
      g_object_unref(bus_);
    }
  }

  // Runs the calls to the opener until `count` addresses came, or 60 s passed.
  const std::vector<std::string>& opened_until(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (opened_.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10 * 1000);
    }
    return opened_;
  }

  TempFolder folder_{"url-launcher"};
  GTestDBus* bus_ = nullptr;
  GDBusConnection* opener_ = nullptr;
  std::vector<std::string> opened_;
};

// Addresses asked for while one waits to be opened line up behind it, four at
// most; what comes while the line is full is dropped, and the rest is opened
// in the order asked.
TEST_F(UrlLauncherTest, OpensTheAddressesInOrderAndDropsWhatComesWhileFourWait) {
  auto gate = std::make_shared<Gate>();
  WorkerPool pool;
  // Every worker busy: the launcher's job waits in the pool's queue while the addresses come.
  for (int i = 0; i < WorkerPool::k_threads; ++i) pool.submit([gate] { gate->pass(); });
  gate->wait_until_waiting(WorkerPool::k_threads);
  UrlLauncher launcher(pool);
  for (int i = 1; i <= 10; ++i) launcher.launch("https://example.com/" + std::to_string(i));
  gate->let_through();
  opened_until(4);
  // Asked for once the line is empty, the last address is opened after the
  // four: anything else the launcher still held would have come before it.
  launcher.launch("https://example.com/last");
  EXPECT_EQ(opened_until(5),
            (std::vector<std::string>{"https://example.com/1", "https://example.com/2", "https://example.com/3",
                                      "https://example.com/4", "https://example.com/last"}));
}

}  // namespace
