// HXConf_, HX_RTP_, HX_RTCP_, HXApp_, the channel-level HX_ functions,
// HXPlaySound_, HXRecordSound_ and HX_CPULC_ (HXPlayVideo_ are in
// hx_play_video.cpp).

#include "engine/base/files/trace_file.h"
#include "engine/base/log/engine_log.h"
#include "engine/media/audio/load/cpu_load_control.h"
#include "engine/media/core/log_call_scope.h"
#include "engine/media/core/hx_frame.h"
#include "engine/media/core/sound/sound_objects.h"

extern "C" {

HX_RESULT HXConf_GetChannelParams(void* channel, _HXConf_tChannelParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetChannelParams(params);
}

HX_RESULT HXConf_SetChannelParams(void* channel, const _HXConf_tChannelParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetChannelParams(params);
}

HX_RESULT HXConf_GetLocalInfo(void* channel, _HXConf_tParticipantInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->GetLocalInfo(info);
}

HX_RESULT HXConf_SetLocalInfo(void* channel, const _HXConf_tParticipantInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->SetLocalInfo(info);
}

HX_RESULT HXConf_GetRemoteInfo(void* channel, _HXConf_tRemoteInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->GetRemoteInfo(info);
}

HX_RESULT HXConf_GetParticipantCount(void* channel, uint32_t* count) {
  HX_CHANNEL(channel);
  HX_REQUIRE(count);
  return ch->ConfGetParticipantCount(count);
}

HX_RESULT HXConf_EnumParticipants(void* channel, uint32_t* count, uint64_t* keys, uint32_t start) {
  HX_CHANNEL(channel);
  HX_REQUIRE(count);
  return ch->ConfEnumParticipants(count, keys, start);
}

HX_RESULT HXConf_GetParticipantInfo(void* channel, uint64_t participant, _HXConf_tParticipantInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->GetParticipantInfo(participant, info);
}

HX_RESULT HXConf_GetParticipantInfoByLocalId(void* channel, uint32_t localId, _HXConf_tParticipantInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->GetParticipantInfoByLocalId(localId, info);
}

HX_RESULT HXConf_HideParticipant(void* channel, uint64_t participant, uint8_t hide) {
  HX_CHANNEL(channel);
  return ch->HideParticipant(participant, hide != 0);
}

HX_RESULT HXConf_EndParticipant(void* channel, uint32_t ssrc) {
  HX_CHANNEL(channel);
  return ch->EndParticipant(ssrc);
}

HX_RESULT HXConf_GetParticipantSSInfo(void* channel, uint32_t selector, _HXConf_tParticipantSSInfo* info,
                                      uint32_t* count) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info && count);
  return ch->GetParticipantSSInfo(selector, info, count);
}

HX_RESULT HX_RTP_GetChannelInfo(void* channel, _HX_tChannelInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->RTPGetChannelInfo(info);
}

HX_RESULT HX_RTP_SetChannelInfo(void* channel, const _HX_tChannelInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->RTPSetChannelInfo(info);
}

HX_RESULT HX_RTP_GetParticipantInfo(void* channel, uint64_t participant, _HX_tParticipantInfo* info) {
  HX_CHANNEL(channel);
  HX_REQUIRE(info);
  return ch->RTPGetParticipantInfo(participant, info);
}

HX_RESULT HX_RTCP_GetChannelReport(void* channel, _HX_tRTCPChannelReport* report) {
  HX_CHANNEL(channel);
  HX_REQUIRE(report);
  return ch->RTCPGetChannelReport(report);
}

HX_RESULT HX_RTCP_GetParticipantReports(void* channel, uint64_t participant, _HX_tRTCPReport* sender,
                                        _HX_tRTCPReport* receiver, _HX_tRTCPReport* extended) {
  HX_CHANNEL(channel);
  HX_REQUIRE(sender || receiver || extended);
  return ch->RTCPGetParticipantReports(participant, sender, receiver, extended);
}

HX_RESULT HX_RTCP_XR_GetVoIPMetricsBlock(void* channel, uint64_t participant, _HX_tVoIPMetrics* local,
                                         _HX_tVoIPMetrics* remote) {
  HX_AUDIO_CHANNEL(channel);
  HX_REQUIRE(local || remote);
  return ch->RTCPXRGetVoIPMetricsBlock(participant, local, remote);
}

