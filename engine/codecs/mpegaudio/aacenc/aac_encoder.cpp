// AAC encoder entry points: configuration check, block sizes and layout,
// initialisation and the frame driver.

#include "engine/codecs/mpegaudio/aacenc/aac_encoder.h"

#include <cstring>
#include <string>

#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"

namespace {

// Validates a configuration, carves the caller's state and scratch blocks into buffers, and turns
// PCM into one access unit per call. Sizing and pointer placement share AacEnc_Layout: modes 0 and
// 2 add up bytes, modes 1 and 3 hand out the matching pointers. AacEnc_Init must succeed before a
// frame is encoded, since it stores the configuration, band widths and codebook pointers that
// later calls read. A frame runs from staged samples through spectrum, band levels and bit budgets
// to the rate loop and the writer, with AacEncState carrying the results between steps and from
// frame to frame.
constexpr uint32_t kRateThresholds[12] = {92017, 75132, 55426, 46009, 37566, 27713,
                                          23004, 18783, 13856, 11502, 9391,  0};

int32_t Align8(int32_t v) { return (v + 7) & ~7; }

// Moves the pointer up by 0 to 7 bytes, which is why both size formulas in AacEnc_Layout include 8
// spare bytes.
uint8_t* AlignPtr(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7));
}

// Band widths of one table of the set into widths[]; the band count, or -1.
int LoadWidths(const CodecTableSet* set, const std::string& name, uint8_t* widths, int maxBands, int length) {
    const CodecTableArray* a = set->array(name);
    // The table holds band edges, one more than there are bands, so fewer than two entries
    // describe no band. The maxBands test keeps the writes below inside widths[].
    if (!a || !a->ints || a->count < 2 || int(a->count) - 1 > maxBands) return -1;
    const int count = int(a->count) - 1;
    if (a->ints[0] != 0 || a->ints[count] != length) return -1;
    for (int i = 0; i < count; ++i) {
        const int w = a->ints[i + 1] - a->ints[i];
        // Widths are kept as bytes in multiples of four, so 252 is the largest that passes.
        // Refusing anything under 4 also forces the edges to rise, which together with the check
        // of the last edge keeps the bands inside the frame.
        if (w < 4 || w > 255 || (w & 3)) return -1;
        widths[i] = uint8_t(w);
    }
    return count;
}

// Stores a pointer into the set's own entries instead of a copy, unlike the band widths, so the
// set has to stay alive as long as the state. The exact count matters because the books are later
// indexed without the set at hand.
bool LoadBook(const CodecTableSet* set, const char* name, uint32_t count, const CodecHuffmanEntry** book) {
    const CodecHuffmanCodebook* cb = set->huffman(name);
    if (!cb || cb->count != count) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (cb->entries[i].length > 32) return false;
    *book = cb->entries;
    return true;
}

