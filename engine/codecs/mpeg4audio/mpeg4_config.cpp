#include "engine/codecs/mpeg4audio/mpeg4_config.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

// samplingFrequencyIndex and, after index 15, the explicit 24-bit rate.
// The reserved indices 13 and 14 are refused.
bool ReadSamplingFrequency(Mpeg4BitReader* r, uint32_t* rate) {
    const int index = static_cast<int>(BitReader_GetBits(r, 4));
    if (index == 15) {
        *rate = BitReader_GetBitsLong(r, 24);
        return true;
    }
    if (index > 12) return false;
    *rate = kSampleRates[index];
    return true;
}

bool In(int type, std::initializer_list<int> types) {
    for (int t : types)
        if (t == type) return true;
    return false;
}

void ReadElementList(Mpeg4BitReader* r, uint8_t* entries, int count, int bits) {
    for (int i = 0; i < count; ++i) entries[i] = static_cast<uint8_t>(BitReader_GetBits(r, bits));
}

int PairChannels(const uint8_t* entries, int count) {
    int channels = 0;
    for (int i = 0; i < count; ++i) channels += (entries[i] & 0x10) ? 2 : 1;
    return channels;
}

void ReadHvxcFields(Mpeg4BitReader* r, Mpeg4HvxcConfig* hvxc) {
    hvxc->hvxcVarMode = static_cast<uint8_t>(BitReader_GetBit(r));
    hvxc->hvxcRateMode = static_cast<uint8_t>(BitReader_GetBits(r, 2));
    hvxc->hvxcExtensionFlag = static_cast<uint8_t>(BitReader_GetBit(r));
    if (hvxc->hvxcExtensionFlag) hvxc->hvxcVarScalable = static_cast<uint8_t>(BitReader_GetBit(r));
}

// GASpecificConfig after the common fields.
int ReadGaSpecific(Mpeg4BitReader* r, int type, Mpeg4AudioConfig* config) {
    config->frameLengthFlag = static_cast<uint8_t>(BitReader_GetBit(r));
    if (config->frameLengthFlag && In(type, {1, 2, 4, 6, 7, 17, 19, 20, 21, 22, 29})) return kMpeg4Unsupported;
    if (BitReader_GetBit(r)) BitReader_SkipBits(r, 14);  // coreCoderDelay
    const bool extension = BitReader_GetBit(r) != 0;
    if (config->channelConfig == 0) {
        Mpeg4ProgramConfig pce;
        const int channels = Mpeg4ReadProgramConfig(r, &pce);
        if (channels == 0) return kMpeg4BadConfig;
        Mpeg4ApplyProgramConfig(pce, channels, config);
    }
    if (type == 6 || type == 20) BitReader_SkipBits(r, 3);  // layerNr
    if (extension) {
        if (type == 22) {
            config->bsacNumOfSubFrame = static_cast<uint8_t>(BitReader_GetBits(r, 5));
            config->bsacLayerLength = BitReader_GetBits(r, 11);
        }
        if (In(type, {17, 19, 20, 23})) {
            config->sectionDataResilience = static_cast<uint8_t>(BitReader_GetBit(r));
            config->scaleFactorDataResilience = static_cast<uint8_t>(BitReader_GetBit(r));
            config->spectralDataResilience = static_cast<uint8_t>(BitReader_GetBit(r));
        }
        if (BitReader_GetBit(r)) return kMpeg4ExtensionSet;  // extensionFlag3
    }
    return kMpeg4Ok;
}

int ReadHvxcSpecific(Mpeg4BitReader* r, int type, Mpeg4AudioConfig* config) {
    config->isBaseLayer = static_cast<uint8_t>(BitReader_GetBit(r));
    if (!config->isBaseLayer) return kMpeg4Ok;
    ReadHvxcFields(r, &config->hvxc);
    return type == 9 && config->hvxc.hvxcExtensionFlag ? kMpeg4BadConfig : kMpeg4Ok;
}

int ReadParametricSpecific(Mpeg4BitReader* r, Mpeg4AudioConfig* config) {
    Mpeg4ParaConfig& para = config->para;
    config->isBaseLayer = static_cast<uint8_t>(BitReader_GetBit(r));
    if (!config->isBaseLayer) {
        para.HILNenhaLayer = static_cast<uint8_t>(BitReader_GetBit(r));
        if (para.HILNenhaLayer) para.HILNenhaQuantMode = static_cast<uint8_t>(BitReader_GetBits(r, 2));
        return kMpeg4Ok;
    }
    para.paraMode = static_cast<uint8_t>(BitReader_GetBits(r, 2));
    if (para.paraMode != 1) ReadHvxcFields(r, &config->hvxc);
    if (para.paraMode != 0) {
        para.HILNquantMode = static_cast<uint8_t>(BitReader_GetBit(r));
        para.HILNmaxNumLine = static_cast<uint8_t>(BitReader_GetBits(r, 8));
        para.HILNsampleRateCode = static_cast<uint8_t>(BitReader_GetBits(r, 4));
        para.HILNframeLength = BitReader_GetBits(r, 12);
        para.HILNcontMode = static_cast<uint8_t>(BitReader_GetBits(r, 2));
    }
    return BitReader_GetBit(r) ? kMpeg4ExtensionSet : kMpeg4Ok;  // PARAextensionFlag
}

