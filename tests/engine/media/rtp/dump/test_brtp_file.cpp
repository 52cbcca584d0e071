/*
 * Builds dump files in memory and checks which records the reader returns, which it counts as
 * skipped and how it stops at a truncated end.
 */
#include "engine/media/rtp/dump/brtp_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Puts a 6-byte header before the packet: timestamp in four bytes, length in two, both high byte
// first. A length of 8101 is stored as 0x1F 0xA5.
std::vector<uint8_t> Rec(uint32_t ts, std::vector<uint8_t> p) {
    std::vector<uint8_t> v(6 + p.size());
    const uint8_t h[6] = {uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                          uint8_t(p.size() >> 8), uint8_t(p.size())};
    std::copy(h, h + 6, v.begin());
    std::copy(p.begin(), p.end(), v.begin() + 6);
    return v;
}

std::vector<uint8_t> Packet(uint8_t b0, uint8_t b1, size_t n = 12) {
    std::vector<uint8_t> p(n, 0);
    p[0] = b0;
    p[1] = b1;
    return p;
}

TEST(BrtpReader, KindsAndWhatIsSkipped) {
    std::vector<uint8_t> file;
    auto add = [&](const std::vector<uint8_t>& r) { file.insert(file.end(), r.begin(), r.end()); };
    add(Rec(8000, Packet(0x80, 0)));        // RTP
    add(Rec(8008, Packet(0x81, 200)));      // RTCP SR
    add(Rec(8016, Packet(0x80, 124)));      // skipped
    add(Rec(8016, Packet(0x40, 0)));        // not version 2
    add(Rec(8016, Packet(0x80, 0, 11)));    // too short
    add(Rec(8016, Packet(0x80, 0, 8101)));  // too long
    // Earlier than the last accepted record at 8008, so it is skipped.
    add(Rec(8000, Packet(0x80, 0)));        // goes back in time
    add(Rec(8024, Packet(0x80, 193)));      // RTCP range 192..195
    add(Rec(8032, Packet(0x80, 96, 8100)));
    file.resize(file.size() + 3);  // a cut header at the end
    tBrtpReader r(file.data(), file.size());
    tBrtpRecord x;
    std::vector<int> kinds;
    while (r.Next(&x)) kinds.push_back(x.kind);
    EXPECT_EQ(kinds, (std::vector<int>{BRTP_RTP, BRTP_RTCP, BRTP_RTCP, BRTP_RTP}));
    // Nine whole records, four returned and five skipped; the three stray bytes end the reading
    // without being counted.
    EXPECT_EQ(r.Skipped(), 5u);

    std::vector<uint8_t> cut = Rec(8000, Packet(0x80, 0, 40));
    // Leaves 14 of the 40 announced bytes. That would be enough for an RTP header, yet the record
    // must be refused.
    cut.resize(20);
    tBrtpReader c(cut.data(), cut.size());
    EXPECT_FALSE(c.Next(&x));
}

}  // namespace