// Expects s->config and s->dynamicBase to be filled in already. Returns false at the first table
// that is absent or does not fit, leaving the state half built; AacEnc_Init reports that as
// kAacEncErrInit.
bool AacEnc_InitState(AacEncState* s, const CodecTableSet* set) {
    const AacEncConfig& c = s->config;
    const int n = AacEnc_FrameLength(c.objectType, c.frameLengthFlag);
    s->frameLength = uint16_t(n);
    const uint32_t rate = uint32_t(c.sampleRate);
    // Picks the first threshold the rate reaches, so rates off the standard grid fall to a
    // neighbouring index: 22050 is below 23004 but not below 18783 and gives 7. The index stops at
    // 11, inside the array, for the lowest rates.
    int index = 0;
    while (index < 11 && rate < kRateThresholds[index]) ++index;
    s->samplingFrequencyIndex = uint8_t(index);
    const std::string suffix = "_" + std::to_string(index);
    int longCount, shortCount = 0;
    // LD has no short blocks here, so it loads one table for its frame length and keeps a short
    // band count of 0.
    if (c.objectType == 23) {
        longCount = LoadWidths(set, (n == 480 ? "swb_offset_480" : "swb_offset_512") + suffix, s->longBandWidths,
                               kAacEncMaxBands, n);
    } else {
        longCount = LoadWidths(set, "swb_offset_1024" + suffix, s->longBandWidths, kAacEncMaxBands, 1024);
        shortCount = LoadWidths(set, "swb_offset_128" + suffix, s->shortBandWidths, 15, 128);
        if (shortCount < 0) return false;
    }
    if (longCount < 0) return false;
    s->numLongBands = uint8_t(longCount);
    s->numShortBands = uint8_t(shortCount);
    AacEnc_BandOffsets(s->longBandOffsets, s->longBandWidths, longCount);
    AacEnc_BandOffsets(s->shortBandOffsets, s->shortBandWidths, shortCount);
    static const char* const kBooks[11] = {"hcod_1", "hcod_2", "hcod_3", "hcod_4",  "hcod_5", "hcod_6",
                                           "hcod_7", "hcod_8", "hcod_9", "hcod_10", "hcod_11"};
    static const uint32_t kCounts[11] = {81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    if (!LoadBook(set, "hcod_sf", 121, &s->scaleFactorBook)) return false;
    for (int b = 0; b < 11; ++b)
        if (!LoadBook(set, kBooks[b], kCounts[b], &s->spectrumBook[b])) return false;

    const uint32_t channels = c.channels;
    // The frame's share of the bit rate, cut to whole bytes. At 64000 bit/s, 22050 Hz and 1024
    // samples it is 2972 bits, stored as 2968 (371 bytes). The product fits 32 bits because
    // AacEnc_CheckConfig bounds the bit rate.
    uint32_t bits = uint32_t(c.bitRate) * uint32_t(n) / rate;
    bits &= ~7u;
    if (bits > channels * 6144) bits = channels * 6144;
    s->bitsPerFrame = int32_t(bits);
    // What the rounding above leaves over, in units of 1/rate byte: 64000 * 128 modulo 22050 is
    // 11450, so each frame is owed another 11450/22050 byte. AacEnc_ProcessFrame pays it out as
    // whole bytes.
    s->bitRemainder = int32_t((uint32_t(c.bitRate) * uint32_t(n / 8)) % rate);
    int32_t perChannel = int32_t(bits >> (channels - 1));
    if (c.objectType == 23) perChannel = channels == 1 ? perChannel / 2 : perChannel * 6 / 8;
    int32_t limit = perChannel < 50 ? 50 : perChannel;
    // Spectral lines kept per frame, between 50 and 7/8 of the frame. The 2968 bits of the mono
    // example are cut to 896 lines of 1024.
    if (limit > 14 * n / 16) limit = 14 * n / 16;
    s->lineLimit = uint16_t(limit);
    s->halfChannelBits = int16_t(perChannel / 2);
    static const int32_t kShortFrames[4] = {91, 60, 220, 1000};
    static const int32_t kLongFrames[4] = {163, 40, 260, 500};
    std::memcpy(s->rateConstants, n == 1024 ? kLongFrames : kShortFrames, sizeof s->rateConstants);
    // The channel loop below clears timeBuffer through pointers that this call sets, so the layout
    // has to come first.
    AacEnc_Layout(&s->config, s, s->dynamicBase, 1);
    for (uint32_t i = 0; i < channels; ++i) {
        AacEncChannel* ch = &s->channel[i];
        ch->writtenBits = -1;
        ch->globalStep = 0;
        AacEnc_ResetBlockSwitch(&s->blockSwitch[i]);
        std::memset(ch->timeBuffer, 0, size_t(n) * 2);
        ch->previousWindowShape = 0;
        ch->previousWindowSequence = kAacEncOnlyLong;
        if (c.ltpEnabled) AacEnc_ResetLtpChannel(s, ch);
    }
    if (c.tnsEnabled) {
        AacEnc_InitTnsParams(s->tnsLongParams, c.objectType, n == 480, index, s->numLongBands, 0);
        AacEnc_InitTnsParams(s->tnsShortParams, c.objectType, n == 480, index, s->numShortBands, 1);
    }
    AacEnc_ResetInput(&s->staging);
    // Starts full, and each frame takes bitRemainder away. As the remainder is below the rate, the
    // accumulator stays between 1 and the rate after each frame.
    s->rateAccumulator = int32_t(rate);
    s->carriedBits = 0;
    return true;
}

// Band peaks, positions and levels of one channel; perceptualWeight and
// maxBandLevel from them.
void BandLevels(AacEncChannel* ch) {
    AacEncCodingBlock* cb = ch->coding;
    ch->perceptualWeight = 0;
    ch->maxBandLevel = 0;
    for (int b = 0; b < ch->numBands; ++b) {
        const int start = cb->bandOffset[b], end = cb->bandOffset[b + 1];
        uint32_t peak = 0;
        // A band of zeros keeps its first line as the peak position, and the strict comparison
        // below keeps the earliest of equal peaks.
        int at = start;
        for (int k = start; k < end; ++k) {
            const int32_t x = ch->spectrum[k];
            // Negating in unsigned arithmetic gives the most negative int32 its true magnitude,
            // where a signed negation would overflow.
            const uint32_t m = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
            if (m > peak) {
                peak = m;
                at = k;
            }
        }
        cb->peakPos[b] = uint16_t(at);
        const int32_t level = AacEnc_BandLevel(peak);
        cb->bandLevel[b] = level;
        // Level times width, so a wide band counts for more: 8 lines at level 10 add 80.
        // DivideBits splits a stereo frame by these sums.
        ch->perceptualWeight += (end - start) * level;
        if (level > ch->maxBandLevel) ch->maxBandLevel = level;
    }
}

// Sets each channel's bitBudget from availableBits. It needs the perceptualWeight of both
// channels, so BandLevels must have run for the whole frame.
void DivideBits(AacEncState* s) {
    const int32_t side = AacEnc_CountFrameSideBits(s, 0x0B);
    // Side information and 10 further bits come off first, then the result is rounded down to a
    // multiple of 4: 2968 available with 60 of side bits leaves 2896.
    const int32_t avail = (s->availableBits - side - 10) & ~3;
    if (s->config.channels == 1) {
        s->channel[0].bitBudget = avail < 6144 ? avail : 6144;
        return;
    }
    const int32_t w = s->channel[0].perceptualWeight + s->channel[1].perceptualWeight;
    int32_t first;
    if (w <= 0) {
        first = avail >> 1;
    } else {
        // The first channel's share in proportion to its weight, with a 64-bit product so that
        // large weights do not wrap. Weights 300 and 100 with 2000 bits give 1500 and 500.
        first = int32_t(uint32_t(uint64_t(uint32_t(s->channel[0].perceptualWeight)) * uint32_t(avail) / uint32_t(w)));
    }
    if (first <= 32) first = 33;
    int32_t second = avail - first;
    if (second <= 32) second = 33;
    s->channel[1].bitBudget = second < 6144 ? second : 6144;
    // The first share is taken again from what the second leaves, so raising the second to 33 is
    // paid for by the first: shares of 1990 and 10 become 1967 and 33. The 6144 cap applies to
    // each channel afterwards.
    const int32_t rest = avail - second;
    s->channel[0].bitBudget = rest < 6144 ? rest : 6144;
}

// Re-derives the pointers into both blocks.
void PlaceBlocks(AacEncState* s, void* scratch) {
    s->dynamicBase = AlignPtr(reinterpret_cast<uint8_t*>(s) + kAacEncFixedBytes);
    // Mode 1 goes before mode 3, because for AAC LC mode 3 takes its work area from the input copy
    // that mode 1 has just placed.
    AacEnc_Layout(&s->config, s, s->dynamicBase, 1);
    AacEnc_Layout(&s->config, s, static_cast<uint8_t*>(scratch), 3);
}

// Each channel's samples into its spectrum buffer, where the filterbank
// takes them.
void AacEnc_DeinterleaveInput(AacEncState* s) {
    const int16_t* staged = AacEnc_StagedInput(&s->staging);
    const int n = s->frameLength, channels = int(s->config.channels);
    for (int i = 0; i < channels; ++i) {
        AacEncChannel* ch = &s->channel[i];
        for (int k = 0; k < n; ++k) ch->spectrum[k] = staged[k * channels + i];
    }
}

// Encodes one frame and returns its size in bytes. A tool runs when both its flag and the
// configuration ask for it; mid/side and the reservoir depend on the flag, the reservoir also on
// the object type.
int32_t AacEnc_ProcessFrame(AacEncState* s, const int16_t* pcm, uint32_t flags) {
    const AacEncConfig& c = s->config;
    const int n = s->frameLength;
    const int channels = int(c.channels);
    const int ltpOn = (flags & kAacEncFlagLtp) && c.ltpEnabled;
    const int tnsOn = (flags & kAacEncFlagTns) && c.tnsEnabled;
    const int pnsOn = (flags & kAacEncFlagPns) && c.pnsEnabled;
    s->reservoirLimit = 0;
    // Room between a nominal frame and the 6144 bits per channel ceiling: 6144 - 2968 = 3176 in
    // the mono example. LD keeps 0.
    if ((flags & kAacEncFlagReservoir) && c.objectType != 23) s->reservoirLimit = channels * 6144 - s->bitsPerFrame;
    int extra = 0;
    // Adds a byte whenever the owed fractions reach a whole one. From 22050 with a remainder of
    // 11450, the first frame leaves 10600 and gets nothing; the second reaches -850, is topped up
    // to 21200 and gets 8 bits.
    s->rateAccumulator -= s->bitRemainder;
    if (s->rateAccumulator <= 0) {
        s->rateAccumulator += int32_t(uint32_t(c.sampleRate));
        extra = 8;
    }
    s->availableBits = s->bitsPerFrame + s->carriedBits + extra;

    AacEnc_StageInput(&s->staging, s, pcm);
    AacEnc_BlockSwitch(s, AacEnc_CallerInput(&s->staging, s));
    for (int i = 0; i < channels; ++i) {
        AacEncChannel* ch = &s->channel[i];
        const bool isShort = ch->windowSequence == kAacEncEightShort;
        ch->numBands = isShort ? s->numShortBands : s->numLongBands;
        AacEnc_BandOffsets(ch->coding->bandOffset, isShort ? s->shortBandWidths : s->longBandWidths, ch->numBands);
    }
    // All channels are copied out before the first filterbank call. For AAC LC the work area is
    // the same memory as the staged input, so filtering one channel earlier could overwrite
    // samples of the other.
    AacEnc_DeinterleaveInput(s);
    int32_t* work = static_cast<int32_t*>(s->workArea);
    for (int i = 0; i < channels; ++i) {
        AacEncChannel* ch = &s->channel[i];
        AacEnc_AnalysisFilterbank(s, ch, work);
        const bool isShort = ch->windowSequence == kAacEncEightShort;
        // The line limit is shared out over the windows. With 896 lines a long block keeps 896 of
        // 1024, and each of eight short windows keeps 112 of 128.
        const int windows = isShort ? 8 : 1, length = n / windows, keep = s->lineLimit / windows;
        for (int w = 0; w < windows; ++w)
            for (int k = keep; k < length; ++k) ch->spectrum[w * length + k] = 0;
    }
    AacEnc_TnsAnalyse(s, tnsOn);
    if (c.ltpEnabled && (c.objectType == 4 || c.objectType == 23)) AacEnc_LtpAnalyse(s, ltpOn, work);
    for (int i = 0; i < channels; ++i) {
        AacEncChannel* ch = &s->channel[i];
        if (ch->windowSequence == kAacEncEightShort) AacEnc_InterleaveShort(s, ch, work);
        AacEnc_ZeroBytes(ch->coding->codebook, ch->numBands);
        ch->codedBands = ch->numBands;
    }
    if (pnsOn) AacEnc_DecideNoise(s);
    s->msMaskPresent = 0;
    if (flags & kAacEncFlagMidSide) AacEnc_DecideMidSide(s);
    for (int i = 0; i < channels; ++i) {
        AacEncChannel* ch = &s->channel[i];
        BandLevels(ch);
        AacEnc_BandSteps(ch->coding->bandStep, ch->coding->bandLevel, ch->codedBands, ch->maxBandLevel);
        // The upper half of the spectrum buffer, viewed as 16-bit values. For n = 1024 it starts
        // at byte 2048 of 4096, leaving room for exactly 1024 of them.
        ch->spectrumHalf = reinterpret_cast<int16_t*>(ch->spectrum + n / 2);
        AacEnc_PowThreeQuarters(ch->spectrum, n);
    }
    DivideBits(s);
    AacEnc_RateLoop(s, reinterpret_cast<int16_t*>(work));
    // The writer's capacity is the real output block.
    AacEnc_InitBits(&s->writer, 768 * channels + 64, s->output);
    const int32_t bits = AacEnc_WriteFrame(s, &s->writer);
    if (c.objectType == 4 || c.objectType == 23) {
        // The count of consecutive LTP frames saturates at 4 for AAC LTP and 6 for LD, and one
        // frame without LTP sets it back to 0.
        const uint16_t most = c.objectType == 4 ? 4 : 6;
        for (int i = 0; i < channels; ++i) {
            AacEncChannel* ch = &s->channel[i];
            if (ltpOn) {
                if (ch->ltpFrameCount < most) ++ch->ltpFrameCount;
            } else {
                ch->ltpFrameCount = 0;
            }
        }
        if (ltpOn) AacEnc_LtpReconstruct(s, work);
    }
    // Depends on the configuration and not on this frame's flag, so the history also moves on
    // through frames that leave LTP off.
    if (c.ltpEnabled) AacEnc_UpdateLtpHistory(s);
    // Done last, so the steps above still see the window shape and sequence of the frame before.
    for (int i = 0; i < channels; ++i) {
        s->channel[i].previousWindowShape = s->channel[i].windowShape;
        s->channel[i].previousWindowSequence = s->channel[i].windowSequence;
    }
    return bits / 8;
}

}  // namespace

