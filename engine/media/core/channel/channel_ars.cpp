/*
 * Turns the channel's packet traffic into feedback for a bit-rate search and carries the search's
 * decisions back to the audio encoder. The packet observers and OnControlPacket feed the reporter
 * and the tracker; Tick sends the reports, collects the tracker's results through the OnArs
 * callbacks and steps the search. A decision comes back through ApplyArsDecision. SetParams, Start
 * and Stop attach the voice profile to a group's search or detach it. Where the rate-search lock
 * nests with the channel, tracker or auto-FEC trace lock, it is taken first.
 */
#include "engine/media/core/channel/channel_ars.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/base/files/trace_file.h"
#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/core/channel/channel_video_ars.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/format/media_format.h"

namespace {

// Holds weak pointers, so the map itself never keeps a registry alive; the channels' shared
// pointers do.
struct tSharedMap {
  std::mutex lock;
  std::map<const void*, std::weak_ptr<tChannelArsShared>> shared;
};

// A function-local static is built on the first call, thread-safely, so it does not depend on the
// order in which other globals are constructed.
tSharedMap& SharedMap() {
  static tSharedMap map;
  return map;
}

// Full path of a per-channel file name in the engine's folder of the log
// folder: channel ids count per engine, the folder tells the engines apart.
bool TracePath(const tTraceFileManager* manager, const char* format, uint64_t id, char* path,
               size_t size) {
  // The format needs exactly one %lu, to match the cast below: id 7 with "ch-%lu-stat-ars-in.csv"
  // gives "ch-7-stat-ars-in.csv".
  char name[64];
  std::snprintf(name, sizeof(name), format, static_cast<unsigned long>(id));
  return TraceFile_MakePath(manager, name, path, size);
}

}  // namespace

std::shared_ptr<tChannelArsShared> ChannelArs_Shared(const void* engineKey, tTraceFileManager* traces, bool trace) {
  tSharedMap& map = SharedMap();
  // Held over both lookup and creation, so two channels of one engine starting together cannot
  // make two registries.
  std::lock_guard<std::mutex> hold(map.lock);
  auto& shared = map.shared;
  // Entries of engines whose last channel has gone are dropped here, which keeps the map from
  // growing; erase returns the next iterator, so the loop stays valid.
  for (auto it = shared.begin(); it != shared.end();) it = it->second.expired() ? shared.erase(it) : std::next(it);
  // For an unknown key operator[] inserts an empty weak pointer, whose lock() gives null and leads
  // to the creation below.
  std::shared_ptr<tChannelArsShared> s = shared[engineKey].lock();
  if (!s) {
    s = std::make_shared<tChannelArsShared>(traces);
    s->registry.SetTrace(trace);
    shared[engineKey] = s;
  }
  return s;
}

void ChannelArs_SetTrace(const void* engineKey, bool on) {
  std::shared_ptr<tChannelArsShared> s;
  {
    // The map's lock covers the lookup only. The strong pointer taken here keeps the registry
    // alive after the lock is released, and the rate-search lock is never waited for with the map
    // held.
    tSharedMap& map = SharedMap();
    std::lock_guard<std::mutex> hold(map.lock);
    auto it = map.shared.find(engineKey);
    if (it != map.shared.end()) s = it->second.lock();
  }
  if (!s) return;  // a registry made later takes the engine's setting
  tAutoLock ars(s->lock);
  s->registry.SetTrace(on);
}

// The profile number is an index into the table, where 0 marks a number without a codec: 1 gives
// CT_AMR_NB and 9 CT_OPUS, while 7, 8 and anything from 10 up are refused with the output
// untouched.
bool ChannelArs_ProfileCodec(uint32_t profile, uint32_t* codecType) {
  static const uint32_t kTypes[10] = {CT_QXTR_V2_5, CT_AMR_NB, CT_AMR_NB_BE, CT_AMR_WB, CT_AMR_WB_BE,
                                      CT_SPEEX_NB,  CT_SPEEX_WB, 0,        0,            CT_OPUS};
  if (profile >= 10 || kTypes[profile] == 0) return false;
  *codecType = kTypes[profile];
  return true;
}

