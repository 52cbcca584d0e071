/*
 * Decodes one bit-sliced frame into the channel slots: header, then layers of side information and
 * magnitude bit planes, then inverse quantisation and joint stereo. Each layer extends the covered
 * lines, reads side information for what it opens and cuts the new lines into slices, whose planes
 * are read from the most significant down. With sbaMode 1 each layer has its own arithmetic
 * segment and a heap orders the slices; with 0 one segment serves the frame and slices are
 * finished in turn. Layers build on state kept in Work, so they must run in order.
 */
#include "engine/codecs/mpeg4audio/bsac/bsac_decoder.h"

#include <cstring>

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/aac_inverse_quant.h"
#include "engine/codecs/mpeg4audio/aac_joint_stereo.h"
#include "engine/codecs/mpeg4audio/aac_tns.h"

namespace {

constexpr int kFlatBands = kAacMaxGroups * kAacMaxBands;

// A run of lines, end excluded, within one coding band of one channel. resume differs from first
// only while a plane has been cut off part-way by the end of a segment.
struct Slice {
    uint16_t first;
    uint16_t end;
    uint16_t resume;  // next line of the current plane
    uint8_t channel;
    uint8_t planes;   // planes left; the next is planes - 1
};

// Fields of the frame header. It starts zeroed, so values read only in some cases hold 0
// otherwise, such as grouping with long windows or msMaskPresent with one channel.
struct Header {
    int sbaMode;
    int topLayer;
    int maxScalefactor[kBsacMaxChannels];
    int baseBand;
    int cbandSiType[kBsacMaxChannels];
    int baseScfModel[kBsacMaxChannels];
    int enhScfModel[kBsacMaxChannels];
    int windowSequence;
    int windowShape;
    int maxSfb;
    int grouping;
    int pnsStart;
    int msMaskPresent;
    int tnsPresent[kBsacMaxChannels];
};

// Scratch for one frame, laid over memory the caller supplies with unknown content.
// BsacDecodeFrame clears the arrays that accumulate across layers; noiseReference counts only once
// noiseSeen is set, and slices and heap only up to their counts.
struct Work {
    uint16_t mag[kBsacMaxChannels][kAacMaxFrame];
    uint8_t negative[kBsacMaxChannels][kAacMaxFrame];
    uint8_t low[kBsacMaxChannels][kAacMaxFrame];  // planes below the decoded ones
    // One history of significance decisions for every four lines.
    uint8_t context[kBsacMaxChannels][kAacMaxFrame / 4];
    uint8_t cbandPlanes[kBsacMaxChannels][kAacMaxFrame / kBsacCbandLines];
    int16_t grouped[kAacMaxFrame];
    int16_t windows[kAacMaxFrame];
    uint16_t flatEnd[kFlatBands];  // flat (grouped) line end of each band
    uint16_t flatIndex[kFlatBands];  // group * numSwb + band
    uint8_t flatBand[kFlatBands];
    uint8_t noiseSeen[kBsacMaxChannels];
    int16_t noiseReference[kBsacMaxChannels];
    int flatCount;
    int lines;
    Slice slices[kBsacMaxSlices];
    uint16_t heap[kBsacMaxSlices];
    int sliceCount;
    int heapSize;
    uint8_t tns[kBsacMaxChannels][kAacTnsRecordSize];
};

// Heap order: more planes left first, then the earlier slice.
bool Before(const Work& w, int a, int b) {
    if (w.slices[a].planes != w.slices[b].planes) return w.slices[a].planes > w.slices[b].planes;
    return a < b;
}

void HeapPush(Work& w, int slice) {
    int i = w.heapSize++;
    w.heap[i] = static_cast<uint16_t>(slice);
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!Before(w, w.heap[i], w.heap[parent])) break;
        const uint16_t t = w.heap[i];
        w.heap[i] = w.heap[parent];
        w.heap[parent] = t;
        i = parent;
    }
}

void HeapPop(Work& w) {
    // The last entry takes the root's place and sinks to its position. The old root is never
    // compared, so its plane count may already have changed. The heap must not be empty.
    w.heap[0] = w.heap[--w.heapSize];
    int i = 0;
    for (;;) {
        int best = i;
        const int l = 2 * i + 1, r = l + 1;
        if (l < w.heapSize && Before(w, w.heap[l], w.heap[best])) best = l;
        if (r < w.heapSize && Before(w, w.heap[r], w.heap[best])) best = r;
        if (best == i) break;
        const uint16_t t = w.heap[i];
        w.heap[i] = w.heap[best];
        w.heap[best] = t;
        i = best;
    }
}

