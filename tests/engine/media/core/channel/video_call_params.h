#pragma once

// The video call the channel tests and their helper program set up: the
// start on 127.0.0.1, the encoder settings, and a decoded picture read back
// as the virtual camera's frame number with its PSNR against that frame.

#include <math.h>

#include <cstdint>

#include "engine/media/core/channel/channel_video.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_video_engine.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/camera_system.h"
#include "platform/coreaudio/audio_hardware.h"

// A codec of the call tests: its name and the payload type they give it.
struct tVideoCodecCase {
  const char* label;
  const char* name;
  uint8_t payloadType;
};
inline const tVideoCodecCase kVideoCodecCases[] = {
    {"H264", "NORVAN H.264", 96}, {"VP8", "VP8", 97}, {"H263Plus", "NORVAN H.263+", 98}, {"H263", "NORVAN H.263", 34}};

// The engine ended, the video engine's factories and the camera system
// taken back and the audio devices given back to `previous`.
inline void VideoEngine_ExitAll(tiAudioHardware* previous) {
  HX_Exit();
  ChannelVideo_SetStageFactory(nullptr);
  ChannelVideo_SetReceiverFactory(nullptr);
  CameraSystem_Set(nullptr);
  VideoEngine_SetFactory(nullptr);
  AudioHardware_SetBackend(previous);
}

// A video start on 127.0.0.1 from the local RTP port to the remote one.
inline _HXVideo_tStartParams StartTo(uint16_t local, uint16_t remote) {
  _HXVideo_tStartParams s = {};
  s.retransmissionDelayMs = 100;
  s.retransmissionTimeMs = 1000;
  s.common.transport = 1;
  s.common.remote.remoteAddress = "127.0.0.1";
  s.common.remotePorts.ports.rtp = remote;
  s.common.remotePorts.ports.rtcp = uint16_t(remote + 1);
  s.common.local.localAddress = "127.0.0.1";
  s.common.localRtpPort = local;
  s.common.localRtcpPort = uint16_t(local + 1);
  s.common.noConference = 1;
  return s;
}

// The codec by name at 1.5 Mbit/s.
inline _HXVideo_tEncoderParams EncoderParams(const char* codec, uint8_t payloadType) {
  _HXVideo_tEncoderParams e = {};
  e.codecName = codec;
  e.payloadType = payloadType;
  e.bitrate = 1500000;
  e.quantiser = -1;
  e.mask = 0x4;
  return e;
}

// False when the picture is not an I420 camera pattern with a readable code.
inline bool PatternPsnr(const _HX_tImage& im, uint32_t* frame, double* psnr) {
  uint32_t camera = 0;
  if (im.format != 0 || !CameraPattern_ReadCode(im.planes[0], im.pitches[0], im.size.width, im.size.height, &camera,
                                                frame))
    return false;
  tCameraPatternPicture want;
  CameraPattern_Draw(camera, *frame, im.size.width, im.size.height, &want);
  double se = 0;
  for (uint32_t y = 0; y < im.size.height; ++y)
    for (uint32_t x = 0; x < im.size.width; ++x) {
      const double d = double(im.planes[0][y * im.pitches[0] + x]) - want.y[y * im.size.width + x];
      se += d * d;
    }
  const double mse = se / (double(im.size.width) * im.size.height);
  *psnr = mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99;
  return true;
}
