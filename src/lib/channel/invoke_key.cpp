/*
 * Fills 16 bytes from getrandom, retrying until all are filled, and spells them as lowercase hex;
 * when no randomness can be had, the process ends.
 */
#include "invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morvane {

std::string make_invoke_key() {
  std::array<unsigned char, 16> random{};
  std::size_t filled = 0;
  while (filled < random.size()) {
    const ssize_t got = getrandom(random.data() + filled, random.size() - filled, 0);
    // An interrupted call is retried; a short read adds to filled, and the loop asks for the rest.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Without a key the channel cannot be secured; the host cannot start.
      std::fprintf(stderr, "fatal: no cryptographic random source: %s\n", std::strerror(errno));
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : random) {
    // High nibble first: the byte 0xA7 gives "a7".
    key.push_back(k_hex[byte >> 4]);
    key.push_back(k_hex[byte & 0x0F]);
  }
  return key;
}

}  // namespace morvane
