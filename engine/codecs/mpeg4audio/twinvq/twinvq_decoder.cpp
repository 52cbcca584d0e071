// TwinVQ frame reading, shape dequantisation, synthesis and the conversion
// into the fixed-point spectrum.
#include "engine/codecs/mpeg4audio/twinvq/twinvq_decoder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/codecs/mpeg4audio/mpeg4audio.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Decodes one TwinVQ access unit into a fixed-point spectrum and the side information for the
// later stages. TwinVqDec_Init checks the configuration and binds the tables; the first call of
// TwinVqDec_DecodeFrame then starts the stream, deriving bandwidth from that unit's size. Each
// frame is parsed into s->frame, its vectors are spread over s->flat, and each channel's flat
// values are shaped by gain and envelopes into s->spectrum. Stereo M/S, scaling and saturation
// follow. The frame's LSP and Bark indexes are kept in the state for predicting the next frame, so
// units must be decoded in order.
constexpr double kPi = 3.14159265358979323846;

// Ascending band edges, ending at the long block length of 1024. TwinVqDec_StartStream picks this
// table for rates up to 16000 Hz and kBarkHigh above that.
constexpr int16_t kBarkLow[42] = {8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124,
                                  136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344,
                                  368, 396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 1024};
constexpr int16_t kBarkHigh[42] = {4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,
                                   76,  84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220,
                                   240, 260, 284, 308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 1024};

// Converts a set's offset array into an AacBandTable. The array begins with 0 and has one entry
// more than there are bands, while t->offsets holds the end of each band: 0, 4, 8 gives numSwb 2,
// offsets 4, 8 and widths 4, 4. An absent array, or one with too few or too many entries, returns
// false with *t untouched.
bool BandTable(const CodecTableSet* aac, const std::string& name, bool longWindow, AacBandTable* t) {
    const CodecTableArray* a = aac->array(name);
    if (!a || a->count < 2 || a->count > kAacMaxBands + 1) return false;
    std::memset(t, 0, sizeof *t);
    t->numSwb = static_cast<uint8_t>(a->count - 1);
    for (uint32_t i = 0; i + 1 < a->count; ++i) {
        t->offsets[i] = static_cast<uint16_t>(a->Int(i + 1));
        t->widths[i] = static_cast<uint8_t>(a->Int(i + 1) - a->Int(i));
    }
    t->windowLength = static_cast<uint16_t>(a->Int(a->count - 1));
    t->longWindow = longWindow;
    return true;
}

// Truncates toward zero. NaN becomes 0 and values out of range are clamped first, because
// converting those to int32_t is undefined in C++.
int32_t Saturate32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The record is cleared first, so a flag or lag that the stream omits reads as 0.
void ReadLtp(Mpeg4BitReader* r, bool shortFrame, int maxSfb, TwinVqLtp* ltp) {
    std::memset(ltp, 0, sizeof *ltp);
    ltp->present = static_cast<uint8_t>(BitReader_GetBit(r));
    if (!ltp->present) return;
    ltp->lag = static_cast<uint16_t>(BitReader_GetBits(r, 11));
    ltp->coef = static_cast<uint8_t>(BitReader_GetBits(r, 3));
    // A short frame has a flag per window, and a 4-bit lag follows only if a second flag announces
    // it. A long frame has one flag per band, up to 40: maxSfb 43 still reads 40 bits.
    if (shortFrame) {
        for (int w = 0; w < 8; ++w) {
            ltp->shortUsed[w] = static_cast<uint8_t>(BitReader_GetBit(r));
            if (!ltp->shortUsed[w]) continue;
            ltp->shortLagPresent[w] = static_cast<uint8_t>(BitReader_GetBit(r));
            if (ltp->shortLagPresent[w]) ltp->shortLag[w] = static_cast<uint8_t>(BitReader_GetBits(r, 4));
        }
    } else {
        const int n = maxSfb < 40 ? maxSfb : 40;
        for (int b = 0; b < n; ++b) ltp->longUsed[b] = static_cast<uint8_t>(BitReader_GetBit(r));
    }
}

}  // namespace

