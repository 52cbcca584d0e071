// Rate control by loss class, frame history, redundancy section and the
// recovery of lost packets.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/codecs/qxtr/qxtr_redundancy.h"
#include "tests/engine/codecs/qxtr/qxtr_test_codec.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"

using qxtr_test::Instance;
using qxtr_test::Speech;

// The loss is rounded up to the next class, so 12 percent counts as 15 and 22 as 25, while a
// negative loss counts as 0. Higher loss trades rate for copies: 37.69 kbit/s gives rate 4 with
// "F" at 3 percent, but rate 3 with "FF" at 5 percent. At 7 and 8 kbit/s no letters are chosen,
// whatever the loss in these rows.
TEST(QxtrRateControl, RowsByLossClassAndRate) {
    struct Case {
        float kbps;
        int loss;
        int rate;
        const char* letters;
        int lossClass;
    } cases[] = {
        {20.0f, 0, 2, "", 0},    {28.0f, 3, 2, "FC", 3},  {8.0f, 30, 0, "", 30},   {100.0f, 12, 5, "FF", 15},
        {7.0f, 10, 0, "", 10},   {7.0f, 0, 0, "", 0},     {37.69f, 5, 3, "FF", 5}, {37.69f, 3, 4, "F", 3},
        {11.71f, 1, 0, "A", 1},  {19.52f, 8, 0, "FA", 10}, {24.29f, 22, 0, "FF", 25}, {34.623f, -4, 5, "", 0},
        {51.09f, 17, 5, "FF", 20}, {17.0f, 2, 1, "D", 3},
    };
    QxtrRateControl* rc = QXTR_CreateRateControl();
    ASSERT_NE(rc, nullptr);
    EXPECT_FLOAT_EQ(rc->requestedKbps, 10.5f);
    for (const Case& c : cases) {
        QxtrModeRequest req{c.kbps, c.loss};
        int32_t rate = -1;
        // The x values expose a missing terminator: for an empty mode the call has to write a zero
        // into letters[0].
        char letters[4] = {'x', 'x', 'x', 'x'};
        ASSERT_EQ(QXTR_SelectMode(rc, &req, &rate, letters), 0);
        EXPECT_EQ(rate, c.rate) << c.kbps << " " << c.loss;
        EXPECT_STREQ(letters, c.letters) << c.kbps << " " << c.loss;
        EXPECT_EQ(rc->lossPercent, c.lossClass) << c.loss;
        // The control keeps the rate plus one, so rate 0 is stored as 1.
        EXPECT_EQ(rc->rate, c.rate + 1);
    }
    QXTR_DestroyRateControl(rc);
}

