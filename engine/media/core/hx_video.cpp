// HXVideo_, HXVideoSource_, HXCamera_ and HXVideoRender_ functions. No video
// engine is built: engine-wide video requests answer 2 after their argument
// checks, video channels cannot be made (1), and registry handles of video
// objects name nothing (3).

#include "engine/media/core/hx_frame.h"

// Carries C calls to the engine's channels, registry and notifications. Channel functions turn the
// handle into a port under the engine lock, check its kind and the required pointers, then return
// the port's own code. Source, camera and render functions resolve their handle through the
// registry and hold a reference until they return. No state is kept here; what calls share lives
// in the engine reached through the frame. The order of the checks decides which code a caller
// sees when several things are wrong at once.
HX_RESULT HX_EnumArsProfileSequence(uint32_t* count, uint32_t* values, uint32_t profile, bool video);

// Expands to a bare return without a semicolon, so it also works as the body of an unbraced if.
#define HX_NO_VIDEO_ENGINE return HX_E_NOT_INITIALIZED

namespace {
// Turns the registry's yes or no into a result code and leaves the found object in ref. Callers
// below test the result as a truth value, which relies on HX_OK being zero. The mask limits which
// kinds of object are accepted, so a camera function refuses a handle of another kind.
HX_RESULT FindObject(VoiceVideoEngine* engine, void* handle, uint64_t mask, tObjectRef* ref) {
  return engine->GetRegistry()->Find(hx::Handle(handle), ref, mask) ? HX_OK : HX_E_BAD_ARGUMENT;
}

// One step of an enumeration, shared by sources and cameras. The caller passes back the handle
// from the previous step, and the mask keeps the walk to one kind. It opens the frame itself, so
// its callers do not.
HX_RESULT NextObject(void** handle, char* buffer, uint64_t mask) {
  HX_ENGINE();
  HX_REQUIRE(handle && buffer);
  tObjectRef ref;
  // A null *handle skips the lookup and gives Next an empty reference. A handle that no longer
  // resolves ends the call with 3 and stays in *handle.
  if (*handle) {
    if (!engine->GetRegistry()->Find(hx::Handle(*handle), &ref, mask)) return HX_E_BAD_ARGUMENT;
  }
  // Next replaces the object in ref with the following one. At the end *handle becomes null, so
  // calling again with it begins a new walk.
  if (!engine->GetRegistry()->Next(&ref, mask)) {
    *handle = nullptr;
    return HX_E_FAIL;
  }
  *handle = hx::ToPointer(ref.Get()->GetHandle());
  // The name comes back empty and the size argument is ignored, so buffer must hold at least one
  // byte.
  buffer[0] = 0;
  return HX_OK;
}
}  // namespace

extern "C" {

HX_RESULT HXVideo_CreateChannel(void** channel) {
  HX_ENGINE();
  HX_REQUIRE(channel);
  uint64_t handle = 0;
  HX_RESULT code = engine->CreateChannel(&handle, tEngineChannelPort::kVideo);
  // Written whenever the engine produced a handle, whatever the code says; without one the
  // caller's variable keeps its old value.
  if (handle) *channel = hx::ToPointer(handle);
  return code;
}

HX_RESULT HXVideo_DeleteChannel(void* channel) {
  // Looks the channel up by handle alone, without a test of its kind.
  HX_CHANNEL(channel);
  // Closed while the engine still lists it. After RemoveChannel ch must not be touched, which is
  // why the handle is passed there.
  ch->Close();
  engine->RemoveChannel(hx::Handle(channel));
  return HX_OK;
}

HX_RESULT HXVideo_StartChannel(void* channel, const _HXVideo_tStartParams* params) {
  // An audio-only channel answers 4 here, just like an unknown handle. This check precedes the
  // pointer test, so a bad channel with null params gives 4, not 3.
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
  // Types 0 and 1 are accepted and 2 upwards is refused. A size of zero is not stopped here and
  // reaches the channel.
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
  // ids may be null as far as this function is concerned; only count is required.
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
  // Any nonzero byte counts as on, so 2 and 255 reach the channel as true.
  return ch->SetEncryption(on != 0);
}

HX_RESULT HXVideo_GetEncryption(void* channel, uint8_t* on) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(on);
  return ch->GetEncryption(on);
}

HX_RESULT HXVideo_SetSRTPParams(void* channel, const _HX_tSRTPParams* incoming, const _HX_tSRTPParams* outgoing) {
  HX_VIDEO_CHANNEL(channel);
  // The same pair of parameters is applied twice, with the last argument 0 and then 1. The second
  // call runs only if the first succeeded, and if the second fails nothing here undoes the first.
  // Null parameter pointers are passed on unchecked.
  HX_RESULT code = ch->SetSRTPParams(incoming, outgoing, 0);
  if (code == HX_OK) code = ch->SetSRTPParams(incoming, outgoing, 1);
  return code;
}

