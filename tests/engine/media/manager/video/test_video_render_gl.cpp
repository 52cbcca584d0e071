// A renderer bound through SetRenderer to an X11 window of an Xvfb of the
// test's own (renderer type 1, drawn with OpenGL): the peer's picture fills
// its place and the rating bar is drawn over it only in a place of at
// least 53 x 79 pixels.
#include <cstdlib>

#include "tests/engine/media/manager/layout/fontconfig_suppression.h"
#include "tests/engine/media/manager/video/render_fixture.h"
#include "tests/platform/coregraphics/x_session.h"

// After gtest: X11 defines None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace mmtest;

namespace {

class VideoRenderGLTest : public VideoRenderTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.Start(false, "800x600x24")) << x.why();
        setenv("DISPLAY", x.name().c_str(), 1);
        dpy = XOpenDisplay(x.name().c_str());
        ASSERT_TRUE(dpy);
        VideoRenderTest::SetUp();
    }
    void TearDown() override {
        VideoRenderTest::TearDown();
        if (dpy) XCloseDisplay(dpy);
    }
    Window Parent(uint32_t w, uint32_t h) {
        Window p = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, 0x808080);
        XMapWindow(dpy, p);
        XSync(dpy, False);
        return p;
    }
    // The GL view: the parent's one child; its pixels, 0xRRGGBB, rows from the top.
    bool Shoot(Window parent, std::vector<uint32_t>* rgb, uint32_t* w, uint32_t* h) {
        Window root, up, *kids = nullptr;
        unsigned n = 0;
        Window child = 0;
        if (XQueryTree(dpy, parent, &root, &up, &kids, &n) && n == 1) child = kids[0];
        if (kids) XFree(kids);
        XWindowAttributes a;
        if (!child || !XGetWindowAttributes(dpy, child, &a)) return false;
        XImage* im = XGetImage(dpy, child, 0, 0, uint32_t(a.width), uint32_t(a.height), AllPlanes, ZPixmap);
        if (!im) return false;
        *w = uint32_t(a.width), *h = uint32_t(a.height);
        rgb->resize(size_t(*w) * *h);
        for (uint32_t y = 0; y < *h; ++y)
            for (uint32_t x = 0; x < *w; ++x) (*rgb)[size_t(y) * *w + x] = XGetPixel(im, int(x), int(y)) & 0xffffff;
        XDestroyImage(im);
        return true;
    }

    // Binds B's channel to an OpenGL renderer in a 320x240 parent and waits
    // until the point (x, y) shows the camera's colours, not the grey of the
    // parent nor the black of the background.
    void BindAndWaitForPicture(Window parent, uint64_t second, uint32_t x, uint32_t y,
                               uint32_t type = eRendererGL) {
        tMediaRenderInfo info{};
        info.window.view = reinterpret_cast<void*>(uintptr_t(parent));
        info.window.second = second;
        info.type = type;
        info.width = 320, info.height = 240;
        ASSERT_EQ(b->SetRenderer(hb, &info), 0u);
        std::vector<uint32_t> rgb;
        uint32_t W = 0, H = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                if (!Shoot(parent, &rgb, &W, &H) || W != 320 || H != 240) return false;
                const uint32_t p = rgb[size_t(y) * W + x];
                return p != 0 && p != 0x808080;
            },
            15000));
    }

    XSession x;
    ::Display* dpy = nullptr;
};

// The bar's stripes of some rating, exactly in the level colour, at the
// place of the bar in a place (y downward) of a W x H window: its image
// 3 pixels inside its background, which begins 24 pixels left of the
// place's right edge and 2 above its bottom.
bool ShowsBar(const std::vector<uint32_t>& rgb, uint32_t W, uint32_t H, int left, int right, int bottom) {
    for (int r = 0; r < 6; ++r) {
        const Renderer::tRGBA c = Renderer::RATING_LEVEL_COLORS[r];
        const uint32_t want = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        bool all = true;
        for (int y = 0; y < 29 && all; ++y)
            for (int x = 0; x < 16 && all; ++x) {
                if (Renderer::RatingBmp_IsBack(x, y, r)) continue;
                const int px = right - 24 + 3 + x;
                const int yUp = int(H) - bottom + 2 + 3 + y;
                const int row = int(H) - 1 - yUp;
                (void)left;
                if (px < 0 || row < 0 || uint32_t(px) >= W || uint32_t(row) >= H) return false;
                all = rgb[size_t(row) * W + px] == want;
            }
        if (all) return true;
    }
    return false;
}

