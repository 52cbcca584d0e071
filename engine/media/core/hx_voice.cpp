// HXVoice_ and HXVoiceChanger_ functions.

#include <string.h>

#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/core/hx_frame.h"

namespace {

// One field of the masked audio parameters.
template <class T, class F>
HX_RESULT GetAudioField(int32_t mask, T* out, F field) {
  HX_REQUIRE(out);
  HX_ENGINE();
  _HXVoice_tAudioParams p = {};
  p.mask = mask;
  HX_RESULT code = engine->GetVoice()->GetAudioParams(&p);
  if (code == HX_OK) *out = T(field(p));
  return code;
}

template <class F>
HX_RESULT SetAudioField(int32_t mask, F fill) {
  HX_ENGINE();
  _HXVoice_tAudioParams p = {};
  p.mask = mask;
  fill(p);
  return engine->GetVoice()->SetAudioParams(&p);
}

HX_RESULT EnumArsProfile(uint32_t* count, uint32_t* values, uint32_t profile, const uint32_t* sequence, uint32_t n,
                         uint32_t last) {
  HX_ENGINE();
  HX_REQUIRE(count && values);
  if (profile > last || *count == 0) return HX_E_BAD_VALUE;
  uint32_t start = 0;
  while (start < n && sequence[start] < profile) ++start;
  uint32_t written = 0;
  for (uint32_t i = start; i < n && written < *count; ++i) values[written++] = sequence[i];
  *count = written;
  return HX_OK;
}

}  // namespace

HX_RESULT HX_EnumArsProfileSequence(uint32_t* count, uint32_t* values, uint32_t profile, bool video) {
  static const uint32_t kVoice[] = {0, 1, 2, 3, 4, 5, 6, 9};
  static const uint32_t kVideo[] = {0, 1, 2, 3, 4, 5, 6};
  return video ? EnumArsProfile(count, values, profile, kVideo, 7, 6) : EnumArsProfile(count, values, profile, kVoice, 8, 7);
}

extern "C" {

HX_RESULT HXVoice_GetWexlanaParams(_HXVoice_tWexlanaParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  return engine->GetVoice()->GetWexlanaParams(params);
}

HX_RESULT HXVoice_SetWexlanaParams(const _HXVoice_tWexlanaParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  return engine->GetVoice()->SetWexlanaParams(params);
}

HX_RESULT HXVoice_EnumAudioInterfaces(uint32_t* count, uint32_t* types, uint32_t first) {
  HX_ENGINE();
  HX_REQUIRE(count);
  return engine->GetVoice()->EnumAudioInterfaces(count, types, first);
}

HX_RESULT HXVoice_GetAudioInterfaceType(uint32_t* type) {
  HX_ENGINE();
  HX_REQUIRE(type);
  return engine->GetVoice()->GetAudioInterfaceType(type);
}

HX_RESULT HXVoice_SetAudioInterfaceType(uint32_t type) {
  HX_ENGINE();
  return engine->GetVoice()->SetAudioInterfaceType(type);
}

HX_RESULT HXVoice_EnumInputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length) {
  HX_ENGINE();
  return engine->GetVoice()->EnumInputDevices(index, buffer, size, length);
}

HX_RESULT HXVoice_EnumOutputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length) {
  HX_ENGINE();
  return engine->GetVoice()->EnumOutputDevices(index, buffer, size, length);
}

HX_RESULT HXVoice_GetInputDevice(char* buffer, uint32_t size, uint32_t* length) {
  HX_ENGINE();
  return engine->GetVoice()->GetInputDevice(buffer, size, length);
}

HX_RESULT HXVoice_GetOutputDevice(char* buffer, uint32_t size, uint32_t* length) {
  HX_ENGINE();
  return engine->GetVoice()->GetOutputDevice(buffer, size, length);
}

HX_RESULT HXVoice_SetInputDevice(const char* name) {
  HX_ENGINE();
  HX_REQUIRE(name);
  return engine->GetVoice()->SetInputDevice(name);
}

HX_RESULT HXVoice_SetOutputDevice(const char* name) {
  HX_ENGINE();
  HX_REQUIRE(name);
  return engine->GetVoice()->SetOutputDevice(name);
}

