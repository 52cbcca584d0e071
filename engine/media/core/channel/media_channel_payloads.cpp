// A media channel's payload maps and codecs: names to codec types, the
// maps in and out, the encoder's settings and its RTP timestamp, and the
// codecs brought from outside.

#include "engine/media/core/channel/media_channel.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/sample_rate.h"
#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"

// ---- payload map changes ------------------------------------------------------

// Under the session's lock: the encoder learns the payload types on its
// own thread.
void tEngineChannel::OnPayloadMapChanged(const RTP_PayloadMapEntry* map, bool incoming) {
  // The encoder needs the outgoing map alone; an incoming change or a null map leaves the stored
  // table as it was.
  if (incoming || !map) return;
  tAutoLock hold(mapLock_);
  bool stat = false;
  for (int pt = 0; pt < 128; ++pt) {
    const bool used = map[pt].codecType && !(map[pt].flags & RTP_MAP_UNUSED);
    outTypes_[pt] = used ? map[pt].codecType : 0;
    stat |= used && map[pt].codecType == NRV_STAT;
  }
  // The exchange stores the new state and yields the old one, so the line is logged on a change
  // and not on every map.
  if (stat != statOut_.exchange(stat)) Printf(LOG_LEVEL_WARNINGS, "outgoing STAT payload=%d", stat);
  // Raised while mapLock_ is still held and after the table is filled, so a thread that sees the
  // flag waits for the lock and then reads the whole new table.
  payloadsPending_ = true;
}

void tEngineChannel::ApplyPendingPayloads() {
  // The flag is cleared before the table is copied. A change landing in between raises it again
  // and costs one more pass; clearing it after the copy could lose that change.
  if (!payloadsPending_.exchange(false)) return;
  uint64_t types[128];
  uint8_t used[128];
  {
    // The table is copied out so that the encoder calls below run without mapLock_, which the
    // session's thread needs in OnPayloadMapChanged.
    tAutoLock hold(mapLock_);
    for (int pt = 0; pt < 128; ++pt) {
      types[pt] = outTypes_[pt];
      used[pt] = outTypes_[pt] != 0;
    }
  }
  audio_->SetPayloadTypes(used, types);
  // 255 means not mapped. The lowest payload type wins where several carry the same codec: with
  // CT_DTMF at 101 and 110, eventPt is 101.
  uint8_t eventPt = 255, redPt = 255;
  for (int pt = 0; pt < 128; ++pt) {
    if (types[pt] == CT_DTMF && eventPt == 255) eventPt = static_cast<uint8_t>(pt);
    if (types[pt] == CT_REDUNDANT && redPt == 255) redPt = static_cast<uint8_t>(pt);
  }
  // Called without an event payload too, with false first, so that a mapping taken out of the
  // table is also made known to the encoder.
  if (tAudioEncoder* e = audio_->Encoder()) e->Dtmf().SetEventPayload(eventPt != 255, eventPt, redPt);
}

// Asks the media format table first, then gives 90000 for a video codec this channel knows, and
// last derives the clock from a rate code. The outputs must not be null.
bool tEngineChannel::GetCodecInfo(uint64_t codecType, uint32_t* clockRate, uint32_t* secondRate, uint32_t* flags) {
  if (MediaFormat_GetClockParams(static_cast<uint32_t>(codecType), clockRate, secondRate, flags)) return true;
  if (typeMask_.load() == MC_KIND_VIDEO && KnowsVideoCodec(codecType)) {
    *clockRate = *secondRate = 90000;
    *flags = 0;
    return true;
  }
  // The channel's own rate code is the fallback; a codec registered from outside replaces it with
  // the code found at its registration.
  uint32_t code = audio_ ? audio_->RateCode() : 0;
  {
    tAutoLock hold(extLock_);
    if (const tExternal* e = FindExternal(codecType)) code = e->rateCode;
  }
  // Indexed by rate code: 2 gives 8000, 6 gives 24000, 9 gives 48000. Codes 0, 1 and those above 9
  // have no clock and are refused before the table is read.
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
// Two names lead to NRV_FEC, but CodecName returns just one of them, so a map set with "parityfec"
// reads back under the other name.
const tFixedName kFixedNames[] = {{"norvan-ars", NRV_STAT}, {"norvan-fec", NRV_FEC}, {"parityfec", NRV_FEC},
                                  {"telephone-event", CT_DTMF}, {"red", CT_REDUNDANT}, {"cn", CT_CN}};

}  // namespace