HX_RESULT HX_RTCP_XR_ResetStatistics(void* channel, uint64_t participant) {
  HX_AUDIO_CHANNEL(channel);
  return ch->RTCPXRResetStatistics(participant);
}

HX_RESULT HX_RTCP_GetTMMBR(void* channel, uint64_t participant, uint32_t* bitrate, uint32_t* overhead) {
  HX_CHANNEL(channel);
  HX_REQUIRE(bitrate && overhead);
  return ch->RTCPGetTMMBR(participant, bitrate, overhead);
}

HX_RESULT HX_RTCP_SetTMMBR(void* channel, uint64_t participant, uint32_t bitrate, uint32_t overhead) {
  HX_CHANNEL(channel);
  return ch->RTCPSetTMMBR(participant, bitrate, overhead);
}

HX_RESULT HXApp_RTPAddDataHandler(void* channel, uint8_t payloadType, HX_AppRTPDataHandler handler, void* user) {
  HX_CHANNEL(channel);
  HX_REQUIRE(handler);
  return ch->AppAdd(payloadType, handler, user);
}

HX_RESULT HXApp_RTPRemoveDataHandler(void* channel, uint8_t payloadType) {
  HX_CHANNEL(channel);
  return ch->AppRemove(payloadType);
}

HX_RESULT HXApp_RTPSendData(void* channel, const _HX_tAppRTPPacket* packet) {
  HX_CHANNEL(channel);
  HX_REQUIRE(packet);
  return ch->AppRTPSend(packet);
}

HX_RESULT HXApp_RTCPSetHandler(void* channel, HX_AppRTCPDataHandler handler, void* user) {
  HX_CHANNEL(channel);
  return ch->AppRTCPSet(handler, user);
}

HX_RESULT HXApp_RTCPSendData(void* channel, const _HX_tAppRTCPPacket* packet) {
  HX_CHANNEL(channel);
  HX_REQUIRE(packet);
  return ch->AppRTCPSend(packet);
}

HX_RESULT HX_SetDtlsParams(void* channel, int32_t type, const _HX_tDtlsParams* params) {
  HX_CHANNEL(channel);
  return ch->SetDtlsParams(type, params);
}

HX_RESULT HX_GetDtlsLocalFingerprint(void* channel, int32_t type, char* buffer, uint32_t size, uint32_t* length) {
  HX_CHANNEL(channel);
  HX_REQUIRE(buffer && length);
  return ch->GetDtlsLocalFingerprint(type, buffer, size, length);
}

HX_RESULT HX_SetDtlsRemoteFingerprint(void* channel, int32_t type, int32_t digest, const char* fingerprint,
                                      uint32_t length) {
  HX_CHANNEL(channel);
  HX_REQUIRE(fingerprint);
  return ch->SetDtlsRemoteFingerprint(type, digest, fingerprint, length);
}

HX_RESULT HX_GetAutoFECParams(void* channel, _HX_tAutoFECParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->GetAutoFECParams(params);
}

HX_RESULT HX_SetAutoFECParams(void* channel, const _HX_tAutoFECParams* params) {
  HX_CHANNEL(channel);
  HX_REQUIRE(params);
  return ch->SetAutoFECParams(params);
}

HX_RESULT HX_GetChannelTOS(void* channel, uint32_t* tos) {
  HX_CHANNEL(channel);
  HX_REQUIRE(tos);
  return ch->GetChannelTOS(tos);
}

HX_RESULT HX_SetChannelTOS(void* channel, uint32_t tos) {
  HX_CHANNEL(channel);
  return ch->SetChannelTOS(tos);
}

HX_RESULT HX_SetChannelQOS(void* channel, void*) {
  HX_CHANNEL(channel);
  return HX_E_NOT_SUPPORTED;
}

HX_RESULT HX_GetChannelQOS(void* channel, void*) {
  HX_CHANNEL(channel);
  return HX_E_NOT_SUPPORTED;
}

HX_RESULT HX_GetChannelStatistics(void* channel, _HX_tChannelStatistics* incoming, _HX_tChannelStatistics* outgoing) {
  HX_CHANNEL(channel);
  HX_REQUIRE(incoming || outgoing);
  return ch->GetChannelStatistics(incoming, outgoing);
}

