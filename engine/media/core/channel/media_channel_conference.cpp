// A media channel's conference control: the "STAT" protocol driven by the
// send thread, its log lines and notifications, and the participant records.

#include "engine/media/core/channel/media_channel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

// ---- conference control ----------------------------------------------------------------------

namespace {

// Packs change bits into the notification's layout: bits 2, 4 and 5 stay, bit 1 moves to 3, bit 17
// to 8, and bits 20 and 21 to 9 and 10. For example 0x20002 gives 0x108 and 0x300000 gives 0x600.
// Other bits vanish, so the result can be 0 for a real change, and callers then post nothing.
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
  // The 32 extra bytes hold ".Control." and the longest label used here, "Part[4294967295]": 9
  // plus 16 characters.
  char scope[sizeof(name_) + 32];
  std::snprintf(scope, sizeof(scope), "%s.Control.%s", name_, what);
  if (mask & CONF_INFO_STATE) ConfLog(LOG_LEVEL_FULL, "%s: State=0x%08x", scope, info.state);
  if (mask & CONF_INFO_SSRC) ConfLog(LOG_LEVEL_FULL, "%s: SSRC=%u", scope, info.ssrc);
  if (mask & CONF_INFO_UID) ConfLog(LOG_LEVEL_FULL, "%s: UID=%s", scope, info.uid.c_str());
  if (mask & CONF_INFO_NAME) ConfLog(LOG_LEVEL_FULL, "%s: DisplayName=%s", scope, info.displayName.c_str());
  if (mask & CONF_INFO_SOURCE_LAYERS) ConfLog(LOG_LEVEL_FULL, "%s: SourceLayers=0x%08x", scope, info.sourceLayers);
  if (mask & CONF_INFO_TARGET_LAYERS) ConfLog(LOG_LEVEL_FULL, "%s: TargetLayers=0x%08x", scope, info.targetLayers);
  if (mask & CONF_INFO_PARTICIPANTS) ConfLog(LOG_LEVEL_FULL, "%s: Participants=%u", scope, info.participants);
  // Both rates are logged at eight times the stored number, so 125000 prints as 1000000. The
  // product is formed in 64 bits and its low 32 bits are printed.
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
  // A change whose bits all map to 0 is logged but not posted.
  if (NotificationMask(changed)) Post(MC_NOTIFY_CONF_LOCAL, 0, 0, NotificationMask(changed));
}

// Copies a field only if the caller asked for it in to->mask and the source holds it, then
// replaces to->mask with the fields filled. Numeric fields that fail either test keep the caller's
// old content.
void tEngineChannel::ToRecord(const tConfParticipantInfo& from, tsConfParticipant* to) {
  const uint32_t asked = to->mask, m = from.mask;
  uint32_t filled = 0;
  if ((asked & MC_CONF_KIND) && (m & CONF_INFO_ID)) to->kind = from.id, filled |= MC_CONF_KIND;
  if ((asked & MC_CONF_SSRC) && (m & CONF_INFO_SSRC)) to->ssrc = from.ssrc, filled |= MC_CONF_SSRC;
  // The participant id is not part of the info; it is looked up from the SSRC. If the session
  // knows no such peer it becomes 0 and its bit stays clear.
  if ((asked & MC_CONF_PARTICIPANT) && (m & CONF_INFO_SSRC)) {
    to->participant = session_->FindPeerBySSRC(from.ssrc);
    if (to->participant) filled |= MC_CONF_PARTICIPANT;
  }
  if ((asked & MC_CONF_STATE) && (m & CONF_INFO_STATE)) to->state = from.state, filled |= MC_CONF_STATE;
  // A string that was asked for but is absent becomes empty, with its bit clear, so the caller
  // never reads old text. Text longer than the array is cut and still terminated.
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
  // The same scaling by 8 as in the log lines.
  if ((asked & MC_CONF_BITRATE) && (m & CONF_INFO_BITRATE))
    to->requestBitrate = from.requestBitrate * 8, filled |= MC_CONF_BITRATE;
  to->mask = filled;
}

