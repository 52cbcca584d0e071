#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"

#include <cstddef>
#include <cstring>

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/aac_prediction.h"
#include "engine/codecs/mpeg4audio/aac_tools.h"
#include "engine/codecs/mpeg4audio/celp/celp_entry.h"
#include "engine/codecs/mpeg4audio/mpeg4_config.h"

namespace {

constexpr uint32_t kBlockSlack = 8;
constexpr uint32_t kRateThresholds[12] = {92017, 75132, 55426, 46009, 37566, 27713,
                                          23004, 18783, 13856, 11502, 9391,  0};

template <typename T>
T* AlignBlock(void* p) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 4) & ~uintptr_t{7});
}

int SamplingIndexOf(uint32_t rate) {
    int i = 0;
    while (kRateThresholds[i] > rate) ++i;
    return i;
}

// Object types decoded here: the AAC element loop and its ER order.
bool DecodedHere(int type) {
    switch (type) {
        case 1: case 2: case 4: case 5: case 6: case 17: case 19: case 20: case 23: case 29:
            return true;
        default:
            return false;
    }
}

bool BuildBands(const AacBandOffsets& source, int windowLength, int8_t gainOffset, bool longWindow,
                AacBandTable* table) {
    std::memset(table, 0, sizeof *table);
    if (!source.offsets || source.count == 0 || source.count >= kAacMaxBands || source.offsets[0] != 0) return false;
    for (int b = 0; b < source.count; ++b) {
        const int start = source.offsets[b];
        int end = source.offsets[b + 1];
        if (end > windowLength) end = windowLength;
        if (end <= start || end - start > 255) return false;
        table->offsets[b] = static_cast<uint16_t>(end);
        table->widths[b] = static_cast<uint8_t>(end - start);
        if (end == windowLength && b + 1 < source.count) return false;
    }
    if (table->offsets[source.count - 1] != windowLength) return false;
    table->numSwb = source.count;
    table->windowLength = static_cast<uint16_t>(windowLength);
    table->longWindow = longWindow;
    table->gainOffset = gainOffset;
    return true;
}

// The checks of Init that need no state; 0 when the record can start a
// stream.
int CheckConfig(const Mpeg4AudioConfig* c, const AacTableView* tables) {
    if (!Mpeg4Audio_ObjectTypeSupported(c->objectType) || c->objectType == 21) return kMpeg4Unsupported;
    if (c->epConfig != 0 && !(c->epConfig == 1 && c->objectType >= 24 && c->objectType <= 27)) return kMpeg4BadEpConfig;
    if ((c->transportType == kMpeg4TransportAdts) != (c->adtsFixedHeader != 0)) return kMpeg4BadTransport;
    if (c->maxOutputChannels == 0) return kMpeg4NoOutputChannels;
    if (c->channelConfig == 0) return kMpeg4NoChannelConfig;
    if (c->objectType == 0) return kMpeg4Ok;
    if (Mpeg4Audio_IsCelp(c->objectType)) return kMpeg4Ok;  // its own set, Mpeg4AudioDec_InitCelp
    if (!DecodedHere(c->objectType) || !tables) return kMpeg4Unsupported;
    if (c->objectType == 23) {
        const int index = SamplingIndexOf(c->sampleRate);
        if (index < 3 || index > 7) return kMpeg4SetupRefused;
    }
    return kMpeg4Ok;
}

