// CELP set-up from the configuration records and the frame decoder: bit
// readers per layer and ESC, frame types, LSPs, excitation and synthesis.
#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"

#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/celp/celp_excitation.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

constexpr int kRefused = 6;
constexpr int kSetAbsent = 9;
constexpr float kPi = 3.14159265358979f;

// The product of the two members becomes frameLength, so {4, 60} and the RPE entry {10, 24} both
// describe a frame of 240 samples.
struct Layout {
    uint8_t subframes, length;
};

// Picks the subframe split for a multi-pulse configuration. The tests rely on ascending upper
// bounds, so each branch covers the values left over by the one before: at 8 kHz configuration 13
// fails <= 12 and lands on {4, 40}, a frame of 160 samples. A value past the last range returns
// false and leaves *l unwritten.
bool MpeLayout(int rate16k, int config, Layout* l) {
    if (!rate16k) {
        if (config <= 2) *l = {4, 80};
        else if (config <= 5) *l = {3, 80};
        else if (config <= 12) *l = {2, 80};
        else if (config <= 21) *l = {4, 40};
        else if (config <= 26) *l = {2, 40};
        else if (config == 27) *l = {4, 60};
        else return false;
        return true;
    }
    if (config <= 6) *l = {4, 80};
    else if (config <= 15) *l = {8, 40};
    else if (config <= 22) *l = {2, 80};
    else if (config <= 31) *l = {4, 40};
    else return false;
    return true;
}

// One field of a frame: where it goes, its width and its ESC.
struct Field {
    // Exactly one of value and uvalue is set; Get tests value first and otherwise writes through
    // uvalue.
    int32_t* value;
    uint32_t* uvalue;
    int width;
    int esc;
};

// Collects a frame's fields in syntax order before any of them is read, so that one description
// serves both bitstream forms: ReadAll walks it once, while ReadEsc picks out one ESC per pass and
// keeps the relative order. The entries hold pointers into the caller's indices, which must
// outlive the list.
class FieldList {
public:
    void Add(int32_t* v, int width, int esc) { Push(Field{v, nullptr, width, esc}); }
    void AddU(uint32_t* v, int width, int esc) { Push(Field{nullptr, v, width, esc}); }
    // Syntax order from one reader.
    void ReadAll(Mpeg4BitReader* r) const {
        for (int i = 0; i < n_; ++i) Get(r, fields_[i]);
    }
    // The fields of one ESC, in syntax order.
    void ReadEsc(Mpeg4BitReader* r, int esc) const {
        for (int i = 0; i < n_; ++i)
            if (fields_[i].esc == esc) Get(r, fields_[i]);
    }

private:
    // Entries beyond kMax are dropped. The longest list ReadFrame builds has 50 entries: ten
    // wideband LSP fields plus four for each of ten RPE subframes.
    void Push(const Field& f) {
        if (n_ < kMax) fields_[n_++] = f;
    }
    static void Get(Mpeg4BitReader* r, const Field& f) {
        // A field of width 0 stores 0 and leaves the reader where it is, which lets a table of
        // widths keep a placeholder for an index that is not sent.
        const uint32_t v = f.width > 0 ? BitReader_GetBitsLong(r, f.width) : 0;
        if (f.value) *f.value = static_cast<int32_t>(v);
        else *f.uvalue = v;
    }
    static constexpr int kMax = 96;
    Field fields_[kMax];
    int n_ = 0;
};

// Readers: copies of reader 0, further ones offset bytes after its position.
void MakeReaders(const Mpeg4BitReader* reader, const Mpeg4AudioHook* hook, int extra, Mpeg4BitReader* readers) {
    // Reader m + 1 belongs to layerOffsets[m], so the offset table has no entry for the base
    // layer. All offsets count from the position of the reader passed in, not from the previous
    // layer.
    readers[0] = *reader;
    const int32_t left = BitReader_BitsLeft(reader);
    for (int m = 0; m < extra && m + 1 < kCelpMaxReaders; ++m) {
        Mpeg4BitReader r = *reader;
        if (hook && hook->layerOffsets && m < hook->layerCount) {
            // Widened before the multiplication, since a large byte offset times 8 could overflow
            // 32 bits and slip past the range test below.
            const int64_t bits = static_cast<int64_t>(hook->layerOffsets[m]) * 8;
            // The copy is placed by its remaining length: with 800 bits left and an offset of 20
            // bytes it has 640 left. An offset equal to the remaining length is accepted and gives
            // an empty reader; a negative or larger one is turned into an empty reader too.
            if (bits >= 0 && bits <= left) BitReader_SetBitsLeft(&r, static_cast<int32_t>(left - bits));
            else BitReader_SetBitsLeft(&r, 0);
        } else {
            BitReader_SetBitsLeft(&r, 0);  // no table: the layer reads zero bits
        }
        readers[m + 1] = r;
    }
}

