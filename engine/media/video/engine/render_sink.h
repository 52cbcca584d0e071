#pragma once

// Render sinks as the video engine and its sources use them: the preview
// and the sources' own renders. The render library installs the maker.

#include <stdint.h>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/hx.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/source/video_source.h"

class VoiceVideoEngine;

struct tVideoRenderOpen {
  _HXVideo_tRenderParams params;
  tVideoSource* source;
  void* channel;
  uint32_t participant;
};

class tiRenderSink {
 public:
  // 0, 3 without a source, 1 when refused.
  virtual int Open(const tVideoRenderOpen* record) = 0;
  // No callback runs after it returns.
  virtual void Close() = 0;
  virtual int GetParams(_HXVideo_tRenderParams* out) = 0;
  virtual uint32_t Kind() const = 0;
  virtual int32_t Release() = 0;

 protected:
  virtual ~tiRenderSink() = default;
};

// What a sink is made with.
struct tRenderSinkEnv {
  tLog* log;
  tElapsedTimer* clock;
  tPictureQueue* pool;
};

// Null for a kind that cannot be made. The caller holds one reference.
using tRenderSinkMaker = tiRenderSink* (*)(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params);
void RenderSink_SetMaker(tRenderSinkMaker maker);
// Null without a maker, too.
tiRenderSink* RenderSink_Create(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params);

// The decoded pictures of video channels' participants as sources; the
// render library installs the maker.
class tiParticipantSources {
 public:
  virtual ~tiParticipantSources() = default;
  // Null when the channel gives no pictures. Participant 0 is the channel's
  // default one: the first to show a picture, until another shows while it
  // has shown none for a second.
  virtual tVideoSource* Get(void* channel, uint64_t participant) = 0;
};
using tParticipantSourcesMaker = tiParticipantSources* (*)(VoiceVideoEngine* engine, tPictureQueue* pool);
void RenderSink_SetParticipantSources(tParticipantSourcesMaker maker);
// Null without a maker.
tiParticipantSources* RenderSink_MakeParticipantSources(VoiceVideoEngine* engine, tPictureQueue* pool);

// One source's render sink: replaced when the kind changes, closed and
// destroyed on failure. The owner serialises the calls.
class tSourceRender {
 public:
  ~tSourceRender() { Clear(); }
  // None clears (0); else 1 when no sink of that kind can be made, or
  // the sink's failure.
  int Set(const tRenderSinkEnv& env, tVideoSource* source, const _HXVideo_tRenderParams* params,
          void* channel = nullptr);
  // An all-zero record without a sink.
  void Get(_HXVideo_tRenderParams* out);
  bool Exists() const { return m_sink != nullptr; }
  void Clear();

 private:
  tiRenderSink* m_sink = nullptr;
};