HX_RESULT HX_GetParticipantStatistics(void* channel, uint64_t participant, _HX_tParticipantStatistics* stats,
                                      _HX_tParticipantStatistics* extra) {
  HX_CHANNEL(channel);
  HX_REQUIRE(stats || extra);
  return ch->GetParticipantStatistics(participant, stats, extra);
}

HX_RESULT HX_ResetChannelStatistics(void* channel) {
  HX_CHANNEL(channel);
  return ch->ResetChannelStatistics();
}

HX_RESULT HX_ResetParticipantStatistics(void* channel, uint64_t participant) {
  HX_CHANNEL(channel);
  return ch->ResetParticipantStatistics(participant);
}

// ---- sounds -------------------------------------------------------------

HX_RESULT HXPlaySound_StartEx(void** handle, const tsPlaySoundParams* params) {
  HX_ENGINE();
  HX_REQUIRE(handle && params);
  if (params->flags & 0x10) {
    if (params->to >= 4) return HX_E_BAD_ARGUMENT;
    if (params->to == 2) {
      tEngineChannelPort* ch = engine->FindChannel(params->target);
      if (!ch || !(ch->GetKind() & tEngineChannelPort::kAudio)) return HX_E_NO_CHANNEL;
    }
  }
  uint64_t h = 0;
  HX_RESULT code = PlaySound::Start(engine, params, &h);
  if (code == HX_OK) *handle = hx::ToPointer(h);
  return code;
}

HX_RESULT HXPlaySound_Start(void** handle, const _HXPlaySound_tSimpleParams* params, uint32_t flag) {
  HX_REQUIRE(params);
  if (flag) return HX_E_NOT_AVAILABLE;
  tsPlaySoundParams full;
  HX_RESULT code = MakePlaySoundParams(params, &full);
  if (code != HX_OK) return code;
  return HXPlaySound_StartEx(handle, &full);
}

#define HX_PLAYER(h)                                                                   \
  HX_ENGINE();                                                                         \
  tObjectRef ref_;                                                                     \
  if (!engine->GetRegistry()->Find(hx::Handle(h), &ref_, HX_OBJ_PLAY_SOUND)) return HX_E_BAD_ARGUMENT; \
  PlaySound* player = ref_.As<PlaySound>()

HX_RESULT HXPlaySound_IsPlaying(void* sound, uint8_t* playing) {
  HX_REQUIRE(playing);
  *playing = 0;
  HX_PLAYER(sound);
  *playing = player->IsPlaying();
  return HX_OK;
}

HX_RESULT HXPlaySound_Stop(void* sound) {
  HX_ENGINE();
  LogCallScope scope;
  LogCallScope_Begin(&scope, engine->GetLog(), 3, "PlaySound::Stop(%p)", sound);
  tObjectRef ref;
  if (!engine->GetRegistry()->Find(hx::Handle(sound), &ref, HX_OBJ_PLAY_SOUND)) return HX_E_BAD_ARGUMENT;
  tRegisteredObject::Close(ref.Get());
  return HX_OK;
}

HX_RESULT HXPlaySound_GetParams(void* sound, tsPlaySoundParams* params) {
  HX_REQUIRE(params);
  HX_PLAYER(sound);
  return player->GetParams(params);
}

HX_RESULT HXPlaySound_SetParams(void* sound, tsPlaySoundParams* params) {
  HX_REQUIRE(params);
  HX_PLAYER(sound);
  return player->SetParams(params);
}

HX_RESULT HXRecordSound_StartEx(void** handle, const tsRecordSoundParams* params) {
  HX_ENGINE();
  LogCallScope scope;
  LogCallScope_Begin(&scope, engine->GetLog(), 3, "RecordSound::StartEx()");
  HX_REQUIRE(handle && params);
  if (params->flags & 0x8) {
    if (params->from >= 4) return HX_E_BAD_ARGUMENT;
    if (params->from == 2) {
      tEngineChannelPort* ch = engine->FindChannel(params->target);
      if (!ch || !(ch->GetKind() & tEngineChannelPort::kAudio)) return HX_E_NO_CHANNEL;
    }
  }
  uint64_t h = 0;
  HX_RESULT code = RecordSound::Start(engine->GetVoice()->GetRecorders(), &h, params);
  if (code == HX_OK) *handle = hx::ToPointer(h);
  return code;
}