// Send thread: received packets, the channel's own state, the protocol's timers.
void tEngineChannel::ConfTick(uint32_t now) {
  // The queue is swapped out under its own lock and handled after that lock is released, so
  // whoever fills confIn_ waits only for the swap and not for the protocol work.
  std::vector<tConfIn> in;
  {
    tAutoLock hold(confInLock_);
    in.swap(confIn_);
  }
  // Held to the end of the tick. OnParticipantInfo, OnParticipantRemoved and OnControlDisconnect
  // change confParts_ without locking, so they rely on confLock_ being held by whoever drives
  // conf_.
  tAutoLock conf(confLock_);
  for (const tConfIn& p : in) {
    // The record only points into the packet's bytes, which live in the local vector until the
    // tick ends.
    tConfControlRecord r{p.data.data(), uint32_t(p.data.size()), p.time, p.counter, p.ssrc};
    conf_->OnReceive(nullptr, now, r);
  }
  // Reading and clearing in one atomic step loses no request: a bit set after this point waits for
  // the next tick.
  const uint32_t pending = confPending_.exchange(0);
  tConfParticipantInfo local;
  if (pending & 2) {
    local.mask |= CONF_INFO_STATE;
    // Muted gives 4, held gives 2, and both give 6. The value is sent even when it is 0, which is
    // how the end of a mute or hold is told.
    local.state = (Muted() ? 4u : 0u) | (Held() ? 2u : 0u);
  }
  // On a channel that is not purely video the request is dropped, since the exchange has already
  // cleared its bit.
  if ((pending & 0x10000) && typeMask_.load() == MC_KIND_VIDEO) {
    // The encoder stage codes one layer.
    local.mask |= CONF_INFO_SOURCE_LAYERS;
    local.sourceLayers = 1;
  }
  if (pending & 4) {
    local.mask |= CONF_INFO_SSRC;
    local.ssrc = session_->GetLocalSSRC();
  }
  // Everything gathered above goes out in one SendLocalInfo call; its result, the fields that
  // changed, drives the log and the notification.
  if (local.mask) {
    ConfLocalChanged(conf_->SendLocalInfo(nullptr, now, local));
  }
  // Runs on each tick, even with no input, because the protocol's timers depend on it.
  conf_->Process(nullptr, now);
}

// Sends one protocol packet by one of two routes: as an RTP packet if a STAT payload type is set
// and statOut_ allows it, otherwise inside an RTCP APP packet if that is enabled. When neither
// route is open the packet is dropped silently.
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
    // On entry n is the buffer's size, 12 bytes more than the record; after the build it is passed
    // on as the length to send.
    uint32_t n = uint32_t(app.size());
    if (!RTCP_BuildAppStat(packet, app.data(), &n)) return;
    tRtpAppRtcp r{0, {'S', 'T', 'A', 'T'}, n, app.data()};
    session_->SendAppRtcp(r);
  }
}

void tEngineChannel::OnControlConnect(void*, uint32_t) {
  // Set on each connect even if the layout is the same as before, whereas SetChannelParams sets it
  // only when the value differs.
  confLayoutChanged_ = true;
  ConfLog(LOG_LEVEL_FULL, "%s.Control: connect", name_);
  Post(MC_NOTIFY_CONF_CONNECT, 0, 0, 0);
}

void tEngineChannel::OnControlDisconnect(void*, uint32_t) {
  ConfLog(LOG_LEVEL_FULL, "%s.Control: disconnect", name_);
  // The participants go without a removal notification for each, so a listener has to drop its
  // whole list on the disconnect notification.
  confParts_.clear();
  Post(MC_NOTIFY_CONF_DISCONNECT, 0, 0, 0);
}

void tEngineChannel::OnRemoteInfo(void*, uint32_t, uint32_t changed, const tConfParticipantInfo& info) {
  if (!changed) return;
  ConfLogFields("Remote", changed, info);
  // State, layers or requested rates: the encoder recomputes its limits.
  if (changed & (CONF_INFO_STATE | CONF_INFO_TARGET_LAYERS | CONF_INFO_BITRATE | CONF_INFO_PAYLOAD_BITRATE))
    video_->MarkDirty();
  if (NotificationMask(changed)) Post(MC_NOTIFY_CONF_REMOTE, 0, 0, NotificationMask(changed));
}

