// Table block and codec instance set-up.

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/codecs/qxtr/qxtr.h"
#include "engine/codecs/qxtr/qxtr_internal.h"

// Prepares the memory the codec runs on: a table block that is computed once and an instance
// holding encoder and decoder state. Callers pass raw allocations, and each entry point finds the
// aligned object inside them. The table block must be built before an instance is initialised, and
// it must outlive that instance, which keeps pointers to it. Both states also hold pointers into
// their own arrays, so these are set again after every clear or copy.
const int32_t kQxtrNominalRates[kQxtrMaxRateIndex + 1] = {7700, 9800, 14300, 20800, 27900, 34200};

// Rising line spectral frequencies on a scale where 1.0 is pi. They stand in for a previous frame
// when encoder and decoder start.
const float kQxtrInitialLsf[kQxtrLpcOrder] = {
    0.0492514f, 0.0718119f, 0.1075882f, 0.1548493f, 0.20377f, 0.24714f, 0.30150f,
    0.34631f,   0.39753f,   0.44534f,   0.49250f,   0.53789f, 0.58715f, 0.63627f,
    0.68836f,   0.74128f,   0.79522f,   0.84654f,   0.90017f, 0.95429f,
};

// Starting values only; QxtrBuildTables replaces them with the quantiser's own bit counts.
const int16_t kQxtrLsfBits[kQxtrLsfClasses] = {47, 54, 40, 35, 50, 52, 44, 48,
                                               51, 47, 48, 49, 47, 48, 51, 40};

// The extra 16 bytes cover the largest shift AlignedIn can make.
static_assert(sizeof(QxtrTables) + 16 <= kQxtrTablesAllocBytes, "table block too large");
static_assert(sizeof(QxtrInstance) + 16 <= kQxtrInstanceAllocBytes, "instance too large");

template <typename T>
static T* AlignedIn(void* allocation) {
    auto p = reinterpret_cast<uintptr_t>(allocation);
    // Always moves forward by 1 to 16 bytes: address 0x1008 gives 0x1010, and the already aligned
    // 0x1010 gives 0x1020.
    return reinterpret_cast<T*>((p & ~uintptr_t{15}) + 16);
}

QxtrTables* QxtrTablesIn(void* allocation) { return allocation ? AlignedIn<QxtrTables>(allocation) : nullptr; }

QxtrInstance* QxtrInstanceIn(void* allocation) {
    return allocation ? AlignedIn<QxtrInstance>(allocation) : nullptr;
}

static void QxtrBuildTables(QxtrTables* t) {
    std::memset(t, 0, sizeof(*t));
    std::memcpy(t->lsfBits, kQxtrLsfBits, sizeof(kQxtrLsfBits));
    double w93 = 1.0, w95 = 1.0;
    for (int k = 0; k < kQxtrLpcOrder; ++k) {
        w93 *= 0.93;
        w95 *= 0.95;
        // Entry k holds the factor to the power k + 1, so the first is 0.93 and the second 0.8649.
        t->expand93[k] = static_cast<float>(w93);
        t->expand95[k] = static_cast<float>(w95);
    }
    for (int n = 0; n <= kQxtrSubframeSamples; ++n) {
        // Pascal's triangle: entry [n][k] counts the ways to choose k of n. Row 4, column 2 is 3 +
        // 3 = 6.
        t->binomial[n][0] = 1;
        for (int k = 1; k <= kQxtrMaxLayers; ++k)
            t->binomial[n][k] = n == 0 ? 0 : t->binomial[n - 1][k - 1] + t->binomial[n - 1][k];
    }
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 320; ++i)
        t->windowRise[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * pi * i / 639.0));
    for (int j = 0; j < 80; ++j)
        t->windowFall[j] = static_cast<float>(std::cos(2.0 * pi * j / 319.0));
    for (int j = 0; j < 200; ++j)
        t->windowHamming[j] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * pi * j / 399.0));
    // Zero lag is raised slightly, which steadies the later prediction analysis; the other lags
    // shrink along a 60 Hz Gaussian at 16 kHz, down to about 0.895 at lag 20.
    t->lagWindow[0] = 1.0001f;
    for (int k = 1; k <= 20; ++k) {
        const double x = 2.0 * pi * 60.0 * k / 16000.0;
        t->lagWindow[k] = static_cast<float>(std::exp(-0.5 * x * x));
    }
    for (int k = 0; k <= 120; ++k)
        t->cosineGrid[k] = static_cast<float>(std::cos(pi * k / 120.0));
    QxtrBuildLsfQuantiserTables(43);
    // Must follow the quantiser build, whose results it reads.
    for (int c = 0; c < kQxtrLsfClasses; ++c)
        t->lsfBits[c] = static_cast<int16_t>(g_QxtrLsfq.indexBits[c]);
    // Set last, because QXTR_InitState refuses a block without this mark.
    t->ready = 1;
}

