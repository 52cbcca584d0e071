// The viewer-message framer over any bytes, given in pieces whose sizes the
// first byte chooses: it never takes more than it is given and, once it
// passes bytes uncut, takes all.

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "platform/tessary/rfb_client_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t(data[0] % 32) + 1;
  data += 1;
  size -= 1;
  Norvan::tRfbClientFramer framer;
  size_t given = 0, whole = 0;
  while (given < size) {
    given = given + piece < size ? given + piece : size;
    const size_t taken = framer.Take(data + whole, given - whole);
    if (taken > given - whole) std::abort();
    whole += taken;
    if (framer.Passing() && whole != given) std::abort();
  }
  return 0;
}
