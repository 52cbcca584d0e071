/*
 * Turns the stored search parameters into a profile record, attaches the profile to its rate group
 * while video runs, and passes each decision back to the encoder and the output queue.
 * SetArsParams and StartArs both fill profile_ before they attach it, and a non-null entry_ marks
 * a live attachment. Parameters set while video is stopped are only stored, and StartArs picks
 * them up. ApplyArsDecision carries the results the other way and remembers the last rate it
 * notified.
 */
#include "engine/media/core/ars/ars_video_client.h"

#include <stdarg.h>
#include <stdio.h>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/lock_object.h"

tVideoArsClient::tVideoArsClient(tiArsVideoChannel* channel, tArsRegistry* registry, tCriticalSection* lock)
    : channel_(channel), registry_(registry), lock_(lock) {}

tVideoArsClient::~tVideoArsClient() { StopArs(); }

void tVideoArsClient::Printf(int level, const char* format, ...) {
  char text[512];
  int n = snprintf(text, sizeof text, "%s: ", channel_->Name());
  // A name that fails to format or fills the buffer is dropped, so the message still has room.
  if (n < 0 || size_t(n) >= sizeof text) n = 0;
  va_list args;
  va_start(args, format);
  vsnprintf(text + n, sizeof text - size_t(n), format, args);
  va_end(args);
  channel_->Log(level, text);
}

bool tVideoArsClient::ProfileCodec(int32_t profile, uint32_t* codecType) {
  // Indexed by profile number. Entries 2 and 4 hold 0 and are refused like numbers outside 1 to
  // 10; profile 7 yields 0x40104. A refusal leaves the output untouched.
  static const uint32_t kTypes[11] = {0, 0x40004, 0, 0x4000A, 0, 0x40007, 0x4000B, 0x40104, 0x40204, 0x40304, 0x40404};
  if (profile < 1 || profile > 10 || kTypes[profile] == 0) return false;
  *codecType = kTypes[profile];
  return true;
}

bool tVideoArsClient::GetArsVideoSize(tsArsVideoProfileParams* record) {
  tsArsVideoEncoderSize s;
  if (!channel_->ReadEncoderSize(&s)) return false;
  uint32_t w = s.width, h = s.height;
  // Width and height are replaced as a pair, so an encoded width is never combined with a source
  // height.
  if (!w || !h) w = s.sourceWidth, h = s.sourceHeight;
  if (!w || !h) {
    w = tArsVideoModel::kReferenceWidth;
    h = tArsVideoModel::kReferenceHeight;
    Printf(LOG_LEVEL_WARNINGS, "ARS video resolution undefined, use CIF by default");
  }
  record->width = w;
  record->height = h;
  record->encoderProfile = s.veqProfile;
  return true;
}

bool tVideoArsClient::ProfileRecord(const tsArsVideoSearchParams& p, tsArsVideoProfileParams* out) {
  if (!ProfileCodec(p.profile, &out->codecType)) return false;
  out->minBitrate = p.minBitrate;
  out->maxBitrate = p.maxBitrate;
  // The profile counts frame rates in thousandths: 7.5 fps becomes 7500.
  out->minFps = uint32_t(p.minFps * 1000);
  out->maxFps = uint32_t(p.maxFps * 1000);
  out->flags = p.flags;
  return true;
}

// A refusal is only logged; SetArsParams carries on with the new parameters.
void tVideoArsClient::PresetEncoder(uint32_t codecType) {
  if (channel_->PresetCodec(codecType)) return;
  Printf(LOG_LEVEL_ERRORS, "ARS[%p/%u] preset encoder failed, ct=%u", reinterpret_cast<void*>(entry_ ? entry_->key : 0),
         channel_->NowMs(), codecType);
}

// Needs profile_ to hold its parameters already. On failure entry_ is null and the queue delay is
// left as it was.
bool tVideoArsClient::StartArsSearch(uintptr_t group, uint32_t bitrate) {
  const uint32_t tc = channel_->NowMs();
  entry_ = registry_->Attach(tc, group, &profile_, 1, bitrate);
  if (!entry_) {
    Printf(LOG_LEVEL_ERRORS, "ARS[%p/%u] start failed", reinterpret_cast<void*>(group), tc);
    return false;
  }
  channel_->SetQueueMaxDelay(800);
  Printf(LOG_LEVEL_FULL, "ARS[%p/%u] started", reinterpret_cast<void*>(group), tc);
  return true;
}

