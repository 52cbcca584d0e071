// The overlays' content: the rating bitmap pixel by pixel, and the
// statistics lines a participant's record gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/media/manager/layout/layout_renderer.h"
#include "engine/media/manager/layout/party_stat.h"

using namespace Norvan;
using namespace Norvan::Renderer;

namespace {

// Rating r shows r + 1 stripes of 3 rows, 10 pixels wide, 3 pixels in from
// the left and the bottom, one row apart; everything else is background.
bool Stripe(int x, int yFromBottom, int r) {
    // Columns 3 to 12 are the ten stripe columns. Stripe k covers rows 3 + 4k to 5 + 4k, so rating
    // 5 reaches row 25 of 0 to 28 and row 6 is the first gap.
    if (x < 3 || x > 12) return false;
    for (int k = 0; k <= r; ++k)
        if (yFromBottom >= 3 + 4 * k && yFromBottom <= 5 + 4 * k) return true;
    return false;
}

TEST(RatingBitmap, SixImagesOfStripesOverTheBackgroundPixelExact) {
    const std::vector<uint8_t>& px = GetRatingBitmap();
    // Six images of 16 x 29 side by side, four bytes a pixel.
    ASSERT_EQ(px.size(), size_t(96) * 29 * 4);
    const uint8_t level[6][4] = {{192, 0, 0, 255},  {192, 64, 0, 255},  {192, 128, 0, 255},
                                 {192, 192, 0, 255}, {64, 192, 0, 255}, {0, 192, 0, 255}};
    const uint8_t back[4] = {64, 64, 64, 192};
    int stripes[6] = {};
    for (int row = 0; row < 29; ++row)
        for (int col = 0; col < 96; ++col) {
            // Column 40 is rating 2, x 8. Rows are stored from the top while Stripe counts from
            // the bottom, hence 28 - row.
            const int r = col / 16, x = col % 16, y = 28 - row;
            const uint8_t* p = px.data() + (size_t(row) * 96 + col) * 4;
            const bool stripe = Stripe(x, y, r);
            stripes[r] += stripe;
            const uint8_t* want = stripe ? level[r] : back;
            ASSERT_EQ(0, std::memcmp(p, want, 4)) << "rating " << r << " x " << x << " y " << y;
        }
    // These counts come from Stripe, not from the bitmap, so they check the expected pattern
    // itself: rating 2 has three stripes of 10 x 3, 90 pixels.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(stripes[r], 30 * (r + 1)) << "rating " << r;
}

// The quality is divided by 20 and rounded with halves going up: 29 gives 1, 30 (1.5) gives 2 and
// 90 (4.5) gives 5.
TEST(RatingFromQuality, RoundsFifthsOfTheQuality) {
    const struct {
        uint32_t quality, rating;
    } cases[] = {{0, 0}, {9, 0}, {10, 1}, {29, 1}, {30, 2}, {50, 3}, {69, 3}, {70, 4}, {89, 4}, {90, 5}, {100, 5}};
    for (auto& c : cases) EXPECT_EQ(RatingFromQuality(c.quality), c.rating) << c.quality;
    EXPECT_EQ(NewPartyStat().rating, 1u);
}

// Joins label and value into one string per line, which Find takes apart again. `avss` has no
// effect with the short form.
std::vector<std::string> Lines(const tParticipantExt& ext, bool avss, bool shortForm = false) {
    tPartStatTextInfo lines[12];
    // Filled with non-zero bytes so that a value written without its terminator fails the length
    // check instead of ending at a zero already there.
    std::memset(lines, 0x7f, sizeof lines);
    const unsigned n = shortForm ? FillTextInfoShort(ext, lines, 12) : FillTextInfo(ext, lines, 12, avss);
    std::vector<std::string> out;
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_LT(std::strlen(lines[i].value), sizeof lines[i].value);
        out.push_back(std::string(lines[i].label) + lines[i].value);
    }
    return out;
}

std::string Find(const std::vector<std::string>& lines, const std::string& label) {
    for (auto& l : lines)
        if (l.compare(0, label.size(), label) == 0) return l.substr(label.size());
    return "<none>";
}

