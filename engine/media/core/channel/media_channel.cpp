/*
 * Runs one engine channel from open to close, for audio or for video, and keeps the per-kind
 * channel counts. Open sets the type and opens the session; Start then goes through protection,
 * transport and media under the channel lock, starts the rate search after it, and calls Stop on
 * failure. Mute and hold come from two initiators whose words are joined, and a change reaches the
 * encoders, SRTP, host count and rate search only when the joined flag moves. Separate locks guard
 * forwarding, the DTLS components and the conference control; where the code nests them, the
 * channel lock is taken first.
 */
#include "engine/media/core/channel/media_channel.h"

#include <cstdarg>
#include <cstdio>

#include "engine/base/files/trace_file.h"
#include "engine/base/log/engine_log.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/core/channel/channel_ars.h"
#include "engine/media/core/channel/channel_video_ars.h"
#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/core/channel/media_channel_dtmf.h"
#include "engine/media/core/channel/media_channel_threads.h"
#include "engine/media/rtp/transport/udp_transport.h"

// ---- channel counts ----------------------------------------------------------

int tMediaChannelCounter::Acquire(uint32_t kind) {
  tAutoLock hold(lock_);
  // Both kinds are checked before either count moves, so a refused request for audio and video
  // together leaves nothing to release.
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

// ---- construction --------------------------------------------------------------

tEngineChannel::tEngineChannel(tiMediaChannelHost* host, uint64_t id)
    : host_(host), id_(id), encodeThread_(new tThreadSlot), sendThread_(new tThreadSlot),
      decodeThread_(new tThreadSlot) {
  // In the engine's folder of the log folder: channel ids count per engine.
  tTraceFileManager* traces = host_ ? host_->TraceManager() : nullptr;
  std::snprintf(logName_, sizeof(logName_), "%s%sch-%lu-engine.log",
                traces ? traces->FolderName() : "", traces ? "/" : "",
                static_cast<unsigned long>(id));
  FormatName();
  // The log is built before the session, audio control and video encoder, which are handed its raw
  // pointer; the session likewise precedes the audio control.
  logObject_.reset(new tLogObject(logName_, "Media Channel"));
  log_.reset(new tLog(logObject_.get(), host_ ? host_->LogLevel() : LOG_LEVEL_NONE));
  sampleTrace_ = host_ && host_->SampleTrace();
  dtls_.reset(new tChannelDtls(this));
  session_.reset(new tRtpSession(id, this, log_.get(), this, this));
  audio_.reset(new tAudioCodecControl(id, this, log_.get(), session_.get()));
  ars_.reset(new tChannelArs(this));
  video_.reset(new tChannelVideoEncoder(this, log_.get(), name_));
  videoArs_.reset(new tChannelVideoArs(this));
  dtmf_.reset(new tDtmfListener);
  conf_.reset(new tConfControl(this, NowMs()));
  srtp_.SetOwner(this);
}

tEngineChannel::~tEngineChannel() {
  video_forwarding::Leave(this);
  Close();
  StopThread(*encodeThread_);
  StopThread(*sendThread_);
  delete receiver_;  // allocated before any Open
  receiver_ = nullptr;
  {
    tAutoLock hold(dtlsLock_);
    dtls_->StopAll();
  }
  videoArs_.reset();
  // The audio control was given the session's pointer, so it goes before the session does.
  audio_.reset();
  session_.reset();
  srtp_.SetOwner(nullptr);
}

// Audio channel 7 becomes "A:007" and video channel 12 "V:012"; without a type only ":007" is
// left. Open formats the name again once the type is known.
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

// Either initiator is enough: both words are joined, so the channel stays muted until each has
// cleared its bit.
bool tEngineChannel::Muted() const { return ((state_.load() | initiator1_.load()) & MC_STATE_MUTED) != 0; }
bool tEngineChannel::Held() const { return ((state_.load() | initiator1_.load()) & MC_STATE_HELD) != 0; }
// Needs the audio bit, so a running video channel isn't active in this sense; Start and SetFlag
// test the video bit themselves.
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
  if (typeMask == MC_KIND_VIDEO) return OpenVideo();
  if (typeMask & MC_KIND_VIDEO) {
    Printf(LOG_LEVEL_ERRORS, "Open(type=%X): audio and video in one channel are not available", typeMask);
    return MC_NOT_AVAILABLE;
  }
  if (!(typeMask & MC_KIND_AUDIO)) return MC_BAD_ARGUMENT;
  // Set before anything is opened, so Close still runs its full teardown after a failure below;
  // with type 0 it would return at once.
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
  if (!typeMask_.load()) return MC_NOT_STARTED;
  int rc;
  {
    // The channel lock is dropped before the rate searches start, since the rate-search lock has
    // to be taken first and the channel lock inside it.
    tAutoLock hold(lock_);
    rc = CommonStart(params);
  }
  if (rc == MC_OK && Active()) rc = ars_->Start();
  if (rc == MC_OK && (state_.load() & MC_STATE_VIDEO) && !Muted() && !Held()) rc = videoArs_->Start();
  if (rc == MC_OK) {
    Printf(LOG_LEVEL_WARNINGS, "channel is started");
    return MC_OK;
  }
  Printf(LOG_LEVEL_ERRORS, "can't start channel");
  // CommonStart may have failed at a late stage, with voice started or threads running; Stop works
  // from the state bits and pointers to undo what was reached, and takes the channel lock itself,
  // so it is called outside it.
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
  // Order matters: the session is given its encryption before the transport opens, and the media
  // threads start only on an open transport. The first failing step ends the chain and its code
  // goes back to Start.
  const uint32_t packetSize = PrepareSession(p);
  int rc = StartProtection(p);
  if (rc == MC_OK) rc = OpenTransport(p);
  if (rc == MC_OK) rc = StartMedia(packetSize);
  return rc;
}

