// Huffman codeword reordering: quantised spectra through the test writer's
// reordering decode back exactly, and ER streams with reordered spectral
// data decode as the same content in plain spectral data; refused lengths,
// overlong priority codewords, cut and garbage data leave the channel
// silent without reading outside the data.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/codecs/mpeg4audio/aac_hcr.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"
#include "tests/support/aac_hcr_writer.h"

using namespace aac_test;

namespace {

// Index 3 is 48 kHz in the MPEG-4 sampling frequency table. It has to agree with the 48000 that
// ErConfig gives the decoder at frame lengths other than 1024, or writer and decoder would work
// with different band tables.
constexpr int kIndex48 = 3;

enum class Books { kEvery, kVirtual, kSigned, kOne, kLarge };

struct HcrCase {
    const char* name;
    int frameLength;  // 1024, or 512 for LD
    int sequence;
    int grouping;
    Books books;
    int maxSfbBelow;  // bands left uncoded at the top
    HcrOptions options;
    bool pulses;
    bool commonWindow = false;  // the pair with a common window, every band M/S
};

// In MPEG-4 audio, object type 17 is error-resilient AAC LC and 23 is error-resilient AAC LD.
int ObjectType(int frameLength) { return frameLength == 1024 ? 17 : 23; }
int SamplingIndex(int frameLength) { return frameLength == 1024 ? kIndex44 : kIndex48; }

// The choice depends only on the pattern, the group and the band, never on the seed. Two channels
// built with the same arguments therefore have identical codebooks, and the pair can share a
// common window.
int CodebookOf(Books books, int g, int b) {
    switch (books) {
        // Runs through 0 to 11 with a different start in each group: group 0 band 11 gives 11,
        // group 1 band 7 gives (5 + 7) % 12 = 0, an uncoded band between coded ones.
        case Books::kEvery: return (g * 5 + b) % 12;
        // A third of the bands stay uncoded and the rest spread over 16-31: in group 0, band 1
        // gets 17, band 3 gets 0 and band 16 gets 16.
        case Books::kVirtual: return (g + b) % 3 == 0 ? 0 : 16 + (g * 3 + b) % 16;
        // In these four codebooks the sign is part of the codeword; the other spectral codebooks
        // append sign bits after it.
        case Books::kSigned: return std::array<int, 4>{1, 2, 5, 6}[(g + b) % 4];
        case Books::kOne: return 1;
        case Books::kLarge: return 11;
    }
    return 0;
}

// Random values within each band's codebook; escapes up to 2047, and
// 8191 now and then with a small partner, so that no codeword passes 49
// bits.
IcsContent MakeContent(const RawBlockWriter& writer, int sequence, int grouping, Books books, int maxSfbBelow,
                       uint32_t seed) {
    std::mt19937 random(seed);
    IcsContent c;
    c.windowSequence = sequence;
    c.grouping = grouping;
    const AacBandOffsets& bands = writer.Bands(c);
    const int groups = GroupCount(c);
    c.maxSfb = bands.count - maxSfbBelow;
    c.globalGain = 110;
    // Both arrays have bands.count entries per group, not maxSfb, so the entry of a band is g *
    // bands.count + b. Bands from maxSfb up keep codebook 0.
    c.codebooks.assign(groups * bands.count, 0);
    c.scaleFactors.assign(groups * bands.count, 0);
    const std::vector<int> lengths = GroupLengths(c);
    // Index of the group's first window, moved on by the group's length at the end of each round.
    // The bands of a group share one codebook and scale factor, but each of its windows gets
    // values of its own.
    int first = 0;
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < c.maxSfb; ++b) {
            const int cb = CodebookOf(books, g, b);
            c.codebooks[g * bands.count + b] = cb;
            c.scaleFactors[g * bands.count + b] = 100 + (b * 3 + g) % 20;
            if (cb == 0) continue;
            const int lav = CodebookShape(cb).lav;
            for (int w = first; w < first + lengths[g]; ++w) {
                for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) {
                    // Uniform over -lav to lav: a lav of 4 takes the remainder by 9, 0 to 8, and
                    // subtracts 4.
                    int v = static_cast<int>(random() % (2 * lav + 1)) - lav;
                    if (lav == 16 && random() % 3 == 0) v = (random() % 2 ? 1 : -1) * (16 + static_cast<int>(random() % 2032));
                    // Codebook 11 codes values in pairs, so the large value may only start at an
                    // even k, and its partner k + 1 is written here and skipped by the extra
                    // increment. The escape of 8191 alone takes 21 bits: eight ones, a zero and 12
                    // bits.
                    if (lav == 16 && k % 2 == 0 && random() % 16 == 0) {
                        v = 8191;
                        c.q[128 * w + k + 1] = 3;
                        c.q[128 * w + k] = v;
                        ++k;
                        continue;
                    }
                    c.q[128 * w + k] = v;
                }
            }
        }
        first += lengths[g];
    }
    return c;
}

