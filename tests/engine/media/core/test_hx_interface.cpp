// The C interface's frame over every function: 2 without an engine, 3 for a
// missing required pointer, 4 (3 for registry objects) for a handle that
// names nothing; and the engine-wide functions.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/temp_folder.h"

namespace {

// Bits that say which checks a function is subject to. The table tests choose their entries and
// the expected answer from them, so a wrong bit either fails a test or silently leaves a function
// out of one.
enum : uint32_t {
  // An unknown handle must be answered with HX_E_NO_CHANNEL.
  kChannel = 1,   // first argument a channel handle
  // Goes together with kChannel. Such a function must also refuse the handle of an existing voice
  // channel. HXVideo_DeleteChannel is listed without this bit, so that extra check passes it by.
  kVideo = 2,     // needs a video channel (none can be made without the video engine)
  // Set when a null for the P arguments must be answered with HX_E_BAD_ARGUMENT. Pointers that may
  // be null are written as a plain nullptr in the entry and do not earn the bit.
  kPointer = 4,   // has a required pointer
  // An unknown handle must be answered with HX_E_BAD_ARGUMENT, where a channel function would say
  // HX_E_NO_CHANNEL.
  kRegistry = 8,  // first argument a registry handle
  kFree = 16,     // needs no engine
};

// What a test hands to an entry: the handle to use for H, and whether the P arguments are real
// storage or null.
struct tArgs {
  void* handle;
  // Nulls all P arguments of a call together, so a function with two required pointers is tried
  // with both missing, not with each in turn.
  bool nullPointers;
  template <class T = void>
  T* p() const {
    // The buffer is static inside a template, so there is one for each T. Two P arguments of the
    // same type in one call share their storage, as the two ports of HXVoice_GetUDPReceiver do.
    // The alignment lets the bytes serve as any of the interface's records.
    alignas(16) static unsigned char buffer[1 << 16];
    // Clearing at each use keeps what one call wrote from becoming the input of the next. Only the
    // first 4096 of the 65536 bytes are cleared, so a type larger than that would not start out
    // zeroed.
    memset(buffer, 0, 4096);
    return nullPointers ? nullptr : reinterpret_cast<T*>(buffer);
  }
};

// One function of the interface with fixed arguments. The name is there for the failure messages,
// since the loops would otherwise not show which function gave the wrong answer.
struct tEntry {
  const char* name;
  uint32_t traits;
  std::function<HX_RESULT(const tArgs&)> call;
};

// Builds one table row. The name is turned into text, and the body is pasted into a lambda whose
// parameter must be called a, because H and P refer to it. The cast to void keeps bodies that use
// neither from raising an unused parameter warning. Commas in a body are fine inside parentheses,
// but a bare one would split the macro's arguments.
#define E(name, traits, body) {#name, traits, [](const tArgs& a) -> HX_RESULT { (void)a; return body; }}
#define H a.handle
// P() with nothing between the parentheses becomes a.p<>() and so a void pointer. Some entries
// cast that to a handler or hook type: the address is then data, not code, and serves only because
// the call is refused before anything could be called through it.
#define P(T) a.p<T>()

// The rows are built once, on the first call, and shared by the tests. Each table test expects a
// refusal from every call it makes, so the rows need no valid contents behind their pointers and
// no particular order. A new row must have traits that keep this true, since a call that got
// through would run on a zeroed buffer.
const std::vector<tEntry>& Table() {
  static const std::vector<tEntry> table = {
      E(HX_GetVersion, kPointer, HX_GetVersion(P(char), 16)),
      E(HX_GetSampleTrace, kPointer, HX_GetSampleTrace(P(uint8_t))),
      E(HX_SetSampleTrace, 0, HX_SetSampleTrace(0)),
      E(HX_SetNotificationHandler, 0, HX_SetNotificationHandler(nullptr, nullptr)),
      E(HXVoice_GetWexlanaParams, kPointer, HXVoice_GetWexlanaParams(P(_HXVoice_tWexlanaParams))),
      E(HXVoice_SetWexlanaParams, kPointer, HXVoice_SetWexlanaParams(P(_HXVoice_tWexlanaParams))),
      E(HXVoice_EnumAudioInterfaces, kPointer, HXVoice_EnumAudioInterfaces(P(uint32_t), nullptr, 0)),
      E(HXVoice_GetAudioInterfaceType, kPointer, HXVoice_GetAudioInterfaceType(P(uint32_t))),
      E(HXVoice_SetAudioInterfaceType, 0, HXVoice_SetAudioInterfaceType(6)),
      E(HXVoice_EnumInputDevices, 0, HXVoice_EnumInputDevices(0, nullptr, 0, nullptr)),
      E(HXVoice_EnumOutputDevices, 0, HXVoice_EnumOutputDevices(0, nullptr, 0, nullptr)),
      E(HXVoice_GetInputDevice, 0, HXVoice_GetInputDevice(nullptr, 0, nullptr)),
      E(HXVoice_GetOutputDevice, 0, HXVoice_GetOutputDevice(nullptr, 0, nullptr)),
      E(HXVoice_SetInputDevice, kPointer, HXVoice_SetInputDevice(P(char))),
      E(HXVoice_SetOutputDevice, kPointer, HXVoice_SetOutputDevice(P(char))),
      E(HXVoice_GetDefaultInputDevice, 0, HXVoice_GetDefaultInputDevice(nullptr, 0, nullptr)),
      E(HXVoice_GetDefaultOutputDevice, 0, HXVoice_GetDefaultOutputDevice(nullptr, 0, nullptr)),
      E(HXVoice_SetDeviceListChangeCallback, 0, HXVoice_SetDeviceListChangeCallback(nullptr, nullptr)),
      E(HXVoice_GetMicLevel, kPointer, HXVoice_GetMicLevel(P(int16_t))),
      E(HXVoice_GetSpeakerLevel, kPointer, HXVoice_GetSpeakerLevel(P(int16_t))),
      E(HXVoice_GetDeviceCaps, kPointer, HXVoice_GetDeviceCaps(P(uint32_t))),
      E(HXVoice_GetAdvControlCount, kPointer, HXVoice_GetAdvControlCount(1, P(uint32_t))),
      E(HXVoice_GetAdvControlName, kPointer, HXVoice_GetAdvControlName(1, 0, P(char), 16)),
      E(HXVoice_GetAdvControlValue, kPointer, HXVoice_GetAdvControlValue(1, 0, P(int32_t))),
      E(HXVoice_SetAdvControlValue, 0, HXVoice_SetAdvControlValue(1, 0, 0)),
      E(HXVoice_GetAudioParams, kPointer, HXVoice_GetAudioParams(P(_HXVoice_tAudioParams))),
      E(HXVoice_SetAudioParams, kPointer, HXVoice_SetAudioParams(P(_HXVoice_tAudioParams))),
      E(HXVoice_GetAudioState, kPointer, HXVoice_GetAudioState(P(_HXVoice_tAudioState))),
      E(HXVoice_GetMicMute, kPointer, HXVoice_GetMicMute(P(uint8_t))),
      E(HXVoice_SetMicMute, 0, HXVoice_SetMicMute(0)),
      E(HXVoice_GetSpeakerMute, kPointer, HXVoice_GetSpeakerMute(P(uint8_t))),
      E(HXVoice_SetSpeakerMute, 0, HXVoice_SetSpeakerMute(0)),
      E(HXVoice_GetMicGain, kPointer, HXVoice_GetMicGain(P(uint16_t))),
      E(HXVoice_SetMicGain, 0, HXVoice_SetMicGain(100)),
      E(HXVoice_GetSpeakerGain, kPointer, HXVoice_GetSpeakerGain(P(uint16_t))),
      E(HXVoice_SetSpeakerGain, 0, HXVoice_SetSpeakerGain(100)),
      E(HXVoice_GetRecordingLine, kPointer, HXVoice_GetRecordingLine(P(int32_t))),
      E(HXVoice_SetRecordingLine, 0, HXVoice_SetRecordingLine(0)),
      E(HXVoice_GetCodecsCount, kPointer, HXVoice_GetCodecsCount(P(uint32_t))),
      E(HXVoice_GetCodecParams, kPointer, HXVoice_GetCodecParams(0, P(_HXVoice_tCodecParams))),
      E(HXVoice_EnumCodecBitrates, kPointer, HXVoice_EnumCodecBitrates(0, P(uint32_t), nullptr, 0)),
      E(HXVoice_StartMicAutoDetect, kPointer, HXVoice_StartMicAutoDetect(P(_HXVoice_tMicAutoDetectCallbacks))),
      E(HXVoice_StopMicAutoDetect, 0, HXVoice_StopMicAutoDetect()),
      E(HXVoice_IsMicAutoDetectRunning, kPointer, HXVoice_IsMicAutoDetectRunning(P(uint8_t))),
      E(HXVoice_GetMicAutoDetectResult, kPointer, HXVoice_GetMicAutoDetectResult(P(_HXVoice_tMicAutoDetectResult))),
      E(HXVoice_GetMicAutoDetectChannel, 0, HXVoice_GetMicAutoDetectChannel(0, nullptr, nullptr)),
      E(HXVoiceChanger_SetParams, kPointer, HXVoiceChanger_SetParams(P(_HXVoiceChanger_tParams))),
      E(HXVoiceChanger_GetParams, kPointer, HXVoiceChanger_GetParams(P(_HXVoiceChanger_tParams))),
      E(HXVoice_GetArsProfileCount, kPointer, HXVoice_GetArsProfileCount(P(uint32_t))),
      E(HXVoice_EnumArsProfile, kPointer, HXVoice_EnumArsProfile(P(uint32_t), P(uint32_t), 0)),
      E(HXVoice_CreateChannel, kPointer, HXVoice_CreateChannel(P(void*))),
      // Voice channels.
      E(HXVoice_DeleteChannel, kChannel, HXVoice_DeleteChannel(H)),
      E(HXVoice_StartChannel, kChannel | kPointer, HXVoice_StartChannel(H, P(_HXVoice_tStartParams))),
      E(HXVoice_StopChannel, kChannel, HXVoice_StopChannel(H)),
      E(HXVoice_PushMediaPacket, kChannel | kPointer, HXVoice_PushMediaPacket(H, 0, P(), 12)),
      E(HXVoice_GetParticipantCount, kChannel | kPointer, HXVoice_GetParticipantCount(H, P(uint32_t))),
      E(HXVoice_EnumParticipants, kChannel | kPointer, HXVoice_EnumParticipants(H, P(uint32_t), nullptr, 0)),
      E(HXVoice_GetDecoderPayload, kChannel | kPointer, HXVoice_GetDecoderPayload(H, P(char), P(uint8_t))),
      E(HXVoice_SetDecoderPayload, kChannel | kPointer, HXVoice_SetDecoderPayload(H, P(char), 0)),
      E(HXVoice_GetEncoderParams, kChannel | kPointer, HXVoice_GetEncoderParams(H, P(_HXVoice_tCodecParams))),
      E(HXVoice_SetEncoderParams, kChannel | kPointer, HXVoice_SetEncoderParams(H, P(_HXVoice_tCodecParams))),
      E(HXVoice_SetEncryption, kChannel, HXVoice_SetEncryption(H, 0)),
      E(HXVoice_GetEncryption, kChannel | kPointer, HXVoice_GetEncryption(H, P(uint8_t))),
      E(HXVoice_SetSRTPParams, kChannel, HXVoice_SetSRTPParams(H, nullptr, nullptr)),
      E(HXVoice_AllocUDPReceiver, kChannel, HXVoice_AllocUDPReceiver(H, nullptr, 0, 0, 0, 0, 0)),
      E(HXVoice_GetUDPReceiver, kChannel | kPointer, HXVoice_GetUDPReceiver(H, P(uint16_t), P(uint16_t))),
      E(HXVoice_ReleaseUDPReceiver, kChannel, HXVoice_ReleaseUDPReceiver(H)),
      E(HXVoice_GetAlarmParams, kChannel | kPointer, HXVoice_GetAlarmParams(H, P(_HX_tAlarmParams))),
      E(HXVoice_SetAlarmParams, kChannel | kPointer, HXVoice_SetAlarmParams(H, P(_HX_tAlarmParams))),
      E(HXVoice_SetMute, kChannel, HXVoice_SetMute(H, 0)),
      E(HXVoice_GetMute, kChannel | kPointer, HXVoice_GetMute(H, P(uint8_t))),
      E(HXVoice_SetHold, kChannel, HXVoice_SetHold(H, 0)),
      E(HXVoice_GetHold, kChannel | kPointer, HXVoice_GetHold(H, P(uint8_t))),
      E(HXVoice_SetRTPTimestamp, kChannel, HXVoice_SetRTPTimestamp(H, 0)),
      E(HXVoice_GetPlayoutTime, kChannel | kPointer, HXVoice_GetPlayoutTime(H, 0, P(uint32_t), nullptr, nullptr, nullptr)),
      E(HXVoice_SetPlayoutNotifyHandler, kChannel, HXVoice_SetPlayoutNotifyHandler(H, nullptr, nullptr)),
      E(HXVoice_GetChannelAudioParams, kChannel | kPointer, HXVoice_GetChannelAudioParams(H, P(_HX_tChannelAudioParams))),
      E(HXVoice_SetChannelAudioParams, kChannel | kPointer, HXVoice_SetChannelAudioParams(H, P(_HX_tChannelAudioParams))),
      E(HXVoice_GetDecodeSettings, kChannel | kPointer, HXVoice_GetDecodeSettings(H, P(_HXVoice_tDecodeSettings))),
      E(HXVoice_SetDecodeSettings, kChannel | kPointer, HXVoice_SetDecodeSettings(H, P(_HXVoice_tDecodeSettings))),
      E(HXVoice_GetMixing, kChannel | kPointer, HXVoice_GetMixing(H, P(uint8_t))),
      E(HXVoice_SetMixing, kChannel, HXVoice_SetMixing(H, 0)),
      E(HXVoice_GetIncomingStatistics, kChannel, HXVoice_GetIncomingStatistics(H, 0, nullptr)),
      E(HXVoice_ResetIncomingStatistics, kChannel, HXVoice_ResetIncomingStatistics(H, 0)),
      E(HXVoice_GetArsParams, kChannel | kPointer, HXVoice_GetArsParams(H, P(_HX_tArsParams))),
      E(HXVoice_SetArsParams, kChannel | kPointer, HXVoice_SetArsParams(H, P(_HX_tArsParams))),
      E(HXVoice_RegisterCodec, kChannel | kPointer, HXVoice_RegisterCodec(H, P(tsExternalCodec), nullptr)),
      E(HXVoice_UnregisterCodec, kChannel | kPointer, HXVoice_UnregisterCodec(H, P(tsExternalCodec), nullptr)),
      E(HXVoice_GetChannelCallback, kChannel | kPointer, HXVoice_GetChannelCallback(H, P(_HX_tChannelCallback))),
      E(HXVoice_SetChannelCallback, kChannel, HXVoice_SetChannelCallback(H, nullptr)),
      E(HXVoice_PushDTMFString, kChannel | kPointer, HXVoice_PushDTMFString(H, P(char), 100)),
      E(HXVoice_PushDTMFEvent, kChannel, HXVoice_PushDTMFEvent(H, 1, 100)),
      E(HXVoice_StartDTMFEvent, kChannel, HXVoice_StartDTMFEvent(H, 1)),
      E(HXVoice_StopDTMFEvent, kChannel, HXVoice_StopDTMFEvent(H)),
      E(HXVoice_GetDTMFParams, kChannel | kPointer, HXVoice_GetDTMFParams(H, P(_HX_tDTMFParams))),
      E(HXVoice_SetDTMFParams, kChannel | kPointer, HXVoice_SetDTMFParams(H, P(_HX_tDTMFParams))),
      E(HXVoice_SetDTMFDecoderCallback, kChannel, HXVoice_SetDTMFDecoderCallback(nullptr, H, nullptr)),
      E(HXVoice_GetRTCPParams, kChannel | kPointer, HXVoice_GetRTCPParams(H, P(char))),
      E(HXVoice_SetRTCPParams, kChannel | kPointer, HXVoice_SetRTCPParams(H, P(char))),
      E(HXVoice_GetRemoteRTCPParams, kChannel | kPointer, HXVoice_GetRemoteRTCPParams(H, 0, P(char))),
      E(HXVoice_GetRTPPayloadMapping, kChannel, HXVoice_GetRTPPayloadMapping(H, nullptr, nullptr, nullptr, nullptr)),
      E(HXVoice_SetRTPPayloadMapping, kChannel, HXVoice_SetRTPPayloadMapping(H, nullptr, 0, nullptr, 0)),
      E(HXVoice_SetBRTPRecording, kChannel, HXVoice_SetBRTPRecording(H, nullptr)),
      // Video, engine-wide.
      E(HXVideo_CreateChannel, kPointer, HXVideo_CreateChannel(P(void*))),
      E(HXVideo_GetArsProfileCount, kPointer, HXVideo_GetArsProfileCount(P(uint32_t))),
      E(HXVideo_EnumArsProfile, kPointer, HXVideo_EnumArsProfile(P(uint32_t), P(uint32_t), 0)),
      E(HXVideo_GetDeviceCount, kPointer, HXVideo_GetDeviceCount(P(uint32_t))),
      E(HXVideo_EnumCaptureDevices, kPointer, HXVideo_EnumCaptureDevices(0, P(char), 16, nullptr)),
      E(HXVideo_GetCaptureDevice, kPointer, HXVideo_GetCaptureDevice(P(char), 16, nullptr)),
      E(HXVideo_SetCaptureDevice, kPointer, HXVideo_SetCaptureDevice(P(char))),
      E(HXVideo_SetCaptureDeviceInputCallback, kPointer, HXVideo_SetCaptureDeviceInputCallback(P(char), nullptr, nullptr)),
      E(HXVideo_SetCaptureState, 0, HXVideo_SetCaptureState(0)),
      E(HXVideo_GetCaptureState, kPointer, HXVideo_GetCaptureState(P(uint8_t))),
      E(HXVideo_GetFrameSizeCount, kPointer, HXVideo_GetFrameSizeCount(P(uint32_t))),
      E(HXVideo_EnumFrameSize, kPointer, HXVideo_EnumFrameSize(0, P(_HX_tSize))),
      E(HXVideo_GetFrameRateCount, kPointer, HXVideo_GetFrameRateCount(P(_HX_tSize), P(uint32_t))),
      E(HXVideo_EnumFrameRate, kPointer, HXVideo_EnumFrameRate(P(_HX_tSize), 0, P(float))),
      E(HXVideo_EnumFrameFormats, kPointer, HXVideo_EnumFrameFormats(P(uint32_t), P(uint32_t))),
      E(HXVideo_GetCaptureFrameFormat, kPointer, HXVideo_GetCaptureFrameFormat(P(uint32_t))),
      E(HXVideo_SetCaptureFrameFormat, 0, HXVideo_SetCaptureFrameFormat(0)),
      E(HXVideo_GetCaptureFrameSize, kPointer, HXVideo_GetCaptureFrameSize(P(_HX_tSize))),
      E(HXVideo_SetCaptureFrameSize, 0, HXVideo_SetCaptureFrameSize(nullptr)),
      E(HXVideo_GetCaptureFrameRate, kPointer, HXVideo_GetCaptureFrameRate(P(float))),
      E(HXVideo_SetCaptureFrameRate, 0, HXVideo_SetCaptureFrameRate(15)),
      E(HXVideo_GetCaptureRender, kPointer, HXVideo_GetCaptureRender(P(_HXVideo_tPreviewRender))),
      E(HXVideo_SetCaptureRender, 0, HXVideo_SetCaptureRender(nullptr)),
      E(HXVideo_SetImagePreprocessParam, kPointer, HXVideo_SetImagePreprocessParam(P(_HXVideo_tImagePreprocessParams))),
      E(HXVideo_GetImagePreprocessParam, kPointer, HXVideo_GetImagePreprocessParam(P(_HXVideo_tImagePreprocessParams))),
      E(HXVideo_IsPTZSupported, 0, HXVideo_IsPTZSupported()),
      E(HXVideo_UpdatePTZ, 0, HXVideo_UpdatePTZ(0, 0, 0)),
      E(HXVideo_ShowCameraConfigDlg, 0, HXVideo_ShowCameraConfigDlg(nullptr)),
      E(HXVideo_GetCodecsCount, kPointer, HXVideo_GetCodecsCount(P(uint32_t))),
      E(HXVideo_GetCodecParams, kPointer, HXVideo_GetCodecParams(0, P(_HXVideo_tCodecParams))),
      E(HXVideo_SetDeviceListChangeCallback, 0, HXVideo_SetDeviceListChangeCallback(nullptr, nullptr)),
      E(HXVideo_VideoDataHook_Register, kPointer, HXVideo_VideoDataHook_Register(nullptr, 1, reinterpret_cast<HX_VideoDataHook>(P()), nullptr)),
      E(HXVideo_VideoDataHook_Unregister, kPointer, HXVideo_VideoDataHook_Unregister(nullptr, 1, reinterpret_cast<HX_VideoDataHook>(P()), nullptr)),
      // Video channels.
      E(HXVideo_DeleteChannel, kChannel, HXVideo_DeleteChannel(H)),
      E(HXVideo_StartChannel, kChannel | kVideo | kPointer, HXVideo_StartChannel(H, P(_HXVideo_tStartParams))),
      E(HXVideo_StopChannel, kChannel | kVideo, HXVideo_StopChannel(H)),
      E(HXVideo_PushMediaPacket, kChannel | kVideo | kPointer, HXVideo_PushMediaPacket(H, 0, P(), 12)),
      E(HXVideo_GetParticipantCount, kChannel | kVideo | kPointer, HXVideo_GetParticipantCount(H, P(uint32_t))),
      E(HXVideo_EnumParticipants, kChannel | kVideo | kPointer, HXVideo_EnumParticipants(H, P(uint32_t), nullptr, 0)),
      E(HXVideo_GetDecoderPayload, kChannel | kVideo | kPointer, HXVideo_GetDecoderPayload(H, P(char), P(uint8_t))),
      E(HXVideo_SetDecoderPayload, kChannel | kVideo | kPointer, HXVideo_SetDecoderPayload(H, P(char), 0)),
      E(HXVideo_GetEncoderParams, kChannel | kVideo | kPointer, HXVideo_GetEncoderParams(H, P(_HXVideo_tEncoderParams))),
      E(HXVideo_SetEncoderParams, kChannel | kVideo | kPointer, HXVideo_SetEncoderParams(H, P(_HXVideo_tEncoderParams))),
      E(HXVideo_SetEncryption, kChannel | kVideo, HXVideo_SetEncryption(H, 0)),
      E(HXVideo_GetEncryption, kChannel | kVideo | kPointer, HXVideo_GetEncryption(H, P(uint8_t))),
      E(HXVideo_SetSRTPParams, kChannel | kVideo, HXVideo_SetSRTPParams(H, nullptr, nullptr)),
      E(HXVideo_AllocUDPReceiver, kChannel | kVideo, HXVideo_AllocUDPReceiver(H, nullptr, 0, 0, 0, 0, 0)),
      E(HXVideo_GetUDPReceiver, kChannel | kVideo | kPointer, HXVideo_GetUDPReceiver(H, P(uint16_t), P(uint16_t))),
      E(HXVideo_ReleaseUDPReceiver, kChannel | kVideo, HXVideo_ReleaseUDPReceiver(H)),
      E(HXVideo_GetAlarmParams, kChannel | kVideo | kPointer, HXVideo_GetAlarmParams(H, P(_HX_tAlarmParams))),
      E(HXVideo_SetAlarmParams, kChannel | kVideo | kPointer, HXVideo_SetAlarmParams(H, P(_HX_tAlarmParams))),
      E(HXVideo_SetMute, kChannel | kVideo, HXVideo_SetMute(H, 0)),
      E(HXVideo_GetMute, kChannel | kVideo | kPointer, HXVideo_GetMute(H, P(uint8_t))),
      E(HXVideo_SetHold, kChannel | kVideo, HXVideo_SetHold(H, 0)),
      E(HXVideo_GetHold, kChannel | kVideo | kPointer, HXVideo_GetHold(H, P(uint8_t))),
      E(HXVideo_ResetIncomingStatistics, kChannel | kVideo, HXVideo_ResetIncomingStatistics(H, 0)),
      E(HXVideo_GetChannelCallback, kChannel | kVideo | kPointer, HXVideo_GetChannelCallback(H, P(_HX_tChannelCallback))),
      E(HXVideo_SetChannelCallback, kChannel | kVideo, HXVideo_SetChannelCallback(H, nullptr)),
      E(HXVideo_GetRTCPParams, kChannel | kVideo | kPointer, HXVideo_GetRTCPParams(H, P(char))),
      E(HXVideo_SetRTCPParams, kChannel | kVideo | kPointer, HXVideo_SetRTCPParams(H, P(char))),
      E(HXVideo_GetRemoteRTCPParams, kChannel | kVideo | kPointer, HXVideo_GetRemoteRTCPParams(H, 0, P(char))),
      E(HXVideo_GetRTPPayloadMapping, kChannel | kVideo, HXVideo_GetRTPPayloadMapping(H, nullptr, nullptr, nullptr, nullptr)),
      E(HXVideo_SetRTPPayloadMapping, kChannel | kVideo, HXVideo_SetRTPPayloadMapping(H, nullptr, 0, nullptr, 0)),
      E(HXVideo_SetBRTPRecording, kChannel | kVideo, HXVideo_SetBRTPRecording(H, nullptr)),
      E(HXVideo_SendKeyFrame, kChannel | kVideo, HXVideo_SendKeyFrame(H)),
      E(HXVideo_GetDecodeSettings, kChannel | kVideo | kPointer, HXVideo_GetDecodeSettings(H, 0, P(_HXVideo_tDecodeSettings))),
      E(HXVideo_SetDecodeSettings, kChannel | kVideo | kPointer, HXVideo_SetDecodeSettings(H, 0, P(_HXVideo_tDecodeSettings))),
      E(HXVideo_GetRenderParams, kChannel | kVideo | kPointer, HXVideo_GetRenderParams(H, 0, P(_HXVideo_tRenderParams))),
      E(HXVideo_SetRenderParams, kChannel | kVideo, HXVideo_SetRenderParams(H, 0, nullptr)),
      E(HXVideo_GetIncomingStatistics, kChannel | kVideo | kPointer, HXVideo_GetIncomingStatistics(H, 0, P(_HX_tIncomingStatistics))),
      E(HXVideo_GetAudioSync, kChannel | kVideo | kPointer, HXVideo_GetAudioSync(H, P(void*))),
      E(HXVideo_SetAudioSync, kChannel | kVideo, HXVideo_SetAudioSync(H, nullptr)),
      E(HXVideo_GetArsParams, kChannel | kVideo | kPointer, HXVideo_GetArsParams(H, P(_HX_tArsParams))),
      E(HXVideo_SetArsParams, kChannel | kVideo | kPointer, HXVideo_SetArsParams(H, P(_HX_tArsParams))),
      E(HXVideo_RegisterCodec, kChannel | kVideo | kPointer, HXVideo_RegisterCodec(H, P(_HXVideo_tCodecRegistration))),
      E(HXVideo_UnregisterCodec, kChannel | kVideo | kPointer, HXVideo_UnregisterCodec(H, P(char), nullptr)),
      E(HXVideo_SetVideoRender, kChannel | kVideo, HXVideo_SetVideoRender(H, nullptr)),
      E(HXVideo_GetVideoRender, kChannel | kVideo | kPointer, HXVideo_GetVideoRender(H, P(_HXVideo_tRenderParams))),
      E(HXVideoSource_GetFromChannel, kChannel | kVideo | kPointer, HXVideoSource_GetFromChannel(H, P(void*))),
      E(HXVideoSource_Unlink, kChannel | kVideo, HXVideoSource_Unlink(H)),
      E(HXVideoSource_SetChannelToDefault, kChannel | kVideo, HXVideoSource_SetChannelToDefault(H)),
      // Registry objects.
      E(HXVideoSource_GetNext, kPointer, HXVideoSource_GetNext(P(void*), P(char), 16)),
      E(HXCamera_GetNext, kPointer, HXCamera_GetNext(P(void*), P(char), 16)),
      E(HXVideoSource_SetDefault, kRegistry, HXVideoSource_SetDefault(H)),
      E(HXVideoSource_GetDefault, kPointer, HXVideoSource_GetDefault(P(void*))),
      E(HXVideoSource_GetFrameSize, kRegistry | kPointer, HXVideoSource_GetFrameSize(H, P(_HX_tSize))),
      E(HXVideoSource_SetFrameSize, kRegistry | kPointer, HXVideoSource_SetFrameSize(H, P(_HX_tSize))),
      E(HXVideoSource_IsRunning, kRegistry | kPointer, HXVideoSource_IsRunning(H, P(uint8_t))),
      E(HXVideoSource_SetAutoChange, 0, HXVideoSource_SetAutoChange(0)),
      E(HXCamera_Start, kRegistry, HXCamera_Start(H)),
      E(HXCamera_Stop, kRegistry, HXCamera_Stop(H)),
      E(HXCamera_Delete, kRegistry, HXCamera_Delete(H)),
      E(HXVideoRender_GetCaps, kPointer, HXVideoRender_GetCaps(P(uint32_t))),
      E(HXVideoRender_Create, kPointer, HXVideoRender_Create(P(_HXVideoRender_Settings), P(void*))),
      E(HXVideoRender_Destroy, kRegistry, HXVideoRender_Destroy(H)),
      E(HXVideoRender_Find, 0, HXVideoRender_Find(nullptr)),
      E(HXVideoRender_GetParams, kRegistry | kPointer, HXVideoRender_GetParams(H, P(_HXVideoRender_Params))),
      E(HXVideoRender_SetParams, kRegistry | kPointer, HXVideoRender_SetParams(H, P(_HXVideoRender_Params))),
      E(HXVideoRender_GetStreamsCount, kRegistry | kPointer, HXVideoRender_GetStreamsCount(H, P(uint32_t))),
      E(HXVideoRender_GetStreams, kRegistry | kPointer, HXVideoRender_GetStreams(H, P(_HXVideoRender_tStreamParams), P(uint32_t))),
      E(HXVideoRender_AddStream, kRegistry | kPointer, HXVideoRender_AddStream(H, P(_HXVideoRender_tStreamParams))),
      E(HXVideoRender_SetStream, kRegistry | kPointer, HXVideoRender_SetStream(H, P(_HXVideoRender_tStreamParams), 1)),
      E(HXVideoRender_RemoveStream, kRegistry, HXVideoRender_RemoveStream(H, nullptr, 0)),
      E(HXVideoRender_CustomStreamFrame, kRegistry | kPointer, HXVideoRender_CustomStreamFrame(H, P(_HXVideoRender_tStreamParams), P(_HX_tImage))),
      E(HXVideoRender_SetLayout, kRegistry, HXVideoRender_SetLayout(H, nullptr, 0)),
      E(HXVideoRender_SetCustomLayout, 0, HXVideoRender_SetCustomLayout(nullptr)),
      E(HXVideoRender_IsLayoutManagerEnabled, kRegistry | kPointer, HXVideoRender_IsLayoutManagerEnabled(H, P(uint8_t))),
      E(HXVideoRender_DrawImage, 0, HXVideoRender_DrawImage(nullptr)),
      E(HXVideoRender_GetDeviceContext, kPointer, HXVideoRender_GetDeviceContext(P(), P(void*))),
      E(HXVideoRender_ReleaseDeviceContext, kPointer, HXVideoRender_ReleaseDeviceContext(P(), nullptr)),
      // Conference, RTP, RTCP, application data, channel-level.
      E(HXConf_GetChannelParams, kChannel | kPointer, HXConf_GetChannelParams(H, P(_HXConf_tChannelParams))),
      E(HXConf_SetChannelParams, kChannel | kPointer, HXConf_SetChannelParams(H, P(_HXConf_tChannelParams))),
      E(HXConf_GetLocalInfo, kChannel | kPointer, HXConf_GetLocalInfo(H, P(_HXConf_tParticipantInfo))),
      E(HXConf_SetLocalInfo, kChannel | kPointer, HXConf_SetLocalInfo(H, P(_HXConf_tParticipantInfo))),
      E(HXConf_GetRemoteInfo, kChannel | kPointer, HXConf_GetRemoteInfo(H, P(_HXConf_tRemoteInfo))),
      E(HXConf_GetParticipantCount, kChannel | kPointer, HXConf_GetParticipantCount(H, P(uint32_t))),
      E(HXConf_EnumParticipants, kChannel | kPointer, HXConf_EnumParticipants(H, P(uint32_t), nullptr, 0)),
      E(HXConf_GetParticipantInfo, kChannel | kPointer, HXConf_GetParticipantInfo(H, 0, P(_HXConf_tParticipantInfo))),
      E(HXConf_GetParticipantInfoByLocalId, kChannel | kPointer, HXConf_GetParticipantInfoByLocalId(H, 0, P(_HXConf_tParticipantInfo))),
      E(HXConf_HideParticipant, kChannel, HXConf_HideParticipant(H, 0, 0)),
      E(HXConf_GetParticipantSSInfo, kChannel | kPointer, HXConf_GetParticipantSSInfo(H, 0, P(_HXConf_tParticipantSSInfo), P(uint32_t))),
      E(HX_RTP_GetChannelInfo, kChannel | kPointer, HX_RTP_GetChannelInfo(H, P(_HX_tChannelInfo))),
      E(HX_RTP_SetChannelInfo, kChannel | kPointer, HX_RTP_SetChannelInfo(H, P(_HX_tChannelInfo))),
      E(HX_RTP_GetParticipantInfo, kChannel | kPointer, HX_RTP_GetParticipantInfo(H, 0, P(_HX_tParticipantInfo))),
      E(HX_RTCP_GetChannelReport, kChannel | kPointer, HX_RTCP_GetChannelReport(H, P(_HX_tRTCPChannelReport))),
      E(HX_RTCP_GetParticipantReports, kChannel | kPointer, HX_RTCP_GetParticipantReports(H, 0, nullptr, nullptr, P(_HX_tRTCPReport))),
      E(HX_RTCP_XR_GetVoIPMetricsBlock, kChannel | kPointer, HX_RTCP_XR_GetVoIPMetricsBlock(H, 0, P(_HX_tVoIPMetrics), nullptr)),
      E(HX_RTCP_XR_ResetStatistics, kChannel, HX_RTCP_XR_ResetStatistics(H, 0)),
      E(HX_RTCP_GetTMMBR, kChannel | kPointer, HX_RTCP_GetTMMBR(H, 0, P(uint32_t), P(uint32_t))),
      E(HX_RTCP_SetTMMBR, kChannel, HX_RTCP_SetTMMBR(H, 0, 0, 0)),
      E(HXApp_RTPAddDataHandler, kChannel | kPointer, HXApp_RTPAddDataHandler(H, 100, reinterpret_cast<HX_AppRTPDataHandler>(P()), nullptr)),
      E(HXApp_RTPRemoveDataHandler, kChannel, HXApp_RTPRemoveDataHandler(H, 100)),
      E(HXApp_RTPSendData, kChannel | kPointer, HXApp_RTPSendData(H, P(_HX_tAppRTPPacket))),
      E(HXApp_RTCPSetHandler, kChannel, HXApp_RTCPSetHandler(H, nullptr, nullptr)),
      E(HXApp_RTCPSendData, kChannel | kPointer, HXApp_RTCPSendData(H, P(_HX_tAppRTCPPacket))),
      E(HX_SetDtlsParams, kChannel, HX_SetDtlsParams(H, 0, nullptr)),
      E(HX_GetDtlsLocalFingerprint, kChannel | kPointer, HX_GetDtlsLocalFingerprint(H, 0, P(char), 64, P(uint32_t))),
      E(HX_SetDtlsRemoteFingerprint, kChannel | kPointer, HX_SetDtlsRemoteFingerprint(H, 0, 3, P(char), 32)),
      E(HX_GetAutoFECParams, kChannel | kPointer, HX_GetAutoFECParams(H, P(_HX_tAutoFECParams))),
      E(HX_SetAutoFECParams, kChannel | kPointer, HX_SetAutoFECParams(H, P(_HX_tAutoFECParams))),
      E(HX_GetChannelTOS, kChannel | kPointer, HX_GetChannelTOS(H, P(uint32_t))),
      E(HX_SetChannelTOS, kChannel, HX_SetChannelTOS(H, 0)),
      E(HX_SetChannelQOS, kChannel, HX_SetChannelQOS(H, nullptr)),
      E(HX_GetChannelQOS, kChannel, HX_GetChannelQOS(H, nullptr)),
      E(HX_GetChannelStatistics, kChannel | kPointer, HX_GetChannelStatistics(H, P(_HX_tChannelStatistics), nullptr)),
      E(HX_GetParticipantStatistics, kChannel | kPointer, HX_GetParticipantStatistics(H, 0, P(_HX_tParticipantStatistics), nullptr)),
      E(HX_ResetChannelStatistics, kChannel, HX_ResetChannelStatistics(H)),
      E(HX_ResetParticipantStatistics, kChannel, HX_ResetParticipantStatistics(H, 0)),
      // Sounds, play video, CPU load control.
      E(HXPlaySound_StartEx, kPointer, HXPlaySound_StartEx(P(void*), P(tsPlaySoundParams))),
      E(HXPlaySound_Start, kPointer, HXPlaySound_Start(P(void*), P(_HXPlaySound_tSimpleParams), 0)),
      E(HXPlaySound_IsPlaying, kRegistry | kPointer, HXPlaySound_IsPlaying(H, P(uint8_t))),
      E(HXPlaySound_Stop, kRegistry, HXPlaySound_Stop(H)),
      E(HXPlaySound_GetParams, kRegistry | kPointer, HXPlaySound_GetParams(H, P(tsPlaySoundParams))),
      E(HXPlaySound_SetParams, kRegistry | kPointer, HXPlaySound_SetParams(H, P(tsPlaySoundParams))),
      E(HXRecordSound_StartEx, kPointer, HXRecordSound_StartEx(P(void*), P(tsRecordSoundParams))),
      E(HXRecordSound_Start, kPointer, HXRecordSound_Start(P(void*), P(_HXRecordSound_tSimpleParams))),
      E(HXRecordSound_IsStarted, kRegistry | kPointer, HXRecordSound_IsStarted(H, P(uint8_t))),
      E(HXRecordSound_Stop, kRegistry, HXRecordSound_Stop(H)),
      E(HXRecordSound_GetParams, kRegistry | kPointer, HXRecordSound_GetParams(H, P(tsRecordSoundParams))),
      E(HXRecordSound_SetParams, kRegistry | kPointer, HXRecordSound_SetParams(H, P(tsRecordSoundParams))),
      E(HXPlayVideo_Create, kPointer, HXPlayVideo_Create(P(char), P(void*))),
      E(HXPlayVideo_Play, kRegistry, HXPlayVideo_Play(H)),
      E(HXPlayVideo_Stop, kRegistry, HXPlayVideo_Stop(H)),
      E(HXPlayVideo_Delete, kRegistry, HXPlayVideo_Delete(H)),
      E(HXPlayVideo_Pause, kRegistry, HXPlayVideo_Pause(H)),
      E(HXPlayVideo_IsPlaying, kRegistry | kPointer, HXPlayVideo_IsPlaying(H, P(uint8_t))),
      E(HXPlayVideo_GetParams, kRegistry | kPointer, HXPlayVideo_GetParams(H, P(_HXPlayVideo_tParams))),
      E(HXPlayVideo_SetParams, kRegistry | kPointer, HXPlayVideo_SetParams(H, P(_HXPlayVideo_tParams))),
      E(HXPlayVideo_GetNext, kPointer, HXPlayVideo_GetNext(P(void*), P(char), 16)),
      E(HX_CPULC_SetParams, kPointer, HX_CPULC_SetParams(P(_HX_tCPULCParams))),
      E(HX_CPULC_GetParams, kPointer, HX_CPULC_GetParams(P(_HX_tCPULCParams))),
      E(HX_CPULC_GetState, kPointer, HX_CPULC_GetState(P(_HX_tCPULCState))),
  };
  return table;
}

// Channel handles count up from 1, so 0x7777 (30583) is far beyond what these tests create. It is
// not null, so a function has to look it up to find out that it names nothing, and it must not be
// dereferenced.
void* const kNothing = reinterpret_cast<void*>(uintptr_t(0x7777));

// Gives each test a virtual audio device and a log folder of its own. The engine is not started
// here: tests call HX_Init themselves, because several of them examine the time before it and
// after HX_Exit.
class HXInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is global to the process, so the one that was set is kept and put back in
    // TearDown. It is replaced before the test body can start an engine.
    previous = AudioHardware_SetBackend(&hw);
    // Setting the log folder must work without an engine, as none exists yet.
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
  }
  void TearDown() override {
    // The engine has to be closed while hw is still the backend and still alive, so this comes
    // before the backend is put back. A test that has already closed its engine is no problem: a
    // further HX_Exit also answers HX_OK.
    HX_Exit();
    AudioHardware_SetBackend(previous);
  }
  tVirtualAudioHardware hw;
  // Not owned; it is only handed back to AudioHardware_SetBackend.
  tiAudioHardware* previous = nullptr;
  // Its path is also what HX_GetLogPath must return in EngineWideFunctions.
  TempFolder logs;
};

