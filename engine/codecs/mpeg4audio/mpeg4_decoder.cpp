/*
 * Decodes MPEG-4 audio access units, one per call, into interleaved 16-bit or 24-bit PCM. An init
 * entry point checks the configuration and builds band tables and Huffman trees in the caller's
 * state block. Each decode call then follows the transport, parses the unit into channel slots,
 * runs the spectral tools and filterbank on the slots in use, applies SBR if present, and writes
 * the slots out in slot order. A slot's spectrum array holds coefficients after parsing and time
 * samples after the channel stage, so these steps cannot be swapped. PCM and parametric streams
 * leave this path early and write their own output. The state lives across calls, while the
 * scratch block carries data only between the steps of one call.
 */
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"

#include <climits>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/aac_prediction.h"
#include "engine/codecs/mpeg4audio/aac_tables.h"
#include "engine/codecs/mpeg4audio/aac_tools.h"
#include "engine/codecs/mpeg4audio/bsac/bsac_decoder.h"
#include "engine/codecs/mpeg4audio/celp/celp_entry.h"
#include "engine/codecs/mpeg4audio/mpeg4_config.h"

namespace {

// Room added to both blocks for the shift AlignBlock may make; for a pointer on a 4-byte boundary
// that shift is 0 or 4 bytes.
constexpr uint32_t kBlockSlack = 8;
// Lowest rate that still maps to each index, in falling order. The closing 0 ends the search for
// every rate, since no unsigned value is below it.
constexpr uint32_t kRateThresholds[12] = {92017, 75132, 55426, 46009, 37566, 27713,
                                          23004, 18783, 13856, 11502, 9391,  0};

// Rounds to the nearest multiple of 8: 0x1000 stays, 0x1004 becomes 0x1008. The block must start
// on a 4-byte boundary, as 0x1001 would round down to 0x1000, before the block. Every entry point
// must apply the same shift to the same pointer to find the record again.
template <typename T>
T* AlignBlock(void* p) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 4) & ~uintptr_t{7});
}

// Maps any rate to the nearest standard index, so odd rates work too: 44100 is below the first
// four thresholds and not below 37566, giving 4; 8000 gives 11.
int SamplingIndexOf(uint32_t rate) {
    int i = 0;
    while (kRateThresholds[i] > rate) ++i;
    return i;
}

// Object types decoded here: the AAC element loop and its ER order.
bool DecodedHere(int type) {
    // DecodeFrame splits these further: 6 and 20 go to the scalable element, 7 and 22 to their own
    // frame decoders, and the rest to one of the two element orders. PCM, CELP and parametric
    // types have already returned from CheckConfig when this is asked.
    switch (type) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 17: case 19: case 20: case 22: case 23: case 29:
            return true;
        default:
            return false;
    }
}

// Turns a list of band starts into band ends and widths. The source needs count + 1 readable
// offsets beginning with 0; offsets 0, 4, 8 with a window of 8 give ends 4, 8 and widths 4, 4. On
// false the table may be partly filled, so the caller has to discard it.
bool BuildBands(const AacBandOffsets& source, int windowLength, int8_t gainOffset, bool longWindow,
                AacBandTable* table) {
    std::memset(table, 0, sizeof *table);
    if (!source.offsets || source.count == 0 || source.count >= kAacMaxBands || source.offsets[0] != 0) return false;
    for (int b = 0; b < source.count; ++b) {
        const int start = source.offsets[b];
        int end = source.offsets[b + 1];
        // A last band that runs past the window is cut to it; a band that starts at or beyond the
        // window end then has no width and is refused.
        if (end > windowLength) end = windowLength;
        // Widths are stored in 8 bits, hence the limit of 255.
        if (end <= start || end - start > 255) return false;
        table->offsets[b] = static_cast<uint16_t>(end);
        table->widths[b] = static_cast<uint8_t>(end - start);
        // The window may be reached by the last band only; bands left over after it mean the list
        // belongs to another window length.
        if (end == windowLength && b + 1 < source.count) return false;
    }
    // The opposite case: bands that stop short of the window would leave coefficients that belong
    // to no band.
    if (table->offsets[source.count - 1] != windowLength) return false;
    table->numSwb = source.count;
    table->windowLength = static_cast<uint16_t>(windowLength);
    table->longWindow = longWindow;
    table->gainOffset = gainOffset;
    return true;
}

constexpr int kTwinVqType = 7;
constexpr int kBsacType = 22;

// The checks of Init that need no state; 0 when the record can start a
// stream.
int CheckConfig(const Mpeg4AudioConfig* c, const AacTableView* tables, const Mpeg4AudioTableSets& sets) {
    // Type 21 is turned down here even when the general support test accepts it.
    if (!Mpeg4Audio_ObjectTypeSupported(c->objectType) || c->objectType == 21) return kMpeg4Unsupported;
    // A nonzero epConfig passes only as 1 and only for types 24 to 27.
    if (c->epConfig != 0 && !(c->epConfig == 1 && c->objectType >= 24 && c->objectType <= 27)) return kMpeg4BadEpConfig;
    // The fixed header must be set exactly when the transport is ADTS; either one without the
    // other is refused.
    if ((c->transportType == kMpeg4TransportAdts) != (c->adtsFixedHeader != 0)) return kMpeg4BadTransport;
    if (c->maxOutputChannels == 0) return kMpeg4NoOutputChannels;
    if (c->channelConfig == 0) return kMpeg4NoChannelConfig;
    // PCM needs no table at all, so it passes before any table is looked at, but after the channel
    // checks, because DecodePcm divides by the channel count.
    if (c->objectType == 0) return kMpeg4Ok;
    if (Mpeg4Audio_IsCelp(c->objectType)) return kMpeg4Ok;  // its own set, Mpeg4AudioDec_InitCelp
    if (ParamDec_IsParametric(c->objectType)) return ParamDec_Check(c, sets.hvxc);
    if (!DecodedHere(c->objectType) || !tables) return kMpeg4Unsupported;
    if (c->objectType == 23) {
        const int index = SamplingIndexOf(c->sampleRate);
        // Indexes 3 to 7 are the rates from 18783 up to 55425: 48000 gives 3 and 22050 gives 7,
        // while 16000 gives 8 and is refused.
        if (index < 3 || index > 7) return kMpeg4SetupRefused;
    }
    if (c->objectType == kTwinVqType) {
        if ((c->channelConfig != 1 && c->channelConfig != 2) || c->sampleRate < 1000) return kMpeg4SetupRefused;
        if (!sets.aac || !sets.twinvq) return kMpeg4Unsupported;
    }
    if (c->objectType == kBsacType) {
        if (c->channelConfig != 1 && c->channelConfig != 2) return kMpeg4SetupRefused;
        // A trial conversion: the view is dropped, and BsacElements makes it again from the stored
        // set for each frame.
        BsacTables bsac;
        if (!sets.aac || !BsacTables_FromSet(sets.bsac, &bsac)) return kMpeg4Unsupported;
    }
    return kMpeg4Ok;
}

