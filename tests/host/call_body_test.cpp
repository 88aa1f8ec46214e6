/*
 * Tests read_body, which appends a stream's bytes to a buffer and reports complete, more,
 * too_large or broken. The third argument lets a call stop with more once the buffer reaches that
 * size. The fourth caps the whole body. A second call continues filling the same buffer.
 */
#include "call_body.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "gobject_ptr.h"

namespace {

using namespace morvane;

GObjectPtr<GInputStream> stream_of(const std::string& text) {
  GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  return GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(bytes.get()));
}

std::string text_of(const Bytes& body) { return std::string(body.begin(), body.end()); }

TEST(CallBody, ReadsWholeStopsAtTheGivenSizeAndRefusesPastTheCap) {
  const std::string text(700 * 1024, 'x');
  {
    Bytes body;
    // SIZE_MAX as the step reads to the end, and a cap equal to the size is allowed.
    EXPECT_EQ(read_body(stream_of(text).get(), body, SIZE_MAX, text.size()), BodyRead::complete);
    EXPECT_EQ(text_of(body), text);
  }
  {
    // Read in two steps, as the channel does: the first part, then the rest.
    GObjectPtr<GInputStream> stream = stream_of(text);
    Bytes body;
    // The buffer may pass the step size, since reads go in whole chunks.
    EXPECT_EQ(read_body(stream.get(), body, 64 * 1024, text.size()), BodyRead::more);
    EXPECT_GE(body.size(), 64u * 1024);
    EXPECT_EQ(read_body(stream.get(), body, SIZE_MAX, text.size()), BodyRead::complete);
    EXPECT_EQ(text_of(body), text);
  }
  {
    Bytes body;
    // A cap one byte under the size is refused.
    EXPECT_EQ(read_body(stream_of(text).get(), body, SIZE_MAX, text.size() - 1), BodyRead::too_large);
  }
  {
    Bytes body;
    // An empty stream with a zero cap is complete and empty.
    EXPECT_EQ(read_body(stream_of("").get(), body, SIZE_MAX, 0), BodyRead::complete);
    EXPECT_TRUE(body.empty());
  }
}

TEST(CallBody, AStreamThatBreaksOffIsNoBody) {
  // Compressed data cut short: the decompressing stream gives some bytes, then fails.
  const std::string text(300 * 1024, 'y');
  GObjectPtr<GConverter> compressor(G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 0)));
  GObjectPtr<GInputStream> compressed(g_converter_input_stream_new(stream_of(text).get(), compressor.get()));
  Bytes packed;
  // Compresses 300 KiB with gzip through the same reader, then keeps only half of the result.
  ASSERT_EQ(read_body(compressed.get(), packed, SIZE_MAX, SIZE_MAX), BodyRead::complete);
  packed.resize(packed.size() / 2);

  GObjectPtr<GConverter> decompressor(G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP)));
  GObjectPtr<GInputStream> cut(
      g_converter_input_stream_new(stream_of(std::string(packed.begin(), packed.end())).get(), decompressor.get()));
  Bytes body;
  // The decompressor yields some bytes and then fails, and the result is broken, not complete.
  EXPECT_EQ(read_body(cut.get(), body, SIZE_MAX, SIZE_MAX), BodyRead::broken);
}

}  // namespace