// Leaves buffer and copy alone: AacEnc_InitState calls this after the layout has set them.
void AacEnc_ResetInput(AacEncInputStaging* staging) { staging->caller = nullptr; }

// Ignored for LD, which reads the caller's samples in place and has no copy buffer. The object
// type comes from the state, so s->config must be set before the layout runs.
void AacEnc_SetInputCopy(AacEncInputStaging* staging, const AacEncState* s, int16_t* buffer) {
    if (s->config.objectType == 23) return;
    staging->buffer = buffer;
    staging->copy = buffer;
}

int16_t* AacEnc_InputCopy(const AacEncInputStaging* staging, const AacEncState* s) {
    return s->config.objectType == 23 ? nullptr : staging->buffer;
}

// Makes the frame available through staging->copy. LC and LTP duplicate it into the state block
// and remember the caller's pointer as well; LD just keeps the pointer, so the caller's samples
// must stay put during the call.
int32_t AacEnc_StageInput(AacEncInputStaging* staging, const AacEncState* s, const int16_t* pcm) {
    if (s->config.objectType == 23) {
        staging->copy = pcm;
        return 1;
    }
    staging->caller = pcm;
    AacEnc_CopyBytes(staging->buffer, pcm, s->frameLength * int32_t(s->config.channels) * 2);
    staging->copy = staging->buffer;
    return 1;
}

