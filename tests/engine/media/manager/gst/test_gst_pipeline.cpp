// The H.264 camera mode's choices: the format nearest the asked size, the
// frame rate within the format's range, the key period and the zoom text in
// the pipeline, the zoom also under a locale with a decimal comma.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/media/manager/gst/gst_pipeline.h"

using namespace plv;

namespace {

// The first entry decides the side: its 921600 pixels lie above most targets in the cases, so the
// choice runs over formats larger than the target. For 640x480 (307200) that leaves 921600,
// 2073600 and 480000, and the smallest, index 4, wins although 230400 is nearer. Reordering
// entries changes the expected indices.
const tGstFormats kFirstLarge = {
    {{1280, 720}, {5, 30}},   // 921600 pixels
    {{640, 360}, {10, 30}},   // 230400
    {{1920, 1080}, {1, 30}},  // 2073600
    {{320, 180}, {1, 30}},    // 57600
    {{800, 600}, {1, 30}},    // 480000
};
// Starts with a small format, so a larger target is approached from below: for 1024x576 (589824)
// the candidates are 57600, 230400 and 19200, and 230400 at index 2 is the largest.
const tGstFormats kFirstSmall = {
    {{320, 180}, {1, 30}},    // 57600
    {{1280, 720}, {5, 30}},   // 921600
    {{640, 360}, {10, 30}},   // 230400
    {{160, 120}, {1, 30}},    // 19200
};

const tGstFormats kOne = {{{320, 180}, {1, 30}}};

// `chosen` is an index into `*formats`, not a pixel count. The table is held by pointer, so it
// must outlive the test run, as the namespace constants do.
struct tFormatCase {
    const char* label;
    const tGstFormats* formats;
    uint32_t width, height;
    size_t chosen;
};

const tFormatCase kFormatCases[] = {
    {"exact count wins", &kFirstLarge, 640, 360, 1},
    {"exact count of another shape", &kFirstLarge, 480, 480, 1},  // 230400 pixels as 640x360
    {"above: the smallest above the target", &kFirstLarge, 640, 480, 4},
    {"above: nothing nearer keeps the first", &kFirstLarge, 1280, 719, 0},
    {"first below the target: the largest below", &kFirstLarge, 1920, 1200, 2},
    {"below: the largest below the target", &kFirstSmall, 1024, 576, 2},
    {"below: formats above are never taken", &kFirstSmall, 176, 144, 0},
    {"above: formats below the target are never taken", &kFirstSmall, 1, 1, 3},
    {"one format", &kOne, 1920, 1080, 0},
};

class FormatChoice : public ::testing::TestWithParam<tFormatCase> {};

TEST_P(FormatChoice, NearestOnTheSideOfTheFirstFormat) {
    const tFormatCase& c = GetParam();
    EXPECT_EQ(gst_choose_format(*c.formats, c.width, c.height), c.chosen);
}

// Test names may hold only letters, digits and underscores, so the index names the case; the
// labels contain spaces and colons.
INSTANTIATE_TEST_SUITE_P(Table, FormatChoice, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<tFormatCase>& i) { return "case" + std::to_string(i.index); });

struct tRateCase {
    float min, max, wanted;
    unsigned rate;
};

// The wanted rate is first limited to the range and then rounded: 30 against 7.5..7.5 becomes 7.5,
// then 8, so the result can exceed a fractional maximum.
TEST(FrameRate, WantedRateWithinTheFormatsRangeRounded) {
    const tRateCase cases[] = {
        {5, 30, 20, 20},     // inside
        {5, 30, 60, 30},     // above the maximum
        {10, 30, 5, 10},     // below the minimum
        {1, 30, 14.5f, 15},  // half rounds up
        {1, 30, 14.4f, 14},
        {7.5f, 7.5f, 30, 8},  // a fractional single rate
        {1, 30, 0, 1},
    };
    for (const tRateCase& c : cases)
        EXPECT_EQ(gst_frame_rate({c.min, c.max}, c.wanted), c.rate)
            << c.min << ".." << c.max << " wanted " << c.wanted;
}