namespace {

// Holds the encoder and the frame history, which both have to live for a whole run of packets, as
// the history supplies the copies of earlier frames. The destructor frees the history, so a Sender
// must not be copied.
struct Sender {
    Instance codec;
    QxtrFrameHistory* history = QXTR_CreateFrameHistory();
    ~Sender() { QXTR_DestroyFrameHistory(history); }
    // pcm must hold frames * kQxtrFrameSamples samples. Empty letters switch redundancy off. The
    // buffer starts at the largest packet size and shrinks to the returned length, so size() can
    // be passed on as the packet length.
    std::vector<uint8_t> Packet(const int16_t* pcm, int frames, int rate, const char* letters) {
        std::vector<uint8_t> out(kQxtrMaxPacketBytes);
        QxtrFrameParams p{rate, 0, 0};
        const size_t n = QxtrEncodePacket(codec.get(), history, pcm, frames, &p, 1, letters[0] != 0, letters, out.data());
        out.resize(n);
        return out;
    }
};

std::vector<std::vector<uint8_t>> Packets(const std::vector<int16_t>& speech, int frames, int rate, const char* mode,
                                          size_t count) {
    // A single Sender for the run lets packet p carry copies from packets p - 1 and p - 2. speech
    // must reach count * frames * kQxtrFrameSamples samples.
    Sender s;
    std::vector<std::vector<uint8_t>> out;
    for (size_t p = 0; p < count; ++p)
        out.push_back(s.Packet(&speech[p * frames * kQxtrFrameSamples], frames, rate, mode));
    return out;
}

// Receives packets with the given losses; with recover, a lost packet is
// rebuilt from the two after it when they carry copies of it.
std::vector<int16_t> Receive(const std::vector<std::vector<uint8_t>>& packets, const std::vector<bool>& lost,
                             int frames, bool recover, int* recovered = nullptr) {
    // A new decoder per call makes two runs over the same packets comparable. Lost packets are
    // handled in their turn, because the decoder carries its memories from one packet to the next.
    Instance dec;
    std::vector<int16_t> out(packets.size() * frames * kQxtrFrameSamples);
    for (size_t p = 0; p < packets.size(); ++p) {
        int16_t* pcm = &out[p * frames * kQxtrFrameSamples];
        if (!lost[p]) {
            EXPECT_EQ(QxtrDecodePacket(dec.get(), pcm, packets[p].data(), packets[p].size()),
                      size_t(frames * kQxtrFrameSamples));
            continue;
        }
        if (recover) {
            // Index k is the packet k places after the lost one. Index 0, the lost packet itself,
            // stays null, and so does a later packet that is lost too or lies past the end.
            const uint8_t* list[3] = {nullptr, nullptr, nullptr};
            size_t lengths[3] = {0, 0, 0};
            for (size_t k = 1; k < 3 && p + k < packets.size(); ++k)
                if (!lost[p + k]) {
                    list[k] = packets[p + k].data();
                    lengths[k] = packets[p + k].size();
                }
            // Recovery counts when the full number of samples comes back. Anything less falls
            // through to concealment, which fills the same stretch of pcm.
            if (QxtrDecodeRecovered(dec.get(), pcm, list, lengths, 3) == size_t(frames * kQxtrFrameSamples)) {
                if (recovered)
                    ++*recovered;
                continue;
            }
        }
        // With this control the decoder produces a frame without reading bits, so the cursor
        // points at a dummy byte and has to stay at 0.
        for (int f = 0; f < frames; ++f) {
            QxtrFrameParams params{0, 0, 0};
            QxtrDecodeControl c{0, 1};
            QxtrBitCursor r{nullptr, 0};
            uint8_t none = 0;
            r.bytes = &none;
            EXPECT_EQ(QXTR_DecodeFrame(dec.get(), pcm + f * kQxtrFrameSamples, &params, &c, &r), 0);
            EXPECT_EQ(r.pos, 0);
        }
    }
    return out;
}

}  // namespace

// Two encoders get the same samples, one with copies and one without. Adding copies does not
// change how the frames themselves are coded, so the plain packets show what each copy must
// contain.
TEST(QxtrRedundancy, OneFramePacketsCarryFullPreviousAndSideOfTheOneBefore) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    Sender s;
    std::vector<std::vector<uint8_t>> frames;  // each frame alone, for comparison
    Instance plain;
    // The plain encoder has a history of its own, so its frames do not mix with those that s
    // copies from.
    QxtrFrameHistory* scratch = QXTR_CreateFrameHistory();
    std::vector<std::vector<uint8_t>> packets;
    for (int p = 0; p < 60; ++p) {
        packets.push_back(s.Packet(&speech[size_t(100 + p) * kQxtrFrameSamples], 1, 1, "FA"));
        std::vector<uint8_t> one(kQxtrMaxPacketBytes);
        QxtrFrameParams params{1, 0, 0};
        one.resize(QxtrEncodePacket(plain.get(), scratch, &speech[size_t(100 + p) * kQxtrFrameSamples], 1, &params, 1,
                                    false, "", one.data()));
        frames.push_back(one);
    }
    QXTR_DestroyFrameHistory(scratch);
    // Packets 0 and 1 are left out because the second level needs a frame from two packets back.
    for (int p = 2; p < 60; ++p) {
        QxtrPacketLayout layout;
        ASSERT_EQ(QxtrScanPacket(packets[p].data(), packets[p].size(), &layout), 0) << p;
        EXPECT_EQ(layout.redundancy.letter[0], 6);
        EXPECT_EQ(layout.redundancy.letter[1], 1);
        ASSERT_GE(layout.copyPos[0][0], 0);
        ASSERT_GE(layout.copyPos[0][1], 0);
        // The level-1 copy is layer 0 of frame p-1, bit for bit; the level-2
        // copy is G1 of frame p-2.
        QxtrPacketLayout prev, prev2;
        ASSERT_EQ(QxtrScanPacket(frames[p - 1].data(), frames[p - 1].size(), &prev), 0);
        ASSERT_EQ(QxtrScanPacket(frames[p - 2].data(), frames[p - 2].size(), &prev2), 0);
        EXPECT_EQ(layout.copyBits[0][0], prev.frameSizes[0].v[QxtrFrameSizes::kLayer0]);
        EXPECT_EQ(layout.copyBits[0][1], prev2.frameSizes[0].v[QxtrFrameSizes::kGroup1]);
        for (int64_t b = 0; b < layout.copyBits[0][0]; ++b) {
            // Bits count from the lowest one in a byte: bit 13 is bit 5 of byte 1. Copy and
            // original start at different offsets, so whole bytes cannot be compared.
            const int64_t x = layout.copyPos[0][0] + b, y = prev.framePos[0] + b;
            ASSERT_EQ((packets[p][x >> 3] >> (x & 7)) & 1, (frames[p - 1][y >> 3] >> (y & 7)) & 1) << p << " bit " << b;
        }
    }
}