TEST_F(HXInterface, EveryFunctionAnswersTwoBeforeInitAndAfterExit) {
  // The first round runs before any engine has existed, the second after a complete start and
  // stop, so state left behind by HX_Exit would show as a different answer.
  for (int round = 0; round < 2; ++round) {
    for (const tEntry& e : Table()) {
      if (e.traits & kFree) continue;
      // The handle names nothing, yet the expected answer is the one for the missing engine. This
      // fixes the order of the checks: the engine is looked for before the handle. The pointers
      // are valid here, so they cannot be the reason for the refusal.
      EXPECT_EQ(HX_E_NOT_INITIALIZED, e.call({kNothing, false})) << e.name << " round " << round;
    }
    ASSERT_EQ(HX_OK, HX_Init());
    ASSERT_EQ(HX_OK, HX_Exit());
  }
}

TEST_F(HXInterface, EveryRequiredPointerAnswersThree) {
  ASSERT_EQ(HX_OK, HX_Init());
  void* channel = nullptr;
  // Channel functions need a handle that exists, or they would answer HX_E_NO_CHANNEL and the
  // missing pointer would not be reached.
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&channel));
  // Counts the calls made, so that a table whose bits were lost cannot pass by testing nothing.
  int checked = 0;
  for (const tEntry& e : Table()) {
    if (!(e.traits & kPointer) || (e.traits & kVideo)) continue;  // no video channel can exist
    // Functions without a handle ignore this value. For registry functions an unknown handle and a
    // null pointer have the same answer, so kNothing will do.
    void* handle = (e.traits & kChannel) ? channel : kNothing;
    EXPECT_EQ(HX_E_BAD_ARGUMENT, e.call({handle, true})) << e.name;
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST_F(HXInterface, HandlesThatNameNothing) {
  ASSERT_EQ(HX_OK, HX_Init());
  // Pointers are real here, which leaves the handle as the only thing to refuse. Entries with
  // neither bit are not called: they take no handle, and some, such as HXVoice_CreateChannel,
  // would do real work on the running engine.
  for (const tEntry& e : Table()) {
    if (e.traits & kChannel)
      EXPECT_EQ(HX_E_NO_CHANNEL, e.call({kNothing, false})) << e.name;
    else if (e.traits & kRegistry)
      EXPECT_EQ(HX_E_BAD_ARGUMENT, e.call({kNothing, false})) << e.name;
  }
  // An audio channel's handle names no video channel.
  void* channel = nullptr;
  // The handle is valid for voice functions, so a video function must check the kind of the
  // channel and not just that the handle exists.
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&channel));
  for (const tEntry& e : Table())
    if (e.traits & kVideo) EXPECT_EQ(HX_E_NO_CHANNEL, e.call({channel, false})) << e.name;
}