const int16_t* AacEnc_StagedInput(const AacEncInputStaging* staging) { return staging->copy; }

// The caller's untouched samples for either kind of staging, since for LD copy is itself the
// caller's pointer.
const int16_t* AacEnc_CallerInput(const AacEncInputStaging* staging, const AacEncState* s) {
    return s->config.objectType == 23 ? staging->copy : staging->caller;
}

// Returns 0 for an unsupported object type, which AacEnc_CheckConfig turns into an error before
// dividing by the length.
int32_t AacEnc_FrameLength(int32_t objectType, uint32_t is480) {
    if (objectType == 2 || objectType == 4) return 1024;
    if (objectType == 23) return is480 ? 480 : 512;
    return 0;
}

int32_t AacEnc_CheckConfig(const AacEncConfig* c) {
    if (!c) return kAacEncErrNoConfig;
    const int32_t n = AacEnc_FrameLength(c->objectType, c->frameLengthFlag);
    if (n == 0) return kAacEncErrObjectType;
    if (c->objectType != 23 && c->frameLengthFlag) return kAacEncErrFrameLength;
    if (c->sbrEnabled) return kAacEncErrSbr;
    if (c->psEnabled) return kAacEncErrPs;
    // The cast turns negative transports into large values, so one comparison rejects both ends.
    if (uint32_t(c->transport) > 4) return kAacEncErrTransport;
    if ((c->transport == 1 || c->transport == 3) && c->objectType != 2) return kAacEncErrTransport;
    if (c->channels != 1 && c->channels != 2) return kAacEncErrChannels;
    if (c->sampleRate < 1 || c->sampleRate > 96000) return kAacEncErrSampleRate;
    if (c->objectType == 23 && (c->sampleRate < 22050 || c->sampleRate > 48000)) return kAacEncErrSampleRate;
    const uint32_t rate = uint32_t(c->sampleRate);
    if (c->bitRate < rate / 4) return kAacEncErrBitRate;
    // The bit rate at which a frame reaches 6144 bits per channel: 132300 bit/s for mono at 22050
    // Hz with 1024 samples. The rate was limited to 96000 above, so 6144 * rate fits 32 bits.
    const uint32_t most = c->channels * (6144u * rate / uint32_t(n));
    if (c->bitRate > most) return kAacEncErrBitRate;
    if (c->ltpEnabled && c->objectType != 4 && c->objectType != 23) return kAacEncErrLtp;
    return n;
}