// Window groups of scale_factor_grouping: count and lengths.
int TwinVqDec_WindowGroups(uint8_t grouping, uint8_t* lengths) {
    // Bit 6 belongs to window 1 and bit 0 to window 7; a set bit joins the window to the group
    // before it. Grouping 0x60 gives lengths 3, 1, 1, 1, 1, 1 and returns 6. The lengths sum to 8,
    // and lengths needs room for 8 entries, as grouping 0 makes every window its own group.
    int groups = 0;
    lengths[0] = 1;
    for (int w = 1; w < 8; ++w) {
        if (grouping & (1 << (6 - (w - 1)))) {
            ++lengths[groups];
        } else {
            lengths[++groups] = 1;
        }
    }
    return groups + 1;
}

int TwinVqDec_Init(TwinVqState* s, const TwinVqConfig& config, const CodecTableSet* aac, const CodecTableSet* twinvq) {
    if (!s) return kMpeg4NullArgument;
    // Also clears started, so the next decoded frame sets up the stream again.
    std::memset(s, 0, sizeof *s);
    // The minimum rate keeps fsKhz at 1 or more, which TwinVqDec_StartStream divides by.
    if ((config.channelConfig != 1 && config.channelConfig != 2) || config.sampleRate < 1000 || config.rateIndex > 11)
        return kMpeg4BadConfig;
    if (!aac || !twinvq) return kMpeg4Unsupported;
    const std::string ri = std::to_string(config.rateIndex);
    // bands[0] is the long table and bands[1] the short one, so a shortFrame flag can serve as the
    // index; shape follows the same order.
    if (!BandTable(aac, "swb_offset_1024_" + ri, true, &s->bands[0]) ||
        !BandTable(aac, "swb_offset_128_" + ri, false, &s->bands[1]))
        return kMpeg4Unsupported;
    const char* shapes[2][2] = {{"twinvq_shape_long_0", "twinvq_shape_long_1"},
                                {"twinvq_shape_short_0", "twinvq_shape_short_1"}};
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 2; ++b) s->shape[k][b] = twinvq->array(shapes[k][b]);
    // These arrays stay owned by the set, which must outlive the state; the prediction
    // coefficients below are copied.
    s->lsp1 = twinvq->array("twinvq_lsp_stage1");
    s->lsp2 = twinvq->array("twinvq_lsp_stage2");
    s->ppcBook[0] = twinvq->array("twinvq_ppc_0");
    s->ppcBook[1] = twinvq->array("twinvq_ppc_1");
    s->barkBook = twinvq->array("twinvq_bark");
    const CodecTableArray* predict = twinvq->array("twinvq_lsp_predict");
    if (!s->shape[0][0] || !s->shape[0][1] || !s->shape[1][0] || !s->shape[1][1] || !s->lsp1 || !s->lsp2 ||
        !s->ppcBook[0] || !s->ppcBook[1] || !s->barkBook || !predict)
        return kMpeg4Unsupported;
    for (int row = 0; row < 2; ++row)
        for (int j = 0; j < kTwinVqLsp; ++j) s->lspPredict[row][j] = predict->Real(row, j);
    s->fs = config.sampleRate;
    s->fsKhz = static_cast<int>(config.sampleRate / 1000);
    s->channels = config.channelConfig;
    return kMpeg4Ok;
}

