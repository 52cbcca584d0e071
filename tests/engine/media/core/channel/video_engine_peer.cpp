// An engine in a process of its own for the two-process video test: a
// virtual 352×288 camera, one video channel of the given codec and payload
// type from its local port pair to the remote one for the given seconds;
// every decoded picture is printed as "picture <frame> <psnr>" against the
// camera pattern of its frame.
//   video_engine_peer LOCAL_PORT REMOTE_PORT SECONDS LOG_FOLDER CODEC PAYLOAD_TYPE
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/media/core/hx.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/core/channel/video_call_params.h"

namespace {

std::mutex g_lock;

void Hook(_HX_tVideoDataHookParams* p) {
  uint32_t frame = 0;
  double psnr = 0;
  std::lock_guard<std::mutex> hold(g_lock);
  if (p->kind != 2 || !PatternPsnr(p->image, &frame, &psnr)) printf("unreadable\n");
  else printf("picture %u %.2f\n", frame, psnr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const uint16_t local = uint16_t(atoi(argv[1])), remote = uint16_t(atoi(argv[2]));
  const int seconds = atoi(argv[3]);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  tVirtualAudioHardware hw;
  AudioHardware_SetBackend(&hw);
  tVirtualCameraSystem cameras;
  tCameraFormat f;
  f.pixelFormat = kCameraPixelNV12, f.width = 352, f.height = 288, f.videoSupportedFrameRateRanges = {{5, 30}};
  cameras.AddCamera({"Front", {f}});
  CameraSystem_Set(&cameras);
  if (HX_SetLogPath(argv[4]) != HX_OK) return 3;
  tVideoEngine::Register();
  if (HX_Init() != HX_OK) return 3;
  void* ch = nullptr;
  const _HXVideo_tEncoderParams e = EncoderParams(argv[5], uint8_t(atoi(argv[6])));
  const _HXVideo_tStartParams s = StartTo(local, remote);
  int rc = 0;
  if (HXVideo_CreateChannel(&ch) != HX_OK || HXVideo_SetEncoderParams(ch, &e) != HX_OK ||
      HXVideo_VideoDataHook_Register(ch, 2, &Hook, nullptr) != HX_OK || HXVideo_StartChannel(ch, &s) != HX_OK) {
    rc = 4;
  } else {
    printf("started\n");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    HXVideo_SetMute(ch, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HXVideo_VideoDataHook_Unregister(ch, 2, &Hook, nullptr);
    if (HXVideo_StopChannel(ch) != HX_OK || HXVideo_DeleteChannel(ch) != HX_OK) rc = 5;
  }
  VideoEngine_ExitAll(nullptr);
  printf("done %d\n", rc);
  return rc;
}
