/*
 * Keeps two process-wide maker pointers, stored by setter calls, and manages the life of one sink
 * made through them. tSourceRender::Set reuses its sink while the kind stays the same; otherwise
 * it closes and releases the old one before making the next. A failed Open leaves the object
 * without a sink.
 */
#include "engine/media/video/engine/render_sink.h"

#include <string.h>

#include <atomic>

namespace {
// Atomic, because a maker may be installed on one thread while another creates a sink. Readers
// load the pointer once, so the value tested for null is the value called.
std::atomic<tRenderSinkMaker> g_maker{nullptr};
std::atomic<tParticipantSourcesMaker> g_participants{nullptr};
}  // namespace

void RenderSink_SetParticipantSources(tParticipantSourcesMaker maker) { g_participants.store(maker); }

tiParticipantSources* RenderSink_MakeParticipantSources(VoiceVideoEngine* engine, tPictureQueue* pool) {
  const tParticipantSourcesMaker maker = g_participants.load();
  return maker ? maker(engine, pool) : nullptr;
}

void RenderSink_SetMaker(tRenderSinkMaker maker) { g_maker.store(maker); }

tiRenderSink* RenderSink_Create(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) {
  const tRenderSinkMaker maker = g_maker.load();
  return maker && params ? maker(env, params) : nullptr;
}

int tSourceRender::Set(const tRenderSinkEnv& env, tVideoSource* source,
                       const _HXVideo_tRenderParams* params, void* channel) {
  if (!params) {
    Clear();
    return 0;
  }
  if (!m_sink || m_sink->Kind() != params->kind) {
    Clear();
    m_sink = RenderSink_Create(env, params);
    if (!m_sink) return 1;
  }
  const tVideoRenderOpen record = {*params, source, channel, 0};
  const int r = m_sink->Open(&record);
  if (r) Clear();
  return r;
}

void tSourceRender::Get(_HXVideo_tRenderParams* out) {
  if (m_sink)
    m_sink->GetParams(out);
  else
    memset(out, 0, sizeof *out);
}

void tSourceRender::Clear() {
  if (!m_sink) return;
  m_sink->Close();
  m_sink->Release();
  m_sink = nullptr;
}
