// Addresses handed to the desktop's URL handler: the opener's command, the
// link-click script and navigations that would leave the app.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "host_calls_support.h"

namespace {

using namespace host_calls;

// Waits in the page until the handler has written `count` lines.
const char* k_wait_for_lines = R"JS(
  const waitForLines = async (count) => {
    for (let i = 0; i < 400; i += 1) {
      try {
        const text = new TextDecoder().decode(await I.invoke("plugin:fs|read_text_file", { path: HOME + "/opened.txt" }));
        if (text.split("\n").filter(Boolean).length >= count) return;
      } catch {}
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
)JS";

// Calls the opener's open_url command straight from the page, one address per scheme, and expects
// only the mailto, tel and https ones to be launched. An ftp or file address, an https address
// with its scheme in capitals and a request naming the program to use are all refused, and
// open_path is rejected outright.
TEST(HostCallsOpener, OpensOnlyGrantedAddressesWithTheDefaultHandler) {
  harness::TempHome home;
  // The handler script appends each address it is given to this file, which does not exist until
  // the first launch; until then lines_of reads it as an empty list.
  const fs::path opened = install_url_handler(home);
  // A resolved command need not mean the handler has written its line yet, so the script ends by
  // polling the file (up to 400 tries 50 ms apart, about 20 seconds) until the three granted
  // addresses are in.
  const nlohmann::json answer =
      probe_json(home, std::string("const I = window.__HOST_INTERNALS__;\n") + k_wait_for_lines + R"JS(
    const open = (url, extra = {}) => I.invoke("plugin:opener|open_url", { url, ...extra }).then(
        (value) => ({ ok: value }), (error) => ({ error }));
    const out = {};
    out.mail = await open("mailto:team@example.com?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82&body=a%20b");
    out.tel = await open("tel:+79990000000");
    out.https = await open("https://example.com/docs/page?q=1");
    out.ftp = await open("ftp://example.com/file");
    out.file = await open("file:///etc/passwd");
    out.capital = await open("HTTPS://EXAMPLE.COM/");
    out.named = await open("https://example.com/named", { with: "firefox" });
    out.reveal = await I.invoke("plugin:opener|open_path", { path: HOME }).catch((error) => error);
    await waitForLines(3);
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  // open_url resolves with no value, which the script's wrapper turns into {ok: null}.
  EXPECT_EQ(answer["mail"], (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(answer["tel"], (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(answer["https"], (nlohmann::json{{"ok", nullptr}}));
  // Each refused case must reject with the opener's refusal message; the key is printed so a
  // failure names its case.
  for (const char* key : {"ftp", "file", "capital", "named"}) {
    EXPECT_NE(answer[key]["error"].get<std::string>().find("not allowed to open url"), std::string::npos) << key;
  }
  // The refusal quotes the address as given, and for the named case the program that was asked
  // for.
  EXPECT_NE(answer["ftp"]["error"].get<std::string>().find("ftp://example.com/file"), std::string::npos);
  EXPECT_NE(answer["named"]["error"].get<std::string>().find("firefox"), std::string::npos);
  // open_path is stopped by the access list before the opener sees it, so the rejection is that
  // list's own message, returned by the catch as a plain string.
  EXPECT_EQ(answer["reveal"], "Command plugin:opener|open_path not allowed by ACL");

  const std::vector<std::string> lines = lines_of(opened);
  // A set ignores the order in which launches land, while exact strings check that the mailto
  // address reaches the handler with its percent escapes unchanged.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"mailto:team@example.com?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82&body=a%20b",
                                   "tel:+79990000000", "https://example.com/docs/page?q=1"}));
}

// Dispatches synthetic clicks on links and records, from a window listener added after the host's
// own, whether each click was already cancelled. A cancelled click whose address is in the file
// means the link-click script passed it to the opener instead of letting the web view open a
// window.
TEST(HostCallsOpener, LinkClicksThatWouldOpenAWindowGoToTheOpener) {
  harness::TempHome home;
  const fs::path opened = install_url_handler(home);
  // The last open_url call adds a seventh expected line, so waiting for seven covers the six click
  // launches and one made after them.
  const nlohmann::json answer =
      probe_json(home, std::string("const I = window.__HOST_INTERNALS__;\n") + k_wait_for_lines + R"JS(
    const cases = [
      { name: "blank https", href: "https://example.com/blank", target: "_blank" },
      { name: "ctrl http", href: "http://example.com/ctrl", ctrlKey: true },
      { name: "shift https", href: "https://example.com/shift", shiftKey: true },
      { name: "blank mailto", href: "mailto:a@example.com?subject=x", target: "_blank" },
      { name: "ctrl tel", href: "tel:+100", ctrlKey: true },
      { name: "inner element", href: "https://example.com/inner", target: "_blank", inner: true },
      { name: "alt", href: "https://example.com/alt", target: "_blank", altKey: true },
      { name: "meta", href: "https://example.com/meta", target: "_blank", metaKey: true },
      { name: "middle button", href: "https://example.com/middle", target: "_blank", button: 1 },
      { name: "file scheme", href: "file:///etc/hosts", target: "_blank" },
      { name: "plain click", href: "https://example.com/plain" },
      { name: "cancelled by the page", href: "https://example.com/cancelled", target: "_blank", cancel: true },
      { name: "no address", href: "", target: "_blank" },
    ];
    const seen = {};
    let current = null;
    // After the host's listener: note what it did, and keep the page here.
    window.addEventListener("click", (event) => {
      seen[current] = event.defaultPrevented;
      event.preventDefault();
    });
    for (const c of cases) {
      const link = document.createElement("a");
      if (c.href) link.href = c.href;
      if (c.target) link.target = c.target;
      const span = document.createElement("span");
      span.textContent = c.name;
      link.appendChild(span);
      if (c.cancel) link.addEventListener("click", (event) => event.preventDefault());
      document.body.appendChild(link);
      current = c.name;
      (c.inner ? span : link).dispatchEvent(new MouseEvent("click", {
        bubbles: true, cancelable: true, composed: true, button: c.button ?? 0,
        ctrlKey: !!c.ctrlKey, shiftKey: !!c.shiftKey, altKey: !!c.altKey, metaKey: !!c.metaKey }));
    }
    await I.invoke("plugin:opener|open_url", { url: "https://example.com/end" });
    await waitForLines(7);
    return seen;
  )JS");
  ASSERT_FALSE(answer.is_null());
  // New-window links (target _blank, Ctrl or Shift held) with a scheme the handler serves are
  // taken over, even when the click lands on an element inside the link.
  for (const char* handled : {"blank https", "ctrl http", "shift https", "blank mailto", "ctrl tel", "inner element"}) {
    EXPECT_EQ(answer[handled], true) << handled;
  }
  // These are left to the web view. The page-cancelled case is in neither list, because the page's
  // own handler sets its flag whatever the host does; only its absence from the file below shows
  // that it was not opened.
  for (const char* left : {"alt", "meta", "middle button", "file scheme", "plain click", "no address"}) {
    EXPECT_EQ(answer[left], false) << left;
  }
  const std::vector<std::string> lines = lines_of(opened);
  // Every taken-over click must appear, plus the closing direct call, and no address that was left
  // alone.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"https://example.com/blank", "http://example.com/ctrl", "https://example.com/shift",
                                   "mailto:a@example.com?subject=x", "tel:+100", "https://example.com/inner",
                                   "https://example.com/end"}));
}

// Drives the real window with xdotool. The page first makes navigations no user asked for, then
// stacks full-window targets that replace each other on each click. Only the three clicked
// launches may reach the handler, in click order.
TEST(HostCallsOpener, OnlyLinksTheUserFollowsAndNewWindowsGoToTheDesktop) {
  harness::TempHome home;
  const fs::path opened = install_url_handler(home);
  harness::Display display;
  // Passing true adds --keep-open, so the probe stays running after it answers and its window is
  // still there for the clicks.
  RunningProbe probe(home, R"JS(
    // Frames, scripted address changes, a refresh and a form post, all made
    // while the probe's own gesture lasts: none is a link the user follows.
    for (let i = 0; i < 100; i += 1) {
      const frame = document.createElement("iframe");
      frame.style.display = "none";
      frame.src = "https://example.com/frame-" + i;
      document.body.appendChild(frame);
    }
    location.href = "https://example.com/scripted";
    setTimeout(() => location.assign("https://example.com/later"), 0);
    const refresh = document.createElement("meta");
    refresh.httpEquiv = "refresh";
    refresh.content = "0;url=https://example.com/refresh";
    document.head.appendChild(refresh);
    const form = document.createElement("form");
    form.method = "post";
    form.action = "https://example.com/form";
    document.body.appendChild(form);
    form.submit();
    await new Promise((resolve) => setTimeout(resolve, 1000));

    // Then what the user clicks, one after another, over the whole page: a
    // link, a button that opens a window, a new-window link with Alt held
    // (which the link-click script leaves to the web view).
    const cover = "position:fixed;inset:0;z-index:99999;display:block;background:#fff";
    const link = document.createElement("a");
    link.href = "https://example.com/link";
    link.style.cssText = cover;
    const button = document.createElement("button");
    button.style.cssText = cover;
    const blank = document.createElement("a");
    blank.href = "https://example.com/new-window";
    blank.target = "_blank";
    blank.style.cssText = cover;
    link.addEventListener("click", () => setTimeout(() => link.replaceWith(button), 0));
    button.addEventListener("click", () => {
      window.open("https://example.com/window-open");
      setTimeout(() => button.replaceWith(blank), 0);
    });
    document.body.appendChild(link);
    return { page: location.href, bridge: typeof window.__HOST_INTERNALS__ };
  )JS",
                     true);
  const std::optional<nlohmann::json> answer = probe.answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  // The page is still the app's own index page and still has the bridge, so none of the scripted
  // navigations moved the app window elsewhere.
  EXPECT_EQ((*answer)["page"], "morvane://localhost/index.html");
  EXPECT_EQ((*answer)["bridge"], "object");
  const std::optional<Window> window = display.wait_for_window("MORVANE", std::chrono::seconds(30));
  ASSERT_TRUE(window);
  const std::string id = std::to_string(*window);

