/*
 * Tests glob_match on plain text and check_url_scope on URLs. The table shows whole-text,
 * case-exact matching with ?, *, bracket classes negated by ! or ^, backslash escapes, a lone [
 * taken literally, and ? matching one UTF-8 character. The URL cases use the opener plugin's scope
 * from the command access table. Refusals must quote the URL and any named application.
 */
#include "glob_match.h"

#include <gtest/gtest.h>

#include "access_authority.h"
#include "opener.h"

namespace {

using namespace morvane;

TEST(GlobMatch, MatchesWholeTextsCaseExactly) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"ma?n", "main", true},
      {"ma?n", "man", false},
      {"*", "", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"win-[0-9]", "win-7", true},
      {"win-[!0-9]", "win-7", false},
      {"win-[^0-9]", "win-x", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"[", "[", true},
      {"?", "ж", true},
      {"?", "жж", false},
      {"окно-*", "окно-главное", true},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(UrlScope, AdmitsTheFourSchemesForTheDefaultApplication) {
  const AccessAuthority authority(build_command_access_table());
  const std::vector<ResolvedScope> scopes{authority.plugin_scope("opener")};
  struct Case {
    const char* url;
    std::optional<std::string> app;
    bool admitted;
  };
  // Only lowercase mailto, tel, https and http with something after the scheme pass, and only when
  // no application is named. A bare "https:", other schemes and upper-case schemes are refused.
  const Case cases[] = {
      {"mailto:team@example.com?subject=Hello%20there&body=Line%201%0ALine%202", std::nullopt, true},
      {"tel:+7 999 000-00-00", std::nullopt, true},
      {"https://example.com/docs/page?x=1#top", std::nullopt, true},
      {"http://127.0.0.1:8080/", std::nullopt, true},
      {"ftp://example.com/file", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
      {"HTTPS://EXAMPLE.COM/", std::nullopt, false},
      {"Mailto:team@example.com", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {"https:", std::nullopt, false},
      {"https://example.com/", std::string("firefox"), false},
  };
  for (const Case& c : cases) {
    const std::string refusal = check_url_scope(c.url, c.app, scopes);
    EXPECT_EQ(refusal.empty(), c.admitted) << c.url;
    if (!c.admitted) {
      EXPECT_NE(refusal.find(c.url), std::string::npos) << refusal;
      if (c.app) {
        EXPECT_NE(refusal.find(*c.app), std::string::npos) << refusal;
      }
    }
  }
}

TEST(UrlScope, DeniedPatternsWin) {
  ResolvedScope scope;
  scope.allow.push_back({{}, "https://*", std::nullopt});
  scope.deny.push_back({{}, "https://blocked.example/*", std::nullopt});
  // Both URLs match the https allow, so the second one's refusal shows that the deny pattern takes
  // precedence.
  EXPECT_TRUE(check_url_scope("https://ok.example/", std::nullopt, {scope}).empty());
  EXPECT_FALSE(check_url_scope("https://blocked.example/x", std::nullopt, {scope}).empty());
}

}  // namespace
