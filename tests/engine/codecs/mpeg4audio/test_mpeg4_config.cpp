// AudioSpecificConfig, program config element and ADIF readers on
// configurations built bit by bit.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4_config.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_test_writer.h"

namespace {

using mpeg4_test::BitWriter;
using mpeg4_test::WriteAacConfig;
using mpeg4_test::WriteProgramConfig;

// Feeds bit-built headers to the configuration readers and checks both the numeric result and the
// fields they fill in. The AudioSpecificConfig cases are a table of writer, expected result and
// optional check, run through ParseAsc, which passes the record's exact size. The program config
// element is tested alone, inside such a configuration, and inside ADIF headers made by
// AdifHeader. A result of 0 means success for the configuration and header readers, whereas
// Mpeg4ReadProgramConfig returns a channel count and uses 0 for refusal.
int ParseAsc(const BitWriter& w, Mpeg4AudioConfig* c) {
    return Mpeg4AudioDec_ParseAudioSpecificConfig(w.bytes().data(), static_cast<uint32_t>(w.bytes().size()), c,
                                                  sizeof *c);
}

// One configuration and what parsing it must give. Refused cases leave check empty, and only their
// result code is compared.
struct AscCase {
    const char* name;
    std::function<void(BitWriter&)> write;
    int result;
    std::function<void(const Mpeg4AudioConfig&)> check;
};

TEST(Mpeg4AudioSpecificConfig, ReadsAndRefuses) {
    const AscCase cases[] = {
        {"LC 44100 stereo", [](BitWriter& w) { WriteAacConfig(w, 2, 4, 2); }, 0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.objectType, 2);
             EXPECT_EQ(c.sampleRate, 44100u);
             EXPECT_EQ(c.channelConfig, 2);
             EXPECT_EQ(c.maxOutputChannels, 2);
             EXPECT_EQ(c.transportType, kMpeg4TransportRaw);  // raw access units, ready for Init
             EXPECT_EQ(c.adtsFixedHeader, 0u);
         }},
        {"LC 960-sample frames", [](BitWriter& w) { w.Put(2, 5).Put(3, 4).Put(1, 4).Put(1, 1).Put(0, 2); }, 9, {}},
        {"ER AAC LD 480 with resilience flags",
         [](BitWriter& w) {
             // The fourth field is frameLengthFlag: set, it is accepted for type 23 but gives
             // result 9 for LC in the case above. The last bit is the extension flag, which brings
             // in the resilience bits on the next line.
             w.Put(23, 5).Put(3, 4).Put(1, 4).Put(1, 1).Put(0, 1).Put(1, 1);
             w.Put(1, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(2, 2);  // flags, extensionFlag3, epConfig
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.objectType, 23);
             EXPECT_EQ(c.frameLengthFlag, 1);
             EXPECT_EQ(c.sectionDataResilience, 1);
             EXPECT_EQ(c.scaleFactorDataResilience, 0);
             EXPECT_EQ(c.spectralDataResilience, 1);
             EXPECT_EQ(c.epConfig, 2);
         }},
        {"ER AAC LD extensionFlag3 set",
         [](BitWriter& w) { w.Put(23, 5).Put(3, 4).Put(1, 4).Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 3).Put(1, 1); },
         10,
         {}},
        {"ER BSAC extension fields",
         [](BitWriter& w) {
             // The extension flag ending this line brings a 5-bit sub-frame count and an 11-bit
             // layer length for type 22, in place of the three resilience flags that type 23
             // carries.
             w.Put(22, 5).Put(6, 4).Put(2, 4).Put(0, 1).Put(0, 1).Put(1, 1);
             w.Put(9, 5).Put(1234, 11).Put(0, 1).Put(0, 2);
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.bsacNumOfSubFrame, 9);
             EXPECT_EQ(c.bsacLayerLength, 1234u);
         }},
        {"SBR 22050 to 44100", [](BitWriter& w) { w.Put(5, 5).Put(7, 4).Put(2, 4).Put(4, 4).Put(2, 5).Put(0, 3); }, 0,
         [](const Mpeg4AudioConfig& c) {
             // Type 5 is only the outer signal; the reported type is the one written after the
             // extension rate index.
             EXPECT_EQ(c.objectType, 2);
             // The core rate (index 7) is kept, not the 44100 of the extension index.
             EXPECT_EQ(c.sampleRate, 22050u);
             EXPECT_EQ(c.sbrPresent, 1);
             EXPECT_EQ(c.downsampledSbr, 0);
         }},
        {"downsampled SBR 22050", [](BitWriter& w) { w.Put(29, 5).Put(7, 4).Put(1, 4).Put(7, 4).Put(2, 5).Put(0, 3); },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.sbrPresent, 1);
             // The extension index equals the core index, 7, so SBR adds no rate doubling. Type 29
             // signals SBR just as type 5 does.
             EXPECT_EQ(c.downsampledSbr, 1);
         }},
        {"explicit rate", [](BitWriter& w) { w.Put(2, 5).Put(15, 4).Put(37800, 24).Put(1, 4).Put(0, 3); }, 0,
         [](const Mpeg4AudioConfig& c) { EXPECT_EQ(c.sampleRate, 37800u); }},
        {"rate index 12", [](BitWriter& w) { WriteAacConfig(w, 2, 12, 1); }, 0,
         [](const Mpeg4AudioConfig& c) { EXPECT_EQ(c.sampleRate, 7350u); }},
        {"rate index 13", [](BitWriter& w) { WriteAacConfig(w, 2, 13, 1); }, 11, {}},
        {"rate index 14", [](BitWriter& w) { WriteAacConfig(w, 2, 14, 1); }, 11, {}},
        {"SBR extension index 13",
         [](BitWriter& w) { w.Put(5, 5).Put(7, 4).Put(2, 4).Put(13, 4).Put(2, 5).Put(0, 3); },
         11,
         {}},
        {"object type 12", [](BitWriter& w) { WriteAacConfig(w, 12, 4, 2); }, 9, {}},
        {"object type 31", [](BitWriter& w) { WriteAacConfig(w, 31, 4, 2); }, 9, {}},
        {"SBR over type 12", [](BitWriter& w) { w.Put(5, 5).Put(7, 4).Put(2, 4).Put(4, 4).Put(12, 5); }, 9, {}},
        {"program config element",
         [](BitWriter& w) {
             // Channel configuration 0 means that a program config element follows and describes
             // the layout.
             WriteAacConfig(w, 1, 4, 0);
             WriteProgramConfig(w, 1, 3, 1, 1, 0, 2);
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.objectType, 2);  // the element's LC over the configuration's Main
             // The element's rate index, 3, also overrides the configuration's 44100.
             EXPECT_EQ(c.sampleRate, 48000u);
             // One single element and one pair in front make 1 + 2 = 3 channels.
             EXPECT_EQ(c.channelConfig, 3);
             EXPECT_EQ(c.pcePresent, 1);
             EXPECT_EQ(c.pce.numFront, 2);
             // The top bit of the five marks a channel pair and the low four are its tag, so 0x10
             // is a pair with tag 0.
             EXPECT_EQ(c.pce.front[1], 0x10);
             EXPECT_EQ(c.maxOutputChannels, 3);
         }},
        {"program config element at index 12",
         [](BitWriter& w) {
             WriteAacConfig(w, 2, 4, 0);
             // Index 12 is refused inside the element, although the configuration's own rate field
             // accepts it as 7350 Hz.
             WriteProgramConfig(w, 1, 12, 1, 0, 0);
         },
         11,
         {}},
        {"HVXC extension on type 9",
         [](BitWriter& w) { w.Put(9, 5).Put(11, 4).Put(1, 4).Put(1, 1).Put(1, 1).Put(2, 2).Put(1, 1).Put(1, 1); },
         11,
         {}},
        {"ER HVXC extension",
         [](BitWriter& w) {
             // After the base-layer bit come the variable mode, a 2-bit rate mode, the extension
             // flag and the scalable bit, then epConfig. The same extension flag on type 9 is
             // refused with 11.
             w.Put(25, 5).Put(11, 4).Put(1, 4).Put(1, 1).Put(1, 1).Put(2, 2).Put(1, 1).Put(1, 1).Put(1, 2);
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.isBaseLayer, 1);
             EXPECT_EQ(c.hvxc.hvxcVarMode, 1);
             EXPECT_EQ(c.hvxc.hvxcRateMode, 2);
             EXPECT_EQ(c.hvxc.hvxcVarScalable, 1);
             EXPECT_EQ(c.epConfig, 1);
         }},
        {"parametric, switched",
         [](BitWriter& w) {
             // Mode 2 in the last field means switched coding, so both the HVXC and the HILN
             // fields follow, in that order.
             w.Put(27, 5).Put(11, 4).Put(1, 4).Put(1, 1).Put(2, 2);
             w.Put(0, 1).Put(1, 2).Put(0, 1);                                               // HVXC fields
             w.Put(1, 1).Put(40, 8).Put(5, 4).Put(3000, 12).Put(2, 2).Put(0, 1).Put(0, 2);  // HILN, extension, epConfig
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.para.paraMode, 2);
             EXPECT_EQ(c.hvxc.hvxcRateMode, 1);
             EXPECT_EQ(c.para.HILNquantMode, 1);
             EXPECT_EQ(c.para.HILNmaxNumLine, 40);
             EXPECT_EQ(c.para.HILNsampleRateCode, 5);
             EXPECT_EQ(c.para.HILNframeLength, 3000u);
             EXPECT_EQ(c.para.HILNcontMode, 2);
         }},
        {"parametric extension flag",
         [](BitWriter& w) { w.Put(26, 5).Put(11, 4).Put(1, 4).Put(1, 1).Put(0, 2).Put(0, 4).Put(1, 1); },
         10,
         {}},
        {"HILN enhancement layer",
         [](BitWriter& w) { w.Put(26, 5).Put(11, 4).Put(1, 4).Put(0, 1).Put(1, 1).Put(3, 2).Put(0, 2); }, 0,
         [](const Mpeg4AudioConfig& c) {
             // With the base-layer bit clear, an enhancement flag and a 2-bit quantiser mode
             // replace the whole base description.
             EXPECT_EQ(c.isBaseLayer, 0);
             EXPECT_EQ(c.para.HILNenhaLayer, 1);
             EXPECT_EQ(c.para.HILNenhaQuantMode, 3);
         }},
        {"CELP multi-pulse",
         [](BitWriter& w) {
             // The bits after the base-layer flag are excitation mode 0, sample rate mode 0 and
             // fine rate control 1. Excitation mode 0 selects the 5-bit multi-pulse configuration,
             // followed by the layer count and the bandwidth flag.
             w.Put(8, 5).Put(11, 4).Put(1, 4).Put(1, 1).Put(0, 1).Put(0, 1).Put(1, 1).Put(22, 5).Put(2, 2).Put(1, 1);
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.celp.excitationMode, 0);
             EXPECT_EQ(c.celp.fineRateControl, 1);
             EXPECT_EQ(c.celp.mpeConfiguration, 22);
             EXPECT_EQ(c.celp.numEnhLayers, 2);
             EXPECT_EQ(c.celp.bandwidthScalabilityMode, 1);
         }},
        {"ER CELP regular pulse",
         [](BitWriter& w) {
             // Type 24 has a silence compression bit after fine rate control, which type 8 lacks.
             // Excitation mode 1 then selects a 3-bit regular pulse configuration in place of the
             // 5-bit one.
             w.Put(24, 5).Put(8, 4).Put(1, 4).Put(1, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(1, 1).Put(5, 3).Put(0, 2);
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.celp.excitationMode, 1);
             EXPECT_EQ(c.celp.sampleRateMode, 1);
             EXPECT_EQ(c.celp.silenceCompression, 1);
             EXPECT_EQ(c.celp.rpeConfiguration, 5);
         }},
        {"CELP bandwidth layer", [](BitWriter& w) { w.Put(8, 5).Put(8, 4).Put(1, 4).Put(0, 1).Put(1, 1).Put(3, 2); }, 0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.celp.isBwsLayer, 1);
             EXPECT_EQ(c.celp.bwsConfiguration, 3);
         }},
        {"cut short", [](BitWriter& w) { w.Put(2, 5).Put(4, 3); }, 11, {}},
        {"backward-compatible SBR",
         [](BitWriter& w) {
             WriteAacConfig(w, 2, 6, 2);
             // An 11-bit sync word after a complete LC configuration announces the extension: type
             // 5, the SBR flag, then rate index 3. The base fields keep their values, so the rate
             // stays 24000.
             w.Put(0x2B7, 11).Put(5, 5).Put(1, 1).Put(3, 4);
         },
         0,
         [](const Mpeg4AudioConfig& c) {
             EXPECT_EQ(c.sampleRate, 24000u);
             EXPECT_EQ(c.sbrPresent, 1);
             EXPECT_EQ(c.downsampledSbr, 0);
         }},
        {"backward-compatible SBR, same rate",
         [](BitWriter& w) {
             WriteAacConfig(w, 2, 6, 2);
             // Index 6 repeats the base rate, which marks SBR as downsampled.
             w.Put(0x2B7, 11).Put(5, 5).Put(1, 1).Put(6, 4);
         },
         0, [](const Mpeg4AudioConfig& c) { EXPECT_EQ(c.downsampledSbr, 1); }},
        {"backward-compatible SBR at a reserved index",
         [](BitWriter& w) {
             WriteAacConfig(w, 2, 6, 2);
             // A reserved index in this trailing extension only drops SBR and the parse still
             // succeeds; in the explicit form above, a reserved index gives result 11.
             w.Put(0x2B7, 11).Put(5, 5).Put(1, 1).Put(14, 4);
         },
         0, [](const Mpeg4AudioConfig& c) { EXPECT_EQ(c.sbrPresent, 0); }},
        {"backward-compatible SBR flag clear",
         [](BitWriter& w) {
             WriteAacConfig(w, 2, 6, 2);
             // With the flag clear, the rate bits after it have no effect.
             w.Put(0x2B7, 11).Put(5, 5).Put(0, 1).Put(3, 4);
         },
         0, [](const Mpeg4AudioConfig& c) { EXPECT_EQ(c.sbrPresent, 0); }},
    };
    for (const AscCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.write(w);
        Mpeg4AudioConfig config;
        // Fills the record with a nonzero pattern, so a field expected to be 0 passes only if the
        // parser wrote it.
        std::memset(&config, 0xA5, sizeof config);
        // Stops the whole test on a mismatch, since the checks below would read a record that may
        // not have been filled.
        ASSERT_EQ(ParseAsc(w, &config), c.result);
        // Calling an empty std::function throws, so refused cases must skip this.
        if (c.check) c.check(config);
    }
}

