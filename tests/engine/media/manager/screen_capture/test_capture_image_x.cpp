// The capturer under Xvfb with openbox, against xwd's pictures of the same
// windows: the copy pixel for pixel, a window in front left out, the
// cursor where xdotool put the pointer, resizing and closing, the desktop.

#include <gtest/gtest.h>
#include <xcb/xfixes.h>

#include <sstream>

#include "engine/media/manager/screen_capture/capture_image.h"
#include "platform/coregraphics/window_server.h"
#include "tests/engine/media/manager/screen_capture/capture_fixture.h"
#include "tests/platform/coregraphics/x_window_server_fixture.h"

namespace {

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

class XCapture : public XWindowServerFixture {
protected:
    void SetUp() override {
        XWindowServerFixture::SetUp();
        if (HasFatalFailure()) return;
        // The pointer out of the way, in the bottom-right corner.
        x_.Run("xdotool mousemove 1279 799");
    }

    // Where xwininfo puts the window.
    Placement Where(uint32_t window) {
        std::istringstream in(x_.Run("xwininfo -id " + std::to_string(window)));
        Placement p;
        std::string line;
        while (std::getline(in, line)) {
            auto value = [&](const char* key, int* out) {
                size_t at = line.find(key);
                if (at != std::string::npos) *out = std::atoi(line.c_str() + at + std::strlen(key));
            };
            value("Absolute upper-left X:", &p.x);
            value("Absolute upper-left Y:", &p.y);
            value("Width:", &p.width);
            value("Height:", &p.height);
        }
        return p;
    }

    // At its size and viewable; a map request an openbox that ended took
    // with it is made again.
    bool Mapped(const PatternWindow& w, int width, int height) {
        Placement p = Where(w.id());
        return p.width == width && p.height == height && x_.WaitViewable(w.id());
    }

    // What xwininfo and the window manager say of windows that did not map.
    std::string Unmapped(std::initializer_list<const PatternWindow*> windows) {
        std::string out;
        for (const PatternWindow* w : windows) out += x_.Run("xwininfo -id " + std::to_string(w->id()));
        return out + x_.Run("wmctrl -lG 2>&1; pgrep -a openbox") + x_.why();
    }

    // A capturer of the window whose size is as given, and its first frame.
    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> Captured(uint32_t number, uint32_t width, uint32_t height,
                                                            Frame* frame) {
        auto capturer = Make(number);
        if (!capturer) return nullptr;
        _HX_tSize size{};
        capturer->GetSize(&size);
        EXPECT_EQ(size.width, width);
        EXPECT_EQ(size.height, height);
        capturer->Capture(&frame->image);
        return capturer;
    }

    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> Make(uint32_t number) {
        return PLV_SS::tiScreenCapturer::Create(&tasks_, Handle(number), &notify_, log_);
    }

    // The frame of a black window shows exactly the cursor XFixes gives,
    // its hot spot at (x, y) of the frame.
    void ExpectCursorAt(const Frame& frame, const xcb_xfixes_get_cursor_image_reply_t* cursor, int x, int y) {
        const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor);
        const int left = x - cursor->xhot, top = y - cursor->yhot;
        int drawn = 0;
        for (int fy = 0; fy < int(frame.image.size.height); ++fy)
            for (int fx = 0; fx < int(frame.image.size.width); ++fx) {
                uint32_t expected = 0;
                const int cx = fx - left, cy = fy - top;
                if (cx >= 0 && cy >= 0 && cx < cursor->width && cy < cursor->height) {
                    // Premultiplied over black: the cursor's own colour.
                    expected = argb[cy * cursor->width + cx] & 0xffffffu;
                    drawn += expected != 0;
                }
                ASSERT_EQ(frame.At(fx, fy), expected) << fx << "," << fy;
            }
        EXPECT_GT(drawn, 0) << "the cursor shows";
    }

    Norvan::FakeTaskManager tasks_;
    RecordingNotify notify_;
    kelvo::intrusive_ptr<Norvan::tMemoryLog> log_ = Norvan::tMemoryLog::Create();
};

TEST_F(XCapture, AWindowsCaptureEqualsXwdOfItPixelForPixel) {
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "pattern", "Pattern", 100, 80, 321, 203));
    ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(w, 321, 203); })) << Unmapped({&w});
    Frame frame(321, 203);
    ASSERT_TRUE(Captured(w.id(), 321, 203, &frame)) << log_->Text();
    XwdPicture xwd;
    ASSERT_TRUE(x_.Xwd(std::to_string(w.id()), &xwd));
    ASSERT_EQ(xwd.width, 321u);
    for (uint32_t y = 0; y < 203; ++y)
        for (uint32_t x = 0; x < 321; ++x) {
            ASSERT_EQ(frame.At(x, y), xwd.At(x, y)) << x << "," << y;
            ASSERT_EQ(frame.At(x, y), PatternWindow::Stripes(x, y)) << x << "," << y;
        }
    EXPECT_TRUE(frame.GuardsKept());
    EXPECT_TRUE(notify_.events.empty());
}

