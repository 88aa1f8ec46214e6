#pragma once

#include <gio/gio.h>

#include <cstddef>

#include "host_call.h"

namespace morvane {

enum class BodyRead {
  complete,   // the stream ended: the body is whole
  more,       // stopped at `until`; the stream goes on
  too_large,  // more than `cap` bytes
  broken,     // the stream failed: what was read is not the body
};

// Reads the stream into `body` (appending) until it ends, until `body` holds
// at least `until` bytes, or until it would hold more than `cap`. Blocking.
BodyRead read_body(GInputStream* stream, Bytes& body, std::size_t until, std::size_t cap);

}  // namespace morvane
