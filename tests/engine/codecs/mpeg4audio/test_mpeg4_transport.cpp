// ADTS and LOAS/LATM headers built bit by bit: the searches, their
// confirmation rules, and the StreamMuxConfig and AudioMuxElement readers.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4_transport.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_test_writer.h"

namespace {

using mpeg4_test::AdtsFrame;
using mpeg4_test::BitWriter;
using mpeg4_test::Join;
using mpeg4_test::LatmValue;
using mpeg4_test::LoasFrame;
using mpeg4_test::WriteAacConfig;
using mpeg4_test::WriteAdtsHeader;
using mpeg4_test::WriteProgramConfig;

// Lets the ADTS, LOAS and general parsers, which share one signature, run from the same tables.
// The last argument tells the parser the size of the caller's struct.
int Parse(int (*read)(const uint8_t*, uint32_t, Mpeg4AudioConfig*, uint32_t), const std::vector<uint8_t>& bytes,
          Mpeg4AudioConfig* config) {
    return read(bytes.data(), static_cast<uint32_t>(bytes.size()), config, sizeof *config);
}

TEST(Mpeg4Adts, HeaderSearchAndConfirmation) {
    // The false header at byte 1 announces 0x02 << 3 = 16 bytes, so its successor would have to
    // stand at byte 17. That falls inside the payload of the frame joined after it, and the search
    // must go on to the real header at byte 9.
    const std::vector<uint8_t> garbage = {0x00, 0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x13};  // a false sync
    // The arguments are profile, sampling index, channel configuration and payload size. The two
    // frames differ in length, 37 and 48 bytes, and still confirm each other, because the length
    // is not part of the header fields that must agree.
    const std::vector<uint8_t> lc = AdtsFrame(1, 3, 2, 30), other = AdtsFrame(1, 3, 2, 41);
    // A header at the first byte is accepted without a successor, while one found further in needs
    // a matching header after its frame. That is why the same lone frame passes without the
    // garbage and fails behind it. offset is the byte position of the header, or -1 when none is
    // accepted.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
        int32_t offset;
    } cases[] = {
        {"one frame at the first byte", lc, 0, 0},
        {"two frames", Join({lc, other}), 0, 0},
        {"garbage, then two frames", Join({garbage, lc, other}), 0, int32_t(garbage.size())},
        {"garbage, then one frame", Join({garbage, lc}), 6, -1},
        {"frame cut inside its header", std::vector<uint8_t>(lc.begin(), lc.begin() + 6), 6, -1},
        {"next header differs", Join({garbage, lc, AdtsFrame(1, 4, 2, 30)}), 6, -1},
        {"layer not 0", Join({{0xFF, 0xF3}, std::vector<uint8_t>(lc.begin() + 2, lc.end())}), 6, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg4AudioConfig config;
        ASSERT_EQ(Parse(Mpeg4AudioDec_ParseAdts, c.bytes, &config), c.result);
        Mpeg4BitReader r;
        BitReader_Init(&r, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        Mpeg4AdtsHeader header;
        // Checked before the early exit below, so refused inputs must also give -1 from the bare
        // search.
        EXPECT_EQ(Mpeg4FindAdtsHeader(&r, &header), c.offset);
        if (c.result) continue;
        EXPECT_EQ(config.transportType, kMpeg4TransportAdts);
        EXPECT_EQ(config.objectType, 2);
        EXPECT_EQ(config.sampleRate, 48000u);
        EXPECT_EQ(config.channelConfig, 2);
        EXPECT_EQ(config.maxOutputChannels, 2);
        // The 28 bits of the fixed header: two whole bytes, the third byte and the upper half of
        // the fourth. Mpeg4FollowTransport later works from a state that keeps this value.
        EXPECT_EQ(config.adtsFixedHeader, 0xFFF1 << 12 | (lc[2] << 4) | (lc[3] >> 4));
        EXPECT_EQ(header.frameLength, 37);
        // The search leaves the reader just behind the 7 header bytes. For garbage and two frames
        // that is 94 - 9 - 7 = 78 bytes, or 624 bits.
        EXPECT_EQ(BitReader_BitsLeft(&r), 8 * int32_t(c.bytes.size() - c.offset - 7));
    }
}

TEST(Mpeg4Adts, CrcBlockPositionsAndProgramConfig) {
    for (int protectionAbsent : {1, 0}) {
        for (int blocks : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "protection_absent " << protectionAbsent << " blocks " << blocks);
            // Channel configuration 0 with a program config element first in the block.
            BitWriter payload;
            // The length is written as 0 for now, since the frame's size is known only once the
            // program config element is in place.
            WriteAdtsHeader(payload, 0, 8, 0, 0, protectionAbsent, blocks);
            // With CRCs the header grows by a 16-bit position for each block after the first and a
            // 16-bit check: 9 bytes for one block, 13 for three. Taking start from the writer
            // covers both layouts.
            const size_t start = payload.bits();
            // Element id 5 announces a program config element, and id 7 below ends the block.
            payload.Put(5, 3);
            WriteProgramConfig(payload, 0, 8, 1, 2, 1, 4, start);
            payload.Put(7, 3).Align();
            std::vector<uint8_t> frame = payload.bytes();
            // Fills in the 13-bit length. The OR works because these bits were written as 0; byte
            // 5 keeps its low 5 bits, which belong to the next field.
            frame[3] |= frame.size() >> 11;
            frame[4] = static_cast<uint8_t>(frame.size() >> 3);
            frame[5] = static_cast<uint8_t>((frame.size() & 7) << 5 | (frame[5] & 0x1F));
            Mpeg4AudioConfig config;
            ASSERT_EQ(Parse(Mpeg4AudioDec_ParseAdts, frame, &config), 0);
            EXPECT_EQ(config.objectType, 1);
            EXPECT_EQ(config.sampleRate, 16000u);
            // The header says 0, so the 6 has to come from the channels counted in the program
            // config element.
            EXPECT_EQ(config.channelConfig, 6);
            EXPECT_EQ(config.pcePresent, 1);
            EXPECT_EQ(config.maxOutputChannels, 6);
            Mpeg4BitReader r;
            BitReader_Init(&r, frame.data(), static_cast<uint32_t>(frame.size()));
            Mpeg4AdtsHeader header;
            ASSERT_EQ(Mpeg4FindAdtsHeader(&r, &header), 0);
            EXPECT_EQ(header.rawBlocks, blocks);
            EXPECT_EQ(header.protectionAbsent, protectionAbsent);
            // The reader must stop at the first block, past any positions and CRC, or the element
            // id would be read from the wrong bits.
            EXPECT_EQ(BitReader_BitsLeft(&r), int32_t(8 * frame.size() - start));
        }
    }
    // Without a program config element, channel configuration 0 says nothing.
    Mpeg4AudioConfig config;
    EXPECT_EQ(Parse(Mpeg4AudioDec_ParseAdts, AdtsFrame(1, 3, 0, 20), &config), 6);
    // A program config element at a refused index.
    BitWriter w;
    WriteAdtsHeader(w, 1, 3, 0, 20);
    w.Put(5, 3);
    // Index 12 stands in the element while the header itself keeps index 3. The 56 is the 7-byte
    // header in bits, the same role start has above.
    WriteProgramConfig(w, 1, 12, 1, 0, 0, 0, 56);
    EXPECT_EQ(Parse(Mpeg4AudioDec_ParseAdts, w.bytes(), &config), 6);
}

// An AudioMuxElement with a StreamMuxConfig of an LC configuration; the
// fields the readers must step over take the values given.
struct MuxOptions {
    // The defaults describe a plain version 0 element with one LC stereo program. The tables set
    // fields by designated initialisers, which must follow the declaration order, so reordering
    // these fields breaks them.
    int version = 0;
    int versionA = 0;
    int sameTimeFraming = 1;
    int programs = 0;
    int frameLengthType = 0;
    int otherData = 0;  // 0 none, else the length's escaped bytes (version 0)
    int crc = 0;
    int fillBits = 0;  // version 1: announced length beyond the configuration
    int objectType = 2;
    int channelConfig = 2;
    int payloadLength = 300;
    // When set, it replaces the configuration built from objectType and channelConfig, which then
    // have no effect.
    std::function<void(BitWriter&)> asc = {};  // another AudioSpecificConfig
};

// Writes the fields in bitstream order and returns the writer unpadded, so that callers can
// compare its bit count with its byte count.
BitWriter MuxElement(const MuxOptions& o) {
    BitWriter w;
    w.Put(0, 1);  // useSameStreamMux
    w.Put(o.version, 1);
    if (o.version) w.Put(o.versionA, 1);
    if (o.version) LatmValue(w, 0xABC, 2);  // taraBufferFullness
    // These fields store counts minus one: 0 means one subframe, one program and one layer, and
    // programs = 1 means two programs.
    w.Put(o.sameTimeFraming, 1).Put(0, 6).Put(o.programs, 4).Put(0, 3);
    BitWriter asc;
    // Called twice for version 1, first into a scratch writer to learn the length and then into
    // the element. A program config element aligns itself from alignFrom, so both passes must
    // count from the configuration's own start to give equal sizes.
    const auto writeAsc = [&](BitWriter& to, size_t alignFrom) {
        if (o.asc) return o.asc(to);
        WriteAacConfig(to, o.objectType, 3, o.channelConfig);
        if (o.channelConfig == 0) WriteProgramConfig(to, 1, 3, 1, 1, 1, 2, alignFrom);
    };
    if (o.version) {
        writeAsc(asc, 0);
        // Version 1 announces the configuration's length in bits ahead of it. A 16-bit
        // configuration with 11 fill bits is announced as 27, and the reader has to skip the 11 it
        // does not use.
        LatmValue(w, static_cast<uint32_t>(asc.bits() + o.fillBits), 2);
    }
    const size_t ascStart = w.bits();
    writeAsc(w, ascStart);
    // Writes nothing when fillBits is 0, as it must be for version 0, where no length tells the
    // reader about extra bits.
    w.Put(0x5, o.fillBits);
    w.Put(o.frameLengthType, 3);
    // Frame length type 1 is followed by a 9-bit frame length, type 0 by an 8-bit buffer fullness.
    w.Put(0x77, o.frameLengthType == 1 ? 9 : 8);
    w.Put(o.otherData ? 1 : 0, 1);
    if (o.otherData) {
        // Version 1 stores one length value, so otherData is just a switch there. Version 0 puts a
        // continuation bit before each length byte: otherData = 3 gives the bits 1, 1 and 0, each
        // followed by 0xFF.
        if (o.version)
            LatmValue(w, 1000, 3);
        else
            for (int i = 0; i < o.otherData; ++i) w.Put(i + 1 < o.otherData, 1).Put(0xFF, 8);
    }
    w.Put(o.crc, 1);
    if (o.crc) w.Put(0x3C, 8);
    if (o.frameLengthType == 0) {
        // The length is a sum of bytes in which 255 means that another follows: 300 is written as
        // 255 and 45, and 255 itself as 255 and 0. Hence the loop runs down to n >= 0.
        for (int n = o.payloadLength; n >= 0; n -= 255) w.Put(n >= 255 ? 255 : n, 8);
    }
    // A value unlike the 0x21 filler, so a test that reads it back knows the reader stopped at
    // exactly this bit.
    w.Put(0xE5, 8);  // the payload's first byte
    w.Append(std::vector<uint8_t>(o.payloadLength, 0x21));
    return w;
}

TEST(Mpeg4Latm, StreamMuxConfigs) {
    // Layouts the reader does not take give 6, whereas a well-formed configuration with an
    // unsupported object type gives 9.
    const struct {
        const char* name;
        MuxOptions options;
        int result;
    } cases[] = {
        {"version 0", {}, 0},
        {"version 1 with fill bits", {.version = 1, .fillBits = 11}, 0},
        {"version 1, other data and checksum", {.version = 1, .otherData = 1, .crc = 1}, 0},
        {"version 0, escaped other-data length", {.otherData = 3, .crc = 1}, 0},
        {"frame length type 1", {.frameLengthType = 1}, 0},
        {"program config element at a bit phase", {.version = 1, .channelConfig = 0}, 0},
        {"program config element, version 0", {.channelConfig = 0}, 0},
        {"audioMuxVersionA 1", {.version = 1, .versionA = 1}, 6},
        {"two programs", {.programs = 1}, 6},
        {"streams not framed alike", {.sameTimeFraming = 0}, 6},
        {"frame length type 3", {.frameLengthType = 3}, 6},
        {"unsupported object type", {.objectType = 12}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BitWriter element = MuxElement(c.options);
        const std::vector<uint8_t> frame = LoasFrame(element);
        Mpeg4AudioConfig config;
        ASSERT_EQ(Parse(Mpeg4AudioDec_ParseLoas, frame, &config), c.result);
        if (c.result) continue;
        EXPECT_EQ(config.transportType, kMpeg4TransportLoas);
        EXPECT_EQ(config.objectType, 2);
        EXPECT_EQ(config.sampleRate, 48000u);
        // With channel configuration 0 the count comes from the program config element that
        // MuxElement writes, which describes 4 channels.
        EXPECT_EQ(Mpeg4Audio_ConfigChannels(&config), c.options.channelConfig ? 2 : 4);
        EXPECT_EQ(config.maxOutputChannels, c.options.channelConfig ? 2 : 4);
        // The mux header leaves the reader at the payload.
        Mpeg4BitReader r;
        // Walks the frame again from its first byte with the lower-level readers, in the order
        // they depend on: the sync first, then the mux header.
        BitReader_Init(&r, frame.data(), static_cast<uint32_t>(frame.size()));
        uint32_t length = 0;
        ASSERT_EQ(Mpeg4FindLoasSync(&r, &length), 0);
        EXPECT_EQ(length, element.bytes().size());
        Mpeg4LatmMux mux{};
        bool configRead = false;
        ASSERT_EQ(Mpeg4ReadAudioMuxHeader(&r, &config, &mux, &configRead), 0);
        EXPECT_TRUE(configRead);
        EXPECT_EQ(mux.frameLengthType, c.options.frameLengthType);
        EXPECT_EQ(BitReader_GetBits(&r, 8), 0xE5u);
        // The element ends at any bit and is filled up to a byte. An element of 2475 bits takes
        // 310 bytes and leaves 5 padding bits, which the reader still counts.
        const int32_t padding = static_cast<int32_t>(8 * element.bytes().size() - element.bits());
        EXPECT_EQ(BitReader_BitsLeft(&r), 8 * c.options.payloadLength + padding);
    }
}

TEST(Mpeg4Latm, ConfigurationSearchWalksFrames) {
    BitWriter same;
    // A frame that reuses the configuration: the flag 1, a payload length byte, the marker and the
    // filler.
    same.Put(1, 1).Put(20, 8).Put(0xE5, 8).Append(std::vector<uint8_t>(20, 0x21));
    const std::vector<uint8_t> plain = LoasFrame(same), configured = LoasFrame(MuxElement({}));
    // The garbage 0x56, 0xE0, 0x00 is itself a LOAS sync with length 0, so the next sync would be
    // due at byte 3, where 0x13 stands. The search has to pass over it to reach the real frame.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"configuration in the second frame", Join({plain, configured, plain}), 0},
        {"garbage before the first frame", Join({{0x56, 0xE0, 0x00, 0x13}, plain, configured}), 0},
        {"no configuration", Join({plain, plain, plain}), 6},
        {"next frame cut short", Join({plain, std::vector<uint8_t>(configured.begin(), configured.begin() + 2)}), 6},
        {"nothing", std::vector<uint8_t>(50, 0x00), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg4AudioConfig config;
        ASSERT_EQ(Parse(Mpeg4AudioDec_ParseLoas, c.bytes, &config), c.result);
        if (c.result == 0) {
            EXPECT_EQ(config.transportType, kMpeg4TransportLoas);
        }
    }
    // Frames that keep the configuration need one read before them.
    Mpeg4BitReader r;
    BitReader_Init(&r, plain.data(), static_cast<uint32_t>(plain.size()));
    uint32_t length = 0;
    ASSERT_EQ(Mpeg4FindLoasSync(&r, &length), 0);
    // Zeroed, so no configuration counts as read yet and the reuse flag has nothing to refer to.
    Mpeg4LatmMux mux{};
    Mpeg4AudioConfig config;
    bool configRead = false;
    EXPECT_EQ(Mpeg4ReadAudioMuxHeader(&r, &config, &mux, &configRead), 6);
    // The state as an earlier configuration with frame length type 0 leaves it. The reader is set
    // up again because the refused attempt has already moved it.
    mux = {1, 0};
    BitReader_Init(&r, plain.data(), static_cast<uint32_t>(plain.size()));
    ASSERT_EQ(Mpeg4FindLoasSync(&r, &length), 0);
    ASSERT_EQ(Mpeg4ReadAudioMuxHeader(&r, &config, &mux, &configRead), 0);
    EXPECT_FALSE(configRead);
    EXPECT_EQ(BitReader_GetBits(&r, 8), 0xE5u);
}

TEST(Mpeg4StreamHeader, TakesAdtsThenLoas) {
    Mpeg4AudioConfig config;
    // Sampling index 8 is 16000 Hz, unlike the 48000 of MuxElement, so the two halves of the test
    // cannot be confused.
    const std::vector<uint8_t> adts = Join({AdtsFrame(1, 8, 1, 30), AdtsFrame(1, 8, 1, 30)});
    ASSERT_EQ(Parse(Mpeg4AudioDec_ParseStreamHeader, adts, &config), 0);
    EXPECT_EQ(config.transportType, kMpeg4TransportAdts);
    EXPECT_EQ(config.sampleRate, 16000u);
    const std::vector<uint8_t> loas = LoasFrame(MuxElement({}));
    ASSERT_EQ(Parse(Mpeg4AudioDec_ParseStreamHeader, loas, &config), 0);
    EXPECT_EQ(config.transportType, kMpeg4TransportLoas);
    // A run of 0x11 contains neither sync pattern, so both searches come up empty.
    EXPECT_EQ(Parse(Mpeg4AudioDec_ParseStreamHeader, std::vector<uint8_t>(64, 0x11), &config), 6);
}

// Goes through asc because MuxElement has no option for the sampling index and would write index
// 3.
std::vector<uint8_t> LcLoas(int samplingIndex, int channelConfig) {
    MuxOptions o;
    o.asc = [=](BitWriter& w) { WriteAacConfig(w, 2, samplingIndex, channelConfig); };
    return LoasFrame(MuxElement(o));
}

// An AudioSpecificConfig of object type 8 (CELP) with sampling index 11 and one channel. It has to
// be readable, so that the follow tests see a change of decoder family and not a damaged frame.
std::vector<uint8_t> CelpLoas() {
    MuxOptions o;
    o.asc = [](BitWriter& w) { w.Put(8, 5).Put(11, 4).Put(1, 4).Put(1, 1).Put(0, 3).Put(3, 5).Put(0, 2).Put(0, 1); };
    return LoasFrame(MuxElement(o));
}

bool SameState(const Mpeg4TransportState& a, const Mpeg4TransportState& b) {
    return a.adtsFixedHeader == b.adtsFixedHeader && a.loasMode == b.loasMode && a.objectType == b.objectType &&
           a.channelConfig == b.channelConfig && a.sampleRate == b.sampleRate && a.crcPresent == b.crcPresent &&
           a.rawBlocks == b.rawBlocks && a.blocksDone == b.blocksDone && a.latm.configured == b.latm.configured &&
           a.latm.frameLengthType == b.latm.frameLengthType;
}

// The state a stream's first access unit sets up.
Mpeg4TransportState StateOf(int (*read)(const uint8_t*, uint32_t, Mpeg4AudioConfig*, uint32_t),
                            const std::vector<uint8_t>& bytes) {
    // EXPECT and not ASSERT, because the fatal macros cannot be used in a function that returns a
    // value.
    Mpeg4AudioConfig config;
    EXPECT_EQ(Parse(read, bytes, &config), 0);
    Mpeg4TransportState state;
    Mpeg4TransportStart(&state, config);
    return state;
}

TEST(Mpeg4FollowTransport, SameNewNothingAndOtherFamilies) {
    const std::vector<uint8_t> adts = AdtsFrame(1, 3, 2, 30), lcLoas = LcLoas(3, 2);
    // Three bytes put the sync further in than byte 1, apart from the cases where it stands at or
    // next to the front.
    const std::vector<uint8_t> garbage = {0x00, 0x00, 0x00};
    const Mpeg4TransportState adtsState = StateOf(Mpeg4AudioDec_ParseAdts, adts);
    const Mpeg4TransportState loasState = StateOf(Mpeg4AudioDec_ParseLoas, lcLoas);
    Mpeg4TransportState raw;
    Mpeg4AudioConfig rawConfig;
    // With a zeroed configuration the state names no transport, so even a valid ADTS frame is left
    // alone as payload.
    std::memset(&rawConfig, 0, sizeof rawConfig);
    Mpeg4TransportStart(&raw, rawConfig);
    // state refers to the locals above, which outlive the table. A LOAS payload is 301 bytes: the
    // marker and 300 filler bytes.
    const struct {
        const char* name;
        const Mpeg4TransportState& state;
        std::vector<uint8_t> unit;
        int result;
        uint32_t rate;    // of the state after the unit
        int32_t payload;  // bits left at the payload; -1: the whole unit
    } cases[] = {
        {"ADTS, same header", adtsState, adts, kMpeg4TransportSame, 48000, 8 * 30},
        {"ADTS, new rate", adtsState, AdtsFrame(1, 8, 2, 30), kMpeg4TransportNew, 16000, 8 * 30},
        {"ADTS, nothing", adtsState, std::vector<uint8_t>(20, 0x33), kMpeg4TransportNothing, 48000, -1},
        {"ADTS state, LOAS of another family", adtsState, Join({garbage, CelpLoas()}), kMpeg4TransportRefused, 48000,
         -1},
        // A configuration at the front is compared too: decoding on with the
        // old one would give a wrong rate and channels.
        {"LOAS, sync at byte 1 with a new configuration", loasState, Join({{0x00}, LcLoas(8, 1)}), kMpeg4TransportNew,
         16000, 8 * 301},
        {"LOAS, sync at byte 0 with the same configuration", loasState, LcLoas(3, 2), kMpeg4TransportSame, 48000,
         8 * 301},
        {"LOAS, another family at byte 0", loasState, CelpLoas(), kMpeg4TransportRefused, 48000, -1},
        {"LOAS, new configuration further in", loasState, Join({garbage, LcLoas(8, 1)}), kMpeg4TransportNew, 16000,
         8 * 301},
        {"LOAS, same rate and channels further in", loasState, Join({garbage, LcLoas(3, 2)}), kMpeg4TransportSame,
         48000, 8 * 301},
        {"LOAS, another family further in", loasState, Join({garbage, CelpLoas()}), kMpeg4TransportRefused, 48000, -1},
        {"LOAS state, ADTS frame", loasState, adts, kMpeg4TransportNew, 48000, 8 * 30},
        {"raw access units", raw, adts, kMpeg4TransportNothing, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg4BitReader r;
        BitReader_Init(&r, c.unit.data(), static_cast<uint32_t>(c.unit.size()));
        Mpeg4TransportState next;
        Mpeg4AudioConfig found;
        ASSERT_EQ(Mpeg4FollowTransport(c.state, &r, &next, &found), c.result);
        // next is filled in even when nothing is adopted, so a caller may store it after any of
        // these results without losing its state.
        if (c.result == kMpeg4TransportRefused || c.result == kMpeg4TransportNothing) {
            EXPECT_TRUE(SameState(next, c.state));  // untouched
        }
        EXPECT_EQ(next.sampleRate, c.rate);
        if (c.payload < 0) continue;
        // The payload's padding bits of a LOAS frame count as left.
        EXPECT_EQ(BitReader_BitsLeft(&r) / 8, c.payload / 8);
        // A LOAS payload can begin in the middle of a byte, so the alignment reference has to be
        // the bit phase at the payload and not a byte boundary of the buffer.
        EXPECT_EQ(r.alignRef, r.valid & 7);
    }
}

TEST(Mpeg4FollowTransport, RawBlocksAndAFailedReinitialisation) {
    // Two raw data blocks with CRCs: the second call finds no header, skips
    // the first block's CRC and goes on.
    BitWriter w;
    // The length adds up to 51: 7 header bytes, 4 for one block position and the CRC, and 40 for
    // the two blocks.
    WriteAdtsHeader(w, 1, 3, 2, 7 + 4 + 40, 0, 2);
    w.Append(std::vector<uint8_t>(40, 0x21));
    const std::vector<uint8_t> frame = w.bytes();
    Mpeg4TransportState state = StateOf(Mpeg4AudioDec_ParseAdts, frame);
    Mpeg4BitReader r;
    BitReader_Init(&r, frame.data(), static_cast<uint32_t>(frame.size()));
    Mpeg4TransportState next;
    Mpeg4AudioConfig found;
    ASSERT_EQ(Mpeg4FollowTransport(state, &r, &next, &found), kMpeg4TransportSame);
    EXPECT_EQ(next.rawBlocks, 2);
    EXPECT_EQ(next.crcPresent, 1);
    EXPECT_EQ(BitReader_BitsLeft(&r), 8 * 40);
    // The caller takes over next between calls; without it the second call would not know that a
    // block is still due.
    state = next;
    // 31 is the 11 header bytes plus the 20 of the first block, which leaves 20 bytes starting
    // with that block's CRC.
    const std::vector<uint8_t> rest(frame.begin() + 31, frame.end());  // the first block took 20 bytes
    BitReader_Init(&r, rest.data(), static_cast<uint32_t>(rest.size()));
    ASSERT_EQ(Mpeg4FollowTransport(state, &r, &next, &found), kMpeg4TransportSame);
    EXPECT_EQ(next.blocksDone, 1);
    // 160 bits less the 16 of the CRC: the reader stands at the second block.
    EXPECT_EQ(BitReader_BitsLeft(&r), 8 * int32_t(rest.size()) - 16);

    // A new configuration the caller fails to initialise: its state is kept,
    // so the stream's own frames still follow as before.
    const std::vector<uint8_t> adts = AdtsFrame(1, 3, 2, 30), changed = AdtsFrame(1, 8, 1, 30);
    const Mpeg4TransportState kept = StateOf(Mpeg4AudioDec_ParseAdts, adts);
    BitReader_Init(&r, changed.data(), static_cast<uint32_t>(changed.size()));
    // The new configuration is reported through found and next while the state passed in stays as
    // it was, so going back needs no undo.
    ASSERT_EQ(Mpeg4FollowTransport(kept, &r, &next, &found), kMpeg4TransportNew);
    EXPECT_EQ(found.sampleRate, 16000u);
    EXPECT_EQ(next.sampleRate, 16000u);
    EXPECT_EQ(kept.sampleRate, 48000u);
    BitReader_Init(&r, adts.data(), static_cast<uint32_t>(adts.size()));
    EXPECT_EQ(Mpeg4FollowTransport(kept, &r, &next, &found), kMpeg4TransportSame);
}

}  // namespace
