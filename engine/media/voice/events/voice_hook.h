#pragma once
// Hands one block of a voice channel to its hook point (ids 6 and 7).

#include <cstdint>

#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/rtp/rtp_multisession.h"

// With `detected` the record carries the channel's own speech result, so
// the hook point does not detect again.
void VoiceHook_Process(tAudioHookPoint* hook, int32_t hookId, RTP_Handle source, uint32_t rateCode, int16_t* samples,
                       uint32_t count, bool detected = false, uint32_t result = 0);
