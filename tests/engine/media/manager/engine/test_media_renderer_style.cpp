// The renderers' process-wide look through the media options: render mode
// words, colour numbers and fonts as they are read back, the keys that
// cannot be read, and overlays drawn after a colour or font changed.
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/media/manager/layout/layout_renderer.h"
#include "engine/media/manager/layout/layout_renderer_ca.h"
#include "engine/media/manager/layout/overlay_text.h"
#include "engine/media/manager/layout/party_stat.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"
#include "tests/engine/media/manager/layout/fontconfig_suppression.h"
#include "tests/engine/media/manager/layout/overlay_place.h"
#include "tests/support/temp_folder.h"

using namespace mmtest;
using namespace Norvan::Renderer;

namespace {

// Puts the statics back as they were, for the tests after.
class RendererStyleTest : public MediaManagerTest {
protected:
    void SetUp() override {
        MediaManagerTest::SetUp();
        mm = Create(&NewEvents());
        ASSERT_NE(mm, nullptr);
        ReadStyles([&] {
            avss = tOverlayStyle::ms_avss_color, name = tOverlayStyle::ms_FontColorName;
            statName = tOverlayStyle::ms_FontColorStatName, statText = tOverlayStyle::ms_FontColorStatText;
            back = tOverlayStyle::ms_FontColorBackground;
            alpha = tOverlayStyle::ms_bAlpha;
        });
        fontName = Get(mm, "renderer.font_name"), fontStat = Get(mm, "renderer.font_stat");
    }
    void TearDown() override {
        EditStyles([&] {
            tOverlayStyle::ms_avss_color = avss, tOverlayStyle::ms_FontColorName = name;
            tOverlayStyle::ms_FontColorStatName = statName, tOverlayStyle::ms_FontColorStatText = statText;
            tOverlayStyle::ms_FontColorBackground = back;
            tOverlayStyle::ms_bAlpha = alpha;
        });
        if (mm) {
            EXPECT_EQ(mm->SetOption(nullptr, "renderer.font_name", fontName.c_str()), 0u);
            EXPECT_EQ(mm->SetOption(nullptr, "renderer.font_stat", fontStat.c_str()), 0u);
            EXPECT_EQ(mm->SetOption(nullptr, "renderer.mode", "auto"), 0u);
        }
        MediaManagerTest::TearDown();
    }
    tiMediaManager* mm = nullptr;
    tRGBA avss, name, statName, statText, back;
    bool alpha;
    std::string fontName, fontStat;
};

using tPlace = tOverlayPlace;

int R(uint32_t p) { return int(p >> 24); }
int G(uint32_t p) { return int(p >> 16 & 0xff); }
int B(uint32_t p) { return int(p >> 8 & 0xff); }

}  // namespace

// Every mode name is taken in any case; only the OpenGL and Core Animation
// bits are kept, so the rest read back "auto". Any other word is refused
// and leaves the mode.
TEST_F(RendererStyleTest, RenderModeWordsAndReadings) {
    const struct {
        const char* word;
        unsigned code;
        const char* reading;
    } cases[] = {
        {"OpenGL", 0, "OpenGL"},       {"D3Dyuv", 0, "auto"},       {"CoreAnimation", 0, "CoreAnimation"},
        {"gdi+", 0, "auto"},           {"coreanimation", 0, "CoreAnimation"}, {"DDrgb", 0, "auto"},
        {"opengl", 0, "OpenGL"},       {"DDyuv", 0, "auto"},        {"D3Dbase", 0, "auto"},
        {"D3Drgb", 0, "auto"},         {"OpenGL", 0, "OpenGL"},     {"Metal", 2, "OpenGL"},
        {"gdi", 2, "OpenGL"},          {"OpenGL ", 2, "OpenGL"},    {"1048576", 2, "OpenGL"},
        {"", 2, "OpenGL"},             {"auto", 0, "auto"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.word + "'");
        EXPECT_EQ(mm->SetOption(nullptr, "renderer.mode", c.word), c.code);
        EXPECT_EQ(Get(mm, "renderer.mode"), c.reading);
    }
    EXPECT_EQ(int(tLayoutRenderer::RenderModeGet()), 0);
}