HX_RESULT HXVideo_AllocUDPReceiver(void* channel, const char* address, uint16_t rtpPort, uint16_t rtcpPort,
                                   uint8_t enableRtcp, uint8_t ipv6, uint8_t flag) {
  HX_VIDEO_CHANNEL(channel);
  // The address goes through without a null test, so its meaning when null is the channel's to
  // decide.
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
  // The port's getter yields no code, so success is reported once the channel and pointer have
  // been checked.
  ch->GetSourceCallback(callback);
  return HX_OK;
}

HX_RESULT HXVideo_SetChannelCallback(void* channel, const _HX_tChannelCallback* callback) {
  HX_VIDEO_CHANNEL(channel);
  // A null callback is let through to the channel, unlike in the getter above.
  return ch->SetSourceCallback(callback);
}

HX_RESULT HXVideo_GetRTCPParams(void* channel, char* name) {
  // Tested before the frame is opened, so a null name answers 3 even when there is no engine. No
  // buffer size is passed either; the caller must provide room for whatever the channel writes.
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
  // None of the four pointers is tested here; the channel receives them as they came, null or not.
  return ch->GetRTPPayloadMapping(incoming, incomingCount, outgoing, outgoingCount);
}

HX_RESULT HXVideo_SetRTPPayloadMapping(void* channel, const _HX_tRTPMapEntry* incoming, uint32_t incomingCount,
                                       const _HX_tRTPMapEntry* outgoing, uint32_t outgoingCount) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SetRTPPayloadMapping(incoming, incomingCount, outgoing, outgoingCount);
}

HX_RESULT HXVideo_SetBRTPRecording(void* channel, const char* path) {
  HX_VIDEO_CHANNEL(channel);
  // A null path is not refused here and reaches the channel.
  return ch->SetBRTPRecording(path);
}

HX_RESULT HXVideo_SendKeyFrame(void* channel) {
  HX_VIDEO_CHANNEL(channel);
  return ch->SendKeyFrame();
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
  // Null params are passed on, whereas the getter refuses them with 3.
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
  // Written only on success. A partner of 0 becomes a null pointer, so a caller must be ready for
  // HX_OK together with null.
  if (code == HX_OK) *audioChannel = hx::ToPointer(partner);
  return code;
}

HX_RESULT HXVideo_SetAudioSync(void* channel, void* audioChannel) {
  HX_VIDEO_CHANNEL(channel);
  // A null audioChannel is not refused; it reaches the channel as handle 0.
  return ch->SetSyncAudioChannel(hx::Handle(audioChannel));
}

HX_RESULT HXVideo_GetArsProfileCount(uint32_t* count) {
  // The count is a constant, yet the call still needs an engine and answers 2 without one.
  HX_ENGINE();
  HX_REQUIRE(count);
  *count = 7;
  return HX_OK;
}

HX_RESULT HXVideo_EnumArsProfile(uint32_t* count, uint32_t* values, uint32_t profile) {
  // No frame is opened here; the shared helper gets the call directly, with true choosing video.
  // values is not tested, so a null there reaches the helper.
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

HX_RESULT HXVideo_RegisterCodec(void* channel, const _HXVideo_tCodecRecord* codec) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(codec);
  return ch->RegisterVideoCodec(codec);
}

HX_RESULT HXVideo_UnregisterCodec(void* channel, const char* name, _HXVideo_tCodecRecord* codec) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(name);
  // codec is optional at this level: a null goes through to the channel, while a null name is
  // refused.
  return ch->UnregisterVideoCodec(name, codec);
}

