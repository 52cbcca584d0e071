/*
 * Decodes one access unit of HVXC, HILN or both into the state's work buffer and returns the
 * number of samples. ParamDec_Check must accept a configuration before ParamDec_InitParametric
 * sets up the state, because Init has no way to report a refusal. ParamDec_DecodeParametric then
 * splits the unit into bit readers, takes speed and pitch from the hook and picks a path by object
 * type and paraMode. Pure HVXC and pure HILN write straight to work. The switched and mixed modes
 * run both decoders in turn through work, sum them in accum and hand out the front of that sum.
 */
#include "engine/codecs/mpeg4audio/param/param_decoder.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

const uint8_t kNoBits[2] = {0, 0};

// Gives a reader with zero bits left; kNoBits provides it with valid storage to point at.
void SilentReader(Mpeg4BitReader* r) { BitReader_Init(r, kNoBits, 0); }

// Frame length in output samples at speed 1, and at the lowest speed.
void FrameSamples(const Mpeg4AudioConfig* c, int32_t* atOne, int32_t* atLowest) {
    const float rate = static_cast<float>(c->sampleRate);
    // Converts the frame length from the rate of the HILN rate code to the output rate. With equal
    // rates, 1280 stays 1280 at speed 1 and becomes 1280 / 0.2 = 6400 at the lowest speed.
    const double F = static_cast<double>(static_cast<float>(static_cast<float>(c->para.HILNframeLength) * rate)) /
                     Hiln_SampleRate(c->para.HILNsampleRateCode);
    *atOne = static_cast<int32_t>(F + 0.5);
    *atLowest = static_cast<int32_t>(F / static_cast<double>(0.2f) + 0.5);
}

// Turns percent into a factor: 150 gives 1.5. Zero, which callers also pass when there is no hook,
// becomes 1.0. Negative values pass through, so speeds are limited again where they are used.
float Factor(int32_t percent) {
    const float v = static_cast<float>(percent * 0.01);
    return std::fabs(v) < 1e-5f ? 1.0f : v;
}

// A frame grows as speed falls: 1280 samples become 853 at speed 1.5 and 2560 at 0.5. The negated
// test also sends a NaN speed to 0.2.
int32_t HilnSamples(const ParamDecGlobals* s, float speed) {
    if (!(speed > 0.2f)) speed = 0.2f;
    int32_t N = static_cast<int32_t>(static_cast<double>(static_cast<float>(s->hilnFrameSamples) / speed) + 0.5);
    if (N < 1) N = 1;
    if (N > s->maxFrameSamples) N = s->maxFrameSamples;
    return N;
}


// Blocks of `frames` HVXC frames from the current position at speed.
int32_t HvxcSamples(const HvxcDecState* h, float speed, int frames) {
    speed = std::max(0.2f, speed);
    // Steps copies of the position, so asking for a size does not advance the decoder.
    float position = h->position;
    int posCeil = h->posCeil;
    // Starting below zero gives a slowed stream its full block count from the first frame: at
    // speed 0.5 the position runs -0.5, 0, 0.5, which is two blocks, where a start at 0 would give
    // one.
    if (h->inFrameIndex == 0 && speed < 1.0f) position = speed - 1.0f, posCeil = static_cast<int>(std::ceil(position));
    int32_t total = 0;
    for (int f = 0; f < frames; ++f) {
        int j = 0;
        // Above speed 1 some frames emit nothing: at speed 2 from position 0, the first frame
        // emits one block and ends at 1, so the second emits none and ends at 0.
        while (posCeil <= 0 && j < kHvxcMaxBlocks) {
            position += speed;
            posCeil = static_cast<int>(std::ceil(position));
            ++j;
        }
        position -= 1.0f;
        posCeil = static_cast<int>(std::ceil(position));
        total += kHvxcFrame * j;
    }
    return total;
}

