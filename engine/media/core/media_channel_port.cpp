// The engine's channels over the media channel library.

#ifdef LC_HAVE_MEDIA_CHANNEL

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/core/channel/channel_ars.h"
#include "engine/media/core/channel/channel_video_ars.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/core/conversions.h"
#include "engine/media/core/external_codec.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/sound/sound_objects.h"
#include "engine/media/core/voice_video_engine.h"

// Puts the engine's channel interface on top of one tEngineChannel. A call from the API has its
// record either reinterpreted in place, where both layouts agree, or copied field by field, and
// the channel's integer code is returned as HX_RESULT. In the other direction the port is the
// channel's host: it supplies clock, log settings and voice engine, and turns channel events into
// engine notifications. The kind given to Open decides between audio and video paths. Closing
// stops the channel before the outside codecs are destroyed, and the port keeps the strings whose
// pointers it returns.
static_assert(sizeof(_HX_tIncomingStatistics) == sizeof(tsChannelAudioStatistics), "statistics records agree");
// The methods below cast between these pairs without converting, so a field added to one record
// has to be added to its partner too. Equal sizes do not prove equal order, which is why some
// pairs also compare the offset of a late field.
static_assert(sizeof(_HX_tRTCPChannelReport) == sizeof(tRtpChannelReport), "report records agree");
static_assert(sizeof(_HX_tAppRTPPacket) == sizeof(tRtpAppPacket), "application packets agree");
static_assert(sizeof(_HX_tAppRTCPPacket) == sizeof(tRtpAppRtcp), "application packets agree");
static_assert(sizeof(_HX_tDtlsParams) == sizeof(Norvan::tsDtlsParams), "DTLS records agree");
static_assert(sizeof(_HX_tSRTPParams) == sizeof(tsChannelSrtpParams), "SRTP records agree");
static_assert(sizeof(_HX_tChannelAudioParams) == sizeof(tsChannelAudioParams), "audio settings agree");
static_assert(offsetof(_HX_tChannelAudioParams, comfortNoise) == offsetof(tsChannelAudioParams, comfortNoise), "");
static_assert(sizeof(_HXConf_tParticipantInfo) == sizeof(tsConfParticipant), "participant records agree");
static_assert(offsetof(_HXConf_tParticipantInfo, requestBitrate) == offsetof(tsConfParticipant, requestBitrate), "");
static_assert(sizeof(_HXConf_tChannelParams) == sizeof(tsConfChannelParams), "conference parameters agree");
static_assert(sizeof(_HXConf_tParticipantSSInfo) == sizeof(tsConfSharingInfo), "screen-sharing entries agree");
static_assert(offsetof(_HXConf_tParticipantSSInfo, ssrc2) == offsetof(tsConfSharingInfo, ssrc2), "");
// The description texts are copied with one memcpy in both directions, so the number of entries
// and the length of each have to match as a whole.
static_assert(sizeof(((_HX_tChannelInfo*)nullptr)->sdes) == sizeof(((tRtpChannelParams*)nullptr)->sdes), "");
static_assert(sizeof(((_HX_tParticipantInfo*)nullptr)->sdes) == sizeof(((tRtpParticipantInfo*)nullptr)->sdes), "");

namespace {

// The age comes as a separate argument because the report block does not carry it. Fields that
// exist just for sender reports, such as the NTP time and the packet count, are not written here,
// so the caller clears the record first.
void ToApi(const RTCP_ReportBlock& b, uint32_t elapsed, _HX_tRTCPReport* r) {
  r->elapsedMs = elapsed;
  r->ssrc = b.source.ssrc;
  r->highestSequence = b.extHighestSeq;
  r->jitter = b.jitter;
  r->lsr = b.lsr;
  r->dlsr = b.dlsr;
  r->cumulativeLost = b.cumulativeLost;
  r->fractionLost = b.fractionLost;
}

// The metrics caller does not clear its record beforehand, so a field left out here would keep
// whatever the application had in it.
void ToApi(const RTCP_VoipMetrics& b, uint32_t elapsed, _HX_tVoIPMetrics* m) {
  m->elapsedMs = elapsed;
  m->ssrc = b.source.ssrc;
  m->lossRate = b.lossRate;
  m->discardRate = b.discardRate;
  m->burstDensity = b.burstDensity;
  m->gapDensity = b.gapDensity;
  m->burstDuration = b.burstDuration;
  m->gapDuration = b.gapDuration;
  m->roundTripDelay = b.roundTripDelay;
  m->endSystemDelay = b.endSystemDelay;
  m->signalLevel = b.signalLevel;
  m->noiseLevel = b.noiseLevel;
  m->rerl = b.rerl;
  m->gmin = b.gmin;
  m->rFactor = b.rFactor;
  m->extRFactor = b.extRFactor;
  m->mosLq = b.mosLq;
  m->mosCq = b.mosCq;
  m->rxConfig = b.rxConfig;
  m->jbNominal = b.jbNominal;
  m->jbMaximum = b.jbMaximum;
  m->jbAbsMaximum = b.jbAbsMaximum;
}

// The classes a codec from outside offers, gathered while it draws its type.
template <class tSide, class tClass>
class tGather final : public tSide {
 public:
  explicit tGather(tEngineChannel* channel) : m_channel(channel) {}
  // The question goes to the channel because the gatherer holds a single class and cannot tell
  // which type numbers are taken.
  bool Knows(uint32_t type) override { return m_channel->KnowsCodecType(type); }
  // Nothing reaches the channel yet: the class is just remembered until RegisterAudioCodec hands
  // over encoder and decoder together. A null class is refused by returning false, and a second
  // class replaces the first.
  bool Add(uint32_t, const tClass* c) override { return (m_class = c) != nullptr; }
  // The type can be ignored since there is one slot to empty.
  void Remove(uint32_t) override { m_class = nullptr; }
  const tClass* m_class = nullptr;

 private:
  tEngineChannel* m_channel;
};
typedef tGather<tiEncoderSide, tiAudioEncoderClass> tEncoderGather;
typedef tGather<tiDecoderSide, tiAudioDecoderClass> tDecoderGather;

// One port owns one channel by value and one adapter for each codec registered from outside. The
// host interface is inherited privately, so the port's users cannot call it, while the channel
// receives it through the pointer passed at construction.
class tMediaChannelPort : public tEngineChannelPort, private tiMediaChannelHost {
 public:
  // The base is built first, so engine and id are set when the channel receives the host pointer.
  // The port's other members are not yet constructed then, so a host callback must not use them
  // during the channel's construction.
  tMediaChannelPort(VoiceVideoEngine* engine, uint64_t id) : tEngineChannelPort(engine, id), m_channel(this, id) {}
  // The channel has been given the codec classes, so it is closed before the adapters behind them
  // go. After an earlier Close the adapter list is already empty and the second step does nothing.
  ~tMediaChannelPort() override {
    m_channel.Close();
    DestroyCodecs();
  }

  // The kind is stored before the channel opens and even if opening fails. The cast shows the
  // convention of the whole class: channel codes are passed on by number, so both sets of codes
  // have to stay aligned.
  HX_RESULT Open(uint32_t kind) override {
    m_kind = kind;
    return HX_RESULT(m_channel.Open(kind));
  }
  // The channel stops first, so no codec is in use when the adapters are destroyed. Sounds and
  // recordings attached to the channel are then told by id, and last the engine drops the port as
  // a synchronisation partner.
  void Close() override {
    uint64_t id = m_channel.Id();
    m_channel.Close();
    DestroyCodecs();
    PlaySound::OnStopChannel(m_engine, id);
    RecordSound::OnStopChannel(m_engine->GetVoice()->GetRecorders(), id);
    m_engine->DetachSyncChannel(this);
  }
  bool HasTransport() override { return m_channel.IsStarted(); }
  HX_RESULT SetLogLevel(uint32_t level) override { return HX_RESULT(m_channel.SetLogLevel(int(level))); }
  HX_RESULT SetSampleTrace(bool on) override { return HX_RESULT(m_channel.SetSampleTrace(on)); }

