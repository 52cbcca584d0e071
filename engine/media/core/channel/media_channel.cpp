#include "engine/media/core/channel/media_channel.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/engine_log.h"
#include "engine/base/sample_rate.h"
#include "engine/media/audio/mixer/extended_channels.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/core/channel/channel_ars.h"
#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/rtp/rtp_packet_desc.h"
#include "engine/media/rtp/transport/udp_transport.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"

// ---- channel counts ----------------------------------------------------------

int tMediaChannelCounter::Acquire(uint32_t kind) {
  tAutoLock hold(lock_);
  if (((kind & MC_KIND_AUDIO) && audio_ >= kMaxChannelsPerKind) ||
      ((kind & MC_KIND_VIDEO) && video_ >= kMaxChannelsPerKind))
    return MC_NOT_ALLOWED;
  if (kind & MC_KIND_AUDIO) ++audio_;
  if (kind & MC_KIND_VIDEO) ++video_;
  return MC_OK;
}

void tMediaChannelCounter::Release(uint32_t kind) {
  tAutoLock hold(lock_);
  if ((kind & MC_KIND_AUDIO) && audio_) --audio_;
  if ((kind & MC_KIND_VIDEO) && video_) --video_;
}

uint32_t tMediaChannelCounter::Count(uint32_t kind) {
  tAutoLock hold(lock_);
  return ((kind & MC_KIND_AUDIO) ? audio_ : 0) + ((kind & MC_KIND_VIDEO) ? video_ : 0);
}

// ---- threads -----------------------------------------------------------------

class tEngineChannel::tThreadSlot {
 public:
  tThreadSlot() : stop(Event_Create(1, 0)) {}
  ~tThreadSlot() { Event_Destroy(stop); }
  tEngineChannel* owner = nullptr;
  char letter = 0;
  Event_Handle stop;
  Thread_Handle handle{};
  bool running = false;
};

void* tEngineChannel::ThreadMain(void* argument) {
  auto* slot = static_cast<tThreadSlot*>(argument);
  slot->owner->RunThread(slot);
  return nullptr;
}

void tEngineChannel::RunThread(tThreadSlot* slot) {
  Thread_SetNameFmt("HX:%s:%c", name_, slot->letter);
  if (slot->letter == 'E') EncodeThreadProc(slot->stop);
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

// ---- DTMF --------------------------------------------------------------------

class tEngineChannel::tDtmfListener : public tiDtmfEventSink {
 public:
  void OnDtmf(RTP_Handle source, int digit, int state) override {
    tChannelDtmfFn fn;
    void* user;
    {
      tAutoLock hold(lock);
      fn = callback;
      user = this->user;
    }
    if (fn) fn(user, reinterpret_cast<uint64_t>(source), EventCharacter(digit), state);
  }
  static uint16_t EventCharacter(int event) {
    static const char kChars[] = "0123456789*#ABCDF";
    if (event >= 0 && event <= 16) return static_cast<uint16_t>(kChars[event]);
    if (event == 256) return 'P';
    return 0xffff;
  }
  tCriticalSection lock;
  tChannelDtmfFn callback = nullptr;
  void* user = nullptr;
};

// 0-16 or 256, -1 for an invalid character.
static int DtmfEvent(char c, bool inBand) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c == '*') return 10;
  if (c == '#') return 11;
  if (c >= 'A' && c <= 'D') return 12 + (c - 'A');
  if (c >= 'a' && c <= 'd') return 12 + (c - 'a');
  if (c == 'F' || c == 'f') return inBand ? -1 : 16;
  if (c == 'P' || c == 'p') return 256;
  return -1;
}

// ---- DTLS adapter --------------------------------------------------------------

namespace {

class tDtlsQueue : public Norvan::tDtlsPacketQueue {
 public:
  tDtlsQueue(tEngineChannel* channel, int component, tiRtpTransport** transport)
      : tDtlsPacketQueue(component), channel_(channel), transport_(transport) {}
  bool Send(const uint8_t* bytes, uint32_t count) override {
    tiRtpTransport* t = *transport_;
    if (!bytes || !count || !t) return false;
    if (Component() == 1) t->SendRtcp(bytes, count);
    else t->SendRtp(bytes, count);
    return true;
  }
  void* GetOwner() override { return channel_; }

 private:
  tEngineChannel* channel_;
  tiRtpTransport** transport_;
};

}  // namespace

Norvan::tDtlsPacketQueue* tChannelDtls::CreateQueue(int component, const Norvan::tsDtlsParams*) {
  return new (std::nothrow) tDtlsQueue(channel_, component, &channel_->transport_);
}

// The handshake runs under the DTLS lock: events are kept and handled by the
// send thread once the step is over.
void tChannelDtls::OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                                 int component) {
  tDtlsSrtpTransport::OnDtlsSuccess(inbound, outbound, component);
  tEvent e{kSuccess, component & 1, 0, inbound, outbound};
  events_.push_back(e);
}

void tChannelDtls::OnDtlsFailure(int code, int component) {
  tEvent e{kFailure, component & 1, code, {}, {}};
  events_.push_back(e);
}

void tChannelDtls::OnDtlsFingerprintMatch(int component) {
  tEvent e{kMatch, component & 1, 0, {}, {}};
  events_.push_back(e);
}

// ---- construction --------------------------------------------------------------

tEngineChannel::tEngineChannel(tiMediaChannelHost* host, uint64_t id)
    : host_(host), id_(id), encodeThread_(new tThreadSlot), sendThread_(new tThreadSlot) {
  std::snprintf(logName_, sizeof(logName_), "ch-%lu-engine.log", static_cast<unsigned long>(id));
  FormatName();
  logObject_.reset(new tLogObject(logName_, "Media Channel"));
  log_.reset(new tLog(logObject_.get(), host_ ? host_->LogLevel() : LOG_LEVEL_NONE));
  sampleTrace_ = host_ && host_->SampleTrace();
  dtls_.reset(new tChannelDtls(this));
  session_.reset(new tRtpSession(id, this, log_.get(), this, this));
  audio_.reset(new tAudioCodecControl(id, this, log_.get(), session_.get()));
  ars_.reset(new tChannelArs(this));
  dtmf_.reset(new tDtmfListener);
  conf_.reset(new tConfControl(this, NowMs()));
  srtp_.SetOwner(this);
}

tEngineChannel::~tEngineChannel() {
  Close();
  StopThread(*encodeThread_);
  StopThread(*sendThread_);
  delete receiver_;  // allocated before any Open
  receiver_ = nullptr;
  {
    tAutoLock hold(dtlsLock_);
    dtls_->StopAll();
  }
  audio_.reset();
  session_.reset();
  srtp_.SetOwner(nullptr);
}

void tEngineChannel::FormatName() {
  const uint32_t m = typeMask_.load();
  std::snprintf(name_, sizeof(name_), "%s%s:%03lu", (m & MC_KIND_AUDIO) ? "A" : "", (m & MC_KIND_VIDEO) ? "V" : "",
                static_cast<unsigned long>(id_));
}

