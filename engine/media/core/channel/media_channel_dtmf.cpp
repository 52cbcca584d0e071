// A media channel's DTMF: events and strings to the encoder, the
// decoder's in-band settings and the listener's callback.

#include "engine/media/core/channel/media_channel.h"
#include "engine/media/core/channel/media_channel_dtmf.h"

#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/audio_codec_control.h"

// ---- DTMF -----------------------------------------------------------------------------------

// 0-16 or 256, -1 for an invalid character.
static int DtmfEvent(char c, bool inBand) {
  // Digits map to 0-9, the star to 10, the hash to 11 and A-D in either case to 12-15, so 'C' and
  // 'c' both give 14.
  if (c >= '0' && c <= '9') return c - '0';
  if (c == '*') return 10;
  if (c == '#') return 11;
  if (c >= 'A' && c <= 'D') return 12 + (c - 'A');
  if (c >= 'a' && c <= 'd') return 12 + (c - 'a');
  // Event 16 exists only while in-band sending is off, so the same character can be valid or not
  // depending on the encoder's setting.
  if (c == 'F' || c == 'f') return inBand ? -1 : 16;
  if (c == 'P' || c == 'p') return 256;
  return -1;
}

// Under the lock: the encoder, with the event payload types it must know.
tAudioEncoder* tEngineChannel::DtmfEncoder(const char* operation) {
  ApplyPendingPayloads();
  tAudioEncoder* enc = audio_->Encoder();
  // The failure is logged here with the operation's name, so callers just return MC_FAILED on
  // null.
  if (!enc) Printf(LOG_LEVEL_ERRORS, "%s: can't get DTMF encoder", operation);
  return enc;
}

int tEngineChannel::PushDTMFEvent(char event, uint32_t durationMs) {
  tAutoLock hold(lock_);
  tAudioEncoder* enc = DtmfEncoder("PushDTMFEvent");
  if (!enc) return MC_FAILED;
  // The encoder has to be fetched first, because its in-band setting decides which characters are
  // valid. The hold check comes after, so a bad character on a held channel returns
  // MC_BAD_ARGUMENT and not MC_ON_HOLD.
  const int e = DtmfEvent(event, enc->Dtmf().IsInBandSendingEnabled());
  if (e < 0) {
    Printf(LOG_LEVEL_ERRORS, "PushDTMFEvent: invalid arguments");
    return MC_BAD_ARGUMENT;
  }
  if (Held()) {
    Printf(LOG_LEVEL_ERRORS, "PushDTMFEvent: can't push DTMF event due to hold mode (state=%X)", state_.load());
    return MC_ON_HOLD;
  }
  // Only the low 16 bits of the duration reach the sender: 70000 becomes 4464. The error line
  // prints the full value.
  if (enc->Dtmf().Push(e, durationMs & 0xffff) != tDtmfSender::kOk) {
    Printf(LOG_LEVEL_ERRORS, "PushDTMFEvent: can't push DTMF event (duration=%lu)",
           static_cast<unsigned long>(durationMs));
    return MC_FAILED;
  }
  return MC_OK;
}

int tEngineChannel::PushDTMFString(const char* text, uint32_t durationMs) {
  if (!text || !*text) {
    Printf(LOG_LEVEL_ERRORS, "PushDTMFString: invalid string");
    return MC_BAD_ARGUMENT;
  }
  tAutoLock hold(lock_);
  tAudioEncoder* enc = DtmfEncoder("PushDTMFEvent");
  if (!enc) return MC_FAILED;
  const bool inBand = enc->Dtmf().IsInBandSendingEnabled();
  // The whole string is converted before anything is pushed, so one bad character, as in "12x",
  // rejects the string with no event queued.
  std::vector<int> events;
  for (const char* c = text; *c; ++c) {
    const int e = DtmfEvent(*c, inBand);
    if (e < 0) {
      Printf(LOG_LEVEL_ERRORS, "PushDTMFString: get DTMF event fail (string=%s)", text);
      return MC_BAD_ARGUMENT;
    }
    events.push_back(e);
  }
  if (Held()) {
    Printf(LOG_LEVEL_ERRORS, "PushDTMFString: channel in the hold mode (state=%X)", state_.load());
    return MC_ON_HOLD;
  }
  // Each event gets the same duration. If a push fails midway, the events before it stay with the
  // sender; nothing is taken back.
  for (int e : events)
    if (enc->Dtmf().Push(e, durationMs & 0xffff) != tDtmfSender::kOk) {
      Printf(LOG_LEVEL_ERRORS, "PushDTMFString: can't push DTMF event (event=%d; duration=%lu)", e,
             static_cast<unsigned long>(durationMs));
      return MC_FAILED;
    }
  return MC_OK;
}

