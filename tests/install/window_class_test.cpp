#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::Child;
using harness::TempHome;

struct ClassHint {
  std::string name;
  std::string klass;
};

ClassHint class_hint(::Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return {};
  ClassHint result{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  XFree(hint.res_name);
  XFree(hint.res_class);
  return result;
}

// A desktop ties a window to its launcher entry by the entry's StartupWMClass
// or, failing that, by the entry's file name; either way the dock and task
// switcher then show the entry's name and icon instead of the executable's.
TEST(InstalledApp, WindowReportsTheClassAndNameOfItsLauncherEntry) {
  TempHome home;
  const fs::path prefix = home.home() / "prefix";
  Child install({CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", prefix.string()}, home.environment(false));
  const auto installed = install.wait(60s);
  ASSERT_EQ(installed.code, 0) << installed.out << installed.err;

  fs::path entry_path;
  for (const auto& file : fs::directory_iterator(prefix / "share/applications")) entry_path = file.path();
  ASSERT_EQ(entry_path.extension(), ".desktop");
  const std::string id = entry_path.stem().string();

  // Read as a desktop reads it; the entry loads only when its Exec is found on PATH, here the prefix alone.
  g_setenv("PATH", (prefix / "bin").c_str(), TRUE);
  GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(entry_path.c_str());
  ASSERT_NE(entry, nullptr) << "the entry does not load or its Exec is not in the prefix";
  const std::string wm_class = g_desktop_app_info_get_startup_wm_class(entry) ?: "";
  char* executable_path = g_find_program_in_path(g_app_info_get_executable(G_APP_INFO(entry)));
  const std::string executable = executable_path ? executable_path : "";
  g_free(executable_path);
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(entry));
  ASSERT_TRUE(G_IS_THEMED_ICON(icon));
  const std::string icon_name = g_themed_icon_get_names(G_THEMED_ICON(icon))[0];
  g_object_unref(entry);

  EXPECT_EQ(icon_name, id);
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/128x128/apps" / (id + ".png")));
  ASSERT_FALSE(wm_class.empty());

  Child app({executable}, home.environment());
  harness::Display display;
  const auto window = display.wait_for_window("MORVANE", 60s);
  ASSERT_TRUE(window.has_value()) << app.wait(1s).err;

  const ClassHint hint = class_hint(display.get(), *window);
  EXPECT_EQ(hint.klass, wm_class);
  EXPECT_EQ(hint.name, id);

  display.request_close(*window);
  EXPECT_EQ(app.wait(30s).code, 0);
}

}  // namespace
