// A media channel's transport settings: the pre-allocated UDP receiver,
// local ports, TOS, packet recording and the application's data packets.

#include "engine/media/core/channel/media_channel.h"

#include "engine/base/log/engine_log.h"
#include "engine/media/rtp/transport/udp_transport.h"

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
  // The recording's file goes through the engine's trace files, sample traces on or off.
  if (tTraceFileManager* manager = host_ ? host_->TraceManager() : nullptr) session_->SetTraceFileManager(manager);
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
