// The engine's own context menu and downloads, reached with real X input: the
// menu keeps what edits and copies, and nothing the engine downloads is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host_calls_support.h"

namespace {

using namespace host_calls;
using namespace std::chrono_literals;

// Plain text, a link, an image, a text field and a selected line, each at a known place.
constexpr const char* k_menu_page = R"JS(
  const cover = document.createElement('div');
  cover.style = 'position:fixed;inset:0;background:#fff;z-index:99998;font-size:30px';
  cover.innerHTML = `
    <a href="https://example.invalid/update.desktop" style="position:absolute;left:100px;top:100px">a link</a>
    <img style="position:absolute;left:100px;top:300px;width:100px;height:100px">
    <textarea style="position:absolute;left:700px;top:500px;width:300px;height:100px">some text</textarea>
    <p id="picked" style="position:absolute;left:100px;top:600px;margin:0">selected words</p>`;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 4;
  canvas.getContext('2d').fillRect(0, 0, 4, 4);
  cover.querySelector('img').src = canvas.toDataURL();
  document.body.append(cover);
  await cover.querySelector('img').decode();
  // Selected anew by its own right click: a click elsewhere may have dropped the selection.
  const picked = cover.querySelector('#picked');
  getSelection().selectAllChildren(picked);
  picked.addEventListener('mousedown', (event) => event.button === 2 && getSelection().selectAllChildren(picked));
  window.webkit.messageHandlers.probe.postMessage('ready');
  await (window.__held = new Promise(() => {}));
)JS";

std::set<std::string> parse_menu(const std::string& json) {
  std::set<std::string> items;
  for (const auto& item : nlohmann::json::parse(json)) items.insert(item.get<std::string>());
  return items;
}

TEST(WindowMenu, TheContextMenuOffersOnlyEditingAndCopying) {
  harness::TempHome home;
  harness::Display display;
  RunningProbe probe(home, k_menu_page);
  ASSERT_TRUE(probe.line("PROBE-NOTE ", 60s)) << probe.child().output_so_far();
  const auto app = display.wait_for_window("MORVANE", 10s);
  ASSERT_TRUE(app);
  const std::string id = std::to_string(*app);

  struct Place {
    const char* what;
    int x;
    int y;
  };
  const auto right_click = [&](const Place& place) {
    xdotool({"mousemove", "--sync", "--window", id, std::to_string(place.x), std::to_string(place.y), "click", "3"});
  };
  // The bare page first: it has nothing left to offer, so it shows no menu,
  // and the first menu printed is the link's.
  right_click({"page", 1000, 300});
  // Each menu is closed once it is shown: a menu still open would take the next click.
  const std::vector<Place> places{
      {"link", 130, 115}, {"image", 150, 350}, {"selection", 150, 615}, {"field", 800, 550}};
  std::vector<std::string> menus;
  for (const Place& place : places) {
    std::optional<std::string> menu;
    for (int tries = 0; tries < 6 && !menu; ++tries) {
      right_click(place);
      menu = probe.line("CONTEXT-MENU ", 5s, menus.size());
      if (!menu) std::fprintf(stderr, "no menu yet at the %s\n", place.what);
    }
    ASSERT_TRUE(menu) << place.what << "\n" << probe.child().output_so_far();
    menus.push_back(*menu);
    xdotool({"key", "Escape"});
  }
  EXPECT_EQ(parse_menu(menus[0]), (std::set<std::string>{"copy-link-to-clipboard"}));
  EXPECT_EQ(parse_menu(menus[1]), (std::set<std::string>{"copy-image-to-clipboard", "copy-image-url-to-clipboard"}));
  EXPECT_EQ(parse_menu(menus[2]), (std::set<std::string>{"copy"}));
  const std::set<std::string> field = parse_menu(menus[3]);
  for (const char* kept : {"cut", "copy", "paste", "select-all"}) EXPECT_TRUE(field.count(kept)) << kept << menus[3];

  const std::set<std::string> editing{"no-action",
                                      "cut",
                                      "copy",
                                      "paste",
                                      "paste-as-plain-text",
                                      "delete",
                                      "select-all",
                                      "input-methods",
                                      "unicode",
                                      "insert-emoji",
                                      "spelling-guess",
                                      "no-guesses-found",
                                      "ignore-spelling",
                                      "learn-spelling",
                                      "ignore-grammar"};
  for (const std::string& item : field) EXPECT_TRUE(editing.count(item)) << item;
  EXPECT_EQ(probe.line("CONTEXT-MENU ", 1s, 4), std::nullopt) << probe.child().output_so_far();
}

// The files below HOME, leaving out the web view's data and cache and the session's runtime folder.
std::vector<fs::path> files_of_the_user(const harness::TempHome& home) {
  std::vector<fs::path> files;
  for (auto entry = fs::recursive_directory_iterator(home.home()); entry != fs::recursive_directory_iterator();
       ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry.depth() == 0 && (name == ".local" || name == ".cache" || name == "runtime")) {
      entry.disable_recursion_pending();
      continue;
    }
    files.push_back(entry->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(WindowMenu, ADownloadTheEngineStartsIsCancelledAndNeverWritten) {
  harness::TempHome home;
  LoopbackListener listener;
  fs::create_directories(home.home() / "Downloads");
  const std::vector<fs::path> before = files_of_the_user(home);

  // The engine downloads what its own menu item asks for; the probe asks the same way.
  const fs::path script = home.home().parent_path() / "download-probe.js";
  std::ofstream(script) << "return true;";
  harness::Child probe({HOST_PROBE_EXE, script.string(), "--download", listener.url("/update.desktop")},
                       home.environment());
  const harness::ExitStatus status = probe.wait(60s);
  EXPECT_NE(status.out.find("DOWNLOAD failed\n"), std::string::npos) << status.out << status.err;
  EXPECT_NE(status.out.find("DOWNLOAD finished\n"), std::string::npos) << status.out << status.err;
  EXPECT_EQ(files_of_the_user(home), before);
}

}  // namespace
