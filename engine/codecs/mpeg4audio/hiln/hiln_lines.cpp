// Harmonic lines into the line arrays and the linking of new lines to the
// previous frame's.
#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"

// Turns the harmonic tone into ordinary lines behind the individual ones, then pairs unlinked
// lines with unused lines of the previous frame. Links are 1-based, with 0 for a new line. It runs
// after the frame's parameters are decoded, and its saved frequencies and amplitudes serve the
// next call.
int32_t HilnDec_LinkLines(HilnDecState* st, int32_t numLine, int32_t harmPresent) {
    const int32_t H = harmPresent ? st->numHarmLine : 0;
    const int32_t n = numLine + H;
    for (int32_t i = 0; i < H; ++i) {
        const int32_t s = st->harmLineOffset + i, d = numLine + i;
        // lineFreq[s] holds a ratio near 1, not a frequency. Harmonic 2 of a 100 Hz tone with
        // stretch 0.001 and ratio 1 lands at 200.4 Hz.
        st->lineFreq[d] = (i + 1) * st->harmF0 * (1 + st->harmStretch * (i + 1)) * st->lineFreq[s];
        st->lineAmpl[d] = st->lineAmpl[s];
        st->linePhase[d] = st->linePhase[s];
        st->linePhaseValid[d] = st->linePhaseValid[s];
        st->lineEnvIdx[d] = st->harmEnvFlag;
        st->lineLink[d] = st->contHarmFlag && st->prevHarmFlag && i < st->prevNumHarmLine ? st->prevHarmLineOffset + i + 1 : 0;
    }
    if (H > 0) st->harmLineOffset = numLine;
    if (st->contMode == 0 || st->contMode == 1) {
        for (int32_t k = 0; k < st->prevTotalLine; ++k) st->prevLineUsed[k] = 0;
        // Lines already continued must be marked before the search, or two lines could claim one
        // predecessor.
        for (int32_t j = 0; j < n; ++j) {
            const int32_t l = st->lineLink[j];
            if (l > 0 && l <= st->prevTotalLine) st->prevLineUsed[l - 1] = 1;
        }
        const double fTol = 1.05 - 1;
        for (int32_t j = 0; j < n; ++j) {
            if (st->lineLink[j] > 0) continue;
            // In mode 0 a new individual line may only take over a previous harmonic line;
            // harmonic lines search them all.
            const int32_t first = j < numLine && st->contMode == 0 ? st->prevNumIndiLine : 0;
            double best = 0;
            int32_t chosen = -1;
            const double fj = st->lineFreq[j];
            const bool positive = fj > 0;
            for (int32_t k = first; k < st->prevTotalLine; ++k) {
                if (st->prevLineUsed[k]) continue;
                // Far outside the 5 % window: the ratio test below fails too.
                const double fk = st->prevLineFreq[k];
                if (positive && fk > 0 && (fk > 1.0625 * fj || fj > 1.0625 * fk)) continue;
                double ra = st->lineAmpl[j] / st->prevLineAmpl[k];
                double rf = st->lineFreq[j] / st->prevLineFreq[k];
                if (ra < 1) ra = 1 / ra;
                if (rf < 1) rf = 1 / rf;
                // The score is 1 for a perfect match and 0 at the limits. Ratios of 2.5 in
                // amplitude and 1.025 in frequency give 0.5 * 0.5 = 0.25.
                const double q = (1 - (ra - 1) / 3) * (1 - (rf - 1) / fTol);
                if (rf <= 1.05 && ra <= 4 && q > best * 1.0001) {
                    best = q;
                    chosen = k;
                }
            }
            if (chosen >= 0) {
                st->lineLink[j] = chosen + 1;
                st->prevLineUsed[chosen] = 1;
            }
        }
    }
    st->prevNumIndiLine = numLine;
    st->prevTotalLine = n;
    for (int32_t j = 0; j < n; ++j) {
        st->prevLineFreq[j] = st->lineFreq[j];
        st->prevLineAmpl[j] = st->lineAmpl[j];
    }
    st->prevHarmFlag = harmPresent;
    if (harmPresent) {
        st->prevNumHarmLine = H;
        st->prevHarmLineOffset = st->harmLineOffset;
    }
    return n;
}
