/*
 * Decodes the video a channel receives and hands each decoded picture to the registered hooks.
 * Packets go through PushPacket into the decoder stage; a participant's pictures come back out of
 * its video source into a tHookSink, whose OnFrame calls Deliver, and Deliver turns the picture
 * into an image and runs the hooks on the calling thread. The session announces sources through
 * OnSourceChanged, where a removal only parks the sink in m_gone; Process later deletes the
 * participant itself, so it has to be called regularly. m_sinkLock guards the sink lists and the
 * decode settings, m_hookLock the hooks.
 */
#pragma once

// The receive path of the video library as a video channel drives it: the
// decoder stage with one participant per remote source, every decoded
// picture handed to the channel's decoded-frame hooks.

#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/core/channel/channel_video.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/core/notification_control.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/codec/video_codec_hooks.h"
#include "engine/media/video/receive/participant_sink.h"
#include "engine/media/video/receive/video_decoder_stage.h"
#include "engine/media/video/source/video_source.h"

// The frame behind the image of the decoded-frame hook running on this
// thread: a hook that keeps the picture takes a reference on it instead of
// copying the image. Null outside a hook or for another image.
inline thread_local const tFrameRef* t_decodedHookFrame = nullptr;
// The match is on the address of the first plane, so a copied image struct still finds its frame,
// while an image with pixels of its own gets null. The result points at the reference Deliver was
// given, so a hook must copy the tFrameRef itself, not the pointer, before it returns.
inline const tFrameRef* ChannelVideo_DecodedHookFrame(const _HX_tImage& image) {
  const tFrameRef* f = t_decodedHookFrame;
  return f && *f && (*f)->GetPicture()->plane[0] == image.planes[0] ? f : nullptr;
}

class tParticipantDecoders final : public tiChannelVideoReceiver, private tiParticipantEventSink {
 public:
  tParticipantDecoders(tLog* log, uint64_t channel, tRtpSession* session)
      : m_channel(channel), m_session(session), m_feedback(session), m_fec(session), m_pictures(&m_clock) {
    // The stage is given the addresses of members (clock, FEC, feedback, statistics lock), which
    // is why the destructor destroys it explicitly in its body, before those members go.
    m_dec = CreateVideoDecoder(&m_clock, log, &m_fec, &m_feedback, &m_statsLock, nullptr);
    // Without a current engine this stays null, and OnParticipantEvent then drops its events.
    if (VoiceVideoEngine* engine = hx::Current().engine) m_notifications = engine->GetNotifications();
  }
  ~tParticipantDecoders() override {
    {
      // Sinks leave their sources before the stage is destroyed, and are deleted only after it
      // because each holds a reference on its source. Those in m_gone already left in
      // OnSourceChanged.
      std::lock_guard<std::mutex> hold(m_sinkLock);
      for (tHookSink* s : m_sinks) s->Leave();
    }
    if (m_dec) m_dec->Destroy();
    for (tHookSink* s : m_sinks) delete s;
    for (tHookSink* s : m_gone) delete s;
  }
  // Null when no decoder stage could be made. The other methods use m_dec unchecked and rely on
  // this test.
  static tiChannelVideoReceiver* Make(tLog* log, uint64_t channel, tRtpSession* session) {
    auto* r = new tParticipantDecoders(log, channel, session);
    if (r->m_dec) return r;
    delete r;
    return nullptr;
  }

  int PushPacket(const RTP_PacketDesc* packet) override { return m_dec->PushPacket(packet); }

  // Called under the session's lock: a participant's thread, which may wait
  // for that lock, is ended later by the decode thread.
  void OnSourceChanged(uint64_t participant, bool added) override {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    if (!added) {
      // The session deletes the peer's meter on return.
      if (tParticipantSink* p = m_dec->GetParticipant(participant)) p->DetachStatMeter();
      for (size_t i = 0; i < m_sinks.size(); ++i)
        if (m_sinks[i]->participant == participant) {
          // The sink stops receiving pictures now but stays allocated, since Process needs its
          // participant id to find the decoder to delete.
          m_sinks[i]->Leave();
          m_gone.push_back(m_sinks[i]);
          m_sinks.erase(m_sinks.begin() + long(i));
          return;
        }
      return;
    }
    // A repeated announcement of a participant is ignored, so an id has at most one sink across
    // m_sinks and m_gone together.
    for (tHookSink* s : m_sinks)
      if (s->participant == participant) return;
    for (tHookSink* s : m_gone)
      if (s->participant == participant) return;  // back before its decoder went
    // Refused packets and shown pictures count in the peer's statistics.
    tStatMeter* meter = m_session ? m_session->GetPeerStatMeter(participant) : nullptr;
    tParticipantSink* p = m_dec->RegisterParticipant(participant, meter, this, &m_pictures);
    if (!p) return;
    // A new participant starts with everything set so far; the mask inside m_settings tells which
    // values were ever set.
    tParticipantParams params = {};
    params.mask = kPP_DecodeSettings;
    params.settings = m_settings;
    p->SetParams(&params);
    auto* s = new tHookSink(this, participant, p->GetVideoSource());
    s->source->AddSink(s, 1, true);
    m_sinks.push_back(s);
  }

