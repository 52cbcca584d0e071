// One engine on ALSA's default devices, driven by lines on its standard
// input, for the sound-server call test (one process per engine, so that each
// has its own sound-server sink and source):
//   open              a PCMU channel on loopback; answers "ports <rtp> <rtcp>"
//   start <rtp> <rtcp> sends to and takes from those ports; answers "started"
//   close             deletes the channel; answers "closed"
//   xruns             answers "xruns <count>" (over- and underruns so far)
//   levels            answers "levels <p1> ... <p5>": the peak of the last
//                     block at each of the audio thread's five hook points
//                     (device capture, device render, engine render, engine
//                     capture before and after the canceller), in
//                     thousandths of full scale
//   arm               forgets the onsets seen so far; answers "armed"
//   onsets            answers "onsets <h1> ... <h7>": the steady clock's
//                     time (us) of the first block after "arm" above a tenth
//                     of full scale at each hook point, 6 and 7 being the
//                     channel's encoder input and decoder output; 0 for none
//   quit, or the end of input, stops the engine and ends the program.
// Engine notifications are written as "note <kind> <word> <word>".

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "engine/media/core/hx.h"
#include "platform/coreaudio/alsa_audio_hardware.h"

namespace {

std::mutex g_out;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_out);
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
}

void Note(void*, const _HX_tNotification* n) {
  uint32_t words[2] = {};
  if (n->Size >= 24) memcpy(words, reinterpret_cast<const uint8_t*>(n) + 16, sizeof(words));
  Say("note " + std::to_string(n->Kind) + " " + std::to_string(words[0]) + " " + std::to_string(words[1]));
}

std::atomic<int> g_peak[5];
std::atomic<int64_t> g_onset[7];

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Hook(_HX_tAudioDataHookParams* p) {
  const int16_t* s = static_cast<const int16_t*>(p->samples);
  int peak = 0;
  for (uint32_t i = 0; p->format == 0 && i < p->count; ++i) peak = std::max(peak, abs(int(s[i])));
  if (p->hookId >= 1 && p->hookId <= 5) g_peak[p->hookId - 1] = peak * 1000 / 32767;
  int64_t none = 0;
  if (p->hookId >= 1 && p->hookId <= 7 && peak > 3277) g_onset[p->hookId - 1].compare_exchange_strong(none, NowUs());
}

}  // namespace

int main() {
  tAlsaAudioHardware* alsa = new tAlsaAudioHardware;
  AudioHardware_SetBackend(alsa);
  if (HX_Init() != HX_OK) {
    Say("error init");
    return 1;
  }
  HX_SetNotificationHandler(&Note, nullptr);
  // A steady tone is what the noise suppressor and the gain control exist
  // to take away: both off, the canceller on.
  _HXVoice_tWexlanaParams wex = {};
  if (HXVoice_GetWexlanaParams(&wex) == HX_OK) {
    wex.NoiseSupp = 0;
    wex.GainControl = 0;
    HXVoice_SetWexlanaParams(&wex);
  }
  for (uint32_t id = 1; id <= 5; ++id) HXVoice_AudioDataHook_Register(nullptr, id, &Hook, nullptr, 0);
  void* channel = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "open") {
      if (HXVoice_CreateChannel(&channel) != HX_OK) {
        Say("error open");
        continue;
      }
      _HX_tRTPMapEntry map[1] = {{"PCMU", 0, 0}};
      _HXVoice_tCodecParams p = {};
      p.flags = 0x1;
      p.name = "PCMU";
      uint16_t rtp = 0, rtcp = 0;
      if (HXVoice_SetRTPPayloadMapping(channel, map, 1, map, 1) != HX_OK ||
          HXVoice_SetEncoderParams(channel, &p) != HX_OK ||
          HXVoice_AllocUDPReceiver(channel, "127.0.0.1", 0, 0, 1, 0, 0) != HX_OK ||
          HXVoice_GetUDPReceiver(channel, &rtp, &rtcp) != HX_OK) {
        Say("error open");
        continue;
      }
      for (uint32_t id = 6; id <= 7; ++id) HXVoice_AudioDataHook_Register(channel, id, &Hook, nullptr, 0);
      Say("ports " + std::to_string(rtp) + " " + std::to_string(rtcp));
    } else if (word == "start") {
      unsigned rtp = 0, rtcp = 0;
      in >> rtp >> rtcp;
      _HXVoice_tStartParams p = {};
      p.transport = 3;
      p.remote.remoteAddress = "127.0.0.1";
      p.remotePorts.ports.rtp = uint16_t(rtp);
      p.remotePorts.ports.rtcp = uint16_t(rtcp);
      p.local.localAddress = "127.0.0.1";
      Say(HXVoice_StartChannel(channel, &p) == HX_OK ? "started" : "error start");
    } else if (word == "close") {
      if (channel) HXVoice_DeleteChannel(channel);
      channel = nullptr;
      Say("closed");
    } else if (word == "xruns") {
      Say("xruns " + std::to_string(alsa->GetXrunCount()));
    } else if (word == "levels") {
      std::string line = "levels";
      for (const auto& p : g_peak) line += " " + std::to_string(p.load());
      Say(line);
    } else if (word == "arm") {
      for (auto& t : g_onset) t = 0;
      Say("armed");
    } else if (word == "onsets") {
      std::string line = "onsets";
      for (const auto& t : g_onset) line += " " + std::to_string(t.load());
      Say(line);
    } else if (word == "quit") {
      break;
    }
  }
  if (channel) HXVoice_DeleteChannel(channel);
  HX_Exit();
  AudioHardware_SetBackend(nullptr);
  delete alsa;
  Say("bye");
  return 0;
}