tChannelArs::tChannelArs(tEngineChannel* channel)
    : channel_(channel),
      shared_(channel->host_ ? ChannelArs_Shared(channel->host_->ArsEngineKey(), channel->host_->TraceManager(),
                                                 channel->host_->SampleTrace())
                             : ChannelArs_Shared(channel)) {}

// The registry can outlive this channel through other channels of the engine, so the profile must
// be detached before it is destroyed as a member.
tChannelArs::~tChannelArs() { Stop(); }

// ---- feedback ------------------------------------------------------------------

bool tChannelArs::ToEvent(const tRtpPacketEvent& in, uint32_t time, tsArsPacketEvent* out) {
  *out = tsArsPacketEvent();
  // Packet and payload are pointers into the observer's buffer, not copies, so the event is good
  // only as long as that buffer is.
  out->time = time;
  out->packet = in.clearData;
  out->packetLength = in.clearLength;
  // The top byte of the kind word is the packet kind; the lower bits carry the error, FEC and
  // similar marks tested below.
  const uint32_t kind = in.kind >> 24;
  out->flags = kind << ARS_KIND_SHIFT;
  out->word = in.codecType;
  // An error event keeps its error bits and the whole packet, but gets no payload and no MAIN
  // flag, so it never counts as media.
  if (in.kind & RTP_EVENT_ERROR) {
    out->flags |= ARS_FLAG_ERROR | (in.kind & ARS_ERROR_MASK);
    return true;
  }
  if (kind == ARS_KIND_RTCP) {
    out->payload = in.clearData;
    out->payloadLength = in.clearLength;
    return true;
  }
  // Anything but RTP, and RTP shorter than the fixed 12-byte header, goes on without a payload.
  if (kind != ARS_KIND_RTP || !in.clearData || in.clearLength < 12) return true;
  const uint8_t* p = in.clearData;
  // Skips the header, the CSRC list, the extension and the padding. For a 60-byte packet starting
  // 0xB1 the one CSRC gives offset 16, an extension of one word moves it to 24, and a last byte of
  // 4 cuts the end to 56: a payload of 32 bytes.
  size_t offset = 12 + 4u * (p[0] & 0x0F);
  if ((p[0] & 0x10) && offset + 4 <= in.clearLength) offset += 4 + 4u * ((p[offset + 2] << 8) | p[offset + 3]);
  size_t end = in.clearLength;
  // The padding count is believed only if it fits behind the headers; otherwise the end stays, and
  // the subtraction cannot go below the offset.
  if ((p[0] & 0x20) && end > offset && p[end - 1] <= end - offset) end -= p[end - 1];
  // An extension length pointing past the packet leaves the payload null instead of forming a
  // pointer outside the buffer.
  if (offset <= end) {
    out->payload = p + offset;
    out->payloadLength = end - offset;
  }
  // FEC and main media exclude each other, and mediaLength is set for main audio or video only.
  if (in.kind & RTP_EVENT_FEC) {
    out->flags |= ARS_FLAG_FEC;
  } else if (CodecType_Kind(in.codecType) == CT_KIND_AUDIO || CodecType_Kind(in.codecType) == CT_KIND_VIDEO) {
    out->flags |= ARS_FLAG_MAIN;
    out->mediaLength = uint32_t(out->payloadLength);
  }
  return true;
}

void tChannelArs::tReceived::OnReceived(uint32_t time, const tRtpPacketEvent* event) {
  if (!event) return;
  tsArsPacketEvent e;
  // The packet is parsed before the lock is taken, which keeps the time under reporterLock_ short.
  ToEvent(*event, time, &e);
  tAutoLock hold(owner_->reporterLock_);
  owner_->reporter_.OnPacketReceived(time, e);
}

