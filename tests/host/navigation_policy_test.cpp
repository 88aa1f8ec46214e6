/*
 * Tests the two navigation rules. classify_navigation sorts an address by scheme and host alone,
 * and decide_navigation also weighs who started the navigation and how. Together the tables
 * require that the app's own page stays only when the host loads that exact page or reloads it.
 * Web, mail and phone addresses go to the desktop only from a real user click or a new window, and
 * everything else is ignored.
 */
#include "navigation_policy.h"

#include <gtest/gtest.h>

namespace {

using morvane::NavigationDecision;

TEST(NavigationPolicy, KeepsTheAppOnItsOwnOrigin) {
  // Scheme and host compare without regard to case, but the host must be exactly localhost: a port
  // or userinfo makes an own-scheme address ignored. Only http, https, mailto and tel are handed
  // out; file, about, javascript, data, ftp, the IPC scheme and an empty string are all ignored.
  const std::pair<const char*, NavigationDecision> cases[] = {
      {"morvane://localhost/index.html", NavigationDecision::stay},
      {"morvane://localhost/", NavigationDecision::stay},
      {"MORVANE://LOCALHOST/assets/x.js", NavigationDecision::stay},
      {"morvane://evil.example/index.html", NavigationDecision::ignore},
      {"morvane://localhost:8080/index.html", NavigationDecision::ignore},
      {"morvane://user@localhost/index.html", NavigationDecision::ignore},
      {"https://example.com/docs", NavigationDecision::open_externally},
      {"http://127.0.0.1:8080/", NavigationDecision::open_externally},
      {"HTTPS://EXAMPLE.COM/", NavigationDecision::open_externally},
      {"mailto:someone@example.com?subject=Hi", NavigationDecision::open_externally},
      {"tel:+79990000000", NavigationDecision::open_externally},
      {"file:///etc/passwd", NavigationDecision::ignore},
      {"about:blank", NavigationDecision::ignore},
      {"javascript:alert(1)", NavigationDecision::ignore},
      {"data:text/html,<b>x</b>", NavigationDecision::ignore},
      {"ftp://example.com/", NavigationDecision::ignore},
      {"morvane-ipc://localhost/x", NavigationDecision::ignore},
      {"", NavigationDecision::ignore},
  };
  for (const auto& [uri, expected] : cases) {
    // Attaches the address to any failure inside the loop, since the expectation alone would print
    // only the enum values.
    SCOPED_TRACE(uri);
    EXPECT_EQ(morvane::classify_navigation(uri), expected);
  }
}

TEST(NavigationPolicy, OnlyTheHostOrAReloadLoadsThePageAndOnlyTheUserReachesTheDesktop) {
  using morvane::NavigationRequest;
  // The app's entry page passed to decide_navigation; a stay needs the request to match it, and a
  // fragment on a reload still matches while a query does not.
  constexpr std::string_view page = "morvane://localhost/index.html";
  struct Case {
    const char* name;
    NavigationRequest request;
    NavigationDecision expected;
  };
  // Flags left out of the designated initializers stay false, so each case turns on only the
  // signals it names. An external address needs both user_gesture and link_clicked, or new_window;
  // either click flag alone is ignored. A new window never keeps the app's page, and the scheme is
  // still filtered, so a file address is ignored even when clicked or opened in a new window.
  const Case cases[] = {
      {"the host loads its page", {.uri = page, .own_load = true}, NavigationDecision::stay},
      {"a reload", {.uri = page, .reload = true}, NavigationDecision::stay},
      {"a reload with a fragment",
       {.uri = "morvane://localhost/index.html#x", .reload = true},
       NavigationDecision::stay},
      {"the page by a link", {.uri = page, .user_gesture = true, .link_clicked = true}, NavigationDecision::ignore},
      {"a relative link",
       {.uri = "morvane://localhost/notes.md", .user_gesture = true, .link_clicked = true},
       NavigationDecision::ignore},
      {"the root",
       {.uri = "morvane://localhost/", .user_gesture = true, .link_clicked = true},
       NavigationDecision::ignore},
      {"the page with a query",
       {.uri = "morvane://localhost/index.html?a", .reload = true},
       NavigationDecision::ignore},
      {"a frame of the app's origin", {.uri = "morvane://localhost/index.html?frame"}, NavigationDecision::ignore},
      {"another page loaded by the host",
       {.uri = "morvane://localhost/other.html", .own_load = true},
       NavigationDecision::ignore},
      {"a new window of the app", {.new_window = true, .uri = page}, NavigationDecision::ignore},
      {"a followed link",
       {.uri = "https://example.com/", .user_gesture = true, .link_clicked = true},
       NavigationDecision::open_externally},
      {"a link clicked by a script", {.uri = "https://example.com/", .link_clicked = true}, NavigationDecision::ignore},
      {"a scripted change in a gesture",
       {.uri = "https://example.com/", .user_gesture = true},
       NavigationDecision::ignore},
      {"a refresh or a frame", {.uri = "https://example.com/"}, NavigationDecision::ignore},
      {"a new window", {.new_window = true, .uri = "mailto:a@example.com"}, NavigationDecision::open_externally},
      {"a new window elsewhere", {.new_window = true, .uri = "file:///etc/passwd"}, NavigationDecision::ignore},
      {"a followed file link",
       {.uri = "file:///etc/passwd", .user_gesture = true, .link_clicked = true},
       NavigationDecision::ignore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(morvane::decide_navigation(c.request, page), c.expected);
  }
}

}  // namespace
