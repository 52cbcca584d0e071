// GL views: work posted to the main thread, and X11 views in an Xvfb of the
// test's own that follow their parent's size, draw with their own context
// and leave the parent when removed.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/appkit/gl_view.h"
#include "tests/platform/coregraphics/x_session.h"

// Last: its macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(MainThread, PostedWorkRunsInOrderOnTheMainThreadAndWaitingWorkInline) {
  std::vector<int> order;
  std::atomic<bool> onMain{true};
  for (int i = 0; i < 5; ++i)
    ak::PerformOnMainThread([&, i] {
      onMain = onMain && ak::IsMainThread();
      order.push_back(i);
    }, false);
  bool nested = false;
  ak::PerformOnMainThread([&] {
    order.push_back(5);
    // From the main thread a waiting request runs at once.
    ak::PerformOnMainThread([&] { nested = true; }, true);
    order.push_back(nested ? 6 : -1);
  }, true);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(ak::IsMainThread());
}

class XGLView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(false)) << x_.why();
    dpy_ = XOpenDisplay(x_.name().c_str());
    ASSERT_TRUE(dpy_);
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    maker_ = ak::CreateXGLViewMaker(x_.name().c_str());
    parent_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 300, 200, 0, 0, 0x808080);
    XMapWindow(dpy_, parent_);
    XSync(dpy_, False);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }
  std::vector<Window> Children() {
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy_, parent_, &root, &up, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }
  uint32_t Pixel(Window w, int x, int y) {
    XImage* im = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!im) return 0xdeadbeef;
    const uint32_t p = uint32_t(XGetPixel(im, 0, 0)) & 0xffffff;
    XDestroyImage(im);
    return p;
  }
  template <typename F>
  auto OnMain(F f) -> decltype(f()) {
    decltype(f()) r{};
    ak::PerformOnMainThread([&] { r = f(); }, true);
    return r;
  }

  XSession x_;
  ::Display* dpy_ = nullptr;
  std::unique_ptr<ak::tiGLViewMaker> maker_;
  Window parent_ = 0;
};

TEST_F(XGLView, ChildWindowDrawsFollowsItsParentAndLeaves) {
  EXPECT_TRUE(maker_->Available());
  std::unique_ptr<ak::tGLView> view = OnMain([&] { return maker_->Create(parent_); });
  ASSERT_TRUE(view);
  ASSERT_EQ(Children().size(), 1u);
  const Window child = Children()[0];
  std::atomic<int> draws{0};
  std::atomic<uint32_t> width{0}, height{0};
  ak::PerformOnMainThread([&] {
    view->SetDrawRect([&] {
      ASSERT_TRUE(view->MakeCurrent());
      const ak::tSize b = view->Bounds();
      width = b.width, height = b.height;
      glViewport(0, 0, GLsizei(b.width), GLsizei(b.height));
      glClearColor(0, 1, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      view->flushBuffer();
      ++draws;
    });
  }, true);
  ASSERT_TRUE(WaitFor([&] { return draws > 0 && Pixel(child, 150, 100) == 0x00ff00; }));
  EXPECT_EQ(width.load(), 300u);
  EXPECT_EQ(height.load(), 200u);
  EXPECT_TRUE(OnMain([&] { return view->HasExtension("GL_ARB_texture_rectangle"); }));
  EXPECT_FALSE(OnMain([&] { return view->HasExtension("GL_ARB_texture"); }));  // a prefix is no name

  // The parent resized by another client: the view follows and draws again.
  XResizeWindow(dpy_, parent_, 500, 400);
  XSync(dpy_, False);
  ASSERT_TRUE(WaitFor([&] { return width == 500 && height == 400 && Pixel(child, 450, 350) == 0x00ff00; }));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy_, child, &a));
  EXPECT_EQ(a.width, 500);
  EXPECT_EQ(a.height, 400);

  // resizeView: the parent takes the size.
  ak::PerformOnMainThread([&] { view->ResizeSuperview({320, 240}); }, true);
  ASSERT_TRUE(WaitFor([&] { return width == 320 && height == 240; }));
  ASSERT_TRUE(XGetWindowAttributes(dpy_, parent_, &a));
  EXPECT_EQ(a.width, 320);

  ak::PerformOnMainThread([&] {
    view->RemoveFromSuperview();
    view.reset();
  }, true);
  EXPECT_TRUE(Children().empty());
}

// The application destroys a parent before the view it bound there has
// gone (unbinding removes the view later, on the main thread): the view's
// drawing and leaving then fail on windows that are no more, which must not
// reach the process's handler (by default it ends the process). Errors on
// other connections still do.
TEST_F(XGLView, AParentDestroyedBeforeItsViewLeavesReachesNoHandler) {
  static std::atomic<int> errors;
  errors = 0;
  XSetErrorHandler([](::Display*, XErrorEvent*) {
    ++errors;
    return 0;
  });
  std::unique_ptr<ak::tGLView> view = OnMain([&] { return maker_->Create(parent_); });
  ASSERT_TRUE(view);
  ASSERT_EQ(Children().size(), 1u);
  const Window child = Children()[0];
  const auto draw = [&] {
    view->MakeCurrent();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view->flushBuffer();
  };
  ak::PerformOnMainThread(draw, true);
  ASSERT_TRUE(WaitFor([&] { return Pixel(child, 150, 100) == 0x0000ff; }));
  // In one main-thread turn, so no display cycle learns of the destruction.
  ak::PerformOnMainThread([&] {
    XDestroyWindow(dpy_, parent_);
    XSync(dpy_, False);
    draw();
    view->RemoveFromSuperview();
    view.reset();
  }, true);
  EXPECT_EQ(errors.load(), 0);
  parent_ = 0;

  XDestroyWindow(dpy_, child);  // the test's own: no such window
  XSync(dpy_, False);
  EXPECT_EQ(errors.load(), 1);
}

TEST_F(XGLView, NoViewForAnUnknownParentOrDisplay) {
  EXPECT_FALSE(OnMain([&] { return maker_->Create(0x7ffffff0) != nullptr; }));
  EXPECT_TRUE(Children().empty());
  auto none = ak::CreateXGLViewMaker(":4711");
  EXPECT_FALSE(none->Available());
  EXPECT_FALSE(OnMain([&] { return none->Create(parent_) != nullptr; }));
}

}  // namespace