  // The values are kept in m_settings for participants that join later and are also sent to those
  // present now.
  void SetDecodeSettings(uint32_t rtxDelay, uint32_t rtxTime) override {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    m_settings.mask |= kVDS_RtxJBDelay | kVDS_RtxTime;
    m_settings.RtxJBDelay = rtxDelay;
    m_settings.RtxTime = rtxTime;
    tParticipantParams params = {};
    params.mask = kPP_DecodeSettings;
    params.settings = m_settings;
    // m_settings may also carry flags from SetDecoderFlags; clearing their bit keeps this update
    // to the delay and time.
    params.settings.mask &= ~kVDS_Flags;
    for (tHookSink* s : m_sinks)
      if (tParticipantSink* p = m_dec->GetParticipant(s->participant)) p->SetParams(&params);
  }

  void SetDecoderFlags(uint32_t flags, uint32_t mask) override {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    tVideoDecodeSettings change = {};
    change.mask = kVDS_Flags;
    change.flags = flags;
    change.flagMask = mask;
    // The change is merged into the stored settings first, so participants receive the accumulated
    // flags and flag mask, not just those of this call.
    tVideoDecodeSettings::Merge(&m_settings, &change, kVDS_Flags);
    tParticipantParams params = {};
    params.mask = kPP_DecodeSettings;
    params.settings = m_settings;
    // Narrows the update to the flags, the counterpart of SetDecodeSettings leaving them out.
    params.settings.mask = kVDS_Flags;
    for (tHookSink* s : m_sinks)
      if (tParticipantSink* p = m_dec->GetParticipant(s->participant)) p->SetParams(&params);
  }

  // Asks the participant's decoder itself, not m_settings. The mask is both request and reply: the
  // flags bit goes in set and must still be set afterwards. On false the outputs are left
  // untouched.
  bool GetDecoderFlags(uint64_t participant, uint32_t* flags, uint32_t* mask) override {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    tParticipantSink* p = m_dec->GetParticipant(participant);
    if (!p) return false;
    tParticipantParams params = {};
    params.mask = kPP_DecodeSettings;
    params.settings.mask = kVDS_Flags;
    p->GetParams(&params);
    if (!(params.settings.mask & kVDS_Flags)) return false;
    *flags = params.settings.flags, *mask = params.settings.flagMask;
    return true;
  }

  bool Process() override {
    std::vector<tHookSink*> gone;
    {
      // The list is taken under the lock and worked off outside it. OnSourceChanged needs this
      // lock while it runs under the session's lock, so holding it while a participant's thread
      // ends would stall the session.
      std::lock_guard<std::mutex> hold(m_sinkLock);
      gone.swap(m_gone);
    }
    // Delete also ends the participant's thread and drops the stage's
    // reference; only unlisting it left the thread running on a dead stage.
    for (tHookSink* s : gone) {
      if (tParticipantSink* p = m_dec->GetParticipant(s->participant)) p->Delete();
      delete s;
    }
    return m_dec->ProcessFeedback();
  }
  void Reset() override { m_dec->Reset(true); }
  bool GetParticipant(uint64_t participant, uint32_t* codecType, uint32_t* payloadType) override {
    tParticipantInfo info = {};
    if (m_dec->GetParticipantInfo(participant, &info) != 0) return false;
    *codecType = info.codecType, *payloadType = info.payloadType;
    return true;
  }

  bool GetShown(uint64_t participant, uint32_t* timestamp, uint32_t* ageMs) override {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    tParticipantSink* p = m_dec->GetParticipant(participant);
    return p && p->GetShown(timestamp, ageMs);
  }
  bool GetPlayoutDelay(uint64_t participant, uint32_t* ms) override {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    tParticipantSink* p = m_dec->GetParticipant(participant);
    if (!p) return false;
    *ms = p->PlayoutDelay();
    return true;
  }
  bool SetPlayoutDelay(uint64_t participant, uint32_t ms) override {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    tParticipantSink* p = m_dec->GetParticipant(participant);
    if (!p) return false;
    p->SetPlayoutDelay(ms);
    return true;
  }

