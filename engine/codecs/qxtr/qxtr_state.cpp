// Table block and codec instance set-up.

#include <cmath>
#include <cstring>

#include "engine/codecs/qxtr/qxtr.h"

const int32_t kQxtrNominalRates[kQxtrMaxRateIndex + 1] = {7700, 9800, 14300, 20800, 27900, 34200};

const float kQxtrInitialLsf[kQxtrLpcOrder] = {
    0.0492514f, 0.0718119f, 0.1075882f, 0.1548493f, 0.20377f, 0.24714f, 0.30150f,
    0.34631f,   0.39753f,   0.44534f,   0.49250f,   0.53789f, 0.58715f, 0.63627f,
    0.68836f,   0.74128f,   0.79522f,   0.84654f,   0.90017f, 0.95429f,
};

const int16_t kQxtrLsfBits[kQxtrLsfClasses] = {47, 54, 40, 35, 50, 52, 44, 48,
                                               51, 47, 48, 49, 47, 48, 51, 40};

static_assert(sizeof(QxtrTables) + 16 <= kQxtrTablesAllocBytes, "table block too large");
static_assert(sizeof(QxtrInstance) + 16 <= kQxtrInstanceAllocBytes, "instance too large");

template <typename T>
static T* AlignedIn(void* allocation) {
    auto p = reinterpret_cast<uintptr_t>(allocation);
    return reinterpret_cast<T*>((p & ~uintptr_t{15}) + 16);
}

QxtrTables* QxtrTablesIn(void* allocation) { return allocation ? AlignedIn<QxtrTables>(allocation) : nullptr; }

QxtrInstance* QxtrInstanceIn(void* allocation) {
    return allocation ? AlignedIn<QxtrInstance>(allocation) : nullptr;
}

int32_t QXTR_ResetState(void* tablesAllocation) {
    QxtrTables* t = QxtrTablesIn(tablesAllocation);
    if (!t)
        return 1;
    std::memset(t, 0, sizeof(*t));
    std::memcpy(t->lsfBits, kQxtrLsfBits, sizeof(kQxtrLsfBits));
    double w93 = 1.0, w95 = 1.0;
    for (int k = 0; k < kQxtrLpcOrder; ++k) {
        w93 *= 0.93;
        w95 *= 0.95;
        t->expand93[k] = static_cast<float>(w93);
        t->expand95[k] = static_cast<float>(w95);
    }
    for (int n = 0; n <= kQxtrSubframeSamples; ++n) {
        t->binomial[n][0] = 1;
        for (int k = 1; k <= kQxtrMaxLayers; ++k)
            t->binomial[n][k] = n == 0 ? 0 : t->binomial[n - 1][k - 1] + t->binomial[n - 1][k];
    }
    t->ready = 1;
    return 0;
}

static void RebaseEncoder(QxtrEncoderState* e) {
    for (int i = 0; i < 4; ++i)
        e->buffers[i] = e->storage[i];
}

static void RebaseDecoder(QxtrDecoderState* d) { d->excitation = d->excitationHistory + 2 * 286; }

static int32_t InitEncoder(QxtrEncoderState* e, const QxtrTables* t) {
    std::memset(e, 0, sizeof(*e));
    e->tables = t;
    RebaseEncoder(e);
    for (auto& m : e->lsfMemory)
        std::memcpy(m, kQxtrInitialLsf, sizeof(kQxtrInitialLsf));
    e->level = QxtrLevelTracker{0.1f, 0.0f, 0.0f, 0.01f, 1, 1};
    return 0;
}

static int32_t InitDecoder(QxtrDecoderState* d, const QxtrTables* t) {
    std::memset(d, 0, sizeof(*d));
    d->tables = t;
    RebaseDecoder(d);
    std::memcpy(d->previousLsf, kQxtrInitialLsf, sizeof(kQxtrInitialLsf));
    d->noiseState = 4660;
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
    if (!src || !dst || !src->encoder.tables)
        return 1;
    std::memcpy(&dst->encoder, &src->encoder, sizeof(src->encoder));
    RebaseEncoder(&dst->encoder);
    if (!src->decoder.tables)
        return 1;
    std::memcpy(&dst->decoder, &src->decoder, sizeof(src->decoder));
    RebaseDecoder(&dst->decoder);
    return 0;
}