// Reads the flags that decide the frame's syntax directly, then builds the field list and reads
// it, then reads the enhancement layers. Fields that the frame type does not carry stay 0 from the
// memset.
void ReadFrame(CelpDecState* s, Mpeg4BitReader* readers, bool separateEsc, CelpFrameIndices* f) {
    const CelpParams& p = s->p;
    std::memset(f, 0, sizeof *f);
    Mpeg4BitReader* esc[5];
    // Without separate ESCs all five pointers name reader 0. The five ESC passes of an
    // error-resilient frame then run one after another on the same bits, so the fields are still
    // taken grouped by ESC.
    for (int e = 0; e < 5; ++e) esc[e] = separateEsc ? &readers[e] : &readers[0];
    const bool er = p.errorResilient != 0;
    f->txFlag = kCelpSpeech;
    // Read outside the list because its value decides which fields the list receives.
    if (er && p.silenceCompression) f->txFlag = static_cast<int32_t>(BitReader_GetBits(esc[0], 2));
    FieldList list;
    const bool wide = p.sampleRateMode != 0;
    if (f->txFlag != kCelpSpeech) {
        if (f->txFlag == kCelpNoData) return;
        if (f->txFlag == kCelpSidLsp) {
            static const int kNarrow[3] = {4, 4, 7};
            // The 0 at index 4 holds the place of an index that is not sent, so that the upper
            // half's indices still start at lsp[5], where DecodeLsps looks for them.
            static const int kWide[7] = {5, 5, 7, 7, 0, 4, 4};
            if (!wide)
                for (int i = 0; i < 3; ++i) list.Add(&f->lsp[i], kNarrow[i], 1);
            else
                for (int i = 0; i < 7; ++i) list.Add(&f->lsp[i], kWide[i], 1);
        }
        // Follows the LSP fields when there are any; for the other silence type that gets here it
        // is the whole list.
        list.Add(&f->sidEnergy, 6, 1);
        if (!er) list.ReadAll(esc[0]);
        for (int e = 0; er && e < 5; ++e) list.ReadEsc(esc[e], e);
        return;
    }
    if (p.fineRateControl) {
        f->interpolation = static_cast<int32_t>(BitReader_GetBit(esc[0]));
        f->lpcPresent = static_cast<int32_t>(BitReader_GetBit(esc[0]));
    } else {
        f->lpcPresent = 1;
    }
    if (f->lpcPresent) {
        static const int kNarrow[5] = {4, 4, 7, 6, 1};
        static const int kNarrowEsc[5] = {0, 0, 1, 1, 0};
        static const int kWide[10] = {5, 5, 7, 7, 1, 4, 4, 7, 5, 1};
        if (!wide) {
            for (int i = 0; i < 5; ++i) list.Add(&f->lsp[i], kNarrow[i], kNarrowEsc[i]);
        } else if (!er) {
            for (int i = 0; i < 10; ++i) list.Add(&f->lsp[i], kWide[i], 0);
        }
    }
    // Wideband error-resilient LSPs are not in the list; CelpReadEscLspBits fetches them at the
    // start of passes 0 and 1, ahead of the listed fields of the same ESC.
    const bool wideEsc = wide && er && f->lpcPresent;
    if (p.excitationMode == 0) {
        list.Add(&f->signalMode, 2, 0);
        list.Add(&f->rmsIndex, 6, 1);
        for (int i = 0; i < p.subframes; ++i) {
            CelpFrameIndices::Sub& sub = f->sub[i];
            list.Add(&sub.lag, wide ? 9 : 8, 2);
            list.AddU(&sub.position, p.positionBits, 4);
            list.AddU(&sub.sign, p.signBits, 4);
            list.Add(&sub.gain, wide ? 7 : 6, 3);
        }
    } else {
        // Configurations 0 and 1 use 11 bits, 2 and 3 use 12. For configuration 0 without error
        // resilience or fine rate control, a frame is 46 LSP bits, 30 for the first subframe and
        // 28 for each of the other five, 216 in all.
        const int codeBits = p.rpeConfiguration <= 1 ? 11 : 12;
        for (int i = 0; i < p.subframes; ++i) {
            CelpFrameIndices::Sub& sub = f->sub[i];
            list.Add(&sub.lag, 8, 2);
            list.AddU(&sub.position, codeBits, 4);
            list.AddU(&sub.sign, 6, 3);
            list.Add(&sub.gain, i == 0 ? 5 : 3, 3);
        }
    }
    if (!er) {
        list.ReadAll(esc[0]);
    } else {
        for (int e = 0; e < 5; ++e) {
            if (wideEsc && e < 2) CelpReadEscLspBits(esc[e], f->lsp, e, 1);
            list.ReadEsc(esc[e], e);
        }
    }
    // Reached for speech frames only, since the silence types have returned above. Each layer has
    // its own reader, so a layer without bits does not shift the others.
    if (p.excitationMode == 0) {
        // Enhancement layers: reader j, or 4 + j with separate ESCs.
        for (int layer = 0; layer < p.enhLayers; ++layer) {
            Mpeg4BitReader* r = &readers[separateEsc ? 5 + layer : 1 + layer];
            for (int i = 0; i < p.subframes; ++i) {
                CelpFrameIndices::Enh& e = f->enh[layer][i];
                e.position = BitReader_GetBitsLong(r, p.enhPositionBits);
                e.sign = BitReader_GetBits(r, p.enhSignBits);
                e.gain = static_cast<int32_t>(BitReader_GetBits(r, 4));
            }
        }
    }
}