// Positional values: the zoom is 1 and the key period 0, which keeps iframe-period out of the
// whole text below. Tests change single fields of a fresh copy.
tGstPipelineParams Params() { return {128000, 1, 0, 640, 360, 15, 102, 305419896u, 1272}; }

TEST(PipelineText, WholeTextOfTheMode) {
    EXPECT_EQ(gst_pipeline_text(Params()),
              "uvch264src name=src average-bitrate=128000 initial-bitrate=128000 peak-bitrate=128000 zoom=1.00 "
              "rate-control=vbr auto-start=true src.vidsrc ! video/x-h264,width=640,height=360,framerate=15/1 ! "
              "h264parse ! rtph264pay pt=102 ssrc=305419896 mtu=1272");
}

// Zero leaves the property out; other periods are limited to 1000..10000, so 999 gives 1000 and
// 10001 gives 10000. The spaces around each part also prove that nothing stands between zoom,
// period and rate control.
TEST(PipelineText, KeyPeriodLimitedAndBeforeTheRateControl) {
    struct {
        unsigned keyPeriod;
        const char* part;  // what follows the zoom
    } cases[] = {
        {0, " zoom=1.00 rate-control=vbr "},
        {1, " zoom=1.00 iframe-period=1000 rate-control=vbr "},
        {999, " zoom=1.00 iframe-period=1000 rate-control=vbr "},
        {3000, " zoom=1.00 iframe-period=3000 rate-control=vbr "},
        {10000, " zoom=1.00 iframe-period=10000 rate-control=vbr "},
        {10001, " zoom=1.00 iframe-period=10000 rate-control=vbr "},
    };
    for (auto& c : cases) {
        tGstPipelineParams p = Params();
        p.keyPeriod = c.keyPeriod;
        const std::string text = gst_pipeline_text(p);
        EXPECT_NE(text.find(c.part), std::string::npos) << c.keyPeriod << ": " << text;
        EXPECT_EQ(text.find("iframe-period") == std::string::npos, c.keyPeriod == 0) << text;
    }
}

// Zoom texts under a locale whose decimal mark is a comma, made for the test
// with localedef in a folder of its own.
class ZoomText : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/lc_test-locale-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >" + dir_ + "/localedef.log 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "localedef failed, see " << dir_;
        // The C library looks for locales in LOCPATH, so this must be set before the test's
        // setlocale call for de_DE.UTF-8.
        setenv("LOCPATH", dir_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The locale is process-wide; going back to "C" keeps the decimal comma out of tests that
        // run later.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, so clean-up can't
        // fail the suite.
        std::filesystem::remove_all(dir_, ignored);
    }
    static inline std::string dir_;
};

TEST_F(ZoomText, TwoDecimalsWithAFullStopInEveryLocale) {
    const struct {
        float zoom;
        const char* text;
    } cases[] = {{1, "1.00"}, {1.5f, "1.50"}, {2.25f, "2.25"}, {10, "10.00"}, {1.004f, "1.00"}, {3.999f, "4.00"}};
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        char printed[32];
        // A control value: without it the zoom checks could pass under a locale that still writes
        // a full stop.
        std::snprintf(printed, sizeof printed, "%.2f", 1.5);
        // The locale is in force: the C library writes its own mark.
        EXPECT_STREQ(printed, std::string(locale) == "C" ? "1.50" : "1,50");
        for (auto& c : cases) {
            EXPECT_EQ(gst_zoom_text(c.zoom), c.text) << c.zoom;
            // The same zoom is checked inside the pipeline, where "zoom=1,50" would not match "
            // zoom=1.50 ".
            tGstPipelineParams p = Params();
            p.zoom = c.zoom;
            EXPECT_NE(gst_pipeline_text(p).find(std::string(" zoom=") + c.text + " "), std::string::npos);
        }
    }
}

}  // namespace
