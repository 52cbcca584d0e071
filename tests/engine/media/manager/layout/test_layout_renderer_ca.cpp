// The layer renderer's overlays of one participant, composited: the rating
// bar appears, pixel for pixel, in a place of 53 x 79 and not one pixel
// smaller either way; the name label is cut to fit or left out.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/media/manager/layout/fake_layout_notifications.h"
#include "engine/media/manager/layout/layout_renderer_ca.h"
#include "engine/media/manager/layout/overlay_text.h"
#include "platform/coreanimation/text/text.h"
#include "tests/engine/media/manager/layout/fontconfig_suppression.h"
#include "tests/engine/media/manager/layout/overlay_place.h"

using namespace Norvan;
using namespace Norvan::Renderer;

namespace {

using tPlace = mmtest::tOverlayPlace;

TEST(LayerOverlays, RatingBarFromAPlaceOf53By79PixelExact) {
    const struct {
        int w, h;
        bool shown;
    } cases[] = {{53, 79, true}, {52, 79, false}, {53, 78, false}, {200, 150, true}};
    for (auto& c : cases)
        for (uint32_t rating : {0u, 3u, 5u}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rating " + std::to_string(rating));
            tPlace place(c.w, c.h, rating);
            const ca::tRGBAImage pic = place.Draw(4);
            ASSERT_EQ(pic.width, uint32_t(c.w));
            ASSERT_EQ(pic.height, uint32_t(c.h));
            EXPECT_EQ(!place.ext.rating->IsHidden(), c.shown);
            // The bar: 16 x 29 at (w - 24, 2) from the bottom-left. Stripes are
            // the level colour exactly; the rest is one overlay background.
            const tRGBA lc = RATING_LEVEL_COLORS[rating];
            const uint32_t level = uint32_t(lc.r) << 24 | uint32_t(lc.g) << 16 | uint32_t(lc.b) << 8 | 0xff;
            const uint32_t back = pic.At(c.w - 24, c.h - 2 - 29);
            int stripes = 0;
            for (int y = 0; y < 29; ++y)
                for (int x = 0; x < 16; ++x) {
                    const bool stripe = !RatingBmp_IsBack(x, 28 - y, int(rating));
                    const uint32_t at = pic.At(c.w - 24 + x, c.h - 2 - 29 + y);
                    if (c.shown)
                        ASSERT_EQ(at, stripe ? level : back) << x << "," << y;
                    stripes += at == level;
                }
            if (c.shown) {
                EXPECT_EQ(stripes, 30 * int(rating + 1));
                EXPECT_NE(back, level);
            } else {
                EXPECT_EQ(stripes, 0);
            }
        }
    // Without the rating flag there is no bar in any place.
    tPlace place(200, 150, 2);
    place.Draw(0);
    EXPECT_TRUE(place.ext.rating->IsHidden());
}

// The statistics block shows at the place's bottom-left in a place that
// holds it and is hidden in one that does not; its text is drawn.
TEST(LayerOverlays, StatisticsBlockFitsOrHides) {
    tPartStatTextInfo lines[12];
    const unsigned n = mmtest::StatisticsLines(42, lines);
    ASSERT_EQ(n, 10u);
    {
        tPlace place(400, 300, 1);
        place.ext.update_extension(lines, n, 2);
        ASSERT_FALSE(place.ext.stats->IsHidden());
        const ca::tRect f = place.ext.stats->Frame();
        EXPECT_EQ(f.x, 2);
        EXPECT_GE(f.y, 2);
        EXPECT_GT(f.width, 20);
        EXPECT_GT(f.height, 10.0 * n);  // ten rows, overlapping by 2
        ASSERT_TRUE(place.ext.stats->Contents());
        ca::tRGBAImage pic;
        ca::Composite(place.root, &pic);
        // Text in the statistics colours (green 160 and 216) stands out of the
        // grey background (green 48) inside the block, and nowhere outside it.
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < 300; ++y)
            for (uint32_t x = 0; x < 400; ++x) {
                const bool green = (pic.At(x, y) >> 16 & 0xff) > 120;
                const bool in = x >= 2 && x < 2 + f.width && y >= 300 - f.y - f.height && y < 300 - f.y;
                (in ? inside : outside) += green;
            }
        EXPECT_GT(inside, 50);
        EXPECT_EQ(outside, 0);
    }
    {
        tPlace place(80, 60, 1);
        place.ext.update_extension(lines, n, 2);
        EXPECT_TRUE(place.ext.stats->IsHidden());
    }
}