// The channel's ICS record as the decoder holds it after section data.
AacIcsRecord IcsOf(const Mpeg4AudioDecState* state, const IcsContent& c) {
    AacIcsRecord ics{};
    const bool shortWindows = c.windowSequence == kEightShort;
    // Points into the decoder's state, so the record must not outlive the decoder, and Init must
    // have run first to set up the bands.
    ics.bands = shortWindows ? &state->shortBands : &state->longBands;
    ics.windowSequence = static_cast<uint8_t>(c.windowSequence);
    ics.maxSfb = static_cast<uint8_t>(c.maxSfb);
    // The seven grouping bits move up by one and the lowest bit is set: 0x7F becomes 0xFF and 0x00
    // becomes 0x01. A long window has the fixed value 128. The inverse quantisation tests pass
    // their grouping in the same form.
    ics.grouping = static_cast<uint8_t>(shortWindows ? c.grouping << 1 | 1 : 128);
    const std::vector<int> lengths = GroupLengths(c);
    ics.numWindowGroups = static_cast<uint8_t>(lengths.size());
    for (size_t g = 0; g < lengths.size(); ++g) ics.groupLength[g] = static_cast<uint8_t>(lengths[g]);
    // A flat copy, which keeps the stride of bands.count entries per group that MakeContent used.
    for (size_t k = 0; k < c.codebooks.size(); ++k) ics.codebooks[k] = static_cast<uint8_t>(c.codebooks[k]);
    return ics;
}

// Section data resilience is on in both variants, so a plain and a reordered configuration differ
// in the spectral data flag alone, and a difference in the output can be put down to the
// reordering.
Mpeg4AudioConfig ErConfig(int frameLength, bool reordered) {
    Mpeg4AudioConfig config = RawConfig(ObjectType(frameLength), frameLength == 1024 ? 44100 : 48000, 2);
    config.frameLengthFlag = frameLength == 480;
    config.sectionDataResilience = 1;
    config.spectralDataResilience = reordered;
    return config;
}

