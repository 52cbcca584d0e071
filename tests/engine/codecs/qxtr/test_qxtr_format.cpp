/*
 * Builds frames and packets bit by bit and checks that the format calls read, scan, truncate and
 * repack them with the expected sizes and positions. A FrameSpec goes through WriteFrameBits,
 * which writes the fields that decide the sizes and fills the rest with random bits; the tests
 * then compare what the reader derives with fixed numbers. PacketBuilder puts a packet header in
 * front and appends frames, then the copies of the redundancy section, in packet order. Sizes and
 * cursor positions are in bits, buffer lengths in bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/codecs/qxtr/qxtr_format.h"

namespace {

// Fields that decide a frame's size. vad is written just when dtx is set, and a dtx frame with vad
// 0 has no subframe flags. rate and core are not part of the frame's own bits: they travel in the
// packet header, so a frame cannot be sized without its QxtrFrameParams.
struct FrameSpec {
    int dtx, vad;
    int adaptive[4], big[4];
    int lsfClass;
    int rate, core;
};

// Writes G1 by hand and fills the rest of the frame with random bits.
void WriteFrameBits(QxtrBitCursor* w, const FrameSpec& f, int64_t totalBits, std::mt19937* rng) {
    // totalBits counts from here, because a frame may start in the middle of a byte, as at bit 13
    // behind a header for one frame.
    const int64_t start = w->pos;
    const int lsfBits = kQxtrLsfBits[f.lsfClass];
    if (f.dtx)
        QxtrPutBits(w, f.vad, 1);
    // The flags take 8 bits and the field after them 2, so lsfClass starts at bit 10 of a frame
    // without dtx, at bit 11 of a dtx frame with vad and at bit 1 of one without vad.
    if (!f.dtx || f.vad) {
        for (int i = 0; i < 4; ++i) {
            QxtrPutBits(w, f.adaptive[i], 1);
            QxtrPutBits(w, f.big[i], 1);
        }
        QxtrPutBits(w, 2, 2);
    }
    QxtrPutBits(w, f.lsfClass, 4);
    // totalBits must cover the bits already written, 14 for a frame without dtx. A smaller value
    // adds nothing and leaves the frame longer than asked for.
    while (w->pos < start + totalBits)
        QxtrPutBits(w, (*rng)() & 1, 1);
    (void)lsfBits;
}

struct SizeCase {
    const char* name;
    FrameSpec f;
    // The groups add up to layers[0]: for the largest layer 0, 65 + 30 + 20 + 120 = 235. Index 0
    // is not compared.
    int16_t g[8];  // G1..G7 at 1..7
    // The layers add up to total. layerCount is the rate plus one, except that a dtx frame without
    // vad has layer 0 alone at any rate. An empty layer still counts: core 1 at rate 2 has 157 + 0
    // + 92 = 249 bits in 3 layers.
    int16_t layers[6];
    int16_t total;
    int16_t layerCount;
};

// In the speech rows G3 grows by 5 bits per adaptive flag, G4 by 30 per big flag, and G6 by 13 or
// 25 per subframe without the big flag. A relative lag is shorter than an absolute one: adaptive
// flags 1, 1, 0, 1 give a G2 of 9 + 6 + 9 = 24.
const SizeCase kSizeCases[] = {
    {"smallest speech", {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 3, 0, 0}, {0, 45, 0, 0, 0, 0, 52, 0}, {97, 0, 0, 0, 0, 0}, 97, 1},
    {"largest layer 0", {1, 1, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 0, 0}, {0, 65, 30, 20, 120, 0, 0, 0}, {235, 0, 0, 0, 0, 0}, 235, 1},
    {"smallest at rate 5", {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 3, 5, 0}, {0, 45, 0, 0, 0, 0, 52, 0}, {97, 44, 92, 132, 144, 124}, 633, 6},
    {"largest frame", {1, 1, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 5, 0}, {0, 65, 30, 20, 120, 0, 0, 0}, {235, 44, 92, 132, 144, 124}, 771, 6},
    {"sid at rate 5", {1, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 2, 5, 0}, {0, 46, 0, 0, 0, 0, 0, 0}, {46, 0, 0, 0, 0, 0}, 46, 1},
    {"largest sid", {1, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, 0}, {0, 60, 0, 0, 0, 0, 0, 0}, {60, 0, 0, 0, 0, 0}, 60, 1},
    {"core 1 rate 0 is table A", {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1}, {0, 57, 0, 0, 0, 0, 52, 0}, {109, 0, 0, 0, 0, 0}, 109, 1},
    {"core 1 rate 2 is table B", {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 2, 1}, {0, 57, 0, 0, 0, 0, 100, 0}, {157, 0, 92, 0, 0, 0}, 249, 3},
    {"core 2 rate 3", {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 4, 3, 2}, {0, 60, 0, 0, 0, 0, 100, 0}, {160, 0, 92, 128, 0, 0}, 380, 4},
    {"relative lag after adaptive subframe", {0, 1, {1, 1, 0, 1}, {0, 1, 0, 0}, 15, 1, 0}, {0, 50, 24, 15, 30, 0, 39, 0}, {158, 44, 0, 0, 0, 0}, 202, 2},
    {"absolute lags only", {0, 1, {0, 1, 0, 1}, {0, 0, 0, 0}, 6, 0, 0}, {0, 54, 18, 10, 0, 0, 52, 0}, {134, 0, 0, 0, 0, 0}, 134, 1},
    {"dtx speech frame", {1, 1, {1, 0, 1, 0}, {0, 0, 1, 1}, 9, 4, 0}, {0, 58, 18, 10, 60, 0, 26, 0}, {172, 44, 92, 132, 144, 0}, 584, 5},
};

}  // namespace

class QxtrFrameSizesTest : public ::testing::TestWithParam<SizeCase> {};

// The frame sits behind a real header, so it starts off a byte boundary and one buffer serves both
// the frame calls and the packet scan.
TEST_P(QxtrFrameSizesTest, SizesParseBackInPacketAndTruncate) {
    const SizeCase& c = GetParam();
    std::mt19937 rng(7);
    QxtrFrameParams params{c.f.rate, c.f.core, static_cast<int16_t>(c.f.dtx)};
    // With all bits set beforehand, a writer that merely ors its bits in would leave ones where
    // zeros belong.
    std::vector<uint8_t> buf(256, 0xFF);
    QxtrBitCursor w{buf.data(), 0};
    QxtrPacketHeader h{};
    h.count = 1;
    h.present[0] = 1;
    h.params = params;
    QXTR_WriteFrame(&w, &h);
    EXPECT_EQ(w.pos, 13);
    WriteFrameBits(&w, c.f, c.total, &rng);
    // Rounded up to whole bytes: 13 + 97 = 110 bits need 14 bytes. One byte less holds 104 bits
    // and cuts into the frame, which the refusal check below relies on.
    const size_t bytes = static_cast<size_t>((w.pos + 7) / 8);

    QxtrBitCursor r{buf.data(), 13};
    QxtrFrameSizes s;
    ASSERT_EQ(QXTR_ReadFrameParams(&params, &r, &s), 0);
    EXPECT_EQ(r.pos, 13) << "position restored";
    for (int g = 1; g <= 7; ++g)
        EXPECT_EQ(s.v[g], c.g[g]) << "G" << g;
    for (int l = 0; l < 6; ++l)
        EXPECT_EQ(s.v[QxtrFrameSizes::kLayer0 + l], c.layers[l]) << "layer " << l;
    EXPECT_EQ(s.v[QxtrFrameSizes::kTotal], c.total);
    EXPECT_EQ(s.v[QxtrFrameSizes::kLayers], c.layerCount);

    QxtrPacketLayout layout;
    ASSERT_EQ(QxtrScanPacket(buf.data(), bytes, &layout), 0);
    EXPECT_EQ(layout.framePos[0], 13);
    EXPECT_EQ(layout.endPos, 13 + c.total);
    // One byte short of the frame is refused.
    EXPECT_EQ(QxtrScanPacket(buf.data(), bytes - 1, &layout), 1);

    // Every lower rate down to the core keeps exactly its layers.
    for (int target = c.f.core; target <= c.f.rate; ++target) {
        std::vector<uint8_t> out(256, 0);
        QxtrBitCursor rr{buf.data(), 13};
        QxtrBitCursor ww{out.data(), 0};
        // Core and dtx start at 0 and have to be filled in from the source by the call. Reading
        // the output back needs them to arrive at the same sizes.
        QxtrFrameParams tp{target, 0, 0};
        ASSERT_EQ(QXTR_TruncateFrame(&params, &rr, &tp, &ww), 0) << target;
        // The source cursor passes the whole frame, dropped layers included, so a caller can go on
        // with the next frame.
        EXPECT_EQ(rr.pos, 13 + c.total);
        EXPECT_EQ(tp.coreIndex, params.coreIndex);
        EXPECT_EQ(tp.dtx, params.dtx);
        int64_t expect = 0;
        // A single-layer frame keeps its layer at any target, such as the 46 bits of the sid row
        // at rate 5. Otherwise layers 0 to target stay: core 2 at rate 3 cut to target 2 leaves
        // 160 + 0 + 92 = 252 bits.
        for (int l = 0; l < (c.layerCount == 1 ? 1 : target + 1); ++l)
            expect += c.layers[l];
        EXPECT_EQ(ww.pos, expect);
        QxtrBitCursor back{out.data(), 0};
        QxtrFrameSizes ts;
        ASSERT_EQ(QXTR_ReadFrameParams(&tp, &back, &ts), 0);
        EXPECT_EQ(ts.v[QxtrFrameSizes::kTotal], expect);
        // The source starts at bit 13 and the output at bit 0, so their bytes do not line up and
        // the comparison goes bit by bit.
        QxtrBitCursor a{buf.data(), 13}, b{out.data(), 0};
        for (int64_t i = 0; i < expect; ++i)
            ASSERT_EQ(QxtrGetBits(&a, 1), QxtrGetBits(&b, 1)) << "bit " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QxtrFrameSizesTest, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& i) {
                             // GoogleTest takes letters, digits and underscores in these names and
                             // needs them unique, so two rows must not differ in punctuation
                             // alone.
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(QxtrBits, LeastSignificantBitFirstAndByteClearing) {
    uint8_t b[3] = {0xFF, 0xFF, 0xFF};
    QxtrBitCursor w{b, 0};
    QxtrPutBits(&w, 0x5, 3);   // 101
    // The low five bits of 0x1A, 11010, land above the 101 and give 0xD5; the sixth, a 0, opens
    // byte 1. Entering a byte clears all of it, which is why byte 1 reads 0x00 after a single bit.
    QxtrPutBits(&w, 0x1A, 6);  // spills into byte 1
    EXPECT_EQ(b[0], 0xD5);     // 1 1010 101 low bits first
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(b[2], 0xFF) << "untouched byte kept";
    QxtrBitCursor r{b, 0};
    EXPECT_EQ(QxtrGetBits(&r, 3), 0x5u);
    EXPECT_EQ(QxtrGetBits(&r, 6), 0x1Au);
    uint8_t big[16] = {};
    QxtrBitCursor w2{big, 5};
    // 50 ones from bit 5 reach bit 54 and touch seven bytes, more than a 32-bit accumulator could
    // hold.
    QxtrPutBits(&w2, 0x3FFFFFFFFFFFFull, 50);
    QxtrBitCursor r2{big, 5};
    EXPECT_EQ(QxtrGetBits(&r2, 50), 0x3FFFFFFFFFFFFull);
    uint8_t copy[16] = {};
    QxtrBitCursor w3{copy, 3};
    // The offsets within the byte differ, 5 against 3, so the copy has to shift bits and cannot
    // move whole bytes.
    QxtrCopyBits(&w3, big, 5, 50);
    QxtrBitCursor r3{copy, 3};
    EXPECT_EQ(QxtrGetBits(&r3, 50), 0x3FFFFFFFFFFFFull);
    EXPECT_EQ(w3.pos, 53);
}

// Runs 8 rates, 6 cores, 8 flag sets and 2 + 4 + 8 + 16 = 30 presence patterns, 11520 headers in
// all. Rates 6 and 7 are included because the header reader passes them on.
TEST(QxtrHeader, EveryFieldCombinationRoundTrips) {
    for (int rate = 0; rate < 8; ++rate)
        for (int core = 0; core < 6; ++core)
            for (int count = 1; count <= 4; ++count)
                for (int flags = 0; flags < 8; ++flags)
                    for (int present = 0; present < (1 << count); ++present) {
                        QxtrPacketHeader h{};
                        h.params = {rate, core, static_cast<int16_t>(flags & 1)};
                        h.aligned = (flags >> 1) & 1;
                        h.redundancy = (flags >> 2) & 1;
                        h.count = count;
                        for (int i = 0; i < count; ++i)
                            h.present[i] = (present >> i) & 1;
                        uint8_t buf[4] = {};
                        QxtrBitCursor w{buf, 0};
                        QXTR_WriteFrame(&w, &h);
                        ASSERT_EQ(w.pos, 12 + count);
                        QxtrPacketHeader back;
                        // Junk in the result exposes fields that the reader leaves unset. With
                        // count 2, present[2] and present[3] have to come back as 0.
                        std::memset(&back, 0x55, sizeof(back));
                        QxtrBitCursor r{buf, 0};
                        ASSERT_EQ(QXTR_ReadFrameHeader(&r, &back), 0);
                        ASSERT_EQ(r.pos, 12 + count);
                        ASSERT_EQ(back.params.rateIndex, rate);
                        ASSERT_EQ(back.params.coreIndex, core);
                        ASSERT_EQ(back.params.dtx, h.params.dtx);
                        ASSERT_EQ(back.aligned, h.aligned);
                        ASSERT_EQ(back.redundancy, h.redundancy);
                        ASSERT_EQ(back.count, count);
                        for (int i = 0; i < 4; ++i)
                            ASSERT_EQ(back.present[i], i < count ? h.present[i] : 0);
                    }
}

// A bad core fails in the header reader, a bad rate not until a call needs frame sizes. Success of
// QXTR_ReadFrameHeader therefore does not prove that the rate is usable.
TEST(QxtrHeader, InvalidCoreAndRateIndices) {
    for (int core : {6, 7}) {
        QxtrPacketHeader h{};
        h.count = 1;
        h.params = {0, core, 0};
        uint8_t buf[4] = {};
        QxtrBitCursor w{buf, 0};
        QXTR_WriteFrame(&w, &h);
        QxtrBitCursor r{buf, 0};
        QxtrPacketHeader back;
        EXPECT_EQ(QXTR_ReadFrameHeader(&r, &back), 1) << core;
    }
    // A rate index of 6 or 7 reads, and the frame calls refuse it.
    for (int rate : {6, 7}) {
        uint8_t buf[64] = {};
        QxtrPacketHeader h{};
        h.count = 1;
        h.present[0] = 1;
        h.params = {rate, 0, 0};
        QxtrBitCursor w{buf, 0};
        QXTR_WriteFrame(&w, &h);
        QxtrBitCursor r{buf, 0};
        QxtrPacketHeader back;
        ASSERT_EQ(QXTR_ReadFrameHeader(&r, &back), 0);
        EXPECT_EQ(back.params.rateIndex, rate);
        QxtrFrameSizes s;
        EXPECT_EQ(QXTR_ReadFrameParams(&back.params, &r, &s), 1);
        QxtrPacketLayout layout;
        EXPECT_EQ(QxtrScanPacket(buf, sizeof(buf), &layout), 1);
        // The target is valid here, so the result 1 comes from the source parameters. A target out
        // of range gives 2 instead.
        QxtrFrameParams target{0, 0, 0};
        QxtrBitCursor out{buf + 32, 0};
        EXPECT_EQ(QXTR_TruncateFrame(&back.params, &r, &target, &out), 1);
    }
}

struct ExtensionCase {
    // A group takes 4 bits, the value and a flag that another group follows. Lower groups come
    // first: {1, 1}, {0, 0} is 1 + 8 * 0 = 1, and four groups of 7 give 4095, the largest length.
    std::vector<std::pair<int, int>> groups;  // (3-bit group, continuation)
    // Shown in the failure message and not compared.
    int lengthBytes;
    int result;
    int64_t landsAt;  // bits after the block start
};

// The length counts bytes from the block start and includes the field itself. Two groups are 8
// bits and fit a length of 1; three are 12 bits and do not.
TEST(QxtrHeader, ExtensionBlockLengthField) {
    const ExtensionCase cases[] = {
        {{{2, 0}}, 2, 0, 16},
        {{{1, 0}}, 1, 0, 8},
        {{{0, 0}}, 0, 1, 0},                           // shorter than its own field
        {{{1, 1}, {0, 0}}, 1, 0, 8},                   // 8 bits of field in 1 byte
        {{{7, 1}, {7, 1}, {7, 1}, {7, 0}}, 4095, 0, 8 * 4095},
        {{{1, 1}, {0, 1}, {0, 1}, {0, 1}}, 1, 1, 0},   // fifth group asked for
        {{{1, 1}, {0, 1}, {0, 0}}, 1, 1, 0},           // 12 bits in 1 byte
        {{{2, 1}, {0, 0}}, 2, 0, 16},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buf(8200, 0);
        QxtrPacketHeader h{};
        h.extension = 1;
        h.count = 1;
        QxtrBitCursor w{buf.data(), 0};
        QXTR_WriteFrame(&w, &h);
        // The block starts on a byte boundary, and landsAt is measured from there.
        QxtrAlignCursor(&w);
        const int64_t block = w.pos;
        for (auto [g, more] : c.groups) {
            QxtrPutBits(&w, g, 3);
            QxtrPutBits(&w, more, 1);
        }
        QxtrBitCursor r{buf.data(), 0};
        QxtrPacketHeader back;
        ASSERT_EQ(QXTR_ReadFrameHeader(&r, &back), c.result) << c.lengthBytes;
        if (c.result == 0) {
            EXPECT_EQ(back.extension, 1);
            EXPECT_EQ(r.pos - block, c.landsAt);
        }
    }
}

// Packets built from several frames, with and without alignment and redundancy.
struct PacketBuilder {
    // w.bytes points into this vector's storage, so it must not be resized. Moving the builder
    // carries the storage along and keeps the pointer valid, which lets RedundantPacket return one
    // by value.
    std::vector<uint8_t> buf = std::vector<uint8_t>(1024, 0);
    QxtrBitCursor w{nullptr, 0};
    QxtrPacketHeader h{};
    // Start positions in the order of the AddFrame calls. Copies go through the same call, so with
    // two frames framePos[2] is the first copy; behind an absent frame the index is no longer the
    // frame number.
    std::vector<int64_t> framePos;
    std::mt19937 rng{3};

    // Writes the header at once, so presence, alignment and redundancy are fixed before the first
    // frame. present needs at least count entries.
    PacketBuilder(QxtrFrameParams p, int count, std::vector<int> present, int aligned, int redundancy) {
        w.bytes = buf.data();
        h.params = p;
        h.count = count;
        h.aligned = aligned;
        h.redundancy = redundancy;
        for (int i = 0; i < count; ++i)
            h.present[i] = present[i];
        QXTR_WriteFrame(&w, &h);
    }
    // Appends a frame or a copy and returns the bit after it. It does not look at h.present, so
    // the caller adds just the present frames, in order. A copy is made by asking for fewer bits.
    int64_t AddFrame(const FrameSpec& f, int64_t bits) {
        if (h.aligned)
            QxtrAlignCursor(&w);
        framePos.push_back(w.pos);
        WriteFrameBits(&w, f, bits, &rng);
        return w.pos;
    }
    size_t Bytes() const { return static_cast<size_t>((w.pos + 7) / 8); }
};

const FrameSpec kSmall{0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 3, 0, 0};  // 97 bits at rate 0

// Three frames fill four slots. Slot 1 gets position -1, and slot 2 starts where slot 0 ended, at
// bit 113.
TEST(QxtrPacket, AbsentFrameTakesNoBits) {
    PacketBuilder p({0, 0, 0}, 4, {1, 0, 1, 1}, 0, 0);
    EXPECT_EQ(p.w.pos, 16);
    for (int i = 0; i < 3; ++i)
        p.AddFrame(kSmall, 97);
    QxtrPacketLayout l;
    ASSERT_EQ(QxtrScanPacket(p.buf.data(), p.Bytes(), &l), 0);
    EXPECT_EQ(l.framePos[0], 16);
    EXPECT_EQ(l.framePos[1], -1);
    EXPECT_EQ(l.framePos[2], 16 + 97);
    EXPECT_EQ(l.framePos[3], 16 + 2 * 97);
    EXPECT_EQ(l.endPos, 16 + 3 * 97);
}

TEST(QxtrPacket, AlignedFramesStartOnBytesWithZeroPadding) {
    PacketBuilder p({0, 0, 0}, 2, {1, 1}, 1, 0);
    // Frame 0 from bit 16 to 113: ends at bit 1 of byte 14.
    const int64_t end0 = p.AddFrame(kSmall, 97);
    ASSERT_EQ(end0, 113);
    p.AddFrame(kSmall, 97);
    QxtrBitCursor pad{p.buf.data(), end0};
    EXPECT_EQ(QxtrGetBits(&pad, 7), 0u);
    QxtrPacketLayout l;
    ASSERT_EQ(QxtrScanPacket(p.buf.data(), p.Bytes(), &l), 0);
    EXPECT_EQ(l.framePos[1], 120);
    // The end of an aligned packet is rounded up too: 120 + 97 = 217 becomes 224.
    EXPECT_EQ(l.endPos, 224);
    // A frame whose last bit is bit 3 of a byte leaves 4 zero bits.
    PacketBuilder q({0, 0, 0}, 2, {1, 1}, 1, 0);
    // 100 bits are more than this spec's 97, so q is checked through the builder's positions and
    // bits and is not scanned.
    const int64_t e = q.AddFrame(kSmall, 100);
    ASSERT_EQ((e - 1) % 8, 3);
    q.AddFrame(kSmall, 97);
    QxtrBitCursor pad2{q.buf.data(), e};
    EXPECT_EQ(QxtrGetBits(&pad2, 4), 0u);
    EXPECT_EQ(q.framePos[1], e + 4);
}

// Four frames at rate 2 with two levels of copies ("F" and "A").
PacketBuilder RedundantPacket(std::vector<int64_t>* copyBits) {
    PacketBuilder p({2, 0, 0}, 2, {1, 1}, 0, 1);
    const FrameSpec f{0, 1, {1, 1, 0, 0}, {1, 0, 0, 0}, 5, 2, 0};
    // G1 62, G2 15, G3 10, G4 30, G6 39: layer 0 156, plus 44 and 92.
    p.AddFrame(f, 156 + 44 + 92);
    p.AddFrame(f, 156 + 44 + 92);
    // The section opens with a 3-bit number per level, then presence bits per level, where bit i
    // stands for frame i: 0x3 announces copies of both frames, 0x2 of frame 1 alone. The copies
    // follow level by level and, within a level, by frame.
    QxtrPutBits(&p.w, 6, 3);  // "F"
    QxtrPutBits(&p.w, 1, 3);  // "A"
    QxtrPutBits(&p.w, 0x3, 2);
    QxtrPutBits(&p.w, 0x2, 2);
    p.AddFrame(f, 156);       // level-1 copy of frame 0
    p.AddFrame(f, 156);       // level-1 copy of frame 1
    p.AddFrame(f, 62);        // level-2 copy of frame 1
    *copyBits = {156, 156, 62};
    return p;
}

// copyPos and copyBits are indexed by frame, then by level from 0. "F" copies the 156 bits of
// layer 0, "A" the 62 bits of G1, and an absent copy has position -1.
TEST(QxtrPacket, RedundancySectionCopiesAreFound) {
    std::vector<int64_t> bits;
    PacketBuilder p = RedundantPacket(&bits);
    QxtrPacketLayout l;
    ASSERT_EQ(QxtrScanPacket(p.buf.data(), p.Bytes(), &l), 0);
    EXPECT_EQ(l.redundancy.letter[0], 6);
    EXPECT_EQ(l.redundancy.letter[1], 1);
    EXPECT_EQ(l.copyPos[0][0], p.framePos[2]);
    EXPECT_EQ(l.copyBits[0][0], 156);
    EXPECT_EQ(l.copyPos[0][1], -1);
    EXPECT_EQ(l.copyPos[1][0], p.framePos[3]);
    EXPECT_EQ(l.copyPos[1][1], p.framePos[4]);
    EXPECT_EQ(l.copyBits[1][1], 62);
    EXPECT_EQ(l.endPos, p.w.pos);
}

// The packet ends at bit 982 and takes 123 bytes. Even 122 bytes, 976 bits, cut into the last
// copy.
TEST(QxtrPacket, EveryShortenedPacketIsRefused) {
    std::vector<int64_t> bits;
    PacketBuilder p = RedundantPacket(&bits);
    QxtrPacketLayout l;
    for (size_t n = 0; n < p.Bytes(); ++n)
        EXPECT_EQ(QxtrScanPacket(p.buf.data(), n, &l), 1) << n;
    EXPECT_EQ(QxtrScanPacket(p.buf.data(), p.Bytes(), &l), 0);
}

TEST(QxtrPacket, CorruptPacketsNeverReadPastTheEnd) {
    std::vector<int64_t> bits;
    PacketBuilder p = RedundantPacket(&bits);
    const size_t n = p.Bytes();
    std::mt19937 rng(11);
    int accepted = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // Exact-size heap copy so that the sanitizer sees any overread.
        std::vector<uint8_t> bad(p.buf.begin(), p.buf.begin() + static_cast<long>(n));
        // Flips one to four bits. Two flips can hit the same bit and cancel out.
        for (int k = 0; k < 1 + trial % 4; ++k)
            bad[rng() % n] ^= static_cast<uint8_t>(1u << (rng() % 8));
        QxtrPacketLayout l;
        if (QxtrScanPacket(bad.data(), bad.size(), &l) == 0) {
            ++accepted;
            EXPECT_LE(l.endPos, 8 * static_cast<int64_t>(n));
            std::vector<uint8_t> out(n);
            // The result is not checked, since a flipped header may hold a core above rate 0,
            // which is a refusal. What matters is that the call stays within both buffers.
            QXTR_RepackPacket(out.data(), bad.data(), bad.size(), 0);
        }
    }
    // Without an accepted packet the repack call above would not have run at all.
    EXPECT_GT(accepted, 0);
}

// Frames shrink from 292 bits to 200 at rate 1 and 156 at rate 0. The copies hold bits of layer 0
// alone, so they have to survive unchanged at each rate.
TEST(QxtrPacket, RepackKeepsLowerLayersAndRedundancy) {
    std::vector<int64_t> bits;
    PacketBuilder p = RedundantPacket(&bits);
    QxtrPacketLayout in;
    ASSERT_EQ(QxtrScanPacket(p.buf.data(), p.Bytes(), &in), 0);
    for (int rate : {0, 1, 2}) {
        std::vector<uint8_t> out(p.Bytes());
        const size_t n = QXTR_RepackPacket(out.data(), p.buf.data(), p.Bytes(), rate);
        ASSERT_GT(n, 0u);
        QxtrPacketLayout l;
        ASSERT_EQ(QxtrScanPacket(out.data(), n, &l), 0) << rate;
        EXPECT_EQ(l.header.params.rateIndex, rate);
        const int64_t frame = 156 + (rate >= 1 ? 44 : 0) + (rate >= 2 ? 92 : 0);
        EXPECT_EQ(l.framePos[1] - l.framePos[0], frame);
        EXPECT_EQ(l.redundancy.letter[0], 6);
        for (int i = 0; i < 2; ++i)
            for (int lv = 0; lv < 2; ++lv) {
                ASSERT_EQ(l.copyBits[i][lv], in.copyBits[i][lv]);
                if (l.copyPos[i][lv] < 0)
                    continue;
                QxtrBitCursor a{p.buf.data(), in.copyPos[i][lv]}, b{out.data(), l.copyPos[i][lv]};
                for (int64_t k = 0; k < l.copyBits[i][lv]; ++k)
                    ASSERT_EQ(QxtrGetBits(&a, 1), QxtrGetBits(&b, 1));
            }
        EXPECT_EQ(n, static_cast<size_t>((l.endPos + 7) / 8));
    }
    std::vector<uint8_t> out(p.Bytes());
    EXPECT_EQ(QXTR_RepackPacket(out.data(), p.buf.data(), p.Bytes(), 3), 0u) << "above the source rate";
    EXPECT_EQ(QXTR_RepackPacket(out.data(), p.buf.data(), 5, 0), 0u) << "input too short";
}

TEST(QxtrPacket, RepackBelowCoreRefusedEvenWithoutFrames) {
    // Only copies, which are sized by the core layers: rate 0 would change
    // their tables.
    PacketBuilder p({3, 2, 0}, 1, {0}, 0, 1);
    // Letter 1 for the first level, 0 for no second level, then a single presence bit, because a
    // level without a letter has none.
    QxtrPutBits(&p.w, 1, 3);
    QxtrPutBits(&p.w, 0, 3);
    QxtrPutBits(&p.w, 1, 1);
    p.AddFrame(kSmall, 45);
    QxtrPacketLayout l;
    ASSERT_EQ(QxtrScanPacket(p.buf.data(), p.Bytes(), &l), 0);
    std::vector<uint8_t> out(p.Bytes());
    // Rate 1 is below core 2 and is refused although no frame needs cutting. Rate 2 equals the
    // core and passes.
    EXPECT_EQ(QXTR_RepackPacket(out.data(), p.buf.data(), p.Bytes(), 1), 0u);
    const size_t n = QXTR_RepackPacket(out.data(), p.buf.data(), p.Bytes(), 2);
    ASSERT_GT(n, 0u);
    ASSERT_EQ(QxtrScanPacket(out.data(), n, &l), 0);
    EXPECT_EQ(l.copyBits[0][0], 45);
}

TEST(QxtrTruncate, RefusesTargetsOutsideCoreAndRate) {
    // The zero buffer reads as a valid frame, so the result depends on the target alone. Both
    // limits are inclusive: with core 1 and rate 3, targets 1 and 3 pass.
    uint8_t in[128] = {}, out[128] = {};
    QxtrFrameParams src{3, 1, 0};
    struct {
        int target, result;
    } cases[] = {{4, 2}, {0, 2}, {1, 0}, {3, 0}};
    for (auto c : cases) {
        QxtrBitCursor r{in, 0}, w{out, 0};
        QxtrFrameParams t{c.target, 0, 0};
        EXPECT_EQ(QXTR_TruncateFrame(&src, &r, &t, &w), c.result) << c.target;
    }
}