HX_RESULT HXVoice_GetDefaultInputDevice(char* buffer, uint32_t size, uint32_t* length) {
  HX_ENGINE();
  return engine->GetVoice()->GetDefaultInputDevice(buffer, size, length);
}

HX_RESULT HXVoice_GetDefaultOutputDevice(char* buffer, uint32_t size, uint32_t* length) {
  HX_ENGINE();
  return engine->GetVoice()->GetDefaultOutputDevice(buffer, size, length);
}

HX_RESULT HXVoice_SetDeviceListChangeCallback(HX_DeviceListCallback callback, void* user) {
  HX_ENGINE();
  engine->GetNotifications()->SetVoiceDeviceListCallback(callback, user);
  return HX_OK;
}

HX_RESULT HXVoice_GetMicLevel(int16_t* level) {
  HX_ENGINE();
  HX_REQUIRE(level);
  return engine->GetVoice()->GetMicLevel(level);
}

HX_RESULT HXVoice_GetSpeakerLevel(int16_t* level) {
  HX_ENGINE();
  HX_REQUIRE(level);
  return engine->GetVoice()->GetSpeakerLevel(level);
}

HX_RESULT HXVoice_GetDeviceCaps(uint32_t* caps) {
  HX_ENGINE();
  HX_REQUIRE(caps);
  return engine->GetVoice()->GetDeviceCaps(caps);
}

HX_RESULT HXVoice_GetAdvControlCount(uint32_t direction, uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  return engine->GetVoice()->GetAdvControlCount(direction, count);
}

HX_RESULT HXVoice_GetAdvControlName(uint32_t direction, uint32_t index, char* buffer, uint32_t size) {
  HX_ENGINE();
  HX_REQUIRE(buffer);
  return engine->GetVoice()->GetAdvControlName(direction, index, buffer, size);
}

HX_RESULT HXVoice_GetAdvControlValue(uint32_t direction, uint32_t index, int32_t* value) {
  HX_ENGINE();
  HX_REQUIRE(value);
  return engine->GetVoice()->GetAdvControlValue(direction, index, value);
}

HX_RESULT HXVoice_SetAdvControlValue(uint32_t direction, uint32_t index, int32_t value) {
  HX_ENGINE();
  return engine->GetVoice()->SetAdvControlValue(direction, index, value);
}

HX_RESULT HXVoice_GetAudioParams(_HXVoice_tAudioParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  return engine->GetVoice()->GetAudioParams(params);
}

HX_RESULT HXVoice_SetAudioParams(_HXVoice_tAudioParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  return engine->GetVoice()->SetAudioParams(params);
}

HX_RESULT HXVoice_GetAudioState(_HXVoice_tAudioState* state) {
  HX_ENGINE();
  HX_REQUIRE(state);
  return engine->GetVoice()->GetAudioState(state);
}

HX_RESULT HXVoice_GetMicMute(uint8_t* mute) {
  return GetAudioField(0x4, mute, [](const _HXVoice_tAudioParams& p) { return p.micMute; });
}
HX_RESULT HXVoice_SetMicMute(uint8_t mute) {
  return SetAudioField(0x4, [mute](_HXVoice_tAudioParams& p) { p.micMute = mute; });
}
HX_RESULT HXVoice_GetSpeakerMute(uint8_t* mute) {
  return GetAudioField(0x1, mute, [](const _HXVoice_tAudioParams& p) { return p.speakerMute; });
}
HX_RESULT HXVoice_SetSpeakerMute(uint8_t mute) {
  return SetAudioField(0x1, [mute](_HXVoice_tAudioParams& p) { p.speakerMute = mute; });
}
HX_RESULT HXVoice_GetMicGain(uint16_t* gain) {
  return GetAudioField(0x8, gain, [](const _HXVoice_tAudioParams& p) { return p.micGain; });
}
HX_RESULT HXVoice_SetMicGain(uint16_t gain) {
  return SetAudioField(0x8, [gain](_HXVoice_tAudioParams& p) { p.micGain = gain; });
}
HX_RESULT HXVoice_GetSpeakerGain(uint16_t* gain) {
  return GetAudioField(0x2, gain, [](const _HXVoice_tAudioParams& p) { return p.speakerGain; });
}
HX_RESULT HXVoice_SetSpeakerGain(uint16_t gain) {
  return SetAudioField(0x2, [gain](_HXVoice_tAudioParams& p) { p.speakerGain = gain; });
}
HX_RESULT HXVoice_GetRecordingLine(int32_t* line) {
  return GetAudioField(0x400, line, [](const _HXVoice_tAudioParams& p) { return p.recordingLine; });
}
HX_RESULT HXVoice_SetRecordingLine(int32_t line) {
  return SetAudioField(0x400, [line](_HXVoice_tAudioParams& p) { p.recordingLine = line; });
}