// The decoder's reordering on a payload: result, values, bits read.
struct Decoded {
    int result = -1;
    std::vector<int16_t> values = std::vector<int16_t>(1024, 0);
    int32_t bitsRead = 0;
};
Decoded DecodePayload(const Mpeg4AudioDecState* state, const AacIcsRecord& ics, const std::vector<uint8_t>& bytes,
                      int length, int longest) {
    Decoded d;
    Mpeg4BitReader reader;
    // The reader gets the exact size of the data, so the decoder's check of the bits left works on
    // the true end.
    BitReader_Init(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const int32_t before = BitReader_BitsLeft(&reader);
    AacHcrScratch scratch;
    d.result = AacDec_ReorderedSpectralData(state->spectrumTree, &ics, length, longest, &reader, d.values.data(), &scratch);
    // Consumption is measured as the drop in bits left, so a call that refuses its input and
    // leaves the reader alone gives 0.
    d.bitsRead = before - BitReader_BitsLeft(&reader);
    return d;
}

std::vector<int16_t> Expected(const IcsContent& c, int frameLength) {
    std::vector<int16_t> q(1024, 0);
    // Eight short windows of 128 fill all 1024 values. An LD frame fills 512, and the rest stays
    // zero so that the size equals that of Decoded's values when the vectors are compared.
    const int n = c.windowSequence == kEightShort ? 1024 : frameLength;
    for (int k = 0; k < n; ++k) q[k] = static_cast<int16_t>(c.q[k]);
    return q;
}

struct SlotSpectra {
    std::vector<int32_t> spectrum[2];
};
// Keeps a copy of the spectrum per channel. A later call for the same channel replaces the earlier
// one, so a capture object serves for one decoded unit.
void CaptureTwo(void* data, int32_t domain, int32_t length, int32_t count, int32_t, int32_t channel, void* user) {
    // The channel indexes an array of two, so other channels must be dropped here, before the
    // access.
    if (domain != 0 || channel < 0 || channel > 1) return;
    static_cast<SlotSpectra*>(user)->spectrum[channel].assign(static_cast<int32_t*>(data),
                                                                static_cast<int32_t*>(data) + length * count);
}

// Empty options keep the writer's defaults, and a row that stops before the last field has no
// common window. In the grouping a set bit joins a window to the one before it: 0x7F makes one
// group of eight, 0x00 eight groups of one.
const HcrCase kCases[] = {
    {"long, every codebook, pulses", 1024, kOnlyLong, 0, Books::kEvery, 0, {}, true},
    {"long, common window", 1024, kOnlyLong, 0, Books::kEvery, 1, {}, false, true},
    {"long, wider segments and unused bits", 1024, kOnlyLong, 0, Books::kEvery, 3, {45, 13, -1}, false},
    {"long, longest field 63 limited to 49", 1024, kOnlyLong, 0, Books::kEvery, 0, {63, 0, -1}, false},
    {"long, virtual codebooks 16-31", 1024, kOnlyLong, 0, Books::kVirtual, 0, {}, false},
    {"long, signed codebooks", 1024, kOnlyLong, 0, Books::kSigned, 5, {}, false},
    {"long, codebook 1 only", 1024, kOnlyLong, 0, Books::kOne, 0, {}, false},
    {"short, groups 1 2 1 3 1, every codebook, pulse data", 1024, kEightShort, 0x4D, Books::kEvery, 0, {}, true},
    {"short, common window", 1024, kEightShort, 0x35, Books::kVirtual, 0, {}, false, true},
    {"short, one group, virtual codebooks", 1024, kEightShort, 0x7F, Books::kVirtual, 2, {0, 5, -1}, false},
    {"short, eight groups, escape codebook", 1024, kEightShort, 0x00, Books::kLarge, 0, {}, false},
    {"LD 512, every codebook", 512, kOnlyLong, 0, Books::kEvery, 0, {}, false},
};

// The input of fuzz_aac_hcr for a channel and its payload: kind, max_sfb,
// grouping, the lengths, the codebooks, the data.
std::vector<uint8_t> FuzzInput(const IcsContent& c, int frameLength, const HcrPayload& p) {
    const int kind = frameLength == 512 ? 2 : (c.windowSequence == kEightShort ? 1 : 0);
    // The data length takes two bytes, high byte first: a length of 1000 is stored as 3, 232. The
    // codebooks follow without a count of their own.
    std::vector<uint8_t> input = {static_cast<uint8_t>(kind), static_cast<uint8_t>(c.maxSfb),
                                  static_cast<uint8_t>(c.grouping), static_cast<uint8_t>(p.lengthField >> 8),
                                  static_cast<uint8_t>(p.lengthField), static_cast<uint8_t>(p.longestField)};
    for (int cb : c.codebooks) input.push_back(static_cast<uint8_t>(cb));
    input.insert(input.end(), p.bits.bytes().begin(), p.bits.bytes().end());
    return input;
}

}  // namespace

