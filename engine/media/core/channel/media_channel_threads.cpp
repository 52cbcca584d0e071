// A media channel's threads: the encode thread's loop over the encoder's
// events and the send thread's 10 ms loop (handshake, conference, session
// timers, rate search, decoder poll, source callbacks).

#include "engine/media/core/channel/media_channel.h"
#include "engine/media/core/channel/media_channel_threads.h"

#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/channel_ars.h"
#include "engine/media/core/channel/channel_video_ars.h"
#include "engine/media/core/channel/audio_codec_control.h"

// ---- threads -----------------------------------------------------------------

void* tEngineChannel::ThreadMain(void* argument) {
  auto* slot = static_cast<tThreadSlot*>(argument);
  slot->owner->RunThread(slot);
  return nullptr;
}

void tEngineChannel::RunThread(tThreadSlot* slot) {
  Thread_SetNameFmt("HX:%s:%c", name_, slot->letter);
  if (slot->letter == 'D') VideoDecodeThreadProc(slot->stop);
  else if (slot->letter == 'E' && typeMask_.load() == MC_KIND_VIDEO) VideoEncodeThreadProc(slot->stop);
  else if (slot->letter == 'E') EncodeThreadProc(slot->stop);
  else SendThreadProc(slot->stop);
}

bool tEngineChannel::StartThread(tThreadSlot& slot, char letter) {
  if (slot.running) return true;
  slot.owner = this;
  slot.letter = letter;
  Event_Reset(slot.stop);
  Thread_Id id{};
  slot.running = true;
  if (!Thread_Create(&tEngineChannel::ThreadMain, &slot, 6, &slot.handle, &id)) {
    slot.running = false;
    return false;
  }
  return true;
}

void tEngineChannel::StopThread(tThreadSlot& slot) {
  if (slot.running) {
    Event_Set(slot.stop);
    Thread_Wait(slot.handle);
    Thread_Close(slot.handle);
    slot.running = false;
  }
  slot.owner = nullptr;
}

// ---- threads' work ---------------------------------------------------------------

void tEngineChannel::EncodeThreadProc(Event_Handle stop) {
  Printf(LOG_LEVEL_FULL, "EncodeThreadProc()");
  Event_Handle never = Event_Create(1, 0);
  Event_Handle audio = audio_->EncoderEvent();
  Event_Handle events[3] = {stop, audio ? audio : never, never};
  for (;;) {
    const int r = Event_WaitMultiple(3, events, EVENT_INFINITE);
    if (r != 2) break;
    ApplyPendingPayloads();
    audio_->EncodeStep([this] { return Muted() || Held(); });
  }
  Event_Destroy(never);
}

void tEngineChannel::SendThreadProc(Event_Handle stop) {
  Printf(LOG_LEVEL_FULL, "SendThreadProc()");
  uint32_t second = NowMs(), last = second - 1;
  tsVoiceFigures figures{};
  uint32_t turn = NowMs();
  for (;;) {
    const uint32_t since = NowMs() - turn;
    const int r = Event_WaitMultiple(1, &stop, since < 10 ? 10 - since : 0);
    if (r != 0) break;
    const uint32_t t = NowMs();
    turn = t;
    std::vector<tChannelDtls::tEvent> events;
    {
      tAutoLock dtls(dtlsLock_);
      dtls_->PumpHandshake(this);
      events.swap(dtls_->events_);
    }
    for (const tChannelDtls::tEvent& e : events) HandleDtlsEvent(e);
    bool haveFigures = false;
    if (t - second >= 1000) {
      figures = tsVoiceFigures{};
      if (host_) {
        haveFigures |= host_->GetVoipMetricFigures(&figures.input, &figures.output, &figures.extra);
        haveFigures |= host_->GetRenderLevels(&figures.signal, &figures.noise);
        haveFigures |= host_->GetEchoFigures(&figures.echoA, &figures.echoB);
      }
      second = t;
    }
    if (t != last) {
      if (haveFigures)
        session_->UpdateVoipMetricsParams(t, figures.input, figures.output, figures.extra,
                                          static_cast<uint32_t>(figures.signal), static_cast<uint32_t>(figures.noise),
                                          static_cast<int>(figures.echoA), static_cast<int>(figures.echoB));
      if (remoteEnd_) ConfTick(t);
      session_->OnTimer();
      ars_->Tick(t);
      if (typeMask_.load() == MC_KIND_VIDEO) {
        videoArs_->Tick(t);
        AskForwardedTmmbr(t);
      }
      last = t;
    }
    if (tAudioDecoder* d = audio_->Decoder()) d->Poll();
    DeliverSourceEvents();
  }
  DeliverSourceEvents();
}

void tEngineChannel::DeliverSourceEvents() {
  std::vector<std::pair<uint64_t, bool>> events;
  tChannelSourceFn fn;
  void* user;
  {
    tAutoLock hold(sourceLock_);
    events.swap(sourceEvents_);
    fn = sourceFn_;
    user = sourceUser_;
  }
  if (fn)
    for (const auto& e : events) fn(user, id_, e.first, e.second ? 1 : 0);
}

int tEngineChannel::SetChannelCallback(tChannelSourceFn fn, void* user) {
  tAutoLock hold(sourceLock_);
  sourceFn_ = fn;
  sourceUser_ = user;
  if (!fn) sourceEvents_.clear();
  return MC_OK;
}
