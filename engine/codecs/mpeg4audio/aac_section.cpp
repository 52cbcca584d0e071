/*
 * Turns the run-length coded codebook sections into a list of codebook and length pairs plus one
 * codebook per band for each window group. Each group is read until max_sfb is reached, then
 * padded with codebook 0 up to the table's band count, so every band of a group that was read has
 * a codebook.
 */
#include "engine/codecs/mpeg4audio/aac_section.h"

namespace {

constexpr int kEscapeCodebook = 11;
constexpr int kFirstVirtualCodebook = 16;

// The caller keeps start + length within numSwb; a longer run would write into the next group's
// codebooks.
void AddSection(AacIcsRecord* ics, int group, int numSwb, int start, int codebook, int length) {
    ics->sections[2 * ics->numSections] = static_cast<uint8_t>(codebook);
    ics->sections[2 * ics->numSections + 1] = static_cast<uint8_t>(length);
    ++ics->numSections;
    for (int b = start; b < start + length; ++b) ics->codebooks[group * numSwb + b] = static_cast<uint8_t>(codebook);
}

}  // namespace

int AacDec_SectionData(AacIcsRecord* ics, Mpeg4BitReader* reader, bool sectionResilience) {
    if (!ics || !ics->bands || !reader) return kAacSectionsMalformed;
    const bool longWindow = ics->bands->longWindow != 0;
    const int numSwb = ics->bands->numSwb < kAacMaxBands ? ics->bands->numSwb : int{kAacMaxBands};
    const int maxSfb = ics->maxSfb < numSwb ? ics->maxSfb : numSwb;
    const int groups = longWindow ? 1 : (ics->numWindowGroups < kAacMaxGroups ? ics->numWindowGroups : int{kAacMaxGroups});
    const int lengthBits = longWindow ? 5 : 3;
    const uint32_t escape = (1u << lengthBits) - 1;
    ics->numSections = 0;
    for (int g = 0; g < groups; ++g) {
        int band = 0;
        // Every section but the last covers at least one band, so a group
        // needs at most maxSfb sections; zero-length ones count as well.
        for (int read = 0; band < maxSfb; ++read) {
            if (read >= 2 * kAacMaxBands || BitReader_BitsLeft(reader) < 0) return kAacSectionsMalformed;
            const int codebook = static_cast<int>(BitReader_GetBits(reader, sectionResilience ? 5 : 4));
            int length = 0;
            if (sectionResilience && (codebook == kEscapeCodebook || codebook >= kFirstVirtualCodebook)) {
                length = 1;
            } else {
                uint32_t increment;
                // The all-ones value means more follows: in a long window, 31 then 9 gives length
                // 40. An exact 31 needs a trailing 0.
                while ((increment = BitReader_GetBits(reader, lengthBits)) == escape) {
                    length += static_cast<int>(escape);
                    // Bounds the loop when the input keeps delivering escapes.
                    if (length > kAacMaxBands) return kAacSectionsMalformed;
                }
                length += static_cast<int>(increment);
            }
            if (BitReader_BitsLeft(reader) < 0) return kAacSectionsMalformed;
            if (length == 0) continue;
            // A section reaching past max_sfb is cut there, so the padding section starts at the
            // right band.
            if (band + length > maxSfb) length = maxSfb - band;
            AddSection(ics, g, numSwb, band, codebook, length);
            band += length;
        }
        if (maxSfb < numSwb) AddSection(ics, g, numSwb, maxSfb, 0, numSwb - maxSfb);
    }
    return kAacSectionsOk;
}