// Keys of a program config element: front, side, back, then LFE.
void AssignProgramSlots(Mpeg4AudioDecState* s) {
    const Mpeg4ProgramElements& e = s->config.pce;
    int used = 0;
    auto group = [&](const uint8_t* entries, int count) {
        for (int i = 0; i < count; ++i) {
            // Bit 4 of an entry marks a pair and the low four bits are its tag. Entry 0x12
            // therefore gives key 0x32 in two neighbouring slots, and entry 0x02 gives key 0x22 in
            // one.
            const bool pair = (entries[i] >> 4) & 1;
            const int channels = pair ? 2 : 1;
            // This leaves the current group only. If one slot is free and a pair comes next, a
            // single element of a later group can still take that slot.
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
    // From now on the slots keep these keys and elements are matched to them, instead of the map
    // being learned from the first unit.
    s->mapFixed = 1;
}

const AacTableView* TablesOrEmpty(const AacTableView* tables) {
    // Static, so the returned pointer stays valid after the call.
    static const AacTableView kEmpty{};
    return tables ? tables : &kEmpty;
}

// The SBR state of a stream: its output-rate index, and the set when it
// is usable.
void StartSbr(Mpeg4AudioDecState* s, const CodecTableSet* set) {
    // Needs config to be in the state already, as the rates and the signalled SBR flag come from
    // there.
    const Mpeg4AudioConfig* c = &s->config;
    const int rateIndex = Mpeg4Sbr_OutputRateIndex(c->objectType, c->sampleRate);
    const bool usable = rateIndex >= 0 && set && Mpeg4Sbr_Reset(&s->sbr, set, rateIndex) == kMpeg4Ok;
    if (!usable) {
        // Without a rate index of its own the parser takes the index of twice the core rate: 24000
        // gives 48000 and index 3. The product is formed in 64 bits and capped, so a huge rate
        // cannot wrap to a small one.
        const uint64_t doubled = 2ull * c->sampleRate;
        Mpeg4Sbr_Reset(&s->sbr, nullptr,
                       rateIndex >= 0 ? rateIndex : SamplingIndexOf(doubled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(doubled)));
    }
    // Without a usable set the parser drops the payloads (logged once).
    s->sbrUsable = rateIndex >= 0;
    // Signalled SBR starts at once only with a usable set. Otherwise the flag stays 0 until Fill
    // gets a payload accepted.
    s->sbrPresent = usable && c->sbrPresent;
}

// Sets up the whole record for one configuration. A configuration refused by CheckConfig leaves
// the old state untouched; a failure after that point leaves a record of zeros. The config must
// not lie inside the state, because it is read after the state has been cleared.
int InitState(Mpeg4AudioDecState* s, const Mpeg4AudioConfig* c, const AacTableView* tables,
              const Mpeg4AudioTableSets& sets) {
    const int check = CheckConfig(c, tables, sets);
    if (check != kMpeg4Ok) return check;
    // Copied before the clearing below.
    const AacTableView view = *TablesOrEmpty(tables);
    std::memset(s, 0, sizeof *s);
    s->config = *c;
    // One bit per object type for quick group tests. Types of 32 and above get no bit, as a shift
    // that wide is undefined.
    s->objectMask = c->objectType < 32 ? 1u << c->objectType : 0;
    s->samplingIndex = static_cast<uint8_t>(SamplingIndexOf(c->sampleRate));
    s->tables = view;
    s->hasTables = tables != nullptr;
    s->aacSet = sets.aac;
    s->sbrSet = sets.sbrPs;
    s->twinvqSet = sets.twinvq;
    s->celpSet = sets.celp;
    s->bsacSet = sets.bsac;
    s->hvxcSet = sets.hvxc;
    Mpeg4TransportStart(&s->transport, *c);
    // CELP stops here with its configuration stored but its own decoder not set up; DecodeFrame
    // calls CelpDec_Setup after this returns.
    if (c->objectType == 0 || Mpeg4Audio_IsCelp(c->objectType)) return kMpeg4Ok;
    if (ParamDec_IsParametric(c->objectType)) {
        ParamDec_InitParametric(&s->param, c, sets.hvxc);
        s->frameLength = static_cast<uint16_t>(s->param.hilnFrameSamples);
        return kMpeg4Ok;
    }
    if (c->pcePresent) AssignProgramSlots(s);
    const int index = s->samplingIndex;
    bool ok;
    // Low delay has a single window length, 512 or 480, so the long bands are copied to the short
    // ones and either table can be picked.
    if (c->objectType == 23) {
        s->frameLength = static_cast<uint16_t>(c->frameLengthFlag ? 480 : 512);
        const AacBandOffsets& source = c->frameLengthFlag ? view.lowDelay480[index] : view.lowDelay512[index];
        ok = BuildBands(source, s->frameLength, -8, true, &s->longBands);
        s->shortBands = s->longBands;
    } else {
        s->frameLength = kAacMaxFrame;
        const bool ssr = c->objectType == 3;
        // The && chain stops at the first failure, and ok then holds back all the later build
        // steps.
        ok = BuildBands(view.longBands[index], 1024, static_cast<int8_t>(ssr ? -4 : -12), true, &s->longBands) &&
             BuildBands(view.shortBands[index], 128, static_cast<int8_t>(ssr ? 8 : 0), false, &s->shortBands);
    }
    ok = ok && AacHuffman_Build(view.scaleFactor, kAacScaleFactorSymbols - 1, &s->scaleFactorTree);
    // Symbol counts of codebooks 1 to 11, stored at 0 to 10. The builder takes the highest symbol,
    // so the last codebook passes 288.
    static const int kSymbols[kAacSpectrumCodebooks] = {81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (int cb = 0; ok && cb < kAacSpectrumCodebooks; ++cb) {
        ok = AacHuffman_Build(view.spectrum[cb], kSymbols[cb] - 1, &s->spectrumTree[cb]);
    }
    ok = ok && AacHuffman_Build(view.rvlcScaleFactor, kAacRvlcSymbols - 1, &s->rvlcTree) &&
         AacHuffman_Build(view.rvlcEscape, kAacRvlcEscapeSymbols - 1, &s->rvlcEscapeTree);
    // A partly built set of trees must not stay behind. Zeros also set maxOutputChannels to 0,
    // which DecodeFrame tests before it decodes.
    if (!ok) {
        std::memset(s, 0, sizeof *s);
        return kMpeg4Unsupported;
    }
    // Lookups are derived from the trees, so they wait until every tree has been built.
    AacHuffman_BuildLookup(s->scaleFactorTree, nullptr, &s->scaleFactorLookup);
    for (int cb = 0; cb < kAacSpectrumCodebooks; ++cb) {
        uint8_t signs[kAacHuffmanMaxNodes];
        // Codebook numbers start at 1 while the arrays start at 0, hence cb + 1.
        AacHuffman_SignBits(cb + 1, signs);
        AacHuffman_BuildLookup(s->spectrumTree[cb], signs, &s->spectrumLookup[cb]);
    }
    // Backward prediction belongs to AAC Main, object type 1; for other types the predictors stay
    // as the memset left them.
    if (c->objectType == 1) {
        for (AacChannelSlot& slot : s->slots) AacDec_ResetPredictors(slot.predictor);
    }
    // TwinVQ still needs the band tables built above, because its channels pass through the AAC
    // tools. It returns before StartSbr, so SBR stays off for it.
    if (c->objectType == kTwinVqType) {
        const TwinVqConfig twinvq{c->sampleRate, s->samplingIndex, c->channelConfig};
        const int result = TwinVqDec_Init(&s->twinvq, twinvq, sets.aac, sets.twinvq);
        if (result != kMpeg4Ok) {
            std::memset(s, 0, sizeof *s);
            return result == kMpeg4Unsupported ? int{kMpeg4Unsupported} : int{kMpeg4SetupRefused};
        }
        return kMpeg4Ok;
    }
    StartSbr(s, sets.sbrPs);
    return kMpeg4Ok;
}

void SkipDataStream(Mpeg4BitReader* r) {
    BitReader_SkipBits(r, 4);  // element_instance_tag
    const bool align = BitReader_GetBit(r);
    // The length is one byte, with 255 as an escape that adds a second byte: 255 then 3 means 258
    // bytes, and the longest element is 510. The align flag is read before the length but takes
    // effect after it, right in front of the data.
    int count = static_cast<int>(BitReader_GetBits(r, 8));
    if (count == 255) count += static_cast<int>(BitReader_GetBits(r, 8));
    if (align) BitReader_ByteAlign(r);
    BitReader_SkipBits(r, 8 * count);
}

// A fill element: SBR payloads (extension types 13, 14) of the channel
// element before it go to the SBR parser when SBR may run; the reader then
// moves to the element's end.
void Fill(Mpeg4AudioDecState* s, int lastId, int lastSlot, bool sbrMayRun) {
    Mpeg4BitReader* r = &s->reader;
    int count = static_cast<int>(BitReader_GetBits(r, 4));
    // The escape adds its value less 1: 15 followed by 10 gives 15 + 10 - 1 = 24 bytes.
    if (count == 15) count += static_cast<int>(BitReader_GetBits(r, 8)) - 1;
    // The end is kept as the number of bits that will be left there, so it holds whatever amount
    // the payload parser reads.
    const int32_t end = BitReader_BitsLeft(r) - 8 * count;
    if (count >= 1) {
        const int type = static_cast<int>(BitReader_GetBits(r, 4));
        // A slot outside the output range means that no channel element has come before this one,
        // so the payload has no owner. The four type bits are already read and come off the size:
        // a count of 10 leaves 76 bits.
        if ((type == 13 || type == 14) && sbrMayRun && lastSlot >= 0 && lastSlot < kAacOutputSlots &&
            Mpeg4Sbr_ParsePayload(&s->sbr, r, type, lastId, lastSlot, 8 * count - 4)) {
            // DecodeFrame reads this flag after the elements, so SBR that was not signalled in the
            // configuration starts in the very frame that brings its first payload. Nothing in the
            // frame path clears it again.
            s->sbrPresent = 1;
        }
    }
    BitReader_SkipBits(r, BitReader_BitsLeft(r) - end);
}

// raw_data_block; false when the access unit gives no samples.
bool ElementLoop(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, bool sbrMayRun) {
    Mpeg4BitReader* r = &s->reader;
    int lastId = kAacIdEnd;
    int lastSlot = kAacCouplingSlot;  // none
    for (;;) {
        // Data that runs out before the end element makes the whole unit fail, even if channels
        // were read.
        if (BitReader_BitsLeft(r) < 3) return false;
        const int id = static_cast<int>(BitReader_GetBits(r, 3));
        if (id == kAacIdEnd) return true;
        // Every element other than the end starts with at least four bits, a tag or a fill count.
        if (BitReader_BitsLeft(r) < 4) return false;
        switch (id) {
            case kAacIdSce:
            case kAacIdLfe:
                lastSlot = AacDec_SingleChannelElement(s, scratch, id);
                lastId = id;
                break;
            case kAacIdCpe:
                lastSlot = AacDec_ChannelPairElement(s, scratch);
                lastId = id;
                break;
            case kAacIdCce:
                AacDec_CouplingChannelElement(s, scratch);
                // Coupling, data and program elements leave lastId and lastSlot alone, so a fill
                // element after them still belongs to the channel element before.
                break;
            case kAacIdDse:
                SkipDataStream(r);
                break;
            case kAacIdPce:
                // Read to get past it; the result goes to scratch and does not change the slot map
                // of the running stream.
                if (Mpeg4ReadProgramConfig(r, &scratch->pce) == 0) return false;
                break;
            default:
                Fill(s, lastId, lastSlot, sbrMayRun);
                break;
        }
        // The reader can run past the end, which shows as a negative count; testing after each
        // element keeps the loop from going on with data that is not there.
        if (s->elementError || BitReader_BitsLeft(r) < 0) return false;
    }
}

// The ER orders of the channel configurations.
bool ErElements(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    // Here the stream carries no element ids, so the order follows from the channel configuration
    // alone: S is a single channel, C a pair, L the LFE. Configuration 6 is SCCL, 1 + 2 + 2 + 1 =
    // 6 channels; 7 is SCCCL with 8.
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

// First slot of the stream's key: 0 while the channel map is being
// learned, kAacSlots when the fixed map has none.
int TwinVqDec_AssignSlot(const Mpeg4AudioDecState* s, int channels, uint8_t key) {
    // Once the map is fixed, only a slot with exactly this key will do. TwinVQ keys carry tag 0,
    // so in a map made from a program config element only an entry with tag 0 matches.
    if (!s->mapFixed) return 0;
    for (int slot = 0; slot + channels <= kAacOutputSlots; ++slot)
        if (s->slots[slot].key == key) return slot;
    return kAacSlots;
}

// A TwinVQ access unit (the reader's bits) into the slots of its key,
// with long-term prediction; false when the stream has no slot.
bool TwinVqElements(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    Mpeg4BitReader* r = &s->reader;
    const int channels = s->config.channelConfig;
    const uint8_t key = channels == 2 ? 0x30 : 0x20;
    const int first = TwinVqDec_AssignSlot(s, channels, key);
    if (first == kAacSlots) {
        // The unit is used up even though nothing is decoded, so bytesConsumed covers it and the
        // caller moves on.
        BitReader_SkipBits(r, BitReader_BitsLeft(r));
        return false;
    }
    const int32_t bits = BitReader_BitsLeft(r);
    const uint8_t* unit = scratch->twinvq.unit;
    uint32_t bytes = 0;
    // A whole number of bytes left means the reader stands on a byte boundary, so the unit is used
    // in place, counted back from the end of the input.
    if (bits > 0 && bits % 8 == 0) {
        bytes = static_cast<uint32_t>(bits / 8);
        unit = r->end - bytes;
    } else if (bits > 0) {
        // Not on a byte boundary: the bits copied, the last byte padded.
        bytes = static_cast<uint32_t>(bits / 8 + 1);
        // Reached only with a remainder, so bits / 8 + 1 rounds up: 21 bits take 3 bytes. The cap
        // keeps the copy inside the scratch buffer, and a copied reader leaves the real position
        // alone.
        if (bytes > kTwinVqUnitCopy) bytes = kTwinVqUnitCopy;
        Mpeg4BitReader copy = *r;
        for (uint32_t i = 0; i < bytes; ++i) scratch->twinvq.unit[i] = static_cast<uint8_t>(BitReader_GetBits(&copy, 8));
    }
    TwinVqOutput* out = &scratch->twinvq.output;
    TwinVqDec_DecodeFrame(&s->twinvq, unit, bytes, out);
    // The decoder worked on bytes, not on this reader, so the reader is moved to the end by hand.
    BitReader_SkipBits(r, BitReader_BitsLeft(r));
    for (int ch = 0; ch < channels; ++ch) {
        AacChannelSlot& slot = s->slots[first + ch];
        const TwinVqLtp& ltp = *out->ltp[ch];
        // From here the slot is filled as if an AAC element had been parsed, so that the shared
        // channel tools and AacDec_ChannelStage can work on it unchanged.
        std::memcpy(slot.spectrum, out->spectrum[ch], sizeof slot.spectrum);
        slot.key = key;
        slot.present = 1;
        slot.window.sequence = out->windowSequence;
        slot.window.shape = out->windowShape;
        slot.maxSfb = out->ics[ch].maxSfb;
        slot.shortBands = out->windowSequence == kAacEightShort;
        std::memcpy(slot.tns, out->tns[ch], sizeof slot.tns);
        std::memset(&slot.extra, 0, sizeof slot.extra);
        slot.extra.tnsPresent = out->tns[ch][0];
        // 255 stands for no long-term prediction and is replaced only when the unit carries some.
        slot.extra.ltpCoef = 255;
        if (ltp.present) {
            slot.window.ltpLag = static_cast<int16_t>(ltp.lag);
            slot.extra.ltpCoef = ltp.coef;
            for (int b = 0; b < 40; ++b) {
                // Band flags are packed from the top bit down: band 10 sets 0x80 >> 2 = 0x20 in
                // byte 1. The memset above is needed because the bits are only ever added.
                if (ltp.longUsed[b]) slot.extra.ltpUsed[b >> 3] |= static_cast<uint8_t>(0x80 >> (b & 7));
            }
        }
        AacIcsRecord& ics = out->ics[ch];
        // Points into the state itself, so the tables remain valid for the tools called next.
        ics.bands = slot.shortBands ? &s->shortBands : &s->longBands;
        AacDec_ChannelTools(s, scratch, first + ch, &ics);
    }
    s->channelsDecoded = static_cast<uint8_t>(channels);
    return true;
}

// An ER BSAC access unit into slots 0 and 1; false for a refused frame.
bool BsacElements(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    BsacTables tables;
    if (!BsacTables_FromSet(s->bsacSet, &tables)) return false;
    // CheckConfig has admitted only 1 and 2 here. BSAC writes to fixed slots, so it never asks the
    // slot map.
    const int channels = s->config.channelConfig == 2 ? 2 : 1;
    if (BsacDecodeFrame(s, scratch->bsacWork, 0, channels, tables) < 0) return false;
    for (int ch = 0; ch < channels; ++ch) {
        s->slots[ch].key = static_cast<uint8_t>(channels == 2 ? 0x30 : 0x20);
        s->slots[ch].present = 1;
    }
    s->channelsDecoded = static_cast<uint8_t>(channels);
    return true;
}

// WriteSample's 16-bit form over a channel: samples at a stride of
// channels 16-bit values. (x + 4096) >> 13 taken as (x >> 13) + bit 12,
// which cannot overflow.
void WritePcm16(const int32_t* time, int samples, int channels, uint8_t* out) {
    // Bytes from one sample of this channel to the next; the caller has already moved out to the
    // channel's first sample.
    const size_t stride = static_cast<size_t>(channels) * 2;
    int n = 0;
#if defined(__SSE2__)
    // Only mono output is contiguous, so only there can eight samples be stored at once; other
    // strides use the loop below, which also finishes the last samples.
    if (channels == 1) {
        const __m128i one = _mm_set1_epi32(1);
        for (; n + 8 <= samples; n += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(time + n));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(time + n + 4));
            // Same rounding as the scalar loop. For 12288, 12288 >> 13 is 1 and bit 12 is set,
            // giving 2, as (12288 + 4096) >> 13 does. The pack then saturates, which replaces the
            // clamp.
            a = _mm_add_epi32(_mm_srai_epi32(a, 13), _mm_and_si128(_mm_srai_epi32(a, 12), one));
            b = _mm_add_epi32(_mm_srai_epi32(b, 13), _mm_and_si128(_mm_srai_epi32(b, 12), one));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * n), _mm_packs_epi32(a, b));
        }
    }
#endif
    for (; n < samples; ++n) {
        const int32_t x = time[n];
        int32_t v = (x >> 13) + ((x >> 12) & 1);
        v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
        const int16_t pcm = static_cast<int16_t>(v);
        // Copied as bytes, because out need not be aligned for 16-bit access.
        std::memcpy(out + static_cast<size_t>(n) * stride, &pcm, 2);
    }
}