void tChannelArs::tSent::OnSent(uint32_t time, uint32_t historyId, const tRtpPacketEvent* event) {
  if (!event) return;
  tsArsPacketEvent e;
  ToEvent(*event, time, &e);
  tAutoLock hold(owner_->trackerLock_);
  owner_->tracker_.OnPacketSent(time, historyId, e);
}

void tChannelArs::ResetFeedback() {
  {
    // The two feedback locks are taken one after the other, never nested, so no order between them
    // has to be kept.
    tAutoLock hold(reporterLock_);
    reporter_.Reset();
  }
  tAutoLock hold(trackerLock_);
  tracker_.Reset();
}

bool tChannelArs::OnControlPacket(const tConfControlRecord& packet) {
  // Needs the marker and the type byte at least. False leaves the packet to the conference
  // control, which shares the payload type.
  if (!packet.data || packet.length < 2 || packet.data[0] != kArsPacketMarker) return false;
  const uint32_t tc = channel_->NowMs();
  tAutoLock hold(trackerLock_);
  tracker_.OnArsPacket(tc, packet.data[1], packet.data + 2, packet.length - 2, packet.ssrc, packet.time,
                       packet.counter);
  return true;
}

bool tChannelArs::SendArs(void* x, uint32_t tc, uint32_t type, const uint8_t* data, size_t length) {
  // x is the vector Tick handed to the reporter's OnTick. Reports are only collected here, because
  // the reporter's lock is held during the call.
  auto* out = static_cast<std::vector<tOutPacket>*>(x);
  // The limit applies to the report alone; the marker and type bytes come on top, so a full report
  // of 1200 bytes makes a payload of 1202.
  if (!out || !data || !length || length > GetMaxArsPayload()) return false;
  tOutPacket p{type, tc, std::vector<uint8_t>(length + 2)};
  p.data[0] = kArsPacketMarker;
  p.data[1] = uint8_t(type);
  std::copy(data, data + length, p.data.begin() + 2);
  out->push_back(std::move(p));
  return true;
}

void tChannelArs::Tick(uint32_t tc) {
  std::vector<tOutPacket> out;
  // Sending needs a remote end, a negotiated payload for these packets and the outgoing switch,
  // all three.
  const bool canSend = channel_->remoteEnd_ && channel_->statPayload_ && channel_->statOut_.load();
  {
    tAutoLock hold(reporterLock_);
    // Without a way out the lists wait (and stay bounded by the reporter).
    if (canSend) reporter_.OnTick(&out, tc);
  }
  // Queued after reporterLock_ is released: the observers take that lock under the session's lock,
  // so entering the session with it held could reverse the order.
  for (tOutPacket& p : out) {
    RTP_PacketDesc d{};
    d.codecType = NRV_STAT;
    d.payload = p.data.data();
    d.payloadSize = uint32_t(p.data.size());
    // Incremented before use and cut to 16 bits: the first packet gets 0x8001, and the one after
    // 0xFFFF gets 0.
    d.sequenceNumber = uint16_t(++sendCounter_);
    d.mediaTimestamp = d.rtpTimestamp = p.tc;
    d.arrivalTime = tc;
    channel_->session_->QueuePacket(&d);
  }
  std::vector<std::pair<uint16_t, bool>> delivered;
  {
    // The order inside matters: the tracker's tick delivers the packet results first, then the
    // auto-FEC estimator works on them, then the profile takes its counts, and the search steps
    // last.
    tAutoLock ars(shared_->lock);
    {
      tAutoLock hold(trackerLock_);
      tracker_.OnTick(tc);
    }
    // Swapped out here and handed over at the end, so that the conference control is called
    // without the rate-search lock.
    delivered.swap(confDelivered_);
    {
      tAutoLock fec(fecTraceLock_);
      autoFec_.OnTick(tc);
    }
    if (entry_) {
      // The zeros are passed on as well, so switching auto-FEC off takes the FEC out of the
      // profile at the next tick.
      uint32_t a = 0, b = 0;
      if (params_.enable && params_.autofec) {
        a = autoFec_.GetDataCount();
        b = autoFec_.GetParityCount();
      }
      bool changed = profile_.SetFec(a, b);
      // A new capture format or size: the rates are looked at again.
      if (channel_->keyFrameOrSize_.exchange(false)) changed = true;
      if (changed) entry_->group.Refresh(tc);
    }
    // Steps the video stream's entry when there is no audio one, while the FEC part above is for
    // the audio entry alone.
    if (tArsRegistry::tEntry* e = Target()) shared_->registry.Step(e, tc);
  }
  if (delivered.empty()) return;
  tAutoLock conf(channel_->confLock_);
  for (const auto& d : delivered) channel_->conf_->OnPacketSent(nullptr, tc, d.first, d.second);
}