// Adds or updates one participant. An id of 0 is ignored, which keeps 0 free to mean "no
// participant" in GetParticipantInfo and HideParticipant.
void tEngineChannel::OnParticipantInfo(void*, uint32_t, const tConfParticipantInfo& info) {
  if (!(info.mask & CONF_INFO_ID) || info.id == 0) return;
  auto it = confParts_.find(info.id);
  // Must be decided before the record is stored, because storing it creates the entry.
  const bool added = it == confParts_.end();
  tsConfParticipant record;
  // Asks for every field; ToRecord then cuts the mask down to what this info carries. The stored
  // record is replaced whole and not merged with the previous one.
  record.mask = 0xffffffff;
  ToRecord(info, &record);
  confParts_[info.id] = record;
  if (added) ConfLog(LOG_LEVEL_FULL, "%s.Control.Part[%u]: Added", name_, info.id);
  char part[24];
  std::snprintf(part, sizeof(part), "Part[%u]", info.id);
  ConfLogFields(part, info.mask, info);
  // The info's own mask is posted here, without the NotificationMask mapping used for local and
  // remote changes.
  Post(added ? MC_NOTIFY_CONF_PART_ADDED : MC_NOTIFY_CONF_PART_CHANGED, 0, info.id, info.mask);
}

void tEngineChannel::OnParticipantRemoved(void*, uint32_t, uint32_t id) {
  // Erasing an unknown id does nothing, yet the log line and the notification still follow.
  confParts_.erase(id);
  ConfLog(LOG_LEVEL_FULL, "%s.Control.Part[%u]: Removed", name_, id);
  Post(MC_NOTIFY_CONF_PART_REMOVED, 0, id, 0);
}

bool tEngineChannel::ConfConnected() {
  tAutoLock conf(confLock_);
  return conf_->GetState() == tConfControl::kConnected;
}

int tEngineChannel::GetLocalInfo(tsConfParticipant* info) {
  if (!info) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  // The caller's mask selects the fields and comes back holding those filled.
  ToRecord(conf_->LocalInfo(), info);
  return MC_OK;
}

int tEngineChannel::SetLocalInfo(const tsConfParticipant& info) {
  ConfLog(LOG_LEVEL_FULL, "%s.Control: SetLocalInfo(mask=0x%08x)", name_, info.mask);
  tConfParticipantInfo local;
  // Only the UID and the display name can be set by the owner. Other bits are ignored, and a
  // request with neither returns MC_OK without sending.
  if (info.mask & MC_CONF_UID) local.mask |= CONF_INFO_UID, local.uid = info.uid;
  if (info.mask & MC_CONF_NAME) local.mask |= CONF_INFO_NAME, local.displayName = info.displayName;
  if (!local.mask) return MC_OK;
  tAutoLock conf(confLock_);
  ConfLocalChanged(conf_->SendLocalInfo(nullptr, NowMs(), local));
  return MC_OK;
}