HX_RESULT HXRecordSound_Start(void** handle, const _HXRecordSound_tSimpleParams* simple) {
  HX_REQUIRE(simple);
  tsRecordSoundParams p = {};
  p.flags = 0x1F;
  p.rateCode = simple->rateCode;
  p.pause = 0;
  p.mic = simple->mode == 0 || simple->mode == 2;
  p.from = simple->mode != 0 ? 1 : 0;
  p.sinkType = simple->sinkType;
  uint32_t low = simple->sinkType & 0xFFFF;
  if (low == 0x40) {
    p.flags |= 0x40;
    p.sinkType = kSoundPcmMemory;
    p.user = reinterpret_cast<void*>(simple->value);
    p.done = nullptr;
    p.write = reinterpret_cast<HX_SoundWriteFunction>(simple->pointer);
  } else if (low == 0) {
    p.flags |= 0x20;
    p.path = static_cast<const char*>(simple->pointer);
  } else {
    return HX_E_BAD_ARGUMENT;
  }
  return HXRecordSound_StartEx(handle, &p);
}

HX_RESULT HXRecordSound_IsStarted(void* recorder, uint8_t* started) {
  HX_ENGINE();
  HX_REQUIRE(started);
  return RecordSound::IsStarted(engine, hx::Handle(recorder), started);
}

HX_RESULT HXRecordSound_Stop(void* recorder) {
  HX_ENGINE();
  LogCallScope scope;
  LogCallScope_Begin(&scope, engine->GetLog(), 3, "RecordSound::Stop(%p)", recorder);
  return RecordSound::Stop(engine, hx::Handle(recorder));
}

HX_RESULT HXRecordSound_GetParams(void* recorder, tsRecordSoundParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  return RecordSound::GetParams(engine, hx::Handle(recorder), params);
}

HX_RESULT HXRecordSound_SetParams(void* recorder, tsRecordSoundParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  return RecordSound::SetParams(engine, hx::Handle(recorder), params);
}

// ---- CPU load control ---------------------------------------------------

HX_RESULT HX_CPULC_SetParams(const _HX_tCPULCParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  tLog* log = engine->GetLog();
  tCPULoadControl* lc = engine->GetCPULoadControl();
  log->Print(3, "CPULC: SetParams enable=%s proc=%.2f sys=%.2f", params->Enable ? "on" : "off",
             double(params->ProcLimit), double(params->SysLimit));
  if (params->Tracing) {
    char path[tLogObjects::kMaxPath];
    tTraceFileManager* traces = engine->GetTraceManager();
    if (!TraceFile_MakePath(traces, "cpulc_tracing.csv", path, sizeof path)) path[0] = 0;
    lc->SetTracing(true, traces, path);
  } else {
    lc->SetTracing(false, engine->GetTraceManager(), "");
  }
  bool running = lc->IsStarted();
  if ((params->Enable != 0) != running) {
    if (!params->Enable)
      lc->Stop();
    else if (!lc->Start())
      return HX_E_FAIL;
  }
  if (lc->IsStarted()) {
    if (!lc->SetLimits(params->ProcLimit / 100.0f, params->SysLimit / 100.0f)) {
      log->Print(3, "CPULC: SetParams fail");
      return HX_E_FAIL;
    }
    engine->cpuProcessLimit = params->ProcLimit / 100.0f;
    engine->cpuSystemLimit = params->SysLimit / 100.0f;
  }
  return HX_OK;
}

HX_RESULT HX_CPULC_GetParams(_HX_tCPULCParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  tCPULoadControl* lc = engine->GetCPULoadControl();
  params->Enable = lc->IsStarted();
  params->SysLimit = engine->cpuSystemLimit * 100.0f;
  params->ProcLimit = engine->cpuProcessLimit * 100.0f;
  params->Tracing = lc->GetTracing();
  params->TraceFolder = "";
  return HX_OK;
}

HX_RESULT HX_CPULC_GetState(_HX_tCPULCState* state) {
  HX_ENGINE();
  HX_REQUIRE(state);
  bool limited = false;
  float process = 0, system = 0;
  engine->GetCPULoadControl()->GetState(&limited, &process, &system);
  state->limited = limited;
  state->processLoad = process;
  state->systemLoad = system;
  return HX_OK;
}

}  // extern "C"
