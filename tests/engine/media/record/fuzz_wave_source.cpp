// WAVE files the application names: opened and played through, loop on.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/media/record/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("wave", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  int error = 0;
  tWaveSource* source = tWaveSource::OpenDescriptor(fd, 0, &error);
  if (!source) return 0;
  source->SetLoop(true);
  int16_t out[700];
  // Counts are in bytes: out holds 700 samples, 1400 bytes, and a larger result traps. With
  // looping on, the fixed four reads bound the run, not the end of the sound.
  for (int i = 0; i < 4; ++i)
    if (source->Read(out, sizeof out) > sizeof out) __builtin_trap();
  delete source;
  return 0;
}
