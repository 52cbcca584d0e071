#include "engine/media/voice/events/voice_hook.h"

void VoiceHook_Process(tAudioHookPoint* hook, int32_t hookId, RTP_Handle source, uint32_t rateCode, int16_t* samples,
                       uint32_t count, bool detected, uint32_t result) {
    if (!hook || !hook->HasCallbacks()) return;
    _HX_tAudioDataHookParams r = {};
    r.hookId = hookId;
    r.source = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(source));
    r.flags = 2;
    if (detected) {
        r.flags |= kHookSpeechDone;
        r.result = result;
    }
    r.rate = rateCode;
    r.count = count;
    r.samples = samples;
    hook->Process(&r);
}
