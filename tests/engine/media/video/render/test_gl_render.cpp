// The OpenGL layout renderer in GL views of an Xvfb of the test's own
// (Mesa's llvmpipe): two virtual cameras in automatic layout read back from
// the view's window, the layout after the parent is resized, YUYV through
// the Mesa extension against the conversion; and the view's life on the
// virtual back-end.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>

#include "engine/media/video/render/fake_render_host.h"
#include "engine/media/video/render/gl_render.h"
#include "engine/media/video/render/video_render.h"
#include "platform/avfoundation/camera_pattern.h"
#include "tests/engine/media/video/log_lines.h"
#include "tests/engine/media/video/render/artifacts.h"
#include "tests/platform/coregraphics/x_session.h"

// Last: its macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// A bare number used as a key: AddChannel, GetChannelSource and SetLayout get the same value and
// so mean the same channel.
void* const kChannel = reinterpret_cast<void*>(0x5000);

// Fields not set here stay zero, width and height among them; the renderer takes its size from the
// parent window, as the life tests below show.
_HXVideoRender_Settings Settings(uintptr_t window) {
  _HXVideoRender_Settings s = {};
  s.frameAge = 10000, s.minFrameRate = 0.1f, s.maxFrameRate = 30;
  s.mode = HX_RENDER_OPENGL, s.flag = 1;
  s.window = reinterpret_cast<void*>(window);
  return s;
}

// The condition is tested before the clock, so it runs at least once and a change during the last
// sleep still counts. Conditions here also store shots and counters in the caller's variables;
// after a timeout those hold the last attempt, which the failure messages print.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A camera's pattern as an I420 frame and as the RGB it should show.
struct tCamera {
  // The reference keeps the pool's picture alive for as long as the camera or a feeder holds a
  // copy of it.
  tFrameRef frame;
  std::vector<uint8_t> bgra;
  uint32_t width = 0, height = 0;

  // Width and height must be even, since the chroma planes are half as wide and half as high. The
  // pattern's frame number is fixed at 40, so every delivery shows the same still picture and a
  // shot can be compared whenever it is taken.
  tCamera(tPictureQueue* pool, uint32_t camera, uint32_t w, uint32_t h) : width(w), height(h) {
    tCameraPatternPicture p;
    CameraPattern_Draw(camera, 40, w, h, &p);
    pool->Obtain(0, w, h, 0, 0, &frame);
    tPicture* pic = frame->GetPicture();
    // Copied row by row because the pool's picture has a pitch of its own, while the pattern's
    // rows are packed at w bytes.
    for (uint32_t y = 0; y < h; ++y) memcpy(pic->plane[0] + y * pic->pitch[0], &p.y[y * w], w);
    for (uint32_t y = 0; y < h / 2; ++y) {
      // The index is (y * w) / 2, which equals y * (w / 2) for an even w: row 3 of a 640 wide
      // picture starts at 1920 / 2 = 960 = 3 * 320.
      memcpy(pic->plane[1] + y * pic->pitch[1], &p.u[y * w / 2], w / 2);
      memcpy(pic->plane[2] + y * pic->pitch[2], &p.v[y * w / 2], w / 2);
    }
    bgra.resize(size_t(w) * h * 4);
    // libyuv's ARGB lies in memory as blue, green, red, alpha, which is why Rgb() takes red from
    // byte 2 and blue from byte 0.
    libyuv::I420ToARGB(p.y.data(), int(w), p.u.data(), int(w / 2), p.v.data(), int(w / 2), bgra.data(), int(w * 4),
                       int(w), int(h));
  }
  // Gives 0xRRGGBB, the same form that Shoot() keeps from XGetPixel, so the two compare directly.
  uint32_t Rgb(uint32_t x, uint32_t y) const {
    const uint8_t* px = &bgra[(size_t(y) * width + x) * 4];
    return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
  }
  // Whether the picture is one colour around (x, y).
  bool Flat(uint32_t x, uint32_t y, uint32_t r) const {
    // The coordinates are unsigned: without the first two tests x - r would wrap round to a huge
    // number near the left or top edge. Points too near an edge count as not flat.
    if (x < r || y < r || x + r >= width || y + r >= height) return false;
    for (uint32_t j = y - r; j <= y + r; ++j)
      for (uint32_t i = x - r; i <= x + r; ++i)
        if (Differs(Rgb(i, j), Rgb(x, y), 3)) return false;
    return true;
  }
  // Compares each colour channel by itself, so errors in two channels do not add up. With a
  // tolerance of 3, 0x102030 and 0x102034 differ, because blue is 4 apart.
  static bool Differs(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
      if (abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)) > tolerance) return true;
    return false;
  }
};

