// HXVideo_ channel functions and the codec list; per-channel calls reach
// the channel port.

#include "engine/media/core/channel/media_channel.h"
#include "engine/media/core/hx_video.h"
#include "engine/media/core/hx_video_capture.h"
#include "engine/media/core/hx_video_engine.h"

HX_RESULT HX_EnumArsProfileSequence(uint32_t* count, uint32_t* values, uint32_t profile, bool video);

extern "C" {

HX_RESULT HXVideo_CreateChannel(void** channel) {
  HX_ENGINE();
  HX_REQUIRE(channel);
  uint64_t handle = 0;
  HX_RESULT code = engine->CreateChannel(&handle, tEngineChannelPort::kVideo);
  if (handle) *channel = hx::ToPointer(handle);
  return code;
}

HX_RESULT HXVideo_CreateSharingChannel(void** channel) {
  HX_ENGINE();
  HX_REQUIRE(channel);
  uint64_t handle = 0;
  HX_RESULT code = engine->CreateChannel(&handle, tEngineChannelPort::kVideo, true);
  if (handle) *channel = hx::ToPointer(handle);
  return code;
}

HX_RESULT HXVideo_DeleteChannel(void* channel) {
  HX_CHANNEL(channel);
  ch->Close();
  engine->RemoveChannel(hx::Handle(channel));
  return HX_OK;
}

HX_RESULT HXVideo_StartChannel(void* channel, const _HXVideo_tStartParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->StartVideo(params);
}

HX_RESULT HXVideo_StopChannel(void* channel) {
  HX_VIDEO_CHANNEL(channel);
  return ch->Stop();
}

HX_RESULT HXVideo_PushMediaPacket(void* channel, uint32_t type, const void* data, uint32_t size) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(data);
  if (type > 1) return HX_E_BAD_ARGUMENT;
  return ch->PushMediaPacket(type, data, size);
}

HX_RESULT HXVideo_GetParticipantCount(void* channel, uint32_t* count) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(count);
  return ch->GetParticipantCount(count);
}

HX_RESULT HXVideo_EnumParticipants(void* channel, uint32_t* count, uint64_t* ids, uint32_t start) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(count);
  return ch->EnumParticipants(count, ids, start);
}

HX_RESULT HXVideo_GetDecoderPayload(void* channel, const char* codec, uint8_t* payloadType) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(codec && payloadType);
  return ch->GetDecoderPayload(codec, payloadType);
}

HX_RESULT HXVideo_SetDecoderPayload(void* channel, const char* codec, uint8_t payloadType) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(codec);
  return ch->SetDecoderPayload(codec, payloadType);
}

HX_RESULT HXVideo_GetEncoderParams(void* channel, _HXVideo_tEncoderParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetVideoEncoder(params);
}

HX_RESULT HXVideo_SetEncoderParams(void* channel, const _HXVideo_tEncoderParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetVideoEncoder(params);
}

HX_RESULT HXVideo_SetEncryption(void* channel, uint8_t on) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetEncryption(on != 0);
}

HX_RESULT HXVideo_GetEncryption(void* channel, uint8_t* on) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(on);
  return ch->GetEncryption(on);
}

HX_RESULT HXVideo_SetSRTPParams(void* channel, const _HX_tSRTPParams* incoming, const _HX_tSRTPParams* outgoing) {
  HX_VIDEO_CHANNEL(channel);
  HX_RESULT code = ch->SetSRTPParams(incoming, outgoing, 0);
  if (code == HX_OK) code = ch->SetSRTPParams(incoming, outgoing, 1);
  return code;
}

HX_RESULT HXVideo_AllocUDPReceiver(void* channel, const char* address, uint16_t rtpPort, uint16_t rtcpPort,
                                   uint8_t enableRtcp, uint8_t ipv6, uint8_t flag) {
  HX_VIDEO_CHANNEL(channel);
  return ch->AllocUDPReceiver(address, rtpPort, rtcpPort, enableRtcp, ipv6, flag);
}

HX_RESULT HXVideo_GetUDPReceiver(void* channel, uint16_t* rtpPort, uint16_t* rtcpPort) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(rtpPort && rtcpPort);
  return ch->GetUDPReceiver(rtpPort, rtcpPort);
}

HX_RESULT HXVideo_ReleaseUDPReceiver(void* channel) {
  HX_VIDEO_CHANNEL(channel);
  return ch->ReleaseUDPReceiver();
}

HX_RESULT HXVideo_GetAlarmParams(void* channel, _HX_tAlarmParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetAlarmParams(params);
}