// Smooth, and nowhere equal to the stripes over it.
uint32_t Gradient(uint32_t x, uint32_t y) { return (x & 0x7f) << 16 | (y & 0x7f) << 8 | 0x80u; }

// A striped window over the shared one, over a corner, the middle or all of
// it: the capture is the shared window's own picture, none of the stripes.
TEST_F(XCapture, AStripedWindowInFrontIsAbsentFromTheCapture) {
    PatternWindow shared;
    ASSERT_TRUE(shared.Open(x_.name(), "shared", "Pattern", 100, 100, 300, 200, Gradient));
    ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(shared, 300, 200); })) << Unmapped({&shared});
    const Placement s = Where(shared.id());
    auto capturer = Make(shared.id());
    ASSERT_TRUE(capturer);
    for (const Placement& c : {Placement{300, 200, 200, 200}, Placement{150, 150, 120, 80},
                               Placement{50, 50, 450, 350}}) {
        PatternWindow front;
        ASSERT_TRUE(front.Open(x_.name(), "front", "Front", c.x, c.y, uint16_t(c.width), uint16_t(c.height)));
        ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(front, c.width, c.height); })) << Unmapped({&front});
        const Placement f = Where(front.id());
        // The stripes are on the screen over the shared window.
        XwdPicture screen;
        ASSERT_TRUE(x_.Xwd("-root", &screen));
        int covered = 0, striped = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const int rx = s.x + x, ry = s.y + y;
                if (rx < f.x || rx >= f.x + f.width || ry < f.y || ry >= f.y + f.height) continue;
                ++covered;
                striped += screen.At(rx, ry) == PatternWindow::Stripes(rx - f.x, ry - f.y);
            }
        ASSERT_GT(covered, 0);
        EXPECT_GT(striped, covered * 9 / 10) << "the front window shows on the screen";
        Frame frame(300, 200);
        capturer->Capture(&frame.image);
        std::string differs;
        for (int y = 0; y < 200 && differs.empty(); ++y)
            for (int x = 0; x < 300 && differs.empty(); ++x)
                if (frame.At(x, y) != Gradient(x, y)) differs = std::to_string(x) + "," + std::to_string(y);
        EXPECT_TRUE(differs.empty()) << "front at " << c.x << "," << c.y << ": differs at " << differs;
        EXPECT_TRUE(frame.GuardsKept());
        // A smaller frame: the copy stops at its edges.
        Frame small(250, 150, 300 * 3);
        capturer->Capture(&small.image);
        EXPECT_TRUE(small.GuardsKept());
        EXPECT_EQ(small.At(249, 149), Gradient(249, 149));
        // The next window may get this one's number: a window manager behind
        // on a busy machine would take it for this one, at this one's place.
        front.Close();
        ASSERT_TRUE(x_.WaitUnmanaged(front.id()));
    }
}

TEST_F(XCapture, TheCursorIsDrawnWhereXdotoolPutThePointer) {
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "pointer", "Pattern", 200, 150, 240, 180, [](uint32_t, uint32_t) { return 0u; }));
    ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(w, 240, 180); })) << Unmapped({&w});
    const Placement p = Where(w.id());
    int status = -1;
    x_.Run("xsetroot -cursor_name crosshair", &status);
    ASSERT_EQ(status, 0) << "xsetroot did not set the cursor";
    x_.Run("xdotool mousemove " + std::to_string(p.x + 100) + " " + std::to_string(p.y + 90));
    // The cursor as XFixes gives it, read on a connection of the test's own.
    xcb_connection_t* c = xcb_connect(x_.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    xcb_xfixes_get_cursor_image_reply_t* cursor = nullptr;
    ASSERT_TRUE(XSession::WaitFor([&] {
        free(cursor);
        cursor = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
        return cursor && cursor->x == p.x + 100 && cursor->y == p.y + 90;
    }));
    auto capturer = Make(w.id());
    ASSERT_TRUE(capturer);
    Frame frame(240, 180);
    capturer->Capture(&frame.image);
    ExpectCursorAt(frame, cursor, 100, 90);
    free(cursor);
    xcb_disconnect(c);
}

