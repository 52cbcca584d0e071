// The renderer records and type numbers of both sides, and the camera-off
// picture read from a PNG file.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "components/call_manager/video/render_info.h"
#include "tests/support/temp_folder.h"

using namespace Tandemo;

// Public types 0 to 7 keep their number and 8 to 10 move up by one, because media type 8 has no
// public number of its own. Numbers outside the tables become 1 in both directions, so 11 gives 1.
TEST(RenderInfo, RendererTypesMapBothWays) {
    struct Case {
        uint32_t publicType, mediaType;
    } const toMedia[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                         {8, 9}, {9, 10}, {10, 11}, {11, 1}, {0xFFFFFFFF, 1}};
    for (const Case& c : toMedia) EXPECT_EQ(c.mediaType, RIT_to_MRT(c.publicType)) << "public " << c.publicType;
    // The public number stays first here although it is now the expected result: {1, 8} means that
    // media type 8 gives public type 1. That type does not survive a round trip.
    const Case toPublic[] = {{0, 0}, {1, 1}, {7, 7}, {1, 8}, {8, 9}, {9, 10}, {10, 11}, {1, 12}, {1, 0x80000000}};
    for (const Case& c : toPublic) EXPECT_EQ(c.publicType, MRT_to_RIT(c.mediaType)) << "media " << c.mediaType;
}

TEST(RenderInfo, RecordCarriesEveryFieldAndTheLayoutFlag) {
    tRenderInfo view;
    view.window[0] = 0x1234;
    view.window[1] = 0x5678;
    view.color = 0x11223344;
    // Type 8 is renumbered to 9 on the way out and back to 8, so a plain copy of the field would
    // fail the check on media.type.
    view.type = 8;
    view.width = 640;
    view.height = 360;
    const tCallRenderInfo media = ToMediaRenderInfo(view, 1);
    EXPECT_EQ(0x1234u, media.window[0]);
    EXPECT_EQ(0x5678u, media.window[1]);
    EXPECT_EQ(0x11223344u, media.color);
    EXPECT_EQ(9u, media.type);
    EXPECT_EQ(640u, media.width);
    EXPECT_EQ(360u, media.height);
    EXPECT_EQ(1, media.flag);
    const tRenderInfo back = FromMediaRenderInfo(media);
    EXPECT_EQ(view.window[0], back.window[0]);
    EXPECT_EQ(view.window[1], back.window[1]);
    EXPECT_EQ(view.color, back.color);
    EXPECT_EQ(view.type, back.type);
    EXPECT_EQ(view.width, back.width);
    EXPECT_EQ(view.height, back.height);

}

namespace {

// A 3 x 2 RGB picture whose every pixel differs.
bool WritePng(const std::string& path, int format) {
    // Indexed by row, column and channel, top row first.
    const unsigned char rgb[2][3][3] = {{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}},
                                        {{110, 120, 130}, {140, 150, 160}, {170, 180, 190}}};
    std::vector<unsigned char> pixels;
    for (auto& row : rgb)
        for (auto& p : row) {
            pixels.insert(pixels.end(), p, p + 3);
            // Opaque alpha leaves the colours unchanged, so both formats must read back alike.
            if (format == PNG_FORMAT_RGBA) pixels.push_back(255);
        }
    // libpng's simplified interface wants the struct zeroed and its version set before the call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = png_uint_32(format);
    // A row stride of 0 lets libpng work it out from width and format; the result is nonzero on
    // success.
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

}  // namespace

// Rows bottom up and blue first, whatever channels the file holds.
TEST(RenderInfo, CamOffPictureIsReadBottomUpAsBgr) {
    TempFolder dir;
    for (int format : {PNG_FORMAT_RGB, PNG_FORMAT_RGBA}) {
        SCOPED_TRACE(format);
        const std::string path = dir.path() + "/off.png";
        ASSERT_TRUE(WritePng(path, format));
        unsigned char* pixels = nullptr;
        // 3 x 2 pixels of 3 bytes are 18, without row padding, for the RGBA file too.
        ASSERT_EQ(18ul, get_image_from_pngfile(path.c_str(), &pixels));
        const std::vector<unsigned char> got(pixels, pixels + 18);
        // The caller owns the pixels and releases them with free, not delete.
        std::free(pixels);
        // The bottom row comes first: its first pixel 110, 120, 130 is read as 130, 120, 110.
        const std::vector<unsigned char> want = {130, 120, 110, 160, 150, 140, 190, 180, 170,
                                                 30,  20,  10,  60,  50,  40,  90,  80,  70};
        EXPECT_EQ(want, got);
    }
    struct Case {
        const char* what;
        std::string path;
    } const bad[] = {{"missing", dir.path() + "/none.png"}, {"not a PNG", dir.path() + "/text.png"}};
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loop reads it.
    std::ofstream(dir.path() + "/text.png") << "not a picture";
    for (const Case& c : bad) {
        // Starts as a non-null value, so the check below shows that a failed read sets the pointer
        // to null.
        unsigned char* pixels = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(0ul, get_image_from_pngfile(c.path.c_str(), &pixels)) << c.what;
        EXPECT_EQ(nullptr, pixels) << c.what;
    }
}
