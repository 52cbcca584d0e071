#include "engine/codecs/mpeg4audio/param/param_decoder.h"

#include <cmath>
#include <cstring>

namespace {

const uint8_t kNoBits[2] = {0, 0};

void SilentReader(Mpeg4BitReader* r) { BitReader_Init(r, kNoBits, 0); }

// Frame length in output samples at speed 1, and at the lowest speed.
void FrameSamples(const Mpeg4AudioConfig* c, int32_t* atOne, int32_t* atLowest) {
    const float rate = static_cast<float>(c->sampleRate);
    const double F = static_cast<double>(static_cast<float>(static_cast<float>(c->para.hilnFrameLength) * rate)) /
                     Hiln_SampleRate(c->para.hilnSampleRateCode);
    *atOne = static_cast<int32_t>(F + 0.5);
    *atLowest = static_cast<int32_t>(F / static_cast<double>(0.2f) + 0.5);
}

float Factor(int32_t percent) {
    const float v = static_cast<float>(percent * 0.01);
    return std::fabs(v) < 1e-5f ? 1.0f : v;
}

int32_t BlockSamples(const ParamDecState* s, float speed) {
    if (!(speed > 0.2f)) speed = 0.2f;
    int32_t N = static_cast<int32_t>(static_cast<double>(static_cast<float>(s->hilnFrameSamples) / speed) + 0.5);
    if (N < 1) N = 1;
    if (N > s->maxFrameSamples) N = s->maxFrameSamples;
    return N;
}

}  // namespace

int32_t ParamDec_BlockSamples(const ParamDecState* s, const Mpeg4AudioHook* hook) {
    return BlockSamples(s, Factor(hook ? hook->speedFactor : 0));
}

int ParamDec_Check(const Mpeg4AudioConfig* c) {
    if (c->channelConfig != 1) return 6;
    if (c->para.paraMode != 1) return 9;  // HVXC frames
    if (c->para.hilnSampleRateCode > 12) return 6;
    if (c->sampleRate == 0) return 6;
    int32_t atOne, atLowest;
    FrameSamples(c, &atOne, &atLowest);
    if (atOne < 1 || atLowest > kHilnMaxBlock) return 6;
    return 0;
}

void ParamDec_InitParametric(ParamDecState* s, const Mpeg4AudioConfig* c) {
    std::memset(s, 0, sizeof *s);
    s->epConfig = c->epConfig;
    s->hilnEnhaFlag = s->hilnEnhaActive = c->para.hilnEnhaLayer ? 1 : 0;
    s->sampleRate = static_cast<float>(c->sampleRate);
    s->seed = 1;
    s->paraMode = c->para.paraMode;
    HilnDec_Init(&s->hiln, c->para);
    FrameSamples(c, &s->hilnFrameSamples, &s->maxFrameSamples);
    s->halfFrame = s->hilnFrameSamples / 2;
    s->hilnEnhaFlag = s->hiln.enhaLayer;
    if (!s->hilnEnhaFlag) s->hilnEnhaActive = 0;
    HilnSynth_Create(&s->synth, s->maxFrameSamples, s->hiln.maxTotalLine, 2, s->sampleRate);
    s->hilnSentPhases = 1;
}

int32_t ParamDec_DecodeParametric(ParamDecState* s, const Mpeg4BitReader* unit, const Mpeg4AudioHook* hook) {
    // Layer readers: reader k starts offsets[k - 1] bytes into the unit; an
    // offset outside the unit gives a silent reader.
    Mpeg4BitReader readers[kParamMaxLayerReaders];
    const int32_t layerCount = hook && hook->count > 0 ? hook->count : 0;
    const int32_t made = layerCount + 1 < kParamMaxLayerReaders ? layerCount + 1 : int32_t{kParamMaxLayerReaders};
    readers[0] = *unit;
    const int32_t bits = BitReader_BitsLeft(unit);
    for (int32_t k = 1; k < made; ++k) {
        const int64_t offset = hook->offsets ? int64_t{hook->offsets[k - 1]} : -1;
        if (offset < 0 || 8 * offset > bits) {
            SilentReader(&readers[k]);
            continue;
        }
        readers[k] = *unit;
        BitReader_SetBitsLeft(&readers[k], static_cast<int32_t>(bits - 8 * offset));
    }
    for (int32_t k = made; k < kParamMaxLayerReaders; ++k) SilentReader(&readers[k]);

    s->speed = Factor(hook ? hook->speedFactor : 0);
    s->pitch = Factor(hook ? hook->pitchFactor : 0);
    // Beyond 16 the noise resampler would spend unbounded time per sample.
    if (s->pitch > 16) s->pitch = 16;
    if (s->pitch < -16) s->pitch = -16;
    s->extLayerCount = layerCount - (s->epConfig ? 4 : 0) - (s->hilnEnhaFlag ? 1 : 0);

    // Category, enhancement and extension readers.
    Mpeg4BitReader* esc[5];
    for (int i = 0; i < 5; ++i) esc[i] = s->epConfig ? &readers[i] : &readers[0];
    const int B = s->epConfig ? 5 : 1;
    Mpeg4BitReader* enha = s->hilnEnhaActive ? &readers[B] : nullptr;
    Mpeg4BitReader* ext[kHilnMaxExtLayers] = {};
    const int e = s->hilnEnhaFlag ? 1 : 0;
    for (int i = 0; i < s->extLayerCount && i < kHilnMaxExtLayers; ++i) {
        const int index = B + e + i;
        ext[i] = index < kParamMaxLayerReaders ? &readers[index] : nullptr;
    }
    HilnFrameParams p;
    HilnDec_DecodeParameters(&s->hiln, esc, enha, s->extLayerCount > 0 ? s->extLayerCount : 0,
                             s->extLayerCount > 0 ? ext : nullptr, &p);
    HilnDecState& h = s->hiln;
    if (p.numLine > 999) p.numLine = 999;
    if (p.numNoisePara > 999) p.numNoisePara = 999;
    if (p.harmPresent && h.numHarmLine > 999) h.numHarmLine = 999;
    if (s->hilnEnhaActive) {
        p.numNoisePara = 0;
        if (p.harmPresent && h.numHarmLine > 10) h.numHarmLine = 10;
    }
    int32_t L = HilnDec_LinkLines(&h, p.numLine, p.harmPresent);
    if (L > 999) L = 999;
    for (int32_t j = 0; j < L; ++j) h.lineFreq[j] *= s->pitch;
    double bandwidth = h.hilnRate * 0.5;
    if (p.numNoisePara) bandwidth *= s->pitch;
    if (s->hilnEnhaActive)
        for (int32_t j = 0; j < L; ++j) h.lineLink[j] = 0;
    const int32_t N = BlockSamples(s, s->speed);
    HilnSynth_Frame(&h, &s->synth, s->hilnSentPhases, N, p.numEnv, L, bandwidth, p.numNoisePara, p.noiseEnvIdx, s->work,
                    &s->seed);
    return N;
}
