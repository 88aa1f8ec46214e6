/*
 * Checks that make_bytes_stream returns every byte of a GBytes through blocking reads and then
 * reports the end of the stream.
 */
#include "bytes_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace morvane;

TEST(BytesStream, GivesTheBytesInOddPiecesAndThenTheEnd) {
  // 3 MiB plus 11 bytes leaves a partial last read of 8191-byte pieces (384 full pieces, then 395
  // bytes).
  std::string text(3 * 1024 * 1024 + 11, '\0');
  // A varying byte pattern, so a dropped or repeated piece would change the result.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7919 % 251);
  GBytesPtr bytes(g_bytes_new(text.data(), text.size()));

  GObjectPtr<GInputStream> stream = make_bytes_stream(bytes.get());
  // Not pollable: GIO serves its asynchronous reads on worker threads.
  EXPECT_FALSE(G_IS_POLLABLE_INPUT_STREAM(stream.get()));
  std::string read;
  char piece[8191];
  for (gssize got; (got = g_input_stream_read(stream.get(), piece, sizeof piece, nullptr, nullptr)) > 0;) {
    read.append(piece, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(read, text);
  // A read after the end still gives 0.
  EXPECT_EQ(g_input_stream_read(stream.get(), piece, sizeof piece, nullptr, nullptr), 0);
}

}  // namespace