// The writer's reordering decodes back to the quantised values exactly, and
// a pair of channels with reordered data decodes as the same content in
// plain spectral data: the reader is left right after each channel's data.
TEST(AacHcr, ReorderedSpectraDecodeBackExactly) {
    for (const HcrCase& tc : kCases) {
        SCOPED_TRACE(tc.name);
        // A new writer for each case, as the tools switched on further down stay set on it.
        RawBlockWriter writer(AacSetView(), SamplingIndex(tc.frameLength), tc.frameLength);
        IcsContent a = MakeContent(writer, tc.sequence, tc.grouping, tc.books, tc.maxSfbBelow, 5);
        IcsContent b = MakeContent(writer, tc.sequence, tc.grouping, tc.books, tc.maxSfbBelow, 6);
        // Only the first channel carries pulses. They leave q as it is, so the reordered payload
        // still has to decode to the plain values that Expected copies.
        if (tc.pulses) a.pulses = {2, 3, 5, 4, 2};
        const HcrPayload payload = ReorderSpectralData(AacSetView(), writer.Bands(a), a, tc.options);
        ASSERT_TRUE(payload.ok);
        ASSERT_LE(payload.longest, kAacHcrMaxLongestCodeword);
        EXPECT_GT(payload.segments, 1);
        EXPECT_GT(payload.codewords, payload.segments);  // sets of non-priority codewords exist

        TestDecoder hcrDecoder;
        ASSERT_EQ(hcrDecoder.Init(ErConfig(tc.frameLength, true)), 0);
        // Calls the reordering directly, with the band tables and code trees that Init set up. The
        // state is passed as const, so this decoder has still decoded no unit when it is used
        // again below.
        const Decoded d = DecodePayload(hcrDecoder.state(), IcsOf(hcrDecoder.state(), a), payload.bits.bytes(),
                                        payload.lengthField, payload.longestField);
        EXPECT_EQ(d.result, kAacHcrOk);
        EXPECT_EQ(d.values, Expected(a, tc.frameLength));
        EXPECT_EQ(d.bitsRead, std::min(payload.lengthField, int{kAacHcrMaxLength}));
        // Writes the case as a fuzzing seed only if the variable names a folder. The folder must
        // exist, since a failed open ends the test.
        if (const char* folder = std::getenv("LC_WRITE_FUZZ_SEEDS")) {
            const std::vector<uint8_t> input = FuzzInput(a, tc.frameLength, payload);
            std::string name = tc.name;
            // Makes a file name of the case name: "long, common window" becomes
            // "long__common_window". The cast is needed because isalnum is undefined for negative
            // char values.
            for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
            FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(input.data(), 1, input.size(), f);
            std::fclose(f);
        }

        writer.SetErTools(true, true, false);
        // The last argument is 2 with a common window, which marks all bands as M/S, and 0
        // otherwise.
        writer.ErCpe(0, tc.commonWindow, a, b, tc.commonWindow ? 2 : 0);
        const std::vector<uint8_t> plainUnit = writer.Finish();
        // The only change between the two units: the same pair is written again with its spectral
        // data reordered.
        writer.SetHcr(true, tc.options);
        writer.ErCpe(0, tc.commonWindow, a, b, tc.commonWindow ? 2 : 0);
        const std::vector<uint8_t> hcrUnit = writer.Finish();
        TestDecoder plainDecoder;
        ASSERT_EQ(plainDecoder.Init(ErConfig(tc.frameLength, false)), 0);
        SlotSpectra fromPlain, fromHcr;
        Mpeg4AudioHook plainHook{0, nullptr, 0, 0, CaptureTwo, &fromPlain};
        Mpeg4AudioHook hcrHook{0, nullptr, 0, 0, CaptureTwo, &fromHcr};
        std::vector<int16_t> plainPcm, hcrPcm;
        ASSERT_EQ(plainDecoder.Decode(plainUnit, &plainPcm, &plainHook), 0);
        ASSERT_EQ(hcrDecoder.Decode(hcrUnit, &hcrPcm, &hcrHook), 0);
        EXPECT_EQ(fromHcr.spectrum[0], fromPlain.spectrum[0]);
        EXPECT_EQ(fromHcr.spectrum[1], fromPlain.spectrum[1]);
        // Both decoders are at their first unit, so no earlier overlap can make the output differ.
        EXPECT_EQ(hcrPcm, plainPcm);
        EXPECT_EQ(hcrDecoder.info.bytesConsumed, static_cast<int32_t>(hcrUnit.size()));
        // Two silent channels would also compare equal, so the content must be shown to be there.
        // The second channel is the one counted because it decodes only if the reader stood right
        // after the first channel's reordered data.
        int loud = 0;
        for (int32_t v : fromHcr.spectrum[1]) loud += v != 0;
        EXPECT_GT(loud, 100);
    }
}

