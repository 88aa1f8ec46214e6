/*
 * Implements the case-insensitive ordering of header names and the constructors of Answer.
 */
#include "host_call.h"

#include <algorithm>

namespace morvane {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return g_ascii_tolower(x) < g_ascii_tolower(y); });
}

Answer Answer::value(const nlohmann::json& value) {
  // Invalid UTF-8 in strings is replaced instead of throwing. The output has no indentation, and
  // non-ASCII characters are left unescaped.
  return json_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Answer Answer::raw(GBytesPtr bytes) {
  Answer answer;
  answer.kind_ = Kind::bytes;
  // A bytes answer clears the default "null" text, since text() is described only for kind json.
  answer.text_.clear();
  answer.bytes_ = std::move(bytes);
  return answer;
}

Answer Answer::json_text(std::string text) {
  Answer answer;
  answer.text_ = std::move(text);
  return answer;
}

Answer Answer::error(std::string_view text) {
  // An error is its text encoded as a JSON string, with ok set to false.
  Answer answer = value(std::string(text));
  answer.ok_ = false;
  return answer;
}

}  // namespace morvane