  // Audio and video are started by different calls, so a port opened with the video bit refuses
  // this one before the channel is touched.
  HX_RESULT StartAudio(const _HXVoice_tStartParams* in) override {
    if (m_kind & kVideo) return HX_E_NO_CHANNEL;
    return HX_RESULT(m_channel.Start(StartParams(in)));
  }
  static tsChannelStartParams StartParams(const _HXVoice_tStartParams* in) {
    tsChannelStartParams p;
    p.transport = in->transport;
    // The transport decides which members of remote, remotePorts and local are meaningful: a send
    // function, a release function and an instance for the application's own transport, otherwise
    // addresses and ports. Reading the other set would take one kind of value for the other, so
    // the test has to come before these reads.
    if (in->transport == RTP_TRANSPORT_APP) {
      p.send = in->remote.send;
      p.release = in->remotePorts.release;
      p.instance = in->local.instance;
    } else {
      p.remoteAddress = in->remote.remoteAddress;
      p.remoteRtpPort = in->remotePorts.ports.rtp;
      p.remoteRtcpPort = in->remotePorts.ports.rtcp;
      p.localAddress = in->local.localAddress;
    }
    p.localRtpPort = in->localRtpPort;
    p.localRtcpPort = in->localRtcpPort;
    p.ipv6 = in->ipv6;
    p.acceptOnlyRemoteHost = in->acceptRemoteHostOnly;
    p.acceptOnlyRemotePort = in->acceptRemotePortOnly;
    p.noFeedback = in->noFeedback;
    p.noConference = in->noConference;
    p.rtcpFeedback = in->rtcpFeedback;
    p.qos = in->qos;
    p.keepAliveSeconds = in->keepAliveSeconds;
    p.protect = in->protect;
    p.unprotect = in->unprotect;
    p.protectUser = in->protectUser;
    p.secureMode = in->secure;
    p.rtcpStatus = in->rtcpStatus;
    p.packetSize = in->packetSize;
    return p;
  }
  HX_RESULT StartVideo(const _HXVideo_tStartParams* in) override {
    if (!(m_kind & kVideo)) return HX_E_NO_CHANNEL;
    // The common part goes through the same conversion as audio. The partner audio channel arrives
    // as a pointer-like handle and is widened to the 64-bit number by which the channel knows it;
    // it is not dereferenced here.
    return HX_RESULT(m_channel.StartVideo(StartParams(&in->common), uint64_t(uintptr_t(in->syncAudioChannel)),
                                          in->retransmissionDelayMs, in->retransmissionTimeMs));
  }
  // The conversion takes two steps: the API record becomes the engine's encoder record, and that
  // one becomes the channel's settings. Codec name, payload type and FEC bypass the middle record
  // and are read straight from the input.
  HX_RESULT SetVideoEncoder(const _HXVideo_tEncoderParams* in) override {
    tsVideoEncoderParams e = {};
    e.mask = in->mask;
    VideoEncoderParams_FromApi(in, &e);
    tChannelVideoEncoder::tsSettings s = {};
    s.codecName = in->codecName;
    s.params.mask = e.mask;
    s.params.flags = e.flags, s.params.flagMask = e.flagMask;
    // A zero denominator is replaced by 1000, so the rate is then read in thousandths: a numerator
    // of 30000 with denominator 0 gives 30000/1000, or 30 frames per second. It also keeps a zero
    // divisor out of the settings.
    s.params.frameRateNum = e.rateNum, s.params.frameRateDen = e.rateDen ? e.rateDen : 1000;
    s.params.bitRate = e.bitrate;
    s.params.keyInterval = e.keyInterval;
    s.params.width = e.width, s.params.height = e.height;
    // Without mask bit 0x80 the quantiser is passed as -1, which keeps "not given" apart from a
    // quantiser of 0.
    s.params.quantiser = (e.mask & 0x80) ? e.quantiser : -1;
    s.params.veqProfile = e.VEQProfile, s.params.veqFactor = e.VEQFactor;
    s.fecK = in->fec.media, s.fecM = in->fec.fec, s.fecFlag = in->fec.interleaved;
    return HX_RESULT(m_channel.SetVideoEncoder(s, in->payloadType));
  }
  HX_RESULT SendKeyFrame() override { return HX_RESULT(m_channel.SendKeyFrame()); }
  void NotifyCaptureChanged(uint32_t flags) override { m_channel.NotifyCaptureChanged(flags); }
  HX_RESULT ProtectOutgoingRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t capacity,
                               uint32_t* outLength) override {
    return HX_RESULT(m_channel.ProtectOutgoingRtp(packet, length, out, capacity, outLength));
  }
  HX_RESULT RegisterVideoCodec(const _HXVideo_tCodecRegistration* codec) override {
    return HX_RESULT(m_channel.RegisterVideoCodec(codec));
  }
  HX_RESULT UnregisterVideoCodec(const char* name, _HXVideo_tCodecRegistration* codec) override {
    return HX_RESULT(m_channel.UnregisterVideoCodec(name, codec));
  }
  HX_RESULT VideoHook(bool add, HX_VideoDataHook hook, void* user) override {
    // The hook travels under a generic function type because the channel's interface does not name
    // the API's type. C++ allows such a cast, but the pointer may be called only after it is cast
    // back to its real type.
    return HX_RESULT(m_channel.VideoHook(add, reinterpret_cast<void (*)(void*)>(hook), user));
  }
  HX_RESULT GetRenderParams(uint64_t participant, _HXVideo_tRenderParams* out) override {
    return HX_RESULT(m_channel.GetRenderParams(participant, out));
  }
  HX_RESULT SetRenderParams(uint64_t participant, const _HXVideo_tRenderParams* params) override {
    return HX_RESULT(m_channel.SetRenderParams(participant, params));
  }
  HX_RESULT SetVideoDecodeSettings(uint64_t participant, const _HXVideo_tDecodeSettings* in) override {
    // The settings are passed by reference, so the pointer must not be null here, while the getter
    // below hands its pointer on unchanged.
    return HX_RESULT(m_channel.SetVideoDecodeSettings(participant, *in));
  }
  HX_RESULT GetVideoDecodeSettings(uint64_t participant, _HXVideo_tDecodeSettings* out) override {
    return HX_RESULT(m_channel.GetVideoDecodeSettings(participant, out));
  }
  // The reverse of SetVideoEncoder, through the same middle record. The output is not touched
  // until the channel has answered with success, so a failed call leaves the caller's record as it
  // was.
  HX_RESULT GetVideoEncoder(_HXVideo_tEncoderParams* out) override {
    tsVideoCodecParams p;
    const char* name = nullptr;
    uint8_t pt = 255, k = 0, m = 0, flag = 0;
    const int rc = m_channel.GetVideoEncoder(&p, &name, &pt, &k, &m, &flag);
    if (rc != 0) return HX_RESULT(rc);
    tsVideoEncoderParams e = {};
    // Bits outside 0x208BF are dropped before the record goes to the API. A channel mask of 0xFF,
    // for example, comes out as 0xBF, without bit 0x40.
    e.mask = p.mask & 0x208BF;
    e.bitrate = p.bitRate;
    e.rateNum = p.frameRateNum, e.rateDen = p.frameRateDen;
    e.keyInterval = p.keyInterval;
    e.width = p.width, e.height = p.height;
    e.quantiser = p.quantiser;
    e.VEQProfile = p.veqProfile, e.VEQFactor = p.veqFactor;
    e.flags = p.flags, e.flagMask = p.flagMask;
    *out = _HXVideo_tEncoderParams{};
    VideoEncoderParams_ToApi(&e, out);
    // The name is the channel's own pointer and is not copied, unlike in GetAudioEncoder, so its
    // lifetime is set by the channel and not by this port.
    out->codecName = name;
    out->payloadType = pt;
    // FEC figures are reported only up to 15 media and 8 repair packets. With k = 10 and m = 2 the
    // triple is stored; with k = 16 the field stays as the conversion left it.
    if (k < 16 && m < 9) out->fec = {k, m, flag};
    return HX_OK;
  }
  HX_RESULT Stop() override {
    m_channel.Stop();
    return HX_OK;
  }
  HX_RESULT SetMute(bool on, int initiator) override { return HX_RESULT(m_channel.SetMute(on, initiator)); }
  // The channel answers with a bool while the API has a byte, so a local stands between them, and
  // the caller's byte is written only on success. GetHold and GetEncryption follow the same
  // pattern.
  HX_RESULT GetMute(uint8_t* out) override {
    bool on = false;
    int rc = m_channel.GetMute(&on);
    if (rc == 0) *out = on;
    return HX_RESULT(rc);
  }
  HX_RESULT SetHold(bool on, int initiator) override { return HX_RESULT(m_channel.SetHold(on, initiator)); }
  HX_RESULT GetHold(uint8_t* out) override {
    bool on = false;
    int rc = m_channel.GetHold(&on);
    if (rc == 0) *out = on;
    return HX_RESULT(rc);
  }
  HX_RESULT SetSyncAudioChannel(uint64_t h) override { return HX_RESULT(m_channel.SetSyncAudioChannel(h)); }
  HX_RESULT GetSyncAudioChannel(uint64_t* h) override { return HX_RESULT(m_channel.GetSyncAudioChannel(h)); }