// The bandwidth-scalable layer from the reader after the last enhancement
// layer: LSP indices, then per subframe lag delta, pulses and gain.
void ReadBws(const CelpParams& p, Mpeg4BitReader* readers, bool separateEsc, CelpFrameIndices* f) {
    Mpeg4BitReader* r = &readers[(separateEsc ? 5 : 1) + p.enhLayers];
    static const int kWidths[6] = {4, 7, 4, 6, 7, 4};
    // A silence frame with LSPs carries the first four indices, other silence frames none; the
    // remaining slots keep the zeros ReadFrame left. ReadFrame must therefore run first, as it
    // also supplies txFlag.
    const int lsps = f->txFlag == kCelpSpeech ? 6 : (f->txFlag == kCelpSidLsp ? 4 : 0);
    for (int i = 0; i < lsps; ++i) f->bwsLsp[i] = static_cast<int32_t>(BitReader_GetBits(r, kWidths[i]));
    if (f->txFlag != kCelpSpeech) return;
    for (int j = 0; j < p.bwsSubframes; ++j) {
        CelpFrameIndices::Bws& b = f->bws[j];
        b.lagDelta = static_cast<int32_t>(BitReader_GetBits(r, 3));
        b.position = BitReader_GetBitsLong(r, p.bwsPositionBits);
        b.sign = BitReader_GetBits(r, p.bwsPulses);
        b.gain = static_cast<int32_t>(BitReader_GetBits(r, 11));
    }
}

// Gives a the weight wa and b the rest. Element k depends on element k alone, so out may be the
// same array as b, which CelpDec_StartFrame makes use of.
void Blend(float* out, const float* a, float wa, const float* b, int n) {
    for (int k = 0; k < n; ++k) out[k] = wa * a[k] + (1.0f - wa) * b[k];
}

// Dequantises the frame's LSPs into decoded, order values in all. Only speech frames are predicted
// from prevLsp; silence frames pass a null prev. Wideband is done as two halves of ten, the upper
// one taking its indices from lsp[5] on.
void DecodeLsps(CelpDecState* s, const CelpFrameIndices* f, float* decoded) {
    const CelpParams& p = s->p;
    const int prediction = f->txFlag == kCelpSpeech;
    const float* prev = prediction ? s->prevLsp : nullptr;
    if (!p.sampleRateMode) {
        CelpLspDequantise(prev, decoded, f->lsp, &s->tables.narrow, 1, prediction, 0.5f, 1.0f / 128.0f, f->txFlag);
    } else {
        CelpLspDequantise(prev, decoded, f->lsp, &s->tables.wideLower, 0, prediction, 0.5f, 1.0f / 256.0f, f->txFlag);
        CelpLspDequantise(prev ? prev + 10 : nullptr, decoded + 10, f->lsp + 5, &s->tables.wideUpper, 0, prediction,
                          0.5f, 1.0f / 256.0f, f->txFlag);
    }
}