// Derives the stream's constants from the size of the first unit. Example, mono at 16000 Hz with a
// 1024-bit unit: bitRate 16000, bitsPerFrame 1024, r 16000, x 95000 and bandwidth about 0.95.
// Later units do not change these values.
void TwinVqDec_StartStream(TwinVqState* s, int32_t unitBits) {
    const int n = kTwinVqFrame, c = s->channels;
    const float bytes = static_cast<float>((unitBits > 0 ? unitBits : 0) >> 3);
    s->bitRate = Saturate32(static_cast<double>(bytes * 8.0f * static_cast<float>(s->fs) / static_cast<float>(n)));
    const float perFrame = static_cast<float>(s->bitRate) / static_cast<float>(c) * static_cast<float>(n * c) /
                           static_cast<float>(s->fs);
    s->bitsPerFrame = Saturate32(static_cast<double>(perFrame + 0.5f));
    const int64_t r = (static_cast<int64_t>(s->fs) * s->bitsPerFrame / n) / c;
    int64_t x = r * 95 / s->fsKhz;
    if (x > 100000) x = 100000;
    if (x < 0) x = 0;
    // x counts hundred-thousandths. 16384/3125 equals 524288/100000, and 1562 rounds to nearest,
    // so the cap of 100000 gives exactly 1.0. Coded counts therefore never exceed the block
    // length.
    s->bandwidth = static_cast<double>((16384 * x + 1562) / 3125) / 524288.0;
    s->barkBands = s->fs <= 16000 ? kBarkLow : kBarkHigh;
    // A quarter wave, from 0 to pi/2 in 2n steps. The last entry is set by hand because the
    // computed cosine of pi/2 is not exactly 0.
    for (int k = 0; k < 2 * n; ++k) s->cosTable[k] = std::cos(k * kPi / (4.0 * n));
    s->cosTable[2 * n] = 0;
    // Deals 20 positions per channel to 2c vectors of 10 each, channel 1 starting at 20. In stereo
    // the first vector gets 0, 2, ... 18, the second 20, 22, ... 38, the third 1, 3, ... 19 and
    // the last 21, 23, ... 39.
    int e = 0;
    for (int i = 0; i < 2 * c; ++i)
        for (int k = i; k < 20 * c; k += 2 * c) s->ppcInterleave[e++] = static_cast<int16_t>(k / c + 20 * (k % c));
    std::memset(s->prevLsp, 0, sizeof s->prevLsp);
    std::memset(s->prevBark, 0, sizeof s->prevBark);
    s->lspPredictionActive = 0;
    s->started = 1;
}

// Bits left for the shape vectors once the rest of the frame is paid for. For a long frame the 3
// are the flags, and 71 per channel is Bark 42 + 1, gain 9 and LSP 19; ppc adds 28 + 15 and the
// band limit 3. For a short frame, 60 is gain 9, sub-gains 32 and LSP 19. Any change to the fields
// read in TwinVqDec_ReadFrame must be matched here. The result may be negative.
int32_t TwinVqDec_VqBits(int32_t a, int longFrame, int c, int bandLimit, int ppc) {
    const int64_t v = longFrame ? static_cast<int64_t>(a) - 3 - 71 * c - (ppc ? 43 * c : 0) - (bandLimit ? 3 * c : 0)
                                : static_cast<int64_t>(a) - 1 - 60 * c - (bandLimit ? 3 * c : 0);
    return static_cast<int32_t>(v);
}

// Number of bands needed to cover the coded bandwidth, including the band that straddles the
// limit. Since offsets holds band ends, a limit of 0 still gives 1 band.
int TwinVqDec_MaxSfb(const TwinVqState* s, bool shortFrame) {
    const AacBandTable& bands = s->bands[shortFrame];
    const int l = shortFrame ? 128 : 1024;
    const int32_t limit = static_cast<int32_t>(static_cast<float>(l) * static_cast<float>(s->bandwidth));
    for (int i = 0; i < bands.numSwb; ++i)
        if (bands.offsets[i] >= limit) return i + 1;
    return bands.numSwb;
}

// Truncates in single precision: bandwidth 0.95 gives 972 of 1024 lines, or 121 of 128.
int32_t TwinVqDec_CodedCount(double bandwidth, int blockLength) {
    return static_cast<int32_t>(static_cast<float>(bandwidth) * static_cast<float>(blockLength));
}

