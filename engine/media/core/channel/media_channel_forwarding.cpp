// A video channel in a forwarding group: the packets it receives go to the
// group's other channels instead of a decoder, the packets they receive
// leave through its transport with its own protection, as do the sender
// reports that came with them, and its peer's key-frame requests and NACKs
// about their SSRCs go back to them.

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/rtp/packet/rtp_bytes.h"

namespace {

// Packets and requests waiting for one flush at most.
constexpr size_t kMaxWaiting = 256;
// A peer is asked for a key frame once in this time however many ask.
constexpr uint32_t kKeyRequestGapMs = 100;
constexpr uint32_t kMaxNackEntries = 64;

}  // namespace

tiRtpPacketObserver* tEngineChannel::ReceivedObserver(tiRtpPacketObserver* inner) {
  if (!forwardTap_) forwardTap_.reset(new tForwardTap(this));
  return forwardTap_->Wrap(inner);
}

int tEngineChannel::SetForwarding(uint64_t group, bool source) {
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_BAD_VALUE;
  const bool wasSource = forwardSource_.exchange(source);
  const uint64_t was = forwardGroup_.exchange(group);
  Printf(LOG_LEVEL_FULL, "SetForwarding(group=%lu; source=%d)", static_cast<unsigned long>(group),
         int(source));
  // The channel's own source is let go: the group's pictures are all it sends.
  if (group && !was) StopVideoSend();
  if (group != was)
    video_forwarding::Join(group, this);
  else if (group && source && !wasSource)
    RequestPeerKeyFrame();
  if (!group) {
    tAutoLock out(forwardOutLock_);
    forwardedSsrcs_.clear();
    forwardOut_.clear();
    feedbackOut_.clear();
    reportsOut_.clear();
    forwardAsks_.clear();
  }
  return MC_OK;
}

int tEngineChannel::GetForwarding(uint64_t* group, bool* source) {
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_BAD_VALUE;
  if (group) *group = forwardGroup_.load();
  if (source) *source = forwardSource_.load();
  return MC_OK;
}

std::vector<uint32_t> tEngineChannel::TakeForwardedSsrcs() {
  tAutoLock out(forwardOutLock_);
  std::vector<uint32_t> taken(forwardedSsrcs_.begin(), forwardedSsrcs_.end());
  forwardedSsrcs_.clear();
  return taken;
}

void tEngineChannel::SendForwarded(const uint8_t* packet, uint32_t length) {
  SendForwardedPacket(false, packet, length);
}

void tEngineChannel::SendForwardedRtcp(const uint8_t* packet, uint32_t length) {
  SendForwardedPacket(true, packet, length);
}

// Out through this channel's transport once it is open, with its own keys.
void tEngineChannel::SendForwardedPacket(bool rtcp, const uint8_t* packet, uint32_t length) {
  if (!packet || length < (rtcp ? 8u : 12u) || length > 1500) return;
  uint8_t wire[2 * 1500 + 256];
  const uint8_t* out = packet;
  uint32_t n = length;
  tAutoLock hold(forwardLock_);
  if (!transport_ || !forwardOpen_) return;
  const uint32_t mode = secureMode_.load();
  if (mode == MC_SECURE_SRTP || mode == MC_SECURE_EXTERNAL) {
    n = sizeof wire;
    bool ok;
    if (mode == MC_SECURE_SRTP)
      ok = rtcp ? srtp_.ProtectRtcp(packet, length, wire, &n) : srtp_.ProtectRtp(packet, length, wire, &n);
    else
      ok = rtcp ? ProtectRtcp(packet, length, wire, &n) : ProtectRtp(packet, length, wire, &n);
    if (!ok) return;  // no keys yet
    out = wire;
  }
  if (rtcp)
    transport_->SendRtcp(out, n);
  else
    transport_->SendRtp(out, n);
}

namespace {

void SendKeyFrameRequest(tRtpSession& session, uint64_t participant) {
  std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
  std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
  r->type = RTCP_PSFB;
  r->u.fb.fmt = RTCP_FB_PLI;
  session.SendFeedback(participant, r.get(), 1);
}

}  // namespace

bool tEngineChannel::RelayFeedback(const tsForwardFeedback& request) {
  const uint64_t participant = session_->FindPeerBySSRC(request.ssrc);
  if (!participant) return false;
  if (request.keyFrame) {
    const uint32_t now = NowMs();
    const uint32_t last = lastKeyRequest_.load();
    if (last && now - last < kKeyRequestGapMs) return true;
    lastKeyRequest_ = now ? now : 1;
    SendKeyFrameRequest(*session_, participant);
    return true;
  }
  std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
  std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
  r->type = RTCP_RTPFB;
  r->u.fb.fmt = RTCP_FB_NACK;
  RTCP_NackEntry* entries = reinterpret_cast<RTCP_NackEntry*>(r->storage);
  uint16_t count = 0;
  for (const RTCP_NackEntry& e : request.nacks)
    if (count < kMaxNackEntries) entries[count++] = e;
  r->u.fb.u.nack.entries = entries;
  r->u.fb.u.nack.count = count;
  if (count) session_->SendFeedback(participant, r.get(), 1);
  return true;
}