TEST(LayerOverlays, NameLabelIsCutToFitOrLeftOut) {
    ca::tTextStyle style;
    style.font = ca::tFont::FindOrFallback("Times-Roman", 11, 14);
    ASSERT_TRUE(style.font);
    const std::string name = "A rather long participant name";
    const double full = ca::MeasureText(style, name).width;
    // Wide enough: the whole name, centred, 2 pixels up.
    {
        tPlace place(int(full) + 200, 120, 1);
        place.ext.setName(name.c_str());
        place.ext.labelText = name;
        place.Draw(1);
        ASSERT_FALSE(place.ext.label->IsHidden());
        const ca::tRect f = place.ext.label->Frame();
        EXPECT_NEAR(f.width, full, 1);
        EXPECT_EQ(f.y, 2);
        EXPECT_NEAR(f.x, int((int(full) + 200 - full - 10) / 2), 1);
    }
    // Narrower: cut with "..." to at most w - 72.
    {
        const int w = 200;
        tPlace place(w, 120, 1);
        place.ext.setName(name.c_str());
        place.ext.labelText = name;
        place.Draw(1);
        ASSERT_FALSE(place.ext.label->IsHidden());
        EXPECT_LE(place.ext.label->Frame().width, w - 72);
        EXPECT_GT(place.ext.label->Frame().width, 0);
    }
    // A one-character name that does not fit, an empty name, a place of 87: no label.
    for (auto c : {std::make_pair(std::string("W"), 88), std::make_pair(std::string(""), 300),
                   std::make_pair(name, 87)}) {
        tPlace place(c.second, 120, 1);
        place.ext.setName(c.first.c_str());
        place.ext.labelText = c.first;
        const bool oneWide = c.first.size() == 1 && ca::MeasureText(style, c.first).width > c.second - 72;
        place.Draw(1);
        if (c.first.empty() || c.second <= 87 || oneWide) EXPECT_TRUE(place.ext.label->IsHidden()) << c.first;
    }
}

// A layer renderer without an engine object, its drawing passes made by
// hand over pictures the test places as sublayers.
class tHandDrawn : public tLayoutRendererMac {
public:
    tHandDrawn(tLayoutRendererNotificationsHandler& handler, const tParams& params)
        : tLayoutRendererMac(handler, params, nullptr) {}
    void Put(uint64_t id, uint32_t score) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        tParticipant& p = map_[id];
        p.id = id;
        p.ext.reset(CreateExtension());
        p.ext->score = score;
    }
    void Pass(const std::vector<std::pair<uint64_t, _HX_tRect>>& frames, const _HX_tRect& area) {
        cbOnBeforeDraw_impl(nullptr, &area);
        for (auto& f : frames) cbOnDrawFrame_impl(this, nullptr, f.first, &f.second, &f.second, 0);
        cbOnAfterDraw_impl(this, &area);
    }
};

void SetAvss(const tRGBA& c) {
    EditStyles([&] { tOverlayStyle::ms_avss_color = c; });
}

// The participant with the higher score gets a 3-pixel frame in the speaker
// colour; a new colour reaches a frame already shown through
// ApplyAVSSFrameColor, and the next pass keeps it.
TEST(LayerOverlays, SpeakerFrameInTheSpeakerColour) {
    tRGBA saved;
    ReadStyles([&] { saved = tOverlayStyle::ms_avss_color; });
    ca::tLayerRef root = ca::tLayer::Create();
    root->SetFrame({0, 0, 640, 360});
    root->SetBackgroundColor({0, 0, 0, 1});
    const _HX_tRect left{0, 0, 320, 360}, right{320, 0, 640, 360};
    for (const _HX_tRect& r : {left, right}) {
        ca::tLayerRef picture = ca::tLayer::Create();
        picture->SetFrame({double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)});
        picture->SetBackgroundColor({0.25, 0.25, 0.25, 1});
        root->AddSublayer(picture);
    }
    tFakeLayoutNotifications handler;
    tParams params;
    params.kind = kKindLayer;
    params.view = root.get();
    params.width = 640, params.height = 360;
    tHandDrawn r(handler, params);
    r.Put(5, 1);
    r.Put(7, 10);
    const auto frameOf = [&](uint32_t x0) {
        ca::tRGBAImage pic;
        ca::Composite(root, &pic);
        std::vector<uint32_t> edge;
        for (uint32_t x : {x0, x0 + 2, x0 + 319}) edge.push_back(pic.At(x, 180));
        edge.push_back(pic.At(x0 + 160, 0));
        edge.push_back(pic.At(x0 + 160, 359));
        return std::make_pair(edge, pic.At(x0 + 160, 180));
    };
    const uint32_t grey = 0x404040FFu;
    const struct {
        tRGBA colour;
        uint32_t pixel;
    } steps[] = {{{0, 153, 204, 255}, 0x0099CCFFu}, {{255, 0, 0, 255}, 0xFF0000FFu}, {{0, 255, 0, 255}, 0x00FF00FFu}};
    bool first = true;
    for (auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.pixel));
        SetAvss(s.colour);
        if (first) {
            r.ApplyAVSSFrameColor();
            r.Pass({{5, left}, {7, right}}, _HX_tRect{0, 0, 640, 360});
            first = false;
        } else {
            r.ApplyAVSSFrameColor();  // what "renderer.avss_color" calls on each renderer
        }
        for (int pass = 0; pass < 2; ++pass) {
            const auto speaker = frameOf(320), other = frameOf(0);
            for (uint32_t p : speaker.first) EXPECT_EQ(p, s.pixel);
            EXPECT_EQ(speaker.second, grey);
            for (uint32_t p : other.first) EXPECT_EQ(p, grey);
            r.Pass({{5, left}, {7, right}}, _HX_tRect{0, 0, 640, 360});
        }
    }
    SetAvss(saved);
}

}  // namespace
