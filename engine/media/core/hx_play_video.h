#pragma once

// Play-video sources of the C interface: the parameter record and what the
// video engine offers for them beside tiVideoEnginePort. Without a video
// engine the functions answer 2.

#include <stdint.h>

#include "engine/media/core/hx.h"

enum : uint32_t {
  kPlayVideoFileName = 1,  // fileName
  kPlayVideoRepeat = 2,    // repeat: a paused source shows its picture again
  kPlayVideoLoop = 4,      // loop: the file starts again at its end
  kPlayVideoCallback = 8,  // onEnd and context
};

struct _HXPlayVideo_tParams {
  uint32_t flags;  // which fields are given or asked for; answered with those applied
  const char* fileName;
  uint8_t repeat;
  uint8_t loop;
  void (*onEnd)(void* context);  // called when the reader ends: end of file, an error, or a stop
  void* context;
};

class tiPlayVideoPort {
 public:
  virtual HX_RESULT CreatePlayVideo(uint64_t* handle, const _HXPlayVideo_tParams* params) = 0;
  virtual HX_RESULT PlayVideo(uint64_t handle) = 0;
  virtual HX_RESULT StopVideo(uint64_t handle) = 0;
  virtual HX_RESULT DeleteVideo(uint64_t handle) = 0;
  virtual HX_RESULT PauseVideo(uint64_t handle) = 0;
  virtual HX_RESULT IsVideoPlaying(uint64_t handle, uint8_t* playing) = 0;
  virtual HX_RESULT GetPlayVideoParams(uint64_t handle, _HXPlayVideo_tParams* params) = 0;
  virtual HX_RESULT SetPlayVideoParams(uint64_t handle, const _HXPlayVideo_tParams* params) = 0;

 protected:
  virtual ~tiPlayVideoPort() = default;
};