// Names are compared without regard to case and the first match wins: fixed names, codecs from
// outside, then the video stage's list or the audio tables. On false the output is left untouched.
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
  // A video channel ends its search here, so audio names are not found on it; without a stage no
  // further name resolves.
  if (typeMask_.load() == MC_KIND_VIDEO) {
    // A video channel's names are its encoder's codec list.
    tiChannelVideoStage* stage = video_ ? video_->Stage() : nullptr;
    const uint32_t t = stage ? stage->CodecTypeByName(name) : 0;
    if (t) *codecType = t;
    return t != 0;
  }
  // An entry with codecType 0 ends the table. The decoder's name is used just for entries that
  // have no encoder class.
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e && e->codecType; ++e) {
    const char* n = e->encoderClass ? e->encoderClass->GetName() : e->decoderClass ? e->decoderClass->GetName() : "";
    if (n && strcasecmp(n, name) == 0) {
      *codecType = e->codecType;
      return true;
    }
  }
  uint32_t t = 0;
  // The format table is not limited to audio, so a match of another kind is turned down on this
  // path.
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
  // The mask looks at bits 16 to 23 alone, so 0x50000 and 0x50012 both get this name.
  if ((codecType & 0xff0000) == 0x50000) return "norvan-app-data";
  {
    tAutoLock hold(extLock_);
    if (const tExternal* e = FindExternal(codecType)) return e->name.c_str();
  }
  if (typeMask_.load() == MC_KIND_VIDEO) {
    tiChannelVideoStage* stage = video_ ? video_->Stage() : nullptr;
    const char* n = stage ? stage->CodecName(static_cast<uint32_t>(codecType)) : nullptr;
    return n ? n : "";
  }
  if (const tiAudioEncoderClass* c = AudioCodec_GetEncoderClass(static_cast<uint32_t>(codecType))) return c->GetName();
  if (const tiAudioDecoderClass* c = AudioCodec_GetDecoderClass(static_cast<uint32_t>(codecType))) return c->GetName();
  return "";
}

// Finds the clock in the outgoing map, taking the first entry of the type. A clock of 0 there
// counts as not found, which lets RtpClock go on to its next source.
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

// Does not return 0: the mapped clock comes first, then the codec's own, then 8000. Callers can
// divide by the result.
uint32_t tEngineChannel::RtpClock(uint64_t codecType) {
  uint32_t clock = 0, second = 0, flags = 0;
  if (PayloadClock(codecType, &clock)) return clock;
  if (GetCodecInfo(codecType, &clock, &second, &flags) && clock) return clock;
  return 8000;
}

// Resolves both lists completely before calling the session, so one unknown name returns with the
// present maps unchanged.
int tEngineChannel::SetRTPPayloadMapping(const tsChannelPayloadEntry* in, uint32_t inCount,
                                         const tsChannelPayloadEntry* out, uint32_t outCount, uint32_t flags) {
  Printf(LOG_LEVEL_FULL, "SetRTPPayloadMapping(in=%u; out=%u; flags=0x%08x)", inCount, outCount, flags);
  if (inCount > 128 || outCount > 128) return MC_FAILED;
  // A null list is fine with a count of 0; SetDecoderPayload passes its outgoing side that way.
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
  // Just the two low bits of flags reach the session: 7 is passed on as 3.
  return session_->SetPayloadMapping(lists[0].data(), inCount, lists[1].data(), outCount, flags & 3) ? MC_OK
                                                                                                     : MC_FAILED;
}