HX_RESULT HXVoice_GetCodecsCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  return engine->GetVoice()->GetCodecsCount(count);
}

HX_RESULT HXVoice_GetCodecParams(uint32_t index, _HXVoice_tCodecParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  return engine->GetVoice()->GetCodecParams(index, params);
}

HX_RESULT HXVoice_EnumCodecBitrates(uint32_t codec, uint32_t* count, uint32_t* rates, uint32_t first) {
  HX_ENGINE();
  HX_REQUIRE(count);
  return engine->GetVoice()->EnumCodecBitrates(codec, count, rates, first);
}

HX_RESULT HXVoice_StartMicAutoDetect(const _HXVoice_tMicAutoDetectCallbacks* callbacks) {
  HX_ENGINE();
  HX_REQUIRE(callbacks);
  return engine->GetVoice()->StartMicAutoDetect(callbacks);
}

HX_RESULT HXVoice_StopMicAutoDetect(void) {
  HX_ENGINE();
  return engine->GetVoice()->StopMicAutoDetect();
}

HX_RESULT HXVoice_IsMicAutoDetectRunning(uint8_t* running) {
  HX_ENGINE();
  HX_REQUIRE(running);
  return engine->GetVoice()->IsMicAutoDetectRunning(running);
}

HX_RESULT HXVoice_GetMicAutoDetectResult(_HXVoice_tMicAutoDetectResult* result) {
  HX_ENGINE();
  HX_REQUIRE(result);
  return engine->GetVoice()->GetMicAutoDetectResult(result);
}

HX_RESULT HXVoice_GetMicAutoDetectChannel(uint32_t index, uint32_t* channel, uint8_t* selected) {
  HX_ENGINE();
  return engine->GetVoice()->GetMicAutoDetectChannel(index, channel, selected);
}

HX_RESULT HXVoiceChanger_SetParams(const _HXVoiceChanger_tParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  int32_t values[6] = {params->mode, params->values[0], params->values[1], params->values[2], params->values[3],
                       params->values[4]};
  return engine->GetVoice()->SetVoiceChanger(values);
}

HX_RESULT HXVoiceChanger_GetParams(_HXVoiceChanger_tParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  int32_t values[6];
  HX_RESULT code = engine->GetVoice()->GetVoiceChanger(values);
  if (code != HX_OK) return code;
  params->mode = values[0];
  for (int i = 0; i < 5; ++i) params->values[i] = values[i + 1];
  return HX_OK;
}

HX_RESULT HXVoice_GetArsProfileCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  *count = 8;
  return HX_OK;
}

HX_RESULT HXVoice_EnumArsProfile(uint32_t* count, uint32_t* values, uint32_t profile) {
  return HX_EnumArsProfileSequence(count, values, profile, false);
}

// ---- channels -----------------------------------------------------------

HX_RESULT HXVoice_CreateChannel(void** channel) {
  HX_ENGINE();
  HX_REQUIRE(channel);
  uint64_t handle = 0;
  HX_RESULT code = engine->CreateChannel(&handle, tEngineChannelPort::kAudio);
  if (handle) *channel = hx::ToPointer(handle);
  return code;
}

HX_RESULT HXVoice_DeleteChannel(void* channel) {
  HX_CHANNEL(channel);
  ch->Close();
  engine->RemoveChannel(hx::Handle(channel));
  return HX_OK;
}

HX_RESULT HXVoice_StartChannel(void* channel, const _HXVoice_tStartParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->StartAudio(params);
}

HX_RESULT HXVoice_StopChannel(void* channel) {
  HX_CHANNEL(channel);
  return ch->Stop();
}

