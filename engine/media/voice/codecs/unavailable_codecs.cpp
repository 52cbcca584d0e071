/*
 * Supplies descriptions for codecs that cannot be created here, so that they can still be listed
 * and queried by name and bit rate. Each class object pairs a description with a reason, and its
 * Create logs both and returns null, so callers must be ready for a null codec.
 */
#include "engine/media/voice/codecs/unavailable_codecs.h"

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {
const uint32_t kG7221_24Rates[] = {24000};
const uint32_t kG7221_32Rates[] = {32000};
const uint32_t kG7231Rates[] = {5333, 6333};
const uint32_t kG728Rates[] = {16000};
const uint32_t kIlbcRates[] = {13333, 15200};
// Shared by the AAC, MP2 and MP3 descriptions.
const uint32_t kMpegRates[] = {64000};

// Completes the log line, as in: Codec "G.728": decoder not packaged for this system. The classes
// keep the pointer and not a copy, so the text must live as long as they do.
const char kNotPackaged[] = "not packaged for this system";
}  // namespace

tiAudioDecoder* tUnavailableDecoderClass::Create() const {
  VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": decoder %s", GetName(), m_reason);
  return nullptr;
}

tiAudioEncoder* tUnavailableEncoderClass::Create() const {
  VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder %s", GetName(), m_reason);
  return nullptr;
}

const tsAudioCodecInfo g_InfoG7221_24 = {"G.722.1 WB 24 kbps", 1, kG7221_24Rates, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoG7221_32 = {"G.722.1 WB 32 kbps", 1, kG7221_32Rates, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoG7231 = {"G.723.1", 2, kG7231Rates, {20, 3, 1, 5, 4}, 1, 8, {}};
const tsAudioCodecInfo g_InfoG728 = {"G.728", 1, kG728Rates, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoIlbc = {"iLBC", 2, kIlbcRates, {20, 1, 1, 0, 0}, 0, 12, {}};
// AAC, MP2 and MP3 get only their descriptions here; their class objects are defined in the MPEG
// audio library.
const tsAudioCodecInfo g_InfoAac = {"AAC", 1, kMpegRates, {20, 1, 0, 0, 0}, 0, 1, {}};
const tsAudioCodecInfo g_InfoMp2 = {"MP2", 1, kMpegRates, {20, 1, 0, 0, 0}, 0, 1, {}};
const tsAudioCodecInfo g_InfoMp3 = {"MP3", 1, kMpegRates, {20, 1, 0, 0, 0}, 0, 1, {}};

// The constructors are constexpr and take only addresses and constants, so these objects are ready
// before any run-time initialisation. Only G.723.1 states concealment.
const tUnavailableDecoderClass g_G7221_24DecoderClass(&g_InfoG7221_24, false, kNotPackaged);
const tUnavailableDecoderClass g_G7221_32DecoderClass(&g_InfoG7221_32, false, kNotPackaged);
const tUnavailableDecoderClass g_G7231DecoderClass(&g_InfoG7231, true, kNotPackaged);
const tUnavailableDecoderClass g_G728DecoderClass(&g_InfoG728, false, kNotPackaged);
const tUnavailableDecoderClass g_IlbcDecoderClass(&g_InfoIlbc, false, kNotPackaged);

const tUnavailableEncoderClass g_G7221_24EncoderClass(&g_InfoG7221_24, kNotPackaged);
const tUnavailableEncoderClass g_G7221_32EncoderClass(&g_InfoG7221_32, kNotPackaged);
const tUnavailableEncoderClass g_G7231EncoderClass(&g_InfoG7231, kNotPackaged);
const tUnavailableEncoderClass g_G728EncoderClass(&g_InfoG728, kNotPackaged);
const tUnavailableEncoderClass g_IlbcEncoderClass(&g_InfoIlbc, kNotPackaged);
