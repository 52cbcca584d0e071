// A focus's media in a process of its own for the lip-sync test: two voice
// channels in one mixer group (each sends the other's decoded voice, mixed
// as the focus mixes) and two video channels in one forwarding group, on
// silent wall-clock devices at 16 kHz, for the given seconds.
//   lip_sync_focus SECONDS LOG_FOLDER CODEC PAYLOAD_TYPE
//                  VOICE_IN_LOCAL VOICE_IN_REMOTE VOICE_OUT_LOCAL VOICE_OUT_REMOTE
//                  VIDEO_IN_LOCAL VIDEO_IN_REMOTE VIDEO_OUT_LOCAL VIDEO_OUT_REMOTE
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/media/core/hx.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/core/channel/video_call_params.h"

int main(int argc, char** argv) {
  if (argc != 13) return 2;
  const int seconds = atoi(argv[1]);
  uint16_t ports[8];
  for (int i = 0; i < 8; ++i) ports[i] = uint16_t(atoi(argv[5 + i]));
  setvbuf(stdout, nullptr, _IOLBF, 0);
  tVirtualAudioHardware hw;
  for (bool input : {true, false}) {
    tVirtualAudioHardware::tDeviceSpec spec;
    spec.name = input ? "Focus Microphone" : "Focus Speaker";
    spec.input = input;
    spec.nominalRate = 16000;
    const AudioDeviceID id = hw.AddDevice(spec);
    hw.SetPeriodFrames(id, 160);
    if (!input) hw.SetRecording(id, false);
  }
  std::atomic<bool> running{true};
  std::thread pump([&] {
    auto next = std::chrono::steady_clock::now();
    while (running) {
      hw.Advance(10);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  AudioHardware_SetBackend(&hw);
  if (HX_SetLogPath(argv[2]) != HX_OK) return 3;
  tVideoEngine::Register();
  if (HX_Init() != HX_OK) return 3;
  int rc = 0;
  void* voice[2] = {};
  void* video[2] = {};
  for (int i = 0; i < 2 && !rc; ++i) {
    _HX_tRTPMapEntry map[1] = {{argv[3], uint8_t(atoi(argv[4])), 0}};
    _HXVoice_tCodecParams p = {};
    p.flags = 0x1;
    p.name = argv[3];
    _HX_tChannelAudioParams mix = {};
    mix.mask = 0x34;
    mix.micByte = 1;
    mix.linked = 1;
    mix.mixerValue = 1;
    const _HXVideo_tEncoderParams e = EncoderParams("VP8", 97);
    const _HXVideo_tStartParams voiceStart = StartTo(ports[2 * i], ports[2 * i + 1]);
    const _HXVideo_tStartParams videoStart = StartTo(ports[4 + 2 * i], ports[4 + 2 * i + 1]);
    if (HXVoice_CreateChannel(&voice[i]) != HX_OK || HXVoice_SetRTPPayloadMapping(voice[i], map, 1, map, 1) != HX_OK ||
        HXVoice_SetEncoderParams(voice[i], &p) != HX_OK || HXVoice_SetChannelAudioParams(voice[i], &mix) != HX_OK ||
        HXVoice_StartChannel(voice[i], &voiceStart.common) != HX_OK || HXVideo_CreateChannel(&video[i]) != HX_OK ||
        HXVideo_SetEncoderParams(video[i], &e) != HX_OK || HXVideo_SetForwarding(video[i], 5, 1) != HX_OK ||
        HXVideo_StartChannel(video[i], &videoStart) != HX_OK)
      rc = 4;
  }
  if (!rc) {
    printf("started\n");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  for (int i = 0; i < 2; ++i) {
    if (video[i] && (HXVideo_StopChannel(video[i]) != HX_OK || HXVideo_DeleteChannel(video[i]) != HX_OK)) rc = rc ? rc : 5;
    if (voice[i] && (HXVoice_StopChannel(voice[i]) != HX_OK || HXVoice_DeleteChannel(voice[i]) != HX_OK)) rc = rc ? rc : 5;
  }
  VideoEngine_ExitAll(nullptr);
  running = false;
  pump.join();
  printf("done %d\n", rc);
  return rc;
}