// Keys of a program config element: front, side, back, then LFE.
void AssignProgramSlots(Mpeg4AudioDecState* s) {
    const Mpeg4ProgramElements& e = s->config.pce;
    int used = 0;
    auto group = [&](const uint8_t* entries, int count) {
        for (int i = 0; i < count; ++i) {
            const bool pair = (entries[i] >> 4) & 1;
            const int channels = pair ? 2 : 1;
            if (used + channels > kAacOutputSlots) return;
            const uint8_t key = static_cast<uint8_t>((pair ? 0x30 : 0x20) | (entries[i] & 15));
            for (int c = 0; c < channels; ++c) s->slots[used++].key = key;
        }
    };
    group(e.front, e.numFront < 15 ? e.numFront : 15);
    group(e.side, e.numSide < 15 ? e.numSide : 15);
    group(e.back, e.numBack < 15 ? e.numBack : 15);
    for (int i = 0; i < e.numLfe && i < 3; ++i) {
        if (used >= kAacOutputSlots) break;
        s->slots[used++].key = static_cast<uint8_t>(0x60 | (e.lfe[i] & 15));
    }
    s->mapFixed = 1;
}

const AacTableView* TablesOrEmpty(const AacTableView* tables) {
    static const AacTableView kEmpty{};
    return tables ? tables : &kEmpty;
}