// Tolerates a null entry_. It logs params_.group, so it has to run before new parameters overwrite
// the old ones.
void tVideoArsClient::StopArsSearch() {
  const uint32_t tc = channel_->NowMs();
  if (entry_) registry_->Detach(tc, entry_, &profile_);
  entry_ = nullptr;
  channel_->SetQueueMaxDelay(0);
  Printf(LOG_LEVEL_FULL, "ARS[%p/%u] stopped", reinterpret_cast<void*>(params_.group), tc);
}

int tVideoArsClient::SetArsParams(const tsArsVideoSearchParams& p) {
  tAutoLock ars(lock_);
  const uint32_t tc = channel_->NowMs();
  // Keeps 100 - decrease at 1 or more, so the unsigned subtraction in ApplyArsDecision cannot
  // wrap.
  if (p.decrease > 99) return ARS_VIDEO_BAD_VALUE;
  // A range the search could never stay inside.
  if (p.maxBitrate < p.minBitrate) return ARS_VIDEO_BAD_VALUE;
  tsArsVideoProfileParams record;
  // Checked before the running search is touched: a bad profile or an unreadable size leaves the
  // old search and parameters in place.
  if (p.enable) {
    if (!ProfileRecord(p, &record)) return ARS_VIDEO_BAD_ARGUMENT;
    if (!GetArsVideoSize(&record)) return ARS_VIDEO_BAD_ARGUMENT;
    if (params_.enable != p.enable || params_.profile != p.profile) PresetEncoder(record.codecType);
  }
  if (running_) {
    bool changed = false;
    // Within the same group the profile is updated in place and stays attached; p.bitrate is then
    // only stored, as it serves as a start rate for Attach. A change of group or of enable goes
    // through a stop, a start or both.
    if (params_.enable && p.enable && params_.group == p.group && entry_) {
      if (!profile_.SetParams(record, &changed)) return ARS_VIDEO_BAD_ARGUMENT;
      entry_->group.Refresh(tc);
    } else {
      if (params_.enable) StopArsSearch();
      if (p.enable) {
        // The old search is gone: the stored parameters stay disabled
        // until a search runs.
        if (!profile_.SetParams(record, &changed)) {
          params_.enable = 0;
          return ARS_VIDEO_BAD_ARGUMENT;
        }
        if (!StartArsSearch(p.group, p.bitrate)) {
          params_.enable = 0;
          return ARS_VIDEO_NOT_ALLOWED;
        }
      }
    }
  }
  params_ = p;
  return ARS_VIDEO_OK;
}

int tVideoArsClient::GetArsParams(tsArsVideoSearchParams* out) {
  if (!out) return ARS_VIDEO_BAD_ARGUMENT;
  tAutoLock ars(lock_);
  *out = params_;
  return ARS_VIDEO_OK;
}

int tVideoArsClient::StartArs() {
  tAutoLock ars(lock_);
  if (running_) return ARS_VIDEO_OK;
  if (params_.enable) {
    tsArsVideoProfileParams record;
    bool changed = false;
    // Unusable parameters switch the search off, yet the video still counts as running and the
    // result is OK. A refused attachment instead returns with running_ still false.
    if (!ProfileRecord(params_, &record) || !GetArsVideoSize(&record) || !profile_.SetParams(record, &changed)) {
      params_.enable = 0;
    } else if (!StartArsSearch(params_.group, params_.bitrate)) {
      params_.enable = 0;
      return ARS_VIDEO_NOT_ALLOWED;
    }
  }
  running_ = true;
  return ARS_VIDEO_OK;
}

void tVideoArsClient::StopArs() {
  tAutoLock ars(lock_);
  if (!running_) return;
  // params_.enable is kept, so the next StartArs resumes the search with the same parameters.
  if (params_.enable) StopArsSearch();
  running_ = false;
}