// Delivers each source its frame every 20 ms.
class tFeeder {
 public:
  // Sources and frames are paired by index, so there must be a frame for each source. The source
  // pointers are not owned and must outlive the feeder. The thread starts in the body, when all
  // members it reads, m_stop included, are initialised.
  tFeeder(std::vector<tVideoSource*> sources, std::vector<tFrameRef> frames)
      : m_sources(std::move(sources)), m_frames(std::move(frames)) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->DeliverFrame(&m_frames[i]);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  // Returns after the loop's current round, its 20 ms sleep included; from then on no frame is
  // delivered.
  ~tFeeder() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::vector<tVideoSource*> m_sources;
  std::vector<tFrameRef> m_frames;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Keeps the last rectangle drawn for each participant. The renderer holds a bare pointer to it as
// the callback's user value, so it must live until the renderer is closed; the lock lets the test
// poll while callbacks write.
struct tDests {
  std::mutex lock;
  std::map<uint64_t, _HX_tRect> dests;
  static void DrawFrame(void* user, void*, void*, void*, uint64_t participant, const _HX_tRect*,
                        const _HX_tRect* dest, uint32_t) {
    auto* d = static_cast<tDests*>(user);
    std::lock_guard<std::mutex> hold(d->lock);
    // A later draw replaces the earlier place, so after a resize Is() turns true once the new
    // layout has been drawn.
    d->dests[participant] = *dest;
  }
  std::string Text() {
    std::lock_guard<std::mutex> hold(lock);
    std::string t;
    for (auto& d : dests)
      t += std::to_string(d.first) + ": " + std::to_string(d.second.left) + "," + std::to_string(d.second.top) + "," +
           std::to_string(d.second.right) + "," + std::to_string(d.second.bottom) + " ";
    return t;
  }
  // False for a participant not drawn yet, so it can be polled from the start. All four edges must
  // match exactly.
  bool Is(uint64_t participant, _HX_tRect r) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = dests.find(participant);
    return it != dests.end() && it->second.left == r.left && it->second.top == r.top && it->second.right == r.right &&
           it->second.bottom == r.bottom;
  }
};