// Reader k starts offsets[k - 1] bytes into the unit; an offset outside the
// unit gives a silent reader.
int32_t MakeReaders(const Mpeg4BitReader* unit, const Mpeg4AudioHook* hook, bool hvxcOnly, Mpeg4BitReader* readers) {
    const int32_t layerCount = hook && hook->layerCount > 0 ? hook->layerCount : 0;
    int32_t made = 1;
    readers[0] = *unit;
    const int32_t bits = BitReader_BitsLeft(unit);
    const int32_t most = hvxcOnly ? kParamMaxHvxcReaders : kParamMaxLayerReaders;
    for (int32_t k = 1; k < most && k <= layerCount; ++k) {
        // 64 bits wide so that 8 * offset cannot overflow. A null offset list counts as -1 and
        // gives silent readers.
        const int64_t offset = hook->layerOffsets ? int64_t{hook->layerOffsets[k - 1]} : -1;
        if (hvxcOnly && offset == 0) break;  // the list ends at its first zero
        // Counted even when the reader turns out silent, so later layers keep their index.
        ++made;
        if (offset < 0 || 8 * offset > bits) {
            SilentReader(&readers[k]);
            continue;
        }
        readers[k] = *unit;
        // Lowering the bits left skips to the offset. The reader runs to the end of the unit, not
        // to the next layer: offset 5 in a 20-byte unit leaves 120 bits.
        BitReader_SetBitsLeft(&readers[k], static_cast<int32_t>(bits - 8 * offset));
    }
    // Fills the unused slots too, because the frame decoders index readers by fixed class and
    // layer positions.
    for (int32_t k = made; k < kParamMaxLayerReaders; ++k) SilentReader(&readers[k]);
    return made;
}

// One HVXC frame of the parametric path; readers null: no data.
int32_t ParamDec_DecodeHvxcFrame(ParamDecGlobals* s, Mpeg4BitReader* readers, int32_t readerCount, float* out, int32_t rate) {
    uint8_t frame[10] = {};
    if (readers) {
        if (s->epConfig && rate != 3) {
            ParamDec_GatherClasses(readers, readerCount, frame, rate, 0, s->varMode, s->extensionFlag, s->varScalable);
        } else if (!s->epConfig && rate >= 0 && rate <= 2) {
            // At most 80 bits, which just fills the 10-byte frame. Reader 0 moves past them, so a
            // second frame read from it continues where this one ended.
            const int bits = rate == 0 ? 40 : (rate == 1 ? 80 : 74);
            ParamBits w;
            ParamBits_Init(&w, frame);
            for (int i = 0; i < bits; ++i) ParamBits_Put(&w, BitReader_GetBit(&readers[0]), 1);
        }
    }
    int32_t r = rate;
    // With varMode 1 the decoder gets the configured rate mode, not the caller's rate, and 3 when
    // there is no data.
    if (s->varMode == 1) r = readers ? s->rateMode : 3;
    return HvxcDec_DecodeFrame(&s->hvxc, frame, out, r, std::max(0.2f, s->speed), s->pitch);
}

// One HILN frame; readers null: the frame continues without data.
int32_t ParamDec_DecodeHilnFrame(ParamDecGlobals* s, Mpeg4BitReader* readers, float* out, float speed) {
    Mpeg4BitReader silent[kParamMaxLayerReaders];
    for (Mpeg4BitReader& r : silent) SilentReader(&r);
    Mpeg4BitReader* source = readers ? readers : silent;
    Mpeg4BitReader* esc[5];
    // With epConfig the five classes have readers 0-4; otherwise all five share reader 0 and take
    // their bits from it in turn.
    for (int i = 0; i < 5; ++i) esc[i] = s->epConfig ? &source[i] : &source[0];
    const int B = s->epConfig ? 5 : 1;
    Mpeg4BitReader* enha = s->hilnEnhaActive ? &source[B] : nullptr;
    Mpeg4BitReader* ext[kHilnMaxExtLayers] = {};
    const int e = s->hilnEnhaFlag ? 1 : 0;
    const int32_t extCount = readers && s->extLayerCount > 0 ? s->extLayerCount : 0;
    for (int i = 0; i < extCount && i < kHilnMaxExtLayers; ++i) {
        // Extension layers follow the base readers and the enhancement reader: with epConfig and
        // an enhancement layer they start at 5 + 1 = 6, with neither at 1.
        const int index = B + e + i;
        ext[i] = index < kParamMaxLayerReaders ? &source[index] : nullptr;
    }
    HilnFrameParams p;
    HilnDec_DecodeParameters(&s->hiln, esc, enha, extCount, extCount > 0 ? ext : nullptr, &p);
    HilnDecState& h = s->hiln;
    if (p.outNumLine > 999) p.outNumLine = 999;
    if (p.outNumNoisePara > 999) p.outNumNoisePara = 999;
    if (p.outHarmPresent && h.numHarmLine > 999) h.numHarmLine = 999;
    // Must precede linking and the bandwidth step below: with the noise count at 0, the bandwidth
    // is not scaled by pitch.
    if (s->hilnEnhaActive) {
        p.outNumNoisePara = 0;
        if (p.outHarmPresent && h.numHarmLine > 10) h.numHarmLine = 10;
    }
    int32_t L = HilnDec_LinkLines(&h, p.outNumLine, p.outHarmPresent);
    if (L > 999) L = 999;
    for (int32_t j = 0; j < L; ++j) h.lineFreq[j] *= s->pitch;
    double bandwidth = h.hilnRate * 0.5;
    if (p.outNumNoisePara) bandwidth *= s->pitch;
    if (s->hilnEnhaActive)
        for (int32_t j = 0; j < L; ++j) h.lineLink[j] = 0;
    const int32_t N = HilnSamples(s, speed);
    HilnSynth_Frame(&h, &s->hilnSynth, s->hilnSentPhases, N, p.outNumEnv, L, bandwidth, p.outNumNoisePara, p.outNoiseEnvIdx, out,
                    &s->seed);
    return N;
}