TEST(QxtrRedundancy, RecoveryModesFromLaterPackets) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    auto packets = Packets(speech, 1, 0, "FA", 8);
    auto packetsSingle = Packets(speech, 1, 0, "D", 8);
    auto plain = Packets(speech, 1, 0, "", 8);
    // Opens the packets that arrived k places after the lost one and returns the mode found in
    // result.missing. That value is the letter's number plus one, 2 for A, 5 for D and 7 for F, or
    // 1 if nothing can be rebuilt. The call returns 0 in that last case as well, so its return
    // value does not tell whether a copy was found.
    auto recover = [](const std::vector<std::vector<uint8_t>>& ps, int lost, std::vector<int> present) {
        QxtrPacketState states[3];
        for (int i = 0; i < 3; ++i) {
            std::memset(&states[i], 0, sizeof(states[i]));
            // Each state starts as missing, so a packet that is not opened below counts as lost.
            states[i].missing = 1;
        }
        for (int k : present)
            EXPECT_EQ(QxtrOpenPacketState(&states[k], ps[lost + k].data(), ps[lost + k].size()), 0);
        QxtrPacketState result;
        EXPECT_EQ(QXTR_RecoverFrames(states, 3, &result), 0);
        return result.missing;
    };
    // Both later packets hold a copy here, and the fuller one from the nearer packet is used.
    EXPECT_EQ(recover(packets, 3, {1, 2}), 7);      // "F": all of layer 0 from the next packet
    EXPECT_EQ(recover(packets, 3, {2}), 2);         // "A" from two places on
    EXPECT_EQ(recover(packets, 3, {}), 1);          // nothing came after
    EXPECT_EQ(recover(packetsSingle, 3, {1}), 5);   // "D"
    EXPECT_EQ(recover(packetsSingle, 3, {2}), 1);   // a single level does not reach two back
    EXPECT_EQ(recover(plain, 3, {1, 2}), 1);        // no redundancy section
    QxtrPacketState result;
    EXPECT_EQ(QXTR_RecoverFrames(nullptr, 3, &result), 1);
    EXPECT_EQ(QXTR_RecoverFrames(&result, 3, nullptr), 1);
}