void tChannelArs::OpenTraces(tTraceFileManager* manager, uint64_t id) {
  char path[tLogObjects::kMaxPath], afec[tLogObjects::kMaxPath];
  {
    tAutoLock hold(reporterLock_);
    if (TracePath(manager, "ch-%lu-stat-ars-in.csv", id, path, sizeof(path)))
      reporter_.OpenTrace(manager, path);
  }
  {
    tAutoLock hold(trackerLock_);
    if (TracePath(manager, "ch-%lu-stat-ars-out.csv", id, path, sizeof(path)))
      tracker_.OpenTrace(manager, path);
    if (TracePath(manager, "ch-%lu-stat-ars-tl.csv", id, path, sizeof(path)))
      tracker_.OpenTimelineTrace(manager, path);
  }
  // Both paths are formed before either file is opened, as the estimator opens its two traces in
  // one call.
  if (TracePath(manager, "ch-%lu-stat-ars-afec-proc.csv", id, path, sizeof(path)) &&
      TracePath(manager, "ch-%lu-stat-ars-afec.csv", id, afec, sizeof(afec))) {
    tAutoLock hold(fecTraceLock_);
    autoFec_.OpenTraces(manager, path, afec);
  }
}

void tChannelArs::CloseTraces() {
  {
    tAutoLock hold(reporterLock_);
    reporter_.CloseTrace();
  }
  {
    tAutoLock hold(trackerLock_);
    tracker_.CloseTrace();
    // The timeline trace is ended by opening it with nulls.
    tracker_.OpenTimelineTrace(nullptr, nullptr);
  }
  tAutoLock hold(fecTraceLock_);
  autoFec_.CloseTraces();
}

// The tracker's results, under the rate-search lock (from Tick).
// The audio stream's entry, else the video stream's: the feedback of the
// channel's packets goes to its own search.
tArsRegistry::tEntry* tChannelArs::Target() {
  if (entry_) return entry_;
  // Null when neither stream has a search; the callers then skip the search and carry on.
  return channel_->videoArs_ ? channel_->videoArs_->Entry() : nullptr;
}

void tChannelArs::OnArsSent(uint32_t tc, uint32_t count, const tsArsRecord* const* records) {
  if (tArsRegistry::tEntry* e = Target()) e->search.OnArsSent(tc, count, records);
}