HX_RESULT HXVoice_PushMediaPacket(void* channel, uint32_t type, const void* data, uint32_t size) {
  HX_CHANNEL(channel);
  HX_REQUIRE(data);
  if (type > 1) return HX_E_BAD_ARGUMENT;
  return ch->PushMediaPacket(type, data, size);
}

HX_RESULT HXVoice_GetParticipantCount(void* channel, uint32_t* count) {
  HX_CHANNEL(channel);
  HX_REQUIRE(count);
  return ch->GetParticipantCount(count);
}

HX_RESULT HXVoice_EnumParticipants(void* channel, uint32_t* count, uint64_t* ids, uint32_t start) {
  HX_AUDIO_CHANNEL(channel);
  HX_REQUIRE(count);
  return ch->EnumParticipants(count, ids, start);
}

HX_RESULT HXVoice_GetDecoderPayload(void* channel, const char* codec, uint8_t* payloadType) {
  HX_CHANNEL(channel);
  HX_REQUIRE(codec && payloadType);
  return ch->GetDecoderPayload(codec, payloadType);
}

HX_RESULT HXVoice_SetDecoderPayload(void* channel, const char* codec, uint8_t payloadType) {
  HX_CHANNEL(channel);
  HX_REQUIRE(codec);
  return ch->SetDecoderPayload(codec, payloadType);
}

HX_RESULT HXVoice_GetEncoderParams(void* channel, _HXVoice_tCodecParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetAudioEncoder(params);
}

HX_RESULT HXVoice_SetEncoderParams(void* channel, const _HXVoice_tCodecParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetAudioEncoder(params);
}

HX_RESULT HXVoice_SetEncryption(void* channel, uint8_t on) {
  HX_CHANNEL(channel);
  return ch->SetEncryption(on != 0);
}

HX_RESULT HXVoice_GetEncryption(void* channel, uint8_t* on) {
  HX_CHANNEL(channel);
  HX_REQUIRE(on);
  return ch->GetEncryption(on);
}

HX_RESULT HXVoice_SetSRTPParams(void* channel, const _HX_tSRTPParams* incoming, const _HX_tSRTPParams* outgoing) {
  HX_CHANNEL(channel);
  HX_RESULT code = ch->SetSRTPParams(incoming, outgoing, 0);
  if (code == HX_OK) code = ch->SetSRTPParams(incoming, outgoing, 1);
  return code;
}

HX_RESULT HXVoice_AllocUDPReceiver(void* channel, const char* address, uint16_t rtpPort, uint16_t rtcpPort,
                                   uint8_t enableRtcp, uint8_t ipv6, uint8_t flag) {
  HX_CHANNEL(channel);
  return ch->AllocUDPReceiver(address, rtpPort, rtcpPort, enableRtcp, ipv6, flag);
}

HX_RESULT HXVoice_GetUDPReceiver(void* channel, uint16_t* rtpPort, uint16_t* rtcpPort) {
  HX_CHANNEL(channel);
  HX_REQUIRE(rtpPort && rtcpPort);
  return ch->GetUDPReceiver(rtpPort, rtcpPort);
}

HX_RESULT HXVoice_ReleaseUDPReceiver(void* channel) {
  HX_CHANNEL(channel);
  return ch->ReleaseUDPReceiver();
}

HX_RESULT HXVoice_GetAlarmParams(void* channel, _HX_tAlarmParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetAlarmParams(params);
}

HX_RESULT HXVoice_SetAlarmParams(void* channel, const _HX_tAlarmParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetAlarmParams(params);
}

HX_RESULT HXVoice_SetMute(void* channel, uint8_t on) {
  HX_CHANNEL(channel);
  return ch->SetMute(on != 0, 0);
}

HX_RESULT HXVoice_GetMute(void* channel, uint8_t* on) {
  HX_CHANNEL(channel);
  HX_REQUIRE(on);
  return ch->GetMute(on);
}

HX_RESULT HXVoice_SetHold(void* channel, uint8_t on) {
  HX_CHANNEL(channel);
  return ch->SetHold(on != 0, 0);
}

