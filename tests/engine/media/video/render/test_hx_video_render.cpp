// The HXVideoRender_ functions on an engine with its video engine and a
// virtual camera: the answers of the registry and renderer operations, the
// render modes this process offers, and a software layout renderer showing
// the default camera as its local stream.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/hx_video_engine.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/render/render_port.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "platform/appkit/gl_view.h"
#include "platform/coreanimation/layer.h"
#include "tests/platform/coregraphics/x_session.h"
#include "tests/engine/media/video/render/hx_render_fixture.h"
#include "tests/support/bounded_run.h"

// Last: its macros would clash with the test framework's names.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// The rows are steps of one sequence on one renderer, so their order matters: the stream added in
// one row is counted in the next, the layout set later makes AddStream and RemoveStream fail, and
// the last rows destroy the handle and try it again.
TEST_F(HXVideoRender, AnswersOfTheRendererFunctions) {
  void* render = nullptr;
  const _HXVideoRender_Settings s = Software(320, 240);
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  // Two kinds of wrong handle: the camera is a live handle of another type, while nothing is a
  // number that was never handed out.
  void* camera = nullptr;
  char name[64];
  ASSERT_EQ(HX_OK, HXCamera_GetNext(&camera, name, sizeof name));
  void* const nothing = reinterpret_cast<void*>(uintptr_t(0x7777));
  _HXVideoRender_tStreamParams stream = {};
  stream.dest = {0, 0, 160, 120};
  struct {
    const char* what;
    HX_RESULT want;
    // The lambdas capture nothing, so they convert to a plain function pointer; whatever a row
    // needs comes in through the four parameters.
    HX_RESULT (*call)(void* render, void* camera, void* nothing, const _HXVideoRender_tStreamParams* stream);
  } cases[] = {
      {"DrawImage", HX_E_NOT_SUPPORTED, [](void*, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_DrawImage(nullptr); }},
      {"Find", HX_OK, [](void*, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_Find(nullptr); }},
      {"SetCustomLayout", HX_OK, [](void*, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_SetCustomLayout(nullptr); }},
      {"Destroy of a camera", HX_E_BAD_ARGUMENT, [](void*, void* c, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_Destroy(c); }},
      {"GetParams of a camera", HX_E_BAD_ARGUMENT, [](void*, void* c, void*, const _HXVideoRender_tStreamParams*) {
         _HXVideoRender_Params p;
         return HXVideoRender_GetParams(c, &p);
       }},
      {"SetLayout naming no channel", HX_E_NO_CHANNEL, [](void* r, void*, void* n, const _HXVideoRender_tStreamParams*) { return HXVideoRender_SetLayout(r, n, 1); }},
      {"AddStream", HX_OK, [](void* r, void*, void*, const _HXVideoRender_tStreamParams* st) { return HXVideoRender_AddStream(r, st); }},
      {"SetStream null with a count", HX_E_BAD_ARGUMENT, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_SetStream(r, nullptr, 1); }},
      {"GetStreamsCount", HX_OK, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) {
         // A wrong count is turned into the result 99, which no row expects, so the table can
         // check a value and a result code with one comparison. The one stream comes from the
         // AddStream row above.
         uint32_t n = 0;
         const HX_RESULT res = HXVideoRender_GetStreamsCount(r, &n);
         return n == 1 ? res : HX_RESULT(99);
       }},
      {"SetStream null with 0 empties", HX_OK, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_SetStream(r, nullptr, 0); }},
      {"SetLayout without a channel", HX_OK, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_SetLayout(r, nullptr, 1); }},
      {"IsLayoutManagerEnabled", HX_OK, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) {
         // The row before turned the layout manager on although it named no channel.
         uint8_t on = 0;
         const HX_RESULT res = HXVideoRender_IsLayoutManagerEnabled(r, &on);
         return on == 1 ? res : HX_RESULT(99);
       }},
      {"AddStream under a layout", HX_E_FAIL, [](void* r, void*, void*, const _HXVideoRender_tStreamParams* st) { return HXVideoRender_AddStream(r, st); }},
      {"RemoveStream under a layout", HX_E_FAIL, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_RemoveStream(r, nullptr, 0); }},
      {"GetDeviceContext", HX_OK, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) {
         // The function takes the address of a record whose first entry is the renderer's handle,
         // not the handle itself. For a software renderer the device context is its image, so the
         // width must be the 320 it was created with.
         void* record[1] = {r};
         void* dc = nullptr;
         const HX_RESULT res = HXVideoRender_GetDeviceContext(record, &dc);
         return dc && static_cast<_HX_tImage*>(dc)->size.width == 320 ? res : HX_RESULT(99);
       }},
      {"GetDeviceContext of nothing", HX_E_BAD_ARGUMENT, [](void*, void*, void* n, const _HXVideoRender_tStreamParams*) {
         // The same record form with a number that is no handle in its first entry: the record
         // itself is valid and its content is refused.
         void* record[1] = {n};
         void* dc = nullptr;
         return HXVideoRender_GetDeviceContext(record, &dc);
       }},
      {"Destroy", HX_OK, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_Destroy(r); }},
      {"Destroy again", HX_E_BAD_ARGUMENT, [](void* r, void*, void*, const _HXVideoRender_tStreamParams*) { return HXVideoRender_Destroy(r); }},
  };
  // EXPECT rather than ASSERT, so a failing row is reported by its label and the following rows
  // still run.
  for (auto& c : cases) EXPECT_EQ(c.want, c.call(render, camera, nothing, &stream)) << c.what;
}