HX_RESULT HXVideo_SetAlarmParams(void* channel, const _HX_tAlarmParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetAlarmParams(params);
}

HX_RESULT HXVideo_SetMute(void* channel, uint8_t on) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetMute(on != 0, 0);
}

HX_RESULT HXVideo_SetForwarding(void* channel, uint64_t group, uint8_t source) {
  HX_VIDEO_CHANNEL(channel);
  tEngineChannel* c = ch->Channel();
  if (!c) return HX_E_NO_CHANNEL;
  return HX_RESULT(c->SetForwarding(group, source != 0));
}

HX_RESULT HXVideo_GetForwarding(void* channel, uint64_t* group, uint8_t* source) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(group && source);
  tEngineChannel* c = ch->Channel();
  if (!c) return HX_E_NO_CHANNEL;
  bool on = false;
  HX_RESULT rc = HX_RESULT(c->GetForwarding(group, &on));
  *source = on;
  return rc;
}

HX_RESULT HXVideo_GetMute(void* channel, uint8_t* on) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(on);
  return ch->GetMute(on);
}

HX_RESULT HXVideo_SetHold(void* channel, uint8_t on) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetHold(on != 0, 0);
}

HX_RESULT HXVideo_GetHold(void* channel, uint8_t* on) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(on);
  return ch->GetHold(on);
}

HX_RESULT HXVideo_ResetIncomingStatistics(void* channel, uint64_t participant) {
  HX_VIDEO_CHANNEL(channel);
  return ch->ResetStatistics(participant);
}

HX_RESULT HXVideo_GetChannelCallback(void* channel, _HX_tChannelCallback* callback) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(callback);
  ch->GetSourceCallback(callback);
  return HX_OK;
}

HX_RESULT HXVideo_SetChannelCallback(void* channel, const _HX_tChannelCallback* callback) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetSourceCallback(callback);
}

HX_RESULT HXVideo_GetRTCPParams(void* channel, char* name) {
  HX_REQUIRE(name);
  HX_VIDEO_CHANNEL(channel);
  return ch->GetRTCPName(name);
}

HX_RESULT HXVideo_SetRTCPParams(void* channel, const char* name) {
  HX_REQUIRE(name);
  HX_VIDEO_CHANNEL(channel);
  return ch->SetRTCPName(name);
}

HX_RESULT HXVideo_GetRemoteRTCPParams(void* channel, uint64_t participant, char* name) {
  HX_REQUIRE(name);
  HX_VIDEO_CHANNEL(channel);
  return ch->GetRemoteRTCPName(participant, name);
}

HX_RESULT HXVideo_GetRTPPayloadMapping(void* channel, _HX_tRTPMapEntry* incoming, uint32_t* incomingCount,
                                       _HX_tRTPMapEntry* outgoing, uint32_t* outgoingCount) {
  HX_VIDEO_CHANNEL(channel);
  return ch->GetRTPPayloadMapping(incoming, incomingCount, outgoing, outgoingCount);
}

HX_RESULT HXVideo_SetRTPPayloadMapping(void* channel, const _HX_tRTPMapEntry* incoming, uint32_t incomingCount,
                                       const _HX_tRTPMapEntry* outgoing, uint32_t outgoingCount) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetRTPPayloadMapping(incoming, incomingCount, outgoing, outgoingCount);
}

HX_RESULT HXVideo_SetBRTPRecording(void* channel, const char* path) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetBRTPRecording(path);
}

HX_RESULT HXVideo_SendKeyFrame(void* channel) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SendKeyFrame();
}

HX_RESULT HXVideo_ProtectRtp(void* channel, const uint8_t* packet, uint32_t length, uint8_t* out,
                             uint32_t capacity, uint32_t* outLength) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(packet && out && outLength);
  return ch->ProtectOutgoingRtp(packet, length, out, capacity, outLength);
}

HX_RESULT HXVideo_GetDecodeSettings(void* channel, uint64_t participant, _HXVideo_tDecodeSettings* settings) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(settings);
  return ch->GetVideoDecodeSettings(participant, settings);
}

HX_RESULT HXVideo_SetDecodeSettings(void* channel, uint64_t participant, const _HXVideo_tDecodeSettings* settings) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(settings);
  return ch->SetVideoDecodeSettings(participant, settings);
}

HX_RESULT HXVideo_GetRenderParams(void* channel, uint64_t participant, _HXVideo_tRenderParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetRenderParams(participant, params);
}