TEST(FillTextInfo, LinesFollowTheRecordFlagsAndScore) {
    tParticipantExt ext;
    ext.stat.sortPriority = 0xfffffffe;
    ext.stat.sortOrder = 3;
    // Used twice: shown as it is on "Sc:", and with the speaker selector as 0xffff - 16 = 0xffef
    // in the second half of "V :".
    ext.score = 16;
    // Shown times 8 and divided by 1000: 300000 becomes 2400.
    ext.stat.stat.bitRate = 300000;
    ext.stat.stat.packetsReceived = 1234;
    ext.stat.stat.bytesReceived = 567890;
    // No losses: no "Ls:" line, 10 lines.
    auto lines = Lines(ext, false);
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(Find(lines, "Ls:"), "<none>");
    EXPECT_EQ(Find(lines, "V :"), "fffffffe#3");
    EXPECT_EQ(Find(lines, "Sc:"), "16");
    EXPECT_EQ(Find(lines, "Br:"), "2400 (0)");
    EXPECT_EQ(Find(lines, "Rc:"), "1234 (567890)");
    EXPECT_EQ(lines.back().substr(0, 3), "LR:");
    // Nothing received yet: no size, no pictures.
    EXPECT_EQ(Find(lines, "Dm:"), "0x0");
    EXPECT_EQ(Find(lines, "Fr:"), "0.0");
    ext.stat.width = 640, ext.stat.height = 480;
    // Rounded to one decimal, so 14.96 reads "15.0"; the packet rate of 55 set next must not
    // appear there.
    ext.stat.frameRate = 14.96f;
    ext.stat.stat.packetRate = 55;  // packets, not pictures
    lines = Lines(ext, false);
    EXPECT_EQ(Find(lines, "Dm:"), "640x480");
    EXPECT_EQ(Find(lines, "Fr:"), "15.0");
    EXPECT_EQ(Find(Lines(ext, false, true), "Dm:"), "640x480");
    // With the speaker selector the second half is 0xffff minus the score.
    EXPECT_EQ(Find(Lines(ext, true), "V :"), "fffffffe#ffef");
    // Losses bring the "Ls:" line before "LR:".
    ext.stat.stat.packetsLost = 10;
    lines = Lines(ext, false);
    EXPECT_EQ(lines.size(), 11u);
    EXPECT_NE(Find(lines, "Ls:"), "<none>");
    EXPECT_EQ(lines[9].substr(0, 3), "Ls:");
    // Back to no losses, so that the line counts below depend on "Rt:" alone: 10 without it, 11
    // with it.
    ext.stat.stat.packetsLost = 0;
    // The top two bits choose the letter: 0x40000000 gives "a", even when 0x80000000 is set too,
    // 0x80000000 alone "v", neither "e". The number comes from the lower bits, and when they are
    // zero the line is left out whatever the top bits say.
    const struct {
        uint32_t flags;
        const char* rt;
    } rt[] = {{16u | 0x40000000u, "16 a"}, {16u | 0x80000000u, "16 v"}, {16u, "16 e"},
              {16u | 0xC0000000u, "16 a"}, {0, "<none>"},             {0xC0000000u, "<none>"}};
    for (auto& c : rt) {
        ext.flags = c.flags;
        lines = Lines(ext, false);
        EXPECT_EQ(Find(lines, "Rt:"), c.rt) << std::hex << c.flags;
        EXPECT_EQ(lines.size(), std::string(c.rt) == "<none>" ? 10u : 11u);
    }
    // A value longer than 23 characters is cut and terminated.
    ext.stat.stat.packetsReceived = 123456789012345ull;
    // The full text would be 33 characters; the cut at 23 falls inside the second number, leaving
    // "123456789012345 (123456".
    ext.stat.stat.bytesReceived = 123456789012345ull;
    EXPECT_EQ(Find(Lines(ext, false), "Rc:"), std::string("123456789012345 (123456789012345)").substr(0, 23));
    // The preview's short form: size and bit rate.
    lines = Lines(ext, false, true);
    // Must stop here on a wrong count, since the next checks index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 3), "Dm:");
    EXPECT_EQ(lines[1].substr(0, 3), "Br:");
}

}  // namespace
