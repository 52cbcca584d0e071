// The AAC spectral tools on arbitrary input: section_data, pulse_data and
// tns_data read from the bytes, pulses and TNS (both filters) applied;
// inverse quantisation, short-window reordering, noise substitution and
// joint stereo with arbitrary codebooks, scale factors, grouping and masks;
// the filterbank with arbitrary spectra, window sequences and shapes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_filterbank.h"
#include "engine/codecs/mpeg4audio/aac_inverse_quant.h"
#include "engine/codecs/mpeg4audio/aac_joint_stereo.h"
#include "engine/codecs/mpeg4audio/aac_pulse.h"
#include "engine/codecs/mpeg4audio/aac_section.h"
#include "engine/codecs/mpeg4audio/aac_tns.h"
#include "mpeg4_test_writer.h"

namespace {

// Hands out the input's bytes, then zeros.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // Running out of input is no error: zeros follow, so loops with a fixed number of reads need
    // no length check.
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    // Most significant byte first: 01 02 03 04 gives 0x01020304. The value is built unsigned, so
    // that shifting into the top bit is well defined.
    int32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
};

void Tns(Source& in, const AacBandTable& bands) {
    // One byte drives several choices: 13 gives object type 3 (13 % 3 is 1), sets the section flag
    // (bit 2) and picks the 480-line frame (bit 3).
    const uint8_t pick = in.Byte();
    const int objectType = pick % 3 == 0 ? 2 : (pick % 3 == 1 ? 3 : 23);
    const int samplingIndex = in.Byte() % 16;
    const int maxSfb = in.Byte() % 80;
    // A heap block of exactly the record's size, so that an address sanitizer can catch an access
    // past its end.
    std::unique_ptr<uint8_t[]> record(new uint8_t[kAacTnsRecordSize]);
    Mpeg4BitReader r;
    // The parsers get at most 64 bytes, which leaves the rest of a longer input for the pulse
    // lines and the spectrum.
    const size_t take = in.pos < in.size ? in.size - in.pos : 0;
    BitReader_Init(&r, in.data + in.pos, static_cast<uint32_t>(take > 64 ? 64 : take));
    AacIcsRecord ics{};
    ics.bands = &bands;
    ics.maxSfb = static_cast<uint8_t>(maxSfb);
    ics.numWindowGroups = static_cast<uint8_t>(samplingIndex % 9);
    // The three parsers share one reader, each going on where the last one stopped.
    AacDec_SectionData(&ics, &r, pick & 4);
    AacDec_PulseData(&ics, &r);
    AacDec_TnsData(&bands, record.get(), &r);
    // Skips the whole window handed to the reader, however many bits the parsers used.
    in.pos += take > 64 ? 64 : take;
    std::vector<int16_t> q(1024);
    for (int i = 0; i < 1024; i += 7) q[i] = static_cast<int16_t>(in.Word());
    AacDec_ApplyPulses(&ics, q.data(), pick & 8 ? 480 : 1024);
    std::vector<int32_t> spectrum(1024);
    for (auto& v : spectrum) v = in.Word();
    AacDec_TnsApply(objectType, samplingIndex, &bands, spectrum.data(), record.get(), maxSfb,
                    AacDec_TnsSynthesisFilter);
    // The second filter runs on the output of the first, with the same record.
    AacDec_TnsApply(objectType, samplingIndex, &bands, spectrum.data(), record.get(), maxSfb,
                    AacDec_TnsAnalysisFilter);
}

void Stereo(Source& in, const AacBandTable& bands) {
    AacIcsRecord ics[2]{};
    for (auto& c : ics) {
        c.bands = &bands;
        // Long windows use the fixed value 128. For short ones bit 0 is forced on, so the grouping
        // is never zero: a byte of 6 becomes 7.
        c.grouping = bands.longWindow ? 128 : static_cast<uint8_t>(in.Byte() | 1);
        c.maxSfb = in.Byte() % 64;
        // Only every seventh entry is drawn, which saves input; the others stay zero.
        for (int k = 0; k < kAacMaxGroups * kAacMaxBands; k += 7) {
            c.codebooks[k] = in.Byte() % 16;
            c.scaleFactors[k] = static_cast<int16_t>(in.Word());
        }
    }
    AacMsMask mask{};
    mask.present = in.Byte() % 4;
    for (auto& w : mask.words) w = static_cast<uint16_t>(in.Word());
    std::vector<int32_t> l(1024), r(1024);
    std::vector<int16_t> grouped(1024), q(1024);
    for (int i = 0; i < 1024; i += 5) grouped[i] = static_cast<int16_t>(in.Word());
    uint8_t groupLengths[9] = {};
    for (int g = 0; g < 8; ++g) groupLengths[g] = in.Byte() % 9;
    // The order matters: reordering fills q, which inverse quantisation then turns into the left
    // spectrum.
    AacDec_ReorderShortWindows(groupLengths, bands.widths, grouped.data(), q.data());
    AacDec_InverseQuantise(ics[0].grouping, bands.widths, ics[0].codebooks, ics[0].scaleFactors, q.data(), l.data());
    // Mixes raw words into every third line, so joint stereo also meets values that the quantiser
    // would not give. Each step draws two words, the left one first.
    for (int i = 0; i < 1024; i += 3) l[i] ^= in.Word(), r[i] = in.Word();
    uint32_t random = static_cast<uint32_t>(in.Word());
    AacDec_JointStereo(ics, &mask, l.data(), r.data(), &random);
    // The single-channel call: neither a mask nor a right spectrum.
    AacDec_JointStereo(ics, nullptr, l.data(), nullptr, &random);
    // The same random state runs on through all three calls.
    AacDec_NoiseSubstitution(ics[1].grouping, bands.widths, ics[1].codebooks, ics[1].scaleFactors, r.data(), &random);
}

void Filterbank(Source& in) {
    Mpeg4AudioConfig config{};
    const uint8_t pick = in.Byte();
    config.objectType = pick & 1 ? 23 : 2;
    config.frameLengthFlag = (pick >> 1) & 1;
    const int n = AacDec_FrameLength(&config);
    // The overlap holds half a frame and, like the history, is kept across the three frames, so
    // each frame meets what the last one left.
    std::vector<int32_t> overlap(n / 2), work(n), data(n);
    std::vector<int16_t> history(2048);
    AacWindowRecord window{};
    for (int frame = 0; frame < 3; ++frame) {
        // Bits 0-1 are the sequence, bit 2 the shape and bits 3-7 the shift: 45 gives sequence 1,
        // shape 1, shift 5.
        const uint8_t w = in.Byte();
        window.sequence = w & 3;
        window.shape = (w >> 2) & 1;
        // Scales the whole frame down, from full-range words at 0 to just 0 or -1 at 31.
        const int shift = (w >> 3) & 31;
        for (auto& v : data) v = in.Word() >> shift;
        AacDec_Filterbank(&config, data.data(), overlap.data(), work.data(), &window, nullptr, 0);
        AacDec_UpdateLtpHistory(history.data(), data.data(), n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Source in{data + 1, size - 1};
    // Bit 0 picks the band layout and the remaining bits the tool: 5 means long windows and, as 2
    // % 3 is 2, the filterbank, which ignores the bands.
    const bool longWindow = data[0] & 1;
    const AacBandTable bands = longWindow ? mpeg4_test::UniformBands(32, 32, true) : mpeg4_test::UniformBands(8, 16, false);
    switch ((data[0] >> 1) % 3) {
        case 0: Tns(in, bands); break;
        case 1: Stereo(in, bands); break;
        default: Filterbank(in); break;
    }
    return 0;
}
