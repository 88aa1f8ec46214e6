#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Glob over the whole text, letter case exact: "*" any run of characters
// (slashes included), "?" one character, "[...]" a class ("[!...]" or
// "[^...]" negated, "a-z" ranges), "\" makes the next character literal.
// Characters are UTF-8 code points; a stray byte counts as one character.
bool glob_match(std::string_view pattern, std::string_view text);

// Glob over a slash-separated path, matched component by component: "*",
// "?" and classes stay inside one component, a component "**" stands for any
// number of whole components (at least one when it ends the pattern, so
// "/a/**" does not match "/a" itself). No wildcard matches a component that
// begins with "."; only a literal dot does. Empty and "." components of the
// path are ignored.
bool path_glob_match(std::string_view pattern, std::string_view path);

// The pattern that matches exactly this text.
std::string glob_escape(std::string_view text);

}  // namespace morvane
