#pragma once

// What the overlays of a participant say and look like: the statistics
// record kept per participant, its overlay lines, the rating bar bitmap and
// the fonts, colours and spacing the renderers share.

#include <stdint.h>

#include <string>
#include <vector>

#include "engine/media/core/hx.h"

namespace Norvan {

struct tPartyStat {
    _HX_tIncomingStatistics stat;  // the engine's participant record
    uint32_t width, height;        // of the pictures received, 0 before the first
    float frameRate;               // pictures shown a second
    uint32_t rating;               // 0..5
    float percent;                 // received against reference rate, 0..100
    uint32_t sortPriority;         // ~priority of the video party
    uint32_t sortOrder;
};

// 0..5 from a quality percentage.
uint32_t RatingFromQuality(uint32_t quality);
// A record all zero but for the rating, 1.
tPartyStat NewPartyStat();

// One overlay line: label and value, both zero-terminated.
struct tPartStatTextInfo {
    char label[8];
    char value[24];
};

namespace Renderer {

// Formatted text, at most 126 characters.
std::string str_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct tRGBA {
    uint8_t r, g, b, a;
};

// Style shared by the renderers.
struct tOverlayStyle {
    static tRGBA ms_avss_color;
    static std::string ms_FontNameName;
    static int ms_FontWeightName;
    static int ms_FontSizeName;
    static tRGBA ms_FontColorName;
    static std::string ms_FontNameStat;
    static int ms_FontWeightStat;
    static int ms_FontSizeStat;
    static tRGBA ms_FontColorStatName;
    static tRGBA ms_FontColorStatText;
    static tRGBA ms_FontColorBackground;
    static bool ms_bAlpha;
};

extern float g_ScaleFactor;

enum : int {
    LAYOUT_INDENT_W = 2,
    LAYOUT_INDENT_H = 2,
    INFO_INDENT = 3,
    INFO_INDENT_BK = 2,
    TEXT_INDENT_H = 1,
    TEXT_INDENT_W = 5,
    RATING_STRIPE_INDENT = 1,
    RATING_STRIPE_W = 10,
    RATING_STRIPE_H = 3,
    STAT_TEXT_INTERVAL_W = 3,
    STAT_TEXT_INTERVAL_H = -2,
};

// One rating's image, and the six side by side.
constexpr int kRatingWidth = RATING_STRIPE_W + 2 * INFO_INDENT;  // 16
constexpr int kRatingHeight = 5 * (RATING_STRIPE_H + RATING_STRIPE_INDENT) + 2 * INFO_INDENT + RATING_STRIPE_H;  // 29
constexpr int kRatingBitmapWidth = 6 * kRatingWidth;  // 96

extern const tRGBA RATING_LEVEL_COLORS[6];

// Pixel (x, y) of rating r's image, y from the bottom row, is background.
bool RatingBmp_IsBack(int x, int y, int rating);

// The rating bitmap: 96 x 29 RGBA pixels (not premultiplied), top row first,
// 384 bytes a row; stripes in the level colours over the overlay background.
const std::vector<uint8_t>& GetRatingBitmap();

}  // namespace Renderer

// The overlay lines of a remote participant (10 to 12) or, short form, of
// the local preview (2).
struct tParticipantExt;
unsigned FillTextInfo(const tParticipantExt& ext, tPartStatTextInfo* lines, unsigned capacity, bool avss);
unsigned FillTextInfoShort(const tParticipantExt& ext, tPartStatTextInfo* lines, unsigned capacity);

}  // namespace Norvan