void tChannelArs::OnArsReport(uint32_t tc, uint32_t reporter, uint32_t count, const tsArsRecord* const* records) {
  if (tArsRegistry::tEntry* e = Target()) e->search.OnArsReport(tc, reporter, count, records);
  for (uint32_t i = 0; i < count; ++i) {
    // The records also serve the conference control and auto-FEC, so the loop runs even when there
    // is no search to inform.
    const tsArsRecord& r = *records[i];
    if (r.reported) ++reportsSeen_;
    // Conference-control packets and the channel's own ARS packets both carry NRV_STAT, and both
    // are listed. Beyond 4096 entries results are dropped until Tick empties the list.
    if (r.pid.word == NRV_STAT && ArsKind(r.pid.flags) == ARS_KIND_RTP && r.sendCount > 0 &&
        confDelivered_.size() < 4096)
      confDelivered_.emplace_back(r.pid.sn, r.reported);
    if (!(r.pid.flags & ARS_FLAG_MAIN) || (r.pid.flags & ARS_FLAG_FEC)) continue;
    // Each packet counts once: at the first hand-on that shows it lost, or
    // the first that shows it reported.
    const bool lost = (r.pid.flags & ARS_FLAG_FINAL) || ((r.pid.flags & ARS_FLAG_LOST) && r.reportCount < 2);
    // Taken per record and only around the estimator, which also writes its trace in these calls.
    tAutoLock fec(fecTraceLock_);
    if (lost && !r.passLost)
      autoFec_.OnPacket(tc, true);
    else if (!lost && r.recvTime && r.reported && !r.passReported)
      autoFec_.OnPacket(tc, false);
  }
  // The report's round trip, and with its jitter, to the outgoing meter.
  if (count == 0 || records[0]->rtt < 0) return;
  // The first record stands for the whole report; a negative round trip means there is none to
  // pass on.
  const tsArsRecord& r = *records[0];
  // INT32_MIN stands for no jitter. Otherwise the sum is formed in 64 bits and held at 0 or above:
  // 80 with 15 gives 95, 80 with -100 gives 0.
  const int64_t withJitter = r.jitter == INT32_MIN ? r.rtt : std::max<int64_t>(0, int64_t(r.rtt) + r.jitter);
  if (tStatMeter* meter = channel_->session_->OutMeter()) meter->SetRates(tc, uint32_t(r.rtt), uint32_t(withJitter));
}

void tChannelArs::OnArsInfo(uint32_t tc, uint32_t reporter, uint32_t arrival, uint32_t reportSn,
                            const tsArsInfo& info) {
  if (tArsRegistry::tEntry* e = Target()) e->search.OnArsInfo(tc, reporter, arrival, reportSn, info);
}

// ---- parameters and the search -----------------------------------------------------

bool tChannelArs::ProfileRecord(const tsChannelArsParams& p, tsArsVoiceProfileParams* out) {
  // Fills only the codec, the range and the packet length, so other fields keep what the caller
  // had in the record. The start bit rate is not part of it; StartSearch takes that separately.
  uint32_t type = 0;
  if (!ChannelArs_ProfileCodec(p.profile, &type)) return false;
  out->codecType = type;
  out->min = p.minBitrate;
  out->max = p.maxBitrate;
  out->maxPacketMs = p.maxPacketMs;
  return true;
}

bool tChannelArs::PresetEncoder(uint32_t codecType) {
  // The channel's lock is taken inside the rate-search lock here, as in ApplyArsDecision; code
  // holding the channel's lock must not wait for the rate-search lock.
  tAutoLock hold(channel_->lock_);
  tAudioCodecControl* audio = channel_->audio_.get();
  if (!audio || !audio->Encoder()) return false;
  // With the codec already right nothing is touched, so payloadsPending_ is raised only after a
  // real change.
  if (audio->CodecType() == codecType) return true;
  if (!audio->SetCodec(codecType)) return false;
  channel_->payloadsPending_ = true;
  return true;
}

bool tChannelArs::StartSearch(uintptr_t group, uint32_t startRate) {
  const uint32_t tc = channel_->NowMs();
  // The profile is attached by address and must stay in place until StopSearch detaches it. The
  // rate-search lock is held by the caller.
  entry_ = shared_->registry.Attach(tc, group, &profile_, 4, startRate);
  if (!entry_) {
    channel_->Printf(LOG_LEVEL_ERRORS, "ARS[%p/%u] start failed", reinterpret_cast<void*>(group), tc);
    return false;
  }
  channel_->Printf(LOG_LEVEL_FULL, "ARS[%p/%u] started", reinterpret_cast<void*>(entry_->key), tc);
  return true;
}