// Under the channel lock: the session's feedback and the conference control
// set for the start; the packet size to use.
uint32_t tEngineChannel::PrepareSession(const tsChannelStartParams& p) {
  if (sampleTrace_) SwitchSampleTraces(true);
  uint32_t packetSize = p.packetSize;
  // 0 and 9000 both become 1472, 100 becomes 512; the lower bound keeps the payload size that
  // StartMedia derives well above zero.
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
  // Received packets are observed only when payload feedback is on, or RTCP feedback with RTCP
  // enabled; otherwise null is passed. The sent side is observed in either case.
  session_->SetPacketObservers(
      ReceivedObserver((statPayload_ || (statRtcp_ && !rtcpDisabled_)) ? ars_->ReceivedObserver() : nullptr),
      ars_->SentObserver());
  return packetSize;
}

// Under the channel lock.
int tEngineChannel::StartProtection(const tsChannelStartParams& p) {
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
  return MC_OK;
}

// Under the channel lock: the transport created or kept, set in the session
// with the DTLS components' RTCP mode, and opened.
int tEngineChannel::OpenTransport(const tsChannelStartParams& p) {
  remoteEnd_ = p.transport == RTP_TRANSPORT_APP ? p.send != nullptr : p.remoteRtpPort != 0;
  if (p.transport == RTP_TRANSPORT_PRE_UDP) {
    if (!receiver_) {
      Printf(LOG_LEVEL_ERRORS, "Local RTP/RTCP ports are not allocated");
      return MC_NO_PORTS;
    }
    // The preallocated receiver must have an RTCP socket exactly when RTCP is on; having one with
    // rtcpStatus 0xffff is refused just like lacking one otherwise.
    if ((receiver_->RtcpSocket() >= 0) != !rtcpDisabled_) {
      Printf(LOG_LEVEL_ERRORS, "Mismatch RTCP modes in hx_trans_pre_alloc_udp mode");
      return MC_BAD_ARGUMENT;
    }
  }
  // A transport of the same type is kept; one of another type is unpublished under forwardLock_
  // and taken out of the session before it is destroyed, so neither still points at it.
  if (transport_ && transport_->Type() != p.transport) {
    tiRtpTransport* old = transport_;
    {
      tAutoLock forwarding(forwardLock_);
      transport_ = nullptr;
      forwardOpen_ = false;
    }
    session_->SetTransport(nullptr, 0, false, false, false, false, false);
    tiRtpTransport::Destroy(old);
  }
  if (!transport_) {
    tiRtpTransport* t = tiRtpTransport::Create(p.transport, this);
    if (!t) {
      Printf(LOG_LEVEL_ERRORS, "Can't create transport, type=%X", p.transport);
      return MC_NO_MEMORY;
    }
    {
      tAutoLock forwarding(forwardLock_);
      transport_ = t;
    }
    Printf(LOG_LEVEL_FULL, "New transport created, obj=%p", static_cast<void*>(t));
  }
  const bool rtcp = !rtcpDisabled_;
  // With rtcpStatus 3, RTCP stays on but the next two flags are false, while the last one stays
  // true; with 0xffff all four are false.
  session_->SetTransport(transport_, p.keepAliveSeconds * 1000, rtcp, rtcp && !(p.rtcpStatus & 1),
                         rtcp && !(p.rtcpStatus & 2), false,
                         rtcp && !(p.rtcpStatus & 8));
  {
    tAutoLock dtls(dtlsLock_);
    dtls_->ApplyRtcpMode(rtcp);
    if (dtls_->State(0) == Norvan::tDtlsSrtpTransport::DTLS_STARTED ||
        dtls_->State(1) == Norvan::tDtlsSrtpTransport::DTLS_STARTED) {
      // While a DTLS component is started, initiator 1 mutes and holds the channel, so Active() is
      // false: StartMedia won't count it and Start won't run its rate search.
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
  {
    tAutoLock forwarding(forwardLock_);
    forwardOpen_ = false;
  }
  const int opened = transport_->Open(tp, p.transport == RTP_TRANSPORT_PRE_UDP ? receiver_ : nullptr);
  if (opened != 0) {
    Printf(LOG_LEVEL_ERRORS, "can't open transport, err = %X", opened);
    return opened;
  }
  {
    tAutoLock forwarding(forwardLock_);
    forwardOpen_ = true;
  }
  if (tos_ && transport_->SetTOS(tos_) != 0) {
    // A refused TOS isn't fatal: the channel goes on without it, and clearing tos_ keeps the next
    // start from trying the same value again.
    Printf(LOG_LEVEL_WARNINGS, "fail to set TOS value=%d", tos_);
    tos_ = 0;
  }
  return MC_OK;
}

// Under the channel lock: the voice side, the encoder's payloads and sizes,
// then the send and encode threads.
int tEngineChannel::StartMedia(uint32_t packetSize) {
  const bool video = typeMask_.load() == MC_KIND_VIDEO;
  if (!video && !(state_.load() & MC_STATE_AUDIO)) {
    const int v = host_ ? host_->StartVoice() : MC_NO_ENGINE;
    if (v != 0) {
      Printf(LOG_LEVEL_ERRORS, "Can't start AudioEngine, err = %X", v);
      return v;
    }
    // Set only after the host's voice side has started, because Stop uses this bit to decide
    // whether StopVoice is due.
    state_ |= MC_STATE_AUDIO;
    Printf(LOG_LEVEL_FULL, "AudioEngine successfully started");
  }
  ApplyPendingPayloads();
  session_->SetMaxPacketSize(packetSize);
  // The clamp in PrepareSession keeps this between 414 and 1374 bytes.
  maxPayload_ = packetSize - 98;
  if (audio_->Encoder()) audio_->Encoder()->SetMaxPayload(maxPayload_);
  if (!StartThread(*sendThread_, 'S')) {
    Printf(LOG_LEVEL_ERRORS, "Can't start sending thread");
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "Sending thread successfully started");
  if (Active() && host_) {
    host_->UpdateActiveChannels(1);
    // Remembers that this channel is in the host's count, so that Stop and ApplyMuteHold take it
    // out once at most.
    countedActive_ = true;
  }
  if (video) {
    const int v = StartVideoSend();
    if (v != MC_OK) return v;
  } else if (!StartThread(*encodeThread_, 'E')) {
    Printf(LOG_LEVEL_ERRORS, "Can't start audio encode thread");
    return MC_FAILED;
  } else {
    Printf(LOG_LEVEL_FULL, "Audio encode thread successfully started");
  }
  Post(MC_NOTIFY_STARTED);
  Printf(LOG_LEVEL_FULL, "Common part is started (state=%X)", state_.load());
  return MC_OK;
}

// The encode side stops first, then the goodbye is sent while the send thread and transport still
// exist, then those go, and only then is the session reset. On a channel with no media bit set it
// sends no goodbye and posts no notification.
void tEngineChannel::Stop() {
  Printf(LOG_LEVEL_FULL, "Stop()");
  StopVideoSend();
  StopThread(*encodeThread_);
  StopThread(*decodeThread_);
  const uint32_t started = state_.load() & (MC_STATE_AUDIO | MC_STATE_VIDEO);
  if (remoteEnd_ && started) session_->SendRtcpBye();
  StopThread(*sendThread_);
  ars_->Stop();
  videoArs_->Stop();
  {
    tAutoLock dtls(dtlsLock_);
    dtls_->StopAll();
    dtls_->events_.clear();
  }
  tiRtpTransport* t;
  {
    // The pointer is unhooked from the session and from forwarding under their locks, but
    // destroyed after the locks are released, as destruction waits for the receive thread.
    tAutoLock hold(lock_);
    session_->SetTransport(nullptr, 0, false, false, false, false, false);
    t = transport_;
    tAutoLock forwarding(forwardLock_);
    transport_ = nullptr;
    forwardOpen_ = false;
  }
  // Closing waits for the receive thread, which may be in a packet now.
  if (t) tiRtpTransport::Destroy(t);
  if (started & MC_STATE_AUDIO) {
    if (host_) host_->StopVoice();
    if (countedActive_ && host_) host_->UpdateActiveChannels(-1);
  }
  countedActive_ = false;
  // Mute and hold of initiator 0 live in the same word and are dropped with the media bits.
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
    // After the reset, whose source changes it drops as well.
    CloseRemoteRenders();
    audio_->Stop();
    video_->Reset();
    session_->SetPacketObservers(nullptr, nullptr);
    ars_->ResetFeedback();
    // Freed only now that the transport opened on it is destroyed. Without receiverAutoRelease_ it
    // is kept for the next start and goes in Close.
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
  video_forwarding::Leave(this);
  forwardGroup_ = 0;
  Stop();
  videoRecv_.reset();
  {
    tAutoLock hold(lock_);
    session_->Close();
    audio_->Close();
    video_->Close();
    delete receiver_;
    receiver_ = nullptr;
  }
  // Cleared last: from here a second Close does nothing and Start returns MC_NOT_STARTED.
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
    // Only a change in the joined word counts. If initiator 1 has muted the channel and initiator
    // 0 mutes it too, the bit is stored but nothing is applied; the channel opens up when the
    // second of them unmutes. An initiator other than 0 or 1 ends here as well.
    if ((oldWord & bit) == (newWord & bit)) {
      Printf(LOG_LEVEL_FULL, "Already %s", already);
      return MC_OK;
    }
  }
  const int rc = ApplyMuteHold(on, bit == MC_STATE_HELD, oldWord, newWord);
  if (rc != MC_OK) return rc;
  confPending_ |= 2;
  const uint32_t off = MC_STATE_MUTED | MC_STATE_HELD;
  const bool video = typeMask_.load() == MC_KIND_VIDEO;
  const uint32_t m = video ? MC_STATE_VIDEO : MC_STATE_AUDIO;
  // The rate search runs while media is on and neither flag is set. Muting a held channel gives
  // false for both, so the search is left alone.
  const bool was = (oldWord & m) && !(oldWord & off), now = (newWord & m) && !(newWord & off);
  if (was && !now) video ? videoArs_->Stop() : ars_->Stop();
  if (!was && now) {
    const int e = video ? videoArs_->Start() : ars_->Start();
    if (e != MC_OK) Printf(LOG_LEVEL_ERRORS, "fail to start ARS, error=%d", e);
  }
  return rc;
}

int tEngineChannel::ApplyMuteHold(bool on, bool hold, uint32_t oldWord, uint32_t newWord) {
  // True when the other flag is clear, so this change alone decides whether sending stops or
  // resumes. Unmuting a channel that is still held gives false and leaves the sender stopped.
  const bool other = hold ? !(newWord & MC_STATE_MUTED) : !(newWord & MC_STATE_HELD);
  if (state_.load() & MC_STATE_VIDEO) {
    if (!other) return MC_OK;
    if (on) {
      StopVideoSend();
      return MC_OK;
    }
    if (hold) srtp_.ResetInboundStreams();
    video_->Reset();
    return StartVideoSend();
  }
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
  // The clock time and RTP timestamp at the moment sending stops are kept, so that the resume
  // below can work out where the timestamp continues.
  if (on && other) {
    savedTime_ = NowMs();
    savedTimestamp_ = enc && enc->Encoder() ? enc->GetTimestamp() : 0;
    timeSaved_ = true;
    if (enc) enc->Reset(true, savedTimestamp_, 0, true);
  }
  // Runs on unhold even if the channel is still muted; a plain unmute leaves the inbound streams
  // and jitter buffers alone.
  if (!on && hold) {
    srtp_.ResetInboundStreams();
    if (audio_->Decoder()) audio_->Decoder()->ResetAllJitterBuffers();
  }
  if (!on && other && enc) {
    // One-shot: restarts the timestamp at 0 instead of continuing the saved one, then clears
    // itself.
    if (unmuteTimestamp_) {
      enc->Reset(true, 0, 0, true);
      unmuteTimestamp_ = false;
    } else if (timeSaved_) {
      uint32_t clock = 0;
      if (PayloadClock(enc->CodecType(), &clock)) {
        // Moves the timestamp on by the time spent silent: at a 48000 Hz clock, 2500 ms add 2500 *
        // 48 = 120,000 ticks, so the stream's timeline keeps pace with real time.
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

// ---- log, video --------------------------------------------------------------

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
  // Switching on while stopped only stores the flag, and PrepareSession applies it at the next
  // start; switching off takes effect at once.
  if (!on || IsStarted()) SwitchSampleTraces(on);
  return MC_OK;
}