TEST_F(HXInterface, InitAndExitTwice) {
  EXPECT_EQ(HX_OK, HX_Init());
  // Kept only to compare addresses: the second HX_Init must leave the running engine in place, not
  // build another.
  VoiceVideoEngine* first = hx::Current().engine;
  EXPECT_EQ(HX_OK, HX_Init());
  EXPECT_EQ(first, hx::Current().engine);
  EXPECT_EQ(HX_OK, HX_Exit());
  EXPECT_EQ(HX_OK, HX_Exit());
  // The pointer is examined only after the second exit, so this test does not settle whether the
  // first of the two already closed the engine.
  EXPECT_EQ(nullptr, hx::Current().engine);
}

// A handler on "HX:NC" calling back into the interface while HX_Exit closes
// the engine: the exit does not wait for that thread under the engine lock.
TEST_F(HXInterface, ExitWhileTheHandlerCallsIn) {
  ASSERT_EQ(HX_OK, HX_Init());
  // Shared between the test and the thread the handler runs on, hence the atomics. It lives on
  // this stack, so the handler must be finished before the test returns.
  struct tState {
    std::atomic<int> entered{0};
    // 99 is a starting value that the final comparison rejects, so a handler that never got its
    // answer is noticed.
    std::atomic<uint32_t> answer{99};
  } state;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(
                       [](void* user, const _HX_tNotification*) {
                         // A lambda without captures converts to the plain function pointer the
                         // interface takes; the state therefore has to travel through the user
                         // pointer.
                         tState* s = static_cast<tState*>(user);
                         // Set before the sleep, so that the waiting test goes on to HX_Exit while
                         // the handler is still inside. The 100 ms give the exit time to begin
                         // before the handler calls the interface.
                         s->entered = 1;
                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                         uint8_t on = 0;
                         // This is the call that would hang if HX_Exit held the engine lock while
                         // waiting for this thread: the handler would wait for the lock, and the
                         // exit for the handler.
                         s->answer = HX_GetSampleTrace(&on);
                       },
                       &state));
  // Any event will do; it only has to bring the handler to life.
  ASSERT_TRUE(hx::Current().engine->GetNotifications()->PostChannelEvent(1000, 1, 0));
  while (!state.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(HX_OK, HX_Exit());
  // Read as soon as HX_Exit has returned. Finding the answer already there shows that the exit
  // waited for the handler, and its value shows that the interface counts as closed while the exit
  // is still under way.
  EXPECT_EQ(HX_E_NOT_INITIALIZED, state.answer.load());
}