// Colour numbers: the speaker frame as red x 65536 + green x 256 + blue,
// the font colours with red in the lowest byte and, for the background,
// alpha in the highest. Defaults first, then what each value stores.
TEST_F(RendererStyleTest, ColourNumbersAndTheBytesTheyStore) {
    const struct {
        const char* key;
        const char* reading;
    } defaults[] = {{"renderer.avss_color", "39372"},          {"renderer.font_name_color", "13684944"},
                    {"renderer.font_stat_val_color", "41168"}, {"renderer.font_stat_txt_color", "55296"},
                    {"renderer.text_back_color", "3225436224"}, {"renderer.alpha", "1"}};
    for (auto& d : defaults) EXPECT_EQ(Get(mm, d.key), d.reading) << d.key;

    const struct {
        const char* key;
        const char* value;
        const char* reading;
        tRGBA* colour;
        tRGBA stored;  // alpha compared only where it is read
        bool alpha;
    } cases[] = {
        {"renderer.avss_color", "16711680", "16711680", &tOverlayStyle::ms_avss_color, {255, 0, 0, 0}, false},
        // Bits above the 24 are dropped.
        {"renderer.avss_color", "4278190335", "255", &tOverlayStyle::ms_avss_color, {0, 0, 255, 0}, false},
        {"renderer.font_name_color", "255", "255", &tOverlayStyle::ms_FontColorName, {255, 0, 0, 0}, false},
        // The text colours' alpha byte is not kept.
        {"renderer.font_name_color", "4278255360", "65280", &tOverlayStyle::ms_FontColorName, {0, 255, 0, 0}, false},
        {"renderer.font_stat_val_color", "16711680", "16711680", &tOverlayStyle::ms_FontColorStatName, {0, 0, 255, 0},
         false},
        {"renderer.font_stat_txt_color", "65535", "65535", &tOverlayStyle::ms_FontColorStatText, {255, 255, 0, 0}, false},
        {"renderer.text_back_color", "2147549183", "2147549183", &tOverlayStyle::ms_FontColorBackground,
         {255, 255, 0, 128}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        ASSERT_EQ(mm->SetOption(nullptr, c.key, c.value), 0u);
        EXPECT_EQ(Get(mm, c.key), c.reading);
        tRGBA now;
        ReadStyles([&] { now = *c.colour; });
        EXPECT_EQ(now.r, c.stored.r);
        EXPECT_EQ(now.g, c.stored.g);
        EXPECT_EQ(now.b, c.stored.b);
        if (c.alpha) EXPECT_EQ(now.a, c.stored.a);
    }
    // Refused values leave the colour.
    for (const char* key : {"renderer.avss_color", "renderer.font_name_color", "renderer.text_back_color"}) {
        const std::string before = Get(mm, key);
        EXPECT_EQ(mm->SetOption(nullptr, key, "red"), 2u) << key;
        EXPECT_EQ(Get(mm, key), before) << key;
    }
    EXPECT_EQ(mm->SetOption(nullptr, "renderer.alpha", "0"), 0u);
    EXPECT_EQ(Get(mm, "renderer.alpha"), "0");
    EXPECT_FALSE(tOverlayStyle::ms_bAlpha);
}

// Fonts: "name;weight;size", the name may hold blanks and semicolons; fewer
// than two semicolons, an empty name or numbers that are none are refused
// and change nothing.
TEST_F(RendererStyleTest, FontTextsAndTheirReadings) {
    const struct {
        const char* key;
        const char* value;
        unsigned code;
        const char* reading;
    } cases[] = {
        {"renderer.font_name", "DejaVu Sans;7;20", 0, "DejaVu Sans;7;20"},
        {"renderer.font_name", "Odd;Family;3;9", 0, "Odd;Family;3;9"},
        {"renderer.font_name", "DejaVu Sans;7", 2, "Odd;Family;3;9"},
        {"renderer.font_name", ";7;14", 2, "Odd;Family;3;9"},
        {"renderer.font_name", "Arial;bold;14", 2, "Odd;Family;3;9"},
        {"renderer.font_name", "Arial;7;", 2, "Odd;Family;3;9"},
        {"renderer.font_stat", "DejaVu Sans Mono;5;9", 0, "DejaVu Sans Mono;5;9"},
        {"renderer.font_stat", "Mono", 2, "DejaVu Sans Mono;5;9"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        EXPECT_EQ(mm->SetOption(nullptr, c.key, c.value), c.code);
        EXPECT_EQ(Get(mm, c.key), c.reading);
    }
    ReadStyles([] {
        EXPECT_EQ(tOverlayStyle::ms_FontNameName, "Odd;Family");
        EXPECT_EQ(tOverlayStyle::ms_FontWeightName, 3);
        EXPECT_EQ(tOverlayStyle::ms_FontSizeName, 9);
        EXPECT_EQ(tOverlayStyle::ms_FontNameStat, "DejaVu Sans Mono");
        EXPECT_EQ(tOverlayStyle::ms_FontSizeStat, 9);
    });
}

// The JSON layout is not read here: any text asks for places of the
// handler (type 2). It cannot be read (7); the forced switch-off takes a
// pair of pointers and cannot be read (5). Each logs its line.
TEST_F(RendererStyleTest, WriteOnlyKeys) {
    TempFolder folder("mm_style_log");
    const std::string logPath = folder.Path("mm.log");
    tiMediaManager* m = Create(&NewEvents(), CreateNorvanLog(logPath.c_str()));
    ASSERT_NE(m, nullptr);
    char buf[64];
    for (const char* layout : {"[[1.5,[[{\"l\":0,\"t\":0,\"w\":1,\"h\":1}]]]]", "not json"}) {
        ASSERT_EQ(m->SetOption(nullptr, "renderer.layout_type", "0"), 0u);
        EXPECT_EQ(m->SetOption(nullptr, "renderer.jsonfmt_layout", layout), 0u) << layout;
        EXPECT_EQ(Get(m, "renderer.layout_type"), "2") << layout;
    }
    EXPECT_EQ(m->GetOption(nullptr, "renderer.jsonfmt_layout", buf, sizeof buf), 7u);
    EXPECT_EQ(m->GetOption(nullptr, "renderer.force_renderer_off", buf, sizeof buf), 5u);
    const struct {
        const char* value;
        unsigned code;
    } offs[] = {{"{0x1234; 0}", 0}, {"{0x1234; 0x1}", 0}, {"0x1234", 2}, {"{0x1234}", 2},
                {"{window; display}", 2}, {"", 2}};
    for (auto& o : offs) EXPECT_EQ(m->SetOption(nullptr, "renderer.force_renderer_off", o.value), o.code) << o.value;
    EXPECT_EQ(m->SetOption(nullptr, "renderer.avss_color", "255"), 0u);
    EXPECT_EQ(m->SetOption(nullptr, "renderer.font_name_color", "255"), 0u);
    EXPECT_EQ(m->SetOption(nullptr, "renderer.font_name", "Arial;7;14"), 0u);
    EXPECT_EQ(m->SetOption(nullptr, "renderer.mode", "OpenGL"), 0u);
    FlushNorvanLogs();
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* line : {"MM: OptRendererJsonLayoutSet new json layout", "MM: OptRendererLayoutTypeSet new [2]",
                             "MM: OptRendererForceOffSet new {0x1234; 0}",
                             "MM: tMediaEngine::OptRendererAvssColorSet new [255]",
                             "MM: tMediaEngine::OptRendererFontNameColorSet new [255]",
                             "MM: tMediaEngine::OptRendererFontNameSet new [Arial;7;14]",
                             "MM: tMediaEngine::OptRendererModeSet new [1048576]"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

// "renderer.font_name_color" 255 gives red name labels: the label drawn
// before holds no red, the one drawn after holds red text on the overlay
// background; a new background colour shows behind the next label.
TEST_F(RendererStyleTest, NameLabelTakesTheNewColourAndBackground) {
    const auto red = [](uint32_t p) { return R(p) > 200 && G(p) < 80 && B(p) < 80; };
    {
        tPlace place(400, 120);
        const ca::tRGBAImage pic = place.Draw(1, "Alice Example");
        ASSERT_FALSE(place.ext.label->IsHidden());
        EXPECT_EQ(place.Count(pic, place.ext.label, red), 0);
        // Grey text (208) over the grey background: lighter pixels inside.
        EXPECT_GT(place.Count(pic, place.ext.label, [](uint32_t p) { return R(p) > 150 && G(p) > 150; }), 20);
    }
    ASSERT_EQ(mm->SetOption(nullptr, "renderer.font_name_color", "255"), 0u);
    // Opaque green background: red + green x 256 + blue x 65536 + alpha x 16777216.
    ASSERT_EQ(mm->SetOption(nullptr, "renderer.text_back_color", std::to_string(0xFF00FF00u).c_str()), 0u);
    tPlace place(400, 120);
    const ca::tRGBAImage pic = place.Draw(1, "Alice Example");
    ASSERT_FALSE(place.ext.label->IsHidden());
    const ca::tRect f = place.ext.label->Frame();
    const int area = int(f.width) * int(f.height);
    EXPECT_GT(place.Count(pic, place.ext.label, red), 20);
    const int green = place.Count(pic, place.ext.label, [](uint32_t p) { return p == 0x00FF00FFu; });
    EXPECT_GT(green, area / 2);
    // Outside the label the blue picture is untouched.
    EXPECT_EQ(pic.At(2, 2), 0x0000FFFFu);
}

// The statistics text: labels in "renderer.font_stat_val_color", values in
// "renderer.font_stat_txt_color"; the block drawn after the change holds
// both new colours and none of the old green values.
TEST_F(RendererStyleTest, StatisticsTextTakesTheNewColours) {
    tPartStatTextInfo lines[12];
    const unsigned n = mmtest::StatisticsLines(4242, lines);
    ASSERT_GT(n, 0u);
    const auto red = [](uint32_t p) { return R(p) > 200 && G(p) < 80 && B(p) < 80; };
    const auto blue = [](uint32_t p) { return B(p) > 200 && R(p) < 80 && G(p) < 80; };
    const auto oldGreen = [](uint32_t p) { return G(p) > 150 && R(p) < 80 && B(p) < 80; };
    {
        tPlace place(400, 300);
        const ca::tRGBAImage pic = place.Draw(2, nullptr, lines, n);
        ASSERT_FALSE(place.ext.stats->IsHidden());
        EXPECT_GT(place.Count(pic, place.ext.stats, oldGreen), 20);
        EXPECT_EQ(place.Count(pic, place.ext.stats, red), 0);
    }
    ASSERT_EQ(mm->SetOption(nullptr, "renderer.font_stat_val_color", "16711680"), 0u);  // blue labels
    ASSERT_EQ(mm->SetOption(nullptr, "renderer.font_stat_txt_color", "255"), 0u);       // red values
    tPlace place(400, 300);
    const ca::tRGBAImage pic = place.Draw(2, nullptr, lines, n);
    ASSERT_FALSE(place.ext.stats->IsHidden());
    EXPECT_GT(place.Count(pic, place.ext.stats, red), 20);
    EXPECT_GT(place.Count(pic, place.ext.stats, blue), 20);
    EXPECT_EQ(place.Count(pic, place.ext.stats, oldGreen), 0);
}

// A larger name font makes the next label taller.
TEST_F(RendererStyleTest, NameFontSizeChangesTheLabel) {
    ASSERT_EQ(mm->SetOption(nullptr, "renderer.font_name", "DejaVu Sans;7;12"), 0u);
    tPlace small(600, 200);
    small.Draw(1, "Alice");
    ASSERT_FALSE(small.ext.label->IsHidden());
    ASSERT_EQ(mm->SetOption(nullptr, "renderer.font_name", "DejaVu Sans;7;28"), 0u);
    tPlace large(600, 200);
    large.Draw(1, "Alice");
    ASSERT_FALSE(large.ext.label->IsHidden());
    EXPECT_GT(large.ext.label->Frame().height, small.ext.label->Frame().height * 1.6);
    EXPECT_GT(large.ext.label->Frame().width, small.ext.label->Frame().width * 1.6);
}