void tEngineChannel::Printf(int level, const char* format, ...) {
  if (!log_ || !log_->IsEnabled(level)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  log_->Print(level, "%s: %s", name_, line);
}

uint32_t tEngineChannel::NowMs() { return host_ ? host_->NowMs() : Time_GetTickCount(); }

bool tEngineChannel::Muted() const { return ((state_.load() | initiator1_.load()) & MC_STATE_MUTED) != 0; }
bool tEngineChannel::Held() const { return ((state_.load() | initiator1_.load()) & MC_STATE_HELD) != 0; }
bool tEngineChannel::Active() const { return (state_.load() & MC_STATE_AUDIO) && !Muted() && !Held(); }

void tEngineChannel::Post(uint32_t kind, uint64_t param, uint32_t param32, uint32_t mask) {
  if (!host_) return;
  tsChannelNotification n{};
  n.kind = kind;
  n.channel = id_;
  n.param = param;
  n.param32 = param32;
  n.mask = mask;
  host_->Notify(n);
}

// ---- lifecycle -------------------------------------------------------------------

int tEngineChannel::Open(uint32_t typeMask) {
  if (typeMask & MC_KIND_VIDEO) {
    Printf(LOG_LEVEL_ERRORS, "Open(type=%X): video is not available", typeMask);
    return MC_NOT_AVAILABLE;
  }
  if (!(typeMask & MC_KIND_AUDIO)) return MC_BAD_ARGUMENT;
  typeMask_ = typeMask;
  FormatName();
  tAutoLock hold(lock_);
  Printf(LOG_LEVEL_FULL, "Open(type=%X)", typeMask);
  if (!session_->Open(true, false)) {
    Printf(LOG_LEVEL_ERRORS, "Can't open session");
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "Session successfully opened");
  session_->SetOwner(this);
  tAudioThread* thread = host_ ? host_->AudioThread() : nullptr;
  if (!thread) {
    Printf(LOG_LEVEL_ERRORS, "Can't get Wexlana control, err = %X", 2);
    return MC_NO_ENGINE;
  }
  if (!audio_->IsOpen() && !audio_->Open(host_->AudioMixer())) {
    Printf(LOG_LEVEL_ERRORS, "Can't open AudioEngine");
    return MC_FAILED;
  }
  audio_->Decoder()->SetEventSink(dtmf_.get());
  Printf(LOG_LEVEL_FULL, "AudioEngine successfully opened");
  {
    tConfParticipantInfo local;
    local.mask = CONF_INFO_SSRC;
    local.ssrc = session_->GetLocalSSRC();
    tAutoLock conf(confLock_);
    conf_->SendLocalInfo(nullptr, NowMs(), local);
  }
  Printf(LOG_LEVEL_FULL, "Channel successfully opened");
  return MC_OK;
}

static void Describe(const tsChannelStartParams& p, char* out, size_t size) {
  if (p.transport == RTP_TRANSPORT_UDP || p.transport == RTP_TRANSPORT_TCP) {
    std::snprintf(out, size,
                  "%s/%s; local_ip=%s; local_rtp_port=%u; local_rtcp_port=%u; remote_ip=%s; remote_rtp_port=%u; "
                  "remote_rtcp_port=%u; accept_only_from_specified_remote_host=%s; "
                  "accept_only_from_specified_remote_port=%s",
                  p.transport == RTP_TRANSPORT_UDP ? "UDP" : "TCP", p.ipv6 ? "v6" : "v4",
                  p.localAddress ? p.localAddress : "", p.localRtpPort, p.localRtcpPort,
                  p.remoteAddress ? p.remoteAddress : "", p.remoteRtpPort, p.remoteRtcpPort,
                  p.acceptOnlyRemoteHost ? "on" : "off", p.acceptOnlyRemotePort ? "on" : "off");
  } else if (p.transport == RTP_TRANSPORT_APP) {
    std::snprintf(out, size, "ext; inst=%p; send=%p; release=%p", p.instance, reinterpret_cast<void*>(p.send),
                  reinterpret_cast<void*>(p.release));
  } else {
    std::snprintf(out, size, "type=%d", static_cast<int>(p.transport));
  }
}

int tEngineChannel::Start(const tsChannelStartParams& params) {
  if (IsStarted()) return MC_ALREADY_STARTED;
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_NOT_STARTED;
  int rc;
  {
    tAutoLock hold(lock_);
    rc = CommonStart(params);
  }
  if (rc == MC_OK && Active()) rc = ars_->Start();
  if (rc == MC_OK) {
    Printf(LOG_LEVEL_WARNINGS, "channel is started");
    return MC_OK;
  }
  Printf(LOG_LEVEL_ERRORS, "can't start channel");
  Stop();
  return rc;
}

// Under the channel lock.
int tEngineChannel::CommonStart(const tsChannelStartParams& p) {
  char description[256];
  Describe(p, description, sizeof(description));
  Printf(LOG_LEVEL_FULL,
         "Start[common](tr={%s}; rtcp status=%X; conf=%d; fb=%d; fb.rtcp=%d; alive=%u; qos=%d; secure=%d)",
         description, p.rtcpStatus, !p.noConference, !p.noFeedback, p.rtcpFeedback, p.keepAliveSeconds, p.qos,
         static_cast<int>(p.secureMode));
  if (sampleTrace_) SwitchSampleTraces(true);
  uint32_t packetSize = p.packetSize;
  if (packetSize == 0 || packetSize > 1472) packetSize = 1472;
  else if (packetSize < 512) packetSize = 512;
  statPayload_ = !p.noFeedback;
  statRtcp_ = p.rtcpFeedback;
  rtcpDisabled_ = p.rtcpStatus == 0xffff;
  confPending_ = 0x10006;
  {
    tAutoLock conf(confLock_);
    confOn_ = !p.noConference;
    conf_->SetActive(nullptr, NowMs(), confOn_);
    conf_->Start(nullptr, NowMs());
    conf_->SetMaxPacketSize(packetSize);
  }
  ars_->ResetFeedback();
  session_->SetPacketObservers((statPayload_ || (statRtcp_ && !rtcpDisabled_)) ? ars_->ReceivedObserver() : nullptr,
                               ars_->SentObserver());

  if (p.secureMode == MC_SECURE_SRTP) {
    session_->SetEncryption(&srtp_);
    srtp_.Clear();
  } else if (p.secureMode == MC_SECURE_EXTERNAL) {
    if (!p.protect || !p.unprotect) return MC_PROTECTION_INCOMPLETE;
    protect_ = p.protect;
    unprotect_ = p.unprotect;
    protectUser_ = p.protectUser;
    session_->SetEncryption(this);
  } else if (p.secureMode != MC_SECURE_NONE) {
    return MC_BAD_ARGUMENT;
  }
  secureMode_ = p.secureMode;
  firstSource_ = false;

  remoteEnd_ = p.transport == RTP_TRANSPORT_APP ? p.send != nullptr : p.remoteRtpPort != 0;
  if (p.transport == RTP_TRANSPORT_PRE_UDP) {
    if (!receiver_) {
      Printf(LOG_LEVEL_ERRORS, "Local RTP/RTCP ports are not allocated");
      return MC_NO_PORTS;
    }
    if ((receiver_->RtcpSocket() >= 0) != !rtcpDisabled_) {
      Printf(LOG_LEVEL_ERRORS, "Mismatch RTCP modes in hx_trans_pre_alloc_udp mode");
      return MC_BAD_ARGUMENT;
    }
  }
  if (transport_ && transport_->Type() != p.transport) {
    tiRtpTransport* old = transport_;
    transport_ = nullptr;
    session_->SetTransport(nullptr, 0, false, false, false, false, false);
    tiRtpTransport::Destroy(old);
  }
  if (!transport_) {
    tiRtpTransport* t = tiRtpTransport::Create(p.transport, this);
    if (!t) {
      Printf(LOG_LEVEL_ERRORS, "Can't create transport, type=%X", p.transport);
      return MC_NO_MEMORY;
    }
    transport_ = t;
    Printf(LOG_LEVEL_FULL, "New transport created, obj=%p", static_cast<void*>(t));
  }
  const bool rtcp = !rtcpDisabled_;
  session_->SetTransport(transport_, p.keepAliveSeconds * 1000, rtcp, rtcp && !(p.rtcpStatus & 1),
                         rtcp && !(p.rtcpStatus & 2), false,
                         rtcp && !(p.rtcpStatus & 8));
  {
    tAutoLock dtls(dtlsLock_);
    dtls_->ApplyRtcpMode(rtcp);
    if (dtls_->State(0) == Norvan::tDtlsSrtpTransport::DTLS_STARTED ||
        dtls_->State(1) == Norvan::tDtlsSrtpTransport::DTLS_STARTED) {
      initiator1_ |= MC_STATE_MUTED | MC_STATE_HELD;
      // The session's protection is set before its receive thread runs: the
      // pair drops everything until the handshake gives it keys.
      srtp_.Clear();
      session_->SetEncryption(&srtp_);
    }
  }
  tRtpTransportParams tp{};
  tp.type = p.transport;
  tp.remote_ip = p.remoteAddress;
  tp.remote_rtp_port = p.remoteRtpPort;
  tp.remote_rtcp_port = p.remoteRtcpPort;
  tp.local_ip = p.localAddress;
  tp.local_rtp_port = p.localRtpPort;
  tp.local_rtcp_port = p.localRtcpPort;
  tp.ipv6 = p.ipv6;
  tp.accept_only_from_specified_remote_host = p.acceptOnlyRemoteHost;
  tp.accept_only_from_specified_remote_port = p.acceptOnlyRemotePort;
  tp.send = p.send;
  tp.release = p.release;
  tp.inst = p.instance;
  const int opened = transport_->Open(tp, p.transport == RTP_TRANSPORT_PRE_UDP ? receiver_ : nullptr);
  if (opened != 0) {
    Printf(LOG_LEVEL_ERRORS, "can't open transport, err = %X", opened);
    return opened;
  }
  if (tos_ && transport_->SetTOS(tos_) != 0) {
    Printf(LOG_LEVEL_WARNINGS, "fail to set TOS value=%d", tos_);
    tos_ = 0;
  }
  if (!(state_.load() & MC_STATE_AUDIO)) {
    const int v = host_ ? host_->StartVoice() : MC_NO_ENGINE;
    if (v != 0) {
      Printf(LOG_LEVEL_ERRORS, "Can't start AudioEngine, err = %X", v);
      return v;
    }
    state_ |= MC_STATE_AUDIO;
    Printf(LOG_LEVEL_FULL, "AudioEngine successfully started");
  }
  ApplyPendingPayloads();
  session_->SetMaxPacketSize(packetSize);
  maxPayload_ = packetSize - 98;
  if (audio_->Encoder()) audio_->Encoder()->SetMaxPayload(maxPayload_);
  if (!StartThread(*sendThread_, 'S')) {
    Printf(LOG_LEVEL_ERRORS, "Can't start sending thread");
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "Sending thread successfully started");
  if (Active() && host_) {
    host_->UpdateActiveChannels(1);
    countedActive_ = true;
  }
  if (!StartThread(*encodeThread_, 'E')) {
    Printf(LOG_LEVEL_ERRORS, "Can't start audio encode thread");
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "Audio encode thread successfully started");
  Post(MC_NOTIFY_STARTED);
  Printf(LOG_LEVEL_FULL, "Common part is started (state=%X)", state_.load());
  return MC_OK;
}

void tEngineChannel::Stop() {
  Printf(LOG_LEVEL_FULL, "Stop()");
  StopThread(*encodeThread_);
  const uint32_t started = state_.load() & (MC_STATE_AUDIO | MC_STATE_VIDEO);
  if (remoteEnd_ && started) session_->SendRtcpBye();
  StopThread(*sendThread_);
  ars_->Stop();
  {
    tAutoLock dtls(dtlsLock_);
    dtls_->StopAll();
    dtls_->events_.clear();
  }
  tiRtpTransport* t;
  {
    tAutoLock hold(lock_);
    session_->SetTransport(nullptr, 0, false, false, false, false, false);
    t = transport_;
    transport_ = nullptr;
  }
  // Closing waits for the receive thread, which may be in a packet now.
  if (t) tiRtpTransport::Destroy(t);
  if (started & MC_STATE_AUDIO) {
    if (host_) host_->StopVoice();
    if (countedActive_ && host_) host_->UpdateActiveChannels(-1);
  }
  countedActive_ = false;
  state_ = 0;
  {
    tAutoLock conf(confLock_);
    if (remoteEnd_) conf_->Start(nullptr, NowMs());
    confParts_.clear();
    sharing_.clear();
    sharingSeen_ = false;
  }
  {
    tAutoLock in(confInLock_);
    confIn_.clear();
  }
  {
    tAutoLock hold(lock_);
    session_->Reset();
    audio_->Stop();
    session_->SetPacketObservers(nullptr, nullptr);
    ars_->ResetFeedback();
    if (receiver_ && receiverAutoRelease_) {
      delete receiver_;
      receiver_ = nullptr;
    }
  }
  // Sources the reset removed, after the send thread is gone.
  DeliverSourceEvents();
  if (started) Post(MC_NOTIFY_STOPPED);
}

void tEngineChannel::Close() {
  if (!typeMask_.load()) return;
  Printf(LOG_LEVEL_FULL, "Close()");
  Stop();
  {
    tAutoLock hold(lock_);
    session_->Close();
    audio_->Close();
    delete receiver_;
    receiver_ = nullptr;
  }
  typeMask_ = 0;
  Printf(LOG_LEVEL_WARNINGS, "Channel has been closed");
}

// ---- mute and hold ---------------------------------------------------------------

int tEngineChannel::SetMute(bool on, int initiator) {
  Printf(LOG_LEVEL_FULL, "SetMute(mute=%d,initiator=%d)", on, initiator);
  return SetFlag(on, initiator, MC_STATE_MUTED, on ? "muted" : "unmuted");
}

int tEngineChannel::SetHold(bool on, int initiator) {
  Printf(LOG_LEVEL_FULL, "SetHold(hold=%d,initiator=%d)", on, initiator);
  return SetFlag(on, initiator, MC_STATE_HELD, on ? "in hold" : "in unhold");
}

int tEngineChannel::SetFlag(bool on, int initiator, uint32_t bit, const char* already) {
  uint32_t oldWord, newWord;
  {
    tAutoLock hold(lock_);
    oldWord = state_.load() | initiator1_.load();
    if (initiator == 0) {
      if (on) state_ |= bit;
      else state_ &= ~bit;
    } else if (initiator == 1) {
      if (on) initiator1_ |= bit;
      else initiator1_ &= ~bit;
    }
    newWord = state_.load() | initiator1_.load();
    Printf(LOG_LEVEL_FULL, "state=%X", newWord);
    if ((oldWord & bit) == (newWord & bit)) {
      Printf(LOG_LEVEL_FULL, "Already %s", already);
      return MC_OK;
    }
  }
  const int rc = ApplyMuteHold(on, bit == MC_STATE_HELD, oldWord, newWord);
  if (rc != MC_OK) return rc;
  confPending_ |= 2;
  const uint32_t off = MC_STATE_MUTED | MC_STATE_HELD;
  const bool was = (oldWord & MC_STATE_AUDIO) && !(oldWord & off), now = (newWord & MC_STATE_AUDIO) && !(newWord & off);
  if (was && !now) ars_->Stop();
  if (!was && now) {
    const int e = ars_->Start();
    if (e != MC_OK) Printf(LOG_LEVEL_ERRORS, "fail to start ARS, error=%d", e);
  }
  return rc;
}

int tEngineChannel::ApplyMuteHold(bool on, bool hold, uint32_t oldWord, uint32_t newWord) {
  const bool other = hold ? !(newWord & MC_STATE_MUTED) : !(newWord & MC_STATE_HELD);
  if (!(state_.load() & MC_STATE_AUDIO)) return MC_OK;
  tAutoLock locked(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  if (other && host_) {
    const bool active = !on;
    if (active != countedActive_) {
      host_->UpdateActiveChannels(active ? 1 : -1);
      countedActive_ = active;
    }
  }
  if (on && other) {
    savedTime_ = NowMs();
    savedTimestamp_ = enc && enc->Encoder() ? enc->GetTimestamp() : 0;
    timeSaved_ = true;
    if (enc) enc->Reset(true, savedTimestamp_, 0, true);
  }
  if (!on && hold) {
    srtp_.ResetInboundStreams();
    if (audio_->Decoder()) audio_->Decoder()->ResetAllJitterBuffers();
  }
  if (!on && other && enc) {
    if (unmuteTimestamp_) {
      enc->Reset(true, 0, 0, true);
      unmuteTimestamp_ = false;
    } else if (timeSaved_) {
      uint32_t clock = 0;
      if (PayloadClock(enc->CodecType(), &clock)) {
        const uint64_t ts = savedTimestamp_ + uint64_t(NowMs() - savedTime_) * (clock / 1000);
        enc->Reset(true, ts, 0, true);
      }
    }
  }
  (void)oldWord;
  return MC_OK;
}

int tEngineChannel::GetMute(bool* on) {
  if (!on) return MC_BAD_ARGUMENT;
  *on = Muted();
  return MC_OK;
}

int tEngineChannel::GetHold(bool* on) {
  if (!on) return MC_BAD_ARGUMENT;
  *on = Held();
  return MC_OK;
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
  while (Event_Wait(stop, 10) == 0) {
    const uint32_t t = NowMs();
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

// ---- DTLS-SRTP -------------------------------------------------------------------

void tEngineChannel::HandleDtlsEvent(const tChannelDtls::tEvent& e) {
  if (e.kind == tChannelDtls::kSuccess) {
    Printf(LOG_LEVEL_FULL, "doDtlsSuccessCallback(type=%u)", e.component);
    bool handshaking;
    {
      tAutoLock hold(lock_);
      if (!srtp_.SetPolicy(&e.inbound, &e.outbound, e.component)) {
        Printf(LOG_LEVEL_ERRORS, "Can't apply SRTP params");
        return;
      }
      // RTCP shares the RTP socket without its own handshake: same keys.
      if (e.component == 0 && rtcpDisabled_) srtp_.SetPolicy(&e.inbound, &e.outbound, 1);
      secureMode_ = MC_SECURE_SRTP;
      if (session_->GetEncryption() != &srtp_) session_->SetEncryption(&srtp_);
      srtp_.Clear();
      Printf(LOG_LEVEL_FULL, "Apply SRTP params for %s", e.component ? "RTCP" : "RTP");
      tAutoLock dtls(dtlsLock_);
      handshaking = dtls_->State(0) == Norvan::tDtlsSrtpTransport::DTLS_STARTED ||
                    dtls_->State(1) == Norvan::tDtlsSrtpTransport::DTLS_STARTED;
    }
    if (!handshaking) {
      Printf(LOG_LEVEL_FULL, "Both RTP and RTCP handshakes were successful, unholding channel by dtls");
      SetHold(false, 1);
    }
  } else if (e.kind == tChannelDtls::kMatch) {
    bool done;
    {
      tAutoLock hold(lock_);
      tAutoLock dtls(dtlsLock_);
      dtls_->ReleaseComponent(e.component);
      auto finished = [&](int c) {
        const auto s = dtls_->State(c);
        return s == Norvan::tDtlsSrtpTransport::DTLS_IDLE || s == Norvan::tDtlsSrtpTransport::DTLS_DONE;
      };
      done = finished(0) && finished(1);
    }
    Printf(LOG_LEVEL_FULL, "doDtlsFingerprintMatchCallback(type=%u)", e.component);
    if (done) SetMute(false, 1);
    Post(MC_NOTIFY_DTLS_VERIFIED, e.component);
  } else if (e.code != 5) {
    Post(MC_NOTIFY_DTLS_EVENT, static_cast<uint64_t>(e.code));
  }
}

int tEngineChannel::SetDtlsParams(int type, const Norvan::tsDtlsParams* params) {
  Printf(LOG_LEVEL_FULL, "SetDtlsParams(Type=%u)", static_cast<unsigned>(type));
  if (IsStarted()) {
    Printf(LOG_LEVEL_ERRORS, "Channel is running. Can't set DTLS-SRTP params.");
    return MC_NOT_ALLOWED;
  }
  tAutoLock hold(lock_);
  tAutoLock dtls(dtlsLock_);
  return dtls_->StartComponent(type == 1 ? 1 : 0, params) ? MC_OK : MC_FAILED;
}

int tEngineChannel::SetDtlsRemoteFingerprint(int type, int digest, const uint8_t* fingerprint, uint32_t length) {
  Printf(LOG_LEVEL_FULL, "SetDtlsRemoteFingerprint");
  tAutoLock hold(lock_);
  tAutoLock dtls(dtlsLock_);
  return dtls_->SetRemoteFingerprint(type == 1 ? 1 : 0, digest, fingerprint, length) ? MC_OK : MC_FAILED;
}

int tEngineChannel::GetDtlsLocalFingerprint(int type, uint8_t* buffer, uint32_t size, uint32_t* length) {
  Printf(LOG_LEVEL_FULL, "GetDtlsLocalFingerprint");
  tAutoLock hold(lock_);
  tAutoLock dtls(dtlsLock_);
  return dtls_->GetLocalFingerprint(type == 1 ? 1 : 0, buffer, size, length) ? MC_OK : MC_FAILED;
}

// ---- encryption -------------------------------------------------------------------

static bool ToPolicy(const tsChannelSrtpParams& p, tSrtpPolicyTemplate* out) {
  const uint32_t both = p.cipher | p.auth;
  auto valid = [](uint32_t v) { return v == 0 || v == 1 || v == 16 || v == 17; };
  if (!valid(p.cipher) || !valid(p.auth)) return false;
  uint32_t cipherBits = p.cipherKeyBits, authBits = p.authKeyBits;
  if (cipherBits == 0 && (both & 1)) cipherBits = 128;
  if (authBits == 0 && (both & 16)) authBits = 160;
  if (cipherBits != 0 && cipherBits < 128) return false;
  if (authBits != 0 && authBits < 160) return false;
  if (both & 16) {
    if (p.tagBits != 32 && p.tagBits != 80) return false;
  } else if (p.tagBits != 0) {
    return false;
  }
  if (both && !p.key) return false;
  if (p.optionCode > 9 || p.optionValue > 2000) return false;
  *out = tSrtpPolicyTemplate{};
  out->rtpServices = out->rtcpServices = static_cast<uint16_t>(both);
  out->cipherKeyBits = cipherBits;
  out->authKeyBits = authBits;
  out->tagBits = p.tagBits;
  if (p.key) std::memcpy(out->key, p.key, 30);
  out->optionCode = p.optionCode;
  out->optionValue = p.optionValue;
  return true;
}

int tEngineChannel::SetSRTPParams(const tsChannelSrtpParams* incoming, const tsChannelSrtpParams* outgoing,
                                  int kind) {
  if (kind != 0 && kind != 1) return MC_BAD_ARGUMENT;
  tSrtpPolicyTemplate in{}, out{};
  if ((incoming && !ToPolicy(*incoming, &in)) || (outgoing && !ToPolicy(*outgoing, &out))) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  return srtp_.SetPolicy(incoming ? &in : nullptr, outgoing ? &out : nullptr, kind) ? MC_OK : MC_FAILED;
}

int tEngineChannel::SetEncryption(bool on) {
  Printf(LOG_LEVEL_FULL, "SetEncryption(enc=%d)", on);
  tAutoLock hold(lock_);
  if (!transport_) return MC_NOT_STARTED;
  if (!on) session_->SetEncryption(nullptr);
  else if (secureMode_ == MC_SECURE_SRTP) session_->SetEncryption(&srtp_);
  else if (secureMode_ == MC_SECURE_EXTERNAL) session_->SetEncryption(this);
  return MC_OK;
}

int tEngineChannel::GetEncryption(bool* on) {
  if (!on) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  if (!transport_) return MC_NOT_STARTED;
  *on = session_->GetEncryption() != nullptr;
  return MC_OK;
}

bool tEngineChannel::ProtectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return protect_ && protect_(protectUser_, id_, 0, packet, length, out, outLength) != 0;
}
bool tEngineChannel::ProtectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return protect_ && protect_(protectUser_, id_, 1, packet, length, out, outLength) != 0;
}
bool tEngineChannel::UnprotectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return unprotect_ && unprotect_(protectUser_, id_, 0, packet, length, out, outLength) != 0;
}
bool tEngineChannel::UnprotectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return unprotect_ && unprotect_(protectUser_, id_, 1, packet, length, out, outLength) != 0;
}

