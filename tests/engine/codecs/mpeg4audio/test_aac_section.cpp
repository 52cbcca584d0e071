// section_data: lengths with escapes, sections cut at max_sfb, zero-length
// sections, the appended codebook-0 section, window groups, the resilient
// form, and inputs that would never end.

#include <gtest/gtest.h>

#include <vector>

#include "engine/codecs/mpeg4audio/aac_section.h"
#include "mpeg4_test_writer.h"

namespace {

using mpeg4_test::BitWriter;
using mpeg4_test::UniformBands;

struct Read {
    int result;
    std::vector<uint8_t> sections;  // codebook, length pairs
    std::vector<uint8_t> codebooks;
    uint32_t next;                  // the 8 bits after section_data
};

Read ReadSections(const AacBandTable& bands, int maxSfb, int groups, const BitWriter& w, bool resilience = false) {
    AacIcsRecord ics{};
    ics.bands = &bands;
    ics.maxSfb = static_cast<uint8_t>(maxSfb);
    ics.numWindowGroups = static_cast<uint8_t>(groups);
    std::fill(std::begin(ics.codebooks), std::end(ics.codebooks), 0xEE);
    Mpeg4BitReader r;
    BitReader_Init(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
    Read out;
    out.result = AacDec_SectionData(&ics, &r, resilience);
    out.sections.assign(ics.sections, ics.sections + 2 * ics.numSections);
    out.codebooks.assign(ics.codebooks, ics.codebooks + groups * bands.numSwb);
    out.next = BitReader_GetBits(&r, 8);
    return out;
}

TEST(AacSectionData, LongWindowLengthsEscapesAndTheAppendedSection) {
    const AacBandTable bands = UniformBands(49, 16, true);
    BitWriter w;
    w.Put(3, 4).Put(31, 5).Put(5, 5);  // codebook 3, 31 + 5 = 36 bands
    w.Put(7, 4).Put(0, 5);             // a zero-length section: nothing recorded
    w.Put(11, 4).Put(9, 5);            // codebook 11, 9 bands, cut to the 4 left before max_sfb 40
    w.Put(0xA5, 8);
    const Read got = ReadSections(bands, 40, 1, w);
    ASSERT_EQ(got.result, kAacSectionsOk);
    EXPECT_EQ(got.sections, (std::vector<uint8_t>{3, 36, 11, 4, 0, 9}));
    EXPECT_EQ(got.next, 0xA5u) << "parsing stays in step";
    for (int b = 0; b < 49; ++b) EXPECT_EQ(got.codebooks[b], b < 36 ? 3 : (b < 40 ? 11 : 0)) << b;

    // max_sfb 0: one codebook-0 section over every band, nothing read.
    BitWriter none;
    none.Put(0x5A, 8);
    const Read empty = ReadSections(bands, 0, 1, none);
    EXPECT_EQ(empty.sections, (std::vector<uint8_t>{0, 49}));
    EXPECT_EQ(empty.next, 0x5Au);
}

TEST(AacSectionData, ShortWindowGroupsAndTheResilientForm) {
    const AacBandTable bands = UniformBands(14, 8, false);
    BitWriter w;
    w.Put(1, 4).Put(7, 3).Put(2, 3);  // group 0: codebook 1 over 7 + 2 = 9 bands, cut to max_sfb 6
    w.Put(2, 4).Put(4, 3).Put(13, 4).Put(2, 3);  // group 1: codebook 2 over 4, noise over 2
    w.Put(0x3C, 8);
    const Read got = ReadSections(bands, 6, 2, w);
    ASSERT_EQ(got.result, kAacSectionsOk);
    EXPECT_EQ(got.sections, (std::vector<uint8_t>{1, 6, 0, 8, 2, 4, 13, 2, 0, 8}));
    EXPECT_EQ(got.next, 0x3Cu);
    EXPECT_EQ(got.codebooks[14 + 4], 13);
    EXPECT_EQ(got.codebooks[14 + 6], 0);

    // Resilient: 5-bit codebooks; 11 and 16 and above are one band, no length.
    const AacBandTable longBands = UniformBands(10, 16, true);
    BitWriter r;
    r.Put(11, 5).Put(20, 5).Put(4, 5).Put(3, 5).Put(31, 5).Put(0x77, 8);
    const Read res = ReadSections(longBands, 6, 1, r, true);
    ASSERT_EQ(res.result, kAacSectionsOk);
    EXPECT_EQ(res.sections, (std::vector<uint8_t>{11, 1, 20, 1, 4, 3, 31, 1, 0, 4}));
    EXPECT_EQ(res.next, 0x77u);
}

TEST(AacSectionData, InputsThatWouldNeverEndAreRefused) {
    const AacBandTable bands = UniformBands(49, 16, true);
    BitWriter zeroLength;
    for (int i = 0; i < 4000; ++i) zeroLength.Put(1, 4).Put(0, 5);  // codebook 1, length 0
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"nothing: zero bits past the end are zero-length sections", {}},
        {"all ones: an endless escape", std::vector<uint8_t>(64, 0xFF)},
        {"zero-length sections inside the buffer", zeroLength.bytes()},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.Append(c.bytes);
        EXPECT_EQ(ReadSections(bands, 49, 1, w).result, kAacSectionsMalformed) << c.what;
    }
}

}  // namespace