// With a null list and a count pointer, the count receives the size of that map. With a list, the
// count is its room on entry and the number of entries written on return.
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
    // With room for 4 and 6 entries mapped, 4 are copied and 4 is returned; a first call with a
    // null list tells the full size.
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
  // A null name cannot get here, because ResolveName refuses it and rc is then not MC_OK.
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
  // The incoming map alone is asked for. If this fails or the codec is not mapped, the caller is
  // left with 255; a name that does not resolve returns earlier and leaves the output as it was.
  if (!session_->GetPayloadMapping(in, &inCount, nullptr, &outCount)) return MC_FAILED;
  for (uint32_t i = 0; i < inCount; ++i)
    if (in[i].codecType == type) {
      *payloadType = in[i].payloadType;
      return MC_OK;
    }
  return MC_FAILED;
}

// The mask says which fields of p count. Name, duration and FEC values are checked before the
// encoder is touched, so a bad one among them returns with nothing changed.
int tEngineChannel::SetEncoder(const tsChannelCodecParams& p) {
  Printf(LOG_LEVEL_FULL, "SetEncoder(audio=%s)", (p.mask & MC_CODEC_NAME) ? p.name : "");
  tAutoLock hold(lock_);
  tAudioEncoder* enc = audio_->Encoder();
  if (!enc) return MC_NOT_STARTED;
  uint64_t type = enc->CodecType();
  if (p.mask & MC_CODEC_NAME) {
    uint64_t t = 0;
    // A resolved name is not enough: the type must be of audio kind and have an encoder class, so
    // a codec that can only decode is refused.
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
    // Frames per packet, rounded down: with frames of 20 ticks a duration of 50 gives 2, while 10
    // gives 0 and is refused, as is a codec whose frame comes to 0 ticks.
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
    // The encoder's present parameters are read first, so that the fields the mask does not name
    // go back with their old values.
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
    // Both directions get the same pair in this order: the type with 255, which these methods use
    // for no payload type, then the type with its new number.
    tRtpPayloadItem items[2] = {{type, 255, 0}, {type, p.payloadType, 0}};
    if (!session_->SetPayloadMapping(items, 2, items, 2, 3)) {
      Printf(LOG_LEVEL_ERRORS, "Can't set payload (%d) for codec (%X)", p.payloadType, static_cast<unsigned>(type));
      return MC_FAILED;
    }
    Printf(LOG_LEVEL_FULL, "New payload (%d) is assigned for codec(%X)", p.payloadType, static_cast<unsigned>(type));
  }
  // Raised even when no payload was given, so ApplyPendingPayloads hands the encoder its payload
  // types again after a codec change.
  payloadsPending_ = true;
  return MC_OK;
}

// The caller sets the mask to choose what is filled in. An encoder with no codec yet has type 0:
// its figures are not looked up, and its name is empty and its duration 0.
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
    // Stays 255 when the map cannot be read or does not hold the codec.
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
    // The reverse of the division in SetEncoder, so rounding shows: 50 asked for with frames of 20
    // ticks reads back as 40.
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
  // A codec mapped at 16000 has the value halved for the encoder: 32000 becomes 16000. Other
  // clocks, and a codec missing from the outgoing map, pass it unchanged.
  if (PayloadClock(enc->CodecType(), &clock) && clock == 16000) timestamp /= 2;
  enc->Reset(true, timestamp, 0, true);
  // Drops the mark SetEncoder leaves on a codec change while muted or held, so it does not outlast
  // a timestamp given explicitly.
  unmuteTimestamp_ = false;
  timeSaved_ = false;
  return MC_OK;
}


// ---- codecs from outside --------------------------------------------------------------------

const tEngineChannel::tExternal* tEngineChannel::FindExternal(uint64_t codecType) {
  // Takes no lock: the caller holds extLock_ for the call and for as long as it uses the result,
  // since adding or removing a codec moves the elements.
  for (const tExternal& e : external_)
    if (e.type == codecType) return &e;
  return nullptr;
}

const tiAudioEncoderClass* tEngineChannel::EncoderClass(uint64_t codecType) {
  {
    tAutoLock hold(extLock_);
    // An entry from outside decides even when it holds no encoder: the answer is then null and the
    // built-in table is not asked.
    if (const tExternal* e = FindExternal(codecType)) return e->encoder;
  }
  return AudioCodec_GetEncoderClass(static_cast<uint32_t>(codecType));
}