// One routine for four jobs: mode 0 returns the state block's variable size, mode 2 the scratch
// size, and modes 1 and 3 set the pointers into those blocks. A buffer added to one mode must be
// added to its partner too, or the pointers run past the allocation.
int32_t AacEnc_Layout(const AacEncConfig* c, AacEncState* s, uint8_t* base, int mode) {
    const int32_t n = AacEnc_FrameLength(c->objectType, c->frameLengthFlag);
    const int32_t channels = int32_t(c->channels);
    // In bytes, q holds a frame of 32-bit values or a stereo frame of 16-bit samples, and a holds
    // one channel of 16-bit samples. Multiples of 8 keep each following buffer aligned.
    const int32_t q = Align8(4 * n), a = Align8(2 * n), b = Align8(4 * n + 2048);
    const bool ltp = c->ltpEnabled != 0;
    const bool copy = c->objectType == 2 || c->objectType == 4;
    // Modes 0 and 2 return before s or base is touched, so the size queries can pass null for
    // both. AAC LC mono gives 2048 + 4096 + 840 = 6984 here.
    if (mode == 0) return channels * (ltp ? 2 * a + b : a) + (copy ? q : 0) + 768 * channels + 72;
    if (mode == 2) return channels * q + (c->objectType != 2 ? q : 0) + 624 * channels + 56 + 8;
    uint8_t* p = base;
    if (mode == 1) {
        for (int i = 0; i < channels; ++i) {
            s->channel[i].timeBuffer = reinterpret_cast<int16_t*>(p);
            p += a;
            if (ltp) {
                s->channel[i].ltpOverlap = reinterpret_cast<int16_t*>(p);
                p += a;
                s->channel[i].ltpHistory = reinterpret_cast<int16_t*>(p);
                p += b;
            }
        }
        AacEnc_SetInputCopy(&s->staging, s, copy ? reinterpret_cast<int16_t*>(p) : nullptr);
        if (copy) p += q;
        s->output = p;
        // 768 bytes are the 6144 bits a channel may use, with 64 bytes on top. AacEnc_ProcessFrame
        // gives the writer this same capacity, so the two must change together.
        p += 768 * channels + 64;
        return int32_t(p - base);
    }
    p = AlignPtr(base);
    for (int i = 0; i < channels; ++i) {
        s->channel[i].spectrum = reinterpret_cast<int32_t*>(p);
        p += q;
    }
    if (c->objectType != 2) {
        s->workArea = p;
        p += q;
    } else {
        // AAC LC saves a buffer by working in the staged input copy, which is q bytes as well. The
        // samples there are gone once the work area is written.
        s->workArea = AacEnc_InputCopy(&s->staging, s);
    }
    for (int i = 0; i < channels; ++i) {
        s->channel[i].ltpLongUsed = p;
        p += 56;
        s->channel[i].coding = reinterpret_cast<AacEncCodingBlock*>(p);
        // The 56 and 568 bytes per channel make up the 624 that mode 2 counts.
        p += 568;
    }
    s->msUsed = p;
    p += 56;
    return int32_t(p - base);
}