TEST_F(XCapture, ACursorChangedBetweenFramesIsTheOneDrawnNext) {
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "cursor", "Pattern", 200, 150, 240, 180, [](uint32_t, uint32_t) { return 0u; }));
    ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(w, 240, 180); })) << Unmapped({&w});
    const Placement p = Where(w.id());
    x_.Run("xdotool mousemove " + std::to_string(p.x + 60) + " " + std::to_string(p.y + 50));
    xcb_connection_t* c = xcb_connect(x_.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    auto cursorNow = [&] { return xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr); };
    xcb_xfixes_get_cursor_image_reply_t* before = nullptr;
    ASSERT_TRUE(XSession::WaitFor([&] {
        free(before);
        before = cursorNow();
        return before && before->x == p.x + 60 && before->y == p.y + 50;
    }));
    auto capturer = Make(w.id());
    ASSERT_TRUE(capturer);
    Frame frame(240, 180);
    capturer->Capture(&frame.image);
    ExpectCursorAt(frame, before, 60, 50);

    // The window's own cursor: a crosshair of the cursor font, white on black.
    const uint32_t font = xcb_generate_id(c), crosshair = xcb_generate_id(c);
    xcb_open_font(c, font, 6, "cursor");
    xcb_create_glyph_cursor(c, crosshair, font, font, 34, 35, 0xffff, 0xffff, 0xffff, 0, 0, 0);
    xcb_change_window_attributes(c, w.id(), XCB_CW_CURSOR, &crosshair);
    x_.Run("xdotool mousemove " + std::to_string(p.x + 120) + " " + std::to_string(p.y + 100));
    xcb_xfixes_get_cursor_image_reply_t* after = nullptr;
    ASSERT_TRUE(XSession::WaitFor([&] {
        free(after);
        after = cursorNow();
        return after && after->x == p.x + 120 && after->y == p.y + 100 && after->cursor_serial != before->cursor_serial;
    }));
    capturer->Capture(&frame.image);
    ExpectCursorAt(frame, after, 120, 100);
    free(before);
    free(after);
    xcb_free_cursor(c, crosshair);
    xcb_close_font(c, font);
    xcb_disconnect(c);
}

TEST_F(XCapture, AResizeDropsOneFrameAndAnnouncesTheSizeOnceAndClosingGivesOnClose) {
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "resized", "Pattern", 100, 100, 200, 100));
    ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(w, 200, 100); })) << Unmapped({&w});
    auto capturer = Make(w.id());
    ASSERT_TRUE(capturer);
    w.Resize(260, 140);
    ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(w, 260, 140); })) << Unmapped({&w});
    Frame dropped(260, 140);
    capturer->Capture(&dropped.image);
    EXPECT_EQ(dropped.At(0, 0), uint32_t(Frame::kGuard) * 0x010101u);
    tasks_.RunUntilIdle();
    EXPECT_EQ(notify_.events, std::vector<std::string>{"size " + std::to_string(w.id()) + " 260x140"});
    Frame frame(260, 140);
    capturer->Capture(&frame.image);
    capturer->Capture(&frame.image);
    tasks_.RunUntilIdle();
    EXPECT_EQ(notify_.events.size(), 1u);
    XwdPicture xwd;
    ASSERT_TRUE(x_.Xwd(std::to_string(w.id()), &xwd));
    EXPECT_EQ(frame.At(259, 139), xwd.At(259, 139));
    EXPECT_EQ(frame.At(259, 139), PatternWindow::Stripes(259, 139));

    const uint32_t id = w.id();
    w.Close();
    ASSERT_TRUE(XSession::WaitFor([&] {
        capturer->Capture(&frame.image);
        tasks_.RunUntilIdle();
        return !notify_.events.empty() && notify_.events.back() == "close " + std::to_string(id);
    }));
}

TEST_F(XCapture, TheDesktopIsTheWholeScreenAsXwdShowsItNeverBlanked) {
    PatternWindow a, b;
    ASSERT_TRUE(a.Open(x_.name(), "a", "Pattern", 50, 50, 300, 200));
    ASSERT_TRUE(b.Open(x_.name(), "b", "Pattern", 200, 150, 300, 200, [](uint32_t, uint32_t) { return 0x445566u; }));
    ASSERT_TRUE(XSession::WaitFor([&] { return Mapped(a, 300, 200) && Mapped(b, 300, 200); })) << Unmapped({&a, &b});
    // The pointer's corner is left out. The window manager may still be
    // redrawing frames (focus moved to b): a capture and xwd's picture of
    // one still screen must agree, so they are taken again until they do.
    Frame frame(1280, 800);
    auto capturer = Captured(0, 1280, 800, &frame);
    ASSERT_TRUE(capturer);
    std::string differs;
    EXPECT_TRUE(XSession::WaitFor([&] {
        capturer->Capture(&frame.image);
        XwdPicture xwd;
        if (!x_.Xwd("-root", &xwd) || xwd.width != 1280u) return false;
        for (uint32_t y = 0; y < 800; ++y)
            for (uint32_t x = 0; x < 1280; ++x) {
                if (x >= 1279 - 64 && y >= 799 - 64) continue;
                if (frame.At(x, y) != xwd.At(x, y)) {
                    differs = std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
            }
        return true;
    })) << differs;
}

}  // namespace