TEST_F(VideoRenderGLTest, PeersPictureAndTheRatingBarByPlaceSize) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    ASSERT_NO_FATAL_FAILURE(Parties(1));
    ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", "2"), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "renderer.full_frame", "1"), 0u);
    // Even edges: the engine draws places so (see the layer test).
    const struct {
        int width, height;
        bool shown;
    } cases[] = {{54, 80, true}, {52, 80, false}, {54, 78, false}};
    uint64_t second = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const int left = 20, top = 30, right = left + c.width, bottom = top + c.height;
        {
            std::lock_guard<std::mutex> hold(eventsB.lock);
            eventsB.places = {{left, top, right, bottom}};
        }
        const Window parent = Parent(320, 240);
        // The picture covers the place.
        ASSERT_NO_FATAL_FAILURE(BindAndWaitForPicture(parent, second++, left + 4, top + c.height / 2));
        std::vector<uint32_t> rgb;
        uint32_t W = 0, H = 0;
        const int start = eventsB.frameUpdates.load();
        bool shown = false;
        WaitFor(
            [&] {
                shown = Shoot(parent, &rgb, &W, &H) && ShowsBar(rgb, W, H, left, right, bottom);
                return shown || eventsB.frameUpdates.load() >= start + 40;
            },
            15000);
        if (!shown) {
            EXPECT_GE(eventsB.frameUpdates.load(), start + 40);
        }
        EXPECT_EQ(shown, c.shown);
        ASSERT_EQ(b->SetRenderer(hb, nullptr), 0u);
        XDestroyWindow(dpy, parent);
        XSync(dpy, False);
    }
}

// The automatic mode (the one the shared-window view asks for) tells an X11
// window from a layer and draws into it with OpenGL.
TEST_F(VideoRenderGLTest, AutomaticModeDrawsIntoAnX11Window) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    ASSERT_NO_FATAL_FAILURE(Parties(1));
    const Window parent = Parent(320, 240);
    ASSERT_NO_FATAL_FAILURE(BindAndWaitForPicture(parent, 1, 160, 120, eRendererAuto));
    ASSERT_EQ(b->SetRenderer(hb, nullptr), 0u);
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
}

// The look options reach a bound OpenGL renderer, which goes on drawing;
// "renderer.force_renderer_off" with its X11 window and display 0 ends
// its drawing passes, and unbinding afterwards is clean.
TEST_F(VideoRenderGLTest, LookOptionsAndTheForcedSwitchOff) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    ASSERT_NO_FATAL_FAILURE(Parties(1));
    ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", "2"), 0u);
    {
        std::lock_guard<std::mutex> hold(eventsB.lock);
        eventsB.places = {{0, 0, 320, 240}};
    }
    const Window parent = Parent(320, 240);
    ASSERT_NO_FATAL_FAILURE(BindAndWaitForPicture(parent, 1, 160, 120));
    const auto drawing = [&] {
        const int start = eventsB.frameUpdates.load();
        return WaitFor([&] { return eventsB.frameUpdates.load() >= start + 5; }, 5000);
    };
    for (auto& kv :
         {std::make_pair("renderer.avss_color", "16711680"), std::make_pair("renderer.font_name", "Arial;7;20"),
          std::make_pair("renderer.font_stat", "Arial;7;9")}) {
        EXPECT_EQ(b->SetOption(nullptr, kv.first, kv.second), 0u) << kv.first;
        EXPECT_TRUE(drawing()) << kv.first;
    }
    char text[64];
    std::snprintf(text, sizeof text, "{%p; 0}", reinterpret_cast<void*>(uintptr_t(parent)));
    ASSERT_EQ(b->SetOption(nullptr, "renderer.force_renderer_off", text), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int stopped = eventsB.frameUpdates.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(eventsB.frameUpdates.load(), stopped);
    ASSERT_EQ(b->SetRenderer(hb, nullptr), 0u);
    // Back to the defaults, for the tests after.
    EXPECT_EQ(b->SetOption(nullptr, "renderer.avss_color", "39372"), 0u);
    EXPECT_EQ(b->SetOption(nullptr, "renderer.font_name", "Times-Roman;7;14"), 0u);
    EXPECT_EQ(b->SetOption(nullptr, "renderer.font_stat", "Arial;7;11"), 0u);
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
}

}  // namespace
