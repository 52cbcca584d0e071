/*
 * Defines the interface through which the engine drives one media channel, together with a base
 * implementation that carries no media. The base keeps only identity, kind, the sharing mark and
 * the source callback; the remaining operations answer a fixed result until a derived class
 * overrides them. A factory makes the object from an engine and an id, and Open then records
 * whether it is audio or video. Callers can therefore hold a port and call it without knowing
 * which implementation is behind it, reading the result code to learn whether anything was done.
 */
#pragma once

// What the C interface asks of a media channel. The engine owns one object
// of this kind per channel; the media channel library supplies the real one.
// Every operation answers an HX result code; those a channel does not
// carry answer 1.

#include <stdint.h>

#include "engine/media/core/hx.h"

// Only pointers to these two classes are used here, so declarations are enough and their headers
// need not be included.
class VoiceVideoEngine;
class tEngineChannel;

// The operations have bodies instead of being pure virtual, so the base itself can be created and
// used as a channel. An overriding method must match the signature exactly: a near match declares
// a new function, and calls through the base pointer keep getting the fixed answer. Marking it
// `override` turns such a slip into a compile error.
class tEngineChannelPort {
 public:
  enum : uint32_t { kAudio = 1, kVideo = 2 };

  // The engine pointer is borrowed: the port stores it and does not delete it. The id has no
  // setter, so it stays as given here unless a derived class changes the protected field.
  tEngineChannelPort(VoiceVideoEngine* engine, uint64_t id) : m_engine(engine), m_id(id) {}
  // Virtual so that deleting a derived channel through a base pointer also runs the derived
  // destructor.
  virtual ~tEngineChannelPort() = default;

  uint64_t GetId() const { return m_id; }
  // Answers 0, which is neither kAudio nor kVideo, until Open has run.
  uint32_t GetKind() const { return m_kind; }
  // A sharing-video channel: video in every respect but the count of
  // channels of its kind, which it keeps apart from the cameras'.
  bool IsSharing() const { return m_sharing; }
  // Independent of the kind: neither Open nor Close in this class touches the mark, so it can be
  // set before or after Open and lasts until set again.
  void SetSharing(bool on) { m_sharing = on; }
  VoiceVideoEngine* GetEngine() const { return m_engine; }

  // Life cycle.
  virtual HX_RESULT Open(uint32_t kind) {
    // An override of Open has to store the kind too, or call this one; otherwise GetKind keeps
    // answering 0.
    m_kind = kind;
    return HX_OK;
  }
  // Leaves m_kind as it was, so GetKind still tells the former kind after a base Close.
  virtual void Close() {}
  virtual bool HasTransport() { return false; }
  // This and the next operation answer HX_OK although nothing is done, so handing these settings
  // to a base port is not reported as a failure.
  virtual HX_RESULT SetLogLevel(uint32_t) { return HX_OK; }
  virtual HX_RESULT SetSampleTrace(bool) { return HX_OK; }
  // Starting fails here for audio and video alike, so a caller cannot take a base port for a
  // running channel.
  virtual HX_RESULT StartAudio(const _HXVoice_tStartParams*) { return HX_E_FAIL; }
  virtual HX_RESULT StartVideo(const _HXVideo_tStartParams*) { return HX_E_FAIL; }
  virtual HX_RESULT Stop() { return HX_E_FAIL; }
  virtual HX_RESULT SetMute(bool, int) { return HX_E_FAIL; }
  virtual HX_RESULT GetMute(uint8_t*) { return HX_E_FAIL; }
  virtual HX_RESULT SetHold(bool, int) { return HX_E_FAIL; }
  virtual HX_RESULT GetHold(uint8_t*) { return HX_E_FAIL; }
  virtual HX_RESULT SetSyncAudioChannel(uint64_t) { return HX_E_FAIL; }
  virtual HX_RESULT GetSyncAudioChannel(uint64_t*) { return HX_E_FAIL; }
  // Has no result code, so the zero size is the only sign that there is no capture. Both pointers
  // are written without a test and must not be null.
  virtual void GetCaptureSize(uint32_t* width, uint32_t* height) { *width = *height = 0; }