// Adds to what accum already holds, so work must be accumulated before the next decoder overwrites
// it. Samples beyond accumLength are dropped.
void Accumulate(ParamDecGlobals* s, int32_t from, int32_t count) {
    for (int32_t i = 0; i < count && from + i < s->accumLength; ++i) s->accum[from + i] += s->work[i];
}

// Two HVXC frames into work: with readers E and 2E, or without data.
int32_t TwoHvxcFrames(ParamDecGlobals* s, Mpeg4BitReader* readers, int32_t made, int32_t rate1, int32_t rate2) {
    // With epConfig the two frames use readers 5-9 and 10-14. Without it E is 0 and both read
    // reader 0, one after the other.
    const int E = s->epConfig ? 5 : 0;
    int32_t m;
    if (readers) {
        m = ParamDec_DecodeHvxcFrame(s, &readers[E], std::max(0, made - E), s->work, rate1);
        m += ParamDec_DecodeHvxcFrame(s, &readers[2 * E], std::max(0, made - 2 * E), s->work + m, rate2);
    } else {
        uint8_t zero[10] = {};
        const float speed = std::max(0.2f, s->speed);
        m = HvxcDec_DecodeFrame(&s->hvxc, zero, s->work, 3, speed, s->pitch);
        std::memset(zero, 0, sizeof zero);
        m += HvxcDec_DecodeFrame(&s->hvxc, zero, s->work + m, 3, speed, s->pitch);
    }
    // Delays the decoder with the shorter half frame so that the two line up: with hilnHalf 160
    // and hvxcHalf 80, HVXC starts at sample 80 and HILN at 0.
    Accumulate(s, s->halfFrame - s->hvxcHalf, m);
    return m;
}

}  // namespace

int32_t ParamDec_BlockSamples(const ParamDecGlobals* s, const Mpeg4AudioHook* hook) {
    const float speed = Factor(hook ? hook->speedPercent : 0);
    if (s->hvxcOnly || s->paraMode == 0) return HvxcSamples(&s->hvxc, speed, 1);
    if (s->paraMode == 1 || s->paraMode == 3) return HilnSamples(s, speed);
    // The larger of the two, since the bits that choose the mode have not been read yet.
    return std::max(HvxcSamples(&s->hvxc, speed, 2), HilnSamples(s, speed));
}

int ParamDec_Check(const Mpeg4AudioConfig* c, const CodecTableSet* hvxcSet) {
    if (c->channelConfig != 1) return 6;
    const bool hvxcOnly = ParamDec_IsHvxc(c->objectType);
    if (hvxcOnly && c->sampleRate != 8000) return 6;
    if (hvxcOnly || c->para.paraMode != 1) {
        HvxcTables t;
        if (!HvxcTables_From(hvxcSet, &t)) return 9;
    }
    if (hvxcOnly || c->para.paraMode == 0) return 0;
    // Checked before FrameSamples, which divides by the rate of this code.
    if (c->para.HILNsampleRateCode > 12) return 6;
    if (c->sampleRate == 0) return 6;
    int32_t atOne, atLowest;
    FrameSamples(c, &atOne, &atLowest);
    // With equal rates the longest accepted frame is 4096 samples, since 4096 / 0.2 = 20480.
    if (atOne < 1 || atLowest > kHilnMaxBlock) return 6;
    return 0;
}