void tChannelArs::StopSearch() {
  const uint32_t tc = channel_->NowMs();
  if (entry_) shared_->registry.Detach(tc, entry_, &profile_);
  entry_ = nullptr;
  // Logs the group from params_, so the callers must stop the old search before they overwrite the
  // parameters.
  channel_->Printf(LOG_LEVEL_FULL, "ARS[%p/%u] stopped", reinterpret_cast<void*>(params_.group), tc);
}

int tChannelArs::SetParams(const tsChannelArsParams& p) {
  channel_->Printf(LOG_LEVEL_FULL,
                   "SetARSParams(audio:enable=%s; group=%p; profile=%d; autofec=%s; bitrates=%d,%d,%d)",
                   p.enable ? "true" : "false", reinterpret_cast<void*>(p.group), int(p.profile),
                   p.autofec ? "true" : "false", int(p.bitrate), int(p.minBitrate), int(p.maxBitrate));
  tAutoLock ars(shared_->lock);
  // Starts from the profile's present values, so that fields ProfileRecord does not set survive.
  tsArsVoiceProfileParams record = profile_.GetParams();
  // Profile and range are checked only when enabling; a disabling call is accepted whatever they
  // hold.
  if (p.enable) {
    if (!ProfileRecord(p, &record)) return MC_BAD_ARGUMENT;
    if (p.minBitrate > p.maxBitrate) return MC_BAD_ARGUMENT;
    // The codec is switched ahead of the first decision. A failure is logged but does not refuse
    // the parameters.
    if ((params_.enable != p.enable || params_.profile != p.profile) && !PresetEncoder(record.codecType))
      channel_->Printf(LOG_LEVEL_ERRORS, "ARS[%p/%u] preset encoder failed, ct=%u",
                       reinterpret_cast<void*>(entry_ ? entry_->key : 0), channel_->NowMs(), record.codecType);
  }
  // On a stopped channel the parameters are only stored, and Start applies them.
  if (running_) {
    bool changed = false;
    // Same group and a live entry: the profile changes in place and the search keeps its history.
    // The new start bit rate is stored but takes effect only when a search is next attached.
    if (params_.enable && p.enable && params_.group == p.group && entry_) {
      if (!profile_.SetParams(record, &changed)) return MC_BAD_ARGUMENT;
      entry_->group.Refresh(channel_->NowMs());
    } else {
      if (params_.enable) StopSearch();
      if (p.enable) {
        if (!profile_.SetParams(record, &changed)) return MC_BAD_ARGUMENT;
        if (!StartSearch(p.group, p.bitrate)) {
          // running_ stays true, so a later call with enable set attaches again.
          params_.enable = 0;  // the old search is gone
          return MC_NOT_ALLOWED;
        }
      }
    }
  }
  params_ = p;
  return MC_OK;
}

int tChannelArs::GetParams(tsChannelArsParams* p) {
  if (!p) return MC_BAD_ARGUMENT;
  tAutoLock ars(shared_->lock);
  *p = params_;
  return MC_OK;
}

int tChannelArs::Start() {
  tAutoLock ars(shared_->lock);
  if (running_) return MC_OK;
  if (params_.enable) {
    tsArsVoiceProfileParams record;
    bool changed = false;
    // Stored parameters that cannot be used switch the search off, yet the start succeeds; only a
    // failed attach below makes it fail and leaves running_ false.
    if (!ProfileRecord(params_, &record) || !profile_.SetParams(record, &changed)) {
      params_.enable = 0;
    } else if (!StartSearch(params_.group, params_.bitrate)) {
      params_.enable = 0;
      return MC_NOT_ALLOWED;
    }
  }
  running_ = true;
  return MC_OK;
}