bool tEngineChannel::KnowsCodecType(uint32_t codecType) {
  {
    tAutoLock hold(extLock_);
    if (FindExternal(codecType)) return true;
  }
  return AudioCodec_GetEncoderClass(codecType) || AudioCodec_GetDecoderClass(codecType) ||
         MediaFormat_GetDefaultPayloadType(codecType) != 255;
}

bool tEngineChannel::HasExternalCodec(const char* name) {
  tAutoLock hold(extLock_);
  for (const tExternal& e : external_)
    if (name && strcasecmp(e.name.c_str(), name) == 0) return true;
  return false;
}

// Allowed only while there is no transport. The encoder and decoder take the codec first and the
// list entry is added last, so the name does not resolve until both have accepted it.
int tEngineChannel::AddExternalCodec(uint32_t codecType, const char* name, const tiAudioEncoderClass* encoder,
                                     const tiAudioDecoderClass* decoder) {
  Printf(LOG_LEVEL_FULL, "RegisterCodec[audio]");
  tAutoLock hold(lock_);
  if (transport_) {
    Printf(LOG_LEVEL_ERRORS, "can't register, because channel is started");
    return MC_FAILED;
  }
  if (!name || !*name || (!encoder && !decoder)) {
    Printf(LOG_LEVEL_ERRORS, "can't register due to invalid arguments");
    return MC_BAD_ARGUMENT;
  }
  // Checked against codecs from outside alone. One named like a built-in audio codec is accepted
  // and hides it, as ResolveName looks here first; the fixed names still come before both.
  if (HasExternalCodec(name)) {
    Printf(LOG_LEVEL_ERRORS, "can't register, because there is codec with the same name");
    return MC_BAD_VALUE;
  }
  tAudioEncoder* enc = audio_->Encoder();
  tAudioDecoder* dec = audio_->Decoder();
  uint32_t bytes = 0, rateCode = 0;
  bool ok = (!encoder || enc) && (!decoder || dec);
  // Also yields the rate code that GetCodecInfo later turns into a clock. A codec with a decoder
  // alone keeps code 0.
  ok = ok && (!encoder || tAudioCodecControl::FrameFigures(codecType, &bytes, &rateCode, encoder));
  ok = ok && (!encoder || enc->RegisterCodec(encoder, codecType));
  if (ok && decoder && !dec->RegisterCodec(decoder, codecType)) {
    // Undoes the encoder's half, so a failed call leaves the codec on neither side.
    if (encoder) enc->UnregisterCodec(codecType);
    ok = false;
  }
  if (!ok) {
    Printf(LOG_LEVEL_ERRORS, "registeration fail");
    return MC_FAILED;
  }
  tAutoLock ext(extLock_);
  external_.push_back({codecType, name, rateCode, encoder});
  Printf(LOG_LEVEL_FULL, "codec is registered");
  return MC_OK;
}

int tEngineChannel::RemoveExternalCodec(uint32_t codecType) {
  Printf(LOG_LEVEL_FULL, "UnregisterCodec[audio]");
  tAutoLock hold(lock_);
  if (transport_) {
    Printf(LOG_LEVEL_ERRORS, "can't unregister, because channel is started");
    return MC_FAILED;
  }
  {
    // Held for the list alone and released before the encoder and decoder are called. Where both
    // locks are needed, lock_ is taken first.
    tAutoLock ext(extLock_);
    auto it = std::find_if(external_.begin(), external_.end(), [&](const tExternal& e) { return e.type == codecType; });
    if (it == external_.end()) {
      Printf(LOG_LEVEL_ERRORS, "can't unregister codec due to invalid arguments");
      return MC_BAD_ARGUMENT;
    }
    external_.erase(it);
  }
  Printf(LOG_LEVEL_FULL, "codec is unregistered");
  // Both sides are asked, because the list entry does not record whether a decoder was registered.
  if (tAudioEncoder* enc = audio_->Encoder()) enc->UnregisterCodec(codecType);
  if (tAudioDecoder* dec = audio_->Decoder()) dec->UnregisterCodec(codecType);
  return MC_OK;
}