// Scales by 8192 and truncates toward zero, so 1.0 becomes 8192. NaN gives 0. The limit 2147483520
// is the largest float below 2^31; converting anything larger to int32_t would be undefined, so
// inputs from about 262144 upward are clamped.
int32_t ToOutput(float x) {
    const float v = x * 8192.0f;
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<int32_t>(v);
}

}  // namespace

// Checks the layer records, then derives the parameters that the frame decoder relies on. Returns
// 0 on success, kRefused for a configuration it does not take and kSetAbsent when the tables are
// lacking.
int CelpDec_Setup(CelpDecState* s, const Mpeg4AudioConfig* configs, int32_t count, const CodecTableSet* set) {
    if (!s || !configs || count < 1) return kRefused;
    const Mpeg4AudioConfig& base = configs[0];
    if (base.objectType != 8 && base.objectType != 24) return kRefused;
    int records = count;
    if (records > 1 && configs[records - 1].objectType != base.objectType) --records;  // a non-CELP top layer
    // Each of the base layer's five ESCs then has a record of its own, so four records are
    // subtracted to get the layer count: seven records make three layers, two of them
    // enhancements.
    const bool separateEsc = base.objectType == 24 && base.epConfig == 1;
    if (count > 9) return kRefused;
    if (separateEsc && records < 5) return kRefused;
    const int layers = records - (separateEsc ? 4 : 0);  // the base layer included
    if (layers > 5) return kRefused;
    for (int i = 0; i < count; ++i)
        if (configs[i].channelConfig != 1) return kRefused;
    const Mpeg4CelpConfig& c = base.celp;
    const int enhancement = layers - 1;
    // The top record counts as the bandwidth-scalable layer only if no record was dropped above
    // and there is exactly one more enhancement than numEnhLayers, for example three when
    // numEnhLayers is 2. Fewer layers than configured are accepted; more are refused below.
    const bool bws = c.excitationMode == 0 && c.bandwidthScalabilityMode && records == count &&
                     enhancement == c.numEnhLayers + 1;
    if (enhancement > c.numEnhLayers + (bws ? 1 : 0)) return kRefused;
    // The bandwidth-scalable layer extends only an 8 kHz base without fine
    // rate control.
    if (c.excitationMode == 0 && c.bandwidthScalabilityMode && (c.sampleRateMode || c.fineRateControl))
        return kRefused;

    CelpTables tables;
    if (!CelpTables_From(set, &tables)) return kSetAbsent;
    if (bws && !tables.bwsPresent) return kSetAbsent;
    // Refusals up to here leave the state untouched; from here on the previous contents are gone.
    std::memset(s, 0, sizeof *s);
    s->tables = tables;
    CelpParams& p = s->p;
    p.errorResilient = base.objectType == 24;
    p.excitationMode = c.excitationMode;
    p.sampleRateMode = c.sampleRateMode;
    p.fineRateControl = c.fineRateControl;
    p.silenceCompression = base.objectType == 24 ? c.silenceCompression : 0;
    p.rpeConfiguration = c.rpeConfiguration;
    p.mpeConfiguration = c.mpeConfiguration;
    // Counts every record after the first, ESCs and layers alike, but not a dropped top record.
    p.extraReaders = static_cast<uint8_t>(records - 1);
    if (c.excitationMode) {
        static const Layout kRpe[4] = {{6, 40}, {4, 40}, {8, 30}, {10, 24}};
        if (!c.sampleRateMode || c.rpeConfiguration > 3) return kRefused;
        p.subframes = kRpe[c.rpeConfiguration].subframes;
        p.subframeLength = kRpe[c.rpeConfiguration].length;
        p.order = 20;
        CelpRpe_InitWeights(p.order, s);
    } else {
        Layout l;
        if (!MpeLayout(c.sampleRateMode, c.mpeConfiguration, &l)) return kRefused;
        // 16 kHz configurations 7 and 23 carry no pulses.
        if (c.sampleRateMode && (c.mpeConfiguration == 7 || c.mpeConfiguration == 23)) return kRefused;
        p.subframes = l.subframes;
        p.subframeLength = l.length;
        p.order = c.sampleRateMode ? 20 : 10;
        const CodecTableArray* pulses = c.sampleRateMode ? tables.pulses16k : tables.pulses8k;
        p.pulses = static_cast<uint8_t>(pulses->Int(c.mpeConfiguration));
        // The arrays below have 16 rows, so the pulse count must be checked before CelpPulseTracks
        // is called.
        if (p.pulses < 1 || p.pulses > 16) return kRefused;
        int widths[16], counts[16];
        int positions[16][64];
        // Only the total number of position bits is kept; the track layout itself is discarded
        // here. The limit of 32 below comes from the position being read into one uint32_t.
        p.positionBits = static_cast<uint8_t>(CelpPulseTracks(l.length, p.pulses, widths, positions, counts));
        if (p.positionBits > 32) return kRefused;
        p.signBits = p.pulses;
        // The smaller of the two counts: a bandwidth-scalable layer is not counted as an
        // enhancement, and configured layers without a record are not read.
        p.enhLayers = static_cast<uint8_t>(enhancement < c.numEnhLayers ? enhancement : c.numEnhLayers);
        p.enhPulses = l.length <= 40 ? 2 : 4;
        p.enhSignBits = p.enhPulses;
        p.enhPositionBits = static_cast<uint8_t>(CelpEnhancementBits(l.length, p.enhPulses));
    }
    p.frameLength = static_cast<uint16_t>(p.subframes * p.subframeLength);
    p.outputLength = p.frameLength;
    if (bws) {
        p.bws = 1;
        p.bwsConfiguration = configs[count - 1].celp.bwsConfiguration & 3;
        p.bwsPulses = static_cast<uint8_t>(tables.bwsPulses->Int(p.bwsConfiguration));
        if (p.bwsPulses < 1 || p.bwsPulses > 16) return kRefused;
        int widths[16], counts[16];
        int positions[16][64];
        p.bwsPositionBits = static_cast<uint8_t>(CelpPulseTracks(kCelpBwsSubframe, p.bwsPulses, widths, positions, counts));
        if (p.bwsPositionBits > 32) return kRefused;
        // One wideband subframe spans half as many base samples as output samples, because the
        // output rate is twice the base rate. A base frame of 160 samples thus gives 320 output
        // samples.
        p.bwsSubframes = static_cast<uint8_t>(p.frameLength / (kCelpBwsSubframe / 2));
        p.outputLength = static_cast<uint16_t>(2 * p.frameLength);
        for (int k = 0; k < kCelpWideOrder; ++k)
            s->wideLsp[k] = static_cast<float>(k + 1) * kPi / static_cast<float>(kCelpWideOrder + 1);
    }
    s->frameType = kCelpSpeech;
    s->prevFrameType = kCelpSpeech;
    s->seed = 21845;
    // Starts the LSP memories evenly spaced between 0 and 1, for order 10 at 1/11 to 10/11. These
    // are in units of pi, unlike wideLsp above, which is in radians.
    for (int k = 0; k < p.order; ++k) {
        s->prevLsp[k] = static_cast<float>(k + 1) / static_cast<float>(p.order + 1);
        s->sidLsp[k] = s->prevLsp[k];
    }
    return 0;
}