void TwinVqDec_ReadFrame(TwinVqState* s, Mpeg4BitReader* r) {
    TwinVqFrame& f = s->frame;
    const int c = s->channels;
    f.windowSequence = static_cast<uint8_t>(BitReader_GetBits(r, 2));
    f.windowShape = static_cast<uint8_t>(BitReader_GetBit(r));
    const bool shortFrame = f.windowSequence == 2;
    const AacBandTable& bands = s->bands[shortFrame];
    const int maxSfb = TwinVqDec_MaxSfb(s, shortFrame);
    s->maxSfb = static_cast<uint8_t>(maxSfb);
    f.grouping = shortFrame ? static_cast<uint8_t>(BitReader_GetBits(r, 7)) : 0;
    uint8_t lengths[8];
    const int groups = shortFrame ? TwinVqDec_WindowGroups(f.grouping, lengths) : 1;
    std::memset(f.msUsed, 0, sizeof f.msUsed);
    f.msMaskPresent = 0;
    if (c == 2) {
        f.msMaskPresent = static_cast<uint8_t>(BitReader_GetBits(r, 2));
        // Mask 1 reads a bit per group and band, 2 sets every flag without reading, and 0 or 3
        // leaves them all clear.
        for (int g = 0; g < groups; ++g)
            for (int b = 0; b < maxSfb; ++b)
                f.msUsed[g][b] = f.msMaskPresent == 1 ? static_cast<uint8_t>(BitReader_GetBit(r)) : f.msMaskPresent == 2;
    }
    for (int ch = 0; ch < c; ++ch) {
        ReadLtp(r, shortFrame, maxSfb, &f.ltp[ch]);
        std::memset(f.tns[ch], 0, kAacTnsRecordSize);
        f.tnsPresent[ch] = static_cast<uint8_t>(BitReader_GetBit(r));
        if (f.tnsPresent[ch]) AacDec_TnsData(&bands, f.tns[ch], r);
        // Written after the parse, so that byte 0 of the record holds the presence flag.
        f.tns[ch][0] = f.tnsPresent[ch];
    }
    // Must be taken before the next three flags, because TwinVqDec_VqBits subtracts them itself.
    const int32_t a = BitReader_BitsLeft(r);
    f.bandLimit = static_cast<uint8_t>(BitReader_GetBit(r));
    f.ppc = shortFrame ? 0 : static_cast<uint8_t>(BitReader_GetBit(r));
    f.barkSquare = shortFrame ? 0 : static_cast<uint8_t>(BitReader_GetBit(r));
    f.vqBits = TwinVqDec_VqBits(a, !shortFrame, c, f.bandLimit, f.ppc);
    for (int ch = 0; ch < c; ++ch) {
        f.bandUpper[ch] = f.bandLower[ch] = 0;
        if (!f.bandLimit) continue;
        f.bandUpper[ch] = static_cast<uint8_t>(BitReader_GetBits(r, 2));
        f.bandLower[ch] = static_cast<uint8_t>(BitReader_GetBit(r));
    }
    if (f.ppc) {
        for (int i = 0; i < 2 * c; ++i) {
            // Works out at 14 bits for each vector, in mono and stereo, split 7 and 7.
            const int bits = (30 * c - 1 - i) / (2 * c);
            f.ppcIndex[i][0] = static_cast<uint8_t>(BitReader_GetBits(r, (bits + 1) >> 1));
            f.ppcIndex[i][1] = static_cast<uint8_t>(BitReader_GetBits(r, bits >> 1));
        }
        for (int ch = 0; ch < c; ++ch) {
            f.fundamental[ch] = static_cast<uint8_t>(BitReader_GetBits(r, 8));
            f.ppcGain[ch] = static_cast<uint8_t>(BitReader_GetBits(r, 7));
        }
    }
    // Rounds up to vectors of at most 12 bits on average: 950 bits make 80 vectors. With no bits
    // left there are none.
    f.vectors = f.vqBits >= 1 ? (f.vqBits + 11) / 12 : 0;
    for (int32_t i = 0; i < f.vectors; ++i) {
        const int bits = TwinVqDec_VectorBits(f.vqBits, f.vectors, i);
        const uint8_t first = static_cast<uint8_t>(BitReader_GetBits(r, (bits + 1) >> 1));
        const uint8_t second = static_cast<uint8_t>(BitReader_GetBits(r, bits >> 1));
        // Vectors beyond the array are still read, to keep the reader aligned for the fields that
        // follow, but are not stored.
        if (i < kTwinVqMaxVectors) {
            f.vq[i][0] = first;
            f.vq[i][1] = second;
        }
    }
    if (!shortFrame) {
        for (int ch = 0; ch < c; ++ch)
            for (int k = 0; k < 7; ++k) f.bark[ch][k] = static_cast<uint8_t>(BitReader_GetBits(r, 6));
        for (int ch = 0; ch < c; ++ch) f.barkSwitch[ch] = static_cast<uint8_t>(BitReader_GetBit(r));
    }
    for (int ch = 0; ch < c; ++ch) {
        f.gain[ch] = static_cast<uint16_t>(BitReader_GetBits(r, 9));
        for (int w = 0; w < 8; ++w) f.subGain[ch][w] = shortFrame ? static_cast<uint8_t>(BitReader_GetBits(r, 4)) : 0;
    }
    for (int ch = 0; ch < c; ++ch) {
        TwinVqLspRecord& l2 = f.lsp[ch];
        l2.predictor = static_cast<uint8_t>(BitReader_GetBit(r));
        l2.first = static_cast<uint8_t>(BitReader_GetBits(r, 6));
        for (int k = 0; k < 3; ++k) l2.second[k] = static_cast<uint8_t>(BitReader_GetBits(r, 4));
    }
}

