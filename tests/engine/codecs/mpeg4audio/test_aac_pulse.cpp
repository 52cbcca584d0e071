// pulse_data: reading, positions from the start band, skipped and dropped
// pulses, and a pulse that turns a band into an escape band whose raised
// value then takes the escape table.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_inverse_quant.h"
#include "engine/codecs/mpeg4audio/aac_pulse.h"
#include "mpeg4_test_writer.h"

namespace {

using mpeg4_test::BitWriter;
using mpeg4_test::UniformBands;

TEST(AacPulses, ReadAndAddedFromTheStartBand) {
    const AacBandTable bands = UniformBands(32, 32, true);
    AacIcsRecord ics{};
    ics.bands = &bands;
    for (int b = 0; b < 32; ++b) ics.codebooks[b] = 3;
    ics.codebooks[3] = 14;  // intensity: skipped
    BitWriter w;
    w.Put(3, 2).Put(2, 6);           // four pulses from band 2 (offset 64)
    w.Put(5, 5).Put(5, 4);           // 69: +5 on 14 gives 19
    w.Put(31, 5).Put(2, 4);          // 100: in band 3, intensity, skipped
    w.Put(30, 5).Put(15, 4);         // 130, band 4: -3 becomes -18
    w.Put(0, 5).Put(1, 4);           // 130 again: -19
    w.Put(0x99, 8);
    Mpeg4BitReader r;
    BitReader_Init(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
    AacDec_PulseData(&ics, &r);
    EXPECT_EQ(BitReader_GetBits(&r, 8), 0x99u);
    EXPECT_EQ(ics.numPulses, 4);
    std::vector<int16_t> q(1024, 0);
    q[69] = 14, q[100] = 1, q[130] = -3;
    AacDec_ApplyPulses(&ics, q.data(), 1024);
    EXPECT_EQ(q[69], 19);
    EXPECT_EQ(q[100], 1);
    EXPECT_EQ(q[130], -19);
    EXPECT_EQ(ics.codebooks[4], 11);
    EXPECT_EQ(ics.codebooks[2], 11) << "the pulse's band takes the escape path";
    EXPECT_EQ(ics.codebooks[3], 14);

    // The raised value is dequantised from the 16-to-130 table.
    int16_t scaleFactors[32];
    for (auto& s : scaleFactors) s = 100;
    const uint8_t widths[] = {32, 32, 32, 32, 32, 0};
    std::vector<int32_t> spectrum(1024);
    AacDec_InverseQuantise(128, widths, ics.codebooks, scaleFactors, q.data(), spectrum.data());
    EXPECT_NEAR(spectrum[69], std::pow(19.0, 4.0 / 3.0) * 64.0, 1.0);
    EXPECT_NEAR(spectrum[130], -std::pow(19.0, 4.0 / 3.0) * 64.0, 1.0);
}

TEST(AacPulses, StartPastTheBandsOrPositionsPastTheFrame) {
    const AacBandTable bands = UniformBands(16, 32, true);  // 512 values, an LD frame
    AacIcsRecord ics{};
    ics.bands = &bands;
    for (int b = 0; b < 16; ++b) ics.codebooks[b] = 1;
    ics.numPulses = 2;
    ics.pulseStartSfb = 15;  // offset 480
    ics.pulseOffset[0] = 31, ics.pulseAmp[0] = 1;  // 511: applied
    ics.pulseOffset[1] = 1, ics.pulseAmp[1] = 1;   // 512: past the frame, dropped
    std::vector<int16_t> q(1024, 0);
    AacDec_ApplyPulses(&ics, q.data(), 512);
    EXPECT_EQ(q[511], -1);
    EXPECT_EQ(q[512], 0);
    ics.pulseStartSfb = 16;  // not below num_swb: nothing
    std::vector<int16_t> untouched(1024, 0);
    AacDec_ApplyPulses(&ics, untouched.data(), 512);
    EXPECT_EQ(untouched, std::vector<int16_t>(1024, 0));
}

}  // namespace
