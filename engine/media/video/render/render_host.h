#pragma once

// What a layout renderer needs of the engine: its clock, log and picture
// pool, the local video, the channels' sources and peers, and the video
// engine's start counter. The engine object implements it; tests use the
// fake beside it.

#include <stdint.h>

#include <set>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/hx.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/source/video_source.h"

// One stream of a layout renderer, as the application names and places it.
typedef _HXVideoRender_tStreamParams tRenderStreamParams;
static_assert(sizeof(tRenderStreamParams) == 72, "stream record size");

struct tRenderStreamInfo {
  void* channel;
  uint64_t participant;
  uint32_t width, height;
};

// One entry of a channel's conference participant list; the renderer reads
// the SSRC and the flags.
struct tConfParticipantEntry {
  uint32_t id;
  uint32_t ssrc;
  uint16_t flags;  // 0x8000, 0x0004: left out of the layout
};

enum : uint32_t { kRenderChannelUnknown = 0, kRenderChannelNoVideo = 1, kRenderChannelVideo = 2 };

class tiRenderHost {
 public:
  virtual tLog* GetLog() = 0;
  virtual tElapsedTimer* GetClock() = 0;
  virtual tPictureQueue* GetPicturePool() = 0;
  // The video engine's local video.
  virtual tVideoSource* GetLocalSource() = 0;
  virtual uint32_t GetChannelKind(void* channel) = 0;
  // The channel's own video (participant 0) or a participant's decoder
  // source; null when there is none.
  virtual tVideoSource* GetChannelSource(void* channel, uint64_t participant) = 0;
  // Ids of the channel's peers that are not gone.
  virtual void CollectPeerIds(void* channel, std::set<uint64_t>* ids) = 0;
  virtual uint64_t FindPeerBySSRC(void* channel, uint32_t ssrc) = 0;
  virtual void ReportRenderSize(void* channel, uint64_t participant, const _HX_tSize& source,
                                const _HX_tSize& destination, uint32_t now) = 0;
  virtual int StartVideoEngine() = 0;
  virtual void StopVideoEngine() = 0;

 protected:
  virtual ~tiRenderHost() = default;
};