// Two channels interleaved, as WritePcm16 writes each.
void WritePcm16Pair(const int32_t* left, const int32_t* right, int samples, uint8_t* out) {
    int n = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi32(1);
    for (; n + 4 <= samples; n += 4) {
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + n));
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + n));
        l = _mm_add_epi32(_mm_srai_epi32(l, 13), _mm_and_si128(_mm_srai_epi32(l, 12), one));
        r = _mm_add_epi32(_mm_srai_epi32(r, 13), _mm_and_si128(_mm_srai_epi32(r, 12), one));
        const __m128i lr = _mm_packs_epi32(l, r);  // saturates to 16 bits
        // lr holds four left samples, then four right ones. Moving the upper half down and
        // interleaving gives L0 R0 L1 R1 and so on.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * n), _mm_unpacklo_epi16(lr, _mm_unpackhi_epi64(lr, lr)));
    }
#endif
    // The up to three samples left over, or all of them without SSE2, are written one channel at a
    // time; the right channel starts 2 bytes later.
    WritePcm16(left + n, samples - n, 2, out + 4 * n);
    WritePcm16(right + n, samples - n, 2, out + 4 * n + 2);
}

// Two 16-bit channels interleaved.
void Interleave16(const int16_t* left, const int16_t* right, int samples, uint8_t* out) {
    int n = 0;
#if defined(__SSE2__)
    for (; n + 8 <= samples; n += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + n));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + n));
        // The low and high halves together give 32 bytes, eight stereo samples.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * n), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * n + 16), _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; n < samples; ++n) {
        std::memcpy(out + 4 * n, &left[n], 2);
        std::memcpy(out + 4 * n + 2, &right[n], 2);
    }
}

