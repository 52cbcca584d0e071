// A media channel's audio settings: the microphone stream's and the
// participants' decoding parameters, and the hook points.

#include "engine/media/core/channel/media_channel.h"

#include <cstring>

#include "engine/base/log/engine_log.h"
#include "engine/media/audio/mixer/extended_channels.h"
#include "engine/media/core/channel/audio_codec_control.h"

// ---- audio settings ---------------------------------------------------------------------------

namespace {

// Channel audio bit -> part-parameter bit.
const struct {
  // Each row pairs a bit of the channel's mask with the decoder's bit for the same setting.
  // GetAudioParams walks the table both ways, SetAudioParams only from channel to part, so a
  // decoder setting without a row here is never asked for or set.
  uint32_t channel, part;
} kPartBits[] = {{MC_AUDIO_OUTPUT_FLAG, PART_OUTPUT_FLAG}, {MC_AUDIO_GAIN_1, PART_GAIN_1},
                 {MC_AUDIO_GAIN_2, PART_GAIN_2},          {MC_AUDIO_CONCEALMENT, PART_CONCEALMENT},
                 {MC_AUDIO_KEEP_TIME_SCALE, PART_KEEP_TIME_SCALE}, {MC_AUDIO_JITTER_MIN, PART_MIN_SIZE},
                 {MC_AUDIO_JITTER_MAX, PART_MAX_SIZE},    {MC_AUDIO_COMFORT_NOISE, PART_COMFORT_NOISE}};

// Zeroing leaves flags at 0, which the callers count on: they OR in one bit per setting asked for,
// and flags still at 0 means the decoder need not be called.
tsDecoderPartParams EmptyPartParams() {
  tsDecoderPartParams p;
  std::memset(&p, 0, sizeof(p));
  p.size = sizeof(p);
  return p;
}

}  // namespace

// The mask works both ways: on entry it names the settings wanted, on return those that were
// filled in. A missing decoder or a failed query still returns MC_OK, so the caller has to read
// the mask to know which fields hold an answer.
int tEngineChannel::GetAudioParams(tsChannelAudioParams* p) {
  if (!p) return MC_BAD_ARGUMENT;
  const uint32_t asked = p->mask;
  p->mask = 0;
  const tAudioCodecControl::tStreamSettings mic = audio_->StreamSettings();
  // These four fields are written whether asked for or not; only the mask is limited to the
  // request.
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
  // A decoder setting is reported only if it was asked for and its bit is still set in part.flags
  // after the query.
  for (const auto& b : kPartBits)
    if ((asked & b.channel) && (part.flags & b.part)) p->mask |= b.channel;
  return MC_OK;
}

// Under the lock: the microphone-stream half of SetAudioParams; the mask
// of the request's bits it reports.
uint32_t tEngineChannel::SetStreamParams(const tsChannelAudioParams& p) {
  const uint32_t asked = p.mask;
  // The link and mixer bits are reported whenever asked for, even when nothing had to change. The
  // two microphone bits are added further down, and only if the stream accepted the settings.
  uint32_t report = asked & (MC_AUDIO_LINKED | MC_AUDIO_MIXER_VALUE);
  const tAudioCodecControl::tStreamSettings now = audio_->StreamSettings();
  tAudioCodecControl::tStreamSettings want = now;
  uint32_t change = 0;
  // The microphone settings count as a change even when the value is the same, unlike the mixer
  // group and the link, which are compared with the current settings first.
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
  // The request is saved first because p->mask is overwritten with the stream's report before the
  // decoder's bits are looked at.
  const uint32_t asked = p->mask;
  tAutoLock hold(lock_);
  p->mask = SetStreamParams(*p);
  tAudioDecoder* d = audio_->Decoder();
  tsDecoderPartParams part = EmptyPartParams();
  for (const auto& b : kPartBits)
    if (asked & b.channel) part.flags |= b.part;
  if (!d || !part.flags) return MC_OK;
  // All the fields are copied, asked for or not; part.flags names the ones that belong to the
  // request.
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

// ---- hook points ------------------------------------------------------------

int tEngineChannel::GetHookPoint(int id, tAudioHookPoint** out) {
  if (!out) return MC_BAD_ARGUMENT;
  *out = nullptr;
  // Id 6 is the encoder's hook point and 7 the decoder's. The output is already null here, so a
  // refused id leaves no stale pointer with the caller.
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