int32_t QXTR_ResetState(void* tablesAllocation) {
    QxtrTables* t = QxtrTablesIn(tablesAllocation);
    if (!t)
        return 1;
    QxtrBuildTables(t);
    return 0;
}

void* QxtrSharedTables() {
    // The static initialiser runs once, even with several threads calling. The vector is never
    // resized again, so the returned pointer stays valid.
    static unsigned char* block = [] {
        static std::vector<unsigned char> memory;
        memory.resize(kQxtrTablesAllocBytes);
        return QXTR_ResetState(memory.data()) == 0 ? memory.data() : nullptr;
    }();
    return block;
}

// These pointers refer to the state's own arrays and depend on its address. The first one marks
// the last full frame of the speech buffer.
static void RebaseEncoder(QxtrEncoderState* e) {
    e->buffers[0] = e->speech + kQxtrSpeechBuffer - kQxtrFrameSamples;
    e->buffers[1] = e->speech + 288;
    e->buffers[2] = e->excitation + kQxtrPastExcitation;
    e->buffers[3] = e->decimated + kQxtrDecimated - kQxtrFrameSamples / 2;
}

static void RebaseDecoder(QxtrDecoderState* d) { d->excitation = d->excitationHistory + kQxtrPastExcitation; }

static int32_t InitEncoder(QxtrEncoderState* e, const QxtrTables* t) {
    // Wipes the pointers too, so the tables and buffer pointers have to be set after it.
    std::memset(e, 0, sizeof(*e));
    e->tables = t;
    RebaseEncoder(e);
    for (auto& m : e->lsfMemory)
        std::memcpy(m, kQxtrInitialLsf, sizeof(kQxtrInitialLsf));
    e->level = QxtrLevelTracker{0.1f, 0.0f, 0.0f, 0.01f, 1, 1};
    e->dtx.previousSpeech = 1;
    return 0;
}

static int32_t InitDecoder(QxtrDecoderState* d, const QxtrTables* t) {
    std::memset(d, 0, sizeof(*d));
    d->tables = t;
    RebaseDecoder(d);
    std::memcpy(d->previousLsf, kQxtrInitialLsf, sizeof(kQxtrInitialLsf));
    // A fixed start value makes every new decoder begin in the same state.
    d->noiseState = 4660;
    std::memcpy(d->cnTargetLsf, kQxtrInitialLsf, sizeof(kQxtrInitialLsf));
    for (int i = 0; i < 5; ++i) {
        d->adaptiveGains[i] = 0.1f;
        d->fixedLevels[i] = 0.5f;
    }
    d->adaptiveCap = 1.0f;
    d->lastFixedLevel = 0.5f;
    d->lastLag = 80;
    return 0;
}

int32_t QXTR_InitState(void* instanceAllocation, void* tablesAllocation) {
    QxtrInstance* s = QxtrInstanceIn(instanceAllocation);
    QxtrTables* t = QxtrTablesIn(tablesAllocation);
    if (!s || !t || t->ready != 1)
        return 1;
    if (InitEncoder(&s->encoder, t) != 0)
        return 1;
    return InitDecoder(&s->decoder, t);
}

int32_t QXTR_CopyState(const void* sourceAllocation, void* destinationAllocation) {
    const QxtrInstance* src = QxtrInstanceIn(const_cast<void*>(sourceAllocation));
    QxtrInstance* dst = QxtrInstanceIn(destinationAllocation);
    // Both halves are checked first: a refused copy leaves the destination
    // as it was.
    if (!src || !dst || !src->encoder.tables || !src->decoder.tables)
        return 1;
    // The objects are copied from their aligned starts, since the two allocations may be offset
    // differently. Without the rebase, the copy would keep working in the source's buffers. The
    // table pointer is carried over, so both instances share one block.
    std::memcpy(&dst->encoder, &src->encoder, sizeof(src->encoder));
    RebaseEncoder(&dst->encoder);
    std::memcpy(&dst->decoder, &src->decoder, sizeof(src->decoder));
    RebaseDecoder(&dst->decoder);
    return 0;
}