void tEngineChannel::OnSrtpFailures(uint32_t ssrc, int kind, const uint32_t failures[3]) {
  if (!host_) return;
  tsChannelNotification n{};
  n.kind = kind == 0 ? MC_NOTIFY_SRTP_EVENT_0 : MC_NOTIFY_SRTP_EVENT_1;
  n.channel = id_;
  n.param = session_->FindPeerBySSRC(ssrc);
  n.ssrc = ssrc;
  n.value = failures[0] + failures[1] + failures[2];
  host_->Notify(n);
}

// ---- packets ------------------------------------------------------------------------

// No channel lock here: the session and the DTLS queue keep their own, and
// a packet never waits on a caller of the channel.
bool tEngineChannel::Demultiplex(int component, const uint8_t* data, uint32_t length, const RTP_Address* from) {
  if (!data || length == 0) return false;
  const uint8_t b = data[0];
  if (b >= 20 && b <= 63) {
    tAutoLock dtls(dtlsLock_);
    return dtls_->PushPacket(component, data, length);
  }
  if (b >= 128 && b <= 191) {
    RTP_Address none{};
    const RTP_Address& a = from ? *from : none;
    return component == 0 ? session_->ReceiveRtp(a, data, length) : session_->ReceiveRtcp(a, data, length);
  }
  ++dropped_;
  return false;
}

bool tEngineChannel::OnUdpRtpData(const RTP_Address& from, const uint8_t* data, uint32_t length) {
  return Demultiplex(0, data, length, &from);
}

bool tEngineChannel::OnUdpRtcpData(const RTP_Address& from, const uint8_t* data, uint32_t length) {
  return Demultiplex(1, data, length, &from);
}