void ReadCelpSpecific(Mpeg4BitReader* r, int type, Mpeg4AudioConfig* config) {
    Mpeg4CelpConfig& celp = config->celp;
    config->isBaseLayer = static_cast<uint8_t>(BitReader_GetBit(r));
    if (!config->isBaseLayer) {
        celp.isBwsLayer = static_cast<uint8_t>(BitReader_GetBit(r));
        if (celp.isBwsLayer)
            celp.bwsConfiguration = static_cast<uint8_t>(BitReader_GetBits(r, 2));
        else
            celp.brsId = static_cast<uint8_t>(BitReader_GetBits(r, 2));
        return;
    }
    celp.excitationMode = static_cast<uint8_t>(BitReader_GetBit(r));
    celp.sampleRateMode = static_cast<uint8_t>(BitReader_GetBit(r));
    celp.fineRateControl = static_cast<uint8_t>(BitReader_GetBit(r));
    if (type == 24) celp.silenceCompression = static_cast<uint8_t>(BitReader_GetBit(r));
    if (celp.excitationMode) {
        celp.rpeConfiguration = static_cast<uint8_t>(BitReader_GetBits(r, 3));
    } else {
        celp.mpeConfiguration = static_cast<uint8_t>(BitReader_GetBits(r, 5));
        celp.numEnhLayers = static_cast<uint8_t>(BitReader_GetBits(r, 2));
        celp.bandwidthScalabilityMode = static_cast<uint8_t>(BitReader_GetBit(r));
    }
}

}  // namespace

int Mpeg4Audio_ChannelCount(int channelConfig) {
    if (channelConfig >= 1 && channelConfig <= 6) return channelConfig;
    return channelConfig == 7 ? 8 : 0;
}

int Mpeg4Audio_ConfigChannels(const Mpeg4AudioConfig* config) {
    return config->pcePresent ? config->channelConfig : Mpeg4Audio_ChannelCount(config->channelConfig);
}

uint32_t Mpeg4Audio_SampleRate(int samplingIndex) {
    return samplingIndex >= 0 && samplingIndex <= 12 ? kSampleRates[samplingIndex] : 0;
}

bool Mpeg4Audio_ObjectTypeSupported(int type) {
    return (type >= 0 && type <= 9) || type == 17 || (type >= 19 && type <= 27) || type == 29;
}

int Mpeg4ReadProgramConfig(Mpeg4BitReader* r, Mpeg4ProgramConfig* pce) {
    std::memset(pce, 0, sizeof *pce);
    Mpeg4ProgramElements& e = pce->elements;
    BitReader_SkipBits(r, 4);  // element_instance_tag
    pce->objectType = static_cast<uint8_t>(BitReader_GetBits(r, 2) + 1);
    pce->samplingIndex = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    e.numFront = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    e.numSide = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    e.numBack = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    e.numLfe = static_cast<uint8_t>(BitReader_GetBits(r, 2));
    e.numAssocData = static_cast<uint8_t>(BitReader_GetBits(r, 3));
    e.numCoupling = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    if ((e.monoMixdownPresent = static_cast<uint8_t>(BitReader_GetBit(r))))
        e.monoMixdownElement = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    if ((e.stereoMixdownPresent = static_cast<uint8_t>(BitReader_GetBit(r))))
        e.stereoMixdownElement = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    if ((e.matrixMixdownPresent = static_cast<uint8_t>(BitReader_GetBit(r)))) {
        e.matrixMixdownIndex = static_cast<uint8_t>(BitReader_GetBits(r, 2));
        e.pseudoSurround = static_cast<uint8_t>(BitReader_GetBit(r));
    }
    ReadElementList(r, e.front, e.numFront, 5);
    ReadElementList(r, e.side, e.numSide, 5);
    ReadElementList(r, e.back, e.numBack, 5);
    ReadElementList(r, e.lfe, e.numLfe, 4);
    ReadElementList(r, e.assocData, e.numAssocData, 4);
    ReadElementList(r, e.coupling, e.numCoupling, 5);
    BitReader_ByteAlign(r);
    BitReader_SkipBits(r, 8 * static_cast<int32_t>(BitReader_GetBits(r, 8)));  // comment field
    if (pce->samplingIndex >= 12) return 0;
    return PairChannels(e.front, e.numFront) + PairChannels(e.side, e.numSide) + PairChannels(e.back, e.numBack) +
           e.numLfe;
}

void Mpeg4ApplyProgramConfig(const Mpeg4ProgramConfig& pce, int channels, Mpeg4AudioConfig* config) {
    config->objectType = pce.objectType;
    config->sampleRate = Mpeg4Audio_SampleRate(pce.samplingIndex);
    config->channelConfig = static_cast<uint8_t>(channels);
    config->pcePresent = 1;
    config->pce = pce.elements;
}

