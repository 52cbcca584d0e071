// The capturer over the scripted window server: the shared rectangle's
// arithmetic at scale 2 over two displays, cropping, blanking, the cursor,
// size changes and the window's disappearance.

#include <gtest/gtest.h>

#include "engine/media/manager/screen_capture/capture_image.h"
#include "platform/coregraphics/virtual_window_server.h"
#include "tests/engine/media/manager/screen_capture/capture_fixture.h"

namespace {

using cg::tVirtualWindowServer;

constexpr uint32_t kDesktop = 0x204060;

tVirtualWindowServer::tWindow Window(uint32_t number, cg::tRect bounds, uint32_t colour,
                                     int32_t layer = cg::kLayerNormal, bool onScreen = true) {
    tVirtualWindowServer::tWindow w;
    w.info.number = number;
    w.info.bounds = bounds;
    w.info.layer = layer;
    w.info.onScreen = onScreen;
    w.info.owner = "Owner";
    w.colour = colour;
    return w;
}

class ScriptedCapture : public testing::Test {
protected:
    void SetUp() override {
        // Two displays side by side, 2 pixels per point.
        server_->SetDisplays({{0, 0, 400, 300}, {400, 0, 300, 200}});
        server_->SetScale(2);
        server_->SetDesktopColour(kDesktop);
        cg::SetWindowServer(server_);
    }
    void TearDown() override { cg::SetWindowServer(nullptr); }

    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> Make(uint32_t number) {
        return PLV_SS::tiScreenCapturer::Create(&tasks_, Handle(number), &notify_, log_);
    }