// SBR and parametric stereo over the slots' time signals; the output of
// each SBR channel goes to its scratch buffer; the hook sees each matrix.
void SbrFrame(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, const Mpeg4AudioHook* hook) {
    Mpeg4SbrState* sbr = &s->sbr;
    const bool downsampled = s->config.downsampledSbr != 0;
    // In this mode slot 0 alone goes on. The others lose their present flag and are taken off the
    // count, so the mono test below and the output loop agree.
    if (sbr->mode == 2) {
        for (int slot = 1; slot < kAacOutputSlots; ++slot) {
            if (!s->slots[slot].present) continue;
            s->slots[slot].present = 0;
            --s->channelsDecoded;
        }
    }
    // All slots share one core buffer, so each must be synthesized before the next is converted.
    // SBR works from the 16-bit rounded core signal, not from the 32-bit one.
    auto core = [&](int slot) {
        WritePcm16(s->slots[slot].spectrum, kAacMaxFrame, 1, reinterpret_cast<uint8_t*>(scratch->sbr.core));
        return scratch->sbr.core;
    };
    // Parametric stereo makes two outputs from one core channel. Slot 1 is marked present although
    // nothing was parsed into it, so that the output code finds a second channel.
    if (s->channelsDecoded == 1 && s->config.psStereoOutput && s->slots[0].present) {
        Mpeg4Sbr_SynthesizeStereo(sbr, core(0), scratch->sbr.out[0], scratch->sbr.out[1], downsampled, hook);
        s->slots[1].present = 1;
        s->channelsDecoded = 2;
    } else {
        for (int slot = 0; slot < kAacOutputSlots; ++slot) {
            if (s->slots[slot].present)
                Mpeg4Sbr_SynthesizeChannel(sbr, slot, core(slot), scratch->sbr.out[slot], downsampled, hook);
        }
    }
    // Stays set for the rest of the configuration, so DecodeFrame keeps giving double length and
    // rate until InitState clears the record.
    if (!downsampled) s->sbrDoubling = 1;
}