// Packets 0 to 2 use rate 3 and packets 3 to 5 rate 1, with two frames each. Packet 3 looks back
// at two packets of the old rate and carries no copies, packet 4 can copy from 3 but not from 2,
// and packet 5 has 4 and 3 to copy from.
TEST(QxtrRedundancy, RateChangeDropsCopiesOfOldRateFrames) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    Sender s;
    std::vector<std::vector<uint8_t>> packets;
    for (int p = 0; p < 6; ++p)
        packets.push_back(s.Packet(&speech[size_t(100 + 2 * p) * kQxtrFrameSamples], 2, p < 3 ? 3 : 1, "FC"));
    QxtrPacketLayout layout;
    ASSERT_EQ(QxtrScanPacket(packets[3].data(), packets[3].size(), &layout), 0);
    for (int i = 0; i < 2; ++i) {
        // present is indexed by level, then by frame, the reverse of copyPos.
        EXPECT_EQ(layout.redundancy.present[0][i], 0);
        EXPECT_EQ(layout.redundancy.present[1][i], 0);
    }
    ASSERT_EQ(QxtrScanPacket(packets[4].data(), packets[4].size(), &layout), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(layout.redundancy.present[0][i], 1);
        EXPECT_EQ(layout.redundancy.present[1][i], 0);
    }
    // The packet ends with the section and less than a byte of padding. An end at bit 982 takes
    // 123 bytes, and 984 - 2 gives 982 again; the outer modulo makes the padding 0 when the end
    // falls on a byte boundary.
    EXPECT_EQ(layout.endPos, 8 * int64_t(packets[4].size()) - (8 - layout.endPos % 8) % 8);
    ASSERT_EQ(QxtrScanPacket(packets[5].data(), packets[5].size(), &layout), 0);
    EXPECT_EQ(layout.redundancy.present[1][0], 1);
}