int tEngineChannel::GetRemoteInfo(tsConfParticipant* info) {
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

// On entry *count is the room in keys, on return the number written; start is how many entries to
// skip. With three participants, *count 2 and start 1, the first is skipped and the next two keys
// are written. A start past the end gives a count of 0.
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

int tEngineChannel::GetParticipantInfo(uint32_t key, tsConfParticipant* info) {
  if (!info) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  auto it = confParts_.find(key);
  if (key == 0 || it == confParts_.end()) return MC_NO_PARTICIPANT;
  const tsConfParticipant& e = it->second;
  // The participant id is looked up at the time of the call, so a source the session learned of
  // after the record was stored is still found.
  CopyPart(e, (e.mask & MC_CONF_SSRC) ? session_->FindPeerBySSRC(e.ssrc) : 0, info);
  return MC_OK;
}

// The asked fields of a stored entry; the participant id is the given one
// (the entry's SSRC may have come before or after its source).
void tEngineChannel::CopyPart(const tsConfParticipant& from, uint64_t participant, tsConfParticipant* to) {
  // Has to be read before the whole-record copy, which overwrites to->mask.
  const uint32_t asked = to->mask;
  *to = from;
  // Fields that were not asked for are copied as well; only the mask tells the caller which ones
  // to use. The stored participant id is always discarded in favour of the one passed in.
  to->mask = from.mask & asked & ~MC_CONF_PARTICIPANT;
  to->participant = 0;
  if ((asked & MC_CONF_PARTICIPANT) && participant) {
    to->participant = participant;
    to->mask |= MC_CONF_PARTICIPANT;
  }
}

int tEngineChannel::GetParticipantInfoByLocalId(uint64_t participant, tsConfParticipant* info) {
  if (!info) return MC_BAD_ARGUMENT;
  uint32_t ssrc = 0;
  if (!session_->GetPeerSSRC(participant, &ssrc)) return MC_NO_PARTICIPANT;
  tAutoLock conf(confLock_);
  for (const auto& kv : confParts_) {
    // Entries whose SSRC is not known are skipped, so a leftover value in that field cannot match.
    if (!(kv.second.mask & MC_CONF_SSRC) || kv.second.ssrc != ssrc) continue;
    CopyPart(kv.second, participant, info);
    return MC_OK;
  }
  return MC_NO_PARTICIPANT;
}

int tEngineChannel::GetChannelParams(tsConfChannelParams* params) {
  if (!params) return MC_BAD_ARGUMENT;
  // On a channel without video the call still returns MC_OK and leaves layout as the caller had
  // it.
  if ((params->mask & MC_CONF_PARAM_LAYOUT) && IsVideo()) {
    tAutoLock conf(confLock_);
    params->layout = confLayout_;
  }
  return MC_OK;
}

int tEngineChannel::SetChannelParams(const tsConfChannelParams& params) {
  ConfLog(LOG_LEVEL_FULL, "%s.Control: SetParams(mask=0x%08x)", name_, params.mask);
  if ((params.mask & MC_CONF_PARAM_LAYOUT) && IsVideo()) {
    tAutoLock conf(confLock_);
    // Setting the same layout again does not raise the change flag.
    if (params.layout != confLayout_) {
      confLayout_ = params.layout;
      confLayoutChanged_ = true;
      ConfLog(LOG_LEVEL_FULL, "%s.Control: layout=%d", name_, confLayout_);
    }
  }
  return MC_OK;
}

int tEngineChannel::HideParticipant(uint64_t key, bool hide) {
  Printf(LOG_LEVEL_FULL, "HideParticipant(part=%u; hide=%d)", unsigned(key), hide);
  if (key == 0) return MC_NO_PARTICIPANT;
  if (!IsVideo()) return MC_BAD_VALUE;
  tAutoLock conf(confLock_);
  // The range is checked before the key is narrowed; otherwise 0x100000005 would be taken for
  // participant 5.
  if (key > 0xFFFFFFFFu || !confParts_.count(uint32_t(key))) return MC_NO_PARTICIPANT;
  tConfHideRecord r;
  r.mask = CONF_HIDE_VALUE;
  r.value = hide;
  return conf_->SendHideParticipant(nullptr, NowMs(), uint32_t(key), r, CONF_HIDE_VALUE) ? MC_OK : MC_FAILED;
}

// A participant the owner knows left: its stream ends on the session's
// next timer, as its BYE would end it.
int tEngineChannel::EndParticipant(uint32_t ssrc) {
  Printf(LOG_LEVEL_FULL, "EndParticipant(ssrc=%u)", ssrc);
  if (!ssrc) return MC_BAD_ARGUMENT;
  if (!session_->FindPeerBySSRC(ssrc)) return MC_NO_PARTICIPANT;
  session_->EndPeerBySSRC(ssrc);
  return MC_OK;
}

// Keeps its own copy of the list, then gives the host the resolved form by way of
// GetParticipantSSInfo. sharingSeen_ has to be set before that call, or it would return MC_PARTIAL
// and the host would not be told. An empty list is also reported, with a count of 0.
void tEngineChannel::OnSourceList3(void*, uint32_t time, const tConfSourceEntry3* e, uint32_t n) {
  sharingTime_ = time;
  sharingSeen_ = true;
  sharing_.assign(e, e + n);
  std::vector<tsConfSharingInfo> list(n);
  uint32_t count = n;
  if (GetParticipantSSInfo(list.data(), &count, nullptr) == MC_OK) host_->ConfSourceListChanged(list.data(), count);
}

// Has three outcomes, numbered in the log lines: no list received yet, a query for the count alone
// when entries is null, and a copy of the entries.
int tEngineChannel::GetParticipantSSInfo(tsConfSharingInfo* entries, uint32_t* count, uint32_t* age) {
  if (!count) return MC_BAD_ARGUMENT;
  tAutoLock conf(confLock_);
  // MC_PARTIAL separates "no list has arrived" from a list that arrived empty, which returns MC_OK
  // with a count of 0.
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
  // A short array gets the first entries and still MC_OK: with 5 stored and room for 3, 3 are
  // copied and *count is 3. The full number comes from a call with null entries.
  const uint32_t n = std::min<uint32_t>(*count, uint32_t(sharing_.size()));
  for (uint32_t i = 0; i < n; ++i) {
    const tConfSourceEntry3& s = sharing_[i];
    tsConfSharingInfo& d = entries[i];
    // Resets the caller's entry first, so the second source's fields hold their defaults when the
    // flag for it is not set.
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