// Samples carry 13 bits below a 16-bit step, and 5 below a 24-bit one: 819200 becomes 100 in 16
// bits and 25600, which is 100 * 256, in 24 bits. Rounding is done in 64 bits so that values near
// the limits do not wrap. The 24-bit form is stored low byte first.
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

// One parametric access unit: the whole unit is consumed, the mono block
// goes to the first output channel, the others stay silent.
int DecodeParametric(Mpeg4AudioDecState* s, const Mpeg4AudioHook* hook, uint8_t* out, uint32_t outputSize,
                     Mpeg4AudioFrameInfo* info, uint32_t inputLength) {
    const int channels = s->config.maxOutputChannels;
    const bool wide = s->config.output24Bit != 0;
    const int sampleSize = wide ? 3 : 2;
    const uint64_t room = static_cast<uint64_t>(ParamDec_BlockSamples(&s->param, hook)) * channels * sampleSize;
    // Tested before decoding, so a buffer that is too small does not advance the parametric
    // decoder.
    if (outputSize < room) return kMpeg4OutputTooSmall;
    info->samplesPerChannel = 0;
    // Set before decoding, so the caller also gets past a unit that gives no samples.
    info->bytesConsumed = static_cast<int32_t>(inputLength);
    const int32_t n = ParamDec_DecodeParametric(&s->param, &s->reader, hook);
    BitReader_SkipBits(&s->reader, BitReader_BitsLeft(&s->reader));
    if (n <= 0) return kMpeg4NoSamples;
    std::memset(out, 0, static_cast<size_t>(n) * channels * sampleSize);
    for (int32_t j = 0; j < n; ++j) {
        // One unit in work is one 16-bit step; times 8192 it has the scale WriteSample expects, so
        // 1.0 comes out as 1.
        const float x = s->param.work[j] * 8192.0f;
        // Casting a float outside the int32 range is undefined, so both ends are clamped first;
        // 2147483520 is the largest float below 2^31. NaN fails both comparisons and x == x, and
        // becomes 0.
        const int32_t v = x >= 2147483520.0f ? INT32_MAX : (x <= -2147483648.0f ? INT32_MIN : (x == x ? static_cast<int32_t>(x) : 0));
        WriteSample(out + static_cast<size_t>(j) * channels * sampleSize, v, wide);
    }
    s->channelsDecoded = 1;
    info->samplesPerChannel = n;
    info->channelsDecoded = 1;
    info->channelsWritten = channels;
    info->sampleRate = s->config.sampleRate;
    return kMpeg4Ok;
}