int InitState(Mpeg4AudioDecState* s, const Mpeg4AudioConfig* c, const AacTableView* tables) {
    const int check = CheckConfig(c, tables);
    if (check != kMpeg4Ok) return check;
    const AacTableView view = *TablesOrEmpty(tables);
    std::memset(s, 0, sizeof *s);
    s->config = *c;
    s->objectMask = c->objectType < 32 ? 1u << c->objectType : 0;
    s->samplingIndex = static_cast<uint8_t>(SamplingIndexOf(c->sampleRate));
    s->tables = view;
    s->hasTables = tables != nullptr;
    Mpeg4TransportStart(&s->transport, *c);
    if (c->objectType == 0 || Mpeg4Audio_IsCelp(c->objectType)) return kMpeg4Ok;
    if (c->pcePresent) AssignProgramSlots(s);
    const int index = s->samplingIndex;
    bool ok;
    if (c->objectType == 23) {
        s->frameLength = static_cast<uint16_t>(c->frameLengthFlag ? 480 : 512);
        const AacBandOffsets& source = c->frameLengthFlag ? view.lowDelay480[index] : view.lowDelay512[index];
        ok = BuildBands(source, s->frameLength, -8, true, &s->longBands);
        s->shortBands = s->longBands;
    } else {
        s->frameLength = kAacMaxFrame;
        const bool ssr = c->objectType == 3;
        ok = BuildBands(view.longBands[index], 1024, static_cast<int8_t>(ssr ? -4 : -12), true, &s->longBands) &&
             BuildBands(view.shortBands[index], 128, static_cast<int8_t>(ssr ? 8 : 0), false, &s->shortBands);
    }
    ok = ok && AacHuffman_Build(view.scaleFactor, kAacScaleFactorSymbols - 1, &s->scaleFactorTree);
    static const int kSymbols[kAacSpectrumCodebooks] = {81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (int cb = 0; ok && cb < kAacSpectrumCodebooks; ++cb) {
        ok = AacHuffman_Build(view.spectrum[cb], kSymbols[cb] - 1, &s->spectrumTree[cb]);
    }
    ok = ok && AacHuffman_Build(view.rvlcScaleFactor, kAacRvlcSymbols - 1, &s->rvlcTree) &&
         AacHuffman_Build(view.rvlcEscape, kAacRvlcEscapeSymbols - 1, &s->rvlcEscapeTree);
    if (!ok) {
        std::memset(s, 0, sizeof *s);
        return kMpeg4Unsupported;
    }
    if (c->objectType == 1) {
        for (AacChannelSlot& slot : s->slots) AacDec_ResetPredictors(slot.predictor);
    }
    return kMpeg4Ok;
}

void SkipDataStream(Mpeg4BitReader* r) {
    BitReader_SkipBits(r, 4);  // element_instance_tag
    const bool align = BitReader_GetBit(r);
    int count = static_cast<int>(BitReader_GetBits(r, 8));
    if (count == 255) count += static_cast<int>(BitReader_GetBits(r, 8));
    if (align) BitReader_ByteAlign(r);
    BitReader_SkipBits(r, 8 * count);
}

// A fill element: its payload (SBR data included) is passed over.
void SkipFill(Mpeg4BitReader* r) {
    int count = static_cast<int>(BitReader_GetBits(r, 4));
    if (count == 15) count += static_cast<int>(BitReader_GetBits(r, 8)) - 1;
    BitReader_SkipBits(r, 8 * count);
}

// raw_data_block; false when the access unit gives no samples.
bool ElementLoop(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    Mpeg4BitReader* r = &s->reader;
    for (;;) {
        if (BitReader_BitsLeft(r) < 3) return false;
        const int id = static_cast<int>(BitReader_GetBits(r, 3));
        if (id == kAacIdEnd) return true;
        if (BitReader_BitsLeft(r) < 4) return false;
        switch (id) {
            case kAacIdSce:
            case kAacIdLfe:
                AacDec_SingleChannelElement(s, scratch, id);
                break;
            case kAacIdCpe:
                AacDec_ChannelPairElement(s, scratch);
                break;
            case kAacIdCce:
                AacDec_CouplingChannelElement(s, scratch);
                break;
            case kAacIdDse:
                SkipDataStream(r);
                break;
            case kAacIdPce:
                if (Mpeg4ReadProgramConfig(r, &scratch->pce) == 0) return false;
                break;
            default:
                SkipFill(r);
                break;
        }
        if (s->elementError || BitReader_BitsLeft(r) < 0) return false;
    }
}

// The ER orders of the channel configurations.
bool ErElements(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    static const char* const kOrders[8] = {"", "S", "C", "SC", "SCS", "SCC", "SCCL", "SCCCL"};
    if (s->config.channelConfig < 1 || s->config.channelConfig > 7) return false;
    for (const char* p = kOrders[s->config.channelConfig]; *p; ++p) {
        if (*p == 'C') AacDec_ChannelPairElement(s, scratch);
        else AacDec_SingleChannelElement(s, scratch, *p == 'L' ? kAacIdLfe : kAacIdSce);
        if (s->elementError || BitReader_BitsLeft(&s->reader) < 0) return false;
    }
    return true;
}

int16_t Saturate16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

void WriteSample(uint8_t* out, int32_t x, bool wide) {
    if (!wide) {
        const int16_t v = Saturate16((static_cast<int64_t>(x) + 4096) >> 13);
        std::memcpy(out, &v, 2);
        return;
    }
    int64_t v = (static_cast<int64_t>(x) + 16) >> 5;
    if (v > 8388607) v = 8388607;
    if (v < -8388608) v = -8388608;
    const uint32_t u = static_cast<uint32_t>(v);
    out[0] = static_cast<uint8_t>(u);
    out[1] = static_cast<uint8_t>(u >> 8);
    out[2] = static_cast<uint8_t>(u >> 16);
}

int DecodePcm(Mpeg4AudioDecState* s, uint8_t* output, uint32_t outputSize, Mpeg4AudioFrameInfo* info,
              uint32_t inputLength) {
    Mpeg4BitReader* r = &s->reader;
    const int channels = s->config.channelConfig;
    const int written = channels < s->config.maxOutputChannels ? channels : s->config.maxOutputChannels;
    const bool wide = s->config.output24Bit != 0;
    const int32_t left = BitReader_BitsLeft(r);
    if (static_cast<uint64_t>(left / 8) * s->config.maxOutputChannels > static_cast<uint64_t>(channels) * outputSize)
        return kMpeg4OutputTooSmall;
    int64_t samples = left / 16;
    const int64_t capacity = outputSize / (wide ? 3 : 2);
    if (samples > capacity) samples = capacity;
    const int64_t frames = samples / channels;
    uint8_t* out = output;
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const uint32_t lo = BitReader_GetBits(r, 8);
            const uint32_t hi = BitReader_GetBits(r, 8);
            if (c >= written) continue;
            if (wide) {
                out[0] = 0;
                out[1] = static_cast<uint8_t>(lo);
                out[2] = static_cast<uint8_t>(hi);
                out += 3;
            } else {
                const int16_t v = static_cast<int16_t>(lo | hi << 8);
                std::memcpy(out, &v, 2);
                out += 2;
            }
        }
    }
    info->channelsDecoded = channels;
    info->channelsWritten = written;
    info->samplesPerChannel = static_cast<int32_t>(frames);
    const int32_t consumed = static_cast<int32_t>(inputLength) - BitReader_BitsLeft(r) / 8;
    info->bytesConsumed = consumed > static_cast<int32_t>(inputLength) ? static_cast<int32_t>(inputLength) : consumed;
    info->sampleRate = s->config.sampleRate;
    return kMpeg4Ok;
}

}  // namespace