  HX_RESULT PushMediaPacket(uint32_t type, const void* data, uint32_t size) override {
    return HX_RESULT(m_channel.PushMediaPacket(int(type), static_cast<const uint8_t*>(data), size));
  }
  HX_RESULT GetParticipantCount(uint32_t* count) override { return HX_RESULT(m_channel.GetParticipantCount(count)); }
  HX_RESULT EnumParticipants(uint32_t* count, uint64_t* ids, uint32_t start) override {
    return HX_RESULT(m_channel.EnumParticipants(count, ids, start));
  }
  HX_RESULT GetDecoderPayload(const char* name, uint8_t* pt) override {
    return HX_RESULT(m_channel.GetDecoderPayload(name, pt));
  }
  HX_RESULT SetDecoderPayload(const char* name, uint8_t pt) override {
    return HX_RESULT(m_channel.SetDecoderPayload(name, pt));
  }
  HX_RESULT GetAudioEncoder(_HXVoice_tCodecParams* out) override {
    tsChannelCodecParams p;
    // The flags work both ways: on entry they say which fields are wanted, and zero asks for the
    // default set 0x63F. On success they are overwritten with the mask the channel returned.
    p.mask = out->flags ? out->flags : 0x63F;
    int rc = m_channel.GetEncoder(&p);
    if (rc != 0) return HX_RESULT(rc);
    // The name sits in a local record that ends with this call, so it is copied into the port
    // first. The returned pointer holds until the next successful GetAudioEncoder or the end of
    // the port.
    m_encoderName = p.name;
    out->name = m_encoderName.c_str();
    out->payloadType = p.payloadType;
    out->rateCode = p.rateCode;
    out->duration = p.duration;
    out->bitrateIndex = p.bitrateIndex;
    out->fec = {uint8_t(p.fecMedia), uint8_t(p.fecPackets), p.fecInterleaved};
    out->options = CodecOptionBits_Convert(p.options);
    out->optionMask = CodecOptionBits_Convert(p.optionMask);
    out->dtx = p.dtx;
    out->flags = p.mask;
    return HX_OK;
  }
  HX_RESULT SetAudioEncoder(const _HXVoice_tCodecParams* in) override {
    tsChannelCodecParams p;
    p.mask = in->flags;
    // snprintf cuts a long name to the size of the array and always ends it with a zero byte. A
    // null name is not read even when its flag is set.
    if ((in->flags & MC_CODEC_NAME) && in->name) snprintf(p.name, sizeof p.name, "%s", in->name);
    p.payloadType = in->payloadType;
    p.duration = in->duration;
    p.bitrateIndex = in->bitrateIndex;
    // FEC values are read only when the flag announces them. A combination the converter rejects
    // ends the call here, before the channel has seen any part of the new settings.
    if (in->flags & MC_CODEC_FEC) {
      _HX_tFECParams fec;
      if (!FECParams_Convert(&in->fec, &fec)) return HX_E_BAD_VALUE;
      p.fecMedia = fec.media;
      p.fecPackets = fec.fec;
      p.fecInterleaved = fec.interleaved;
    }
    p.options = CodecOptionBits_Convert(in->options);
    p.optionMask = CodecOptionBits_Convert(in->optionMask);
    p.dtx = in->dtx;
    return HX_RESULT(m_channel.SetEncoder(p));
  }
  HX_RESULT SetRTPTimestamp(uint32_t ts) override { return HX_RESULT(m_channel.RTP_SetTimestamp(ts)); }
  HX_RESULT GetRTPPayloadMapping(_HX_tRTPMapEntry* in, uint32_t* inCount, _HX_tRTPMapEntry* out,
                                 uint32_t* outCount) override {
    // The lists are sized from the counts before the call, since the channel can change those
    // counts. A null count gives an empty list, and a null output list is passed on as null so
    // that it is not filled.
    std::vector<tsChannelPayloadEntryOut> a(inCount ? *inCount : 0), b(outCount ? *outCount : 0);
    int rc = m_channel.GetRTPPayloadMapping(in ? a.data() : nullptr, inCount, out ? b.data() : nullptr, outCount);
    if (rc != 0) return HX_RESULT(rc);
    // Names handed out by an earlier call become invalid here. It happens only after success, so a
    // failed call leaves the previous pointers usable.
    m_mapNames.clear();
    // Short strings keep their text inside the string object, so growing the vector would move
    // them and break pointers already given out. Room for both lists is therefore reserved at
    // once: counts of 3 and 2 reserve 5, and the two copies add no more than that.
    m_mapNames.reserve((inCount ? *inCount : 0) + (outCount ? *outCount : 0));
    auto copy = [&](const std::vector<tsChannelPayloadEntryOut>& from, _HX_tRTPMapEntry* to, uint32_t n) {
      // Three limits apply: a null target copies nothing, n is the count the channel reported, and
      // the list size is the room the caller offered. If 10 entries are reported for room of 4,
      // four are copied.
      for (uint32_t i = 0; to && i < n && i < from.size(); ++i) {
        m_mapNames.emplace_back(from[i].name);
        to[i].name = m_mapNames.back().c_str();
        to[i].payloadType = from[i].payloadType;
        to[i].clockRate = from[i].value;
      }
    };
    copy(a, in, inCount ? *inCount : 0);
    copy(b, out, outCount ? *outCount : 0);
    return HX_OK;
  }
  HX_RESULT SetRTPPayloadMapping(const _HX_tRTPMapEntry* in, uint32_t inCount, const _HX_tRTPMapEntry* out,
                                 uint32_t outCount) override {
    std::vector<tsChannelPayloadEntry> a, b;
    // A null list yields an empty vector whatever its count says. The difference between a null
    // list and an empty one is carried by the keep bits instead.
    for (uint32_t i = 0; in && i < inCount; ++i) a.push_back({in[i].name, in[i].payloadType, in[i].clockRate});
    for (uint32_t i = 0; out && i < outCount; ++i) b.push_back({out[i].name, out[i].payloadType, out[i].clockRate});
    // A missing list keeps the map it names.
    uint32_t keep = (in ? 0 : 1) | (out ? 0 : 2);
    // Bit 1 keeps the incoming map and bit 2 the outgoing one. With in null and out given, keep is
    // 1; with both null it is 3. A list that is present but empty leaves its bit clear and so is
    // passed as a real, empty map.
    return HX_RESULT(m_channel.SetRTPPayloadMapping(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()), keep));
  }

  HX_RESULT SetEncryption(bool on) override { return HX_RESULT(m_channel.SetEncryption(on)); }
  HX_RESULT GetEncryption(uint8_t* out) override {
    bool on = false;
    int rc = m_channel.GetEncryption(&on);
    if (rc == 0) *out = on;
    return HX_RESULT(rc);
  }
  HX_RESULT SetSRTPParams(const _HX_tSRTPParams* in, const _HX_tSRTPParams* out, int kind) override {
    // The keys are not copied here: the channel reads the caller's records in place, and a null
    // direction reaches it as null.
    return HX_RESULT(m_channel.SetSRTPParams(reinterpret_cast<const tsChannelSrtpParams*>(in),
                                             reinterpret_cast<const tsChannelSrtpParams*>(out), kind));
  }
  HX_RESULT SetDtlsParams(int32_t type, const _HX_tDtlsParams* p) override {
    return HX_RESULT(m_channel.SetDtlsParams(type, reinterpret_cast<const Norvan::tsDtlsParams*>(p)));
  }
  HX_RESULT GetDtlsLocalFingerprint(int32_t type, char* buffer, uint32_t size, uint32_t* length) override {
    return HX_RESULT(m_channel.GetDtlsLocalFingerprint(type, reinterpret_cast<uint8_t*>(buffer), size, length));
  }
  HX_RESULT SetDtlsRemoteFingerprint(int32_t type, int32_t digest, const char* fp, uint32_t length) override {
    return HX_RESULT(m_channel.SetDtlsRemoteFingerprint(type, digest, reinterpret_cast<const uint8_t*>(fp), length));
  }
  HX_RESULT AllocUDPReceiver(const char* address, uint16_t rtp, uint16_t rtcp, uint8_t enableRtcp, uint8_t ipv6,
                             uint8_t flag) override {
    return HX_RESULT(m_channel.AllocUDPReceiver(address, rtp, rtcp, enableRtcp, ipv6, flag));
  }
  HX_RESULT GetUDPReceiver(uint16_t* rtp, uint16_t* rtcp) override {
    return HX_RESULT(m_channel.GetUDPReceiver(rtp, rtcp));
  }
  HX_RESULT ReleaseUDPReceiver() override { return HX_RESULT(m_channel.ReleaseUDPReceiver()); }
  HX_RESULT GetChannelTOS(uint32_t* tos) override {
    int value = 0;
    int rc = m_channel.GetChannelTOS(&value);
    if (rc == 0) *tos = uint32_t(value);
    return HX_RESULT(rc);
  }
  HX_RESULT SetChannelTOS(uint32_t tos) override { return HX_RESULT(m_channel.SetChannelTOS(int(tos))); }
  HX_RESULT SetBRTPRecording(const char* path) override { return HX_RESULT(m_channel.SetBRTPRecording(path)); }
  HX_RESULT AppAdd(uint8_t pt, HX_AppRTPDataHandler handler, void* user) override {
    // The handler takes the packet by address, as the session hands it.
    return HX_RESULT(m_channel.AppAdd(pt, reinterpret_cast<RTP_AppRtpHandler>(handler), user));
  }
  HX_RESULT AppRemove(uint8_t pt) override { return HX_RESULT(m_channel.AppRemove(pt)); }
  HX_RESULT AppRTPSend(const _HX_tAppRTPPacket* p) override {
    // The packet is dereferenced on the way in, so it must not be null. The same holds for
    // AppRTCPSend.
    return HX_RESULT(m_channel.AppRTPSend(*reinterpret_cast<const tRtpAppPacket*>(p)));
  }
  HX_RESULT AppRTCPSet(HX_AppRTCPDataHandler handler, void* user) override {
    return HX_RESULT(m_channel.AppRTCPSet(reinterpret_cast<RTP_AppRtcpHandler>(handler), user));
  }
  HX_RESULT AppRTCPSend(const _HX_tAppRTCPPacket* p) override {
    return HX_RESULT(m_channel.AppRTCPSend(*reinterpret_cast<const tRtpAppRtcp*>(p)));
  }

  // A statistics query serves as the test for existence: the figures are thrown away and just the
  // code counts. Any failure, whatever its cause, reads as not registered.
  bool IsParticipantRegistered(uint64_t participant) override {
    tsChannelAudioStatistics s;
    return m_channel.GetStatistics(participant, &s) == 0;
  }
  HX_RESULT GetStatistics(uint64_t participant, _HX_tIncomingStatistics* out) override {
    return HX_RESULT(m_channel.GetStatistics(participant, reinterpret_cast<tsChannelAudioStatistics*>(out)));
  }
  HX_RESULT ResetStatistics(uint64_t participant) override { return HX_RESULT(m_channel.ResetStatistics(participant)); }
  HX_RESULT GetChannelStatistics(_HX_tChannelStatistics* in, _HX_tChannelStatistics* out) override {
    return HX_RESULT(m_channel.GetChannelStatistics(reinterpret_cast<tStatRecord*>(in), reinterpret_cast<tStatRecord*>(out)));
  }
  // The two records are independent and either may be null. The general figures are fetched first,
  // so when the network query fails the first record has already been filled.
  HX_RESULT GetParticipantStatistics(uint64_t participant, _HX_tParticipantStatistics* s,
                                     _HX_tParticipantStatistics* network) override {
    if (s) {
      const int rc = m_channel.GetParticipantStatistics(participant, reinterpret_cast<tStatRecord*>(s));
      if (rc != 0) return HX_RESULT(rc);
    }
    if (!network) return HX_OK;
    tsChannelNetworkStatistics n;
    const int rc = m_channel.GetParticipantNetwork(participant, &n);
    if (rc != 0) return HX_RESULT(rc);
    // The parameter's declared type is only a carrier: the memory is written as a
    // _HX_tNetworkStatistics, so the caller has to pass such a record. Four fields are assigned
    // and nothing else in it is cleared.
    _HX_tNetworkStatistics* out = reinterpret_cast<_HX_tNetworkStatistics*>(network);
    out->roundTripMs = n.roundTripMs;
    out->smoothedRoundTripMs = n.smoothedRoundTripMs;
    out->lossPercent = n.lossPercent;
    out->cumulativeLost = n.cumulativeLost;
    return HX_OK;
  }
  HX_RESULT GetAutoFECParams(_HX_tAutoFECParams* out) override {
    return HX_RESULT(m_channel.GetAutoFECParams(&out->max, &out->quota));
  }
  HX_RESULT SetAutoFECParams(const _HX_tAutoFECParams* in) override {
    return HX_RESULT(m_channel.SetAutoFECParams(in->max, in->quota));
  }
  HX_RESULT GetARSParams(_HX_tArsParams* out) override {
    // Video channels keep their bitrate search settings in a different record, so the kind picks
    // the route before the channel is asked. SetARSParams branches in the same way.
    if (m_kind & kVideo) return GetVideoARSParams(out);
    tsChannelArsParams p;
    const int rc = m_channel.GetARSParams(&p);
    if (rc != 0) return HX_RESULT(rc);
    *out = _HX_tArsParams{};
    out->enable = p.enable;
    out->autofec = p.autofec;
    out->profile = p.profile;
    // The group is an opaque mark that changes between pointer and integer. It is never followed
    // here.
    out->group = reinterpret_cast<void*>(p.group);
    out->bitrate = p.bitrate;
    out->maxBitrate = p.maxBitrate;
    out->minBitrate = p.minBitrate;
    out->maxPacketMs = p.maxPacketMs;
    return HX_OK;
  }
  HX_RESULT SetARSParams(const _HX_tArsParams* in) override {
    if (m_kind & kVideo) return SetVideoARSParams(in);
    tsChannelArsParams p;
    p.enable = in->enable;
    p.autofec = in->autofec;
    p.profile = in->profile;
    p.group = reinterpret_cast<uintptr_t>(in->group);
    p.bitrate = in->bitrate;
    p.maxBitrate = in->maxBitrate;
    p.minBitrate = in->minBitrate;
    p.maxPacketMs = in->maxPacketMs;
    return HX_RESULT(m_channel.SetARSParams(p));
  }
  // The video record has no packet time: its flag byte travels in
  // maxPacketMs (0..255).
  HX_RESULT GetVideoARSParams(_HX_tArsParams* out) {
    tsArsVideoSearchParams p;
    const int rc = m_channel.GetVideoARSParams(&p);
    if (rc != 0) return HX_RESULT(rc);
    *out = _HX_tArsParams{};
    out->enable = p.enable;
    out->autofec = p.autofec;
    out->profile = uint32_t(p.profile);
    out->group = reinterpret_cast<void*>(p.group);
    out->bitrate = p.bitrate;
    out->maxBitrate = p.maxBitrate;
    out->minBitrate = p.minBitrate;
    out->maxPacketMs = p.flags;
    out->minFramerate = p.minFps;
    out->maxFramerate = p.maxFps;
    out->decrease = p.decrease;
    return HX_OK;
  }
  HX_RESULT SetVideoARSParams(const _HX_tArsParams* in) {
    // The value must fit the flag byte it becomes. Without this check 256 would be cut to 0 and
    // 257 to 1, and the channel would accept a setting nobody asked for.
    if (in->maxPacketMs > 0xff) return HX_E_BAD_VALUE;
    tsArsVideoSearchParams p;
    p.enable = in->enable;
    p.autofec = in->autofec;
    p.profile = int32_t(in->profile);
    p.group = reinterpret_cast<uintptr_t>(in->group);
    p.bitrate = in->bitrate;
    p.maxBitrate = in->maxBitrate;
    p.minBitrate = in->minBitrate;
    p.flags = uint8_t(in->maxPacketMs);
    p.minFps = in->minFramerate;
    p.maxFps = in->maxFramerate;
    p.decrease = in->decrease;
    return HX_RESULT(m_channel.SetVideoARSParams(p));
  }
  // Besides its other callers, HoldChannel uses this to get from a holder's port to the channel
  // behind it.
  tEngineChannel* Channel() override { return &m_channel; }
  HX_RESULT RTCPGetChannelReport(_HX_tRTCPChannelReport* r) override {
    return HX_RESULT(m_channel.RTCP_GetChannelReport(reinterpret_cast<tRtpChannelReport*>(r)));
  }
  HX_RESULT RTPGetChannelInfo(_HX_tChannelInfo* info) override {
    tRtpChannelParams p;
    // The mask tells the channel which fields are wanted and returns saying which ones it
    // delivered. The timestamp goes directly into the caller's record.
    p.mask = info->mask;
    int rc = m_channel.RTP_GetChannelInfo(&p, &info->timestamp);
    if (rc != 0) return HX_RESULT(rc);
    info->mask = p.mask;
    if (p.mask & 0x1) info->ssrc = p.ssrc;
    // All texts are copied, whatever the mask says, so entries without their bit are overwritten
    // too. The SSRC above, in contrast, keeps the caller's value when its bit is clear.
    memcpy(info->sdes, p.sdes, sizeof(info->sdes));
    return HX_OK;
  }
  HX_RESULT RTPSetChannelInfo(const _HX_tChannelInfo* info) override {
    tRtpChannelParams p;
    p.mask = info->mask;
    p.ssrc = info->ssrc;
    memcpy(p.sdes, info->sdes, sizeof(p.sdes));
    // A caller may fill a text to its last byte, so the final byte of each is set to zero before
    // the channel treats it as a string.
    for (auto& text : p.sdes) text[RTPS_SDES_TEXT - 1] = 0;
    return HX_RESULT(m_channel.RTP_SetChannelInfo(p));
  }
  HX_RESULT RTPGetParticipantInfo(uint64_t participant, _HX_tParticipantInfo* info) override {
    tRtpParticipantInfo p;
    p.mask = info->mask;
    int rc = m_channel.RTP_GetParticipantInfo(participant, &p, &info->timestamp);
    if (rc != 0) return HX_RESULT(rc);
    info->mask = p.mask;
    // Each of these fields is written only when its bit came back, so an unknown address or port
    // leaves the caller's value standing. The mask has to be checked before the fields are used.
    if (p.mask & 0x1000) info->address = p.address;
    if (p.mask & 0x2000) info->port = p.port;
    if (p.mask & 0x1) info->ssrc = p.ssrc;
    if (p.mask & 0x4) info->mixer = p.mixer;
    memcpy(info->sdes, p.sdes, sizeof(info->sdes));
    return HX_OK;
  }
  // The CNAME through the information records (mask 0x10).
  HX_RESULT GetRTCPName(char* name) override {
    _HX_tChannelInfo info;
    info.mask = 0x10;
    HX_RESULT rc = RTPGetChannelInfo(&info);
    // strncpy writes exactly 255 bytes, filling up with zeros after a shorter text, so the
    // caller's buffer must hold at least that many. When the channel has no name the result is an
    // empty string and still a success.
    if (rc == HX_OK) strncpy(name, (info.mask & 0x10) ? info.sdes[0] : "", 255);
    return rc;
  }
  HX_RESULT SetRTCPName(const char* name) override {
    // The record is cleared so that the fields outside the mask have defined values. Only bit 0x10
    // is set, so the zero SSRC in it is not marked as a new one.
    _HX_tChannelInfo info = {};
    info.mask = 0x10;
    strncpy(info.sdes[0], name, 255);
    return RTPSetChannelInfo(&info);
  }
  HX_RESULT GetRemoteRTCPName(uint64_t participant, char* name) override {
    _HX_tParticipantInfo info;
    info.mask = 0x10;
    HX_RESULT rc = RTPGetParticipantInfo(participant, &info);
    if (rc == HX_OK) strncpy(name, (info.mask & 0x10) ? info.sdes[0] : "", 255);
    return rc;
  }
  HX_RESULT RTCPGetParticipantReports(uint64_t participant, _HX_tRTCPReport* sender, _HX_tRTCPReport* receiver,
                                      _HX_tRTCPReport* extended) override {
    // Everything starts at zero, so a report the channel does not fill in comes out as zeros
    // instead of stack contents.
    tRtpPeerSr sr{};
    RTCP_ReportBlock received{}, sent{};
    uint32_t receivedAge = 0, sentAge = 0;
    int rc = m_channel.RTCP_GetParticipantReports(participant, &sr, &received, &receivedAge, &sent, &sentAge);
    if (rc != 0) return HX_RESULT(rc);
    if (sender) {
      *sender = _HX_tRTCPReport{};
      sender->elapsedMs = sr.elapsedMs;
      sender->ntpSec = sr.ntpSec;
      sender->ntpFrac = sr.ntpFrac;
      sender->rtpTs = sr.rtpTs;
      sender->packets = sr.packets;
      sender->octets = sr.octets;
      uint32_t ssrc = 0;
      // The sender report has no SSRC in the channel's record, so it is looked up in the session
      // by participant. If the session knows none, the cleared zero stays.
      if (m_channel.Session().GetPeerSSRC(participant, &ssrc)) sender->ssrc = ssrc;
    }
    // The comma expression clears the record before the block is converted, which keeps the
    // sender-only fields at zero. The receiver record gets the received block and the extended one
    // gets the sent block, each with its own age.
    if (receiver) *receiver = _HX_tRTCPReport{}, ToApi(received, receivedAge, receiver);
    if (extended) *extended = _HX_tRTCPReport{}, ToApi(sent, sentAge, extended);
    return HX_OK;
  }
  HX_RESULT RTCPXRGetVoIPMetricsBlock(uint64_t participant, _HX_tVoIPMetrics* local, _HX_tVoIPMetrics* remote) override {
    RTCP_VoipMetrics sent{}, received{};
    uint32_t sentAge = 0, receivedAge = 0;
    int rc = m_channel.RTCP_XR_GetVoIPMetricsBlock(participant, &sent, &sentAge, &received, &receivedAge);
    if (rc != 0) return HX_RESULT(rc);
    // Local stands for the metrics the channel returns as sent, remote for those received. Either
    // may be null when only the other is wanted.
    if (local) ToApi(sent, sentAge, local);
    if (remote) ToApi(received, receivedAge, remote);
    return HX_OK;
  }
  HX_RESULT RTCPXRResetStatistics(uint64_t participant) override {
    return HX_RESULT(m_channel.RTCP_XR_ResetStatistics(participant));
  }
  HX_RESULT RTCPGetTMMBR(uint64_t participant, uint32_t* bitrate, uint32_t* overhead) override {
    return HX_RESULT(m_channel.RTCP_GetTMMBR(participant, bitrate, overhead));
  }
  HX_RESULT RTCPSetTMMBR(uint64_t participant, uint32_t bitrate, uint32_t overhead) override {
    return HX_RESULT(m_channel.RTCP_SetTMMBR(participant, bitrate, overhead));
  }
  HX_RESULT GetAudioPlayoutPosition(uint64_t participant, uint32_t* timestamp, uint32_t* rate, uint32_t* ntpHigh,
                                    uint32_t* ntpLow) override {
    return HX_RESULT(m_channel.GetAudioPlayoutPosition(participant, timestamp, rate, ntpHigh, ntpLow));
  }
  HX_RESULT SetPlayoutNotifyHandler(HX_PlayoutNotifyHandler handler, void* user) override {
    return HX_RESULT(m_channel.SetPlayoutNotifyHandler(handler, user));
  }

  HX_RESULT RegisterAudioCodec(const tsExternalCodec* codec, void* user) override {
    // Codecs can be added only before the transport starts, so no adapter is created on a running
    // channel.
    tExternalCodecAdapter* a = m_channel.IsStarted() ? nullptr : tExternalCodecAdapter::Create(codec, user);
    // The empty request registers nothing: it lets the channel choose the code for the refusal,
    // whether the channel was running or the adapter could not be created.
    if (!a) return HX_RESULT(m_channel.AddExternalCodec(0, nullptr, nullptr, nullptr));
    tEncoderGather encoders(&m_channel);
    tDecoderGather decoders(&m_channel);
    // The type counter is advanced on a copy and stored only after the channel accepts the codec,
    // so a failed attempt uses up no type number.
    uint32_t last = m_lastCodecType;
    int rc = MC_FAILED;
    // Attach delivers its classes to the two gatherers rather than to the channel. The channel
    // then gets encoder and decoder in one call, so it never holds half a codec; a side that was
    // not offered goes in as null.
    if (tExternalCodecAdapter::Attach(a, &last, &decoders, &encoders))
      rc = m_channel.AddExternalCodec(a->GetType(), a->GetName(), encoders.m_class, decoders.m_class);
    if (rc != MC_OK) {
      // On failure the codec still belongs to the application, so the adapter is destroyed with
      // false and the codec's Release is not called.
      tExternalCodecAdapter::Destroy(a, false);
      return HX_RESULT(rc);
    }
    m_lastCodecType = last;
    m_codecs.push_back(a);
    return HX_OK;
  }
  HX_RESULT UnregisterAudioCodec(const tsExternalCodec* codec, void* user) override {
    for (size_t i = 0; i < m_codecs.size(); ++i) {
      tExternalCodecAdapter* a = m_codecs[i];
      // A codec is recognised by its user pointer together with a byte-for-byte match of its
      // description. The caller has to pass the same contents it registered with, padding bytes
      // included.
      if (a->GetUser() != user || memcmp(a->GetDescription(), codec, sizeof(*codec)) != 0) continue;
      int rc = m_channel.RemoveExternalCodec(a->GetType());
      // If the channel refuses, the adapter stays in the list, because the channel may still be
      // using its classes.
      if (rc != MC_OK) return HX_RESULT(rc);
      m_codecs.erase(m_codecs.begin() + long(i));
      // The application took its codec back: its Release is not called.
      tExternalCodecAdapter::Destroy(a, false);
      return HX_OK;
    }
    // No adapter matched, so the channel is asked to remove type 0 and its answer becomes the
    // error code.
    return HX_RESULT(m_channel.RemoveExternalCodec(0));
  }
  HX_RESULT GetAlarmParams(_HX_tAlarmParams* out) override {
    tRtpAlarmParams p{};
    int rc = m_channel.GetAlarmParams(&p);
    if (rc != 0) return HX_RESULT(rc);
    tsAlarmParams a;
    const uint32_t v[3] = {p.silenceMs, p.lossPerMille, p.delayMs};
    // The channel marks a switched-off limit with 0xFFFFFFFF and the engine record with -1. A
    // limit of 500 stays 500. The order silence, loss, delay has to be the same here and in
    // SetAlarmParams.
    for (int i = 0; i < 3; ++i) a.values[i] = v[i] == 0xFFFFFFFFu ? -1 : int64_t(v[i]);
    AlarmParams_ToApi(&a, out);
    return HX_OK;
  }
  HX_RESULT SetAlarmParams(const _HX_tAlarmParams* in) override {
    tsAlarmParams a;
    AlarmParams_FromApi(in, &a);
    tRtpAlarmParams p;
    uint32_t* v[3] = {&p.silenceMs, &p.lossPerMille, &p.delayMs};
    // Any negative limit, not only -1, becomes the channel's mark for switched off.
    for (int i = 0; i < 3; ++i) *v[i] = a.values[i] < 0 ? 0xFFFFFFFFu : uint32_t(a.values[i]);
    return HX_RESULT(m_channel.SetAlarmParams(p));
  }

  HX_RESULT PushDTMFString(const char* text, uint32_t ms) override { return HX_RESULT(m_channel.PushDTMFString(text, ms)); }
  HX_RESULT PushDTMFEvent(uint32_t event, uint32_t ms) override {
    return HX_RESULT(m_channel.PushDTMFEvent(char(event), ms));
  }
  HX_RESULT StartDTMFEvent(uint32_t event) override { return HX_RESULT(m_channel.StartDTMFEvent(char(event))); }
  HX_RESULT StopDTMFEvent() override { return HX_RESULT(m_channel.StopDTMFEvent()); }
  HX_RESULT GetDTMFParams(_HX_tDTMFParams* out) override {
    tsChannelDtmfParams p;
    // As with the encoder, a zero mask asks for everything, here the five bits of 0x1F, and the
    // mask returned says what was filled in.
    p.mask = out->mask ? out->mask : 0x1F;
    int rc = m_channel.GetDTMFParams(&p);
    if (rc != 0) return HX_RESULT(rc);
    out->mask = p.mask;
    out->user = p.user;
    out->callback = p.callback;
    out->redundant = p.redundant;
    out->inBandSending = p.inBandSending;
    out->inBandDetection = p.inBandDetection;
    out->inBandSuppression = p.inBandSuppression;
    return HX_OK;
  }
  HX_RESULT SetDTMFParams(const _HX_tDTMFParams* in) override {
    tsChannelDtmfParams p;
    p.mask = in->mask;
    p.user = in->user;
    p.callback = in->callback;
    p.redundant = in->redundant;
    p.inBandSending = in->inBandSending;
    p.inBandDetection = in->inBandDetection;
    p.inBandSuppression = in->inBandSuppression;
    return HX_RESULT(m_channel.SetDTMFParams(p));
  }
  HX_RESULT GetAudioParams(_HX_tChannelAudioParams* p) override {
    // The caller's record is used in place, so the mask it holds on entry is what the channel sees
    // as the request.
    return HX_RESULT(m_channel.GetAudioParams(reinterpret_cast<tsChannelAudioParams*>(p)));
  }
  HX_RESULT SetAudioParams(const _HX_tChannelAudioParams* in) override {
    // The channel takes the record by plain address, so it works on a copy and the caller's const
    // record cannot change.
    tsChannelAudioParams p = *reinterpret_cast<const tsChannelAudioParams*>(in);
    return HX_RESULT(m_channel.SetAudioParams(&p));
  }
  // Decode settings: the fields of mask 0x380.
  HX_RESULT GetDecodeSettings(_HXVoice_tDecodeSettings* out) override {
    tsChannelAudioParams p;
    p.mask = MC_AUDIO_CONCEALMENT | MC_AUDIO_KEEP_TIME_SCALE | MC_AUDIO_JITTER_MIN;
    int rc = m_channel.GetAudioParams(&p);
    if (rc != 0) return HX_RESULT(rc);
    out->jitterMinMs = p.jitterMinMs;
    out->keepTimeScale = p.keepTimeScale;
    out->concealment = p.concealment;
    return HX_OK;
  }
  HX_RESULT SetDecodeSettings(const _HXVoice_tDecodeSettings* in) override {
    tsChannelAudioParams p;
    // The mask limits the change to these three settings. The other fields of the local record
    // hold defaults and are not announced, so they do not count as new values.
    p.mask = MC_AUDIO_CONCEALMENT | MC_AUDIO_KEEP_TIME_SCALE | MC_AUDIO_JITTER_MIN;
    p.jitterMinMs = in->jitterMinMs;
    p.keepTimeScale = in->keepTimeScale;
    p.concealment = in->concealment;
    return HX_RESULT(m_channel.SetAudioParams(&p));
  }
  HX_RESULT GetMixing(uint8_t* on) override {
    tsChannelAudioParams p;
    p.mask = MC_AUDIO_LINKED;
    int rc = m_channel.GetAudioParams(&p);
    if (rc != 0) return HX_RESULT(rc);
    // The channel can succeed and still clear the bit, meaning that it has no such setting to
    // report. The caller's byte is then left unwritten.
    if (!(p.mask & MC_AUDIO_LINKED)) return HX_E_NOTHING_AVAILABLE;
    *on = p.linked;
    return HX_OK;
  }
  HX_RESULT SetMixing(bool on) override {
    tsChannelAudioParams p;
    p.mask = MC_AUDIO_LINKED;
    p.linked = on;
    return HX_RESULT(m_channel.SetAudioParams(&p));
  }

  HX_RESULT GetChannelParams(_HXConf_tChannelParams* params) override {
    return HX_RESULT(m_channel.GetChannelParams(reinterpret_cast<tsConfChannelParams*>(params)));
  }
  HX_RESULT SetChannelParams(const _HXConf_tChannelParams* params) override {
    return HX_RESULT(m_channel.SetChannelParams(*reinterpret_cast<const tsConfChannelParams*>(params)));
  }
  HX_RESULT GetLocalInfo(_HXConf_tParticipantInfo* info) override {
    return HX_RESULT(m_channel.GetLocalInfo(reinterpret_cast<tsConfParticipant*>(info)));
  }
  HX_RESULT SetLocalInfo(const _HXConf_tParticipantInfo* info) override {
    return HX_RESULT(m_channel.SetLocalInfo(*reinterpret_cast<const tsConfParticipant*>(info)));
  }
  HX_RESULT GetRemoteInfo(_HXConf_tRemoteInfo* info) override {
    return HX_RESULT(m_channel.GetRemoteInfo(reinterpret_cast<tsConfParticipant*>(info)));
  }
  HX_RESULT ConfGetParticipantCount(uint32_t* count) override {
    return HX_RESULT(m_channel.ConfGetParticipantCount(count));
  }
  HX_RESULT ConfEnumParticipants(uint32_t* count, uint64_t* keys, uint32_t start) override {
    // The channel numbers participants in 32 bits and the API in 64, so the keys pass through a
    // list of their own. It is sized from the count on entry, before the channel overwrites it.
    // With null keys only the count is asked for.
    std::vector<uint32_t> k(keys ? *count : 0);
    int rc = m_channel.ConfEnumParticipants(count, keys ? k.data() : nullptr, start);
    if (rc == 0 && keys)
      for (uint32_t i = 0; i < *count && i < k.size(); ++i) keys[i] = k[i];
    return HX_RESULT(rc);
  }
  HX_RESULT GetParticipantInfo(uint64_t key, _HXConf_tParticipantInfo* info) override {
    // A key above 32 bits cannot belong to a participant, and cutting it would name a different
    // one: 0x100000005 would become 5.
    if (key > 0xFFFFFFFFu) return HX_E_NO_PARTICIPANT;
    return HX_RESULT(m_channel.GetParticipantInfo(uint32_t(key), reinterpret_cast<tsConfParticipant*>(info)));
  }
  HX_RESULT GetParticipantInfoByLocalId(uint32_t id, _HXConf_tParticipantInfo* info) override {
    return HX_RESULT(m_channel.GetParticipantInfoByLocalId(id, reinterpret_cast<tsConfParticipant*>(info)));
  }
  HX_RESULT HideParticipant(uint64_t key, bool hide) override {
    return HX_RESULT(m_channel.HideParticipant(key, hide));
  }
  HX_RESULT EndParticipant(uint32_t ssrc) override { return HX_RESULT(m_channel.EndParticipant(ssrc)); }
  // The selector has no meaning to the channel.
  HX_RESULT GetParticipantSSInfo(uint32_t, _HXConf_tParticipantSSInfo* info, uint32_t* count) override {
    return HX_RESULT(
        m_channel.GetParticipantSSInfo(reinterpret_cast<tsConfSharingInfo*>(info), count, nullptr));
  }

  HX_RESULT SetSourceCallback(const _HX_tChannelCallback* in) override {
    // A null record means removal and becomes an empty callback. The user pointer is then dropped
    // as well, so none stays behind without its function.
    _HX_tChannelCallback cb = in ? *in : _HX_tChannelCallback{nullptr, nullptr};
    // The flag travels as a 32-bit value either way.
    int rc = m_channel.SetChannelCallback(reinterpret_cast<tChannelSourceFn>(cb.callback), cb.callback ? cb.user : nullptr);
    // The base class records the callback only after the channel has accepted it, so the two never
    // disagree after a refusal.
    if (rc == 0) tEngineChannelPort::SetSourceCallback(&cb);
    return HX_RESULT(rc);
  }

  // On the channel's encoder (6) or decoder (7) hook point itself.
  HX_RESULT AudioHook(bool add, uint32_t id, HX_AudioDataHook fn, void* user, uint32_t flags) override {
    if (id != 6 && id != 7) return HX_E_BAD_ARGUMENT;
    tAudioHookPoint* point = nullptr;
    const int rc = m_channel.GetHookPoint(int(id), &point);
    if (rc != MC_OK) return HX_RESULT(rc);
    // The point belongs to the channel and is only borrowed for this call. A refused registration
    // and the removal of an unknown hook both come back as a bad argument.
    const bool done = add ? point->Register(fn, user, int32_t(flags)) : point->Unregister(fn, user);
    return done ? HX_OK : HX_E_BAD_ARGUMENT;
  }

 private:
  // tiMediaChannelHost
  uint32_t NowMs() override { return m_engine->GetClock()->GetElapsedMs(); }
  int LogLevel() override { return int(m_engine->GetLogLevel()); }
  bool SampleTrace() override { return m_engine->GetSampleTrace(); }
  tAudioThread* AudioThread() override { return m_engine->GetVoice()->GetAudioThread(); }
  tiExtendedIO* AudioMixer() override { return m_engine->GetVoice()->GetMixer(); }
  int StartVoice() override { return int(m_engine->GetVoice()->Start()); }
  void StopVoice() override { m_engine->GetVoice()->Stop(); }
  void UpdateActiveChannels(int delta) override {
    // Only the sign is passed on: a positive delta reports one start, a negative one reports one
    // stop, and zero reports nothing.
    if (delta) m_engine->GetVoice()->UpdateActiveChannels(delta > 0);
  }
  uint32_t PlayoutDelayMs() override { return tVoiceEngine::GetPlayoutDelay(); }
  bool GetVoipMetricFigures(uint32_t* a, uint32_t* b, uint32_t* c) override {
    return m_engine->GetVoice()->GetVoipMetricFigures(a, b, c) == HX_OK;
  }
  // The engine's address serves as an identity, so channels of one engine share a key and those of
  // another engine do not.
  const void* ArsEngineKey() override { return m_engine; }
  tTraceFileManager* TraceManager() override { return m_engine->GetTraceManager(); }
  tEngineChannel* HoldChannel(uint64_t handle, void** token) override {
    // Finding the holder also takes a hold on it, which keeps the other channel's port alive while
    // this channel uses it. The token is that holder, and each successful call has to be paired
    // with one ReleaseChannel.
    tChannelHolder* h = m_engine->FindChannelHolder(handle);
    if (!h) return nullptr;
    tEngineChannel* channel = h->GetChannel() ? h->GetChannel()->Channel() : nullptr;
    if (!channel) {
      // A holder can exist without a usable channel behind it. The caller gets no token in that
      // case, so the hold is given back here.
      h->Release();
      return nullptr;
    }
    *token = h;
    return channel;
  }
  void ReleaseChannel(void* token) override { static_cast<tChannelHolder*>(token)->Release(); }
  void NotifyArsDecision(const tsChannelArsNote& n) override {
    // The record begins with the common header because Post receives only the header's address;
    // the first two header values are the size and the notification number. The record is a local
    // and is gone when this method returns.
    struct {
      _HX_tNotification header;
      uint32_t direction, reserved;
      const char* codec;
      uint32_t bitrateIndex, framesPerPacket;
      uint32_t fec, fecMedia, fecPackets, interleaved;
    } r = {{56, 21, 0}, n.direction, 0, nullptr, n.bitrateIndex, n.framesPerPacket, 0, 0, 0, 0};
    // The parts add up to 56 on a 64-bit build: 16 for the header, 8 for direction and reserve, 8
    // for the pointer, 8 for bitrate index and frames, and 16 for the four FEC values.
    static_assert(sizeof(r) == 56, "notification 21 is 56 bytes");
    _HXVoice_tCodecParams codec{};
    // The note carries only a type number, so the name is looked up in the voice engine. An
    // unknown type leaves the name null and the notification is still posted.
    if (m_engine->GetVoice()->GetCodecParamsByType(n.codecType, &codec) == HX_OK) r.codec = codec.name;
    // FEC is reported only when both figures are set: 4 media packets with 0 repair packets leaves
    // all FEC fields at zero.
    if (n.fecMedia && n.fecPackets) {
      r.fec = 1;
      r.fecMedia = n.fecMedia;
      r.fecPackets = n.fecPackets;
    }
    m_engine->GetNotifications()->Post(&r.header);
  }
  void NotifyVideoArs(uint64_t, const tsArsVideoNotification& n) override {
    struct {
      _HX_tNotification header;
      uint32_t direction, reserved;
      const char* codec;
      uint32_t bitrate;
      float fps;
      uint64_t reserved2;
    } r = {{48, 22, 0}, n.direction, 0, n.codec, n.bitrate, n.fps, 0};
    // The same sum for video: 16 for the header, 8, 8 for the name pointer, 4 and 4 for bitrate
    // and frame rate, and 8 of reserve make 48.
    static_assert(sizeof(r) == 48, "notification 22 is 48 bytes");
    m_engine->GetNotifications()->Post(&r.header);
  }
  void VideoParticipantChanged(uint64_t participant, bool added) override {
    m_engine->UpdateRenderersSource(m_id, participant, added);
  }
  void ConfSourceListChanged(const tsConfSharingInfo* list, uint32_t count) override {
    m_engine->UpdateRenderersParticipants(m_id, reinterpret_cast<const _HXConf_tParticipantSSInfo*>(list), count);
  }
  // Channel events leave in one of three shapes chosen by their number. The size in each header
  // has to match its record: 40 bytes for 3000 and 3001, and 32 for 4002 to 4006. Other numbers
  // carry just the channel and one parameter.
  void Notify(const tsChannelNotification& n) override {
    tNotificationControl* nc = m_engine->GetNotifications();
    if (n.kind == 3000 || n.kind == 3001) {
      struct {
        _HX_tNotification header;
        uint64_t channel, participant;
        uint32_t ssrc, value;
      } r = {{40, n.kind, 0}, n.channel, n.param, n.ssrc, n.value};
      nc->Post(&r.header);
    } else if (n.kind >= 4002 && n.kind <= 4006) {
      // These events name a participant by its 32-bit key, so param32 is used here and not the
      // 64-bit param of the other two shapes.
      struct {
        _HX_tNotification header;
        uint64_t channel;
        uint32_t key, mask;
      } r = {{32, n.kind, 0}, n.channel, n.param32, n.mask};
      nc->Post(&r.header);
    } else {
      nc->PostChannelEvent(n.kind, n.channel, n.param);
    }
  }

  void DestroyCodecs() {
    // Passing true lets the adapter release the application's codec, because here the port gives
    // it up without the application asking. The list is then emptied, so that Close followed by
    // the destructor does not destroy an adapter twice.
    for (tExternalCodecAdapter* a : m_codecs) tExternalCodecAdapter::Destroy(a, true);
    m_codecs.clear();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  tEngineChannel m_channel;
  // Owning pointers: an adapter leaves the list through UnregisterAudioCodec or DestroyCodecs, and
  // both destroy it.
  std::vector<tExternalCodecAdapter*> m_codecs;
  // The starting point from which types for outside codecs are drawn. It moves on only after a
  // successful registration.
  uint32_t m_lastCodecType = 0x30400;
  std::string m_encoderName;
  // Holds the text behind the names returned by GetRTPPayloadMapping, which is why it must not
  // grow while pointers are being handed out.
  std::vector<std::string> m_mapNames;
};

tEngineChannelPort* MakeMediaChannel(VoiceVideoEngine* engine, uint64_t id) {
  // Allocation failure gives null instead of an exception, so the user of the factory has to check
  // the result. The caller owns the new port.
  return new (std::nothrow) tMediaChannelPort(engine, id);
}

}  // namespace

// The class is local to this unit, so this function pointer is how the rest of the engine comes to
// create such ports.
tEngineChannelFactory EngineChannel_MediaFactory() { return &MakeMediaChannel; }

#endif  // LC_HAVE_MEDIA_CHANNEL
