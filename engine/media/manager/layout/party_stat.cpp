/*
 * Supplies what the overlays of a participant show: default style values, the rating bitmap and
 * the text lines made from a tParticipantExt. A line is built by formatting its value with str_fmt
 * and copying it through Put into a fixed-size slot, where text that is too long is cut. The
 * rating bitmap is drawn on first use from the style's background and the level colours, and
 * shared from then on.
 */
#include "engine/media/manager/layout/party_stat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/media/manager/layout/layout_renderer.h"

namespace Norvan {

// Rounds to the nearest 20 percent step: 89 gives 4.45 + 0.5, cut to 4, and 90 gives 5. Quality up
// to 100 stays within 0..5.
uint32_t RatingFromQuality(uint32_t quality) { return static_cast<uint32_t>(quality * 5 / 100.0 + 0.5); }

tPartyStat NewPartyStat() {
    tPartyStat s;
    // Works only while tPartyStat is plain data; a member such as std::string would be corrupted.
    std::memset(&s, 0, sizeof s);
    s.rating = 1;
    return s;
}

namespace Renderer {

float g_ScaleFactor = 1.0f;

tRGBA tOverlayStyle::ms_avss_color = {0, 153, 204, 255};
std::string tOverlayStyle::ms_FontNameName = "Times-Roman";
int tOverlayStyle::ms_FontWeightName = 7;
int tOverlayStyle::ms_FontSizeName = 14;
tRGBA tOverlayStyle::ms_FontColorName = {208, 208, 208, 255};
std::string tOverlayStyle::ms_FontNameStat = "Arial";
int tOverlayStyle::ms_FontWeightStat = 7;
int tOverlayStyle::ms_FontSizeStat = 11;
tRGBA tOverlayStyle::ms_FontColorStatName = {208, 160, 0, 255};
tRGBA tOverlayStyle::ms_FontColorStatText = {0, 216, 0, 255};
// GetRatingBitmap copies this into its pixels at its first call, so a later change does not reach
// the bitmap.
tRGBA tOverlayStyle::ms_FontColorBackground = {64, 64, 64, 192};
bool tOverlayStyle::ms_bAlpha = true;

const tRGBA RATING_LEVEL_COLORS[6] = {
    {192, 0, 0, 255}, {192, 64, 0, 255}, {192, 128, 0, 255}, {192, 192, 0, 255}, {64, 192, 0, 255}, {0, 192, 0, 255},
};

std::string str_fmt(const char* format, ...) {
    char buffer[127];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Longer text is already cut to 126 characters and terminated, so only an error or an empty
    // result returns here.
    if (n <= 0) return std::string();
    return std::string(buffer);
}

// Rating r shows r + 1 stripes of 3 rows with a gap row between them. The limit 6 + 4 * rating
// leaves rows 3..5 for rating 0 and 3..25 for rating 5. The first test also keeps the modulo below
// from seeing a negative number.
bool RatingBmp_IsBack(int x, int y, int rating) {
    if (x < INFO_INDENT || y < INFO_INDENT || x >= kRatingWidth - INFO_INDENT || y >= kRatingHeight - INFO_INDENT ||
        y >= 2 * INFO_INDENT + (RATING_STRIPE_H + RATING_STRIPE_INDENT) * rating)
        return true;
    return (y - INFO_INDENT) % (RATING_STRIPE_H + RATING_STRIPE_INDENT) == RATING_STRIPE_H;
}

const std::vector<uint8_t>& GetRatingBitmap() {
    static const std::vector<uint8_t> bitmap = [] {
        std::vector<uint8_t> px(size_t(kRatingBitmapWidth) * kRatingHeight * 4);
        for (int row = 0; row < kRatingHeight; ++row) {
            const int y = kRatingHeight - 1 - row;  // from the bottom
            for (int r = 0; r < 6; ++r)
                for (int x = 0; x < kRatingWidth; ++x) {
                    const tRGBA c = RatingBmp_IsBack(x, y, r) ? tOverlayStyle::ms_FontColorBackground
                                                              : RATING_LEVEL_COLORS[r];
                    // Image r starts 16 * r pixels into the row: row 1, r = 2, x = 3 is byte (96 +
                    // 32 + 3) * 4 = 524.
                    uint8_t* p = px.data() + (size_t(row) * kRatingBitmapWidth + r * kRatingWidth + x) * 4;
                    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
                }
        }
        return px;
    }();
    return bitmap;
}

}  // namespace Renderer

namespace {
void Put(tPartStatTextInfo& line, const char* label, const std::string& value) {
    std::snprintf(line.label, sizeof line.label, "%s", label);
    std::snprintf(line.value, sizeof line.value, "%s", value.c_str());  // cut to 23
}
}  // namespace

using Renderer::str_fmt;

// lines must have room for 12: ten are written in any case, Ls and Rt only when there is something
// to show, and the unnamed capacity is not consulted.
unsigned FillTextInfo(const tParticipantExt& ext, tPartStatTextInfo* lines, unsigned, bool avss) {
    const tPartyStat& ps = ext.stat;
    const _HX_tIncomingStatistics& s = ps.stat;
    unsigned n = 0;
    Put(lines[n++], "V :", str_fmt("%x#%x", ps.sortPriority, avss ? 0xffffu - ext.score : ps.sortOrder));
    Put(lines[n++], "Dm:", str_fmt("%ux%u", ps.width, ps.height));
    Put(lines[n++], "Sc:", str_fmt("%u", ext.score));
    Put(lines[n++], "Br:", str_fmt("%.0f (%.0f)", s.bitRate * 0.008 + 0.5, s.packetRate * 0.008 + 0.5));
    Put(lines[n++], "Rc:", str_fmt("%lu (%lu)", static_cast<unsigned long>(s.packetsReceived),
                                   static_cast<unsigned long>(s.bytesReceived)));
    Put(lines[n++], "Jt:", str_fmt("%.0f", s.jitterMs));
    Put(lines[n++], "Qs:", str_fmt("%.0f", static_cast<double>(ps.percent)));
    Put(lines[n++], "Fr:", str_fmt("%.1f", static_cast<double>(ps.frameRate)));
    Put(lines[n++], "Fc:", str_fmt("%u (%lu)", s.decodeTimeMs, static_cast<unsigned long>(s.packetsSent)));
    const uint64_t e = s.packetsLost, nn = s.packetsRepaired;
    if (e || nn) {
        // Cannot be zero here, because e or nn is not. With 1 each and 98 for the other two
        // counts, the line reads e1.00%/n1.00%.
        const double t = static_cast<double>(e + nn + s.packetsReceived + s.bytesSent);
        Put(lines[n++], "Ls:", str_fmt("e%.2f%%/n%.2f%%", e * 100 / t, nn * 100 / t));
    }
    Put(lines[n++], "LR:", str_fmt("%.2f/%.2f", static_cast<double>(s.msSinceArrival), static_cast<double>(s.bufferedMs)));
    // The low 30 bits are the number and the top two pick the letter. Bit 30 is tested first, so
    // 0xC0000005 prints as 5 a.
    const uint32_t flags = ext.flags;
    if (flags & 0x3FFFFFFFu)
        Put(lines[n++], "Rt:",
            str_fmt("%u %c", flags & 0x3FFFFFFFu, (flags & 0x40000000u) ? 'a' : (flags & 0x80000000u) ? 'v' : 'e'));
    return n;
}

unsigned FillTextInfoShort(const tParticipantExt& ext, tPartStatTextInfo* lines, unsigned) {
    const _HX_tIncomingStatistics& s = ext.stat.stat;
    Put(lines[0], "Dm:", str_fmt("%ux%u", ext.stat.width, ext.stat.height));
    Put(lines[1], "Br:", str_fmt("%.0f (%.0f)", s.bitRate * 0.008 + 0.5, s.packetRate * 0.008 + 0.5));
    return 2;
}

}  // namespace Norvan