void tChannelArs::Stop() {
  tAutoLock ars(shared_->lock);
  if (!running_) return;
  // params_.enable is kept, so the next Start attaches the search again with the same parameters.
  if (params_.enable) StopSearch();
  running_ = false;
}

bool tChannelArs::Running() {
  tAutoLock ars(shared_->lock);
  return running_;
}

int tChannelArs::SetAutoFecParams(uint8_t max, float quota) {
  channel_->Printf(LOG_LEVEL_FULL, "SetAutoFECParams(max=%u; quota=%f)", unsigned(max), double(quota));
  tAutoLock ars(shared_->lock);
  // The limits are set without a range check; they bound the data and parity counts that Tick
  // passes to the profile.
  autoFec_.SetMaxDataCount(max);
  autoFec_.SetMaxParityRatio(quota);
  return MC_OK;
}

int tChannelArs::GetAutoFecParams(uint8_t* max, float* quota) {
  if (!max || !quota) return MC_BAD_ARGUMENT;
  tAutoLock ars(shared_->lock);
  *max = uint8_t(autoFec_.GetLong().GetMaxDataCount());
  *quota = autoFec_.GetShort().GetMaxParityRatio();
  return MC_OK;
}

uint32_t tChannelArs::AppliedRate() {
  tAutoLock ars(shared_->lock);
  return profile_.GetApplied().rate;
}

uint32_t tChannelArs::AppliedBitrateIndex() {
  tAutoLock ars(shared_->lock);
  return profile_.GetApplied().bitrateIndex;
}

uint64_t tChannelArs::ReportsSeen() {
  tAutoLock ars(shared_->lock);
  return reportsSeen_;
}

tArsTracker::tCounts tChannelArs::TrackerCounts() {
  tAutoLock hold(trackerLock_);
  return tracker_.GetCounts();
}

bool tChannelArs::LastInterval(uint32_t* state, tsArsInterval* last) {
  tAutoLock ars(shared_->lock);
  // Looks at the audio entry only, so a search run by the video stream alone also answers false,
  // with the outputs untouched.
  if (!entry_) return false;
  if (state) *state = entry_->search.GetState();
  const tsArsInterval* r = entry_->search.GetLast();
  // Copied under the lock, because the pointer belongs to the search; before the first interval an
  // empty one is given.
  if (last) *last = r ? *r : tsArsInterval();
  return true;
}

// ---- the voice profile's owner ----------------------------------------------------------

// The channel keeps no maximum audio bit rate of its own: the profile's
// range is the only limit.
void tChannelArs::LimitBitrate(uint32_t, const tsArsDecision&, tArsVoiceProfile*, uint32_t, uint32_t*) {}

bool tChannelArs::ApplyArsDecision(uint32_t tc, const tsArsDecision& decision, const tsArsVoiceParams& params,
                                   tArsVoiceProfile* profile) {
  channel_->Printf(LOG_LEVEL_FULL,
                   "ARS[%p/%u] params={ct=%u; r=%u:%u; gr=%u; fec=%u+%u; ovh=%u} decision={dir=%d; rs=%u}",
                   reinterpret_cast<void*>(entry_ ? entry_->key : 0), tc, params.codecType, params.bitrateIndex,
                   params.rate, params.framesPerPacket, params.fecA, params.fecB, profile ? profile->GetOverhead() : 0,
                   decision.dir, decision.rs);
  bool ok = false;
  {
    tAutoLock hold(channel_->lock_);
    tAudioCodecControl* audio = channel_->audio_.get();
    tAudioEncoder* enc = audio ? audio->Encoder() : nullptr;
    if (enc) {
      // The codec comes first, since the FEC, grouping and bit-rate index that follow are meant
      // for the codec of the decision. Without an encoder ok stays false.
      ok = audio->CodecType() == params.codecType || audio->SetCodec(params.codecType);
      if (ok) {
        enc->SetFECType(params.fecA, params.fecB, false);
        // A frame count of 0 leaves the encoder's grouping as it is.
        if (params.framesPerPacket) enc->SetGrouping(params.framesPerPacket);
        tsAudioCodecParams cp{sizeof(cp), PARAM_BITRATE, params.bitrateIndex, 0, 0};
        ok = enc->SetCurrCodecParams(&cp);
      }
    }
  }
  // The host is called after the channel's lock is released.
  if (tiMediaChannelHost* host = channel_->host_) {
    tsChannelArsNote n;
    n.channel = channel_->id_;
    // Only the sign of dir counts: above 0 gives 1, below 0 gives 2, and 0 stays 0.
    n.direction = decision.dir > 0 ? 1 : decision.dir < 0 ? 2 : 0;
    n.codecType = params.codecType;
    n.bitrateIndex = params.bitrateIndex;
    n.framesPerPacket = params.framesPerPacket;
    // The pair is reported only when both counts are set: 4+1 is passed on, while 4+0 is shown as
    // 0 and 0, no FEC.
    if (params.fecA && params.fecB) {
      n.fecMedia = params.fecA;
      n.fecPackets = params.fecB;
    }
    host->NotifyArsDecision(n);
  }
  return ok;
}