// A window's pixels, rows from the top.
struct tShot {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;
  // No bounds check: x and y must be inside width and height, which are both 0 until a shot
  // succeeds.
  uint32_t At(uint32_t x, uint32_t y) const { return rgb[size_t(y) * width + x]; }
  void Save(const char* name) const {
    std::vector<uint8_t> bytes;
    // A P6 picture has three bytes a pixel, red first, so the top byte of 0xRRGGBB goes out first.
    for (uint32_t c : rgb) bytes.insert(bytes.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    SaveArtifact(name, "P6", width, height, bytes.data(), size_t(width) * 3, size_t(width) * 3);
  }
};

// Runs renderers against a real X server. Renderers from Make() are kept in renders_ and must not
// be used once CloseAll() has closed them, since closing leads to their destruction.
class GLRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The screen must hold every window side by side: the furthest right ends at 990 + 320 = 1310,
    // and the tallest is 960 high after the resize.
    ASSERT_TRUE(x_.Start(false, "1600x1200x24")) << x_.why();
    // Xlib connections opened without a name follow DISPLAY, so they reach this server too; the
    // test's own connection names it directly.
    setenv("DISPLAY", x_.name().c_str(), 1);
    dpy_ = XOpenDisplay(x_.name().c_str());
    // Xlib's default handler ends the process. With this one a failed XGetImage returns null,
    // Shoot() returns false and WaitFor() tries again.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });  // a window not yet shown is read again
    ASSERT_TRUE(dpy_);
    host.log = &log;
  }
  void TearDown() override {
    CloseAll();
    // The connection is null when the server did not start, and TearDown runs after a failed SetUp
    // as well.
    if (dpy_) XCloseDisplay(dpy_);
  }
  // Closed off the main thread: the views go there, in order, before the
  // display does.
  void CloseAll() {
    for (tGLRender* r : renders_) r->Close();
    // Emptied so that TearDown, which calls this again after a test has done so itself, does not
    // close a renderer twice.
    renders_.clear();
    // An empty task that is waited for: tasks run in order, so when it returns the removals that
    // Close() posted before it have run.
    ak::PerformOnMainThread([] {}, true);
  }

  // Windows side by side: an obscured window has no pixels to read.
  Window Parent(uint32_t w, uint32_t h, int x = 0) {
    Window p = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, 0, w, h, 0, 0, 0x808080);
    XMapWindow(dpy_, p);
    // Waits until the server has handled the requests, so the window exists for other connections
    // before its id is passed on.
    XSync(dpy_, False);
    return p;
  }
  tGLRender* Make(Window parent, _HX_tColor background, tDests* dests) {
    _HXVideoRender_Settings s = Settings(parent);
    tGLRender* r = tGLRender::Create(&host, &s);
    if (!r) return nullptr;
    // Recorded before anything else can fail, so TearDown closes the renderer even if the test
    // stops early.
    renders_.push_back(r);
    _HXVideoRender_Params p = {};
    p.background = background;
    p.user = dests;
    p.drawFrame = tDests::DrawFrame;
    r->SetParams(&p);
    return r;
  }
  // The GL view: the parent's one child.
  Window Child(Window parent) {
    // Gives 0 unless there is exactly one child, so 0 serves both as "not made yet" and as "gone".
    // The list from XQueryTree belongs to the caller and is freed in either case.
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    Window child = 0;
    if (XQueryTree(dpy_, parent, &root, &up, &kids, &n) && n == 1) child = kids[0];
    if (kids) XFree(kids);
    return child;
  }
  // Reads the window at the size it has now, so callers must check the shot's size before using
  // fixed coordinates. If the window shrinks between the two requests, XGetImage fails and the
  // caller polls again.
  bool Shoot(Window w, tShot* shot) {
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(dpy_, w, &a)) return false;
    XImage* im = XGetImage(dpy_, w, 0, 0, uint32_t(a.width), uint32_t(a.height), AllPlanes, ZPixmap);
    if (!im) return false;
    shot->width = uint32_t(a.width), shot->height = uint32_t(a.height);
    shot->rgb.resize(size_t(shot->width) * shot->height);
    for (uint32_t y = 0; y < shot->height; ++y)
      for (uint32_t x = 0; x < shot->width; ++x) shot->rgb[size_t(y) * shot->width + x] = XGetPixel(im, int(x), int(y)) & 0xffffff;
    XDestroyImage(im);
    return true;
  }
  // Every flat point of the camera's picture shows at its place in the
  // cell d (y up, as the renderer places it); the count of points checked.
  static int Mismatches(const tShot& s, const tCamera& cam, const _HX_tRect& d, int* checked) {
    // Samples every 16th pixel in both directions: 40 * 30 = 1200 candidates for a 640x480
    // picture, 300 for 320x240. A result of 0 proves little if few points were flat, hence the
    // minimum counts that tests ask of checked.
    int bad = 0;
    *checked = 0;
    for (uint32_t sy = 8; sy < cam.height; sy += 16)
      for (uint32_t sx = 8; sx < cam.width; sx += 16) {
        // Edges blend when the picture is scaled. A surround of 4 pixels in one colour also
        // absorbs the rounding of the computed position.
        if (!cam.Flat(sx, sy, 4)) continue;
        const double fx = (sx + 0.5) / cam.width, fy = (sy + 0.5) / cam.height;
        // A mirrored cell has left greater than right, so the width is negative and x runs
        // leftwards. For source column 8 of 320, the cell 40..360 gives 40 + 8 = 48 and the cell
        // 360..40 gives 360 - 8 = 352.
        const int x = d.left + int(fx * (d.right - d.left));
        const int yUp = d.bottom - int(fy * (d.bottom - d.top));  // the picture's top row at the cell's top
        // Shots count rows from the top. In a 400 high window with the cell's upper edge at 320,
        // source row 8 of 240 gives yUp 312 and row 400 - 1 - 312 = 87.
        const int row = int(s.height) - 1 - yUp;
        if (x < 0 || row < 0 || x >= int(s.width) || row >= int(s.height)) continue;
        ++*checked;
        if (tCamera::Differs(s.At(uint32_t(x), uint32_t(row)), cam.Rgb(sx, sy), 8)) ++bad;
      }
    return bad;
  }

  XSession x_;
  ::Display* dpy_ = nullptr;
  tLogLines log;
  tFakeRenderHost host;
  std::vector<tGLRender*> renders_;
};

