/*
 * Reads up to four pulses into the channel record and later adds them to the quantised lines.
 * Reading and applying are separate because the lines and their codebooks must be known before a
 * pulse can be placed.
 */
#include "engine/codecs/mpeg4audio/aac_pulse.h"

namespace {

constexpr uint8_t kEscapeCodebook = 11;

int16_t Clamp16(int v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

}  // namespace

void AacDec_PulseData(AacIcsRecord* ics, Mpeg4BitReader* reader) {
    if (!ics || !reader) return;
    // Two bits code 1 to 4 pulses, so 0 in the record can stand for no pulse data.
    ics->numPulses = static_cast<uint8_t>(BitReader_GetBits(reader, 2) + 1);
    ics->pulseStartSfb = static_cast<uint8_t>(BitReader_GetBits(reader, 6));
    for (int i = 0; i < ics->numPulses; ++i) {
        ics->pulseOffset[i] = static_cast<uint8_t>(BitReader_GetBits(reader, 5));
        ics->pulseAmp[i] = static_cast<uint8_t>(BitReader_GetBits(reader, 4));
    }
}

void AacDec_ApplyPulses(AacIcsRecord* ics, int16_t* quantised, int frameLength) {
    if (!ics || !ics->bands || !quantised || ics->numPulses == 0) return;
    const AacBandTable& bands = *ics->bands;
    const int numSwb = bands.numSwb < kAacMaxBands ? bands.numSwb : int{kAacMaxBands};
    if (ics->pulseStartSfb >= numSwb) return;
    int pos = ics->pulseStartSfb == 0 ? 0 : bands.offsets[ics->pulseStartSfb - 1];
    const int count = ics->numPulses < 4 ? ics->numPulses : 4;
    for (int i = 0; i < count; ++i) {
        // Offsets accumulate, so a pulse that is skipped below still moves the position of the
        // next one.
        pos += ics->pulseOffset[i];
        if (pos >= frameLength) return;
        int band = 0;
        while (band < numSwb - 1 && bands.offsets[band] <= pos) ++band;
        uint8_t& codebook = ics->codebooks[band];
        if (codebook == 0 || codebook == 14 || codebook == 15) continue;
        codebook = kEscapeCodebook;
        const int q = quantised[pos];
        // Pulses increase the magnitude. Zero counts as negative: with amplitude 4, 0 becomes -4
        // and -3 becomes -7.
        quantised[pos] = Clamp16(q > 0 ? q + ics->pulseAmp[i] : q - ics->pulseAmp[i]);
    }
}
