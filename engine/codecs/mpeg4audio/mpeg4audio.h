#pragma once
// MPEG-4 audio decoder: configuration records and the readers of
// AudioSpecificConfig, ADIF, ADTS and LOAS/LATM headers. Results are 0 or
// one of the codes below.

#include <cstdint>

enum : int {
    kMpeg4Ok = 0,
    kMpeg4NullArgument = 1,
    kMpeg4BadConfigSize = 2,
    kMpeg4NoHeader = 6,       // no ADTS header, bad PCE, ADIF PCE failure, no LOAS configuration
    kMpeg4Unsupported = 9,    // object type, 960-sample frames
    kMpeg4ExtensionSet = 10,  // an extension flag that must be 0 was set
    kMpeg4BadConfig = 11,     // PCE inside the ASC, HVXC extension on type 9, reserved rate index, overrun
    kMpeg4NoAdifId = 15,
};

// transportType values; any other value means raw access units.
enum : uint8_t {
    kMpeg4TransportRaw = 0,
    kMpeg4TransportAdif = 2,
    kMpeg4TransportAdts = 3,
    kMpeg4TransportLoas = 4,
};

// Element lists of a program config element. Front, side and back entries
// hold is_cpe << 4 | instance tag, coupling entries the independent-switching
// flag << 4 | tag, LFE and associated-data entries the tag.
struct Mpeg4ProgramElements {
    uint8_t numFront;
    uint8_t front[15];
    uint8_t numSide;
    uint8_t side[15];
    uint8_t numBack;
    uint8_t back[15];
    uint8_t numLfe;
    uint8_t lfe[3];
    uint8_t numAssocData;
    uint8_t assocData[7];
    uint8_t numCoupling;
    uint8_t coupling[15];
    uint8_t monoMixdownPresent;
    uint8_t monoMixdownElement;
    uint8_t stereoMixdownPresent;
    uint8_t stereoMixdownElement;
    uint8_t matrixMixdownPresent;
    uint8_t matrixMixdownIndex;
    uint8_t pseudoSurround;
};

// A program config element as read: object type (profile + 1), its
// sampling-frequency index and its elements.
struct Mpeg4ProgramConfig {
    uint8_t objectType;
    uint8_t samplingIndex;
    Mpeg4ProgramElements elements;
};

struct Mpeg4CelpConfig {
    uint8_t isBwsLayer;
    uint8_t brsId;
    uint8_t excitationMode;
    uint8_t sampleRateMode;
    uint8_t fineRateControl;
    uint8_t rpeConfiguration;
    uint8_t mpeConfiguration;
    uint8_t numEnhLayers;
    uint8_t bandwidthScalabilityMode;
    uint8_t bwsConfiguration;
    uint8_t silenceCompression;  // type 24 only
};

struct Mpeg4HvxcConfig {
    uint8_t hvxcVarMode;
    uint8_t hvxcRateMode;
    uint8_t hvxcExtensionFlag;
    uint8_t hvxcVarScalable;
    // Set by the caller, never by the configuration readers (0 for every
    // stream they accept): synthesis option bits and low-delay synthesis
    // (types 9 and 25).
    uint8_t hvxcOptionFlags;
    uint8_t hvxcLowDelay;
};

// The HILN fields carry the names of their ParametricSpecificConfig elements.
struct Mpeg4ParaConfig {
    uint8_t paraMode;
    uint8_t HILNquantMode;
    uint8_t HILNmaxNumLine;
    uint8_t HILNsampleRateCode;
    uint32_t HILNframeLength;
    uint8_t HILNcontMode;
    uint8_t HILNenhaLayer;
    uint8_t HILNenhaQuantMode;
};

struct Mpeg4AudioConfig {
    uint32_t sampleRate;        // Hz, of the core coder
    uint8_t objectType;         // audio object type; 0 raw PCM
    uint8_t channelConfig;      // 1-7, or the channel count from a program config element
    uint8_t maxOutputChannels;  // most channels written
    uint8_t epConfig;
    uint8_t frameLengthFlag;
    uint8_t psStereoOutput;
    uint8_t downsampledSbr;
    uint8_t reservedOption;
    uint8_t sbrPresent;
    uint8_t output24Bit;
    uint32_t headerLength;     // bytes of an ADIF header
    uint32_t adtsFixedHeader;  // 28 bits, syncword to home bit; 0 when not ADTS
    uint8_t transportType;
    // Object-type-specific fields.
    uint8_t sectionDataResilience;  // ER AAC
    uint8_t scaleFactorDataResilience;
    uint8_t spectralDataResilience;
    uint8_t bsacNumOfSubFrame;  // ER BSAC
    uint32_t bsacLayerLength;
    uint8_t isBaseLayer;  // CELP, HVXC, parametric
    Mpeg4CelpConfig celp;
    Mpeg4HvxcConfig hvxc;
    Mpeg4ParaConfig para;
    uint8_t pcePresent;
    Mpeg4ProgramElements pce;
};

// Per-call request record of the decode entry. The AAC family uses only
// the callback and the user value; the layered speech and parametric
// decoders read the offsets and the speed and pitch factors (percent, 0 is
// 100). Domain 0: spectral coefficients before the inverse transform
// (length 1024, count 1, or 128 and 8 for eight short windows); domain 1:
// a QMF subband matrix before SBR synthesis. The callback may change the
// data in place.
typedef void (*Mpeg4AudioHookCallback)(void* data, int32_t domain, int32_t length, int32_t count, int32_t stride,
                                       int32_t channel, void* user);
struct Mpeg4AudioHook {
    int32_t layerCount;
    const int32_t* layerOffsets;
    int32_t speedPercent;
    int32_t pitchPercent;
    Mpeg4AudioHookCallback callback;
    void* user;
};

// Each reader clears the record, fills it and returns 0 or a code; a size
// other than sizeof(Mpeg4AudioConfig) gives 2.
int Mpeg4AudioDec_ParseAudioSpecificConfig(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config,
                                           uint32_t configSize);
int Mpeg4AudioDec_ParseAdif(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize);
int Mpeg4AudioDec_ParseAdts(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize);
int Mpeg4AudioDec_ParseLoas(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize);
// ADIF, else ADTS, else LOAS.
int Mpeg4AudioDec_ParseStreamHeader(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config,
                                    uint32_t configSize);

// Channels of a channel configuration (7 is 7.1); 0 for the reserved ones.
int Mpeg4Audio_ChannelCount(int channelConfig);
// Channels a record describes: its program config element's count, else
// that of its channel configuration.
int Mpeg4Audio_ConfigChannels(const Mpeg4AudioConfig* config);
// Rate of a sampling-frequency index 0-12; 0 for the others.
uint32_t Mpeg4Audio_SampleRate(int samplingIndex);
// Whether the decoder supports an audio object type.
bool Mpeg4Audio_ObjectTypeSupported(int objectType);