int DecodePcm(Mpeg4AudioDecState* s, uint8_t* output, uint32_t outputSize, Mpeg4AudioFrameInfo* info,
              uint32_t inputLength) {
    Mpeg4BitReader* r = &s->reader;
    const int channels = s->config.channelConfig;
    const int written = channels < s->config.maxOutputChannels ? channels : s->config.maxOutputChannels;
    const bool wide = s->config.output24Bit != 0;
    const int32_t left = BitReader_BitsLeft(r);
    // Compares bytes needed with bytes offered, multiplied out to avoid a division: 1200 bytes of
    // 6 channels with 2 output channels need 400. It counts 2 bytes per sample; for 24-bit output
    // the cap on samples below limits the frame instead.
    if (static_cast<uint64_t>(left / 8) * s->config.maxOutputChannels > static_cast<uint64_t>(channels) * outputSize)
        return kMpeg4OutputTooSmall;
    int64_t samples = left / 16;
    const int64_t capacity = outputSize / (wide ? 3 : 2);
    if (samples > capacity) samples = capacity;
    // Whole frames only; samples of an incomplete last frame are not read. As written is at most
    // channels, the capped count also bounds the bytes stored.
    const int64_t frames = samples / channels;
    uint8_t* out = output;
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const uint32_t lo = BitReader_GetBits(r, 8);
            const uint32_t hi = BitReader_GetBits(r, 8);
            // Both bytes are read before this test, because channels that are not output must
            // still be passed over in the input.
            if (c >= written) continue;
            if (wide) {
                // The 16-bit value goes into the upper two bytes, which scales it by 256.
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
    // Bits left are rounded down to bytes, so a partly read byte counts as consumed: 10 bytes in
    // with 12 bits left gives 9.
    const int32_t consumed = static_cast<int32_t>(inputLength) - BitReader_BitsLeft(r) / 8;
    info->bytesConsumed = consumed > static_cast<int32_t>(inputLength) ? static_cast<int32_t>(inputLength) : consumed;
    info->sampleRate = s->config.sampleRate;
    return kMpeg4Ok;
}

}  // namespace

// The sizes callers allocate; the records and the alignment slack fit them.
// The state holds the SBR state (its QMF matrices included), so its block
// is the record's size, not a fixed one.
constexpr uint32_t kStateSize = static_cast<uint32_t>((sizeof(Mpeg4AudioDecState) + kBlockSlack + 15) & ~size_t{15});
constexpr uint32_t kScratchSize = 71064;
static_assert(sizeof(Mpeg4AudioDecState) + kBlockSlack <= kStateSize, "state record outgrew its block");
static_assert(sizeof(Mpeg4AudioScratch) + kBlockSlack <= kScratchSize, "scratch record outgrew its block");

