// Picture bytes from outside through the bounded decoder.
#include <cstddef>
#include <cstdint>

#include "client/contacts/picture_decoder.h"
#include "tests/client/support/fuzz_application.h"

// Decodes the input as one picture and traps when a non-null result is wider or taller than
// kShownSide; a null image passes as a refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ensureFuzzApplication();
  const QImage image = picture::decode(QByteArray(reinterpret_cast<const char*>(data), int(size)));
  if (!image.isNull() &&
      (image.width() > picture::kShownSide || image.height() > picture::kShownSide))
    __builtin_trap();
  return 0;
}