TEST_F(GLRender, TwoCamerasShowInTheirCellsAndFollowTheParentsSize) {
  // The cameras are declared before the feeder and the feeder before the window and renderer, so
  // CloseAll() at the end stops the drawing first and the frames go last.
  host.AddChannel(kChannel, {{11, 1111}, {12, 1212}});
  tCamera one(&host.pool, 1, 640, 480), two(&host.pool, 2, 640, 480);
  tFeeder feed({host.GetChannelSource(kChannel, 11), host.GetChannelSource(kChannel, 12)}, {one.frame, two.frame});
  const Window parent = Parent(1280, 720);
  tDests dests;
  tGLRender* r = Make(parent, {0, 0, 96}, &dests);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->SetLayout(kChannel, 1));
  // Two columns of 1280 / 2 = 640. A 4:3 picture 640 wide is 480 high, which leaves (720 - 480) /
  // 2 = 120 below and above: 120 to 600.
  ASSERT_TRUE(WaitFor([&] { return dests.Is(11, {0, 120, 640, 600}) && dests.Is(12, {640, 120, 1280, 600}); }));
  Window child = 0;
  ASSERT_TRUE(WaitFor([&] { return (child = Child(parent)) != 0; }));

  tShot shot;
  int checked1 = 0, checked2 = 0, bad1 = -1, bad2 = -1;
  const bool shown = WaitFor([&] {
    // The expected cells hold for this window size alone, so a shot of any other size is not
    // compared.
    if (!Shoot(child, &shot) || shot.width != 1280 || shot.height != 720) return false;
    bad1 = Mismatches(shot, one, {0, 120, 640, 600}, &checked1);
    bad2 = Mismatches(shot, two, {640, 120, 1280, 600}, &checked2);
    return bad1 == 0 && bad2 == 0;
  });
  // Saved before the result is checked, so the picture is there to look at when the comparison
  // failed.
  shot.Save("gl_render_two_cameras.ppm");
  EXPECT_TRUE(shown) << bad1 << " of " << checked1 << ", " << bad2 << " of " << checked2;
  EXPECT_GT(checked1, 300);
  EXPECT_GT(checked2, 300);
  // The same window as xwd reads it.
  XwdPicture xwd;
  // A second reader, independent of Shoot(), must find the same pictures in the same cells.
  ASSERT_TRUE(x_.Xwd(std::to_string(child), &xwd));
  tShot read;
  read.width = xwd.width, read.height = xwd.height;
  for (uint32_t px : xwd.pixels) read.rgb.push_back(px & 0xffffff);
  ASSERT_EQ(read.width, 1280u);
  ASSERT_EQ(read.height, 720u);
  EXPECT_EQ(Mismatches(read, one, {0, 120, 640, 600}, &checked1), 0);
  EXPECT_EQ(Mismatches(read, two, {640, 120, 1280, 600}, &checked2), 0);
  // Blue 96 is 0x60. Row 50 from the top is y 669 counted upward, above the cells' upper edge at
  // 600.
  EXPECT_EQ(read.At(100, 50), 0x000060u);
  // The cameras' pictures differ, so neither cell could show the other.
  int differ = 0;
  for (uint32_t y = 8; y < 480; y += 16)
    for (uint32_t x = 8; x < 640; x += 16) differ += tCamera::Differs(one.Rgb(x, y), two.Rgb(x, y), 8);
  EXPECT_GT(differ, 40);
  // Background above and below the cells.
  EXPECT_EQ(shot.At(100, 50), 0x000060u);
  EXPECT_EQ(shot.At(1200, 700), 0x000060u);

  // One column: the first participant at the bottom.
  XResizeWindow(dpy_, parent, 480, 960);
  XSync(dpy_, False);
  // Two rows of 960 / 2 = 480. A 4:3 picture 480 wide is 360 high with 60 left on either side, so
  // the cells run from 60 to 420 and from 480 + 60 = 540 to 900.
  ASSERT_TRUE(WaitFor([&] { return dests.Is(11, {0, 60, 480, 420}) && dests.Is(12, {0, 540, 480, 900}); }))
      << dests.Text();
  const bool column = WaitFor([&] {
    // The view may still have its old size although the callbacks already report the new cells.
    if (!Shoot(child, &shot) || shot.width != 480 || shot.height != 960) return false;
    bad1 = Mismatches(shot, one, {0, 60, 480, 420}, &checked1);
    bad2 = Mismatches(shot, two, {0, 540, 480, 900}, &checked2);
    return bad1 == 0 && bad2 == 0;
  });
  shot.Save("gl_render_one_column.ppm");
  EXPECT_TRUE(column) << bad1 << " of " << checked1 << ", " << bad2 << " of " << checked2;
  EXPECT_GT(checked1, 150);
  // The size is logged when it changes, not at each draw, so one line is expected however many
  // frames were drawn.
  EXPECT_EQ(log.Count("width=480; height=960"), 1);
  CloseAll();  // before the callbacks' records go
}