TEST_F(HXInterface, EngineWideFunctions) {
  char buffer[64];
  // These two answer the same with and without an engine and whatever the pointer; the call is
  // repeated below once the engine runs.
  EXPECT_EQ(HX_E_NOT_AVAILABLE, HX_CV_SetParams(nullptr));
  EXPECT_EQ(HX_E_NOT_AVAILABLE, HX_CV_GetParams(buffer));
  // Set while no engine exists. The engine made next has to pick the level up, which is checked
  // through the interface and on the engine itself.
  EXPECT_EQ(HX_OK, HX_SetLogLevel(3));
  ASSERT_EQ(HX_OK, HX_Init());
  uint32_t level = 0;
  EXPECT_EQ(HX_OK, HX_GetLogLevel(&level));
  EXPECT_EQ(3u, level);
  EXPECT_EQ(3u, hx::Current().engine->GetLogLevel());
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HX_GetLogLevel(nullptr));
  // The level is accepted without an engine, so closing one need not reset it; this keeps the 3
  // from carrying over into the tests that follow.
  EXPECT_EQ(HX_OK, HX_SetLogLevel(0));
  EXPECT_EQ(HX_E_NOT_AVAILABLE, HX_CV_SetParams(nullptr));

  // A short buffer is not an error: the text is cut to fit. Ten bytes hold nine characters and the
  // terminator.
  EXPECT_EQ(HX_OK, HX_GetVersion(buffer, 10));
  EXPECT_STREQ("MediaEngi", buffer);
  EXPECT_EQ(HX_OK, HX_GetVersion(buffer, sizeof buffer));
  EXPECT_STREQ("MediaEngine: 6.1.4.249", buffer);

  // The buffer must exceed the folder's text and terminator by one byte.
  const std::string path = logs.path();
  std::vector<char> out(path.size() + 2);
  // One byte short of what is accepted: size() + 1 has room for the text and its terminator and is
  // still refused.
  EXPECT_EQ(HX_E_FAIL, HX_GetLogPath(out.data(), uint32_t(path.size() + 1)));
  EXPECT_EQ(HX_OK, HX_GetLogPath(out.data(), uint32_t(path.size() + 2)));
  EXPECT_EQ(path, std::string(out.data()));

  uint32_t length = 0;
  // The place for the length is required even with a good buffer, and a null buffer with a size of
  // 10 is refused as well.
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HX_MakePrivateKey(buffer, sizeof buffer, nullptr));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HX_MakePrivateKey(nullptr, 10, &length));
  char key[4096], cert[8192];
  ASSERT_EQ(HX_OK, HX_MakePrivateKey(key, sizeof key, &length));
  uint32_t certLength = 0;
  // The length written by HX_MakePrivateKey says how much of the key array is in use, so the two
  // calls belong together in this order.
  EXPECT_EQ(HX_OK, HX_MakeCertificate(key, int32_t(length), 3, cert, sizeof cert, &certLength));
  // Only the opening line of the PEM text, 27 characters, is compared, as the rest differs with
  // the key.
  EXPECT_EQ(0, strncmp(cert, "-----BEGIN CERTIFICATE-----", 27));
  // A missing key is a bad argument, while a key that is present but cannot be read is a failure
  // of the operation. Callers can tell the two apart by the code.
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HX_MakeCertificate(nullptr, 0, 3, cert, sizeof cert, &certLength));
  EXPECT_EQ(HX_E_FAIL, HX_MakeCertificate("junk", 4, 3, cert, sizeof cert, &certLength));
}