// Prepares what the subframe loop needs: one LPC set per subframe and, for silence frames only,
// one noise energy per subframe. cngEnergy is left unwritten for speech. It compares with
// prevFrameType, so that must still describe the previous frame.
void CelpDec_StartFrame(CelpDecState* s, const CelpFrameIndices* f, float* lpc, float* cngEnergy) {
    const CelpParams& p = s->p;
    s->frameType = static_cast<CelpFrameType>(f->txFlag);
    const int order = p.order;
    const bool speech = f->txFlag == kCelpSpeech;
    int interpolation = 0;

    // LSPs of the frame.
    float decoded[kCelpMaxOrder];
    if (speech) {
        interpolation = p.fineRateControl ? f->interpolation : 0;
        // A frame that ends an interpolated run keeps curLsp. prevInterpolation is set only by a
        // speech frame with interpolation on, and such a frame has always decoded its LSPs, so
        // curLsp holds fresh values.
        const bool reuse = p.fineRateControl && s->prevInterpolation && !f->interpolation;
        if (!reuse) {
            DecodeLsps(s, f, decoded);
            std::memcpy(s->curLsp, decoded, sizeof(float) * order);
        }
        s->prevInterpolation = static_cast<uint8_t>(interpolation);
    } else {
        s->prevInterpolation = 0;
        if (f->txFlag == kCelpSidLsp) {
            DecodeLsps(s, f, decoded);
            std::memcpy(s->sidLsp, decoded, sizeof(float) * order);
            // The first silence LSPs are taken over directly, as there is no earlier set to move
            // from. Later ones pull the spectrum one eighth of the way: 0.40 received against 0.32
            // before gives 0.05 + 0.28 = 0.33. Frames without LSPs go on moving curLsp toward the
            // last received set.
            if (!s->sidSeen) std::memcpy(s->curLsp, decoded, sizeof(float) * order);
            else Blend(s->curLsp, s->sidLsp, 0.125f, s->prevLsp, order);
            s->sidSeen = 1;
        } else {
            Blend(s->curLsp, s->sidLsp, 0.125f, s->curLsp, order);
        }
        CelpLspStabilise(s->sidLsp, order, 1.0f / 256.0f);
    }
    CelpLspStabilise(s->curLsp, order, 1.0f / 256.0f);
    CelpInterpolateLsp(lpc, s->prevLsp, s->curLsp, order, p.subframes, interpolation, kPi);

    // Comfort-noise energies and the gain-jump flag.
    const int N = p.subframes;
    if (!speech) {
        const bool first = s->prevFrameType == kCelpSpeech;
        if (first) s->seed = 21845;
        if (f->txFlag == kCelpNoData) {
            for (int i = 0; i < N; ++i) cngEnergy[i] = s->cngEnergy;
            s->gainJump = 0;
        } else {
            // The energy moves in equal steps on a logarithmic scale, from the old value q to the
            // received (sidEnergy + 1) / 64. With an old energy of 0, sidEnergy 31 and four
            // subframes, q is 0, u is 0.5 and the steps are 0.125, 0.25, 0.375 and 0.5; the last
            // one converts back to about 240.
            const float q = 0.33214605f * std::log10(s->cngEnergy / 7.74609375f + 1.0f);
            const float u = static_cast<float>(f->sidEnergy + 1) / 64.0f - q;
            for (int l = 1; l <= N; ++l)
                cngEnergy[l - 1] =
                    (std::pow(10.0f, (static_cast<float>(l) * u / static_cast<float>(N) + q) / 0.33214605f) - 1.0f) *
                    7.74609375f;
            // Frames of 240 samples are counted as 160, so the divisions below come out even: 640
            // / 160 gives 4 frames in wideband mode and 2 in narrowband mode.
            const int frame = p.frameLength == 240 ? 160 : p.frameLength;
            const int hangover = p.sampleRateMode ? 640 / frame : (640 / frame) / 2;
            // gainJump stays set for the first hangover energy updates of a pause. With a limit of
            // 2, the first sets it with count 1, the second keeps it as 1 < 2, and the third
            // clears it and moves the count past the limit. Frames without data clear the flag but
            // do not advance the count.
            if (first && hangover > 0) {
                s->gainJump = 1;
                s->hangover = 1;
            } else if (s->hangover <= hangover) {
                s->gainJump = s->hangover < hangover;
                ++s->hangover;
            }
            const float last = cngEnergy[N - 1], before = s->cngEnergy;
            // A change of less than about 3 dB in either direction is not a jump: 240 against 130
            // clears the flag, 240 against 100 leaves it. The old energy has to be compared before
            // it is overwritten below.
            if (last >= 0.501187f * before && before >= 0.501187f * last) s->gainJump = 0;
            s->cngEnergy = last;
        }
    }

    // Speech after a pause starts from cleared codebook memories.
    if (speech && s->prevFrameType != kCelpSpeech) {
        std::memset(s->acb, 0, sizeof s->acb);
        std::memset(s->rpeMemory, 0, sizeof s->rpeMemory);
        std::memset(s->bwsAcb, 0, sizeof s->bwsAcb);
    }
}