int Mpeg4ReadAudioSpecificConfig(Mpeg4BitReader* r, Mpeg4AudioConfig* config) {
    config->transportType = kMpeg4TransportRaw;
    int type = static_cast<int>(BitReader_GetBits(r, 5));
    if (!Mpeg4Audio_ObjectTypeSupported(type)) return kMpeg4Unsupported;
    config->objectType = static_cast<uint8_t>(type);
    if (!ReadSamplingFrequency(r, &config->sampleRate)) return kMpeg4BadConfig;
    config->channelConfig = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    if (type == 5 || type == 29) {
        config->sbrPresent = 1;
        uint32_t extensionRate = 0;
        if (!ReadSamplingFrequency(r, &extensionRate) || BitReader_BitsLeft(r) < 0) return kMpeg4BadConfig;
        config->downsampledSbr = extensionRate == config->sampleRate;
        type = static_cast<int>(BitReader_GetBits(r, 5));
        if (!Mpeg4Audio_ObjectTypeSupported(type)) return kMpeg4Unsupported;
        config->objectType = static_cast<uint8_t>(type);
    }
    int result = kMpeg4Ok;
    if ((type >= 0 && type <= 4) || type == 6 || type == 7 || type == 17 || (type >= 19 && type <= 23))
        result = ReadGaSpecific(r, type, config);
    else if (type == 9 || type == 25)
        result = ReadHvxcSpecific(r, type, config);
    else if (type == 26 || type == 27)
        result = ReadParametricSpecific(r, config);
    else if (type == 8 || type == 24)
        ReadCelpSpecific(r, type, config);
    if (result != kMpeg4Ok) return result;
    if (type == 17 || (type >= 19 && type <= 27)) config->epConfig = static_cast<uint8_t>(BitReader_GetBits(r, 2));
    return BitReader_BitsLeft(r) < 0 ? kMpeg4BadConfig : kMpeg4Ok;
}

void Mpeg4SetOutputChannels(Mpeg4AudioConfig* config) {
    const int channels = Mpeg4Audio_ConfigChannels(config);
    config->maxOutputChannels = static_cast<uint8_t>(channels < 6 ? channels : 6);
}

int Mpeg4BeginReader(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize,
                     Mpeg4BitReader* r) {
    if (!config || !bytes) return kMpeg4NullArgument;
    if (configSize != sizeof(Mpeg4AudioConfig)) return kMpeg4BadConfigSize;
    std::memset(config, 0, sizeof *config);
    BitReader_Init(r, bytes, length);
    return kMpeg4Ok;
}

int Mpeg4AudioDec_ParseAudioSpecificConfig(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config,
                                           uint32_t configSize) {
    Mpeg4BitReader r;
    if (const int check = Mpeg4BeginReader(bytes, length, config, configSize, &r)) return check;
    const int result = Mpeg4ReadAudioSpecificConfig(&r, config);
    Mpeg4SetOutputChannels(config);
    if (result != kMpeg4Ok || config->sbrPresent || BitReader_BitsLeft(&r) <= 15) return result;
    // Backward-compatible SBR signalling after the configuration proper.
    if (BitReader_GetBits(&r, 11) != 0x2B7 || BitReader_GetBits(&r, 5) != 5 || !BitReader_GetBit(&r)) return result;
    uint32_t extensionRate = 0;
    if (!ReadSamplingFrequency(&r, &extensionRate) || BitReader_BitsLeft(&r) < 0) return result;
    config->sbrPresent = 1;
    config->downsampledSbr = extensionRate == config->sampleRate;
    return result;
}

int Mpeg4AudioDec_ParseAdif(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize) {
    Mpeg4BitReader r;
    if (const int check = Mpeg4BeginReader(bytes, length, config, configSize, &r)) return check;
    if (BitReader_GetBitsLong(&r, 32) != 0x41444946) return kMpeg4NoAdifId;
    if (BitReader_GetBit(&r)) BitReader_SkipBits(&r, 72);  // copyright_id
    BitReader_SkipBits(&r, 2);                             // original_copy, home
    const bool variableRate = BitReader_GetBit(&r) != 0;
    BitReader_SkipBits(&r, 23);  // bitrate
    const int elements = static_cast<int>(BitReader_GetBits(&r, 4)) + 1;
    for (int i = 0; i < elements; ++i) {
        if (!variableRate) BitReader_SkipBits(&r, 20);  // adif_buffer_fullness
        Mpeg4ProgramConfig pce;
        const int channels = Mpeg4ReadProgramConfig(&r, &pce);
        if (channels == 0) return kMpeg4NoHeader;
        if (i == 0) Mpeg4ApplyProgramConfig(pce, channels, config);
    }
    BitReader_ByteAlign(&r);
    if (BitReader_BitsLeft(&r) < 0) return kMpeg4BadConfig;
    config->transportType = kMpeg4TransportAdif;
    config->headerLength = length - static_cast<uint32_t>(BitReader_BitsLeft(&r)) / 8;
    Mpeg4SetOutputChannels(config);
    return kMpeg4Ok;
}