int tEngineChannel::PushMediaPacket(int kind, const uint8_t* data, uint32_t length) {
  {
    tAutoLock hold(lock_);
    if (!transport_ || transport_->Type() != RTP_TRANSPORT_APP) return MC_NOT_PUSHABLE;
    if (kind != 0 && kind != 1) return MC_BAD_ARGUMENT;
    if (kind == 1 && rtcpDisabled_) return MC_BAD_ARGUMENT;
  }
  return Demultiplex(kind, data, length, nullptr) ? MC_OK : MC_FAILED;
}

// At most one notification of each kind per 2000 ms.
bool tEngineChannel::ErrorDue(bool* seen, uint32_t* last, uint32_t now) {
  tAutoLock hold(errorLock_);
  if (*seen && now - *last < 2000) return false;
  *seen = true;
  *last = now;
  return true;
}

void tEngineChannel::OnSendError(int) {
  if (ErrorDue(&sendErrorSeen_, &lastSendError_, NowMs())) Post(MC_NOTIFY_SEND_ERROR);
}

void tEngineChannel::OnReceiveError(int) {
  const uint32_t now = NowMs();
  if (tStatMeter* m = TrafficMeter()) m->OnIdle(now);
  if (ErrorDue(&receiveErrorSeen_, &lastReceiveError_, now)) Post(MC_NOTIFY_RECEIVE_ERROR);
}

tStatMeter* tEngineChannel::TrafficMeter() { return session_ ? session_->OutMeter() : nullptr; }

void tEngineChannel::Notify(const tRtpNotification& n) {
  if (!host_) return;
  tsChannelNotification c{};
  c.kind = n.code;
  c.channel = id_;
  c.param = n.participant;
  host_->Notify(c);
}

// ---- session owner ------------------------------------------------------------------

// Called under the session's lock: no channel lock here.
void tEngineChannel::OnSessionSourceChanged(uint64_t participant, bool added) {
  tAudioDecoder* d = audio_->Decoder();
  RTP_Handle source = reinterpret_cast<RTP_Handle>(participant);
  {
    tAutoLock hold(sourceLock_);
    if (sourceFn_) sourceEvents_.push_back({participant, added});
  }
  if (added) {
    if (d) audio_->AddPart(source);
    Post(MC_NOTIFY_SOURCE_ADDED, participant);
    if (!firstSource_.exchange(true)) Post(MC_NOTIFY_FIRST_SOURCE, participant);
  } else {
    audio_->RemovePart(source);
    uint32_t ssrc = 0;
    if (secureMode_ == MC_SECURE_SRTP && session_->GetPeerSSRC(participant, &ssrc)) srtp_.RemoveInboundSSRC(ssrc);
    Post(MC_NOTIFY_SOURCE_REMOVED, participant);
  }
}

void tEngineChannel::OnLocalSsrcChanged(uint32_t) { confPending_ |= 4; }

void tEngineChannel::OnRtpPacket(RTP_PacketDesc* packet) {
  if (Held()) return;
  if (tAudioDecoder* d = audio_->Decoder()) d->OnPacket(packet);
}

// Under the session's lock: the packet waits for the send thread.
void tEngineChannel::OnConfControlPacket(uint64_t, const tConfControlRecord& packet) {
  if (!packet.data || !packet.length || ars_->OnControlPacket(packet)) return;
  tAutoLock hold(confInLock_);
  if (confIn_.size() >= 256) return;
  confIn_.push_back({std::vector<uint8_t>(packet.data, packet.data + packet.length), packet.time, packet.counter,
                     packet.ssrc});
}

// Under the session's lock: the encoder learns the payload types on its
// own thread.
void tEngineChannel::OnPayloadMapChanged(const RTP_PayloadMapEntry* map, bool incoming) {
  if (incoming || !map) return;
  tAutoLock hold(mapLock_);
  bool stat = false;
  for (int pt = 0; pt < 128; ++pt) {
    const bool used = map[pt].codecType && !(map[pt].flags & RTP_MAP_UNUSED);
    outTypes_[pt] = used ? map[pt].codecType : 0;
    stat |= used && map[pt].codecType == NRV_STAT;
  }
  if (stat != statOut_.exchange(stat)) Printf(LOG_LEVEL_WARNINGS, "outgoing STAT payload=%d", stat);
  payloadsPending_ = true;
}

void tEngineChannel::ApplyPendingPayloads() {
  if (!payloadsPending_.exchange(false)) return;
  uint64_t types[128];
  uint8_t used[128];
  {
    tAutoLock hold(mapLock_);
    for (int pt = 0; pt < 128; ++pt) {
      types[pt] = outTypes_[pt];
      used[pt] = outTypes_[pt] != 0;
    }
  }
  audio_->SetPayloadTypes(used, types);
  uint8_t eventPt = 255, redPt = 255;
  for (int pt = 0; pt < 128; ++pt) {
    if (types[pt] == CT_DTMF && eventPt == 255) eventPt = static_cast<uint8_t>(pt);
    if (types[pt] == CT_REDUNDANT && redPt == 255) redPt = static_cast<uint8_t>(pt);
  }
  if (tAudioEncoder* e = audio_->Encoder()) e->Dtmf().SetEventPayload(eventPt != 255, eventPt, redPt);
}

bool tEngineChannel::GetCodecInfo(uint64_t codecType, uint32_t* clockRate, uint32_t* secondRate, uint32_t* flags) {
  if (MediaFormat_GetClockParams(static_cast<uint32_t>(codecType), clockRate, secondRate, flags)) return true;
  uint32_t code = audio_ ? audio_->RateCode() : 0;
  {
    tAutoLock hold(extLock_);
    if (const tExternal* e = FindExternal(codecType)) code = e->rateCode;
  }
  static const uint32_t kClock[] = {0, 0, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
  if (code < 2 || code > 9) return false;
  *clockRate = kClock[code];
  *secondRate = 8000;
  *flags = 0;
  return true;
}

// ---- payload maps and codecs -----------------------------------------------------------

namespace {

struct tFixedName {
  const char* name;
  uint64_t type;
};
const tFixedName kFixedNames[] = {{"norvan-ars", NRV_STAT}, {"norvan-fec", NRV_FEC}, {"parityfec", NRV_FEC},
                                  {"telephone-event", CT_DTMF}, {"red", CT_REDUNDANT}, {"cn", CT_CN}};

}  // namespace

bool tEngineChannel::ResolveName(const char* name, uint64_t* codecType) {
  if (!name || !*name) return false;
  for (const tFixedName& f : kFixedNames)
    if (strcasecmp(f.name, name) == 0) {
      *codecType = f.type;
      return true;
    }
  {
    tAutoLock hold(extLock_);
    for (const tExternal& e : external_)
      if (strcasecmp(e.name.c_str(), name) == 0) {
        *codecType = e.type;
        return true;
      }
  }
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e && e->codecType; ++e) {
    const char* n = e->encoderClass ? e->encoderClass->GetName() : e->decoderClass ? e->decoderClass->GetName() : "";
    if (n && strcasecmp(n, name) == 0) {
      *codecType = e->codecType;
      return true;
    }
  }
  uint32_t t = 0;
  if (MediaFormat_FindTypeByEncodingName(name, &t) && CodecType_Kind(t) == CT_KIND_AUDIO) {
    *codecType = t;
    return true;
  }
  return false;
}

const char* tEngineChannel::CodecName(uint64_t codecType) {
  switch (codecType) {
    case NRV_STAT: return "norvan-ars";
    case NRV_FEC: return "norvan-fec";
    case CT_DTMF: return "telephone-event";
    case CT_REDUNDANT: return "red";
    case CT_CN: return "cn";
    default: break;
  }
  if ((codecType & 0xff0000) == 0x50000) return "norvan-app-data";
  {
    tAutoLock hold(extLock_);
    if (const tExternal* e = FindExternal(codecType)) return e->name.c_str();
  }
  if (const tiAudioEncoderClass* c = AudioCodec_GetEncoderClass(static_cast<uint32_t>(codecType))) return c->GetName();
  if (const tiAudioDecoderClass* c = AudioCodec_GetDecoderClass(static_cast<uint32_t>(codecType))) return c->GetName();
  return "";
}

bool tEngineChannel::PayloadClock(uint64_t codecType, uint32_t* clock) {
  tRtpPayloadItem in[128], out[128];
  uint32_t inCount = 128, outCount = 128;
  if (!session_->GetPayloadMapping(in, &inCount, out, &outCount)) return false;
  for (uint32_t i = 0; i < outCount; ++i)
    if (out[i].codecType == codecType) {
      *clock = out[i].clockRate;
      return *clock != 0;
    }
  return false;
}

int tEngineChannel::SetRTPPayloadMapping(const tsChannelPayloadEntry* in, uint32_t inCount,
                                         const tsChannelPayloadEntry* out, uint32_t outCount, uint32_t flags) {
  Printf(LOG_LEVEL_FULL, "SetRTPPayloadMapping(in=%u; out=%u; flags=0x%08x)", inCount, outCount, flags);
  if (inCount > 128 || outCount > 128) return MC_FAILED;
  if ((inCount && !in) || (outCount && !out)) return MC_BAD_ARGUMENT;
  std::vector<tRtpPayloadItem> lists[2];
  const tsChannelPayloadEntry* src[2] = {in, out};
  const uint32_t counts[2] = {inCount, outCount};
  for (int m = 0; m < 2; ++m)
    for (uint32_t i = 0; i < counts[m]; ++i) {
      const tsChannelPayloadEntry& e = src[m][i];
      Printf(LOG_LEVEL_FULL, "%s[%u] = '%s' / %u", m ? "out" : "in", e.payloadType, e.name ? e.name : "", e.value);
      uint64_t type = 0;
      if (!ResolveName(e.name, &type)) return MC_BAD_ARGUMENT;
      lists[m].push_back({type, e.payloadType, e.value});
    }
  tAutoLock hold(lock_);
  return session_->SetPayloadMapping(lists[0].data(), inCount, lists[1].data(), outCount, flags & 3) ? MC_OK
                                                                                                     : MC_FAILED;
}

int tEngineChannel::GetRTPPayloadMapping(tsChannelPayloadEntryOut* in, uint32_t* inCount,
                                         tsChannelPayloadEntryOut* out, uint32_t* outCount) {
  if ((in && !inCount) || (out && !outCount)) return MC_FAILED;
  tRtpPayloadItem items[2][128];
  uint32_t counts[2] = {128, 128};
  if (!session_->GetPayloadMapping(items[0], &counts[0], items[1], &counts[1])) return MC_FAILED;
  tsChannelPayloadEntryOut* lists[2] = {in, out};
  uint32_t* wanted[2] = {inCount, outCount};
  for (int m = 0; m < 2; ++m) {
    if (!wanted[m]) continue;
    if (!lists[m]) {
      *wanted[m] = counts[m];
      continue;
    }
    const uint32_t n = std::min(*wanted[m], counts[m]);
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t t = items[m][i].codecType;
      const char* name = (t & 0xff0000) == 0x50000 ? "norvan-app-data" : CodecName(t);
      std::snprintf(lists[m][i].name, sizeof(lists[m][i].name), "%s", name);
      lists[m][i].payloadType = items[m][i].payloadType;
      lists[m][i].value = items[m][i].clockRate;
    }
    *wanted[m] = n;
  }
  return MC_OK;
}