int LayerStep(int samplingIndex) {
    if (samplingIndex == 3 || samplingIndex == 4) return 8;
    if (samplingIndex >= 5 && samplingIndex <= 7) return 16;
    if (samplingIndex >= 8 && samplingIndex <= 10) return 32;
    return 64;
}

struct Decoder {
    Work& w;
    const BsacTables& t;
    BsacArith arith;
    bool endRule;

    // Under the end rule the probability is adjusted when few bits of the segment remain.
    int Bit(int p) { return endRule ? BsacDecodeBinaryEnd(&arith, p) : BsacDecodeBinary(&arith, p); }

    // One line at plane; false when the segment's bits are spent first.
    bool Line(int ch, int line, int plane) {
        if (endRule && BsacArith_BitsLeft(&arith) <= 0) return false;
        uint16_t& m = w.mag[ch][line];
        if (m == 0) {
            uint8_t& history = w.context[ch][line >> 2];
            // The model for a line that is still zero depends on the plane and on the last three
            // significance decisions in its group of four lines. Lines already nonzero do not
            // touch the history.
            const int bit = Bit(t.sigProb[plane * 8 + (history & 7)]);
            history = static_cast<uint8_t>(history << 1 | bit);
            if (bit) {
                // The first 1 bit is the leading digit of the magnitude. The sign follows at once,
                // at even odds.
                m = 1;
                w.negative[ch][line] = static_cast<uint8_t>(Bit(32));
            }
        } else {
            // Refinement bits are modelled by the magnitude so far: 1 uses entry 0, 5 uses entry
            // 4, and 16 or more share entry 15. The new bit is then appended below, so 5 becomes
            // 10 or 11.
            const int index = m >= 16 ? 15 : m - 1;
            m = static_cast<uint16_t>(m << 1 | Bit(t.magProb[plane * 16 + index]));
        }
        // Records how many planes are still missing under this line; reconstruction shifts the
        // magnitude back up by that number.
        w.low[ch][line] = static_cast<uint8_t>(plane);
        return true;
    }

    // The slice's next plane from its resume line; false when interrupted.
    bool Plane(Slice& s) {
        // Planes are numbered by bit weight: with 3 left, plane 2 is next and plane 0 is the last.
        const int plane = s.planes - 1;
        for (int line = s.resume; line < s.end; ++line) {
            if (!Line(s.channel, line, plane)) {
                s.resume = static_cast<uint16_t>(line);
                return false;
            }
        }
        // The plane is complete, so the next one starts again at the slice's first line.
        s.resume = s.first;
        --s.planes;
        return true;
    }
};

// The slices from first on: each to its last plane in turn, or, with the
// heap, always the slice with the most planes left until the bits run out.
void BsacDecodeSlices(Decoder& d, Work& w, int first, bool heap) {
    if (!heap) {
        // This path runs with the end rule off, where Plane does not get interrupted, so the inner
        // loop ends after the planes are counted down to 0.
        for (int i = first; i < w.sliceCount; ++i)
            while (w.slices[i].planes > 0) d.Plane(w.slices[i]);
        return;
    }
    // Slices left over from earlier layers are still in the heap. They compete with the new ones
    // for this segment's bits, and an interrupted slice goes on from its resume line.
    for (int i = first; i < w.sliceCount; ++i) HeapPush(w, i);
    while (w.heapSize > 0) {
        const int top = w.heap[0];
        if (!d.Plane(w.slices[top])) break;
        // The plane just read lowered the slice's priority, so it is taken out and put back
        // instead of staying on top. A finished slice is not put back.
        HeapPop(w);
        if (w.slices[top].planes > 0) HeapPush(w, top);
    }
}

}  // namespace

static_assert(sizeof(Work) <= sizeof(Mpeg4AudioScratch::bsacWork), "BSAC work outgrew its scratch room");

uint32_t BsacDecodeFrame_WorkSize() { return sizeof(Work); }

