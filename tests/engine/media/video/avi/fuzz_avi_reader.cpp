// AVI files the file frame source opens: the header parse, then reads of
// the chosen stream with loop on.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/media/video/avi/avi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int stream = 0; stream < 2; ++stream) {
    const int fd = memfd_create("avi", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != ssize_t(size)) {
      close(fd);
      return 0;
    }
    tAviFile file;
    if (file.OpenReadDescriptor(stream, fd, true) != 0) continue;
    uint8_t buffer[4096];
    for (int i = 0; i < 16; ++i) {
      // Every third read offers only 16 bytes, so larger frames also take the path for a buffer
      // that is too small.
      uint32_t n = i % 3 ? sizeof buffer : 16;
      const int r = stream ? file.ReadVideoFrame(buffer, &n) : file.ReadAudioFrame(buffer, &n);
      if (n > sizeof buffer) __builtin_trap();
      // Only -2, the end of the data, stops the reads; after other errors the next chunk is tried.
      if (r == -2) break;
    }
    tAviStreamHeader s;
    tBitmapInfoHeader b;
    uint8_t config[64];
    uint32_t length = 0;
    file.GetVideoFormat(&s, &b, config, &length);
    // The configuration bytes must fit the 64-byte array; length starts at 0, so the check also
    // holds when the call fails without setting it.
    if (length > 64) __builtin_trap();
    file.Close();
  }
  return 0;
}