// YUYV pictures (as a camera gives them) and I420 ones (as decoders give
// them), each through the extension and through the conversion to BGR32.
TEST_F(GLRender, YuyvAndI420ThroughTheMesaExtensionAndThroughTheConversionAgree) {
  tCamera cam(&host.pool, 3, 320, 240);
  tFrameRef yuyv;
  ASSERT_TRUE(host.pool.Obtain(12, 320, 240, 0, 0, &yuyv));
  {
    const tPicture* i = cam.frame->GetPicture();
    tPicture* o = yuyv->GetPicture();
    // The packed picture is made from the camera's own I420 planes, so cam holds the expected
    // colours for both cases.
    ASSERT_EQ(0, libyuv::I420ToYUY2(i->plane[0], int(i->pitch[0]), i->plane[1], int(i->pitch[1]), i->plane[2],
                                    int(i->pitch[2]), o->plane[0], int(o->pitch[0]), 320, 240));
  }
  const struct {
    const char* what;
    tFrameRef frame;
    uint64_t peer;
  } cases[] = {{"YUYV", yuyv, 11}, {"I420", cam.frame, 12}};
  int x = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a channel of its own, 0x600b and 0x600c, so neither sees the other's source.
    void* channel = reinterpret_cast<void*>(uintptr_t(0x6000 + c.peer));
    host.AddChannel(channel, {{c.peer, uint32_t(c.peer)}});
    tFeeder feed({host.GetChannelSource(channel, c.peer)}, {c.frame});
    // The windows of one case stand at x and x + 330, and the next case moves on by 660: the
    // earlier windows stay on the screen and must not cover the new ones.
    const Window a = Parent(320, 240, x), b = Parent(320, 240, x + 330);
    x += 660;
    tDests da, db;
    tGLRender* ra = Make(a, {0, 0, 0}, &da);
    tGLRender* rb = Make(b, {0, 0, 0}, &db);
    ASSERT_TRUE(ra && rb);
    // Set before SetLayout gives the renderer a stream, so no picture has gone through the
    // extension first.
    rb->Uploader()->AllowYCbCr(false);
    ASSERT_TRUE(ra->SetLayout(channel, 1) && rb->SetLayout(channel, 1));
    tShot sa, sb;
    int checked = 0, badA = -1, badB = -1;
    ASSERT_TRUE(WaitFor([&] {
      if (!Shoot(Child(a), &sa) || !Shoot(Child(b), &sb) || sa.width != 320 || sb.width != 320) return false;
      badA = Mismatches(sa, cam, {0, 0, 320, 240}, &checked);
      badB = Mismatches(sb, cam, {0, 0, 320, 240}, &checked);
      return badA == 0 && badB == 0;
    })) << badA << ", " << badB << " of " << checked;
    // Without these two checks a renderer that fell back to the conversion would be compared with
    // its own kind, and would agree.
    EXPECT_TRUE(ra->Uploader()->UsesYCbCr());
    EXPECT_FALSE(rb->Uploader()->UsesYCbCr());
    ASSERT_EQ(sa.rgb.size(), sb.rgb.size());
    // Compares every pixel, including the edges between colours that Mismatches() leaves out.
    size_t off = 0;
    for (size_t i = 0; i < sa.rgb.size(); ++i) off += tCamera::Differs(sa.rgb[i], sb.rgb[i], 2);
    EXPECT_EQ(off, 0u) << "pixels more than 2 apart";
    CloseAll();  // before the callbacks' records go
  }
}