  // Packets, payloads, codecs.
  virtual HX_RESULT PushMediaPacket(uint32_t, const void*, uint32_t) { return HX_E_FAIL; }
  // On failure the count is not written. The same holds for nearly all the output pointers in this
  // class, so a caller must check the result before reading what it passed in.
  virtual HX_RESULT GetParticipantCount(uint32_t*) { return HX_E_FAIL; }
  virtual HX_RESULT EnumParticipants(uint32_t*, uint64_t*, uint32_t) { return HX_E_FAIL; }
  // An exception to leaving outputs alone: 255 is written along with the failure. RTP payload
  // types have 7 bits and end at 127, so 255 cannot be mistaken for a real one. The pointer must
  // not be null.
  virtual HX_RESULT GetDecoderPayload(const char*, uint8_t* payloadType) {
    *payloadType = 255;
    return HX_E_FAIL;
  }
  virtual HX_RESULT SetDecoderPayload(const char*, uint8_t) { return HX_E_FAIL; }
  virtual HX_RESULT GetAudioEncoder(_HXVoice_tCodecParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetAudioEncoder(const _HXVoice_tCodecParams*) { return HX_E_FAIL; }
  virtual HX_RESULT GetVideoEncoder(_HXVideo_tEncoderParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetVideoEncoder(const _HXVideo_tEncoderParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetRTPTimestamp(uint32_t) { return HX_E_FAIL; }
  // Takes two separate tables, each with its own count; the setter below mirrors this, with the
  // counts passed by value.
  virtual HX_RESULT GetRTPPayloadMapping(_HX_tRTPMapEntry*, uint32_t*, _HX_tRTPMapEntry*, uint32_t*) {
    return HX_E_FAIL;
  }
  virtual HX_RESULT SetRTPPayloadMapping(const _HX_tRTPMapEntry*, uint32_t, const _HX_tRTPMapEntry*, uint32_t) {
    return HX_E_FAIL;
  }
  virtual HX_RESULT RegisterAudioCodec(const tsExternalCodec*, void*) { return HX_E_FAIL; }
  virtual HX_RESULT UnregisterAudioCodec(const tsExternalCodec*, void*) { return HX_E_FAIL; }
  virtual HX_RESULT RegisterVideoCodec(const _HXVideo_tCodecRegistration*) { return HX_E_FAIL; }
  virtual HX_RESULT UnregisterVideoCodec(const char*, _HXVideo_tCodecRegistration*) { return HX_E_FAIL; }
  virtual HX_RESULT GetARSParams(_HX_tArsParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetARSParams(const _HX_tArsParams*) { return HX_E_FAIL; }
  // The engine channel behind the port (for tests; null when none).
  virtual tEngineChannel* Channel() { return nullptr; }

  // Protection and transports.
  virtual HX_RESULT SetEncryption(bool) { return HX_E_FAIL; }
  // The getter answers a different code from the setter above: HX_E_NOT_STARTED here, HX_E_FAIL
  // there. Callers that branch on the code must not treat the two as the same.
  virtual HX_RESULT GetEncryption(uint8_t*) { return HX_E_NOT_STARTED; }
  // kind 0 RTP, 1 RTCP
  virtual HX_RESULT SetSRTPParams(const _HX_tSRTPParams*, const _HX_tSRTPParams*, int) { return HX_E_FAIL; }
  virtual HX_RESULT SetDtlsParams(int32_t, const _HX_tDtlsParams*) { return HX_E_FAIL; }
  virtual HX_RESULT GetDtlsLocalFingerprint(int32_t, char*, uint32_t, uint32_t*) { return HX_E_FAIL; }
  virtual HX_RESULT SetDtlsRemoteFingerprint(int32_t, int32_t, const char*, uint32_t) { return HX_E_FAIL; }
  virtual HX_RESULT AllocUDPReceiver(const char*, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t) { return HX_E_FAIL; }
  // Reading and releasing a receiver answer HX_E_NOTHING_AVAILABLE, unlike AllocUDPReceiver, since
  // a base port cannot have allocated one.
  virtual HX_RESULT GetUDPReceiver(uint16_t*, uint16_t*) { return HX_E_NOTHING_AVAILABLE; }
  virtual HX_RESULT ReleaseUDPReceiver() { return HX_E_NOTHING_AVAILABLE; }
  virtual HX_RESULT GetChannelTOS(uint32_t*) { return HX_E_FAIL; }
  virtual HX_RESULT SetChannelTOS(uint32_t) { return HX_E_FAIL; }
  virtual HX_RESULT SetBRTPRecording(const char*) { return HX_E_FAIL; }
  virtual HX_RESULT AppAdd(uint8_t, HX_AppRTPDataHandler, void*) { return HX_E_FAIL; }
  virtual HX_RESULT AppRemove(uint8_t) { return HX_E_FAIL; }
  // Sending application data answers HX_E_NOT_STARTED, while adding or removing a handler answers
  // HX_E_FAIL. AppRTCPSend and AppRTCPSet further down differ in the same way.
  virtual HX_RESULT AppRTPSend(const _HX_tAppRTPPacket*) { return HX_E_NOT_STARTED; }
  virtual HX_RESULT AppRTCPSet(HX_AppRTCPDataHandler, void*) { return HX_E_FAIL; }
  virtual HX_RESULT AppRTCPSend(const _HX_tAppRTCPPacket*) { return HX_E_NOT_STARTED; }

  // Statistics, RTP and RTCP.
  virtual bool IsParticipantRegistered(uint64_t) { return false; }
  virtual HX_RESULT GetStatistics(uint64_t, _HX_tIncomingStatistics*) { return HX_E_NO_PARTICIPANT; }
  virtual HX_RESULT ResetStatistics(uint64_t) { return HX_E_NO_PARTICIPANT; }
  // Channel-wide statistics fail with HX_E_FAIL; those naming a participant answer
  // HX_E_NO_PARTICIPANT, so the code shows which of the two was missing.
  virtual HX_RESULT GetChannelStatistics(_HX_tChannelStatistics*, _HX_tChannelStatistics*) { return HX_E_FAIL; }
  virtual HX_RESULT GetParticipantStatistics(uint64_t, _HX_tParticipantStatistics*, _HX_tParticipantStatistics*) {
    return HX_E_NO_PARTICIPANT;
  }
  virtual HX_RESULT ResetChannelStatistics() { return HX_E_FAIL; }
  virtual HX_RESULT ResetParticipantStatistics(uint64_t) { return HX_E_NO_PARTICIPANT; }
  virtual HX_RESULT RTPGetChannelInfo(_HX_tChannelInfo*) { return HX_E_FAIL; }
  virtual HX_RESULT RTPSetChannelInfo(const _HX_tChannelInfo*) { return HX_E_FAIL; }
  virtual HX_RESULT RTPGetParticipantInfo(uint64_t, _HX_tParticipantInfo*) { return HX_E_NO_PARTICIPANT; }
  // RTCP names (the CNAME text, at most 255 characters).
  virtual HX_RESULT GetRTCPName(char*) { return HX_E_FAIL; }
  virtual HX_RESULT SetRTCPName(const char*) { return HX_E_FAIL; }
  virtual HX_RESULT GetRemoteRTCPName(uint64_t, char*) { return HX_E_NO_PARTICIPANT; }
  virtual HX_RESULT RTCPGetChannelReport(_HX_tRTCPChannelReport*) { return HX_E_NOT_STARTED; }
  virtual HX_RESULT RTCPGetParticipantReports(uint64_t, _HX_tRTCPReport*, _HX_tRTCPReport*, _HX_tRTCPReport*) {
    return HX_E_NO_PARTICIPANT;
  }
  virtual HX_RESULT RTCPXRGetVoIPMetricsBlock(uint64_t, _HX_tVoIPMetrics*, _HX_tVoIPMetrics*) {
    return HX_E_NO_PARTICIPANT;
  }
  virtual HX_RESULT RTCPXRResetStatistics(uint64_t) { return HX_E_NO_PARTICIPANT; }
  // Although the first argument is a 64-bit id as in the calls above, both TMMBR operations answer
  // HX_E_FAIL and not HX_E_NO_PARTICIPANT.
  virtual HX_RESULT RTCPGetTMMBR(uint64_t, uint32_t*, uint32_t*) { return HX_E_FAIL; }
  virtual HX_RESULT RTCPSetTMMBR(uint64_t, uint32_t, uint32_t) { return HX_E_FAIL; }
  virtual HX_RESULT GetAutoFECParams(_HX_tAutoFECParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetAutoFECParams(const _HX_tAutoFECParams*) { return HX_E_FAIL; }
  virtual HX_RESULT GetAlarmParams(_HX_tAlarmParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetAlarmParams(const _HX_tAlarmParams*) { return HX_E_FAIL; }

  // Audio side.
  virtual HX_RESULT GetAudioPlayoutPosition(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
    return HX_E_FAIL;
  }
  virtual HX_RESULT SetPlayoutNotifyHandler(HX_PlayoutNotifyHandler, void*) { return HX_E_FAIL; }
  virtual HX_RESULT GetAudioParams(_HX_tChannelAudioParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetAudioParams(const _HX_tChannelAudioParams*) { return HX_E_FAIL; }
  virtual HX_RESULT GetDecodeSettings(_HXVoice_tDecodeSettings*) { return HX_E_FAIL; }
  virtual HX_RESULT SetDecodeSettings(const _HXVoice_tDecodeSettings*) { return HX_E_FAIL; }
  virtual HX_RESULT GetMixing(uint8_t*) { return HX_E_FAIL; }
  virtual HX_RESULT SetMixing(bool) { return HX_E_FAIL; }
  virtual HX_RESULT PushDTMFString(const char*, uint32_t) { return HX_E_FAIL; }
  virtual HX_RESULT PushDTMFEvent(uint32_t, uint32_t) { return HX_E_FAIL; }
  virtual HX_RESULT StartDTMFEvent(uint32_t) { return HX_E_FAIL; }
  virtual HX_RESULT StopDTMFEvent() { return HX_E_FAIL; }
  virtual HX_RESULT GetDTMFParams(_HX_tDTMFParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetDTMFParams(const _HX_tDTMFParams*) { return HX_E_FAIL; }
  // Hook points 6 (encoder input) and 7 (decoder output); other ids 3,
  // 12 when the channel has no such point.
  virtual HX_RESULT AudioHook(bool add, uint32_t id, HX_AudioDataHook, void*, uint32_t) {
    (void)add;
    // The id is checked even though no hook can be installed, so a caller can tell a valid point
    // that is absent (6 or 7) from an id that is wrong for a channel, such as 5.
    return (id == 6 || id == 7) ? HX_E_NOT_AVAILABLE : HX_E_BAD_ARGUMENT;
  }

  // Video side.
  virtual HX_RESULT SendKeyFrame() { return HX_E_FAIL; }
  // A whole RTP packet made outside the channel, protected as the channel
  // protects its own (copied as it is when the channel sends in clear).
  virtual HX_RESULT ProtectOutgoingRtp(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*) { return HX_E_FAIL; }
  // Kind-2 data hooks: the decoded pictures of the channel's participants.
  virtual HX_RESULT VideoHook(bool, HX_VideoDataHook, void*) { return HX_E_NOT_AVAILABLE; }
  // The decode and render settings also take a 64-bit id but answer HX_E_FAIL, so these calls do
  // not tell a caller that an id is unknown.
  virtual HX_RESULT GetVideoDecodeSettings(uint64_t, _HXVideo_tDecodeSettings*) { return HX_E_FAIL; }
  virtual HX_RESULT SetVideoDecodeSettings(uint64_t, const _HXVideo_tDecodeSettings*) { return HX_E_FAIL; }
  virtual HX_RESULT GetRenderParams(uint64_t, _HXVideo_tRenderParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetRenderParams(uint64_t, const _HXVideo_tRenderParams*) { return HX_E_FAIL; }
  // The capture changed; flags with 0x10 or 0x40 also ask for a key frame.
  virtual void NotifyCaptureChanged(uint32_t) {}

  // Conference control.
  virtual HX_RESULT GetChannelParams(_HXConf_tChannelParams*) { return HX_E_FAIL; }
  virtual HX_RESULT SetChannelParams(const _HXConf_tChannelParams*) { return HX_E_FAIL; }
  virtual HX_RESULT GetLocalInfo(_HXConf_tParticipantInfo*) { return HX_E_FAIL; }
  virtual HX_RESULT SetLocalInfo(const _HXConf_tParticipantInfo*) { return HX_E_FAIL; }
  virtual HX_RESULT GetRemoteInfo(_HXConf_tRemoteInfo*) { return HX_E_FAIL; }
  // Counted and listed separately from GetParticipantCount and EnumParticipants above; a derived
  // class has to override both pairs if it supports both.
  virtual HX_RESULT ConfGetParticipantCount(uint32_t*) { return HX_E_FAIL; }
  virtual HX_RESULT ConfEnumParticipants(uint32_t*, uint64_t*, uint32_t) { return HX_E_FAIL; }
  virtual HX_RESULT GetParticipantInfo(uint64_t, _HXConf_tParticipantInfo*) { return HX_E_NO_PARTICIPANT; }
  // Looks up by a 32-bit local id where the call above takes a 64-bit one. Swapping them compiles
  // through integer conversion, so the call's name is the only guard.
  virtual HX_RESULT GetParticipantInfoByLocalId(uint32_t, _HXConf_tParticipantInfo*) {
    return HX_E_NO_PARTICIPANT;
  }
  virtual HX_RESULT HideParticipant(uint64_t, bool) { return HX_E_NO_PARTICIPANT; }
  virtual HX_RESULT EndParticipant(uint32_t) { return HX_E_NO_PARTICIPANT; }
  // Answers HX_E_NOTHING_AVAILABLE, not HX_E_NO_PARTICIPANT as its neighbours do.
  virtual HX_RESULT GetParticipantSSInfo(uint32_t, _HXConf_tParticipantSSInfo*, uint32_t*) {
    return HX_E_NOTHING_AVAILABLE;
  }

  // The source callback (remote sources joining and leaving).
  void GetSourceCallback(_HX_tChannelCallback* out) { *out = m_sourceCallback; }
  // Null clears the callback. GetSourceCallback is not virtual and reads m_sourceCallback
  // directly, so an override must still store the record there, or the getter goes on answering
  // the earlier one.
  virtual HX_RESULT SetSourceCallback(const _HX_tChannelCallback* in) {
    m_sourceCallback = in ? *in : _HX_tChannelCallback{nullptr, nullptr};
    return HX_OK;
  }

 protected:
  VoiceVideoEngine* m_engine;
  uint64_t m_id;
  // Zero means that Open has not run yet.
  uint32_t m_kind = 0;
  bool m_sharing = false;
  // Both pointers null means that no callback is set; readers have to test before calling.
  _HX_tChannelCallback m_sourceCallback = {nullptr, nullptr};
};

// Makes the engine's channel objects; the media channel library installs
// its own (null: the base above, which carries nothing).
typedef tEngineChannelPort* (*tEngineChannelFactory)(VoiceVideoEngine* engine, uint64_t id);