// The sizes callers allocate; the records and the alignment slack fit them.
constexpr uint32_t kStateSize = 139248;
constexpr uint32_t kScratchSize = 71064;
static_assert(sizeof(Mpeg4AudioDecState) + kBlockSlack <= kStateSize, "state record outgrew its block");
static_assert(sizeof(Mpeg4AudioScratch) + kBlockSlack <= kScratchSize, "scratch record outgrew its block");

uint32_t Mpeg4AudioDec_GetStateSize() { return kStateSize; }
uint32_t Mpeg4AudioDec_GetScratchSize() { return kScratchSize; }

int Mpeg4AudioDec_InitWithTables(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                                 int32_t layerCount, const AacTableView* aacTables) {
    (void)layerCount;
    if (!state || !config) return kMpeg4NullArgument;
    if (configSize != sizeof(Mpeg4AudioConfig)) return kMpeg4BadConfigSize;
    return InitState(AlignBlock<Mpeg4AudioDecState>(state), config, aacTables);
}

void AacDec_ChannelStage(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, const Mpeg4AudioHook* hook, int slot) {
    AacChannelSlot& ch = s->slots[slot];
    AacDec_CoupleSpectrum(s, slot, 0);
    if (ch.extra.tnsPresent) {
        AacDec_TnsApply(s->config.objectType, s->samplingIndex, ch.shortBands ? &s->shortBands : &s->longBands,
                        ch.spectrum, ch.tns, ch.maxSfb, AacDec_TnsSynthesisFilter);
    }
    AacDec_CoupleSpectrum(s, slot, 1);
    AacDec_Filterbank(&s->config, ch.spectrum, ch.overlap, scratch->work, &ch.window, hook, slot);
    AacDec_CoupleTime(s, slot);
    if (AacIsLtpGroup(s)) AacDec_UpdateLtpHistory(ch.ltpHistory, ch.spectrum, s->frameLength);
}

