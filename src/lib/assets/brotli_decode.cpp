/*
 * Inflates a whole Brotli stream into a vector. It feeds the entire input at once and drains
 * output through a 64 KiB stack buffer until the decoder reports success, an error or a truncated
 * stream.
 */
#include "brotli_decode.h"

#include <brotli/decode.h>

#include <memory>

namespace morvane {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The output of this round is appended before the result is checked, because a
    // NEEDS_MORE_OUTPUT round has still filled the buffer.
    out.insert(out.end(), buffer, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or input that ends mid-stream
  }
}

}  // namespace morvane