TEST(Mpeg4AudioSpecificConfig, RecordArguments) {
    BitWriter w;
    WriteAacConfig(w, 2, 4, 2);
    Mpeg4AudioConfig config;
    // A size one byte short gives 2, while a null record or null data gives 1.
    EXPECT_EQ(Mpeg4AudioDec_ParseAudioSpecificConfig(w.bytes().data(), 2, &config, sizeof config - 1), 2);
    EXPECT_EQ(Mpeg4AudioDec_ParseAudioSpecificConfig(w.bytes().data(), 2, nullptr, sizeof config), 1);
    EXPECT_EQ(Mpeg4AudioDec_ParseAudioSpecificConfig(nullptr, 2, &config, sizeof config), 1);
    typedef int (*Reader)(const uint8_t*, uint32_t, Mpeg4AudioConfig*, uint32_t);
    // The bytes are an AudioSpecificConfig, not a stream in these formats, yet the expected result
    // is 2. The size check therefore has to come before any look at the data, and a size that is
    // too large is refused like one that is too small.
    for (Reader read :
         {Mpeg4AudioDec_ParseAdif, Mpeg4AudioDec_ParseAdts, Mpeg4AudioDec_ParseLoas, Mpeg4AudioDec_ParseStreamHeader})
        EXPECT_EQ(read(w.bytes().data(), 2, &config, sizeof config + 4), 2);
}