// Maps element k of vector i to its place in the interleaved spectrum of d blocks with m lines
// each, p vectors side by side per row; -1 means the vector has no such element. With d = 2, m =
// 5, p = 4, vector 1 gets places 1, 6 and 9.
int32_t TwinVqDec_FlatPosition(int32_t d, int32_t m, int32_t p, int32_t i, int32_t k) {
    const int64_t total = static_cast<int64_t>(d) * m;
    if (p <= 0 || i >= total || k < 0) return -1;
    const int64_t count = (total - i + p - 1) / p;
    if (k >= count) return -1;
    const int64_t t = (total + p - 1) / p - 1;
    // Without rotation, a p sharing a factor with d would tie a vector to the same blocks in every
    // row. The last row, which may be partial, is not rotated, so its places stay below total.
    const bool rotate = d > 1 && ((d >= 2 && p % d == 0) || (d % 2 == 0 && p % 2 == 0));
    const int64_t f = (k < t && rotate) ? (i + k) % p : i;
    const int64_t q = static_cast<int64_t>(k) * p + f;
    return q < total ? static_cast<int32_t>(q) : -1;
}

void TwinVqDec_DequantiseShape(TwinVqState* s, double* flat) {
    const TwinVqFrame& f = s->frame;
    const bool shortFrame = f.windowSequence == 2;
    const int l = shortFrame ? 128 : 1024;
    const int d = shortFrame ? 8 * s->channels : s->channels;
    const int dim = shortFrame ? 17 : 20;
    const int32_t m = TwinVqDec_CodedCount(s->bandwidth, l);
    // Lines from m upward get no vector element and stay 0.
    std::memset(flat, 0, sizeof(double) * static_cast<size_t>(d) * l);
    const CodecTableArray* c0 = s->shape[shortFrame][0];
    const CodecTableArray* c1 = s->shape[shortFrame][1];
    const int32_t vectors = f.vectors < kTwinVqMaxVectors ? f.vectors : kTwinVqMaxVectors;
    for (int32_t i = 0; i < vectors; ++i) {
        const int bits = TwinVqDec_VectorBits(f.vqBits, f.vectors, i);
        const int wa = (bits + 1) >> 1, wb = bits >> 1;
        const uint32_t ea = f.vq[i][0] & 31u;
        const uint32_t eb = f.vq[i][1] & 31u;
        // A 6-bit index is a 5-bit entry plus a sign in bit 5; a narrower index has no sign and
        // counts as positive.
        const float sa = (wa == 6 && (f.vq[i][0] & 32)) ? -1.0f : 1.0f;
        const float sb = (wb == 6 && (f.vq[i][1] & 32)) ? -1.0f : 1.0f;
        for (int k = 0; k < dim; ++k) {
            // The stride is the full f.vectors, even when fewer are stored, since it fixes where
            // each element lands. Once -1 comes back, higher k give -1 too, hence the break.
            const int32_t q = TwinVqDec_FlatPosition(d, m, f.vectors, i, k);
            if (q < 0) break;
            const float sum = static_cast<float>(c0->Real(ea, k)) * sa + static_cast<float>(c1->Real(eb, k)) * sb;
            flat[(q % d) * l + q / d] = static_cast<double>(sum) * 0.5;
        }
    }
}