namespace {

// True for an empty vector too, so a caller must check the size where missing output would matter.
bool AllZero(const std::vector<int16_t>& v) {
    for (int16_t x : v) {
        if (x != 0) return false;
    }
    return true;
}

}  // namespace

// Lengths the decoder refuses leave the reader where it was; data that do
// not decode leave the reader past them; either way the channel is
// silent. Garbage data of every kind end inside the data's bits.
TEST(AacHcr, RefusedLengthsAndBadDataLeaveTheChannelSilent) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    IcsContent c = MakeContent(writer, kOnlyLong, 0, Books::kEvery, 0, 5);
    // The first codeword in priority order (the lowest escape-codebook
    // pair) made long.
    for (int b = 0; b < c.maxSfb; ++b) {
        // With one group the codebooks run 0, 1, 2 and so on, so this stops at band 11, the first
        // with codebook 11.
        if (c.codebooks[b] != 11) continue;
        c.q[writer.Bands(c).offsets[b]] = 8191;
        c.q[writer.Bands(c).offsets[b] + 1] = 3;
        break;
    }
    const HcrPayload p = ReorderSpectralData(AacSetView(), writer.Bands(c), c, {});
    ASSERT_TRUE(p.ok);
    // The escape of 8191 takes 21 bits before the codeword and signs are added. The overrun row
    // below depends on this codeword being long, as it declares a longest codeword one bit
    // shorter.
    ASSERT_GT(p.lengths[0], 21);
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(ErConfig(1024, true)), 0);
    const int len = p.lengthField, longest = p.longest;
    const std::vector<uint8_t>& all = p.bits.bytes();
    const std::vector<uint8_t> half(all.begin(), all.begin() + all.size() / 2);
    // Refused rows expect 0 bits read, while rows that fail during decoding still expect the full
    // length to be consumed. A longest codeword of 1 cuts the data into segments of one bit, far
    // more segments than there are codewords.
    const struct {
        const char* name;
        int length, longest, maxSfb;
        const std::vector<uint8_t>* bytes;
        int result;
        int bitsRead;
    } cases[] = {
        {"longest codeword 0", len, 0, c.maxSfb, &all, kAacHcrRefused, 0},
        {"length below the longest codeword", longest - 1, longest, c.maxSfb, &all, kAacHcrRefused, 0},
        {"length 0", 0, longest, c.maxSfb, &all, kAacHcrRefused, 0},
        {"max_sfb 0", len, longest, 0, &all, kAacHcrRefused, 0},
        {"fewer bits left than the length", len, longest, c.maxSfb, &half, kAacHcrRefused, 0},
        {"first priority codeword past its segment", len, p.lengths[0] - 1, c.maxSfb, &all, kAacHcrPcwOverrun, len},
        {"more segments than codewords", len, 1, c.maxSfb, &all, kAacHcrTooFewCodewords, len},
        {"the whole data", len, longest, c.maxSfb, &all, kAacHcrOk, len},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Built anew for each row, because the next line overwrites max_sfb.
        AacIcsRecord ics = IcsOf(decoder.state(), c);
        ics.maxSfb = static_cast<uint8_t>(tc.maxSfb);
        const Decoded d = DecodePayload(decoder.state(), ics, *tc.bytes, tc.length, tc.longest);
        EXPECT_EQ(d.result, tc.result);
        EXPECT_EQ(d.bitsRead, tc.bitsRead);
        // Checks both directions: a failure must leave no value behind, and the good row must give
        // some.
        EXPECT_EQ(AllZero(d.values), d.result != kAacHcrOk);
    }

    // Random bits as data: exact-size buffers, so a read outside them shows
    // under the address sanitizer.
    std::mt19937 random(3);
    int failed = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> garbage(1 + random() % 700);
        for (auto& b : garbage) b = static_cast<uint8_t>(random());
        const int bits = static_cast<int>(8 * garbage.size());
        // From 0 up to all bits of the buffer, so no refusal here comes from a length beyond the
        // data. At most 700 bytes are 5600 bits, under the limit of 12288, so an accepted length
        // is read in full.
        const int length = static_cast<int>(random() % (bits + 1));
        // Goes up to 63 and so covers values above the limit of 49 as well.
        const int longestField = 1 + static_cast<int>(random() % 63);
        const Decoded d = DecodePayload(decoder.state(), IcsOf(decoder.state(), c), garbage, length, longestField);
        if (d.result == kAacHcrRefused) {
            EXPECT_EQ(d.bitsRead, 0);
            continue;
        }
        EXPECT_EQ(d.bitsRead, length);
        // Random bits may happen to decode; the values are then left unchecked.
        if (d.result != kAacHcrOk) {
            ++failed;
            EXPECT_TRUE(AllZero(d.values));
        }
    }
    // Makes sure that the trials reach the failure path often enough, and are not mostly refused
    // at the start.
    EXPECT_GT(failed, 100);
}