  // Polls up to 300 times, 50 ms apart (about 15 seconds), and returns whatever lines exist, so a
  // shortfall shows up in the final comparison rather than here.
  const auto wait_for_lines = [&](std::size_t count) {
    for (int i = 0; i < 300 && lines_of(opened).size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines_of(opened);
  };
  // Each click lands at the same point on whichever element covers the page. Waiting for its
  // launch before the next click gives the zero-delay swap time to put the next element in place.
  EXPECT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", id, "300", "300", "click", "1"}), 0);
  wait_for_lines(1);
  EXPECT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", id, "300", "300", "click", "1"}), 0);
  wait_for_lines(2);
  // Alt is held for this click only, so the new-window link goes through the web view's own path,
  // and its launch must still reach the handler.
  EXPECT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", id, "300", "300", "keydown", "alt", "click", "1",
                      "keyup", "alt"}),
            0);
  // The launches are made one at a time in order: once the last one is in,
  // anything the page did before would be too.
  const std::vector<std::string> lines = wait_for_lines(3);
  // An exact list: the order must match the clicks, and none of the frame, scripted, refresh or
  // form addresses may appear.
  EXPECT_EQ(lines, (std::vector<std::string>{"https://example.com/link", "https://example.com/window-open",
                                             "https://example.com/new-window"}));
  display.request_close(*window);
  EXPECT_EQ(probe.child().wait(std::chrono::seconds(30)).code, 0);
}

}  // namespace