void ParamDec_InitParametric(ParamDecGlobals* s, const Mpeg4AudioConfig* c, const CodecTableSet* hvxcSet) {
    std::memset(s, 0, sizeof *s);
    HvxcDec_ResetRand(&s->seed);
    s->speed = s->pitch = 1.0f;
    s->epConfig = c->epConfig;
    s->sampleRate = static_cast<float>(c->sampleRate);
    s->varMode = c->hvxc.hvxcVarMode;
    s->rateMode = c->hvxc.hvxcRateMode;
    s->extensionFlag = c->hvxc.hvxcExtensionFlag;
    HvxcTables tables;
    // The result is not tested: ParamDec_Check has already refused configurations that need these
    // tables and lack them, provided it was given the same set. PARAmode 1 leaves them unused.
    HvxcTables_From(hvxcSet, &tables);
    if (ParamDec_IsHvxc(c->objectType)) {
        s->hvxcOnly = 1;
        s->varScalable = c->hvxc.hvxcVarScalable;
        s->sampleRate = 8000.0f;
        s->maxFrameSamples = kHvxcMaxOut;
        s->hilnFrameSamples = kHvxcFrame;
        HvxcDec_Init(&s->hvxc, tables, &s->seed, s->varMode, s->rateMode, s->extensionFlag, s->varScalable,
                     c->hvxc.hvxcLowDelay ? 0 : 1, c->hvxc.hvxcOptionFlags);
        return;
    }
    s->hilnEnhaFlag = s->hilnEnhaActive = c->para.HILNenhaLayer ? 1 : 0;
    s->paraMode = c->para.paraMode;
    if (s->paraMode != 1) {
        s->varScalable = s->extensionFlag ? c->hvxc.hvxcVarScalable : 0;
        // Has to come before HvxcDec_Init, which is given the rate mode.
        if (s->varScalable) s->rateMode = 1;
        s->maxFrameSamples = kHvxcMaxOut;
        s->halfFrame = 80;
        s->hilnFrameSamples = kHvxcFrame;
        HvxcDec_Init(&s->hvxc, tables, &s->seed, s->varMode, s->rateMode, s->extensionFlag, s->varScalable, 1, 0);
    }
    if (s->paraMode == 0) return;
    HilnDec_Init(&s->hiln, c->para);
    // Replaces the HVXC sizes set above when paraMode is 2 or 3.
    FrameSamples(c, &s->hilnFrameSamples, &s->maxFrameSamples);
    s->halfFrame = s->hilnFrameSamples / 2;
    s->hilnEnhaFlag = s->hiln.enhaLayer;
    if (!s->hilnEnhaFlag) s->hilnEnhaActive = 0;
    HilnSynth_Create(&s->hilnSynth, s->maxFrameSamples, s->hiln.maxTotalLine, 2, s->sampleRate);
    s->hilnSentPhases = 1;
    if (s->paraMode >= 2) {
        s->hvxcHalf = 80;
        s->hilnHalf = s->halfFrame;
        // work holds two HVXC frames in every mode.
        s->maxFrameSamples = std::max(2 * kHvxcMaxOut, s->maxFrameSamples);
        s->halfFrame = std::max(s->hvxcHalf, s->hilnHalf);
        // Room for the larger start offset plus a full work buffer: with halves of 160 and 80 and
        // 1600 samples at most, 160 + 1600 - 80 = 1680.
        s->accumLength = s->halfFrame + s->maxFrameSamples - std::min(s->hvxcHalf, s->hilnHalf);
    }
}