// Adds 1008 bytes to the variable part, 7992 in all for AAC LC mono without LTP. A rejected
// configuration comes back as its negative error code.
int32_t AacEnc_GetStateSize(const AacEncConfig* c) {
    const int32_t n = AacEnc_CheckConfig(c);
    if (n < 0) return n;
    return AacEnc_Layout(c, nullptr, nullptr, 0) + 1008;
}

int32_t AacEnc_GetScratchSize(const AacEncConfig* c) {
    const int32_t n = AacEnc_CheckConfig(c);
    if (n < 0) return n;
    return AacEnc_Layout(c, nullptr, nullptr, 2);
}

int32_t AacEnc_Init(void* block, const AacEncConfig* c, const CodecTableSet* set) {
    const int32_t n = AacEnc_CheckConfig(c);
    if (n < 0) return n;
    if (!block) return kAacEncErrNoConfig;
    if (!set) return kAacEncErrInit;
    AacEncState* s = AacEnc_StateOf(block);
    // Clearing comes before the configuration is stored, and both before AacEnc_InitState, which
    // reads the configuration from the state and not from c.
    std::memset(s, 0, kAacEncFixedBytes);
    s->config = *c;
    s->dynamicBase = AlignPtr(reinterpret_cast<uint8_t*>(s) + kAacEncFixedBytes);
    return AacEnc_InitState(s, set) ? n : kAacEncErrInit;
}