HX_RESULT HXVoice_GetHold(void* channel, uint8_t* on) {
  HX_CHANNEL(channel);
  HX_REQUIRE(on);
  return ch->GetHold(on);
}

HX_RESULT HXVoice_SetRTPTimestamp(void* channel, uint32_t timestamp) {
  HX_CHANNEL(channel);
  if (!(ch->GetKind() & tEngineChannelPort::kAudio)) return HX_E_NOT_SUPPORTED;
  return ch->SetRTPTimestamp(timestamp);
}

HX_RESULT HXVoice_GetPlayoutTime(void* channel, uint64_t participant, uint32_t* timestamp, uint32_t* rate,
                                 uint32_t* ntpHigh, uint32_t* ntpLow) {
  HX_CHANNEL(channel);
  HX_REQUIRE(timestamp);
  return ch->GetAudioPlayoutPosition(participant, timestamp, rate, ntpHigh, ntpLow);
}

HX_RESULT HXVoice_SetPlayoutNotifyHandler(void* channel, HX_PlayoutNotifyHandler handler, void* user) {
  HX_CHANNEL(channel);
  return ch->SetPlayoutNotifyHandler(handler, user);
}

HX_RESULT HXVoice_GetChannelAudioParams(void* channel, _HX_tChannelAudioParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetAudioParams(params);
}

HX_RESULT HXVoice_SetChannelAudioParams(void* channel, const _HX_tChannelAudioParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetAudioParams(params);
}

HX_RESULT HXVoice_GetDecodeSettings(void* channel, _HXVoice_tDecodeSettings* settings) {
  HX_REQUIRE(settings);
  HX_CHANNEL(channel);
  return ch->GetDecodeSettings(settings);
}

HX_RESULT HXVoice_SetDecodeSettings(void* channel, const _HXVoice_tDecodeSettings* settings) {
  HX_REQUIRE(settings);
  HX_CHANNEL(channel);
  return ch->SetDecodeSettings(settings);
}

HX_RESULT HXVoice_GetMixing(void* channel, uint8_t* on) {
  HX_REQUIRE(on);
  HX_CHANNEL(channel);
  return ch->GetMixing(on);
}

HX_RESULT HXVoice_SetMixing(void* channel, uint8_t on) {
  HX_CHANNEL(channel);
  return ch->SetMixing(on != 0);
}

HX_RESULT HXVoice_GetIncomingStatistics(void* channel, uint64_t participant, _HX_tIncomingStatistics* stats) {
  HX_CHANNEL(channel);
  if (!stats) return ch->IsParticipantRegistered(participant) ? HX_OK : HX_E_NO_PARTICIPANT;
  return ch->GetStatistics(participant, stats);
}

HX_RESULT HXVoice_ResetIncomingStatistics(void* channel, uint64_t participant) {
  HX_CHANNEL(channel);
  return ch->ResetStatistics(participant);
}

HX_RESULT HXVoice_GetArsParams(void* channel, _HX_tArsParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetARSParams(params);
}

HX_RESULT HXVoice_SetArsParams(void* channel, const _HX_tArsParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetARSParams(params);
}

HX_RESULT HXVoice_RegisterCodec(void* channel, const tsExternalCodec* codec, void* user) {
  HX_CHANNEL(channel);
  HX_REQUIRE(codec);
  return ch->RegisterAudioCodec(codec, user);
}

HX_RESULT HXVoice_UnregisterCodec(void* channel, const tsExternalCodec* codec, void* user) {
  HX_CHANNEL(channel);
  HX_REQUIRE(codec);
  return ch->UnregisterAudioCodec(codec, user);
}

HX_RESULT HXVoice_GetChannelCallback(void* channel, _HX_tChannelCallback* callback) {
  HX_CHANNEL(channel);
  HX_REQUIRE(callback);
  ch->GetSourceCallback(callback);
  return HX_OK;
}

HX_RESULT HXVoice_SetChannelCallback(void* channel, const _HX_tChannelCallback* callback) {
  HX_CHANNEL(channel);
  return ch->SetSourceCallback(callback);
}

HX_RESULT HXVoice_PushDTMFString(void* channel, const char* text, uint32_t durationMs) {
  HX_CHANNEL(channel);
  HX_REQUIRE(text);
  return ch->PushDTMFString(text, durationMs);
}

