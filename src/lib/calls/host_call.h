#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "access_table.h"
#include "bytes.h"
#include "gobject_ptr.h"

namespace morvane {

// The arguments of a call: one JSON object of named arguments, or raw bytes
// whose named arguments travel as headers.
struct InvokeBody {
  bool is_bytes = false;
  nlohmann::json json = nlohmann::json::object();
  Bytes bytes;
};

struct HeaderNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};
using Headers = std::map<std::string, std::string, HeaderNameLess>;

// One page-to-host call as the channel delivers it.
struct HostCall {
  std::string command;
  InvokeBody body;
  Headers headers;
  CallOrigin origin;
  std::string window_label;
  std::string webview_label;
};

// The answer to a call: a JSON value, raw bytes, or a failure carrying a text
// (sent as a JSON string).
class Answer {
 public:
  enum class Kind { json, bytes };

  static Answer value(const nlohmann::json& value);
  static Answer raw(GBytesPtr bytes);
  static Answer json_text(std::string text);
  static Answer error(std::string_view text);

  bool ok() const { return ok_; }
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }  // kind json: the JSON text
  GBytes* bytes() const { return bytes_.get(); }

 private:
  bool ok_ = true;
  Kind kind_ = Kind::json;
  std::string text_ = "null";
  GBytesPtr bytes_;
};

}  // namespace morvane