// Rebuilds the buffer pointers on each call, so they follow the scratch address passed this time.
// The result points into the state block, and outLength may be null.
const uint8_t* AacEnc_EncodeFrame(void* block, void* scratch, const int16_t* pcm, uint32_t flags,
                                  int32_t* outLength) {
    AacEncState* s = AacEnc_StateOf(block);
    PlaceBlocks(s, scratch);
    const int32_t bytes = AacEnc_ProcessFrame(s, pcm, flags);
    if (outLength) *outLength = bytes;
    return s->output;
}

// Writes the fields 5 + 4 + 4 + 3 bits wide, 16 in all, for LC and LTP. LD appends 6 more, and the
// 22 bits take 3 bytes. A capacity below that returns -1 with nothing written.
int32_t AacEnc_AudioSpecificConfig(const void* block, uint8_t* out, int32_t capacity) {
    const AacEncState* s = static_cast<const AacEncState*>(block);
    const bool er = s->config.objectType == 23;
    const int32_t bytes = er ? 3 : 2;
    if (capacity < bytes) return -1;
    AacBitWriter w;
    AacEnc_InitBits(&w, capacity, out);
    AacEnc_PutBits(&w, uint32_t(s->config.objectType), 5);
    // Four bits are enough, as AacEnc_InitState yields at most index 11.
    AacEnc_PutBits(&w, s->samplingFrequencyIndex, 4);
    AacEnc_PutBits(&w, s->config.channels, 4);
    // GASpecificConfig: frameLengthFlag, dependsOnCoreCoder, extensionFlag.
    AacEnc_PutBits(&w, er && s->config.frameLengthFlag ? 1 : 0, 1);
    AacEnc_PutBits(&w, 0, 1);
    AacEnc_PutBits(&w, er ? 1 : 0, 1);
    if (er) {
        // No resilience tools, no extensionFlag3; epConfig 0.
        AacEnc_PutBits(&w, 0, 4);
        AacEnc_PutBits(&w, 0, 2);
    }
    AacEnc_FlushBits(&w);
    return bytes;
}