int tEngineChannel::StartDTMFEvent(char event) {
  tAutoLock hold(lock_);
  tAudioEncoder* enc = DtmfEncoder("StartDTMFEvent");
  if (!enc) return MC_FAILED;
  const int e = DtmfEvent(event, enc->Dtmf().IsInBandSendingEnabled());
  if (e < 0) {
    // The character is logged as a number, by way of unsigned char so that a negative char prints
    // as 128-255.
    Printf(LOG_LEVEL_ERRORS, "StartDTMFEvent: can't start DTMF event due to invalid argument (%lu)",
           static_cast<unsigned long>(static_cast<unsigned char>(event)));
    return MC_BAD_ARGUMENT;
  }
  if (Held()) {
    Printf(LOG_LEVEL_ERRORS, "StartDTMFEvent: start DTMF event due to hold mode (state=%X)", state_.load());
    return MC_ON_HOLD;
  }
  // Start takes no duration; StopDTMFEvent is the call that ends the event.
  if (enc->Dtmf().Start(e) != tDtmfSender::kOk) {
    Printf(LOG_LEVEL_ERRORS, "StartDTMFEvent: fail to start DTMF event");
    return MC_FAILED;
  }
  return MC_OK;
}

int tEngineChannel::StopDTMFEvent() {
  tAutoLock hold(lock_);
  tAudioEncoder* enc = DtmfEncoder("StopDTMFEvent");
  if (!enc) return MC_FAILED;
  // There is no hold check here, unlike in StartDTMFEvent, so an event begun before the channel
  // was held can still be stopped.
  enc->Dtmf().Stop();
  return MC_OK;
}

// The mask names the settings wanted and loses the bits whose codec is absent: 0x1, 0x8 and 0x10
// need the decoder, 0x2 and 0x4 the encoder. Asking for 0x1F without a decoder returns MC_OK with
// mask 0x06.
int tEngineChannel::GetDTMFParams(tsChannelDtmfParams* p) {
  if (!p) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  tAudioDecoder* dec = audio_->Decoder();
  if (dec) {
    // The listener's lock is taken inside lock_, the same order as in SetDTMFParams; keep it so in
    // both, or the two calls could deadlock.
    tAutoLock listener(dtmf_->lock);
    if (p->mask & 0x1) {
      p->user = dtmf_->user;
      p->callback = dtmf_->callback;
    }
    if (p->mask & 0x8) p->inBandDetection = dec->IsInBandDetectionEnabled();
    if (p->mask & 0x10) p->inBandSuppression = dec->IsInBandSuppressEnabled();
  } else {
    p->mask &= ~0x19u;
  }
  if (enc) {
    if (p->mask & 0x2) p->redundant = enc->Dtmf().IsRedundantEnabled();
    if (p->mask & 0x4) p->inBandSending = enc->Dtmf().IsInBandSendingEnabled();
  } else {
    p->mask &= ~0x6u;
  }
  return MC_OK;
}

// Applies the groups in order: listener, encoder settings, decoder settings. A failure stops there
// and leaves the earlier groups applied: mask 0x3 with a decoder but no encoder sets the callback
// and then returns MC_FAILED.
int tEngineChannel::SetDTMFParams(const tsChannelDtmfParams& p) {
  tAutoLock hold(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  tAudioDecoder* dec = audio_->Decoder();
  if (p.mask & 0x1) {
    if (!dec) {
      Printf(LOG_LEVEL_ERRORS, "SetDTMFParams: can't get DTMF decoder");
      return MC_FAILED;
    }
    tAutoLock listener(dtmf_->lock);
    // The callback and its user pointer change together under the listener's lock, so a reader
    // holding that lock never sees one without the other.
    dtmf_->callback = p.callback;
    dtmf_->user = p.user;
  }
  if (p.mask & 0x6) {
    if (!enc) {
      Printf(LOG_LEVEL_ERRORS, "SetDTMFParams: can't get DTMF encoder");
      return MC_FAILED;
    }
    if (p.mask & 0x2) enc->Dtmf().SetRedundantEnabled(p.redundant != 0);
    if (p.mask & 0x4) enc->Dtmf().SetInBandSendingEnabled(p.inBandSending != 0);
  }
  if (p.mask & 0x18) {
    if (!dec) {
      Printf(LOG_LEVEL_ERRORS, "SetDTMFParams: can't get DTMF decoder");
      return MC_FAILED;
    }
    if (p.mask & 0x8) dec->SetInBandDetectionEnabled(p.inBandDetection != 0);
    if (p.mask & 0x10) dec->SetInBandSuppressEnabled(p.inBandSuppression != 0);
  }
  return MC_OK;
}
