/*
 * Checks that link_status_text leaves printable addresses unchanged, even with userinfo before an
 * IP host or non-ASCII path letters. Control characters, invisible or direction-changing
 * characters and broken UTF-8 bytes become uppercase percent escapes.
 */
#include "link_status.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkStatus, ShowsTheAddressWithItsHiddenCharactersSpelledOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://good.example@127.0.0.1/x", "https://good.example@127.0.0.1/x"},
      {"https://example.ru/путь", "https://example.ru/путь"},
      // A right-to-left override and its kin would reorder what follows.
      {"https://good.example/\u202Egnp.exe", "https://good.example/%E2%80%AEgnp.exe"},
      {"https://a.example/\u200Bb\u2066c", "https://a.example/%E2%80%8Bb%E2%81%A6c"},
      {"https://a.example/\n\t", "https://a.example/%0A%09"},
      {"https://a.example/\xff", "https://a.example/%FF"},
      {"https://a.example/\xe2\x80", "https://a.example/%E2%80"},
  };
  // Streaming the input into the failure message names the case that failed.
  for (const auto& [uri, shown] : cases) EXPECT_EQ(morvane::link_status_text(uri), shown) << uri;
}

}  // namespace