// Returns the bits consumed, 0 for a frame length of 0, or -1 when maxSfb exceeds the band table
// or the slices run out of room. Both failures return before a channel slot is written, though the
// reader has moved by then.
int32_t BsacDecodeFrame(Mpeg4AudioDecState* s, void* workArea, int32_t maxLayers, int channels,
                        const BsacTables& tables) {
    Work& w = *static_cast<Work*>(workArea);
    Mpeg4BitReader* r = &s->reader;
    const int32_t start = BitReader_BitsLeft(r);
    if (channels < 1) channels = 1;
    if (channels > kBsacMaxChannels) channels = kBsacMaxChannels;
    const int frameLength = static_cast<int>(BitReader_GetBits(r, 11));
    // An empty frame becomes a zero spectrum. The TNS flag is cleared too, so the previous frame's
    // filters are not announced for it.
    if (frameLength == 0) {
        for (int ch = 0; ch < channels; ++ch) {
            std::memset(s->slots[ch].spectrum, 0, sizeof s->slots[ch].spectrum);
            s->slots[ch].extra.tnsPresent = 0;
        }
        return 0;
    }
    const int32_t frameBits = 8 * frameLength;
    Header h{};
    BitReader_SkipBits(r, 4);  // header length
    h.sbaMode = static_cast<int>(BitReader_GetBit(r));
    h.topLayer = static_cast<int>(BitReader_GetBits(r, 6));
    BitReader_SkipBits(r, 2);  // base_snf_thr
    for (int ch = 0; ch < channels; ++ch) h.maxScalefactor[ch] = static_cast<int>(BitReader_GetBits(r, 8));
    h.baseBand = static_cast<int>(BitReader_GetBits(r, 5));
    for (int ch = 0; ch < channels; ++ch) {
        h.cbandSiType[ch] = static_cast<int>(BitReader_GetBits(r, 5));
        h.baseScfModel[ch] = static_cast<int>(BitReader_GetBits(r, 3));
        h.enhScfModel[ch] = static_cast<int>(BitReader_GetBits(r, 3));
        BitReader_SkipBits(r, 4);  // max_sfb_si_len
    }
    BitReader_SkipBits(r, 1);
    h.windowSequence = static_cast<int>(BitReader_GetBits(r, 2));
    h.windowShape = static_cast<int>(BitReader_GetBit(r));
    const bool shortWindows = h.windowSequence == kAacEightShort;
    if (shortWindows) {
        h.maxSfb = static_cast<int>(BitReader_GetBits(r, 4));
        h.grouping = static_cast<int>(BitReader_GetBits(r, 7));
    } else {
        h.maxSfb = static_cast<int>(BitReader_GetBits(r, 6));
    }
    // maxSfb has at most 6 bits, so a start of 127 lies above each band and switches noise off.
    h.pnsStart = BitReader_GetBit(r) ? static_cast<int>(BitReader_GetBits(r, 6)) : 127;
    if (channels == 2) h.msMaskPresent = static_cast<int>(BitReader_GetBits(r, 2));
    const AacBandTable* bands = shortWindows ? &s->shortBands : &s->longBands;
    // The band loops below index widths up to maxSfb, so a larger value would read past the
    // table's bands.
    if (h.maxSfb > bands->numSwb) return -1;
    for (int ch = 0; ch < channels; ++ch) {
        std::memset(w.tns[ch], 0, sizeof w.tns[ch]);
        h.tnsPresent[ch] = static_cast<int>(BitReader_GetBit(r));
        if (h.tnsPresent[ch]) AacDec_TnsData(bands, w.tns[ch], r);
        BitReader_SkipBits(r, 1);
    }
    const int32_t used = start - BitReader_BitsLeft(r);
    // Skips to the next byte boundary counted from the frame start: after 45 bits it skips 3,
    // after 48 none.
    BitReader_SkipBits(r, (8 - (used & 7)) & 7);
    const int32_t dataStart = start - BitReader_BitsLeft(r);

    // The ICS records: window groups and the flat (grouped) band list.
    AacIcsRecord records[kBsacMaxChannels];
    std::memset(records, 0, sizeof records);
    AacIcsRecord& first = records[0];
    first.bands = bands;
    first.windowSequence = static_cast<uint8_t>(h.windowSequence);
    first.windowShape = static_cast<uint8_t>(h.windowShape);
    first.maxSfb = static_cast<uint8_t>(h.maxSfb);
    if (shortWindows) {
        first.grouping = static_cast<uint8_t>(h.grouping << 1 | 1);
        first.numWindowGroups = 1;
        first.groupLength[0] = 1;
        for (int win = 1; win < 8; ++win) {
            // A set bit joins the window to the group before it, highest bit first. 1100000 gives
            // group lengths 3, 1, 1, 1, 1, 1, which add up to the 8 windows.
            if ((h.grouping >> (7 - win)) & 1) {
                ++first.groupLength[first.numWindowGroups - 1];
            } else {
                first.groupLength[first.numWindowGroups++] = 1;
            }
        }
    } else {
        first.grouping = 128;
        first.numWindowGroups = 1;
        first.groupLength[0] = 1;
    }
    const int numSwb = bands->numSwb;
    w.flatCount = 0;
    int line = 0;
    for (int g = 0; g < first.numWindowGroups; ++g) {
        for (int b = 0; b < h.maxSfb; ++b) {
            // A band takes the lines of all windows in its group together: width 4 in a group of 3
            // windows adds 12 lines.
            line += first.groupLength[g] * bands->widths[b];
            w.flatEnd[w.flatCount] = static_cast<uint16_t>(line);
            // Side information is stored with a stride of numSwb per group, while the flat list
            // counts only maxSfb bands, so the two indices part after the first group.
            w.flatIndex[w.flatCount] = static_cast<uint16_t>(g * numSwb + b);
            w.flatBand[w.flatCount] = static_cast<uint8_t>(b);
            ++w.flatCount;
        }
    }
    w.lines = line;
    // Both channels share the window layout; codebooks and scale factors are filled in per channel
    // later.
    records[1] = first;

    // Layer boundaries.
    int layers = h.topLayer + 1;
    // A maxLayers of 0 or less sets no limit.
    if (maxLayers > 0 && maxLayers < layers) layers = maxLayers;
    const int step = LayerStep(s->samplingIndex);
    std::memset(w.mag, 0, sizeof w.mag);
    std::memset(w.negative, 0, sizeof w.negative);
    std::memset(w.low, 0, sizeof w.low);
    std::memset(w.context, 0, sizeof w.context);
    std::memset(w.cbandPlanes, 0, sizeof w.cbandPlanes);
    std::memset(w.noiseSeen, 0, sizeof w.noiseSeen);
    w.sliceCount = 0;
    w.heapSize = 0;
    AacMsMask mask{};
    mask.present = static_cast<uint8_t>(channels == 2 ? h.msMaskPresent : 0);
    // Mode 3 signals stereo per band. Its M/S bands go into the mask words and its intensity bands
    // into the codebooks, so the mask can be handed on as mode 1.
    if (mask.present == 3) mask.present = 1;
    // Sixteen bands fit a mask word: a maxSfb of 20 takes two words per group.
    const int msWords = (h.maxSfb + 15) / 16;

    Decoder d{w, tables, {}, h.sbaMode == 1};
    const uint32_t rate = s->config.sampleRate ? s->config.sampleRate : 48000;
    int32_t baseEnd = 8 * static_cast<int32_t>(s->config.bsacLayerLength);
    // A configured base layer that ends before the data starts or beyond the frame is replaced by
    // the whole frame.
    if (baseEnd <= dataStart || baseEnd > frameBits) baseEnd = frameBits;
    // With sbaMode 0 this single segment covers the rest of the frame, so the decoder state runs
    // on from layer to layer.
    if (h.sbaMode == 0) BsacArith_Start(&d.arith, r, frameBits - dataStart);
    int upper = 0;         // lines the layers so far cover
    int cbandsOpen = 0;    // per channel, the same count
    int bandsOpen = 0;
    int32_t segmentStart = dataStart;
    for (int layer = 0; layer < layers; ++layer) {
        int next;
        if (layer == 0) {
            next = 32 * h.baseBand < w.lines ? 32 * h.baseBand : w.lines;
        } else {
            next = upper + step;
            // Steps of 8 alternate so that they meet 32-line borders: from 32 the layers end at
            // 44, 56 and 64. Larger steps from a multiple of 16 are left as they are.
            if (next % 16) next += 4;
            if (next > w.lines) next = w.lines;
        }
        if (h.sbaMode == 1) {
            if (segmentStart >= frameBits) break;
            // Each layer adds 1000 bit/s per channel over 1024 samples. At 48000 Hz layer 1 gives
            // 21 bits, cut to 16, and layer 3 gives 64. Rounding the running total keeps the
            // losses from adding up.
            const uint64_t bits = static_cast<uint64_t>(layer) * 1024000u / rate;
            int32_t end = layer == 0 ? baseEnd : baseEnd + channels * static_cast<int32_t>(bits & ~uint64_t{7});
            if (end > frameBits) end = frameBits;
            // Starting a segment also moves the main reader past it, so the next layer begins
            // where this one ends. BsacArith_Start turns a negative length into 0.
            BsacArith_Start(&d.arith, r, end - segmentStart);
            segmentStart = end > segmentStart ? end : segmentStart;
        }
        // Side information of the coding bands and bands the layer opens.
        const int cbands = (next + kBsacCbandLines - 1) / kBsacCbandLines;
        for (int ch = 0; ch < channels; ++ch) {
            for (int c = cbandsOpen; c < cbands; ++c) {
                const int sym = BsacArith_Symbol(&d.arith, tables.cbandCf + 24 * h.cbandSiType[ch], 23);
                // Symbols below 15 come in pairs per plane count, the higher ones singly: 3 and 4
                // both give 2 planes, 14 gives 7, 15 gives 8 and 22 gives 15.
                w.cbandPlanes[ch][c] = static_cast<uint8_t>(sym < 15 ? (sym + 1) / 2 : sym - 7);
            }
        }
        // Raised only after both channels have read, since each starts from the same cbandsOpen.
        cbandsOpen = cbands > cbandsOpen ? cbands : cbandsOpen;
        // A band opens as soon as the layer reaches its first line, even if the band ends in a
        // later layer. The previous band's end serves as its start.
        for (; bandsOpen < w.flatCount && (bandsOpen == 0 ? 0 : w.flatEnd[bandsOpen - 1]) < next; ++bandsOpen) {
            const int index = w.flatIndex[bandsOpen];
            const int band = w.flatBand[bandsOpen];
            const int group = index / (numSwb ? numSwb : 1);
            int stereo = 0;
            if (channels == 2) {
                if (h.msMaskPresent == 1) stereo = BsacArith_Symbol(&d.arith, tables.msCf, 2);
                else if (h.msMaskPresent == 3) stereo = BsacArith_Symbol(&d.arith, tables.stereoCf, 4);
                else if (h.msMaskPresent == 2) stereo = 1;
                // Bands fill a mask word from the top bit: band 17 is bit 0x4000 of the group's
                // second word.
                if (stereo == 1 && group * msWords + band / 16 < 8)
                    mask.words[group * msWords + band / 16] |= static_cast<uint16_t>(0x8000 >> (band & 15));
            }
            for (int ch = 0; ch < channels; ++ch) {
                AacIcsRecord& rec = records[ch];
                // Stereo values 2 and 3 mean intensity and affect only the second channel; the
                // first still reads an ordinary scale factor or noise value.
                const bool intensity = ch == 1 && stereo >= 2;
                bool noise = false;
                if (!intensity && band >= h.pnsStart) noise = d.Bit(32) != 0;
                int16_t value;
                if (intensity) {
                    rec.codebooks[index] = stereo == 2 ? kAacIntensityInPhase : kAacIntensityOutOfPhase;
                    const int sym = BsacArith_Symbol(&d.arith, tables.isCf, 64);
                    // Signs alternate: symbols 1, 2, 3, 4 give -1, 1, -2, 2.
                    value = static_cast<int16_t>(sym & 1 ? -(sym + 1) / 2 : sym / 2);
                } else if (noise) {
                    rec.codebooks[index] = kAacNoiseCodebook;
                    rec.noiseUsed = 1;
                    // The 9-bit noise reference is read once per channel and frame, at its first
                    // noise band. Later noise bands subtract their symbol from the same reference.
                    if (!w.noiseSeen[ch]) {
                        int reference = 0;
                        for (int i = 0; i < 9; ++i) reference = reference << 1 | BsacDecodeBinary(&d.arith, 32);
                        w.noiseReference[ch] = static_cast<int16_t>(reference);
                        w.noiseSeen[ch] = 1;
                    }
                    value = static_cast<int16_t>(w.noiseReference[ch] - BsacArith_Symbol(&d.arith, tables.noiseCf, 64));
                } else {
                    rec.codebooks[index] = 11;
                    const int model = layer == 0 ? h.baseScfModel[ch] : h.enhScfModel[ch];
                    // Scale factors are coded as a distance below the channel's maximum: 200 with
                    // symbol 12 gives 188. The base layer and the higher layers use separate
                    // models.
                    value = static_cast<int16_t>(h.maxScalefactor[ch] - BsacArith_Symbol(&d.arith, tables.scfCf + 129 * model, 128));
                }
                rec.scaleFactors[index] = value;
            }
        }
        // The layer's slices: its new lines cut at coding-band borders.
        const int firstSlice = w.sliceCount;
        for (int ch = 0; ch < channels; ++ch) {
            for (int from = upper; from < next;) {
                int to = (from / kBsacCbandLines + 1) * kBsacCbandLines;
                if (to > next) to = next;
                const int planes = w.cbandPlanes[ch][from / kBsacCbandLines];
                for (int l = from; l < to; ++l) w.low[ch][l] = static_cast<uint8_t>(planes);
                // A coding band without planes needs no slice, and its lines keep magnitude 0.
                if (planes > 0) {
                    if (w.sliceCount >= kBsacMaxSlices) return -1;
                    Slice& sl = w.slices[w.sliceCount++];
                    sl = Slice{static_cast<uint16_t>(from), static_cast<uint16_t>(to), static_cast<uint16_t>(from),
                               static_cast<uint8_t>(ch), static_cast<uint8_t>(planes)};
                }
                from = to;
            }
        }
        // When no new lines are left, later layers open no slices, but in heap mode their segments
        // still refine what remains there.
        upper = next;
        BsacDecodeSlices(d, w, firstSlice, h.sbaMode != 0);
    }

    // Reconstruction and the AAC tools.
    for (int ch = 0; ch < channels; ++ch) {
        AacChannelSlot& slot = s->slots[ch];
        for (int l = 0; l < kAacMaxFrame; ++l) {
            // Puts the decoded planes back at their weight, with missing ones as zeros: magnitude
            // 5 with 2 planes missing becomes 20.
            const int32_t m = l < w.lines ? int32_t{w.mag[ch][l]} << w.low[ch][l] : 0;
            const int32_t v = m > 32767 ? 32767 : m;
            w.grouped[l] = static_cast<int16_t>(w.negative[ch][l] ? -v : v);
        }
        AacIcsRecord& rec = records[ch];
        const int16_t* quantised = w.grouped;
        if (shortWindows) {
            // Both arrays are one entry longer than their maximum and start zeroed, so a 0 follows
            // the last length or width.
            uint8_t groupLengths[kAacMaxGroups + 1] = {};
            for (int g = 0; g < rec.numWindowGroups; ++g) groupLengths[g] = rec.groupLength[g];
            uint8_t widths[kAacMaxBands + 1] = {};
            for (int b = 0; b < h.maxSfb; ++b) widths[b] = bands->widths[b];
            AacDec_ReorderShortWindows(groupLengths, widths, w.grouped, w.windows);
            quantised = w.windows;
        } else {
            // Intensity bands are left alone because their value is a signed position around 0,
            // not a scale factor counted down from the maximum.
            for (int b = 0; b < h.maxSfb; ++b)
                if (rec.codebooks[b] != kAacIntensityInPhase && rec.codebooks[b] != kAacIntensityOutOfPhase)
                    rec.scaleFactors[b] = static_cast<int16_t>(rec.scaleFactors[b] - 12);
        }
        AacDec_InverseQuantise(rec.grouping, bands->widths, rec.codebooks, rec.scaleFactors, quantised, slot.spectrum);
    }
    // Runs after the channel loop because it works on both dequantised spectra at once; with one
    // channel the second is null.
    AacDec_JointStereo(records, &mask, s->slots[0].spectrum, channels == 2 ? s->slots[1].spectrum : nullptr, &s->random);
    for (int ch = 0; ch < channels; ++ch) {
        AacChannelSlot& slot = s->slots[ch];
        slot.window.sequence = static_cast<uint8_t>(h.windowSequence);
        slot.window.shape = static_cast<uint8_t>(h.windowShape);
        slot.maxSfb = static_cast<uint8_t>(h.maxSfb);
        slot.shortBands = shortWindows;
        std::memcpy(slot.tns, w.tns[ch], sizeof slot.tns);
        // Clears flags of the previous frame's tools, so it has to come before tnsPresent is set.
        std::memset(&slot.extra, 0, sizeof slot.extra);
        slot.extra.tnsPresent = static_cast<uint8_t>(h.tnsPresent[ch]);  // the channel stage filters
        slot.extra.ltpCoef = 255;
    }
    // The main reader stands after the last segment decoded.
    return start - BitReader_BitsLeft(r);
}