// A window render sink in OpenGL: one picture placed by the flags (y up).
TEST_F(GLRender, WindowSinkDrawsItsPictureWhereTheFlagsPlaceIt) {
  tCamera cam(&host.pool, 4, 320, 240);
  // A 320x240 picture at 1:1 in a 400x400 window leaves 40 at the sides and 80 above and below.
  // Fitted, it is 400 wide and 400 * 240 / 320 = 300 high, so it runs from 50 to 350.
  const struct {
    uint32_t flags;
    _HX_tRect d;  // left, lower edge, right, upper edge; mirrored: right of left
  } cases[] = {
      {0x10, {40, 80, 360, 320}},   // 1:1, centred
      {0x11, {360, 80, 40, 320}},   // mirrored
      {0x1A, {0, 50, 400, 350}},    // fit inside, centred
  };
  int x = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // The test holds a reference of its own and gives it up last, after the feeder has stopped and
    // the sink has closed.
    tFakeRenderSource* source = new tFakeRenderSource("camera");
    _HXVideo_tRenderParams p = {};
    p.kind = 2, p.flags = c.flags, p.flagsMask = 0x1f;
    const Window parent = Parent(400, 400, x);
    x += 410;
    p.target = reinterpret_cast<void*>(uintptr_t(parent));
    tVideoRender* sink = tVideoRender::Create(&log, &host.clock, &host.pool, &p);
    ASSERT_TRUE(sink);
    tVideoRenderOpen record = {p, source, nullptr, 0};
    ASSERT_EQ(sink->Open(&record), 0);
    {
      // The block ends the feeder, and with it the delivery of frames, before the sink is closed.
      tFeeder feed({source}, {cam.frame});
      tShot shot;
      int checked = 0, bad = -1;
      EXPECT_TRUE(WaitFor([&] {
        return Shoot(Child(parent), &shot) && shot.width == 400 && (bad = Mismatches(shot, cam, c.d, &checked)) == 0;
      })) << bad << " of " << checked;
      EXPECT_GT(checked, 100);
      if (c.flags == 0x10) {
        // Column 20 is left of the picture's edge at 40. In the next line row 340 is y 59 counted
        // upward, below the lower edge at 80.
        EXPECT_EQ(shot.At(20, 200), 0u);   // cleared around the picture
        EXPECT_EQ(shot.At(200, 340), 0u);
      }
    }
    sink->Close();
    ak::PerformOnMainThread([] {}, true);  // the view goes on the main thread
    EXPECT_EQ(Child(parent), 0u) << "the view outlived the sink";
    sink->Release();
    source->Release();
  }
  EXPECT_EQ(log.Count(": stopping"), 3);
}

// ---------------------------------------------------------------- virtual views

class GLRenderLife : public ::testing::Test {
 protected:
  void SetUp() override {
    // The view maker is global to the process. This one keeps its views in memory and counts them,
    // so these tests need no X server.
    old_ = ak::SetGLViewMaker(&maker);
    host.log = &log;
    maker.SetParentSize(kParent, {640, 360});
  }
  void TearDown() override {
    // Put back in every case, because the virtual maker is a member and goes with the fixture.
    ak::SetGLViewMaker(old_);
    if (HasFailure())
      for (auto& l : log.Lines()) printf("  %s\n", l.c_str());
  }

  // Holds the main thread until the returned release runs.
  std::function<void()> HoldMainThread() {
    // The gate's state is shared between the task and the returned function, so it outlives this
    // call whichever finishes last. The caller must run the release, or the main thread stays
    // blocked.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto open = std::make_shared<bool>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    ak::PerformOnMainThread(
        [gate, open, entered] {
          entered->store(true);
          std::unique_lock<std::mutex> hold(gate->first);
          gate->second.wait(hold, [&] { return *open; });
        },
        false);
    // Returns once the main thread is inside the gate; tasks posted from here on wait behind it.
    WaitFor([&] { return entered->load(); });
    return [gate, open] {
      // The flag changes under the mutex, so the waiting thread cannot miss the wake-up between
      // its test and its sleep.
      std::lock_guard<std::mutex> hold(gate->first);
      *open = true;
      gate->second.notify_all();
    };
  }

  static constexpr uintptr_t kParent = 0x4400001;
  ak::tVirtualGLViewMaker maker;
  ak::tiGLViewMaker* old_ = nullptr;
  tLogLines log;
  tFakeRenderHost host;
};

