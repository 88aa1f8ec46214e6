#pragma once

#include <string_view>

namespace morvane {

// A named set of host commands ("plugin:<name>|<command>").
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
};

}  // namespace morvane