TEST(Mpeg4ProgramConfig, ElementsCountsAndAlignment) {
    // Behind a 3-bit element id, as in a raw data block, with every list and
    // mixdown field; the comment ends on the byte boundary.
    for (int comment : {0, 5}) {
        BitWriter full;
        // Element id, tag, profile 3 and rate index 8.
        full.Put(5, 3).Put(7, 4).Put(3, 2).Put(8, 4);
        // Counts for front, side, back, LFE, associated data and coupling elements; the LFE count
        // has 2 bits and the associated data count 3.
        full.Put(1, 4).Put(1, 4).Put(1, 4).Put(2, 2).Put(1, 3).Put(1, 4);
        // Each mixdown field has a presence bit before its value. The matrix index has 2 bits and
        // is followed by the surround flag.
        full.Put(1, 1).Put(3, 4).Put(1, 1).Put(4, 4).Put(1, 1).Put(2, 2).Put(1, 1);
        // Front, side, back and coupling entries take 5 bits, LFE and associated data entries 4.
        full.Put(0x11, 5).Put(0x02, 5).Put(0x13, 5).Put(5, 4).Put(6, 4).Put(9, 4).Put(0x1A, 5);
        // The fields so far total 80 bits from the start of the buffer, already a byte boundary.
        // Counted from the tag they total 77, so a reader that aligned to the element's own start
        // would skip three bits too many.
        full.Align().Put(comment, 8);
        for (int i = 0; i < comment; ++i) full.Put('x', 8);
        full.Put(0xC3, 8);  // what follows the element
        Mpeg4BitReader r;
        BitReader_Init(&r, full.bytes().data(), static_cast<uint32_t>(full.bytes().size()));
        ASSERT_EQ(BitReader_GetBits(&r, 3), 5u);
        Mpeg4ProgramConfig p;
        // Front pair, side single, back pair and two LFEs make 7 channels. Associated data and
        // coupling elements add none.
        ASSERT_EQ(Mpeg4ReadProgramConfig(&r, &p), 2 + 1 + 2 + 2);
        // The object type is the 2-bit profile plus one.
        EXPECT_EQ(p.objectType, 4);
        EXPECT_EQ(p.samplingIndex, 8);
        const Mpeg4ProgramElements& e = p.elements;
        EXPECT_EQ(e.numFront, 1);
        EXPECT_EQ(e.front[0], 0x11);
        EXPECT_EQ(e.side[0], 0x02);
        EXPECT_EQ(e.back[0], 0x13);
        EXPECT_EQ(e.numLfe, 2);
        EXPECT_EQ(e.lfe[1], 6);
        EXPECT_EQ(e.assocData[0], 9);
        EXPECT_EQ(e.coupling[0], 0x1A);
        EXPECT_EQ(e.monoMixdownElement, 3);
        EXPECT_EQ(e.stereoMixdownElement, 4);
        EXPECT_EQ(e.matrixMixdownIndex, 2);
        EXPECT_EQ(e.pseudoSurround, 1);
        // Checks that the comment was skipped by its length, including a length of zero.
        EXPECT_EQ(BitReader_GetBits(&r, 8), 0xC3u) << "comment " << comment;
    }
    for (int index : {12, 13, 15}) {
        BitWriter w;
        WriteProgramConfig(w, 1, index, 1, 0, 0);
        Mpeg4BitReader r;
        BitReader_Init(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
        Mpeg4ProgramConfig p;
        EXPECT_EQ(Mpeg4ReadProgramConfig(&r, &p), 0) << index;
    }
}

// Builds a byte-aligned ADIF header. Elements must be 1 to 16, because the count is stored minus
// one in 4 bits. badElement is the zero-based position of an element given rate index 12, and -1
// means none.
std::vector<uint8_t> AdifHeader(bool copyright, bool variableRate, int elements, int badElement = -1) {
    BitWriter w;
    w.Put(0x41444946, 32).Put(copyright, 1);
    if (copyright) w.Put(0x123456, 24).Put(0x789ABC, 24).Put(0xDEF012, 24);
    w.Put(0, 2).Put(variableRate, 1).Put(128000, 23).Put(elements - 1, 4);
    for (int i = 0; i < elements; ++i) {
        // The 20-bit buffer fullness precedes each element only in constant-rate streams, so the
        // variable-rate cases shift everything after the count.
        if (!variableRate) w.Put(0x12345, 20);
        // Rate and layout vary with position, so a reader taking values from the wrong element is
        // noticed: element 0 has index 5 and two pairs (1 + 4 = 5 channels), element 1 has index 6
        // and one pair (3 channels).
        WriteProgramConfig(w, 1, i == badElement ? 12 : 5 + i, 1, 2 - i % 2, 0, 3);
    }
    w.Align();
    return w.bytes();
}

TEST(Mpeg4Adif, HeaderFirstElementAndLength) {
    const struct {
        bool copyright, variableRate;
        int elements;
    } cases[] = {{false, false, 1}, {true, false, 2}, {true, true, 3}, {false, true, 2}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = AdifHeader(c.copyright, c.variableRate, c.elements);
        const uint32_t header = static_cast<uint32_t>(bytes.size());
        // Makes the buffer longer than the header, so headerLength cannot simply be the buffer
        // size.
        bytes.insert(bytes.end(), 40, 0x5A);  // the raw data that follows
        Mpeg4AudioConfig config;
        ASSERT_EQ(Mpeg4AudioDec_ParseAdif(bytes.data(), static_cast<uint32_t>(bytes.size()), &config, sizeof config),
                  0);
        EXPECT_EQ(config.transportType, kMpeg4TransportAdif);
        EXPECT_EQ(config.headerLength, header);
        EXPECT_EQ(config.objectType, 2);
        EXPECT_EQ(config.sampleRate, 32000u);
        EXPECT_EQ(config.channelConfig, 5);
        EXPECT_EQ(config.maxOutputChannels, 5);
        EXPECT_EQ(config.pcePresent, 1);
        // The general entry point has to recognise ADIF from the bytes themselves.
        EXPECT_EQ(
            Mpeg4AudioDec_ParseStreamHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), &config, sizeof config),
            0);
        EXPECT_EQ(config.transportType, kMpeg4TransportAdif);
    }
    Mpeg4AudioConfig config;
    // The bad element is the second of three: later elements are still validated, although the
    // reported values come from the first.
    const std::vector<uint8_t> bad = AdifHeader(false, false, 3, 1);
    EXPECT_EQ(Mpeg4AudioDec_ParseAdif(bad.data(), static_cast<uint32_t>(bad.size()), &config, sizeof config), 6);
    std::vector<uint8_t> noId = AdifHeader(false, false, 1);
    // Changes the identifier to "ADIG", which gives 15 rather than the code for a truncated or
    // invalid header.
    noId[3] = 'G';
    EXPECT_EQ(Mpeg4AudioDec_ParseAdif(noId.data(), static_cast<uint32_t>(noId.size()), &config, sizeof config), 15);
    const std::vector<uint8_t> whole = AdifHeader(true, false, 2);
    // Losing the last three bytes cuts into the second element, so running out of data gives 11
    // even though the first element is complete.
    EXPECT_EQ(Mpeg4AudioDec_ParseAdif(whole.data(), static_cast<uint32_t>(whole.size() - 3), &config, sizeof config),
              11);
}

}  // namespace