  bool RegisterCodec(uint32_t type, const _HXVideo_tCodecRegistration* registration) override {
    return VideoCodecHooks_Register(m_dec->GetCodecManager(), type, registration);
  }
  // A participant's decoder of the codec stays until its next codec change.
  bool UnregisterCodec(uint32_t type) override {
    tiVideoCodecManager* codecs = m_dec->GetCodecManager();
    // With a null info, GetByType serves only as a test that the type is registered.
    if (!codecs || !codecs->GetByType(type, nullptr)) return false;
    codecs->Unregister(type);
    return true;
  }

  // A hook is identified by function and user together: the same function may be added once for
  // each user, and is then called once for each. Hooks run in the order they were added.
  bool AddHook(tHook hook, void* user) override {
    std::lock_guard<std::mutex> hold(m_hookLock);
    for (const auto& h : m_hooks)
      if (h.first == hook && h.second == user) return false;
    m_hooks.push_back({hook, user});
    return true;
  }
  // Deliver holds the same lock while it runs the hooks, so once this returns the removed hook is
  // no longer running and its user data can be freed. For the same reason a hook must not call
  // AddHook or RemoveHook on this receiver: the mutex is not recursive.
  bool RemoveHook(tHook hook, void* user) override {
    std::lock_guard<std::mutex> hold(m_hookLock);
    for (size_t i = 0; i < m_hooks.size(); ++i)
      if (m_hooks[i].first == hook && m_hooks[i].second == user) {
        m_hooks.erase(m_hooks.begin() + long(i));
        return true;
      }
    return false;
  }

 private:
  // On a participant's video source: its pictures to the hooks.
  class tHookSink final : public tiVideoSink {
   public:
    tHookSink(tParticipantDecoders* owner, uint64_t id, tVideoSource* src) : receiver(owner), participant(id), source(src) {
      source->AddRef();
    }
    ~tHookSink() override { source->Release(); }
    // Can be called repeatedly, as only the first call removes the sink. The 1 matches the one
    // given to AddSink in OnSourceChanged.
    void Leave() {
      if (joined) source->RemoveSink(this, 1);
      joined = false;
    }
    // The counts are fixed because the receiver's lists own the sink; no Release ever deletes it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetRefCount() override { return 1; }
    void OnFrame(tFrameRef* frame) override { receiver->Deliver(participant, frame); }
    void OnSourceEnd() override {}
    void SetSource(tVideoSource*) override {}
    tVideoSource* GetSource() override { return source; }
    tVideoSource* AsVideoSource() override { return nullptr; }

    tParticipantDecoders* receiver;
    uint64_t participant;
    tVideoSource* source;
    bool joined = true;
  };

  // Runs for each picture of any participant. An empty frame, or a picture that cannot be
  // expressed as an image, is dropped without calling a hook.
  void Deliver(uint64_t participant, tFrameRef* frame) {
    if (!frame || !*frame) return;
    _HX_tVideoDataHookParams params = {};
    if (!ColorFormats_PictureToHXImage((*frame)->GetPicture(), &params.image)) return;
    params.kind = 2;
    params.channel = m_channel;
    params.value = participant;
    std::lock_guard<std::mutex> hold(m_hookLock);
    // Set only around the hook calls and cleared after them, because the frame belongs to the
    // caller and the pointer must not outlive this call.
    t_decodedHookFrame = frame;
    for (const auto& h : m_hooks) {
      params.user = h.second;
      h.first(&params);
    }
    t_decodedHookFrame = nullptr;
  }
  // 1011 and 1012 as channel events: the channel at 16, the participant at 24.
  void OnParticipantEvent(const tParticipantEvent& e) override {
    if (m_notifications) m_notifications->PostChannelEvent(e.code, m_channel, e.participant);
  }

  uint64_t m_channel;
  tRtpSession* m_session;
  tNotificationControl* m_notifications = nullptr;
  // Shared by the decoder stage and the picture queue, so both measure time from the same start.
  tElapsedTimer m_clock;
  tRtpSessionFeedbackSender m_feedback;
  tRtpSessionFecPostProcessor m_fec;
  tCriticalSection m_statsLock;
  tPictureQueue m_pictures;
  tVDec* m_dec = nullptr;
  // The sum of all SetDecodeSettings and SetDecoderFlags calls, under m_sinkLock.
  tVideoDecodeSettings m_settings = {};
  std::mutex m_sinkLock, m_hookLock;
  std::vector<tHookSink*> m_sinks, m_gone;
  std::vector<std::pair<tHook, void*>> m_hooks;
};