// A length past 12288 bits reads 12288 of them, and a longest codeword
// past 49 bits makes segments of 49: a short-window channel of escape
// codewords with its data filled up to 12288 bits decodes exactly.
TEST(AacHcr, LengthsAreLimitedTo12288And49Bits) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    const IcsContent c = MakeContent(writer, kEightShort, 0x00, Books::kLarge, 0, 5);
    // A first pass without padding, only to learn how long the data are. The second pass fills the
    // difference up to 12288 bits.
    const HcrPayload plain = ReorderSpectralData(AacSetView(), writer.Bands(c), c, {});
    ASSERT_TRUE(plain.ok);
    ASSERT_LT(plain.lengthField, kAacHcrMaxLength);
    HcrOptions options;
    options.longestField = 63;
    options.padBits = kAacHcrMaxLength - plain.lengthField;
    // 16383 is the largest value of a 14-bit field, as 63 is of a 6-bit one.
    options.lengthField = 16383;
    const HcrPayload p = ReorderSpectralData(AacSetView(), writer.Bands(c), c, options);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.bits.bits(), static_cast<size_t>(kAacHcrMaxLength));
    std::vector<uint8_t> bytes = p.bits.bytes();
    // With this byte 12296 bits are left, still fewer than the declared 16383. The length must
    // therefore be limited before it is compared with the bits left, or the call would be refused.
    bytes.push_back(0xA5);  // what follows the data
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(ErConfig(1024, true)), 0);
    const Decoded d = DecodePayload(decoder.state(), IcsOf(decoder.state(), c), bytes, 16383, 63);
    EXPECT_EQ(d.result, kAacHcrOk);
    EXPECT_EQ(d.bitsRead, kAacHcrMaxLength);
    EXPECT_EQ(d.values, Expected(c, 1024));
}

// Through the decoder: a unit cut inside the reordered data decodes with
// the channel silent (not reported); the whole unit then decodes.
TEST(AacHcr, CutUnitGivesASilentChannel) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    const IcsContent c = MakeContent(writer, kOnlyLong, 0, Books::kEvery, 0, 9);
    writer.SetErTools(true, true, false);
    writer.SetHcr(true);
    writer.ErSce(0, c);
    const std::vector<uint8_t> unit = writer.Finish();
    const std::vector<uint8_t> cut(unit.begin(), unit.begin() + unit.size() / 2);
    Mpeg4AudioConfig config = ErConfig(1024, true);
    // ErConfig describes a pair, but the unit holds a single channel element.
    config.channelConfig = 1;
    config.maxOutputChannels = 1;
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(config), 0);
    std::vector<int16_t> pcm;
    ASSERT_EQ(decoder.Decode(cut, &pcm), 0);
    // Must come before the silence check, which an empty vector would pass.
    ASSERT_EQ(pcm.size(), 1024u);
    EXPECT_TRUE(AllZero(pcm));
    // The same decoder goes on, so this also shows that the failed unit leaves nothing behind that
    // blocks the next one.
    ASSERT_EQ(decoder.Decode(unit, &pcm), 0);
    EXPECT_FALSE(AllZero(pcm));
}