int32_t TwinVqDec_ToFixed(double v) { return Saturate32(v); }

int TwinVqDec_DecodeFrame(TwinVqState* s, const uint8_t* unit, uint32_t bytes, TwinVqOutput* out) {
    Mpeg4BitReader r;
    BitReader_Init(&r, unit, bytes);
    if (!s->started) TwinVqDec_StartStream(s, BitReader_BitsLeft(&r));
    TwinVqDec_ReadFrame(s, &r);
    const TwinVqFrame& f = s->frame;
    const int c = s->channels;
    const bool shortFrame = f.windowSequence == 2;
    const int l = shortFrame ? 128 : 1024;
    const int blocks = shortFrame ? 8 : 1;
    TwinVqDec_DequantiseShape(s, s->flat);

    // Scratch buffers shared by the channels and overwritten for each one. ppc is filled only when
    // f.ppc is set, so the loop below tests that flag before reading it.
    double* envelope = s->work[0];
    double* lpc = s->work[1];
    double* bark = s->work[2];
    double* ppc = s->work[3];
    for (int ch = 0; ch < c; ++ch) {
        double gains[8];
        TwinVqDec_Gains(f, ch, gains);
        double omega[kTwinVqLsp], twoCos[kTwinVqLsp];
        TwinVqDec_ChannelLsp(s, ch, f.lsp[ch], omega);
        for (int j = 0; j < kTwinVqLsp; ++j) twoCos[j] = 2.0 * std::cos(omega[j]);
        TwinVqDec_LpcEnvelope(s, twoCos, l, envelope);
        TwinVqDec_CompressEnvelope(s->bandwidth, envelope, l, lpc);
        double ppcGain = 0;
        if (!shortFrame) {
            TwinVqDec_BarkEnvelope(s, f.bark[ch], s->prevBark[ch], f.barkSwitch[ch], f.barkSquare, bark);
            if (f.ppc) TwinVqDec_PpcSpectrum(s, ch, ppc, &ppcGain);
        }
        const float bw = static_cast<float>(s->bandwidth);
        float hi = bw, lo = 0;
        if (f.bandLimit) {
            // Each step of bandUpper takes a tenth off the bandwidth, so 3 leaves 0.7 of it.
            // bandLower skips 2 lines of a long block (0.0025 * 1024 = 2.56) and none of a short
            // one.
            hi = static_cast<float>((static_cast<float>(f.bandUpper[ch]) / -3.0f * 0.3f + 1.0f) * bw);
            lo = static_cast<float>(f.bandLower[ch]) * 0.0025f;
        }
        int32_t first = static_cast<int32_t>(static_cast<float>(l) * lo);
        int32_t count = static_cast<int32_t>((hi - lo) * static_cast<float>(l));
        if (first > l) first = l;
        if (count < 0) count = 0;
        for (int b = 0; b < blocks; ++b) {
            const double* sv = s->flat + ch * kTwinVqFrame + b * l;
            double* x = s->spectrum + ch * kTwinVqFrame + b * l;
            for (int k = 0; k < l; ++k) {
                const double eb = shortFrame ? 1.0 : bark[k];
                const double y = (!shortFrame && f.ppc) ? ppc[k] * ppcGain : 0.0;
                x[k] = lpc[k] * (sv[k] * gains[b] * eb + y);
                if (k < first || k >= static_cast<int64_t>(first) + count) x[k] = 0;
            }
        }
    }
    // M/S: the flags of a group hold for its windows.
    if (c == 2 && s->maxSfb >= 1) {
        const AacBandTable& bands = s->bands[shortFrame];
        uint8_t lengths[8];
        const int groups = shortFrame ? TwinVqDec_WindowGroups(f.grouping, lengths) : 1;
        // Long frames bypass TwinVqDec_WindowGroups, so their single group is set here.
        if (!shortFrame) lengths[0] = 1;
        int w = 0;
        for (int g = 0; g < groups; ++g) {
            for (int gw = 0; gw < lengths[g]; ++gw, ++w) {
                int start = 0;
                for (int b = 0; b < s->maxSfb; ++b) {
                    // offsets gives band ends, so start is carried over from the band before.
                    const int end = bands.offsets[b];
                    if (f.msUsed[g][b])
                        for (int k = start; k < end && k < l; ++k) {
                            double* left = s->spectrum + w * l + k;
                            double* right = left + kTwinVqFrame;
                            // Both values are computed before either is stored; there is no
                            // halving, so 3 and 1 become 4 and 2.
                            const double sum = *left + *right, diff = *left - *right;
                            *left = sum;
                            *right = diff;
                        }
                    start = end;
                }
            }
        }
    }
    // About 362 for long blocks and exactly 1024 for short ones (16 * 64).
    const double scale = std::sqrt(2.0 * l) * (shortFrame ? 64.0 : 8.0);
    out->channels = static_cast<uint8_t>(c);
    out->windowSequence = f.windowSequence;
    out->windowShape = f.windowShape;
    for (int ch = 0; ch < c; ++ch) {
        for (int k = 0; k < kTwinVqFrame; ++k) out->spectrum[ch][k] = TwinVqDec_ToFixed(s->spectrum[ch * kTwinVqFrame + k] * scale);
        AacIcsRecord& ics = out->ics[ch];
        std::memset(&ics, 0, sizeof ics);
        ics.bands = &s->bands[shortFrame];
        ics.windowSequence = f.windowSequence;
        ics.windowShape = f.windowShape;
        ics.maxSfb = s->maxSfb;
        // Moves the 7 flags up one place and sets bit 0: 0x60 becomes 0xC1.
        ics.grouping = shortFrame ? static_cast<uint8_t>(f.grouping * 2 + 1) : 128;
        if (shortFrame) {
            ics.numWindowGroups = static_cast<uint8_t>(TwinVqDec_WindowGroups(f.grouping, ics.groupLength));
        } else {
            ics.numWindowGroups = 1;
            ics.groupLength[0] = 1;
        }
        // ltp, tns and ics.bands point into the state, so the output is valid only while the state
        // lives, and the next frame overwrites the ltp and tns data.
        out->ltp[ch] = &f.ltp[ch];
        out->tns[ch] = f.tns[ch];
    }
    for (int ch = 0; ch < c; ++ch) {
        s->prevLsp[ch] = f.lsp[ch];
        // A short frame carries no Bark indexes, so the history of the last long frame is kept
        // across it.
        if (!shortFrame) std::memcpy(s->prevBark[ch], f.bark[ch], 7);
    }
    // Set once prevLsp holds a real frame; TwinVqDec_StartStream clears it.
    s->lspPredictionActive = 1;
    return 1;
}