int tEngineChannel::SetDecoderPayload(const char* name, uint8_t payloadType) {
  Printf(LOG_LEVEL_FULL, "SetDecoderPayload([%d]=%s)", payloadType, name ? name : "");
  tsChannelPayloadEntry e{name, payloadType, 0};
  const int rc = SetRTPPayloadMapping(&e, 1, nullptr, 0, 3);
  if (rc == MC_OK) Printf(LOG_LEVEL_FULL, " %s decoder payload is changed to %d", name, payloadType);
  return rc;
}

int tEngineChannel::GetDecoderPayload(const char* name, uint8_t* payloadType) {
  if (!payloadType) return MC_BAD_ARGUMENT;
  uint64_t type = 0;
  if (!ResolveName(name, &type)) return MC_BAD_ARGUMENT;
  tRtpPayloadItem in[128];
  uint32_t inCount = 128, outCount = 0;
  *payloadType = 255;
  if (!session_->GetPayloadMapping(in, &inCount, nullptr, &outCount)) return MC_FAILED;
  for (uint32_t i = 0; i < inCount; ++i)
    if (in[i].codecType == type) {
      *payloadType = in[i].payloadType;
      return MC_OK;
    }
  return MC_FAILED;
}

int tEngineChannel::SetEncoder(const tsChannelCodecParams& p) {
  Printf(LOG_LEVEL_FULL, "SetEncoder(audio=%s)", (p.mask & MC_CODEC_NAME) ? p.name : "");
  tAutoLock hold(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  if (!enc) return MC_NOT_STARTED;
  uint64_t type = enc->CodecType();
  if (p.mask & MC_CODEC_NAME) {
    uint64_t t = 0;
    if (!ResolveName(p.name, &t) || CodecType_Kind(static_cast<uint32_t>(t)) != CT_KIND_AUDIO || !EncoderClass(t)) {
      Printf(LOG_LEVEL_ERRORS, "Can't find codec %s (%X)", p.name, static_cast<unsigned>(t));
      return MC_BAD_ARGUMENT;
    }
    type = t;
  }
  uint32_t grouping = 0;
  if (p.mask & MC_CODEC_DURATION) {
    uint32_t bytes = 0, code = 0;
    if (!tAudioCodecControl::FrameFigures(type, &bytes, &code, EncoderClass(type))) {
      Printf(LOG_LEVEL_ERRORS, "Can't get codec info");
      return MC_FAILED;
    }
    uint32_t rem = 0;
    const uint32_t frameTicks = SampleRate_BytesToTicks(SampleRate_FromIndex(code), bytes, &rem);
    grouping = frameTicks ? p.duration / frameTicks : 0;
    if (grouping == 0) {
      Printf(LOG_LEVEL_ERRORS, "Invalid value (%lu) of groupping", static_cast<unsigned long>(grouping));
      return MC_BAD_ARGUMENT;
    }
  }
  if ((p.mask & MC_CODEC_FEC) && (p.fecMedia > 15 || p.fecPackets > 8)) {
    Printf(LOG_LEVEL_ERRORS, "Invalid value (%u+%u,i=%u) of FEC", p.fecMedia, p.fecPackets, p.fecInterleaved);
    return MC_BAD_ARGUMENT;
  }
  if ((p.mask & MC_CODEC_NAME) && !audio_->SetCodec(type)) {
    Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
    return MC_FAILED;
  }
  if (grouping) enc->SetGrouping(grouping);
  if (p.mask & MC_CODEC_FEC) enc->SetFECType(p.fecMedia, p.fecPackets, p.fecInterleaved != 0);
  if (p.mask & MC_CODEC_DTX) enc->SetDtx(p.dtx != 0);
  if (p.mask & (MC_CODEC_BITRATE | MC_CODEC_OPTIONS)) {
    tsAudioCodecParams cp{sizeof(cp), 0, 0, 0, 0};
    if (tiAudioEncoder* e = enc->Encoder()) e->GetParams(&cp);
    if (p.mask & MC_CODEC_BITRATE) {
      cp.flags |= PARAM_BITRATE;
      cp.bitrateIndex = p.bitrateIndex;
    }
    if ((p.mask & MC_CODEC_OPTIONS) && p.optionMask) {
      cp.flags |= PARAM_OPTIONS;
      cp.optionMask = p.optionMask;
      cp.optionValues = p.options;
    }
    if (!enc->SetCurrCodecParams(&cp)) {
      Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
      return MC_FAILED;
    }
  }
  if ((p.mask & MC_CODEC_NAME) && (state_.load() & MC_STATE_AUDIO) && (Muted() || Held())) unmuteTimestamp_ = true;
  if (p.mask & MC_CODEC_PAYLOAD) {
    tRtpPayloadItem items[2] = {{type, 255, 0}, {type, p.payloadType, 0}};
    if (!session_->SetPayloadMapping(items, 2, items, 2, 3)) {
      Printf(LOG_LEVEL_ERRORS, "Can't set payload (%d) for codec (%X)", p.payloadType, static_cast<unsigned>(type));
      return MC_FAILED;
    }
    Printf(LOG_LEVEL_FULL, "New payload (%d) is assigned for codec(%X)", p.payloadType, static_cast<unsigned>(type));
  }
  payloadsPending_ = true;
  return MC_OK;
}

int tEngineChannel::GetEncoder(tsChannelCodecParams* p) {
  if (!p) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  if (!enc) {
    Printf(LOG_LEVEL_ERRORS, "GetEncoder: Can't get encoder params");
    return MC_FAILED;
  }
  const uint64_t type = enc->CodecType();
  uint32_t bytes = 0, code = 0;
  if (type && !tAudioCodecControl::FrameFigures(type, &bytes, &code, EncoderClass(type))) {
    Printf(LOG_LEVEL_ERRORS, "GetEncoder: Can't get encoder info");
    return MC_FAILED;
  }
  if (p->mask & MC_CODEC_NAME) std::snprintf(p->name, sizeof(p->name), "%s", type ? CodecName(type) : "");
  if (p->mask & MC_CODEC_PAYLOAD) {
    p->payloadType = 255;
    tRtpPayloadItem out[128];
    uint32_t inCount = 0, outCount = 128;
    if (session_->GetPayloadMapping(nullptr, &inCount, out, &outCount))
      for (uint32_t i = 0; i < outCount; ++i)
        if (out[i].codecType == type) {
          p->payloadType = out[i].payloadType;
          break;
        }
  }
  if (p->mask & MC_CODEC_DURATION) {
    uint32_t rem = 0;
    p->duration = SampleRate_BytesToTicks(SampleRate_FromIndex(code), bytes, &rem) * enc->Grouping();
  }
  if (p->mask & MC_CODEC_RATE) p->rateCode = code >= 1 && code <= 13 ? code : 0;
  if (p->mask & (MC_CODEC_BITRATE | MC_CODEC_OPTIONS)) {
    tsAudioCodecParams cp{sizeof(cp), 0, 0, 0, 0};
    if (tiAudioEncoder* e = enc->Encoder()) e->GetParams(&cp);
    p->bitrateIndex = cp.bitrateIndex;
    p->options = cp.optionValues;
    p->optionMask = cp.optionMask;
  }
  return MC_OK;
}

int tEngineChannel::RTP_SetTimestamp(uint32_t timestamp) {
  Printf(LOG_LEVEL_FULL, "RTP_SetTimestamp(%u)", timestamp);
  tAutoLock hold(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  if (!enc) return MC_NOT_STARTED;
  uint32_t clock = 0;
  if (PayloadClock(enc->CodecType(), &clock) && clock == 16000) timestamp /= 2;
  enc->Reset(true, timestamp, 0, true);
  unmuteTimestamp_ = false;
  timeSaved_ = false;
  return MC_OK;
}

int tEngineChannel::SendKeyFrame() { return MC_NO_CHANNEL; }

// ---- UDP receiver, TOS, recording -------------------------------------------------------

int tEngineChannel::AllocUDPReceiver(const char* address, uint16_t rtpPort, uint16_t rtcpPort, bool rtcp, bool ipv6,
                                     bool autoRelease) {
  Printf(LOG_LEVEL_FULL, "AllocUDPReceiver(ip=%s; rtp_port=%u; rtcp_port=%u; enable_rtcp=%d; ipv6=%d)",
         address && *address ? address : "none", rtpPort, rtcpPort, rtcp, ipv6);
  if (IsStarted()) {
    Printf(LOG_LEVEL_ERRORS, "Channel is running");
    return MC_NOT_ALLOWED;
  }
  tAutoLock hold(lock_);
  receiverAutoRelease_ = false;
  delete receiver_;
  receiver_ = nullptr;
  tUdpReceiver* r = nullptr;
  const int rc = tUdpReceiver::Alloc(&r, this, address, rtpPort, rtcpPort, rtcp, ipv6);
  if (rc != 0 || !r) {
    Printf(LOG_LEVEL_ERRORS, "Failed to allocated port(s) %u at %s", rtpPort, address ? address : "");
    return rc ? rc : MC_FAILED;
  }
  receiver_ = r;
  if (rtpPort == 0) {
    uint16_t a = 0, b = 0;
    r->GetPorts(&a, &b);
    Printf(LOG_LEVEL_FULL, "Port %u is allocated for RTP", a);
    if (rtcp) Printf(LOG_LEVEL_FULL, "Port %u is allocated for RTCP", b);
  }
  receiverAutoRelease_ = autoRelease;
  return MC_OK;
}

int tEngineChannel::GetUDPReceiver(uint16_t* rtpPort, uint16_t* rtcpPort) {
  tAutoLock hold(lock_);
  uint16_t a = 0, b = 0;
  const bool ok = receiver_ && receiver_->GetPorts(&a, &b);
  if (rtpPort) *rtpPort = ok ? a : 0;
  if (rtcpPort) *rtcpPort = ok ? b : 0;
  return ok ? MC_OK : MC_PARTIAL;
}

int tEngineChannel::ReleaseUDPReceiver() {
  Printf(LOG_LEVEL_FULL, "ReleaseUDPReceiver()");
  if (IsStarted()) return MC_NOT_ALLOWED;
  tAutoLock hold(lock_);
  if (!receiver_) return MC_PARTIAL;
  delete receiver_;
  receiver_ = nullptr;
  return MC_OK;
}

bool tEngineChannel::GetLocalPorts(uint16_t* rtp, uint16_t* rtcp) {
  tAutoLock hold(lock_);
  auto* udp = transport_ && transport_->Type() == RTP_TRANSPORT_UDP ? static_cast<tUdpRtpTransport*>(transport_)
                                                                     : nullptr;
  if (rtp) *rtp = udp ? udp->LocalRtpPort() : 0;
  if (rtcp) *rtcp = udp ? udp->LocalRtcpPort() : 0;
  return udp != nullptr;
}

int tEngineChannel::GetChannelTOS(int* value) {
  if (!value) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  *value = tos_;
  return MC_OK;
}

int tEngineChannel::SetChannelTOS(int value) {
  Printf(LOG_LEVEL_FULL, "SetTOS(%d)", value);
  tAutoLock hold(lock_);
  if (transport_) {
    const int rc = transport_->SetTOS(value);
    if (rc != 0) return rc;
  }
  tos_ = value;
  return MC_OK;
}

int tEngineChannel::SetBRTPRecording(const char* path) {
  Printf(LOG_LEVEL_FULL, "SetBRTPRecording(%s)", path ? path : "");
  return session_->SetBrtpRecording(path) ? MC_OK : MC_FAILED;
}

// ---- application data ---------------------------------------------------------------------

int tEngineChannel::AppAdd(uint8_t payloadType, RTP_AppRtpHandler handler, void* user) {
  Printf(LOG_LEVEL_FULL, "App.Add(pt=%u; handler=%p)", payloadType, reinterpret_cast<void*>(handler));
  tAutoLock hold(lock_);
  return session_->AddAppRtpHandler(payloadType, handler, user);
}

int tEngineChannel::AppRemove(uint8_t payloadType) {
  Printf(LOG_LEVEL_FULL, "App.Remove(pt=%u)", payloadType);
  return session_->RemoveAppRtpHandler(payloadType);
}

int tEngineChannel::AppRTPSend(const tRtpAppPacket& packet) {
  tAutoLock hold(lock_);
  if (!transport_) {
    Printf(LOG_LEVEL_ERRORS, "App.RTPSend(pt=%u; size=%u): session is not started (state=%X)", packet.payloadType,
           packet.length, state_.load());
    return MC_NOT_STARTED;
  }
  return session_->SendAppRtp(packet);
}

int tEngineChannel::AppRTCPSet(RTP_AppRtcpHandler handler, void* user) {
  Printf(LOG_LEVEL_FULL, "App.RTCPSet(handler=%p)", reinterpret_cast<void*>(handler));
  return session_->SetAppRtcpHandler(handler, user);
}

int tEngineChannel::AppRTCPSend(const tRtpAppRtcp& packet) {
  if (packet.subtype > 31 || packet.length > 1400 || packet.length % 4 != 0) {
    Printf(LOG_LEVEL_ERRORS, "App_RTCPSend: invalid arguments dt=%d; ds=%lu", packet.subtype,
           static_cast<unsigned long>(packet.length));
    return MC_BAD_ARGUMENT;
  }
  tAutoLock hold(lock_);
  if (!transport_) {
    Printf(LOG_LEVEL_ERRORS, "App_RTCPSend: session is not started (state=%X)", state_.load());
    return MC_NOT_STARTED;
  }
  if (rtcpDisabled_) {
    Printf(LOG_LEVEL_ERRORS, "App_RTCPSend: RTCP is disabled");
    return MC_RTCP_DISABLED;
  }
  return session_->SendAppRtcp(packet);
}

// ---- statistics -----------------------------------------------------------------------------

int tEngineChannel::GetParticipantCount(uint32_t* count) {
  if (!count) return MC_BAD_ARGUMENT;
  *count = session_->GetPeerCount();
  Printf(LOG_LEVEL_FULL, "GetParticipantCount> count=%u", *count);
  return MC_OK;
}

int tEngineChannel::EnumParticipants(uint32_t* count, uint64_t* ids, uint32_t start) {
  if (!count) return MC_BAD_ARGUMENT;
  if (!ids) {
    *count = session_->GetPeerCount();
    return MC_OK;
  }
  *count = session_->EnumPeers(*count, ids, start);
  return MC_OK;
}

int tEngineChannel::GetStatistics(uint64_t participant, tsChannelAudioStatistics* out) {
  if (!out) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  tStatMeter* meter = session_->GetPeerStatMeter(participant);
  if (!meter) {
    Printf(LOG_LEVEL_ERRORS, "GetStatistics[audio]: part(%lu) isn't registered", static_cast<unsigned long>(participant));
    return MC_NO_PARTICIPANT;
  }
  tsDecoderPartStatus status{};
  status.size = sizeof(status);
  tAudioDecoder* d = audio_->Decoder();
  if (!d || d->GetPartStatus(reinterpret_cast<RTP_Handle>(participant), &status) != DEC_OK) {
    Printf(LOG_LEVEL_ERRORS, "GetStatistics[audio]: part(%lu) can't get decoder params",
           static_cast<unsigned long>(participant));
    return MC_FAILED;
  }
  const uint32_t now = NowMs();
  tStatRecord r{}, o{};
  tStatAverages a{}, b{};
  meter->GetStatistics(now, &r, &a);
  if (tStatMeter* om = session_->OutMeter()) om->GetStatistics(now, &o, &b);
  *out = tsChannelAudioStatistics{};
  out->ssrc = r.ssrc;
  out->codecType = status.codecType;
  out->payloadType = status.payloadType;
  out->packetsReceived = r.media.count;
  out->bytesReceived = r.mediaBytes.count;
  out->packetsLost = r.lost.count;
  out->packetsRepaired = r.repaired.count;
  out->packetRate = r.media.rate;
  out->bitRate = r.mediaBytes.rate * 8;
  out->jitterMs = r.transit;
  out->bufferedMs = status.bufferedTicks / 8;
  out->msSinceArrival = status.msSinceArrival;
  out->decodeTimeMs = status.decodeTimeMs;
  out->packetsSent = o.media.count;
  out->bytesSent = o.mediaBytes.count;
  out->quality = r.quality;
  uint32_t rtp[SRTP_COUNTERS] = {}, rtcp[SRTP_COUNTERS] = {};
  if (srtp_.GetInboundStats(r.ssrc, rtp, rtcp)) {
    out->srtpRtpCalls = rtp[SRTP_UNPROTECT_CALLS];
    out->srtpRtpFailures = rtp[SRTP_AUTH_FAILURES] + rtp[SRTP_REPLAY_FAILURES] + rtp[SRTP_OTHER_FAILURES];
    out->srtpRtcpCalls = rtcp[SRTP_UNPROTECT_CALLS];
    out->srtpRtcpFailures = rtcp[SRTP_AUTH_FAILURES] + rtcp[SRTP_REPLAY_FAILURES] + rtcp[SRTP_OTHER_FAILURES];
  }
  return MC_OK;
}

int tEngineChannel::ResetStatistics(uint64_t participant) {
  Printf(LOG_LEVEL_FULL, "ResetStatistics(part=%lu)", static_cast<unsigned long>(participant));
  tAudioDecoder* d = audio_->Decoder();
  if (!d || !d->ResetPartStatistics(reinterpret_cast<RTP_Handle>(participant))) {
    Printf(LOG_LEVEL_ERRORS, "part(%lu) isn't registered", static_cast<unsigned long>(participant));
    return MC_NO_PARTICIPANT;
  }
  return MC_OK;
}

int tEngineChannel::GetChannelStatistics(tStatRecord* incoming, tStatRecord* outgoing) {
  const uint32_t now = NowMs();
  tStatAverages a{};
  if (incoming && session_->InMeter()) session_->InMeter()->GetStatistics(now, incoming, &a);
  if (outgoing && session_->OutMeter()) session_->OutMeter()->GetStatistics(now, outgoing, &a);
  return MC_OK;
}

int tEngineChannel::GetParticipantStatistics(uint64_t participant, tStatRecord* out) {
  if (!out) return MC_BAD_ARGUMENT;
  tStatMeter* m = session_->GetPeerStatMeter(participant);
  if (!m) return MC_NO_PARTICIPANT;
  tStatAverages a{};
  m->GetStatistics(NowMs(), out, &a);
  return MC_OK;
}

int tEngineChannel::GetParticipantNetwork(uint64_t participant, tsChannelNetworkStatistics* out) {
  if (!out) return MC_BAD_ARGUMENT;
  if (!session_->HasPeer(participant)) return MC_NO_PARTICIPANT;
  *out = tsChannelNetworkStatistics();
  // The session keeps the round trip in 1/65536 s.
  out->roundTripMs = float(double(session_->GetPeerRoundTrip(participant)) * 1000.0 / 65536.0);
  out->smoothedRoundTripMs = float(session_->SmoothedRoundTrip());
  RTCP_ReportBlock sent{}, received{};
  uint32_t sentElapsed = 0, receivedElapsed = 0;
  if (session_->GetPeerReports(participant, &sent, &sentElapsed, &received, &receivedElapsed) == 0 &&
      receivedElapsed) {
    out->lossPercent = float(received.fractionLost) * 100.0f / 256.0f;
    out->cumulativeLost = float(received.cumulativeLost);
  }
  return MC_OK;
}

int tEngineChannel::GetAlarmParams(tRtpAlarmParams* params) {
  if (!params) return MC_BAD_ARGUMENT;
  session_->GetAlarmParams(params);
  return MC_OK;
}

int tEngineChannel::SetAlarmParams(const tRtpAlarmParams& params) {
  session_->SetAlarmParams(params);
  return MC_OK;
}

int tEngineChannel::RTCP_GetChannelReport(tRtpChannelReport* report) {
  if (!report) return MC_BAD_ARGUMENT;
  return session_->GetChannelReport(report);
}

// ---- audio settings ---------------------------------------------------------------------------

namespace {

// Channel audio bit -> part-parameter bit.
const struct {
  uint32_t channel, part;
} kPartBits[] = {{MC_AUDIO_OUTPUT_FLAG, PART_OUTPUT_FLAG}, {MC_AUDIO_GAIN_1, PART_GAIN_1},
                 {MC_AUDIO_GAIN_2, PART_GAIN_2},          {MC_AUDIO_CONCEALMENT, PART_CONCEALMENT},
                 {MC_AUDIO_KEEP_TIME_SCALE, PART_KEEP_TIME_SCALE}, {MC_AUDIO_JITTER_MIN, PART_MIN_SIZE},
                 {MC_AUDIO_JITTER_MAX, PART_MAX_SIZE},    {MC_AUDIO_COMFORT_NOISE, PART_COMFORT_NOISE}};

tsDecoderPartParams EmptyPartParams() {
  tsDecoderPartParams p;
  std::memset(&p, 0, sizeof(p));
  p.size = sizeof(p);
  return p;
}

}  // namespace

int tEngineChannel::GetAudioParams(tsChannelAudioParams* p) {
  if (!p) return MC_BAD_ARGUMENT;
  const uint32_t asked = p->mask;
  p->mask = 0;
  const tAudioCodecControl::tStreamSettings mic = audio_->StreamSettings();
  p->micByte = mic.muted;
  p->micValue = mic.gain;
  p->linked = mic.tag != nullptr;
  p->mixerValue = mic.group;
  p->mask = asked & (MC_AUDIO_MIC_BYTE | MC_AUDIO_MIC_VALUE | MC_AUDIO_LINKED | MC_AUDIO_MIXER_VALUE);
  tAudioDecoder* d = audio_->Decoder();
  tsDecoderPartParams part = EmptyPartParams();
  for (const auto& b : kPartBits)
    if (asked & b.channel) part.flags |= b.part;
  if (!d || !part.flags || d->GetPartParams(&part) != DEC_OK) return MC_OK;
  p->outputFlag = part.outputFlag;
  p->gain1 = part.gain[0];
  p->gain2 = part.gain[1];
  p->concealment = part.concealment;
  p->keepTimeScale = part.keepTimeScale;
  p->jitterMinMs = part.minSize;
  p->jitterMaxMs = part.maxSize;
  p->comfortNoise = part.comfortNoise;
  for (const auto& b : kPartBits)
    if ((asked & b.channel) && (part.flags & b.part)) p->mask |= b.channel;
  return MC_OK;
}

// Under the lock: the microphone-stream half of SetAudioParams; the mask
// of the request's bits it reports.
uint32_t tEngineChannel::SetStreamParams(const tsChannelAudioParams& p) {
  const uint32_t asked = p.mask;
  uint32_t report = asked & (MC_AUDIO_LINKED | MC_AUDIO_MIXER_VALUE);
  const tAudioCodecControl::tStreamSettings now = audio_->StreamSettings();
  tAudioCodecControl::tStreamSettings want = now;
  uint32_t change = 0;
  if (asked & MC_AUDIO_MIC_BYTE) want.muted = p.micByte != 0, change |= kChanMuteMic;
  if (asked & MC_AUDIO_MIC_VALUE) want.gain = p.micValue, change |= kChanGain;
  if ((asked & MC_AUDIO_MIXER_VALUE) && p.mixerValue != now.group) want.group = p.mixerValue, change |= kChanMixGroup;
  // Linked streams carry the channel as their tag.
  if ((asked & MC_AUDIO_LINKED) && (p.linked != 0) != (now.tag != nullptr))
    want.tag = p.linked ? this : nullptr, change |= kChanMixTag;
  if (change && audio_->SetStreamSettings(want, change)) report |= asked & (MC_AUDIO_MIC_BYTE | MC_AUDIO_MIC_VALUE);
  return report;
}

int tEngineChannel::SetAudioParams(tsChannelAudioParams* p) {
  if (!p) return MC_BAD_ARGUMENT;
  Printf(LOG_LEVEL_FULL, "SetAudioParams(mask=%08X)", p->mask);
  const uint32_t asked = p->mask;
  tAutoLock hold(lock_);
  p->mask = SetStreamParams(*p);
  tAudioDecoder* d = audio_->Decoder();
  tsDecoderPartParams part = EmptyPartParams();
  for (const auto& b : kPartBits)
    if (asked & b.channel) part.flags |= b.part;
  if (!d || !part.flags) return MC_OK;
  part.outputFlag = p->outputFlag;
  part.gain[0] = p->gain1;
  part.gain[1] = p->gain2;
  part.concealment = p->concealment;
  part.keepTimeScale = p->keepTimeScale;
  part.minSize = p->jitterMinMs;
  part.maxSize = p->jitterMaxMs;
  part.comfortNoise = p->comfortNoise;
  // The jitter maximum is applied but left out of the report (mask 0xbc3).
  if (d->SetPartParams(&part) == DEC_OK) p->mask |= asked & 0xbc3;
  return MC_OK;
}

// ---- DTMF -----------------------------------------------------------------------------------

// Under the lock: the encoder, with the event payload types it must know.
tAudioEncoder* tEngineChannel::DtmfEncoder(const char* operation) {
  ApplyPendingPayloads();
  tAudioEncoder* enc = audio_->Encoder();
  if (!enc) Printf(LOG_LEVEL_ERRORS, "%s: can't get DTMF encoder", operation);
  return enc;
}

int tEngineChannel::PushDTMFEvent(char event, uint32_t durationMs) {
  tAutoLock hold(lock_);
  tAudioEncoder* enc = DtmfEncoder("PushDTMFEvent");
  if (!enc) return MC_FAILED;
  const int e = DtmfEvent(event, enc->Dtmf().IsInBandSendingEnabled());
  if (e < 0) {
    Printf(LOG_LEVEL_ERRORS, "PushDTMFEvent: invalid arguments");
    return MC_BAD_ARGUMENT;
  }
  if (Held()) {
    Printf(LOG_LEVEL_ERRORS, "PushDTMFEvent: can't push DTMF event due to hold mode (state=%X)", state_.load());
    return MC_ON_HOLD;
  }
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
    Printf(LOG_LEVEL_ERRORS, "StartDTMFEvent: can't start DTMF event due to invalid argument (%lu)",
           static_cast<unsigned long>(static_cast<unsigned char>(event)));
    return MC_BAD_ARGUMENT;
  }
  if (Held()) {
    Printf(LOG_LEVEL_ERRORS, "StartDTMFEvent: start DTMF event due to hold mode (state=%X)", state_.load());
    return MC_ON_HOLD;
  }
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
  enc->Dtmf().Stop();
  return MC_OK;
}

int tEngineChannel::GetDTMFParams(tsChannelDtmfParams* p) {
  if (!p) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  tAudioDecoder* dec = audio_->Decoder();
  if (dec) {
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

// ---- hooks, log, video --------------------------------------------------------------------------

int tEngineChannel::GetHookPoint(int id, tAudioHookPoint** out) {
  if (!out) return MC_BAD_ARGUMENT;
  *out = nullptr;
  if (id != 6 && id != 7) {
    Printf(LOG_LEVEL_ERRORS, "GetHookPoint: invalid id=%X", id);
    return MC_BAD_ARGUMENT;
  }
  tAutoLock hold(lock_);
  *out = audio_->HookPoint(id);
  if (!*out) {
    Printf(LOG_LEVEL_ERRORS, id == 6 ? "GetHookPoint: can't get encoder" : "GetHookPoint: can't get decoder");
    return MC_FAILED;
  }
  return MC_OK;
}

int tEngineChannel::SetLogLevel(int level) {
  Printf(LOG_LEVEL_FULL, "SetLogLevel(%d)", level);
  tAutoLock hold(lock_);
  log_->SetLevel(level);
  return MC_OK;
}

int tEngineChannel::SetSampleTrace(bool on) {
  Printf(LOG_LEVEL_FULL, "SetSampleTrace(%d)", on);
  tAutoLock hold(lock_);
  if (on == sampleTrace_) return MC_OK;
  sampleTrace_ = on;
  if (!on || IsStarted()) SwitchSampleTraces(on);
  return MC_OK;
}

int tEngineChannel::SetSyncAudioChannel(uint64_t) { return MC_NOT_AVAILABLE; }
int tEngineChannel::GetSyncAudioChannel(uint64_t*) { return MC_NOT_AVAILABLE; }

// ---- conference control ----------------------------------------------------------------------

namespace {

uint32_t NotificationMask(uint32_t m) {
  return (m & 0x34) | ((m & 2) << 2) | ((m >> 9) & 0x100) | (((m >> 20) & 3) * 0x200);
}

}  // namespace

void tEngineChannel::ConfLog(int level, const char* format, ...) {
  if (!log_ || !log_->IsEnabled(level)) return;
  va_list args;
  va_start(args, format);
  log_->VPrint(level, format, args);
  va_end(args);
}

// The fields of mask in info, one line each, under "<channel>.Control.<what>".
void tEngineChannel::ConfLogFields(const char* what, uint32_t mask, const tConfParticipantInfo& info) {
  if (!mask || !log_ || !log_->IsEnabled(LOG_LEVEL_FULL)) return;
  char scope[sizeof(name_) + 32];
  std::snprintf(scope, sizeof(scope), "%s.Control.%s", name_, what);
  if (mask & CONF_INFO_STATE) ConfLog(LOG_LEVEL_FULL, "%s: State=0x%08x", scope, info.state);
  if (mask & CONF_INFO_SSRC) ConfLog(LOG_LEVEL_FULL, "%s: SSRC=%u", scope, info.ssrc);
  if (mask & CONF_INFO_UID) ConfLog(LOG_LEVEL_FULL, "%s: UID=%s", scope, info.uid.c_str());
  if (mask & CONF_INFO_NAME) ConfLog(LOG_LEVEL_FULL, "%s: DisplayName=%s", scope, info.displayName.c_str());
  if (mask & CONF_INFO_SOURCE_LAYERS) ConfLog(LOG_LEVEL_FULL, "%s: SourceLayers=0x%08x", scope, info.sourceLayers);
  if (mask & CONF_INFO_TARGET_LAYERS) ConfLog(LOG_LEVEL_FULL, "%s: TargetLayers=0x%08x", scope, info.targetLayers);
  if (mask & CONF_INFO_PARTICIPANTS) ConfLog(LOG_LEVEL_FULL, "%s: Participants=%u", scope, info.participants);
  if (mask & CONF_INFO_BITRATE)
    ConfLog(LOG_LEVEL_FULL, "%s: RequestBitrate=%u", scope, uint32_t(uint64_t(info.requestBitrate) * 8));
  if (mask & CONF_INFO_PAYLOAD_BITRATE)
    ConfLog(LOG_LEVEL_FULL, "%s: RequestPayloadBitrate=%u", scope, uint32_t(uint64_t(info.requestPayloadBitrate) * 8));
  if (mask & CONF_INFO_FRAMERATE) ConfLog(LOG_LEVEL_FULL, "%s: RequestFramerate=%.3f", scope, double(info.requestFramerate));
}

// What SendLocalInfo changed: its lines and notification 4002. Under the conference lock.
void tEngineChannel::ConfLocalChanged(uint32_t changed) {
  if (!changed) return;
  ConfLogFields("Local", changed, conf_->LocalInfo());
  if (NotificationMask(changed)) Post(MC_NOTIFY_CONF_LOCAL, 0, 0, NotificationMask(changed));
}

void tEngineChannel::ToRecord(const tConfParticipantInfo& from, tsConfParticipant* to) {
  const uint32_t asked = to->mask, m = from.mask;
  uint32_t filled = 0;
  if ((asked & MC_CONF_KIND) && (m & CONF_INFO_ID)) to->kind = from.id, filled |= MC_CONF_KIND;
  if ((asked & MC_CONF_SSRC) && (m & CONF_INFO_SSRC)) to->ssrc = from.ssrc, filled |= MC_CONF_SSRC;
  if ((asked & MC_CONF_PARTICIPANT) && (m & CONF_INFO_SSRC)) {
    to->participant = session_->FindPeerBySSRC(from.ssrc);
    if (to->participant) filled |= MC_CONF_PARTICIPANT;
  }
  if ((asked & MC_CONF_STATE) && (m & CONF_INFO_STATE)) to->state = from.state, filled |= MC_CONF_STATE;
  if (asked & MC_CONF_UID) {
    std::snprintf(to->uid, sizeof(to->uid), "%s", (m & CONF_INFO_UID) ? from.uid.c_str() : "");
    if (m & CONF_INFO_UID) filled |= MC_CONF_UID;
  }
  if (asked & MC_CONF_NAME) {
    std::snprintf(to->displayName, sizeof(to->displayName), "%s", (m & CONF_INFO_NAME) ? from.displayName.c_str() : "");
    if (m & CONF_INFO_NAME) filled |= MC_CONF_NAME;
  }
  if ((asked & MC_CONF_TARGET_LAYERS) && (m & CONF_INFO_TARGET_LAYERS))
    to->targetLayers = from.targetLayers, filled |= MC_CONF_TARGET_LAYERS;
  if ((asked & MC_CONF_PARTICIPANTS) && (m & CONF_INFO_PARTICIPANTS))
    to->participants = from.participants, filled |= MC_CONF_PARTICIPANTS;
  if ((asked & MC_CONF_BITRATE) && (m & CONF_INFO_BITRATE))
    to->requestBitrate = from.requestBitrate * 8, filled |= MC_CONF_BITRATE;
  to->mask = filled;
}

// Send thread: received packets, the channel's own state, the protocol's timers.
void tEngineChannel::ConfTick(uint32_t now) {
  std::vector<tConfIn> in;
  {
    tAutoLock hold(confInLock_);
    in.swap(confIn_);
  }
  tAutoLock conf(confLock_);
  for (const tConfIn& p : in) {
    tConfControlRecord r{p.data.data(), uint32_t(p.data.size()), p.time, p.counter, p.ssrc};
    conf_->OnReceive(nullptr, now, r);
  }
  const uint32_t pending = confPending_.exchange(0);
  tConfParticipantInfo local;
  if (pending & 2) {
    local.mask |= CONF_INFO_STATE;
    local.state = (Muted() ? 4u : 0u) | (Held() ? 2u : 0u);
  }
  if (pending & 4) {
    local.mask |= CONF_INFO_SSRC;
    local.ssrc = session_->GetLocalSSRC();
  }
  if (local.mask) {
    ConfLocalChanged(conf_->SendLocalInfo(nullptr, now, local));
  }
  conf_->Process(nullptr, now);
}

void tEngineChannel::SendControlPacket(void*, uint32_t, const tConfControlRecord& packet) {
  if (!remoteEnd_ || !packet.data || !packet.length) return;
  if (statPayload_ && statOut_.load()) {
    RTP_PacketDesc d{};
    d.codecType = NRV_STAT;
    d.payload = const_cast<uint8_t*>(packet.data);
    d.payloadSize = packet.length;
    // The protocol's own counter and time travel as sequence number and timestamp.
    d.sequenceNumber = packet.counter;
    d.mediaTimestamp = d.rtpTimestamp = packet.time;
    d.arrivalTime = NowMs();
    session_->QueuePacket(&d);
  } else if (statRtcp_ && !rtcpDisabled_) {
    std::vector<uint8_t> app(packet.length + 12);
    uint32_t n = uint32_t(app.size());
    if (!ConfControl_BuildAppData(packet, app.data(), &n)) return;
    tRtpAppRtcp r{0, {'S', 'T', 'A', 'T'}, n, app.data()};
    session_->SendAppRtcp(r);
  }
}

void tEngineChannel::OnControlConnect(void*, uint32_t) {
  confLayoutChanged_ = true;
  ConfLog(LOG_LEVEL_FULL, "%s.Control: connect", name_);
  Post(MC_NOTIFY_CONF_CONNECT, 0, 0, 0);
}

void tEngineChannel::OnControlDisconnect(void*, uint32_t) {
  ConfLog(LOG_LEVEL_FULL, "%s.Control: disconnect", name_);
  confParts_.clear();
  Post(MC_NOTIFY_CONF_DISCONNECT, 0, 0, 0);
}

void tEngineChannel::OnRemoteInfo(void*, uint32_t, uint32_t changed, const tConfParticipantInfo& info) {
  if (!changed) return;
  ConfLogFields("Remote", changed, info);
  if (NotificationMask(changed)) Post(MC_NOTIFY_CONF_REMOTE, 0, 0, NotificationMask(changed));
}

void tEngineChannel::OnParticipantInfo(void*, uint32_t, const tConfParticipantInfo& info) {
  if (!(info.mask & CONF_INFO_ID) || info.id == 0) return;
  auto it = confParts_.find(info.id);
  const bool added = it == confParts_.end();
  tsConfParticipant record;
  record.mask = 0xffffffff;
  ToRecord(info, &record);
  confParts_[info.id] = record;
  if (added) ConfLog(LOG_LEVEL_FULL, "%s.Control.Part[%u]: Added", name_, info.id);
  char part[24];
  std::snprintf(part, sizeof(part), "Part[%u]", info.id);
  ConfLogFields(part, info.mask, info);
  Post(added ? MC_NOTIFY_CONF_PART_ADDED : MC_NOTIFY_CONF_PART_CHANGED, 0, info.id, info.mask);
}

void tEngineChannel::OnParticipantRemoved(void*, uint32_t, uint32_t id) {
  confParts_.erase(id);
  ConfLog(LOG_LEVEL_FULL, "%s.Control.Part[%u]: Removed", name_, id);
  Post(MC_NOTIFY_CONF_PART_REMOVED, 0, id, 0);
}

bool tEngineChannel::ConfConnected() {
  tAutoLock conf(confLock_);
  return conf_->GetState() == tConfControl::kConnected;
}

int tEngineChannel::ConfGetLocalInfo(tsConfParticipant* info) {
  if (!info) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  ToRecord(conf_->LocalInfo(), info);
  return MC_OK;
}

int tEngineChannel::ConfSetLocalInfo(const tsConfParticipant& info) {
  ConfLog(LOG_LEVEL_FULL, "%s.Control: SetLocalInfo(mask=0x%08x)", name_, info.mask);
  tConfParticipantInfo local;
  if (info.mask & MC_CONF_UID) local.mask |= CONF_INFO_UID, local.uid = info.uid;
  if (info.mask & MC_CONF_NAME) local.mask |= CONF_INFO_NAME, local.displayName = info.displayName;
  if (!local.mask) return MC_OK;
  tAutoLock conf(confLock_);
  ConfLocalChanged(conf_->SendLocalInfo(nullptr, NowMs(), local));
  return MC_OK;
}

int tEngineChannel::ConfGetRemoteInfo(tsConfParticipant* info) {
  if (!info) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  ToRecord(conf_->RemoteInfo(), info);
  return MC_OK;
}

int tEngineChannel::ConfGetParticipantCount(uint32_t* count) {
  if (!count) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  *count = uint32_t(confParts_.size());
  return MC_OK;
}

int tEngineChannel::ConfEnumParticipants(uint32_t* count, uint32_t* keys, uint32_t start) {
  if (!count) return MC_BAD_ARGUMENT;
  if (*count == 0) return MC_OK;
  if (!keys) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  uint32_t i = 0, n = 0;
  for (const auto& kv : confParts_) {
    if (i++ < start) continue;
    if (n == *count) break;
    keys[n++] = kv.first;
  }
  *count = n;
  return MC_OK;
}

int tEngineChannel::ConfGetParticipantInfo(uint32_t key, tsConfParticipant* info) {
  if (!info) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  auto it = confParts_.find(key);
  if (key == 0 || it == confParts_.end()) return MC_NO_PARTICIPANT;
  const tsConfParticipant& e = it->second;
  CopyPart(e, (e.mask & MC_CONF_SSRC) ? session_->FindPeerBySSRC(e.ssrc) : 0, info);
  return MC_OK;
}

// The asked fields of a stored entry; the participant id is the given one
// (the entry's SSRC may have come before or after its source).
void tEngineChannel::CopyPart(const tsConfParticipant& from, uint64_t participant, tsConfParticipant* to) {
  const uint32_t asked = to->mask;
  *to = from;
  to->mask = from.mask & asked & ~MC_CONF_PARTICIPANT;
  to->participant = 0;
  if ((asked & MC_CONF_PARTICIPANT) && participant) {
    to->participant = participant;
    to->mask |= MC_CONF_PARTICIPANT;
  }
}

int tEngineChannel::ConfGetParticipantInfoByLocalId(uint64_t participant, tsConfParticipant* info) {
  if (!info) return MC_BAD_ARGUMENT;
  uint32_t ssrc = 0;
  if (!session_->GetPeerSSRC(participant, &ssrc)) return MC_NO_PARTICIPANT;
  tAutoLock conf(confLock_);
  for (const auto& kv : confParts_) {
    if (!(kv.second.mask & MC_CONF_SSRC) || kv.second.ssrc != ssrc) continue;
    CopyPart(kv.second, participant, info);
    return MC_OK;
  }
  return MC_NO_PARTICIPANT;
}

int tEngineChannel::ConfGetParams(tsConfChannelParams* params) {
  if (!params) return MC_BAD_ARGUMENT;
  if ((params->mask & MC_CONF_PARAM_LAYOUT) && IsVideo()) {
    tAutoLock conf(confLock_);
    params->layout = confLayout_;
  }
  return MC_OK;
}

int tEngineChannel::ConfSetParams(const tsConfChannelParams& params) {
  ConfLog(LOG_LEVEL_FULL, "%s.Control: SetParams(mask=0x%08x)", name_, params.mask);
  if ((params.mask & MC_CONF_PARAM_LAYOUT) && IsVideo()) {
    tAutoLock conf(confLock_);
    if (params.layout != confLayout_) {
      confLayout_ = params.layout;
      confLayoutChanged_ = true;
      ConfLog(LOG_LEVEL_FULL, "%s.Control: layout=%d", name_, confLayout_);
    }
  }
  return MC_OK;
}

int tEngineChannel::ConfHideParticipant(uint64_t key, bool hide) {
  Printf(LOG_LEVEL_FULL, "HideParticipant(part=%u; hide=%d)", unsigned(key), hide);
  if (key == 0) return MC_NO_PARTICIPANT;
  if (!IsVideo()) return MC_BAD_VALUE;
  tAutoLock conf(confLock_);
  if (key > 0xFFFFFFFFu || !confParts_.count(uint32_t(key))) return MC_NO_PARTICIPANT;
  tConfHideRecord r;
  r.mask = CONF_HIDE_VALUE;
  r.value = hide;
  return conf_->SendHideParticipant(nullptr, NowMs(), uint32_t(key), r, CONF_HIDE_VALUE) ? MC_OK : MC_FAILED;
}

void tEngineChannel::OnSourceList3(void*, uint32_t time, const tConfSourceEntry3* e, uint32_t n) {
  sharingTime_ = time;
  sharingSeen_ = true;
  sharing_.assign(e, e + n);
}

int tEngineChannel::ConfGetParticipantSSInfo(tsConfSharingInfo* entries, uint32_t* count, uint32_t* age) {
  if (!count) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  if (!sharingSeen_) {
    *count = 0;
    if (age) *age = 0;
    ConfLog(LOG_LEVEL_FULL, "Conf_GetParticipantSSInfo(1)> count=%u (res_code=%u)", 0u, unsigned(MC_PARTIAL));
    return MC_PARTIAL;
  }
  if (age) *age = NowMs() - sharingTime_;
  if (!entries) {
    *count = uint32_t(sharing_.size());
    ConfLog(LOG_LEVEL_FULL, "Conf_GetParticipantSSInfo(2)> count=%u (res_code=%u)", *count, unsigned(MC_OK));
    return MC_OK;
  }
  const uint32_t n = std::min<uint32_t>(*count, uint32_t(sharing_.size()));
  for (uint32_t i = 0; i < n; ++i) {
    const tConfSourceEntry3& s = sharing_[i];
    tsConfSharingInfo& d = entries[i];
    d = tsConfSharingInfo();
    d.inUse = s.a;
    d.ssrc = s.b;
    d.participant = session_->FindPeerBySSRC(s.b);
    d.voiceActivity = s.c;
    d.flags = s.d;
    if (s.d & MC_CONF_SHARING_SECOND) {
      d.ssrc2 = s.e;
      d.participant2 = session_->FindPeerBySSRC(s.e);
    }
  }
  *count = n;
  ConfLog(LOG_LEVEL_FULL, "Conf_GetParticipantSSInfo(3)> count=%u (res_code=%u)", n, unsigned(MC_OK));
  return MC_OK;
}