TEST_F(HXInterface, FiveChannelsOfAKindAndNoVideo) {
  ASSERT_EQ(HX_OK, HX_Init());
  VoiceVideoEngine* engine = hx::Current().engine;
  void* channels[5];
  for (void*& c : channels) ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&c));
  // Handles are running numbers cast to pointers, not addresses, and must never be dereferenced.
  EXPECT_EQ(reinterpret_cast<void*>(1), channels[0]);
  EXPECT_EQ(reinterpret_cast<void*>(5), channels[4]);
  void* sixth = nullptr;
  // The counter that numbers the channels must not move when a creation is refused. That is why
  // the next successful one, further down, gets 6 and not 7.
  uint64_t counter = engine->GetChannelCounter();
  EXPECT_EQ(HX_E_NOT_ALLOWED, HXVoice_CreateChannel(&sixth));
  EXPECT_EQ(counter, engine->GetChannelCounter());
  EXPECT_EQ(nullptr, sixth);
  // The video half is not open.
  void* video = nullptr;
  // This failure differs from the full engine above: HX_E_FAIL because there is no video half, not
  // HX_E_NOT_ALLOWED for want of room.
  EXPECT_EQ(HX_E_FAIL, HXVideo_CreateChannel(&video));
  // Deleting one makes room; handles are never reused.
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(channels[2]));
  // The slot is free again, but its old handle 3 must stay dead, even though a new channel may
  // take the place.
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVoice_StopChannel(channels[2]));
  EXPECT_EQ(HX_OK, HXVoice_CreateChannel(&sixth));
  EXPECT_EQ(reinterpret_cast<void*>(6), sixth);
  // A new engine counts from 1 again.
  ASSERT_EQ(HX_OK, HX_Exit());
  ASSERT_EQ(HX_OK, HX_Init());
  // The new engine has no channels yet, so the old handle 2 finds nothing. Handles are unique only
  // within the life of one engine: the 1 handed out next equals the first handle of the engine
  // before.
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVoice_StopChannel(channels[1]));
  void* fresh = nullptr;
  EXPECT_EQ(HX_OK, HXVoice_CreateChannel(&fresh));
  EXPECT_EQ(reinterpret_cast<void*>(1), fresh);
}

