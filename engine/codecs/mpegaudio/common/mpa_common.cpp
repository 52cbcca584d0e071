// Tables and windows shared by the MPEG audio codecs.
#include "engine/codecs/mpegaudio/common/mpa_common.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Indexed by version id, layer minus one and header index: [1][2][9] is 128 kbit/s. Index 15 has
// no column, so a lookup must be range-checked first, as MpaTable_Bitrate does.
constexpr int16_t kBitrates[2][3][15] = {
    // lower sampling frequencies: layer I, layer II, layer III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    // MPEG-1
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
};

// Row groups: levels of allocation values 1.. in order.
const Mp2AllocTable kRows[9] = {
    // MPEG-1 high rate: subbands 0-2, 3-10, 11-22, 23-29
    {4, 12, {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {4, 12, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {3, 7, {3, 5, 7, 9, 15, 31, 65535}},
    {2, 3, {3, 5, 65535}},
    // MPEG-1 low rate: subbands 0-1, 2-11
    {4, 7, {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {3, 7, {3, 5, 9, 15, 31, 63, 127}},
    // lower sampling frequencies: subbands 0-3, 4-10, 11-29
    {4, 8, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}},
    {3, 7, {3, 5, 9, 15, 31, 63, 127}},
    {2, 3, {3, 5, 9}},
};

constexpr double kPrototype[512] = {
#include "engine/codecs/mpegaudio/common/prototype_table.inc"
};

// Guards the sink pair and the window cache and logged flag in MpaWindows_Get. It is not
// recursive.
std::mutex g_lock;
MpaLogSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// Runs with g_lock held by MpaWindows_Get, so a sink must not call back into MpaWindows_Get or
// MpaWindows_SetLogSink.
void Log(const char* line) {
    if (g_sink)
        g_sink(line, g_sinkContext);
    else
        std::fprintf(stderr, "%s\n", line);
}

// Scales each tap by 2^20 and drops to 2^19 where 16 bits would overflow. A tap of 0.035 gives
// 36700, too large, so it is stored as 18350 and flagged. Taps must stay below about 0.0625 in
// magnitude for the 2^19 form to fit.
void FillAnalysis(MpaWindows* w, const double* c) {
    for (int i = 0; i < 512; ++i) {
        w->analysisReal[i] = c[i];
        const double v20 = std::nearbyint(c[i] * 1048576.0);
        w->analysisLarge[i] = (v20 > 32767.0 || v20 < -32768.0) ? 1 : 0;
        w->analysis[i] = static_cast<int16_t>(w->analysisLarge[i] ? std::nearbyint(c[i] * 524288.0) : v20);
        // Each tap lands in one of the two split arrays and is zero in the other, so small + 2 *
        // large restores a common 2^20 scale.
        w->analysisSmallOnly[i] = w->analysisLarge[i] ? 0 : w->analysis[i];
        w->analysisLargeOnly[i] = w->analysisLarge[i] ? w->analysis[i] : 0;
    }
}

// Reads the integer forms, so FillAnalysis and the synthesis taps must come first.
void FillFloat(MpaWindows* w) {
    for (int i = 0; i < 512; ++i) {
        w->analysisReversed[511 - i] = static_cast<float>((w->analysisSmallOnly[i] + 2 * w->analysisLargeOnly[i]) / 32.0);
        w->synthesisSum[i] = static_cast<float>(w->synthesis[i] / 67108864.0);
    }
}

// Built on the first call and never freed, which keeps the returned pointer valid for good.
const MpaWindows* Ours() {
    static const MpaWindows* windows = [] {
        auto* w = new MpaWindows();
        FillAnalysis(w, kPrototype);
        // No sign change by block here: 32 times the prototype is already in the form the
        // synthesis takes.
        for (int i = 0; i < 512; ++i)
            w->synthesis[i] = static_cast<int32_t>(std::nearbyint(kPrototype[i] * 32.0 * 65536.0));
        FillFloat(w);
        w->standard = false;
        return w;
    }();
    return windows;
}

}  // namespace

int MpaTable_Bitrate(int id, int layer, int index) {
    // Out of range gives -1 because 0 already means free format.
    if (id < 0 || id > 1 || layer < 1 || layer > 3 || index < 0 || index > 14) return -1;
    return kBitrates[id][layer - 1][index];
}

int MpaTable_BitrateIndex(int id, int layer, int kbps) {
    // Starts at 1 so that a rate of 0 is not matched to the free-format entry.
    for (int i = 1; i < 15; ++i)
        if (MpaTable_Bitrate(id, layer, i) == kbps) return i;
    return -1;
}

int MpaTable_SampleRate(int version, int index) {
    static const int kBase[3] = {44100, 48000, 32000};
    if (index < 0 || index > 2) return 0;
    switch (version) {
        case 3: return kBase[index];
        case 2: return kBase[index] / 2;
        case 0: return kBase[index] / 4;
        default: return 0;
    }
}

// The offsets follow the order of kRows: rows 0-3, 4-5, then 6-8. In the high table subband 10
// takes row 1 and subband 11 row 2. sb is not range-checked.
const Mp2AllocTable* MpaTable_AllocRow(MpaAllocTableId table, int sb) {
    switch (table) {
        case kMpaAllocHigh: return &kRows[sb < 3 ? 0 : sb < 11 ? 1 : sb < 23 ? 2 : 3];
        case kMpaAllocLow: return &kRows[sb < 2 ? 4 : 5];
        default: return &kRows[sb < 4 ? 6 : sb < 11 ? 7 : 8];
    }
}

// For id 0 the rate and sampling index play no part. For MPEG-1, 96 kbit/s per channel at 44.1 kHz
// gives 30 subbands, but 27 at 48 kHz; 48 kbit/s gives 12 at 32 kHz and 8 otherwise.
void MpaTable_Layer2Choice(int id, int samplingIndex, int perChannelKbps, MpaAllocTableId* table,
                           int* sblimit) {
    if (id == 0) {
        *table = kMpaAllocLsf;
        *sblimit = 30;
    } else if (perChannelKbps > 55) {
        *table = kMpaAllocHigh;
        *sblimit = (samplingIndex == 1 || perChannelKbps <= 95) ? 27 : 30;
    } else {
        *table = kMpaAllocLow;
        *sblimit = samplingIndex == 2 ? 12 : 8;
    }
}

int32_t MpaWindows_SynthesisTap(double d, int i) {
    const double v = std::nearbyint(d * 65536.0);
    // Tap 40 is in block 1 and is negated; tap 70 is in block 2 and keeps its sign.
    return static_cast<int32_t>((i / 32) % 2 ? -v : v);
}

void MpaWindows_SetLogSink(MpaLogSink sink, void* context) {
    // Sink and context change together, so Log never pairs one with the other's predecessor.
    std::lock_guard<std::mutex> guard(g_lock);
    g_sink = sink;
    g_sinkContext = context;
}

const MpaWindows* MpaWindows_Get(const CodecTableSet* filterbank) {
    std::lock_guard<std::mutex> guard(g_lock);
    const CodecTableArray* c = filterbank ? filterbank->array("analysis_window") : nullptr;
    const CodecTableArray* d = filterbank ? filterbank->array("synthesis_window") : nullptr;
    // Both arrays must hold 512 values, since the fills below read that many; a set with only one
    // usable window falls back entirely.
    if (!c || !d || c->count != 512 || d->count != 512) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            Log("mpeg audio: filterbank windows: our 512-tap prototype (no mpeg-filterbank set)");
        }
        return Ours();
    }
    // Keyed by the set's address and filled once, so later changes to a set's arrays are not
    // picked up. The unique_ptr keeps each window's address fixed as the map grows.
    static std::map<const CodecTableSet*, std::unique_ptr<MpaWindows>> sets;
    auto& slot = sets[filterbank];
    if (!slot) {
        slot = std::make_unique<MpaWindows>();
        FillAnalysis(slot.get(), c->reals);
        for (int i = 0; i < 512; ++i)
            slot->synthesis[i] = MpaWindows_SynthesisTap(d->reals[i], i);
        FillFloat(slot.get());
        slot->standard = filterbank->kind() == CodecSetKind::kStandard;
        Log(slot->standard ? "mpeg audio: filterbank windows: the standard's C and D from mpeg-filterbank"
                           : "mpeg audio: filterbank windows: C and D of a test set (not the standard's) from mpeg-filterbank");
    }
    return slot.get();
}