int Mpeg4AudioDec_DecodeFrame(Mpeg4AudioDecState* state, void* scratchBlock, const Mpeg4AudioHook* hook,
                              const uint8_t* input, uint32_t inputLength, void* output, uint32_t outputSize,
                              Mpeg4AudioFrameInfo* info) {
    if (!state || !scratchBlock || !input || inputLength == 0 || !output || !info) return kMpeg4NullArgument;
    Mpeg4AudioDecState* s = AlignBlock<Mpeg4AudioDecState>(state);
    Mpeg4AudioScratch* scratch = AlignBlock<Mpeg4AudioScratch>(scratchBlock);
    Mpeg4BitReader* r = &s->reader;
    BitReader_Init(r, input, inputLength);

    Mpeg4TransportState next;
    Mpeg4AudioConfig found;
    std::memset(&found, 0, sizeof found);
    const int transport = Mpeg4FollowTransport(s->transport, r, &next, &found);
    if (transport == kMpeg4TransportRefused) return kMpeg4NoSamples;
    if (transport == kMpeg4TransportNew) {
        found.maxOutputChannels = s->config.maxOutputChannels;
        found.output24Bit = s->config.output24Bit;
        found.downsampledSbr = s->config.downsampledSbr;
        found.psStereoOutput = s->config.psStereoOutput;
        const AacTableView* tables = s->hasTables ? &s->tables : nullptr;
        const int check = CheckConfig(&found, tables);
        if (check != kMpeg4Ok) return check;  // the previous configuration stays
        const Mpeg4BitReader saved = *r;
        const AacTableView view = s->tables;
        InitState(s, &found, tables ? &view : nullptr);
        *r = saved;
    }
    s->transport = next;

    if (s->config.maxOutputChannels == 0) return kMpeg4NoOutputChannels;
    uint8_t* out = static_cast<uint8_t*>(output);
    if (s->config.objectType == 0) return DecodePcm(s, out, outputSize, info, inputLength);

    const bool wide = s->config.output24Bit != 0;
    const uint32_t needed = static_cast<uint32_t>(s->frameLength) * s->config.maxOutputChannels * (wide ? 3 : 2);
    if (outputSize < needed) return kMpeg4OutputTooSmall;

    s->channelsDecoded = 0;
    s->elementError = 0;
    s->coupling.active = 0;
    s->coupling.next = 0;
    for (AacChannelSlot& slot : s->slots) slot.present = 0;
    bool complete;
    if (s->config.objectType == 6 || s->config.objectType == 20) {
        AacDec_ScalableMainElement(s, scratch);
        complete = !s->elementError && BitReader_BitsLeft(r) >= 0;
    } else if (Mpeg4Audio_IsCelp(s->config.objectType)) {
        complete = Mpeg4AudioDec_CelpFrame(s, hook);
    } else {
        complete = AacIsErGroup(s) ? ErElements(s, scratch) : ElementLoop(s, scratch);
    }

    info->samplesPerChannel = 0;
    const int32_t consumedBits = static_cast<int32_t>(8 * inputLength) - BitReader_BitsLeft(r);
    int32_t consumed = (consumedBits + 7) / 8;
    if (consumed > static_cast<int32_t>(inputLength) || BitReader_BitsLeft(r) < 0) consumed = static_cast<int32_t>(inputLength);
    info->bytesConsumed = consumed;
    if (!complete || s->elementError) return kMpeg4NoSamples;

    s->mapFixed = 1;
    for (int slot = 0; slot < kAacOutputSlots; ++slot) {
        if (s->slots[slot].present && !Mpeg4Audio_IsCelp(s->config.objectType)) AacDec_ChannelStage(s, scratch, hook, slot);
    }
    BitReader_ByteAlign(r);
    const int32_t left = BitReader_BitsLeft(r);
    consumed = static_cast<int32_t>(inputLength) - (left > 0 ? left / 8 : 0);
    info->bytesConsumed = consumed > static_cast<int32_t>(inputLength) ? static_cast<int32_t>(inputLength) : consumed;
    int decoded = s->channelsDecoded > kAacOutputSlots ? int{kAacOutputSlots} : int{s->channelsDecoded};
    if (decoded == 0) return kMpeg4NoSamples;

    const int channels = decoded < s->config.maxOutputChannels ? decoded : s->config.maxOutputChannels;
    const int sampleSize = wide ? 3 : 2;
    int written = 0;
    for (int slot = 0; slot < kAacOutputSlots && written < channels; ++slot) {
        if (!s->slots[slot].present) continue;
        const int32_t* samples = s->slots[slot].spectrum;
        for (int n = 0; n < s->frameLength; ++n) {
            WriteSample(out + (static_cast<size_t>(n) * channels + written) * sampleSize, samples[n], wide);
        }
        ++written;
    }
    info->samplesPerChannel = s->frameLength;
    info->channelsDecoded = decoded;
    info->channelsWritten = written;
    info->sampleRate = s->config.sampleRate;
    return kMpeg4Ok;
}
