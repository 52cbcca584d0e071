// The OpenGL renderer's upload and draw per frame under Mesa (llvmpipe in an
// Xvfb of its own when there is no display): four 640x480 I420 streams, new
// pictures every frame, drawn into 1280x720, against bare GL doing the same
// work (the same conversion to YUYV, the same uploads of rectangle
// textures, the same quads, clear and finish) in the same context and run.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <libyuv/convert_from.h>

#include "bench/support/rate_reporter.h"
#include "engine/media/video/render/fake_render_host.h"
#include "engine/media/video/render/gl_render.h"

// Opens one GLX context, on an Xvfb child process if DISPLAY is unset, and times two ways of
// drawing the same four-picture frame in it. One drives tGLRender through a fake host; the other
// issues the GL calls directly. Both alternate between two sets of four generated pictures, so
// each frame uploads new content, and both end a frame with glFinish. The context is current on
// the main thread only and must stay open until the report is printed, because the report asks GL
// for the renderer's name.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

constexpr uint32_t W = 1280, H = 720, SW = 640, SH = 480;
void* const kChannel = reinterpret_cast<void*>(0x5000);

pid_t g_xvfb = 0;
::Display* g_dpy = nullptr;
Window g_window = 0;
GLXContext g_ctx = nullptr;

// Starts Xvfb and waits for it to be ready: with -displayfd it picks a free display and writes the
// number and a newline to the pipe. Reading "99" sets DISPLAY to ":99". Returns false if the pipe
// closes with nothing written, as when the program cannot be run.
bool StartXvfb() {
  int out[2];
  if (pipe(out) != 0) return false;
  g_xvfb = fork();
  if (g_xvfb == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the benchmark
    dup2(out[1], 1);
    execlp("Xvfb", "Xvfb", "-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp", nullptr);
    // Reached only if execlp fails. _exit skips the exit handlers the child inherited from the
    // benchmark process.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never see end of file when the
  // child dies early.
  close(out[1]);
  std::string number;
  char c;
  while (number.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) number += c;
  close(out[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
  return true;
}

// Each handle is stored in its global as soon as it exists, so after a failure at any step
// CloseContext can undo just what was opened.
bool OpenContext() {
  if (!getenv("DISPLAY") && !StartXvfb()) return false;
  g_dpy = XOpenDisplay(nullptr);
  if (!g_dpy) return false;
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  XVisualInfo* vi = glXChooseVisual(g_dpy, DefaultScreen(g_dpy), attributes);
  if (!vi) return false;
  XSetWindowAttributes wa = {};
  // The chosen visual may differ from the root window's, and X refuses a window whose colormap
  // does not belong to its visual.
  wa.colormap = XCreateColormap(g_dpy, DefaultRootWindow(g_dpy), vi->visual, AllocNone);
  g_window = XCreateWindow(g_dpy, DefaultRootWindow(g_dpy), 0, 0, W, H, 0, vi->depth, InputOutput, vi->visual,
                           CWColormap, &wa);
  XMapWindow(g_dpy, g_window);
  g_ctx = glXCreateContext(g_dpy, vi, nullptr, True);
  XFree(vi);
  return g_ctx && glXMakeCurrent(g_dpy, g_window, g_ctx);
}

// Works from a partly opened state too. The order matters: the context is released before it is
// destroyed, the display is closed while its server still runs, and only then is Xvfb stopped and
// reaped. A display that was already there is left alone, since g_xvfb stays 0.
void CloseContext() {
  if (g_ctx) glXMakeCurrent(g_dpy, None, nullptr), glXDestroyContext(g_dpy, g_ctx);
  if (g_dpy) XCloseDisplay(g_dpy);
  if (g_xvfb > 0) kill(g_xvfb, SIGTERM), waitpid(g_xvfb, nullptr, 0);
}

// Fills a 640x480 I420 picture with gradients that depend on seed, wrapping at 256: with seed 2,
// luma at x = 100, y = 10 is 320, stored as 64. The two chroma planes are half size each way, and
// every plane is addressed by its own pitch.
tFrameRef Picture(tPictureQueue* pool, int seed) {
  tFrameRef f;
  pool->Obtain(0, SW, SH, 0, 0, &f);
  tPicture* p = f->GetPicture();
  for (uint32_t y = 0; y < SH; ++y)
    for (uint32_t x = 0; x < SW; ++x) p->plane[0][y * p->pitch[0] + x] = uint8_t(x * 3 + y * seed);
  for (uint32_t y = 0; y < SH / 2; ++y)
    for (uint32_t x = 0; x < SW / 2; ++x) {
      p->plane[1][y * p->pitch[1] + x] = uint8_t(x + seed * 40);
      p->plane[2][y * p->pitch[2] + x] = uint8_t(y + seed * 20);
    }
  return f;
}

// A parent the maker does not know: the renderer links no view, so only
// this thread ticks it, in this thread's context.
class tNoViews : public ak::tiGLViewMaker {
 public:
  bool Available() override { return true; }
  std::unique_ptr<ak::tGLView> Create(uintptr_t) override { return nullptr; }
};

void BM_GLRender(benchmark::State& state) {
  tNoViews noViews;
  ak::tiGLViewMaker* old = ak::SetGLViewMaker(&noViews);
  tFakeRenderHost host;
  host.AddChannel(kChannel, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  std::vector<tFrameRef> frames;
  for (int i = 1; i <= 8; ++i) frames.push_back(Picture(&host.pool, i));
  _HXVideoRender_Settings s = {};
  s.frameAge = 10000, s.maxFrameRate = 30, s.mode = HX_RENDER_OPENGL, s.flag = 1;
  s.window = reinterpret_cast<void*>(uintptr_t(1));
  tGLRender* render = tGLRender::Create(&host, &s);
  render->SetLayout(kChannel, 1);
  render->Render(W, H);  // makes the streams
  size_t round = 0;
  // Switches between frames 0-3 and 4-7 by the low bit of round: stream 2 gets index 1, then 5,
  // then 1 again. No stream is handed the same picture twice running.
  auto deliver = [&] {
    for (int i = 1; i <= 4; ++i)
      host.GetChannelSource(kChannel, uint64_t(i))->DeliverFrame(&frames[size_t(i - 1) + 4 * (round & 1)]);
    ++round;
  };
  deliver();
  render->Render(W, H);
  uint32_t count = 0;
  render->GetStreamsCount(&count);
  // The comparison holds only if all four streams are drawn and the upload is YUYV like the bare
  // side's. After SkipWithError the timed loop does not run, but the clean-up below still does.
  if (count != 4 || !render->Uploader()->UsesYCbCr()) state.SkipWithError("streams not laid out or no YUYV upload");
  for (auto _ : state) {
    deliver();
    render->Render(W, H);
    // GL may queue work and return early; waiting here puts the drawing inside the timed
    // iteration.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
  render->ReleaseStreamResources();
  render->Close();
  ak::PerformOnMainThread([] {}, true);  // its view request, then its destruction, ran there
  // noViews lives on this stack, so the former maker must be back before the function returns.
  ak::SetGLViewMaker(old);
}

void BM_BareGL(benchmark::State& state) {
  tFakeRenderHost host;
  std::vector<tFrameRef> frames;
  for (int i = 1; i <= 8; ++i) frames.push_back(Picture(&host.pool, i));
  std::vector<uint8_t> yuyv(size_t(SW) * SH * 2);
  GLuint tex[4];
  glGenTextures(4, tex);
  // Lower left corners of the pictures, with y counted from the bottom. A 4:3 picture in a 640x360
  // cell becomes 480x360, leaving (640 - 480) / 2 = 80 on each side; the first two entries are the
  // top row.
  const int cells[4][2] = {{80, 360}, {720, 360}, {80, 0}, {720, 0}};
  size_t round = 0;
  glViewport(0, 0, W, H);
  for (auto _ : state) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 4; ++i) {
      const tPicture* p = frames[size_t(i) + 4 * (round & 1)]->GetPicture();
      libyuv::I420ToYUY2(p->plane[0], int(p->pitch[0]), p->plane[1], int(p->pitch[1]), p->plane[2], int(p->pitch[2]),
                         yuyv.data(), int(SW * 2), int(SW), int(SH));
      glEnable(GL_TEXTURE_RECTANGLE_ARB);
      glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex[i]);
      glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_YCBCR_MESA, SW, SH, 0, GL_YCBCR_MESA, GL_UNSIGNED_SHORT_8_8_REV_MESA,
                   yuyv.data());
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      const int x = cells[i][0], y = cells[i][1];
      glBegin(GL_QUADS);
      // Rectangle textures take coordinates in texels, not 0 to 1. Picture row 0 is the top one,
      // so texture row 0 goes to the upper edge at y + 360 and the image stands upright.
      glTexCoord2i(0, SH), glVertex2i(x, y);
      glTexCoord2i(0, 0), glVertex2i(x, y + 360);
      glTexCoord2i(SW, 0), glVertex2i(x + 480, y + 360);
      glTexCoord2i(SW, SH), glVertex2i(x + 480, y);
      glEnd();
      glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
      glDisable(GL_TEXTURE_RECTANGLE_ARB);
    }
    ++round;
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
  glDeleteTextures(4, tex);
}

// Wall time is the measure because llvmpipe rasterises on threads of its own, whose work the main
// thread's CPU time would miss.
BENCHMARK(BM_GLRender)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareGL)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!OpenContext()) {
    fprintf(stderr, "no GLX context (Xvfb and Mesa needed)\n");
    CloseContext();
    return 1;
  }
  const int r = RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
    // Matches by prefix, since the library appends to the name, as in "BM_GLRender/real_time". A
    // benchmark that was filtered out gives 0 and the report is left out.
    auto rate = [&](const std::string& n) {
      for (auto& [k, v] : rates)
        if (k.rfind(n, 0) == 0) return v;
      return 0.0;
    };
    const double a = rate("BM_GLRender"), b = rate("BM_BareGL");
    // The rates are frames per second, so 500 prints as 2.000 ms; a ratio below 1 means the
    // renderer is slower than bare GL.
    if (a > 0 && b > 0)
      printf("OpenGL renderer, four 640x480 streams into 1280x720 under %s: %.3f ms a frame, bare GL %.3f ms, "
             "ratio %.3f\n",
             reinterpret_cast<const char*>(glGetString(GL_RENDERER)), 1000 / a, 1000 / b, a / b);
  });
  CloseContext();
  return r;
}