HX_RESULT HXVoice_PushDTMFEvent(void* channel, uint32_t event, uint32_t durationMs) {
  HX_CHANNEL(channel);
  return ch->PushDTMFEvent(event, durationMs);
}

HX_RESULT HXVoice_StartDTMFEvent(void* channel, uint32_t event) {
  HX_CHANNEL(channel);
  return ch->StartDTMFEvent(event);
}

HX_RESULT HXVoice_StopDTMFEvent(void* channel) {
  HX_CHANNEL(channel);
  return ch->StopDTMFEvent();
}

HX_RESULT HXVoice_GetDTMFParams(void* channel, _HX_tDTMFParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetDTMFParams(params);
}

HX_RESULT HXVoice_SetDTMFParams(void* channel, const _HX_tDTMFParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetDTMFParams(params);
}

HX_RESULT HXVoice_SetDTMFDecoderCallback(void* user, void* channel, HX_DTMFCallback callback) {
  HX_CHANNEL(channel);
  _HX_tDTMFParams p = {};
  p.mask = 1;  // the decoder's callback alone
  p.callback = callback;
  p.user = user;
  return ch->SetDTMFParams(&p);
}

static HX_RESULT AudioHook(bool add, void* channel, uint32_t id, HX_AudioDataHook hook, void* user, uint32_t flags) {
  HX_ENGINE();
  HX_REQUIRE(hook);
  if (channel) {
    tEngineChannelPort* ch = engine->FindChannel(hx::Handle(channel));
    if (!ch) return HX_E_NO_CHANNEL;
    return ch->AudioHook(add, id, hook, user, flags);
  }
  if (!engine->GetVoice()->HasAudioThread()) return HX_E_NOT_INITIALIZED;
  tAudioHookPoint* point = engine->GetVoice()->GetHookPoint(id);
  if (!point) return HX_E_NOT_AVAILABLE;
  bool done = add ? point->Register(hook, user, int32_t(flags)) : point->Unregister(hook, user);
  return done ? HX_OK : HX_E_BAD_ARGUMENT;
}

HX_RESULT HXVoice_AudioDataHook_Register(void* channel, uint32_t id, HX_AudioDataHook hook, void* user,
                                         uint32_t flags) {
  return AudioHook(true, channel, id, hook, user, flags);
}

HX_RESULT HXVoice_AudioDataHook_Unregister(void* channel, uint32_t id, HX_AudioDataHook hook, void* user) {
  return AudioHook(false, channel, id, hook, user, 0);
}

HX_RESULT HXVoice_GetRTCPParams(void* channel, char* name) {
  HX_REQUIRE(name);
  HX_CHANNEL(channel);
  return ch->GetRTCPName(name);
}

HX_RESULT HXVoice_SetRTCPParams(void* channel, const char* name) {
  HX_REQUIRE(name);
  HX_CHANNEL(channel);
  return ch->SetRTCPName(name);
}

HX_RESULT HXVoice_GetRemoteRTCPParams(void* channel, uint64_t participant, char* name) {
  HX_REQUIRE(name);
  HX_CHANNEL(channel);
  return ch->GetRemoteRTCPName(participant, name);
}

HX_RESULT HXVoice_GetRTPPayloadMapping(void* channel, _HX_tRTPMapEntry* incoming, uint32_t* incomingCount,
                                       _HX_tRTPMapEntry* outgoing, uint32_t* outgoingCount) {
  HX_CHANNEL(channel);
  return ch->GetRTPPayloadMapping(incoming, incomingCount, outgoing, outgoingCount);
}

HX_RESULT HXVoice_SetRTPPayloadMapping(void* channel, const _HX_tRTPMapEntry* incoming, uint32_t incomingCount,
                                       const _HX_tRTPMapEntry* outgoing, uint32_t outgoingCount) {
  HX_CHANNEL(channel);
  return ch->SetRTPPayloadMapping(incoming, incomingCount, outgoing, outgoingCount);
}

HX_RESULT HXVoice_SetBRTPRecording(void* channel, const char* path) {
  HX_CHANNEL(channel);
  return ch->SetBRTPRecording(path);
}

}  // extern "C"