TEST_F(GLRenderLife, NullParentMakesNoRenderer) {
  _HXVideoRender_Settings s = Settings(0);
  EXPECT_EQ(tGLRender::Create(&host, &s), nullptr);
  EXPECT_EQ(log.Lines().size(), 0u);
}

TEST_F(GLRenderLife, CloseBeforeTheViewIsMadeMakesNoViewAndDestroysOnTheMainThread) {
  // Held before Create, so the task that would make the view cannot run ahead of Close().
  std::function<void()> release = HoldMainThread();
  _HXVideoRender_Settings s = Settings(kParent);
  tGLRender* r = tGLRender::Create(&host, &s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Close());
  EXPECT_EQ(log.Count("destroy"), 0) << "destroyed before the main thread ran";
  release();
  // The log line carries a null pointer, which C libraries print as 0x0 or as (nil), so both
  // spellings are counted.
  ASSERT_TRUE(WaitFor([&] { return log.Count("Render[0x0]: destroy") + log.Count("Render[(nil)]: destroy") == 1; }));
  EXPECT_EQ(maker.Views(), 0);
  // Nothing removed as well as nothing present: the view was never made, rather than made and
  // taken away.
  EXPECT_EQ(maker.Removed(), 0);
  EXPECT_EQ(log.Count("view created"), 0);
}

TEST_F(GLRenderLife, CloseRemovesTheViewAndReturnsAfterTheDestroy) {
  _HXVideoRender_Settings s = Settings(kParent);
  tGLRender* r = tGLRender::Create(&host, &s);
  ASSERT_TRUE(r);
  ASSERT_TRUE(WaitFor([&] { return maker.Views() == 1 && maker.Flushes() > 0; }));
  EXPECT_EQ(log.Count("view created"), 1);
  ASSERT_TRUE(WaitFor([&] { return log.Count("width=640; height=360") == 1; }));
  // The parent resized: the viewport follows at the next draw, logged once.
  maker.SetParentSize(kParent, {800, 450});
  ASSERT_TRUE(WaitFor([&] { return log.Count("width=800; height=450") == 1; }));
  // Leaves time for further draws, which must not log the same size again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.Count("width=800; height=450"), 1);
  // Closed off the main thread: it returns at once; the view goes and the
  // renderer is destroyed on the main thread, and nothing draws meanwhile.
  const int flushes = maker.Flushes();
  std::function<void()> release = HoldMainThread();
  EXPECT_TRUE(r->Close());
  // With the main thread held, Close() has only posted the removal: the view still exists and the
  // destroy line is not there yet.
  EXPECT_EQ(log.Count("post unprepare"), 1);
  EXPECT_EQ(log.Count(": destroy"), 0);
  EXPECT_EQ(maker.Views(), 1);
  release();
  ASSERT_TRUE(WaitFor([&] { return log.Count(": destroy") == 1; }));
  EXPECT_EQ(maker.Views(), 0);
  EXPECT_EQ(maker.Removed(), 1);
  EXPECT_EQ(maker.Flushes(), flushes);
}

TEST_F(GLRenderLife, CloseOnTheMainThreadReturnsAfterTheDestroy) {
  _HXVideoRender_Settings s = Settings(kParent);
  tGLRender* r = tGLRender::Create(&host, &s);
  ASSERT_TRUE(r);
  ASSERT_TRUE(WaitFor([&] { return maker.Views() == 1; }));
  int destroyed = -1, views = -1;
  // The values are read inside the same task, straight after Close(), so a destruction posted for
  // later would show as 0 destroyed and 1 view. The task is waited for, which is why it may
  // capture locals by reference.
  ak::PerformOnMainThread([&] {
    r->Close();
    destroyed = log.Count(": destroy");
    views = maker.Views();
  }, true);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(views, 0);
}

}  // namespace