// An engine told to spread (the focus does) passes the channels it has no
// room for to members of five a kind each, up to the number it was told;
// handles stay the family's, unique, and every call finds them.
TEST_F(HXInterface, AnEngineSpreadOverMembersHoldsFiveOfAKindInEach) {
  // The variable is needed only while HX_Init runs. It affects the whole process, so it must be
  // gone before the second HX_Init below, which expects an engine that does not spread.
  setenv("PARLAVO_ENGINES", "3", 1);
  // The result is kept and asserted only after unsetenv. A failing ASSERT leaves the function at
  // once and would otherwise leave the variable set for the tests that follow.
  const HX_RESULT init = HX_Init();
  unsetenv("PARLAVO_ENGINES");
  ASSERT_EQ(HX_OK, init);
  VoiceVideoEngine* engine = hx::Current().engine;
  // Three engines of five channels each.
  std::vector<void*> channels(15);
  for (size_t i = 0; i < channels.size(); ++i) {
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&channels[i])) << "channel " << i + 1;
    // The numbering runs on across the members: were each to count for itself, the sixth channel
    // would be another 1.
    EXPECT_EQ(reinterpret_cast<void*>(i + 1), channels[i]);
  }
  EXPECT_EQ(3u, engine->GetEngineCount());
  EXPECT_EQ(15u, engine->GetChannelCount());
  void* more = nullptr;
  // The sixteenth is refused because the number of engines told is a limit, and full members do
  // not lead to a fourth.
  EXPECT_EQ(HX_E_NOT_ALLOWED, HXVoice_CreateChannel(&more));
  EXPECT_EQ(nullptr, more);
  // A member's channel answers through the family; deleting one makes room
  // in its member, under a new handle.
  uint8_t mute = 7;
  // The value starts at 7, which is neither of the two states, so reading 1 proves that both calls
  // reached the same channel.
  EXPECT_EQ(HX_OK, HXVoice_SetMute(channels[12], 1));
  EXPECT_EQ(HX_OK, HXVoice_GetMute(channels[12], &mute));
  EXPECT_EQ(1, mute);
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(channels[7]));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVoice_StopChannel(channels[7]));
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&more));
  // The freed place is used under the number 16, not the old 8; the refused creation before it has
  // used up no number.
  EXPECT_EQ(reinterpret_cast<void*>(16), more);
  // Still three: the new channel went into the gap and not into another engine.
  EXPECT_EQ(3u, engine->GetEngineCount());
  ASSERT_EQ(HX_OK, HX_Exit());
  // Untold, an engine keeps five of a kind.
  ASSERT_EQ(HX_OK, HX_Init());
  // The same variable is overwritten each time, as the handles are not needed; the channels are
  // left for the HX_Exit in TearDown.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&more));
  EXPECT_EQ(HX_E_NOT_ALLOWED, HXVoice_CreateChannel(&more));
  EXPECT_EQ(1u, hx::Current().engine->GetEngineCount());
}

