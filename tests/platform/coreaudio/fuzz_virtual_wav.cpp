// The virtual hardware's WAV source on any file: refused or read, never a
// fault, and every frame it answers within full scale.

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/coreaudio/virtual_audio_hardware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_virtual_wav." + std::to_string(getpid()) + ".wav";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  tVirtualAudioHardware::tSource source = tVirtualAudioHardware::WavFile(path);
  unlink(path.c_str());
  if (source) {
    for (uint64_t frame = 0; frame < 64; ++frame) {
      const float x = source(frame * 7919, 0);
      if (!(x >= -1.01f && x <= 1.01f)) __builtin_trap();
    }
  }
  return 0;
}