    std::shared_ptr<tVirtualWindowServer> server_ = std::make_shared<tVirtualWindowServer>();
    Norvan::FakeTaskManager tasks_;
    RecordingNotify notify_;
    kelvo::intrusive_ptr<Norvan::tMemoryLog> log_ = Norvan::tMemoryLog::Create();
};

TEST_F(ScriptedCapture, SharedRectangleCasesAtScaleTwoOverTwoDisplays) {
    server_->SetWindows({Window(1, {10, 20, 100, 50}, 0xff0000), Window(2, {350, 150, 100, 100}, 0x00ff00),
                         Window(3, {900, 500, 60, 40}, 0x0000ff), Window(4, {0, 0, 50, 50}, 0x111111, cg::kLayerDock),
                         Window(5, {0, 0, 50, 50}, 0x222222, 0, false)});
    cg::tRect snapshot{0, 0, 1400, 600};
    struct Case {
        uint32_t window;
        bool desktop;
        cg::tRect rect;
    } cases[] = {
        {0, true, {0, 0, 1400, 600}},      // the whole picture
        {1, false, {20, 40, 200, 100}},    // inside the main display, scaled
        {2, false, {700, 300, 200, 200}},  // the bounding box of its parts on both displays
        {3, false, {-120, -80, 120, 80}},  // off every display: zero size, since no display holds it
        {4, false, {0, 0, 0, 0}},          // not an ordinary window
        {5, false, {0, 0, 0, 0}},          // hidden
        {9, false, {0, 0, 0, 0}},          // missing
    };
    for (const Case& c : cases) {
        cg::tRect r = PLV_SS::DoCalculateSharedWindowRect(*server_, c.window, c.desktop, snapshot, 2);
        if (c.window == 3) {
            // No display holds it: the united bounds are empty.
            EXPECT_EQ(PLV_SS::WholePixels(r.width), 0u);
            continue;
        }
        EXPECT_TRUE(cg::RectEqual(r, c.rect))
            << c.window << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    // On a display but outside the snapshot: its own size, the negated size as origin.
    cg::tRect r = PLV_SS::DoCalculateSharedWindowRect(*server_, 1, false, {0, 0, 10, 10}, 2);
    EXPECT_TRUE(cg::RectEqual(r, {-200, -100, 200, 100})) << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

TEST_F(ScriptedCapture, AWindowOutsideTheSnapshotGivesAnEmptyPictureOfItsOwnSize) {
    // A display left of the main one: its windows lie at negative points,
    // outside the snapshot's pixels.
    server_->SetWindows({Window(7, {-250, 10, 40, 30}, 0xabcdef)});
    server_->SetDisplays({{0, 0, 400, 300}, {-300, 0, 300, 200}});
    cg::tRect r = PLV_SS::DoCalculateSharedWindowRect(*server_, 7, false, {0, 0, 1400, 600}, 2);
    EXPECT_TRUE(cg::RectEqual(r, {-80, -60, 80, 60}));
    auto capturer = PLV_SS::tiScreenCapturer::Create(&tasks_, Handle(7), &notify_, log_);
    ASSERT_TRUE(capturer);
    Frame frame(80, 60);
    capturer->Capture(&frame.image);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 80; ++x) ASSERT_EQ(frame.At(x, y), 0u) << x << "," << y;
}

TEST_F(ScriptedCapture, AWindowPartlyOffScreenIsCroppedToTheDisplaysItIsOn) {
    // Reaches past the right edge of the second display (700 points) and
    // below its bottom (200 points): cropped to 650..700 x 150..200.
    server_->SetWindows({Window(8, {650, 150, 100, 100}, 0x00ff00)});
    auto capturer = Make(8);
    ASSERT_TRUE(capturer);
    _HX_tSize size{};
    capturer->GetSize(&size);
    EXPECT_EQ(size.width, 100u);
    EXPECT_EQ(size.height, 100u);
    Frame frame(100, 100);
    capturer->Capture(&frame.image);
    EXPECT_EQ(frame.At(0, 0), 0x00ff00u);
    EXPECT_EQ(frame.At(99, 99), 0x00ff00u);
    EXPECT_TRUE(notify_.events.empty());
}

TEST_F(ScriptedCapture, TheDesktopIsCapturedWholeAndNeverBlanked) {
    server_->SetWindows({Window(1, {10, 20, 100, 50}, 0xff0000), Window(2, {350, 150, 100, 100}, 0x00ff00)});
    auto capturer = Make(0);
    ASSERT_TRUE(capturer);
    Frame frame(1400, 600);
    capturer->Capture(&frame.image);
    for (uint32_t y = 0; y < 600; y += 7)
        for (uint32_t x = 0; x < 1400; x += 7) ASSERT_EQ(frame.At(x, y), server_->ColourAt(x, y)) << x << "," << y;
}

TEST_F(ScriptedCapture, WindowsInFrontAreBlankedExactlyOverTheOverlapAndNeverPastTheFrame) {
    // The shared window (number 2) behind window 1, which covers its top
    // right corner and reaches past it.
    server_->SetWindows({Window(1, {80, 10, 100, 30}, 0xff0000), Window(2, {20, 20, 100, 60}, 0x00ff00),
                         Window(3, {0, 0, 300, 300}, 0x0000ff)});
    auto capturer = Make(2);
    ASSERT_TRUE(capturer);
    // Full size: the overlap is points 80..120 x 20..40 -> pixels 120..200 x 0..40 of the window.
    {
        Frame frame(200, 120);
        capturer->Capture(&frame.image);
        for (uint32_t y = 0; y < 120; ++y)
            for (uint32_t x = 0; x < 200; ++x) {
                const bool covered = x >= 120 && y < 40;
                ASSERT_EQ(frame.At(x, y), covered ? 0xccccccu : 0x00ff00u) << x << "," << y;
            }
        EXPECT_TRUE(frame.GuardsKept());
    }
    // A frame narrower and shorter than the window, in wider rows: the
    // copy and the blanking stop at its width and height.
    {
        Frame frame(150, 30, 250 * 3);
        capturer->Capture(&frame.image);
        EXPECT_EQ(frame.At(119, 0), 0x00ff00u);
        EXPECT_EQ(frame.At(120, 0), 0xccccccu);
        EXPECT_EQ(frame.At(149, 29), 0xccccccu);
        EXPECT_TRUE(frame.GuardsKept()) << "written past the frame";
    }
}

TEST_F(ScriptedCapture, OverlappingWindowsInFrontAreBlankedAsOneAndEverythingBesideThemIsCopied) {
    // Shared window 4 at pixels (40, 40) 200 x 120; in front, in its pixels:
    // 1 at 40..100 x 20..60, 2 at 80..140 x 40..80 (overlapping 1), 5 at
    // 50..60 x 30..40 (inside 1), 3 at 0..10 x 100..120 across the left edge.
    server_->SetWindows({Window(1, {40, 30, 30, 20}, 0xff0000), Window(2, {60, 40, 30, 20}, 0x0000ff),
                         Window(5, {45, 35, 5, 5}, 0x0000ff), Window(3, {10, 70, 15, 10}, 0x111111),
                         Window(4, {20, 20, 100, 60}, 0x00ff00)});
    auto capturer = Make(4);
    ASSERT_TRUE(capturer);
    struct Size {
        uint32_t width, height, pitch;
    } sizes[] = {{200, 120, 0}, {90, 70, 0}, {120, 110, 400 * 3}};
    for (const Size& size : sizes) {
        Frame frame(size.width, size.height, size.pitch);
        capturer->Capture(&frame.image);
        for (uint32_t y = 0; y < size.height; ++y)
            for (uint32_t x = 0; x < size.width; ++x) {
                const bool covered = (x >= 40 && x < 100 && y >= 20 && y < 60) ||
                                     (x >= 80 && x < 140 && y >= 40 && y < 80) || (x < 10 && y >= 100);
                ASSERT_EQ(frame.At(x, y), covered ? 0xccccccu : 0x00ff00u)
                    << x << "," << y << " in " << size.width << "x" << size.height;
            }
        EXPECT_TRUE(frame.GuardsKept());
    }
}

TEST_F(ScriptedCapture, TheCursorIsDrawnWithItsHotSpotAtTheMouseScaled) {
    server_->SetWindows({Window(1, {100, 50, 60, 40}, 0x000000)});
    // A 4 x 4 point cursor in 4 x 4 pixels, opaque white, hot spot (1, 2).
    cg::tCursor cursor;
    cursor.width = cursor.height = 4;
    cursor.pointWidth = cursor.pointHeight = 4;
    cursor.hotSpot = {1, 2};
    cursor.argb.assign(16, 0xffffffffu);
    server_->SetCursor(cursor);
    // The mouse at point (110, 70) from the top: 300 - 70 = 230 from the bottom.
    server_->SetMouse({110, 230});
    auto capturer = Make(1);
    ASSERT_TRUE(capturer);
    Frame frame(120, 80);
    capturer->Capture(&frame.image);
    // Window pixels: mouse at (20, 40); the cursor spans 8 x 8 pixels from (18, 36).
    for (uint32_t y = 0; y < 80; ++y)
        for (uint32_t x = 0; x < 120; ++x) {
            const bool white = x >= 18 && x < 26 && y >= 36 && y < 44;
            ASSERT_EQ(frame.At(x, y), white ? 0xffffffu : 0u) << x << "," << y;
        }
}

TEST_F(ScriptedCapture, APictureLandingInBandsBottomFirstGivesTheFrameOfOneRead) {
    // A window in front, and a half-transparent cursor across several bands.
    server_->SetWindows({Window(2, {150, 80, 40, 40}, 0x102030), Window(1, {100, 50, 60, 40}, 0x336699)});
    cg::tCursor cursor;
    cursor.width = cursor.height = 4;
    cursor.pointWidth = cursor.pointHeight = 4;
    cursor.hotSpot = {1, 2};
    cursor.argb.assign(16, 0x80808080u);
    server_->SetCursor(cursor);
    server_->SetMouse({110, 230});
    struct Size {
        uint32_t width, height, pitch;
    } sizes[] = {{120, 80, 0}, {100, 50, 0}, {200, 100, 640}};
    for (const Size& size : sizes) {
        server_->SetBandRows(0);
        auto whole = Make(1);
        ASSERT_TRUE(whole);
        Frame expected(size.width, size.height, size.pitch);
        whole->Capture(&expected.image);
        for (uint32_t rows : {1u, 7u, 37u, 80u, 1000u}) {
            server_->SetBandRows(rows);
            auto banded = Make(1);
            ASSERT_TRUE(banded);
            Frame frame(size.width, size.height, size.pitch);
            banded->Capture(&frame.image);
            EXPECT_EQ(frame.bytes, expected.bytes) << size.width << "x" << size.height << ", bands of " << rows;
            banded->Capture(&frame.image);  // again into the same bitmap
            EXPECT_EQ(frame.bytes, expected.bytes) << size.width << "x" << size.height << ", bands of " << rows;
        }
    }
    EXPECT_EQ(notify_.events, std::vector<std::string>{});
}

TEST_F(ScriptedCapture, AResizeDropsOneFrameAndIsAnnouncedOnceAndAClosedWindowIsReported) {
    server_->SetWindows({Window(6, {10, 10, 50, 40}, 0x336699)});
    auto capturer = Make(6);
    ASSERT_TRUE(capturer);
    Frame frame(200, 200);
    capturer->Capture(&frame.image);
    EXPECT_EQ(frame.At(0, 0), 0x336699u);

    server_->SetWindows({Window(6, {10, 10, 80, 60}, 0x996633)});
    Frame dropped(200, 200);
    capturer->Capture(&dropped.image);
    EXPECT_EQ(dropped.At(0, 0), uint32_t(Frame::kGuard) * 0x010101u) << "the frame of the change is not filled";
    tasks_.RunUntilIdle();
    EXPECT_EQ(notify_.events, std::vector<std::string>{"size 6 160x120"});
    capturer->Capture(&frame.image);
    capturer->Capture(&frame.image);
    tasks_.RunUntilIdle();
    EXPECT_EQ(frame.At(159, 119), 0x996633u);
    EXPECT_EQ(notify_.events.size(), 1u);

    // Hidden: frames are left alone and nothing is said while it is listed.
    server_->SetWindows({Window(6, {10, 10, 80, 60}, 0x996633, 0, false)});
    capturer->Capture(&frame.image);
    tasks_.RunUntilIdle();
    EXPECT_EQ(notify_.events.size(), 1u);
    server_->SetWindows({});
    capturer->Capture(&frame.image);
    tasks_.RunUntilIdle();
    EXPECT_EQ(notify_.events.back(), "close 6");
}

// The size asked for sets the stream up: asked while the window was not
// shown (0 x 0), the first capture of it shown is a change, announced once;
// asked at its size, nothing more is said.
TEST_F(ScriptedCapture, ASizeAskedWhileTheWindowWasUnseenIsCorrectedOnceItIsSeen) {
    server_->SetWindows({Window(6, {10, 10, 50, 40}, 0x336699)});
    auto capturer = Make(6);
    ASSERT_TRUE(capturer);
    server_->SetWindows({Window(6, {10, 10, 50, 40}, 0x336699, 0, false)});
    _HX_tSize size{1, 1};
    capturer->GetSize(&size);
    EXPECT_EQ(0u, size.width);
    EXPECT_EQ(0u, size.height);
    server_->SetWindows({Window(6, {10, 10, 50, 40}, 0x336699)});
    Frame frame(100, 80);
    capturer->Capture(&frame.image);
    capturer->Capture(&frame.image);
    tasks_.RunUntilIdle();
    EXPECT_EQ(notify_.events, std::vector<std::string>{"size 6 100x80"});
    EXPECT_EQ(frame.At(0, 0), 0x336699u);

    notify_.events.clear();
    capturer->GetSize(&size);
    EXPECT_EQ(100u, size.width);
    capturer->Capture(&frame.image);
    tasks_.RunUntilIdle();
    EXPECT_TRUE(notify_.events.empty());
}

TEST_F(ScriptedCapture, FailuresGiveNoCapturerOrLeaveTheFrameAlone) {
    server_->SetWindows({Window(1, {10, 10, 50, 40}, 0x336699, 0, false)});
    EXPECT_FALSE(Make(1)) << "a hidden window";
    EXPECT_FALSE(Make(77)) << "a missing window";
    server_->SetWindows({Window(1, {10, 10, 50, 40}, 0x336699)});
    auto capturer = Make(1);
    ASSERT_TRUE(capturer);
    server_->FailImages(true);
    Frame frame(100, 80);
    capturer->Capture(&frame.image);
    EXPECT_TRUE(frame.GuardsKept());
    EXPECT_EQ(frame.At(0, 0), uint32_t(Frame::kGuard) * 0x010101u);
    EXPECT_NE(log_->Text().find("PLV_SS: can`t capture screen"), std::string::npos);
    EXPECT_FALSE(Make(1));
    server_->FailImages(false);
    // Null and empty frames are ignored.
    capturer->Capture(nullptr);
    Frame empty(0, 0);
    capturer->Capture(&empty.image);
    capturer->destroy();
    capturer->Capture(&frame.image);
    EXPECT_EQ(frame.At(0, 0), uint32_t(Frame::kGuard) * 0x010101u) << "destroyed";
}

TEST_F(ScriptedCapture, TheStatisticsLineFollowsASizeChange) {
    server_->SetWindows({Window(1, {10, 10, 50, 40}, 0x336699)});
    auto capturer = Make(1);
    ASSERT_TRUE(capturer);
    server_->SetWindows({Window(1, {10, 10, 60, 40}, 0x336699)});
    Frame frame(200, 200);
    capturer->Capture(&frame.image);
    capturer->Capture(&frame.image);
    const std::string text = log_->Text();
    EXPECT_NE(text.find(":w 120x80x32:480 ("), std::string::npos) << text;
}

}  // namespace

// The pack to blue, green, red at every length around the vector steps,
// from every alignment, writing nothing past the last pixel.
TEST(PackBgr, EveryLengthAndAlignmentMatchesThePixelsAndStopsAtTheEnd) {
    std::vector<uint8_t> in(4 * 80 + 3);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
    for (uint32_t offset = 0; offset < 4; ++offset)
        for (uint32_t pixels = 0; pixels <= 72; ++pixels) {
            std::vector<uint8_t> out(3 * pixels + 40, 0xA5);
            cg::PackBgr(in.data() + offset, out.data(), pixels);
            for (uint32_t p = 0; p < pixels; ++p)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(in[offset + 4 * p + c], out[3 * p + c]) << pixels << " pixels, pixel " << p;
            for (size_t b = 3 * pixels; b < out.size(); ++b) ASSERT_EQ(0xA5, out[b]) << pixels << " pixels";
        }
}

TEST(PackBgr, RowsAtEveryOutputAlignmentMatchThePixelsAndLeaveThePaddingAlone) {
    const uint32_t rows = 3;
    std::vector<uint8_t> in(4 * 80 * rows);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
    for (uint32_t align = 0; align < 32; ++align)
        for (uint32_t pixels : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 79u, 80u}) {
            const size_t pitch = 3 * pixels + 5;
            std::vector<uint8_t> out(64 + pitch * rows + 40, 0xA5);
            uint8_t* at = out.data() + (32 - reinterpret_cast<uintptr_t>(out.data()) % 32) % 32 + align;
            cg::PackBgrRows(in.data(), 4 * 80, at, pitch, pixels, rows);
            for (size_t b = 0; b < out.size(); ++b) {
                const ptrdiff_t off = out.data() + b - at;
                const bool inside = off >= 0 && size_t(off) < pitch * rows && size_t(off) % pitch < 3 * pixels;
                if (!inside) {
                    ASSERT_EQ(0xA5, out[b]) << pixels << " pixels, alignment " << align << ", byte " << off;
                    continue;
                }
                const size_t row = size_t(off) / pitch, p = size_t(off) % pitch / 3, c = size_t(off) % pitch % 3;
                ASSERT_EQ(in[row * 4 * 80 + 4 * p + c], out[b]) << pixels << " pixels, alignment " << align;
            }
        }
}