TEST_F(HXVideoRender, OnlyTheModesThisProcessCanMake) {
  // Done before the first question about capabilities, as the answer depends on whether a display
  // can be reached.
  unsetenv("DISPLAY");  // no display: no OpenGL views
  uint32_t caps = 0;
  ASSERT_EQ(HX_OK, HXVideoRender_GetCaps(&caps));
  EXPECT_EQ(caps & HX_RENDER_OPENGL, 0u);  // no OpenGL renderer here
  EXPECT_NE(caps & 2u, 0u);                // software
  void* render = nullptr;
  _HXVideoRender_Settings s = Software(320, 240);
  s.mode = HX_RENDER_OPENGL;
  EXPECT_EQ(HX_E_FAIL, HXVideoRender_Create(&s, &render));
  s.mode = 0;  // any other mode is OpenGL
  EXPECT_EQ(HX_E_FAIL, HXVideoRender_Create(&s, &render));
  // Mode 2 is available, so this failure comes from the zero width; it adds no "not available"
  // line to the two counted below.
  s.mode = 2, s.width = 0;  // the renderer refuses
  EXPECT_EQ(HX_E_FAIL, HXVideoRender_Create(&s, &render));
  EXPECT_EQ(LogCount("mode 0x100000 not available"), 1);
  EXPECT_EQ(LogCount("mode 0x0 not available"), 1);
  // Without the render library nothing can be made.
  VideoRender_SetFactory(nullptr);
  // The question itself still succeeds and answers with no modes at all.
  ASSERT_EQ(HX_OK, HXVideoRender_GetCaps(&caps));
  EXPECT_EQ(caps, 0u);
  // The width is valid again and the mode is still 2, so the missing factory is the one reason
  // left for Create to fail.
  s.width = 320;
  EXPECT_EQ(HX_E_FAIL, HXVideoRender_Create(&s, &render));
}