TEST_F(HXInterface, VoiceFunctionsOnAnEngine) {
  ASSERT_EQ(HX_OK, HX_Init());
  // The count goes in as the room in values and comes back as the number written. With room for 2
  // only the first two profiles arrive; with room for 10 all three do, the last being 9.
  uint32_t values[10], count = 2;
  EXPECT_EQ(HX_OK, HXVoice_EnumArsProfile(&count, values, 5));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(5u, values[0]);
  EXPECT_EQ(6u, values[1]);
  count = 10;
  EXPECT_EQ(HX_OK, HXVoice_EnumArsProfile(&count, values, 5));
  ASSERT_EQ(3u, count);
  EXPECT_EQ(9u, values[2]);
  EXPECT_EQ(HX_E_BAD_VALUE, HXVoice_EnumArsProfile(&count, values, 8));
  count = 0;
  EXPECT_EQ(HX_E_BAD_VALUE, HXVoice_EnumArsProfile(&count, values, 1));

  // The voice changer's settings reach the audio thread and read back.
  _HXVoiceChanger_tParams changer{};
  // A mode that does not exist is refused. The good settings follow and are read into a zeroed
  // record, so 1 and 50 can only come from the engine.
  changer.mode = 99;
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoiceChanger_SetParams(&changer));
  changer.mode = 1;
  changer.values[0] = 50;
  EXPECT_EQ(HX_OK, HXVoiceChanger_SetParams(&changer));
  _HXVoiceChanger_tParams changerBack{};
  EXPECT_EQ(HX_OK, HXVoiceChanger_GetParams(&changerBack));
  EXPECT_EQ(1, changerBack.mode);
  EXPECT_EQ(50, changerBack.values[0]);

  uint32_t interfaces = 0;
  // Without an array the call just counts; with one, the count tells it the room and comes back as
  // the number filled in.
  EXPECT_EQ(HX_OK, HXVoice_EnumAudioInterfaces(&interfaces, nullptr, 0));
  EXPECT_EQ(1u, interfaces);
  uint32_t types[4] = {};
  interfaces = 4;
  EXPECT_EQ(HX_OK, HXVoice_EnumAudioInterfaces(&interfaces, types, 0));
  EXPECT_EQ(1u, interfaces);
  EXPECT_EQ(6u, types[0]);
  interfaces = 4;
  // With a last argument of 1 the only entry is passed over. That is not an error: the call
  // succeeds with a count of 0.
  EXPECT_EQ(HX_OK, HXVoice_EnumAudioInterfaces(&interfaces, types, 1));
  EXPECT_EQ(0u, interfaces);

  uint32_t n = 0;
  // 0 and 3 are both outside the accepted kinds; the answer is HX_E_BAD_VALUE, as the pointer
  // itself is fine.
  EXPECT_EQ(HX_E_BAD_VALUE, HXVoice_GetAdvControlCount(0, &n));
  EXPECT_EQ(HX_E_BAD_VALUE, HXVoice_GetAdvControlCount(3, &n));

  // The canceller's settings round trip through the conversions.
  _HXVoice_tWexlanaParams w = {};
  // Starting from the engine's own settings means that each refusal below can be put down to the
  // one field changed just before it.
  ASSERT_EQ(HX_OK, HXVoice_GetWexlanaParams(&w));
  EXPECT_EQ(1, w.Enabled);
  EXPECT_EQ(3, w.Mode);
  // The highest sample rate code accepted by the conversions is 13, so 14 is the first one too
  // large.
  w.AecFreq = 14;
  EXPECT_EQ(HX_E_BAD_VALUE, HXVoice_SetWexlanaParams(&w));
  // The rate has to be made valid again first, or the next refusal would say nothing about Mode.
  w.AecFreq = 7;
  // AecMode_FromApi does convert 16, yet the settings call refuses it: the interface accepts fewer
  // modes here than the conversion knows.
  w.Mode = 16;
  EXPECT_EQ(HX_E_BAD_VALUE, HXVoice_SetWexlanaParams(&w));
  w.Mode = 2;
  // 1 is stored as 256 by EchoPath_FromApi, so reading 1 back exercises the conversion in both
  // directions.
  w.EchoPath = 1;
  EXPECT_EQ(HX_OK, HXVoice_SetWexlanaParams(&w));
  _HXVoice_tWexlanaParams back = {};
  ASSERT_EQ(HX_OK, HXVoice_GetWexlanaParams(&back));
  EXPECT_EQ(2, back.Mode);
  EXPECT_EQ(1, back.EchoPath);
  // The rate is the exception to the round trip: 7 was set and accepted, but 4 is read back.
  EXPECT_EQ(4u, back.AecFreq);
  // Mode is still 2 in this record. Once the canceller is disabled the mode reads back as 3, the
  // value the engine started with, so a caller cannot use it to recall an earlier choice.
  w.Enabled = 0;
  EXPECT_EQ(HX_OK, HXVoice_SetWexlanaParams(&w));
  ASSERT_EQ(HX_OK, HXVoice_GetWexlanaParams(&back));
  EXPECT_EQ(3, back.Mode);

  uint32_t codecs = 0;
  EXPECT_EQ(HX_OK, HXVoice_GetCodecsCount(&codecs));
  EXPECT_GT(codecs, 0u);
  _HXVoice_tCodecParams cp = {};
  // Codecs are numbered from 0, which makes the count itself the first index past the end.
  EXPECT_EQ(HX_E_FAIL, HXVoice_GetCodecParams(codecs, &cp));

  // Hooks: a channel's id 5 is refused; an id the audio thread lacks is not available.
  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&channel));
  // Kept in a variable because the same function pointer has to be given again to take the hook
  // out.
  HX_AudioDataHook hook = [](_HX_tAudioDataHookParams*) {};
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_AudioDataHook_Register(channel, 5, hook, nullptr, 0));
  EXPECT_EQ(HX_E_NOT_AVAILABLE, HXVoice_AudioDataHook_Register(nullptr, 9, hook, nullptr, 0));
  // A null channel addresses the audio thread's hook points. The second Unregister must be
  // refused, since the first has already removed the only registration.
  EXPECT_EQ(HX_OK, HXVoice_AudioDataHook_Register(nullptr, 2, hook, nullptr, 0));
  EXPECT_EQ(HX_OK, HXVoice_AudioDataHook_Unregister(nullptr, 2, hook, nullptr));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_AudioDataHook_Unregister(nullptr, 2, hook, nullptr));

  // Channel callback: null clears it.
  _HX_tChannelCallback cb = {[](void*, uint64_t, uint64_t, uint32_t) {}, &cb};
  EXPECT_EQ(HX_OK, HXVoice_SetChannelCallback(channel, &cb));
  _HX_tChannelCallback got = {};
  EXPECT_EQ(HX_OK, HXVoice_GetChannelCallback(channel, &got));
  EXPECT_EQ(cb.callback, got.callback);
  EXPECT_EQ(HX_OK, HXVoice_SetChannelCallback(channel, nullptr));
  EXPECT_EQ(HX_OK, HXVoice_GetChannelCallback(channel, &got));
  EXPECT_EQ(nullptr, got.callback);
  // Clearing must drop the user pointer together with the function, or a stale address would be
  // handed out later.
  EXPECT_EQ(nullptr, got.user);

  // Decode settings travel as the channel's audio settings of mask 0x380.
  _HXVoice_tDecodeSettings ds = {80, 1, 1}, back2 = {};
  EXPECT_EQ(HX_OK, HXVoice_SetDecodeSettings(channel, &ds));
  EXPECT_EQ(HX_OK, HXVoice_GetDecodeSettings(channel, &back2));
  EXPECT_EQ(80u, back2.jitterMinMs);
  EXPECT_EQ(1, back2.keepTimeScale);
  EXPECT_EQ(1, back2.concealment);
  // The mask names the fields wanted. 0x200 is one of the three bits in 0x380 and brings back the
  // jitter minimum, which shows that both interfaces reach the same setting.
  _HX_tChannelAudioParams ap = {};
  ap.mask = 0x200;
  EXPECT_EQ(HX_OK, HXVoice_GetChannelAudioParams(channel, &ap));
  EXPECT_EQ(80u, ap.jitterMinMs);

  // The channel exists, so this answer is about the function itself, not about the handle.
  EXPECT_EQ(HX_E_NOT_SUPPORTED, HX_SetChannelQOS(channel, nullptr));
  _HXPlaySound_tSimpleParams play = {};
  void* none = nullptr;
  EXPECT_EQ(HX_E_NOT_AVAILABLE, HXPlaySound_Start(&none, &play, 1));
  tsPlaySoundParams toVideo = {};
  // Only the destination changes between the two tries. 4 is refused outright, while 2 is accepted
  // and gets as far as looking up the target. No channel has handle 99, so the second answer is
  // HX_E_NO_CHANNEL.
  toVideo.flags = 0x10;
  toVideo.to = 4;
  void* sound = nullptr;
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXPlaySound_StartEx(&sound, &toVideo));
  toVideo.to = 2;
  toVideo.target = 99;
  EXPECT_EQ(HX_E_NO_CHANNEL, HXPlaySound_StartEx(&sound, &toVideo));
  _HXRecordSound_tSimpleParams simple = {};
  simple.sinkType = 0x20;
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXRecordSound_Start(&sound, &simple));
}