int32_t ParamDec_DecodeParametric(ParamDecGlobals* s, const Mpeg4BitReader* unit, const Mpeg4AudioHook* hook) {
    Mpeg4BitReader readers[kParamMaxLayerReaders];
    const int32_t made = MakeReaders(unit, hook, s->hvxcOnly != 0, readers);
    const int32_t layerCount = hook && hook->layerCount > 0 ? hook->layerCount : 0;
    s->speed = Factor(hook ? hook->speedPercent : 0);
    s->pitch = Factor(hook ? hook->pitchPercent : 0);
    // Beyond 16 the noise resampler would spend unbounded time per sample.
    if (s->pitch > 16) s->pitch = 16;
    if (s->pitch < -16) s->pitch = -16;

    if (s->hvxcOnly) {
        int32_t rate = s->rateMode;
        if (s->rateMode == 0) {
            const int32_t b = BitReader_BitsLeft(&readers[0]);
            // More bits than a rate-0 frame holds switch the stream to rate 1. The latch stays set
            // until the next Init, so later short units are decoded at rate 1 as well.
            if (b > (s->epConfig ? 56 : 40)) {
                s->rate4kLatch = 1;
                s->hvxc.fourKbps = 1;
                rate = 1;
            } else {
                rate = s->rate4kLatch;
            }
        }
        uint8_t frame[10] = {};
        if (s->extensionFlag && s->epConfig) {
            ParamDec_GatherClasses(readers, made, frame, s->rateMode, s->rate4kLatch, s->varMode, s->extensionFlag,
                                   s->varScalable);
        } else {
            // Copies at most 10 bytes; the bytes a shorter unit does not reach stay zero.
            for (int i = 0; i < 10 && BitReader_BitsLeft(&readers[0]) > 0; ++i)
                frame[i] = static_cast<uint8_t>(BitReader_GetBits(&readers[0], 8));
        }
        return HvxcDec_DecodeFrame(&s->hvxc, frame, s->work, rate, std::max(0.2f, s->speed), s->pitch);
    }

    // Layers left for HILN extensions. In PARAmode 1 with epConfig and enhancement, 7 layers leave
    // 7 - 4 - 1 = 2. The result may be negative, which ParamDec_DecodeHilnFrame treats as none.
    s->extLayerCount = layerCount - (s->epConfig ? (s->paraMode >= 2 ? 14 : 4) : 0) - (s->hilnEnhaFlag ? 1 : 0);
    if (s->paraMode == 0) return ParamDec_DecodeHvxcFrame(s, readers, made, s->work, s->rateMode);
    if (s->paraMode == 1) return ParamDec_DecodeHilnFrame(s, readers, s->work, s->speed);

    int32_t n;
    if (s->paraMode == 2) {
        const bool hiln = BitReader_GetBit(&readers[0]) != 0;
        if (!hiln) {
            const int32_t m = TwoHvxcFrames(s, readers, made, s->rateMode ? 1 : 0, s->rateMode);
            // Stretches the HILN frame to the HVXC length: for a 320-sample frame and m = 640,
            // speed 0.5 gives 640 samples. The max guards against division by zero when HVXC
            // emitted nothing.
            const float hilnSpeed = static_cast<float>(320.0 / std::max(m, 1));
            const int32_t c = ParamDec_DecodeHilnFrame(s, nullptr, s->work, hilnSpeed);
            Accumulate(s, s->halfFrame - s->hilnHalf, c);
            n = m;
        } else {
            // HVXC still runs without data, so its state advances and its output overlaps the HILN
            // frame.
            TwoHvxcFrames(s, nullptr, 0, 3, 3);
            const int32_t c = ParamDec_DecodeHilnFrame(s, readers, s->work, s->speed);
            Accumulate(s, s->halfFrame - s->hilnHalf, c);
            n = c;
        }
    } else {
        const int32_t mixMode = static_cast<int32_t>(BitReader_GetBits(&readers[0], 2));
        const int f = s->mixFrameIndex;
        float p = s->mixPosition;
        int c1 = 0, c2 = 0;
        // Bounded: a speed of 0.2 or more takes at most five steps a frame.
        const float step = std::max(0.2f, s->speed);
        while (static_cast<int>(std::ceil(p)) == f && c1 < 64) p += step, ++c1;
        while (static_cast<int>(std::ceil(p)) == f + 1 && c2 < 64) p += step, ++c2;
        s->mixPosition = p - 2.0f;  // kept near zero, as the frame index
        s->mixFrameIndex = 0;
        const float h = mixMode == 3 ? s->speed : static_cast<float>(320.0 / std::max((c1 + c2) * 160, 1));
        // Runs before HVXC because without epConfig both share reader 0, and the HILN bits come
        // first. Mix mode 0 carries no HILN data.
        const int32_t c = ParamDec_DecodeHilnFrame(s, mixMode ? readers : nullptr, s->work, h);
        Accumulate(s, s->halfFrame - s->hilnHalf, c);
        if (mixMode == 3) {
            TwoHvxcFrames(s, nullptr, 0, 3, 3);
        } else {
            // Mix mode 0 takes both rates from the rate mode; modes 1 and 2 use rate 0 and rate 1
            // for both frames.
            const int32_t r1 = mixMode == 0 ? (s->rateMode ? 1 : 0) : (mixMode == 1 ? 0 : 1);
            const int32_t r2 = mixMode == 0 ? s->rateMode : (mixMode == 1 ? 0 : 1);
            TwoHvxcFrames(s, readers, made, r1, r2);
        }
        n = c;
    }
    // Hands out the first n summed samples and moves the rest to the front, where the next unit
    // adds to them. The freed tail must be zeroed, or Accumulate would add to stale samples.
    n = std::min(n, s->accumLength);
    std::memcpy(s->work, s->accum, static_cast<size_t>(n) * sizeof(float));
    std::memmove(s->accum, s->accum + n, static_cast<size_t>(s->accumLength - n) * sizeof(float));
    std::fill(s->accum + s->accumLength - n, s->accum + s->accumLength, 0.0f);
    return n;
}