bool tVideoArsClient::UpdateArsVideoSize(bool notify) {
  tAutoLock ars(lock_);
  if (!running_) return false;
  // Starts from the profile's current parameters so that only size and quality profile can differ.
  // Without notify the profile is updated but the group is not refreshed.
  tsArsVideoProfileParams record = profile_.GetParams();
  if (!GetArsVideoSize(&record)) return false;
  const tsArsVideoProfileParams& now = profile_.GetParams();
  if (record.width == now.width && record.height == now.height && record.encoderProfile == now.encoderProfile)
    return false;
  bool changed = false;
  if (profile_.SetParams(record, &changed) && notify && entry_) entry_->group.Refresh(channel_->NowMs());
  return true;
}

void tVideoArsClient::LimitBitrate(uint32_t, const tsArsDecision&, tArsVideoProfile*, uint32_t total,
                                   uint32_t* payload) {
  channel_->LimitRemoteBitrate(total, payload);
}

bool tVideoArsClient::GetQueueRates(uint32_t* payload, uint32_t* overhead) {
  return channel_->GetQueueRates(payload, overhead);
}

bool tVideoArsClient::GetSendCounts(tsArsVideoSendCounts* out) {
  return channel_->GetSendCounts(out);
}

bool tVideoArsClient::ApplyArsDecision(uint32_t tc, const tsArsDecision& decision, const tsArsVideoParams& p,
                                       tArsVideoProfile* profile) {
  const uint32_t keep = 100 - params_.decrease;
  // With decrease 10 and a payload of 500000, keep is 90 and adj 450000. The product is 64-bit
  // because 100 times a payload above about 42.9 Mbit/s exceeds 32 bits.
  const uint32_t adj = uint32_t(uint64_t(keep) * p.payload / 100);
  Printf(LOG_LEVEL_FULL,
         "ARS[%p/%u] params={ct=0x%X; fr=%u; r=%u(adj=%u); fps=%u(%ux%u); kp=%u; oq=%u; fec=%u+%u; ovh=%u} "
         "decision={dir=%d; rs=%u}",
         reinterpret_cast<void*>(entry_ ? entry_->key : params_.group), tc, p.codecType, p.total, p.payload, adj,
         p.fps, p.width, p.height, p.keyInterval, p.queueRate, p.fecK, p.fecM, profile ? profile->GetOverhead() : 0,
         decision.dir, decision.rs);
  channel_->SetQueueMaxBitrate(p.queueRate);
  tsArsVideoEncoderSettings s;
  s.codecType = p.codecType;
  s.bitrate = adj;
  s.fpsNum = p.fps;
  s.fpsDen = 1000;
  // These four types get a constant interval in place of the decided one.
  const bool fixedKeys = p.codecType == 0x40001 || p.codecType == 0x40002 || p.codecType == 0x40003 ||
                         p.codecType == 0x40006;
  s.keyInterval = fixedKeys ? 10000 : p.keyInterval;
  s.scale = 0;
  s.limit = p.width * p.height;
  s.fecK = p.fecK;
  s.fecM = p.fecM;
  s.fecFlag = 0;
  s.svc = p.codecType == 0x4000A || p.codecType == 0x4000B;
  const bool accepted = channel_->SetEncoder(s);

  const int64_t diff = int64_t(lastNotified_) - int64_t(adj);
  // The threshold is 2% of the adjusted rate plus 1000: for keep 90 and payload 500000 it is 9000
  // + 1000 = 10000, so a move from 450000 to 459000 stays silent unless rs is 1. The difference is
  // taken from the last notified rate, so small steps add up until one is reported.
  const int64_t threshold = int64_t(uint64_t(keep) * p.payload / 5000) + 1000;
  if ((decision.rs == 1 && diff != 0) || diff < -threshold || diff > threshold) {
    tsArsVideoNotification n;
    // Direction follows the decision, not the sign of diff, so a held decision can report a moved
    // rate with direction 0.
    n.direction = decision.dir > 0 ? 1 : decision.dir < 0 ? 2 : 0;
    n.codec = channel_->CodecName(p.codecType);
    n.bitrate = adj;
    n.fps = float(p.fps) / 1000.0f;
    channel_->Notify(n);
    lastNotified_ = adj;
  }
  return accepted;
}