uint32_t Mpeg4AudioDec_GetStateSize() { return kStateSize; }
uint32_t Mpeg4AudioDec_GetScratchSize() { return kScratchSize; }

int Mpeg4AudioDec_InitWithTables(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                                 int32_t layerCount, const AacTableView* aacTables) {
    (void)layerCount;
    if (!state || !config) return kMpeg4NullArgument;
    // The size stands in for a layout check: a caller built with a different record is refused
    // before any field is read.
    if (configSize != sizeof(Mpeg4AudioConfig)) return kMpeg4BadConfigSize;
    // With empty sets, the types that need an AAC set, TwinVQ and BSAC, are refused by
    // CheckConfig.
    return InitState(AlignBlock<Mpeg4AudioDecState>(state), config, aacTables, Mpeg4AudioTableSets{});
}

int Mpeg4AudioDec_InitWithSets(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                               int32_t layerCount, const Mpeg4AudioTableSets& sets) {
    if (config && Mpeg4Audio_IsCelp(config->objectType)) {
        const int result = Mpeg4AudioDec_InitCelp(state, config, configSize, layerCount, sets.celp);
        // Kept so that DecodeFrame can set CELP up again when the transport brings a new
        // configuration.
        if (result == kMpeg4Ok) AlignBlock<Mpeg4AudioDecState>(state)->celpSet = sets.celp;
        return result;
    }
    if (!state || !config) return kMpeg4NullArgument;
    if (configSize != sizeof(Mpeg4AudioConfig)) return kMpeg4BadConfigSize;
    AacTableView view;
    // An unusable set becomes a null table pointer instead of an error, because PCM and other
    // types without AAC tables can still start.
    const bool usable = sets.aac && AacTables_FromSet(sets.aac, &view);
    return InitState(AlignBlock<Mpeg4AudioDecState>(state), config, usable ? &view : nullptr, sets);
}

