/*
 * Checks and decodes the parts of a channel request: the method, the invoke key, the two callback
 * ids and the command name in the path. It also parses JSON while refusing to build values past a
 * depth limit, and gives the error texts for bodies that are not taken.
 */
#include "ipc_request.h"

#include <charconv>

#include "gobject_ptr.h"

namespace morvane {

namespace {

const std::string* header(const Headers& headers, std::string_view name) {
  const auto found = headers.find(name);
  return found == headers.end() ? nullptr : &found->second;
}

}  // namespace

bool keys_equal(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  // Every byte pair is compared and the differences OR-ed together, with no early exit once the
  // lengths match.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

BoundedJson parse_bounded_json(std::string_view text) {
  BoundedJson parsed;
  using Event = nlohmann::json::parse_event_t;
  const nlohmann::json::parser_callback_t keep_shallow = [&parsed](int depth, Event event, nlohmann::json&) {
    const bool opens = event == Event::object_start || event == Event::array_start;
    // A container at depth d is the (d+1)th level; values sit in their container's level.
    if (depth < k_max_nesting || (depth == k_max_nesting && !opens)) return true;
    parsed.too_deep = true;
    return false;
  };
  // Exceptions are off, so malformed text gives a discarded value instead of throwing; the
  // callback captures parsed by reference, and parsed lives past the parse.
  parsed.value = nlohmann::json::parse(text.begin(), text.end(), keep_shallow, false);
  return parsed;
}

std::string too_deep_text() { return "the arguments nest deeper than " + std::to_string(k_max_nesting) + " levels"; }

std::string too_large_text(std::size_t cap) {
  // Whole MiB, rounded down: the 32 MiB JSON cap reads "32 MiB".
  return "the call is larger than " + std::to_string(cap / (1024 * 1024)) + " MiB";
}

std::string broken_body_text() { return "the call's body did not arrive whole"; }

std::optional<std::uint32_t> parse_callback_id(std::string_view text) {
  std::uint32_t id = 0;
  if (text.empty()) return std::nullopt;
  // from_chars takes no sign or spaces, and trailing text or a value above 4294967295 gives none:
  // "7" gives 7, while "7x" and "-1" give none.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

IpcRequestCheck check_ipc_request(std::string_view method, const Headers& headers, std::string_view invoke_key) {
  IpcRequestCheck check;
  // A preflight is answered before the key check, as a CORS preflight does not carry the page's
  // custom headers.
  if (method == "OPTIONS") {
    check.verdict = IpcRequestCheck::Verdict::preflight;
    return check;
  }
  if (method != "POST") {
    check.verdict = IpcRequestCheck::Verdict::bad_method;
    check.reason = "method " + std::string(method) + " not allowed";
    return check;
  }
  // The key is checked before the other headers, so a request without one is reported as a wrong
  // key, not as malformed.
  const std::string* key = header(headers, "Host-Invoke-Key");
  if (!key || !keys_equal(*key, invoke_key)) {
    check.verdict = IpcRequestCheck::Verdict::wrong_key;
    check.reason = key ? "wrong Host-Invoke-Key" : "missing Host-Invoke-Key";
    return check;
  }
  for (std::string_view name : {"Origin", "Host-Callback", "Host-Error"}) {
    // A missing header leaves the verdict at its default, malformed.
    if (!header(headers, name)) {
      check.reason = "missing header " + std::string(name);
      return check;
    }
  }
  if (!parse_callback_id(*header(headers, "Host-Callback")) || !parse_callback_id(*header(headers, "Host-Error"))) {
    check.reason = "callback ids must be numbers";
    return check;
  }
  check.verdict = IpcRequestCheck::Verdict::call;
  return check;
}

std::optional<std::string> command_from_path(std::string_view path) {
  // One leading slash is dropped, so a bare "/" leaves nothing and gives none; "/a%20b" decodes to
  // "a b".
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  if (path.empty()) return std::nullopt;
  GCharPtr decoded(g_uri_unescape_string(std::string(path).c_str(), nullptr));
  // A null from the decoder, or decoded text that is not UTF-8, gives none.
  if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr)) return std::nullopt;
  std::string command(decoded.get());
  // The std::string stops at the first NUL byte, so decoded text that starts with one is refused
  // as empty.
  if (command.empty()) return std::nullopt;
  return command;
}

}  // namespace morvane
