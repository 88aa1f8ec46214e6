/*
 * Tests how incoming IPC requests are checked. check_ipc_request sorts the method and headers into
 * a Verdict, keys_equal compares keys, command_from_path percent-decodes the command name, and
 * parse_bounded_json caps nesting depth while it parses. Each refusal case starts from
 * good_headers and drops or replaces one header, so a single fault decides the verdict.
 */
#include "ipc_request.h"

#include <gtest/gtest.h>

namespace {

using namespace morvane;
using Verdict = IpcRequestCheck::Verdict;

// A 32-character key; no refusal reason may contain it.
const std::string k_key = "0123456789abcdef0123456789abcdef";

Headers good_headers() {
  // Host-Callback is 4294967295, the largest value the check must still accept.
  return {{"Host-Invoke-Key", k_key},
          {"Origin", "morvane://localhost"},
          {"Host-Callback", "4294967295"},
          {"Host-Error", "17"},
          {"Content-Type", "application/json"}};
}

TEST(IpcRequest, AcceptsAWellFormedCall) {
  const IpcRequestCheck check = check_ipc_request("POST", good_headers(), k_key);
  EXPECT_EQ(check.verdict, Verdict::call);
  // The same headers with lower-case names must also pass, so header names are matched without
  // regard to case.
  Headers lower;
  for (const auto& [name, value] : good_headers()) {
    std::string lowered = name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower.emplace(lowered, value);
  }
  EXPECT_EQ(check_ipc_request("POST", lower, k_key).verdict, Verdict::call);
}

TEST(IpcRequest, RefusesWhatIsNotACall) {
  struct Case {
    const char* name;
    const char* method;
    const char* drop;    // header left out
    const char* header;  // header replaced
    const char* value;
    Verdict verdict;
  };
  // The method must be exactly POST, and OPTIONS is a preflight. A missing, short, empty or
  // one-character-off key is wrong_key. Host-Callback must be a whole number from 0 to 4294967295,
  // so 4294967296 is one too many. Host-Error must be a non-empty whole number; anything else is
  // malformed.
  const Case cases[] = {
      {"preflight", "OPTIONS", nullptr, nullptr, nullptr, Verdict::preflight},
      {"get", "GET", nullptr, nullptr, nullptr, Verdict::bad_method},
      {"put", "PUT", nullptr, nullptr, nullptr, Verdict::bad_method},
      {"lowercase post", "post", nullptr, nullptr, nullptr, Verdict::bad_method},
      {"no key", "POST", "Host-Invoke-Key", nullptr, nullptr, Verdict::wrong_key},
      {"wrong key", "POST", nullptr, "Host-Invoke-Key", "0123456789abcdef0123456789abcdee", Verdict::wrong_key},
      {"short key", "POST", nullptr, "Host-Invoke-Key", "0123", Verdict::wrong_key},
      {"empty key", "POST", nullptr, "Host-Invoke-Key", "", Verdict::wrong_key},
      {"no origin", "POST", "Origin", nullptr, nullptr, Verdict::malformed},
      {"no callback", "POST", "Host-Callback", nullptr, nullptr, Verdict::malformed},
      {"no error", "POST", "Host-Error", nullptr, nullptr, Verdict::malformed},
      {"callback text", "POST", nullptr, "Host-Callback", "abc", Verdict::malformed},
      {"callback negative", "POST", nullptr, "Host-Callback", "-1", Verdict::malformed},
      {"callback too big", "POST", nullptr, "Host-Callback", "4294967296", Verdict::malformed},
      {"error fraction", "POST", nullptr, "Host-Error", "1.5", Verdict::malformed},
      {"error empty", "POST", nullptr, "Host-Error", "", Verdict::malformed},
  };
  for (const Case& c : cases) {
    Headers headers = good_headers();
    if (c.drop) headers.erase(c.drop);
    if (c.header) headers[c.header] = c.value;
    const IpcRequestCheck check = check_ipc_request(c.method, headers, k_key);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    EXPECT_EQ(check.reason.find(k_key), std::string::npos) << c.name;
  }
}

TEST(IpcRequest, ComparesKeysWhole) {
  EXPECT_TRUE(keys_equal(k_key, k_key));
  // A prefix, an extension, an empty key and a first-byte difference all fail, so length and every
  // position count.
  EXPECT_FALSE(keys_equal(k_key.substr(0, 31), k_key));
  EXPECT_FALSE(keys_equal(k_key + "0", k_key));
  EXPECT_FALSE(keys_equal("", k_key));
  std::string first_differs = k_key;
  first_differs[0] = 'X';
  EXPECT_FALSE(keys_equal(first_differs, k_key));
}

TEST(IpcRequest, DecodesTheCommandFromThePath) {
  // The leading slash is dropped and %XX sequences are decoded. A bare slash, empty text, %FF as
  // invalid UTF-8, an encoded NUL and bad hex all give no command.
  EXPECT_EQ(command_from_path("/plugin%3Afs%7Cread_dir"), std::optional<std::string>("plugin:fs|read_dir"));
  EXPECT_EQ(command_from_path("/desktop_shell_run"), std::optional<std::string>("desktop_shell_run"));
  EXPECT_EQ(command_from_path("/%D0%BA"), std::optional<std::string>("к"));
  EXPECT_FALSE(command_from_path("/"));
  EXPECT_FALSE(command_from_path(""));
  EXPECT_FALSE(command_from_path("/%FF"));
  EXPECT_FALSE(command_from_path("/%00x"));
  EXPECT_FALSE(command_from_path("/%zz"));
}

}  // namespace

namespace {

// Wraps inner in levels pairs of brackets; for example, nested(2) is "[[1]]".
std::string nested(int levels, const std::string& inner = "1") {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(IpcRequest, JsonNestingIsBoundedWhileItIsRead) {
  // Exactly k_max_nesting levels is accepted and round-trips through dump.
  const BoundedJson at_limit = parse_bounded_json(nested(k_max_nesting));
  EXPECT_FALSE(at_limit.too_deep);
  EXPECT_EQ(at_limit.value.dump(), nested(k_max_nesting));

  const BoundedJson one_more = parse_bounded_json(nested(k_max_nesting + 1));
  EXPECT_TRUE(one_more.too_deep);

  // Deep enough to overflow the stack of any recursive copy or dump.
  const BoundedJson hostile = parse_bounded_json(R"({"cmd":"x","callback":1,"payload":)" + nested(1000000) + "}");
  EXPECT_TRUE(hostile.too_deep);
  ASSERT_TRUE(hostile.value.is_object());
  EXPECT_EQ(hostile.value["cmd"], "x");
  EXPECT_EQ(hostile.value["callback"], 1);
  // What is kept of the payload is only its outer levels.
  EXPECT_LE(hostile.value["payload"].dump().size(), 2u * k_max_nesting);

  const BoundedJson objects = parse_bounded_json(R"({"a":{"b":[{"c":null}]},"d":"e"})");
  EXPECT_FALSE(objects.too_deep);
  EXPECT_EQ(objects.value["d"], "e");
  // Truncated JSON gives a discarded value instead of throwing.
  EXPECT_TRUE(parse_bounded_json("[1,").value.is_discarded());
}

}  // namespace