// Takes one parsed slot to time samples, in place. Coupling has three points, before TNS, after
// TNS and after the filterbank, and each call applies only where it belongs, so the order is
// fixed. The long-term prediction history is updated last, from the finished time signal.
void AacDec_ChannelStage(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, const Mpeg4AudioHook* hook, int slot) {
    AacChannelSlot& ch = s->slots[slot];
    AacDec_CoupleSpectrum(s, slot, 0);
    if (ch.extra.tnsPresent) {
        AacDec_TnsApply(s->config.objectType, s->samplingIndex, ch.shortBands ? &s->shortBands : &s->longBands,
                        ch.spectrum, ch.tns, ch.maxSfb, AacDec_TnsSynthesisFilter);
    }
    AacDec_CoupleSpectrum(s, slot, 1);
    if (AacIsSsr(s)) AacDec_SsrSynthesis(ch.spectrum, ch.overlap, scratch->work, &ch.window, &ch.ssr);
    else AacDec_Filterbank(&s->config, ch.spectrum, ch.overlap, scratch->work, &ch.window, hook, slot);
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
    // The reader starts afresh on each call; no bits are carried over from the previous input.
    BitReader_Init(r, input, inputLength);

    // Held aside until a new configuration has been accepted, so a refused one leaves the running
    // transport state as it was.
    Mpeg4TransportState next;
    Mpeg4AudioConfig found;
    std::memset(&found, 0, sizeof found);
    const int transport = Mpeg4FollowTransport(s->transport, r, &next, &found);
    if (transport == kMpeg4TransportRefused) return kMpeg4NoSamples;
    if (transport == kMpeg4TransportNew) {
        // The output format is the caller's choice and not part of the stream, so it passes from
        // the old configuration to the new one.
        found.maxOutputChannels = s->config.maxOutputChannels;
        found.output24Bit = s->config.output24Bit;
        found.downsampledSbr = s->config.downsampledSbr;
        found.psStereoOutput = s->config.psStereoOutput;
        const AacTableView* tables = s->hasTables ? &s->tables : nullptr;
        const Mpeg4AudioTableSets sets{s->aacSet, s->sbrSet, s->twinvqSet, s->celpSet, s->bsacSet, s->hvxcSet};
        // Asked before InitState, which would clear the running stream.
        const int check = CheckConfig(&found, tables, sets);
        if (check != kMpeg4Ok) return check;  // the previous configuration stays
        const bool celp = Mpeg4Audio_IsCelp(found.objectType);
        if (celp) {
            // CELP setup can fail for reasons CheckConfig does not test, so it is tried on a local
            // record first and repeated on the state only after it has worked.
            CelpDecState trial;
            const int result = CelpDec_Setup(&trial, &found, 1, sets.celp);
            if (result != kMpeg4Ok) return result;
        }
        // The reader and the tables live inside the state that InitState clears. Both are copied
        // out, and the reader is put back to go on behind the transport header.
        const Mpeg4BitReader saved = *r;
        const AacTableView view = s->tables;
        InitState(s, &found, tables ? &view : nullptr, sets);
        if (celp) {
            CelpDec_Setup(&s->celp, &found, 1, sets.celp);
            s->frameLength = s->celp.p.frameLength;
        }
        *r = saved;
    }
    s->transport = next;

    // Also stops a stream whose InitState failed just above, since that leaves a record of zeros.
    if (s->config.maxOutputChannels == 0) return kMpeg4NoOutputChannels;
    uint8_t* out = static_cast<uint8_t*>(output);
    // PCM and parametric streams check the output size by their own rules, so they branch off
    // before the frame-based test.
    if (s->config.objectType == 0) return DecodePcm(s, out, outputSize, info, inputLength);
    if (ParamDec_IsParametric(s->config.objectType)) return DecodeParametric(s, hook, out, outputSize, info, inputLength);

    const bool wide = s->config.output24Bit != 0;
    const bool downsampled = s->config.downsampledSbr != 0;
    // Sized for maxOutputChannels, not for the channels found later: 1024 samples, 2 channels and
    // 16 bits need 4096 bytes, or 8192 when SBR doubles the rate. With only 4096 bytes, a stream
    // not yet using SBR has its payloads skipped and stays at the core rate.
    const uint32_t core = static_cast<uint32_t>(s->frameLength) * s->config.maxOutputChannels * (wide ? 3 : 2);
    const uint32_t needed = s->sbrPresent && !downsampled ? 2 * core : core;
    if (outputSize < needed) return kMpeg4OutputTooSmall;
    // SBR payloads are taken when the output can hold what SBR gives.
    const bool sbrMayRun = s->sbrUsable && outputSize >= (downsampled ? core : 2 * core);

    // Only per-unit values are reset. Keys, overlap, the slot map and the SBR flags must last from
    // one unit to the next.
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
    } else if (s->config.objectType == kTwinVqType) {
        complete = TwinVqElements(s, scratch);
    } else if (s->config.objectType == kBsacType) {
        complete = BsacElements(s, scratch);
    } else {
        complete = AacIsErGroup(s) ? ErElements(s, scratch) : ElementLoop(s, scratch, sbrMayRun);
    }

    info->samplesPerChannel = 0;
    // Filled in before any failure return, so the caller can step over a bad unit. Bits round up,
    // 20 bits being 3 bytes, and a reader that ran past the end counts as the whole input.
    const int32_t consumedBits = static_cast<int32_t>(8 * inputLength) - BitReader_BitsLeft(r);
    int32_t consumed = (consumedBits + 7) / 8;
    if (consumed > static_cast<int32_t>(inputLength) || BitReader_BitsLeft(r) < 0) consumed = static_cast<int32_t>(inputLength);
    info->bytesConsumed = consumed;
    if (!complete || s->elementError) return kMpeg4NoSamples;

    // The first complete unit settles which key owns which slot.
    s->mapFixed = 1;
    const bool sbr = s->sbrPresent != 0;
    // Runs only after the whole unit is parsed, as a coupling channel may follow the channels it
    // applies to. CELP slots skip it and are written as they stand. With SBR the hook is withheld
    // here and given to SbrFrame instead.
    for (int slot = 0; slot < kAacOutputSlots; ++slot) {
        if (s->slots[slot].present && !Mpeg4Audio_IsCelp(s->config.objectType))
            AacDec_ChannelStage(s, scratch, sbr ? nullptr : hook, slot);
    }
    if (sbr) SbrFrame(s, scratch, hook);
    // Moves past the padding bits, so the count can be taken again from a byte boundary.
    BitReader_ByteAlign(r);
    const int32_t left = BitReader_BitsLeft(r);
    consumed = static_cast<int32_t>(inputLength) - (left > 0 ? left / 8 : 0);
    info->bytesConsumed = consumed > static_cast<int32_t>(inputLength) ? static_cast<int32_t>(inputLength) : consumed;
    int decoded = s->channelsDecoded > kAacOutputSlots ? int{kAacOutputSlots} : int{s->channelsDecoded};
    if (decoded == 0) return kMpeg4NoSamples;

    const int channels = decoded < s->config.maxOutputChannels ? decoded : s->config.maxOutputChannels;
    const int sampleSize = wide ? 3 : 2;
    const int samples = s->sbrDoubling ? 2 * s->frameLength : s->frameLength;
    int written = 0;
    // Handles the common 16-bit stereo case. If two present slots are not found, written stays 0
    // and the general loop below does the work.
    if (!wide && channels == 2) {
        // Two channels in one pass.
        int pair[2], found = 0;
        for (int slot = 0; slot < kAacOutputSlots && found < 2; ++slot) {
            if (s->slots[slot].present) pair[found++] = slot;
        }
        if (found == 2) {
            if (sbr) Interleave16(scratch->sbr.out[pair[0]], scratch->sbr.out[pair[1]], samples, out);
            else WritePcm16Pair(s->slots[pair[0]].spectrum, s->slots[pair[1]].spectrum, samples, out);
            written = 2;
        }
    }
    // Slots are taken in rising order and written is the output channel, so gaps between present
    // slots close up; further channels are dropped once the output is full.
    for (int slot = 0; slot < kAacOutputSlots && written < channels; ++slot) {
        if (!s->slots[slot].present) continue;
        if (sbr) {
            const int16_t* pcm = scratch->sbr.out[slot];
            if (!wide && channels == 1) {
                std::memcpy(out, pcm, static_cast<size_t>(samples) * 2);
                ++written;
                continue;
            }
            for (int n = 0; n < samples; ++n) {
                uint8_t* at = out + (static_cast<size_t>(n) * channels + written) * sampleSize;
                if (wide) {
                    const uint16_t u = static_cast<uint16_t>(pcm[n]);
                    // SBR output has 16 bits, so the low byte of the 24-bit sample is 0.
                    at[0] = 0;
                    at[1] = static_cast<uint8_t>(u);
                    at[2] = static_cast<uint8_t>(u >> 8);
                } else {
                    std::memcpy(at, &pcm[n], 2);
                }
            }
        } else if (!wide) {
            WritePcm16(s->slots[slot].spectrum, samples, channels, out + static_cast<size_t>(written) * 2);
        } else {
            const int32_t* time = s->slots[slot].spectrum;
            for (int n = 0; n < samples; ++n) {
                WriteSample(out + (static_cast<size_t>(n) * channels + written) * sampleSize, time[n], wide);
            }
        }
        ++written;
    }
    info->samplesPerChannel = samples;
    info->channelsDecoded = decoded;
    info->channelsWritten = written;
    // Doubled in 64 bits, so a high core rate cannot wrap.
    info->sampleRate = s->sbrDoubling ? 2 * int64_t{s->config.sampleRate} : int64_t{s->config.sampleRate};
    return kMpeg4Ok;
}