// The ring has 12 slots, so the twelfth push brings writeIndex back to 0. A push without a frame
// still takes a slot, which keeps the distance between a frame and its later copy fixed.
TEST(QxtrRedundancy, HistoryRingReusesSlotsAndSkipsEmptyFrames) {
    QxtrFrameHistory* h = QXTR_CreateFrameHistory();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QXTR_FrameHistoryPush(nullptr, nullptr, nullptr, nullptr), 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(QXTR_FrameHistoryPush(h, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(h->writeIndex, 0);
    EXPECT_EQ(h->filled, 12);
    uint8_t bits[8] = {};
    QxtrBitCursor c{bits, 0};
    QxtrFrameParams p{0, 0, 1};
    QxtrFrameSizes zero{};
    // Sizes of 0 mark the slot as empty, like a push without a frame. The source cursor stays put,
    // yet the ring moves on.
    EXPECT_EQ(QXTR_FrameHistoryPush(h, &p, &c, &zero), 0);  // a pause of discontinuous transmission
    EXPECT_EQ(h->writeIndex, 1);
    EXPECT_EQ(h->slots[0].empty, 1);
    EXPECT_EQ(c.pos, 0);
    uint8_t out[16] = {};
    QxtrBitCursor w{out, 0};
    QxtrPacketHeader header{};
    header.count = 1;
    header.params = p;
    // An unknown letter is refused before anything is written: the 8 bits counted after the next
    // call are all from that call.
    EXPECT_EQ(QXTR_WritePacket(h, &header, "Z", &w), 1);
    EXPECT_EQ(QXTR_WritePacket(h, &header, "FF", &w), 0);
    EXPECT_EQ(w.pos, 6 + 2);  // descriptor and two absent flags
    QxtrResetFrameHistory(h);
    EXPECT_EQ(h->writeIndex, 0);
    EXPECT_EQ(h->packetIndex, 0);
    EXPECT_EQ(h->filled, 0);
    QXTR_DestroyFrameHistory(h);
}

namespace {

double SegSnr(const std::vector<int16_t>& speech, const std::vector<int16_t>& out) {
    return speech_test::Compare(speech, out, 16000, 75, 85).segSnr;
}

// Segmental SNR over the frames of the lost packets only (codec delay 80).
double LostSegSnr(const std::vector<int16_t>& speech, const std::vector<int16_t>& out, const std::vector<bool>& lost,
                  int frames) {
    // Averages the decibel values of the frames, so a loud frame weighs no more than a softer one.
    double sum = 0;
    int segments = 0;
    for (size_t p = 0; p < lost.size(); ++p) {
        if (!lost[p])
            continue;
        for (int f = 0; f < frames; ++f) {
            const size_t start = (p * frames + f) * kQxtrFrameSamples;
            // The output lags by 80 samples, so a frame's window ends 80 samples into the output
            // of the next frame. A window that would run past the end of out is dropped.
            if (start + 80 + kQxtrFrameSamples > out.size())
                continue;
            double sig = 0, err = 0;
            for (int n = 0; n < kQxtrFrameSamples; ++n) {
                const double r = speech[start + n], t = out[start + n + 80];
                sig += r * r;
                err += (r - t) * (r - t);
            }
            // Frames with an RMS level below 300 are skipped, as their ratio says little about the
            // speech.
            if (sig / kQxtrFrameSamples < 300.0 * 300.0)
                continue;
            const double snr = 10 * std::log10(sig / (err + 1e-9));
            // The 1e-9 keeps the quotient finite when the error is 0, and the clamp stops single
            // frames from dominating the mean. An error with a hundredth of the signal's energy
            // gives 20 dB.
            sum += std::clamp(snr, -10.0, 35.0);
            ++segments;
        }
    }
    // -99 lies below the clamped range, so a run without counted frames cannot pass for a measured
    // result.
    return segments ? sum / segments : -99;
}

}  // namespace

TEST(QxtrRedundancy, RandomAndBurstLossRecoverFromCopies) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    const size_t count = speech.size() / (2 * kQxtrFrameSamples);
    auto protectedPackets = Packets(speech, 2, 1, "FF", count);
    const std::vector<bool> none(count, false);
    const double clean = SegSnr(speech, Receive(protectedPackets, none, 2, false));
    std::printf("loss pattern     concealed  recovered  (seg. SNR dB of the lost packets; whole file clean %.2f)\n",
                clean);
    struct Pattern {
        const char* name;
        std::vector<bool> lost;
        int expectRecovered;  // at least
        double gain;          // dB the copies add over the lost packets
    };
    std::mt19937 rng(7);
    auto randomLoss = [&](double rate) {
        std::vector<bool> l(count);
        // The first two and the last three packets are never lost, so each lost packet has at
        // least three places after it. The draws come from the shared generator, so the order in
        // which the patterns are built decides which packets go missing.
        for (size_t i = 2; i + 3 < count; ++i)
            l[i] = std::uniform_real_distribution<double>(0, 1)(rng) < rate;
        return l;
    };
    std::vector<bool> bursts(count);
    int burstCount = 0;
    // A burst at 10 loses packets 10, 11 and 12. Packet 13 then rebuilds 12 from its first level
    // and 11 from its second, while 10 is out of reach, which makes two recovered packets per
    // burst.
    for (size_t i = 10; i + 6 < count; i += 25, ++burstCount)
        bursts[i] = bursts[i + 1] = bursts[i + 2] = true;
    // After a burst the decoder's memories differ from the encoder's, so the
    // copies of its last two packets add less to the waveform.
    Pattern patterns[] = {{"10% random", randomLoss(0.10), 0, 2.0}, {"20% random", randomLoss(0.20), 0, 2.0},
                          {"bursts of 3", bursts, 2 * burstCount, 0.25}};
    for (Pattern& pat : patterns) {
        int lostCount = 0;
        for (bool b : pat.lost)
            lostCount += b;
        int recovered = 0;
        // Both runs have the same packets, the same losses and a new decoder, so a difference
        // between them comes from the copies.
        const auto concealedOut = Receive(protectedPackets, pat.lost, 2, false);
        const auto rebuiltOut = Receive(protectedPackets, pat.lost, 2, true, &recovered);
        const double concealed = LostSegSnr(speech, concealedOut, pat.lost, 2);
        const double rebuilt = LostSegSnr(speech, rebuiltOut, pat.lost, 2);
        std::printf("%-14s  %9.2f  %9.2f  (%d of %d packets rebuilt)\n", pat.name, concealed, rebuilt, recovered,
                    lostCount);
        EXPECT_GT(rebuilt, concealed + pat.gain) << pat.name;
        EXPECT_GT(SegSnr(speech, rebuiltOut), SegSnr(speech, concealedOut)) << pat.name;
        // Rebuilt speech cannot be expected to beat the run without losses; the 0.01 dB is
        // tolerance.
        EXPECT_LT(SegSnr(speech, rebuiltOut), clean + 0.01) << pat.name;
        // A packet is rebuilt exactly when one of the next two arrived.
        int expected = 0;
        for (size_t i = 0; i < count; ++i)
            if (pat.lost[i] && ((i + 1 < count && !pat.lost[i + 1]) || (i + 2 < count && !pat.lost[i + 2])))
                ++expected;
        EXPECT_EQ(recovered, expected) << pat.name;
        EXPECT_GE(recovered, pat.expectRecovered) << pat.name;
    }
}