// Decodes one frame into out and returns the number of samples written, 0 when the state is not
// set up. It works on copies of the reader, so the caller's position does not move.
int CelpDecodeFrame(CelpDecState* s, const Mpeg4BitReader* reader, uint8_t epConfig, const Mpeg4AudioHook* hook,
                    int32_t* out) {
    const CelpParams& p = s->p;
    if (p.frameLength == 0) return 0;  // not set up
    const bool separateEsc = p.errorResilient && epConfig != 0;
    Mpeg4BitReader readers[kCelpMaxReaders];
    MakeReaders(reader, hook, p.extraReaders, readers);
    // Every remaining reader is given an empty copy, so a layer or ESC index without a record
    // behind it still names an initialised reader.
    for (int m = p.extraReaders + 1; m < kCelpMaxReaders; ++m) {
        readers[m] = *reader;
        BitReader_SetBitsLeft(&readers[m], 0);
    }
    CelpFrameIndices f;
    ReadFrame(s, readers, separateEsc, &f);
    if (p.bws) ReadBws(p, readers, separateEsc, &f);
    float lpc[kCelpMaxSubframes * kCelpMaxOrder];
    float cngEnergy[kCelpMaxSubframes];
    CelpDec_StartFrame(s, &f, lpc, cngEnergy);
    const int order = p.order, L = p.subframeLength, N = p.subframes;
    const bool speech = f.txFlag == kCelpSpeech;
    float frame[kCelpMaxOutput];
    float baseExc[kCelpMaxFrame];
    for (int i = 0; i < N; ++i) {
        float exc[kCelpMaxSubframe];
        const float* subLpc = lpc + i * order;
        if (!speech) {
            CelpComfortNoise(s, subLpc, i, cngEnergy[i], exc);
        } else if (p.excitationMode == 0) {
            // The factor sqrt(L) turns a per-sample rms into the norm of the whole subframe; for L
            // = 80 it is about 8.94.
            const float v = CelpRmsValue(p.sampleRateMode, s->rmsMemory, f.rmsIndex, i, N);
            CelpSpeechExcitation(s, subLpc, &f, i, v * std::sqrt(static_cast<float>(L)), exc);
        } else {
            CelpRpeExcitation(s, &f, i, exc);
        }
        // The bandwidth-scalable layer builds on the base excitation, so it is kept for the whole
        // frame.
        std::memcpy(baseExc + i * L, exc, sizeof(float) * L);
        CelpSynthesisFilter(exc, frame + i * L, subLpc, order, L, s);
    }
    if (p.bws) {
        // 16 kHz output from the wideband layer; the 8 kHz synthesis only
        // keeps its memories.
        float wideLpc[kCelpMaxBwsSubframes * kCelpWideOrder];
        CelpBws_StartFrame(s, &f, wideLpc);
        for (int j = 0; j < p.bwsSubframes; ++j) {
            float exc[kCelpBwsSubframe];
            const float* base = baseExc + j * (kCelpBwsSubframe / 2);
            if (speech) {
                CelpBwsExcitation(s, &f, j, base, exc);
            } else {
                // Doubles the rate by inserting zeros. The factor sqrt(2) keeps the mean power:
                // 2b² spread over two samples is b² per sample.
                for (int n = 0; n < kCelpBwsSubframe / 2; ++n) {
                    exc[2 * n] = 1.41421356f * base[n];
                    exc[2 * n + 1] = 0.0f;
                }
            }
            // Overwrites the 8 kHz samples in frame, which is why the base synthesis has to be
            // finished for all subframes first.
            CelpSynthesisFilterMemory(exc, frame + j * kCelpBwsSubframe, wideLpc + j * kCelpWideOrder, kCelpWideOrder,
                                      kCelpBwsSubframe, s->bwsSynthesis);
        }
    }
    // Updated after the loop because every subframe's value is derived from the previous frame's
    // memory.
    if (speech && p.excitationMode == 0)
        s->rmsMemory = CelpRmsValue(p.sampleRateMode, s->rmsMemory, f.rmsIndex, N - 1, N);
    if (speech) s->lastLag = f.sub[N - 1].lag;
    for (int n = 0; n < p.outputLength; ++n) out[n] = ToOutput(frame[n]);
    // Set last, since CelpDec_StartFrame detects the start and end of a pause by it.
    s->prevFrameType = static_cast<CelpFrameType>(f.txFlag);
    return p.outputLength;
}
