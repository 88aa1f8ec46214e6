#include "call_body.h"

#include <algorithm>

namespace morvane {

BodyRead read_body(GInputStream* stream, Bytes& body, std::size_t until, std::size_t cap) {
  // Chunks grow with the body: most calls carry a few hundred bytes, and
  // growing the buffer zero-fills what is added.
  constexpr std::size_t k_first_chunk = 4 * 1024;
  constexpr std::size_t k_largest_chunk = 256 * 1024;
  for (;;) {
    if (body.size() > cap) return BodyRead::too_large;
    if (body.size() >= until) return BodyRead::more;
    const std::size_t start = body.size();
    const std::size_t chunk = std::clamp(start, k_first_chunk, k_largest_chunk);
    body.resize(start + chunk);
    const gssize got = g_input_stream_read(stream, body.data() + start, chunk, nullptr, nullptr);
    body.resize(start + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got < 0) return BodyRead::broken;
    if (got == 0) return BodyRead::complete;
  }
}

}  // namespace morvane