void tEngineChannel::RequestPeerKeyFrame() {
  uint64_t ids[8];
  const uint32_t n = session_->EnumPeers(8, ids, 0);
  lastKeyRequest_ = NowMs() ? NowMs() : 1;
  for (uint32_t i = 0; i < n; ++i) SendKeyFrameRequest(*session_, ids[i]);
}

// Under the session's lock: parsed here, relayed by FlushForwarding.
void tEngineChannel::TapRtcp(const tRtpPacketEvent* event) {
  if (!forwardGroup_.load() || !event || !(event->kind & RTP_EVENT_RTCP) || !event->clearData)
    return;
  // A compound the session could not take apart may still name forwarded
  // SSRCs; one it could not decrypt is not read.
  if ((event->kind & RTP_EVENT_ERROR) && (event->kind & 0xFF) != RTP_EVENT_ERR_UNPACK_RTCP) return;
  const uint8_t* p = event->clearData;
  uint32_t left = event->clearLength;
  std::vector<tsForwardFeedback> found;
  std::vector<std::pair<uint32_t, uint32_t>> asks;
  std::vector<std::vector<uint8_t>> reports;
  const bool source = forwardSource_.load();
  while (left >= 8 && (p[0] >> 6) == 2) {
    const uint32_t length = 4 * (1 + ((uint32_t(p[2]) << 8) | p[3]));
    if (length > left) break;
    const uint8_t fmt = p[0] & 0x1F, type = p[1];
    if (type == RTCP_SR && length >= 28 && source) {
      // The sender info alone: the report blocks are about this leg.
      std::vector<uint8_t> sr(p, p + 28);
      sr[0] = 0x80;
      sr[2] = 0, sr[3] = 6;
      reports.push_back(std::move(sr));
    } else if (type == RTCP_RTPFB && fmt == RTCP_FB_NACK && length >= 16) {
      tsForwardFeedback f;
      f.ssrc = RTP_Read32(p + 8);
      for (uint32_t at = 12; at + 4 <= length; at += 4)
        f.nacks.push_back({RTP_Read16(p + at), RTP_Read16(p + at + 2)});
      found.push_back(std::move(f));
    } else if (type == RTCP_PSFB && fmt == RTCP_FB_PLI && length >= 12) {
      tsForwardFeedback f;
      f.ssrc = RTP_Read32(p + 8);
      f.keyFrame = true;
      found.push_back(std::move(f));
    } else if (type == RTCP_RTPFB && fmt == RTCP_FB_TMMBR) {
      // FCI: SSRC, then a 6-bit exponent, a 17-bit mantissa and the overhead.
      for (uint32_t at = 12; at + 8 <= length; at += 8) {
        const uint32_t word = RTP_Read32(p + at + 4);
        const uint64_t rate = uint64_t((word >> 9) & 0x1FFFF) << (word >> 26);
        asks.push_back({RTP_Read32(p + at), uint32_t(std::min<uint64_t>(rate, 0xFFFFFFFFu))});
      }
    } else if (type == RTCP_PSFB && fmt == RTCP_FB_FIR) {
      for (uint32_t at = 12; at + 8 <= length; at += 8) {
        tsForwardFeedback f;
        f.ssrc = RTP_Read32(p + at);
        f.keyFrame = true;
        found.push_back(std::move(f));
      }
    }
    p += length;
    left -= length;
  }
  if (found.empty() && asks.empty() && reports.empty()) return;
  tAutoLock out(forwardOutLock_);
  for (auto& r : reports)
    if (reportsOut_.size() < kMaxWaiting) reportsOut_.push_back(std::move(r));
  for (auto& a : asks)
    if (a.second && (forwardAsks_.count(a.first) || forwardAsks_.size() < kMaxWaiting))
      forwardAsks_[a.first] = a.second;
  for (auto& f : found)
    if (feedbackOut_.size() < kMaxWaiting) feedbackOut_.push_back(std::move(f));
}

uint32_t tEngineChannel::TmmbrAskedOf(tEngineChannel* origin) {
  std::map<uint32_t, uint32_t> asks;
  {
    tAutoLock out(forwardOutLock_);
    asks = forwardAsks_;
  }
  uint32_t lowest = 0;
  for (auto& a : asks)
    if (origin->session_->FindPeerBySSRC(a.first) && (!lowest || a.second < lowest))
      lowest = a.second;
  return lowest ? lowest : PeerTmmbr();
}

void tEngineChannel::FlushForwarding() {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<tsForwardFeedback> requests;
  std::vector<std::vector<uint8_t>> reports;
  {
    tAutoLock out(forwardOutLock_);
    if (forwardOut_.empty() && feedbackOut_.empty() && reportsOut_.empty()) return;
    packets.swap(forwardOut_);
    requests.swap(feedbackOut_);
    reports.swap(reportsOut_);
  }
  const uint64_t group = forwardGroup_.load();
  if (!group) return;
  for (const auto& packet : packets)
    video_forwarding::Forward(group, this, packet.data(), uint32_t(packet.size()));
  for (const auto& request : requests) video_forwarding::Relay(group, this, request);
  for (const auto& report : reports)
    video_forwarding::ForwardReport(group, this, report.data(), uint32_t(report.size()));
}