HX_RESULT HXVideo_SetRenderParams(void* channel, uint64_t participant, const _HXVideo_tRenderParams* params) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetRenderParams(participant, params);
}

HX_RESULT HXVideo_GetIncomingStatistics(void* channel, uint64_t participant, _HX_tIncomingStatistics* stats) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(stats);
  return ch->GetStatistics(participant, stats);
}

HX_RESULT HXVideo_GetAudioSync(void* channel, void** audioChannel) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(audioChannel);
  uint64_t partner = 0;
  HX_RESULT code = ch->GetSyncAudioChannel(&partner);
  if (code == HX_OK) *audioChannel = hx::ToPointer(partner);
  return code;
}

HX_RESULT HXVideo_SetAudioSync(void* channel, void* audioChannel) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetSyncAudioChannel(hx::Handle(audioChannel));
}

HX_RESULT HXVideo_GetArsProfileCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  *count = 7;
  return HX_OK;
}

HX_RESULT HXVideo_EnumArsProfile(uint32_t* count, uint32_t* values, uint32_t profile) {
  HX_REQUIRE(count);
  return HX_EnumArsProfileSequence(count, values, profile, true);
}

HX_RESULT HXVideo_GetArsParams(void* channel, _HX_tArsParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetARSParams(params);
}

HX_RESULT HXVideo_SetArsParams(void* channel, const _HX_tArsParams* params) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetARSParams(params);
}

HX_RESULT HXVideo_RegisterCodec(void* channel, const _HXVideo_tCodecRegistration* codec) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(codec);
  return ch->RegisterVideoCodec(codec);
}

HX_RESULT HXVideo_UnregisterCodec(void* channel, const char* name, _HXVideo_tCodecRegistration* codec) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(name);
  return ch->UnregisterVideoCodec(name, codec);
}

HX_RESULT HXVideo_VideoDataHook_Register(void* channel, uint32_t kind, HX_VideoDataHook hook,
                                         void* user) {
  HX_ENGINE();
  HX_REQUIRE(hook);
  if (kind == 1) {
    if (tiVideoEnginePort* video = engine->GetVideo()) return video->AddCaptureHook(hook, user);
    HX_NO_VIDEO_ENGINE;
  }
  tEngineChannelPort* ch = channel ? engine->FindChannel(hx::Handle(channel)) : nullptr;
  if (channel && !ch) return HX_E_NO_CHANNEL;
  if (kind == 2 && ch) return ch->VideoHook(true, hook, user);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_VideoDataHook_Unregister(void* channel, uint32_t kind, HX_VideoDataHook hook,
                                           void* user) {
  HX_ENGINE();
  HX_REQUIRE(hook);
  if (kind == 1) {
    if (tiVideoEnginePort* video = engine->GetVideo()) return video->RemoveCaptureHook(hook, user);
    HX_NO_VIDEO_ENGINE;
  }
  tEngineChannelPort* ch = channel ? engine->FindChannel(hx::Handle(channel)) : nullptr;
  if (channel && !ch) return HX_E_NO_CHANNEL;
  if (kind == 2 && ch) return ch->VideoHook(false, hook, user);
  HX_NO_VIDEO_ENGINE;
}

// A video source (camera or play video), else a video channel.
#define HX_VIDEO_RENDER_TARGET(h)                                              \
  HX_ENGINE();                                                                 \
  const uint64_t target = hx::Handle(h);                                       \
  tObjectRef source;                                                           \
  if (!engine->GetRegistry()->Find(target, &source, 48)) {                     \
    tEngineChannelPort* ch = engine->FindChannel(target);                      \
    if (!ch || !(ch->GetKind() & tEngineChannelPort::kVideo)) return HX_E_NO_CHANNEL; \
  }

HX_RESULT HXVideo_SetVideoRender(void* channel, const _HXVideo_tRenderParams* render) {
  HX_VIDEO_RENDER_TARGET(channel);
  if (tiVideoCapturePort* video = dynamic_cast<tiVideoCapturePort*>(engine->GetVideo()))
    return video->SetVideoRender(render, target);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetVideoRender(void* channel, _HXVideo_tRenderParams* render) {
  HX_VIDEO_RENDER_TARGET(channel);
  HX_REQUIRE(render);
  if (tiVideoCapturePort* video = dynamic_cast<tiVideoCapturePort*>(engine->GetVideo()))
    return video->GetVideoRender(render, target);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCodecsCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetCodecsCount(count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCodecParams(uint32_t index, _HXVideo_tCodecParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetCodecParams(index, params);
  HX_NO_VIDEO_ENGINE;
}

}  // extern "C"
