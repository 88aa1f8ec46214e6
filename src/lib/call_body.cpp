/*
 * Reads a GInputStream into a byte vector in 256 KiB chunks. It stops when the stream ends, a read
 * fails, the body passes cap, or it holds at least until bytes.
 */
#include "call_body.h"

namespace morvane {

BodyRead read_body(GInputStream* stream, Bytes& body, std::size_t until, std::size_t cap) {
  constexpr std::size_t k_chunk = 256 * 1024;
  for (;;) {
    // The cap check uses > and runs before the until check, so a body of exactly cap bytes is
    // still accepted. One read can overshoot cap by up to a chunk before too_large is reported.
    if (body.size() > cap) return BodyRead::too_large;
    if (body.size() >= until) return BodyRead::more;
    const std::size_t start = body.size();
    body.resize(start + k_chunk);
    const gssize got = g_input_stream_read(stream, body.data() + start, k_chunk, nullptr, nullptr);
    body.resize(start + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got < 0) return BodyRead::broken;
    if (got == 0) return BodyRead::complete;
  }
}

}  // namespace morvane