HX_RESULT HXVideo_VideoDataHook_Register(void* channel, uint32_t, HX_VideoDataHook hook, void*) {
  HX_ENGINE();
  HX_REQUIRE(hook);
  // A null channel skips the lookup. With a handle, any kind of channel will do. So a null hook
  // gives 3, an unknown channel 4, and a call that passes both checks ends with 2.
  if (channel && !engine->FindChannel(hx::Handle(channel))) return HX_E_NO_CHANNEL;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_VideoDataHook_Unregister(void* channel, uint32_t, HX_VideoDataHook hook, void*) {
  HX_ENGINE();
  HX_REQUIRE(hook);
  // Follows the same order as registering, so both calls give the same code for the same
  // arguments.
  if (channel && !engine->FindChannel(hx::Handle(channel))) return HX_E_NO_CHANNEL;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetVideoRender(void* channel, void*) {
  HX_VIDEO_CHANNEL(channel);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetVideoRender(void* channel, void** render) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(render);
  // *render is not written, so the caller must go by the result and not by the variable.
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetDeviceCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  // *count stays as the caller left it, as do the outputs of the other device getters that end
  // this way.
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumCaptureDevices(uint32_t, char* buffer, uint32_t, uint32_t*) {
  HX_ENGINE();
  // Only the name buffer is required; the pointer in the last argument may be null.
  HX_REQUIRE(buffer);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureDevice(char* buffer, uint32_t, uint32_t*) {
  HX_ENGINE();
  HX_REQUIRE(buffer);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureDevice(const char* name) {
  HX_ENGINE();
  HX_REQUIRE(name);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureDeviceInputCallback(const char* name, void (*)(void*, _HX_tImage*), void*) {
  HX_ENGINE();
  // A null callback is not an error here; only the device name is tested.
  HX_REQUIRE(name);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureState(uint8_t) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureState(uint8_t* on) {
  HX_ENGINE();
  HX_REQUIRE(on);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetFrameSizeCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumFrameSize(uint32_t, _HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetFrameRateCount(const _HX_tSize* size, uint32_t* count) {
  HX_ENGINE();
  // Both pointers are needed, since the size is an input that selects the list and count is the
  // output.
  HX_REQUIRE(size && count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumFrameRate(const _HX_tSize* size, uint32_t, float* rate) {
  HX_ENGINE();
  HX_REQUIRE(size && rate);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumFrameFormats(uint32_t* formats, uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(formats && count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureFrameFormat(uint32_t* format) {
  HX_ENGINE();
  HX_REQUIRE(format);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureFrameFormat(uint32_t) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureFrameSize(_HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureFrameSize(const _HX_tSize*) {
  // The size is not looked at, so null gets 2 here, while the getter above answers 3 for it.
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureFrameRate(float* rate) {
  HX_ENGINE();
  HX_REQUIRE(rate);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureFrameRate(float) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureRender(_HXVideo_tPreviewRender* render) {
  HX_ENGINE();
  HX_REQUIRE(render);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureRender(const _HXVideo_tPreviewRender*) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetImagePreprocessParam(const _HXVideo_tPreprocessParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetImagePreprocessParam(_HXVideo_tPreprocessParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_IsPTZSupported(void) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_UpdatePTZ(int32_t, int32_t, int32_t) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_ShowCameraConfigDlg(void*) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCodecsCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCodecParams(uint32_t, _HXVideo_tCodecParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetDeviceListChangeCallback(HX_DeviceListCallback callback, void* user) {
  HX_ENGINE();
  // Goes to the notifications object and not to a video engine, so it can succeed where the
  // capture calls around it answer 2. A null callback is passed on as it is.
  engine->GetNotifications()->SetVideoDeviceListCallback(callback, user);
  return HX_OK;
}

// ---- video sources and cameras ------------------------------------------

HX_RESULT HXVideoSource_GetNext(void** handle, char* buffer, uint32_t) {
  return NextObject(handle, buffer, HX_OBJ_VIDEO_SOURCE);
}

HX_RESULT HXCamera_GetNext(void** handle, char* buffer, uint32_t) { return NextObject(handle, buffer, HX_OBJ_CAMERA); }

HX_RESULT HXVideoSource_SetDefault(void* source) {
  HX_ENGINE();
  tObjectRef ref;
  // A bad handle gives 3 and one that names a source gives 2, so the code tells the caller which
  // of the two was the case.
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_GetDefault(void** source) {
  HX_ENGINE();
  HX_REQUIRE(source);
  // *source is left unwritten, so it must not be read after this result.
  return HX_E_FAIL;  // no default source
}

HX_RESULT HXVideoSource_GetFromChannel(void* channel, void** source) {
  // The channel is still checked in full, so a wrong handle gives 4 and a right one gives 1.
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(source);
  return HX_E_FAIL;
}

HX_RESULT HXVideoSource_GetFrameSize(void* source, _HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_SetFrameSize(void* source, const _HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_IsRunning(void* source, uint8_t* running) {
  HX_ENGINE();
  // Needed before the store that follows. *running then reads 0 even if the source handle is bad,
  // but without an engine it is not written at all.
  HX_REQUIRE(running);
  *running = 0;
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_SetAutoChange(uint8_t) {
  HX_ENGINE();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_Link(void* source, void* channel) {
  // The channel is judged before the source: with both handles wrong the caller gets 4, not 3.
  HX_VIDEO_CHANNEL(channel);
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_Unlink(void* channel) {
  HX_VIDEO_CHANNEL(channel);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_SetChannelToDefault(void* channel) {
  HX_VIDEO_CHANNEL(channel);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXCamera_Start(void* camera) {
  HX_ENGINE();
  tObjectRef ref;
  // ref is declared after the frame, so its reference is given up while the engine lock is still
  // held.
  if (FindObject(engine, camera, HX_OBJ_CAMERA, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXCamera_Stop(void* camera) {
  HX_ENGINE();
  tObjectRef ref;
  if (FindObject(engine, camera, HX_OBJ_CAMERA, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXCamera_Delete(void* camera) {
  HX_ENGINE();
  tObjectRef ref;
  if (FindObject(engine, camera, HX_OBJ_CAMERA, &ref)) return HX_E_BAD_ARGUMENT;
  HX_NO_VIDEO_ENGINE;
}

// ---- renderers ----------------------------------------------------------

HX_RESULT HXVideoRender_GetCaps(uint32_t* caps) {
  // The answer is a fixed mask with bits 20 and 21 set, and it needs an engine but no renderer.
  HX_ENGINE();
  HX_REQUIRE(caps);
  *caps = 0x300000;
  return HX_OK;
}

HX_RESULT HXVideoRender_Create(const _HXVideoRender_Settings* settings, void** render) {
  HX_ENGINE();
  // Null pointers give 3 and valid ones 1; *render is not written in either case.
  HX_REQUIRE(settings && render);
  return HX_E_FAIL;  // no renderer can be made without the video engine
}

// Opens the frame and resolves a render handle, keeping it referenced in ref_ until the function
// returns. It declares variables, so it can stand once per function and at its top level.
// Functions with required pointers spell these steps out, to put the pointer test ahead of the
// lookup.
#define HX_RENDER(h)                                                         \
  HX_ENGINE();                                                               \
  tObjectRef ref_;                                                           \
  if (FindObject(engine, h, HX_OBJ_RENDER, &ref_)) return HX_E_BAD_ARGUMENT

HX_RESULT HXVideoRender_Destroy(void* render) {
  HX_RENDER(render);
  // ref_ keeps the object alive while it is being closed. On return ref_ goes first, then the
  // lock, and only then do waits handed over during Close run. A render callback that itself needs
  // the engine lock can therefore finish instead of blocking against this thread.
  tRegisteredObject::Close(ref_.Get());
  return HX_OK;
}

HX_RESULT HXVideoRender_Find(void*) {
  // The argument is ignored, so HX_OK says that an engine exists and nothing about the handle.
  HX_ENGINE();
  return HX_OK;
}

HX_RESULT HXVideoRender_GetParams(void* render, _HXVideoRender_Params* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  // Reached with a valid render; params is left unwritten.
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetParams(void* render, const _HXVideoRender_Params* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_GetStreamsCount(void* render, uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_GetStreams(void* render, _HXVideoRender_tStreamParams* streams, uint32_t* count) {
  HX_ENGINE();
  // Both pointers are required, even for a caller that wants just the number of streams.
  HX_REQUIRE(streams && count);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_AddStream(void* render, const _HXVideoRender_tStreamParams* stream) {
  HX_ENGINE();
  HX_REQUIRE(stream);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetStream(void* render, const _HXVideoRender_tStreamParams* stream, uint32_t) {
  HX_ENGINE();
  HX_REQUIRE(stream);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_RemoveStream(void* render, void*, uint64_t) {
  HX_RENDER(render);
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_CustomStreamFrame(void* render, const _HXVideoRender_tStreamParams* stream,
                                          const _HX_tImage* frame) {
  HX_ENGINE();
  // Stream and frame are tested for null but their contents are never read here.
  HX_REQUIRE(stream && frame);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetLayout(void* render, void* channel, _HXVideoRender_teLayoutType) {
  HX_RENDER(render);
  // A null channel is accepted without a lookup. The render was resolved first, so a bad render
  // gives 3 even if the channel is unknown too.
  if (channel && !engine->FindChannel(hx::Handle(channel))) return HX_E_NO_CHANNEL;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetCustomLayout(void*) {
  // The argument is not examined; any call made while an engine exists succeeds.
  HX_ENGINE();
  return HX_OK;
}

HX_RESULT HXVideoRender_IsLayoutManagerEnabled(void* render, uint8_t* enabled) {
  HX_ENGINE();
  HX_REQUIRE(enabled);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  // *enabled is not set to a default, unlike *running in HXVideoSource_IsRunning.
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_DrawImage(void*) {
  HX_ENGINE();
  return HX_E_NOT_SUPPORTED;
}

HX_RESULT HXVideoRender_GetDeviceContext(void* record, void** context) {
  HX_ENGINE();
  // Must come before the lookup, which reads through record.
  HX_REQUIRE(record && context);
  tObjectRef ref;
  // The render handle is taken from the first pointer-sized field of record, so callers pass the
  // address of a record that starts with the handle, not the handle itself.
  if (FindObject(engine, *static_cast<void**>(record), HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_ReleaseDeviceContext(void* record, void*) {
  HX_ENGINE();
  HX_REQUIRE(record);
  tObjectRef ref;
  // Reads the handle from the start of record in the same way; the context argument is ignored and
  // may be null.
  if (FindObject(engine, *static_cast<void**>(record), HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

}  // extern "C"