// The engine's channels as the renderer sees them.
TEST_F(HXVideoRender, StreamsOfChannelsThatShowNoVideo) {
  void* render = nullptr;
  const _HXVideoRender_Settings s = Software(320, 240);
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  // A real channel of the wrong kind. The next attempt uses a number that is no channel; both
  // calls answer HX_E_FAIL, and the two log lines tell the cases apart.
  void* voice = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  _HXVideoRender_tStreamParams stream = {};
  stream.dest = {0, 0, 160, 120};
  stream.channel = voice, stream.participant = 5;
  EXPECT_EQ(HX_E_FAIL, HXVideoRender_AddStream(render, &stream));
  stream.channel = reinterpret_cast<void*>(uintptr_t(0x7777));
  EXPECT_EQ(HX_E_FAIL, HXVideoRender_AddStream(render, &stream));
  // Starts at 9 so that a call that left it untouched would not pass for an empty list.
  uint32_t count = 9;
  ASSERT_EQ(HX_OK, HXVideoRender_GetStreamsCount(render, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LogCount("Init: not video channel"), 1);
  EXPECT_EQ(LogCount("Init: invalid channel"), 1);
}

// What OnAfterDraw read through the device context.

TEST_F(HXVideoRender, SoftwareRendererShowsTheCameraInItsCell) {
  void* render = nullptr;
  const _HXVideoRender_Settings s = Software(640, 480);
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  // The renderer gets a bare pointer to the shot, so the shot must live until
  // HXVideoRender_Destroy has returned.
  tShot shot;
  _HXVideoRender_Params params = {};
  params.background = {0, 0, 0};
  params.user = &shot;
  params.afterDraw = tShot::AfterDraw;
  ASSERT_EQ(HX_OK, HXVideoRender_SetParams(render, &params));
  // The stream names no channel, which makes it the local one, showing the default camera.
  _HXVideoRender_tStreamParams local = {};
  local.dest = {0, 0, 352, 288};  // the camera's own size: drawn 1:1
  ASSERT_EQ(HX_OK, HXVideoRender_AddStream(render, &local));

  uint32_t camera = 99, frame = 0;
  std::vector<uint8_t> y;
  uint32_t pitch = 0;
  // At least 400 * 10 ms = 4 s of polling, with the lock taken anew each round so that draws can
  // go on in between.
  for (int i = 0; i < 400; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> hold(shot.lock);
    if (shot.y.empty()) continue;
    // The background alone reads as a code too: wait for the camera's picture.
    const uint8_t* mid = shot.y.data() + size_t(144) * shot.pitch;
    // The middle row, 144 of 288, must have more than 52 of its 352 pixels other than black before
    // the code is read.
    if (std::count(mid, mid + 352, 0) < 300 &&
        CameraPattern_ReadCode(shot.y.data(), shot.pitch, 352, 288, &camera, &frame)) {
      // Copied under the lock, because the next draw overwrites the shot while the checks below
      // run.
      y = shot.y, pitch = shot.pitch;
      break;
    }
  }
  ASSERT_FALSE(y.empty()) << "no camera picture in the cell after " << shot.draws.load() << " draws";
  EXPECT_EQ(camera, 0u);
  SaveArtifact("hx_software_render_luma.pgm", "P5", 640, 480, y.data(), pitch, 640);
  // The expected picture is drawn from the camera and frame numbers just read, so it does not
  // matter which frame the loop caught.
  tCameraPatternPicture want;
  CameraPattern_Draw(camera, frame, 352, 288, &want);
  // The largest luma difference over the whole cell; a single wrong pixel is enough to fail.
  int worst = 0;
  for (uint32_t row = 0; row < 288; ++row)
    for (uint32_t x = 0; x < 352; ++x)
      worst = std::max(worst, abs(int(y[row * pitch + x]) - int(want.y[row * 352 + x])));
  // The cell starts at row 0 and column 0 of the image and nothing is scaled, so each pixel is
  // compared with the pattern's pixel at the same place.
  EXPECT_LE(worst, 2) << "frame " << frame;
  // Outside the cell: the black background.
  for (uint32_t row : {0u, 300u, 479u})
    for (uint32_t x : {353u, 500u, 639u}) EXPECT_EQ(y[row * pitch + x], 0) << x << "," << row;
  // The columns above are all right of the cell. This point lies under it: column 10 is within its
  // width, row 400 is past its last row, 287.
  EXPECT_EQ(y[400 * pitch + 10], 0);

  // The stream record comes back with the frame size filled in.
  _HXVideoRender_tStreamParams listed[2] = {};
  uint32_t count = 2;
  // The frame size is filled in once the renderer has it, so the record is read until the height
  // is set, for up to 200 rounds of 10 ms.
  for (int i = 0; i < 200 && !listed[0].frameSize.height; ++i) {
    // The count goes in as the room in the array and comes back as the number of streams, so it is
    // set again before each call.
    count = 2;
    ASSERT_EQ(HX_OK, HXVideoRender_GetStreams(render, listed, &count));
    ASSERT_EQ(count, 1u);
    if (!listed[0].frameSize.height) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(listed[0].frameSize.width, 352u);
  EXPECT_EQ(listed[0].frameSize.height, 288u);
  EXPECT_EQ(listed[0].dest.right, 352);

  ASSERT_EQ(HX_OK, HXVideoRender_Destroy(render));
  // Read after Destroy has returned: a draw that was under way during the call is included, and
  // one that came later would raise the count.
  const int draws = shot.draws.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shot.draws.load(), draws);  // no callback after Destroy
}

// The local stream is bound to the engine's own source: after a new default
// camera the same stream shows that camera, with no re-binding.
TEST_F(HXVideoRender, TheLocalStreamFollowsANewDefaultCamera) {
  // The pattern carries the camera's number: Front, the fixture's camera, reads as 0 and Desk,
  // added here, as 1.
  cameras.AddCamera({"Desk", CifFormats()});
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  // The engine looks at the devices again, so the new camera can be chosen by name below.
  ASSERT_TRUE(video->RefreshDevices());
  void* render = nullptr;
  const _HXVideoRender_Settings s = Software(352, 288);
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  tShot shot;
  _HXVideoRender_Params params = {};
  params.user = &shot;
  params.afterDraw = tShot::AfterDraw;
  ASSERT_EQ(HX_OK, HXVideoRender_SetParams(render, &params));
  _HXVideoRender_tStreamParams local = {};
  local.dest = {0, 0, 352, 288};
  ASSERT_EQ(HX_OK, HXVideoRender_AddStream(render, &local));
  // Waits at least 10 s for a picture with the wanted number. Pictures of the old camera may still
  // arrive after a switch, so another number means trying again, not failure.
  auto shows = [&](uint32_t want) {
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard<std::mutex> hold(shot.lock);
      uint32_t camera = 99, frame = 0;
      if (!shot.y.empty() && CameraPattern_ReadCode(shot.y.data(), shot.pitch, 352, 288, &camera, &frame) &&
          camera == want)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(shows(0));
  // A device is named by its index, a dot and its name, so the second camera is "1. Desk".
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("1. Desk"));
  EXPECT_TRUE(shows(1)) << "the local stream kept the old camera";
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("0. Front"));
  EXPECT_TRUE(shows(0));
  // Still one stream: the switches changed what it shows, not the list.
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideoRender_GetStreamsCount(render, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(HX_OK, HXVideoRender_Destroy(render));
}

// Under an Xvfb of the test's own the OpenGL mode is offered and makes a
// view in the application's window; the layer mode makes a renderer on a layer.
TEST_F(HXVideoRender, OpenGLUnderADisplayAndLayersAnywhere) {
  // Declared first, so the server outlives the connection and the renderers that use it.
  XSession x;
  ASSERT_TRUE(x.Start(false)) << x.why();
  setenv("DISPLAY", x.name().c_str(), 1);
  ::Display* dpy = XOpenDisplay(x.name().c_str());
  ASSERT_TRUE(dpy);
  uint32_t caps = 0;
  ASSERT_EQ(HX_OK, HXVideoRender_GetCaps(&caps));
  // Compared as a whole, so an additional mode would fail the test as well as a missing one.
  EXPECT_EQ(caps, 2u | HX_RENDER_OPENGL | HX_RENDER_CORE_ANIMATION);
  const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(dpy, parent);
  // The window must exist on the server before its id goes to the renderer.
  XSync(dpy, False);
  // The number of child windows, or 0 if the query fails. Xlib allocates the list even though the
  // count alone is wanted, so it is freed.
  auto children = [&] {
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(dpy, parent, &root, &up, &kids, &n);
    if (kids) XFree(kids);
    return n;
  };
  // No size is given: the OpenGL and layer modes take theirs from the window or layer, whereas a
  // software renderer refuses a width of 0.
  _HXVideoRender_Settings s = Software(0, 0);
  s.mode = HX_RENDER_OPENGL;
  s.window = reinterpret_cast<void*>(uintptr_t(parent));
  void* render = nullptr;
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  // Create may return before the view is there, so the child window is waited for, with a limit of
  // 10 s.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (children() != 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(children(), 1u) << "no GL view in the window";
  EXPECT_EQ(HX_OK, HXVideoRender_Destroy(render));
  ak::PerformOnMainThread([] {}, true);  // the view goes on the main thread
  EXPECT_EQ(children(), 0u) << "the view outlived its renderer";
  // The mode is available here, so the failure is due to the missing window.
  s.window = nullptr;
  EXPECT_EQ(HX_E_FAIL, HXVideoRender_Create(&s, &render));

  // The settings carry a bare pointer; this reference keeps the layer alive until the renderer on
  // it has been destroyed.
  ca::tLayerRef layer = ca::tLayer::Create();
  s.mode = HX_RENDER_CORE_ANIMATION;
  s.window = layer.get();
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  EXPECT_EQ(HX_OK, HXVideoRender_Destroy(render));
  XCloseDisplay(dpy);
}

// A draw callback that calls the C interface: marked inside, it waits a
// little (the replacing or destroying call lands then) and asks the
// renderer. A callback still running once that call returned counts late.
struct tCallingDraw : tCallbackWatch {
  // Entered() and Left() bracket the sleep and the call, so a callback that blocks in the
  // interface still counts as inside.
  static void AfterDraw(void* user, void* render, void*, const _HX_tRect*) {
    auto* self = static_cast<tCallingDraw*>(user);
    self->Entered();
    std::this_thread::sleep_for(5ms);
    _HXVideoRender_Params back = {};
    // The result is ignored: the renderer may already be on its way out. What matters is that the
    // call comes back.
    HXVideoRender_GetParams(render, &back);
    self->Left();
  }
  _HXVideoRender_Params Params() {
    _HXVideoRender_Params p = {};
    // Stored as a tCallingDraw pointer, the type AfterDraw casts back to; through void* the two
    // must be the same.
    p.user = this;
    p.afterDraw = AfterDraw;
    return p;
  }
};

// Each mode with a thread of its own: new params and the renderer's
// destruction, each while a draw callback calls the interface, return (no
// call waits for good on a callback that waits for it) and no callback of
// the old params runs after the call returned.
TEST_F(HXVideoRender, ReplacedOrDestroyedWhileADrawCallbackCallsTheInterface) {
  ca::tLayerRef layer = ca::tLayer::Create();
  struct tMode {
    const char* label;
    uint32_t mode;
    void* window;
  } modes[] = {{"software", 2, nullptr}, {"layer", HX_RENDER_CORE_ANIMATION, layer.get()}};
  // Each watch is allocated by itself and kept to the end of the test, so its address stays valid
  // when the vector grows and a late callback is counted instead of touching freed memory.
  std::vector<std::unique_ptr<tCallingDraw>> draws;
  // The first problem is noted here and stops further rounds; it is checked after the bounded run.
  std::string fault;
  RunOrEndTheProgram("new params or destroying a renderer whose draw callback calls the interface", [&] {
    for (const tMode& m : modes)
      for (int i = 0; i < 6 && fault.empty(); ++i) {
        _HXVideoRender_Settings s = Software(320, 240);
        s.mode = m.mode, s.window = m.window;
        void* render = nullptr;
        if (HXVideoRender_Create(&s, &render) != HX_OK) {
          fault = std::string(m.label) + ": no renderer";
          break;
        }
        draws.emplace_back(new tCallingDraw);
        tCallingDraw* first = draws.back().get();
        draws.emplace_back(new tCallingDraw);
        tCallingDraw* second = draws.back().get();
        const _HXVideoRender_Params a = first->Params(), b = second->Params();
        // WaitInside() returns while a callback is in progress, so the replacement that follows
        // meets it during its 5 ms sleep or its call into the renderer.
        if (HXVideoRender_SetParams(render, &a) != HX_OK || !first->WaitInside())
          fault = std::string(m.label) + ": no draw";
        HXVideoRender_SetParams(render, &b);
        // Set after SetParams has returned: from this moment any callback still using the first
        // watch is late.
        first->gone = true;
        // Shows that the new params took effect, and again leaves a callback in progress for
        // Destroy to meet.
        if (!second->WaitInside()) fault = std::string(m.label) + ": no draw with the new params";
        HXVideoRender_Destroy(render);
        second->gone = true;
      }
  });
  EXPECT_EQ(fault, "");
  // Gives a stray callback time to run and be counted before the sum is taken.
  std::this_thread::sleep_for(100ms);
  int late = 0;
  for (const auto& d : draws) late += d->late.load();
  EXPECT_EQ(late, 0);
  // Two modes, six rounds and two watches a round: 2 * 6 * 2 = 24. Fewer means that a round was
  // skipped.
  EXPECT_EQ(draws.size(), 24u);
}

// A draw callback that destroys its own renderer: the call returns on the
// renderer's thread, that callback is the last, and the handle is gone.
TEST_F(HXVideoRender, ADrawCallbackMayDestroyItsRenderer) {
  ca::tLayerRef layer = ca::tLayer::Create();
  struct tMode {
    const char* label;
    uint32_t mode;
    void* window;
  } modes[] = {{"software", 2, nullptr}, {"layer", HX_RENDER_CORE_ANIMATION, layer.get()}};
  struct tSelf {
    static void AfterDraw(void* user, void* render, void*, const _HX_tRect*) {
      auto* self = static_cast<tSelf*>(user);
      // The first draw alone makes the call; a second one would raise the count and leave the
      // stored result as it is.
      if (++self->draws == 1) self->destroyed = HXVideoRender_Destroy(render);
    }
    std::atomic<int> draws{0};
    // Minus 1 means that the call has not returned yet. Both fields are atomic because the
    // callback runs on the renderer's thread while the test polls.
    std::atomic<int> destroyed{-1};
  };
  for (const tMode& m : modes) {
    SCOPED_TRACE(m.label);
    _HXVideoRender_Settings s = Software(320, 240);
    s.mode = m.mode, s.window = m.window;
    void* render = nullptr;
    ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
    // A new record for each mode, so the counts of one renderer do not carry over to the next.
    tSelf self;
    _HXVideoRender_Params p = {};
    p.user = &self;
    p.afterDraw = tSelf::AfterDraw;
    ASSERT_EQ(HX_OK, HXVideoRender_SetParams(render, &p));
    // Up to 300 * 10 ms = 3 s for a draw to happen and for the Destroy inside it to return.
    for (int i = 0; i < 300 && self.destroyed.load() == -1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(self.destroyed.load(), HX_OK);
    // Time in which a renderer that was still running would draw again and raise the count above
    // 1.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(self.draws.load(), 1);
    _HXVideoRender_Params back = {};
    // The destroyed handle gets the same answer as one of the wrong kind, so no second Destroy is
    // needed here.
    EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideoRender_GetParams(render, &back));
  }
}

}  // namespace