// The conference functions on an audio channel that no conference named
// anyone to: each answer and the count or layout it leaves.
TEST_F(HXInterface, ConferenceFunctionsOnAnAudioChannel) {
  ASSERT_EQ(HX_OK, HX_Init());
  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&channel));
  // One call with the answer and the output value it must leave. Rows are lambdas because each
  // needs a different record, yet the loop below can treat them alike.
  struct tCase {
    const char* name;
    // The lambdas hold the channel and the ss array by reference, so the rows are usable only
    // within this test.
    std::function<HX_RESULT(uint32_t*)> call;  // the output the case looks at
    HX_RESULT rc;
    uint32_t out;
  };
  _HXConf_tParticipantSSInfo ss[2];
  const tCase cases[] = {
      {"channel params: no layout on audio",
       [&](uint32_t* out) {
         // 77 is a mark, not a layout. The call succeeds, and finding the 77 untouched shows that
         // an audio channel reports no layout.
         _HXConf_tChannelParams p = {1, 77};
         HX_RESULT rc = HXConf_GetChannelParams(channel, &p);
         *out = p.layout;
         return rc;
       },
       HX_OK, 77},
      {"channel params: a layout set is not kept",
       [&](uint32_t* out) {
         _HXConf_tChannelParams p = {1, 0};
         HX_RESULT rc = HXConf_SetChannelParams(channel, &p);
         // The mark is put back before reading, as the record still holds the 0 just sent. The
         // answer returned is that of the set; the read serves only to fill the output.
         p.layout = 77;
         HXConf_GetChannelParams(channel, &p);
         *out = p.layout;
         return rc;
       },
       HX_OK, 77},
      {"hide participant 0", [&](uint32_t*) { return HXConf_HideParticipant(channel, 0, 1); }, HX_E_NO_PARTICIPANT, 0},
      {"hide on audio", [&](uint32_t*) { return HXConf_HideParticipant(channel, 3, 1); }, HX_E_BAD_VALUE, 0},
      {"info by local id",
       [&](uint32_t*) {
         _HXConf_tParticipantInfo info = {};
         return HXConf_GetParticipantInfoByLocalId(channel, 1, &info);
       },
       HX_E_NO_PARTICIPANT, 0},
      {"screen sharing before any list",
       [&](uint32_t* out) {
         *out = 2;
         // The count goes in as 2, the size of ss, and must come back as 0 along with the answer
         // that nothing is there.
         return HXConf_GetParticipantSSInfo(channel, 0, ss, out);
       },
       HX_E_NOTHING_AVAILABLE, 0},
  };
  for (const tCase& c : cases) {
    // Starting at 0 lets rows that ignore the output simply expect 0.
    uint32_t out = 0;
    EXPECT_EQ(c.rc, c.call(&out)) << c.name;
    EXPECT_EQ(c.out, out) << c.name;
  }
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(channel));
}

TEST_F(HXInterface, CpuLoadControlParameters) {
  ASSERT_EQ(HX_OK, HX_Init());
  _HX_tCPULCParams p = {};
  // The limits are filled in although the control is off. Only Enable is compared after this first
  // call; the limits are checked once the same record has been sent with Enable at 1.
  p.Enable = 0;
  p.ProcLimit = 50;
  p.SysLimit = 60;
  p.Tracing = 1;
  EXPECT_EQ(HX_OK, HX_CPULC_SetParams(&p));
  _HX_tCPULCParams got = {};
  // A mark to show that reading the parameters leaves this field of the caller's record alone.
  got.unused = 1234;
  EXPECT_EQ(HX_OK, HX_CPULC_GetParams(&got));
  EXPECT_EQ(0, got.Enable);
  EXPECT_EQ(1234u, got.unused);
  EXPECT_STREQ("", got.TraceFolder);
  p.Enable = 1;
  EXPECT_EQ(HX_OK, HX_CPULC_SetParams(&p));
  EXPECT_EQ(HX_OK, HX_CPULC_GetParams(&got));
  EXPECT_EQ(1, got.Enable);
  EXPECT_FLOAT_EQ(50.0f, got.ProcLimit);
  EXPECT_FLOAT_EQ(60.0f, got.SysLimit);
  // Switches the control off again before TearDown closes the engine.
  p.Enable = 0;
  EXPECT_EQ(HX_OK, HX_CPULC_SetParams(&p));
}

}  // namespace