// ---- the channel's operations ---------------------------------------------------------

int tEngineChannel::SetARSParams(const tsChannelArsParams& params) {
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_FAILED;
  return ars_->SetParams(params);
}

int tEngineChannel::GetARSParams(tsChannelArsParams* params) {
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_FAILED;
  return ars_->GetParams(params);
}

// Unlike the two calls above, these make no check for an audio channel.
int tEngineChannel::SetAutoFECParams(uint8_t max, float quota) { return ars_->SetAutoFecParams(max, quota); }

int tEngineChannel::GetAutoFECParams(uint8_t* max, float* quota) { return ars_->GetAutoFecParams(max, quota); }

// ---- sample traces ----------------------------------------------------------------------

void tEngineChannel::SwitchSampleTraces(bool on) {
  tTraceFileManager* manager = host_ ? host_->TraceManager() : nullptr;
  if (manager) session_->SetTraceFileManager(manager);
  // The packet dumps hold what travelled; decrypted packets only for a
  // debugging run that names it.
  const char* decrypted = std::getenv("PARLAVO_DUMP_DECRYPTED");
  // Only the exact value "1" turns the decrypted dumps on; unset or any other text turns them off.
  session_->SetDecryptedDumps(decrypted && std::strcmp(decrypted, "1") == 0);
  session_->SetSampleTrace(on);
  const bool audio = (typeMask_.load() & MC_KIND_AUDIO) != 0;
  tAudioEncoder* encoder = audio ? audio_->Encoder() : nullptr;
  tAudioDecoder* decoder = audio ? audio_->Decoder() : nullptr;
  // Without a trace manager a request to switch on takes this road too, and closes whatever was
  // open.
  if (!on || !manager) {
    ars_->CloseTraces();
    if (encoder) encoder->SetTraceFile(nullptr, nullptr);
    if (decoder) decoder->SetTraceFile(nullptr, nullptr);
    session_->OpenXrTraceFile(nullptr, nullptr);
    return;
  }
  ars_->OpenTraces(manager, id_);
  // The feedback traces above are opened for every kind of channel, the encoder, decoder and RTCP
  // XR ones for audio only.
  if (!audio) return;
  char path[tLogObjects::kMaxPath];
  if (encoder && TracePath(manager, "ch-%lu-stat-a-enc.csv", id_, path, sizeof(path)))
    encoder->SetTraceFile(manager, path);
  if (decoder && TracePath(manager, "ch-%lu-stat-a-jb.csv", id_, path, sizeof(path)))
    decoder->SetTraceFile(manager, path);
  if (TracePath(manager, "ch-%lu-stat-a-rtcp-xr.csv", id_, path, sizeof(path)))
    session_->OpenXrTraceFile(manager, path);
}
