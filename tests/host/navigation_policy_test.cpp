#include "navigation_policy.h"

#include <gtest/gtest.h>

namespace {

using morvane::NavigationDecision;

TEST(NavigationPolicy, KeepsTheAppOnItsOwnOrigin) {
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
    SCOPED_TRACE(uri);
    EXPECT_EQ(morvane::classify_navigation(uri), expected);
  }
}

}  // namespace
