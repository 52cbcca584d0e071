// The ALSA back-end's mapping of PCM names to mixer controls on any name:
// never a fault, and an answer is empty, "default", a card's control or a
// sound server's device's own control (its PCM name).

#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "platform/coreaudio/alsa_audio_hardware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pcm(reinterpret_cast<const char*>(data), size);
  const std::string mixer = AlsaMixerOf(pcm);
  const bool server = mixer.compare(0, 6, "pulse:") == 0 && mixer == pcm;
  if (!mixer.empty() && mixer != "default" && mixer.compare(0, 3, "hw:") != 0 && !server) abort();
  if (mixer.size() > pcm.size() + 3) abort();
  return 0;
}
