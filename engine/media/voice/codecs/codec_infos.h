#pragma once

// The static description of every speech codec variant (display name, bit
// rates, default parameters, frame limit). Media formats point to them.

#include "engine/media/voice/codecs/audio_codec.h"

extern const tsAudioCodecInfo g_InfoG711Alaw, g_InfoG711Ulaw;
extern const tsAudioCodecInfo g_InfoG722_64, g_InfoG722_56, g_InfoG722_48;
extern const tsAudioCodecInfo g_InfoG7221_24, g_InfoG7221_32;
extern const tsAudioCodecInfo g_InfoG7231;
extern const tsAudioCodecInfo g_InfoG726_16, g_InfoG726_24, g_InfoG726_32, g_InfoG726_40;
extern const tsAudioCodecInfo g_InfoG728, g_InfoG729;
extern const tsAudioCodecInfo g_InfoAmrNb, g_InfoAmrNbBe, g_InfoAmrWb, g_InfoAmrWbBe;
extern const tsAudioCodecInfo g_InfoQxtr, g_InfoIlbc;
extern const tsAudioCodecInfo g_InfoSpeexNb, g_InfoSpeexWb, g_InfoOpus;
extern const tsAudioCodecInfo g_InfoAac, g_InfoMp2, g_InfoMp3;
