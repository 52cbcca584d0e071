// The X window server's window list after snapshots: a window opened since
// is listed at once. A window's own picture: its pixels whatever covers it,
// at its new size after a resize, none for the screen or a window gone.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/coregraphics/x_window_server_fixture.h"

namespace {

class XWindowList : public XWindowServerFixture {
 protected:
  bool Listed(uint32_t window) {
    const std::vector<cg::tWindowInfo> list = server_->CopyWindowInfo(cg::kListOnScreenOnly, 0);
    return std::any_of(list.begin(), list.end(),
                       [window](const cg::tWindowInfo& i) { return i.number == window; });
  }
  // The window manager has it in its list.
  bool Managed(const std::string& title) {
    return XSession::WaitFor([&] { return x_.Run("wmctrl -l").find(title) != std::string::npos; });
  }
};

TEST_F(XWindowList, AWindowOpenedAfterASnapshotIsListedAtOnce) {
  PatternWindow first;
  ASSERT_TRUE(first.Open(x_.name(), "first", "Pattern", 10, 10, 100, 80));
  ASSERT_TRUE(Managed("first"));
  ASSERT_TRUE(Listed(first.id()));
  // Each way a snapshot ends: dropped, or kept while the list is asked.
  for (bool kept : {false, true}) {
    cg::tImageRef image = server_->CreateImage(cg::RectInfinite(), cg::kListOnScreenOnly);
    ASSERT_TRUE(image);
    if (!kept) image.reset();
    PatternWindow next;
    const std::string title = kept ? "kept" : "dropped";
    ASSERT_TRUE(next.Open(x_.name(), title, "Pattern", 120, 10, 100, 80));
    ASSERT_TRUE(Managed(title));
    if (kept) image.reset();
    EXPECT_TRUE(Listed(next.id())) << title;
    EXPECT_TRUE(Listed(first.id())) << title;
  }
}

// The window's picture matches painter (0xRRGGBB) everywhere.
::testing::AssertionResult Shows(cg::tiImage& image, uint32_t w, uint32_t h,
                                 const PatternWindow::Painter& painter) {
  if (image.Width() != w || image.Height() != h)
    return ::testing::AssertionFailure() << image.Width() << "x" << image.Height();
  std::vector<uint8_t> px(size_t(w) * h * 4);
  if (!image.ReadPixels(0, 0, w, h, px.data(), w * 4))
    return ::testing::AssertionFailure() << "not read";
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
      const uint32_t got = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      if (got != painter(x, y))
        return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << got;
    }
  return ::testing::AssertionSuccess();
}

TEST_F(XWindowList, AWindowsOwnPictureLeavesOutWhatLiesOverIt) {
  PatternWindow under;
  ASSERT_TRUE(under.Open(x_.name(), "under", "Pattern", 40, 40, 200, 150));
  ASSERT_TRUE(Managed("under"));
  struct Case {
    int x, y;
    uint16_t w, h;
  };
  for (const Case& c : {Case{100, 100, 60, 40}, Case{0, 0, 400, 300}, Case{200, 150, 100, 100}}) {
    PatternWindow over;
    ASSERT_TRUE(over.Open(x_.name(), "over", "Over", c.x, c.y, c.w, c.h,
                          [](uint32_t, uint32_t) { return 0x00ff00u; }));
    ASSERT_TRUE(Managed("over"));
    ASSERT_TRUE(x_.WaitViewable(over.id()));
    cg::tImageRef image = server_->CreateWindowImage(under.id());
    ASSERT_TRUE(image) << "Xvfb has Composite";
    EXPECT_TRUE(Shows(*image, 200, 150, PatternWindow::Stripes)) << c.x << "," << c.y;
    over.Close();
  }
  under.Resize(260, 120);
  EXPECT_TRUE(XSession::WaitFor([&] {
    cg::tImageRef image = server_->CreateWindowImage(under.id());
    return image && Shows(*image, 260, 120, PatternWindow::Stripes);
  }));
  EXPECT_FALSE(server_->CreateWindowImage(0)) << "the screen is no window";
  const uint32_t gone = under.id();
  under.Close();
  EXPECT_FALSE(server_->CreateWindowImage(gone));
}

}  // namespace

// A display without a window manager: no stacking list on the root, so the
// list is the root's own children, the newest in front; a pop-up (override
// redirect) and a window closed are not in it.
TEST(XWindowListWithoutManager, TheApplicationsWindowsAreListedFrontFirst) {
  XSession x;
  ASSERT_TRUE(x.Start(false)) << x.why();
  std::shared_ptr<cg::tiWindowServer> server = cg::CreateXWindowServer(x.name().c_str());
  ASSERT_TRUE(server);
  PatternWindow back, front, closed;
  ASSERT_TRUE(back.Open(x.name(), "back", "Pattern", 10, 10, 100, 80));
  ASSERT_TRUE(front.Open(x.name(), "front", "Pattern", 60, 40, 100, 80));
  ASSERT_TRUE(closed.Open(x.name(), "closed", "Pattern", 200, 40, 100, 80));
  closed.Close();
  xcb_connection_t* c = xcb_connect(x.name().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t popup = xcb_generate_id(c);
  const uint32_t overrideRedirect = 1;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, popup, screen->root, 20, 20, 50, 50, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                    &overrideRedirect);
  xcb_map_window(c, popup);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  std::vector<uint32_t> listed;
  for (const cg::tWindowInfo& i : server->CopyWindowInfo(cg::kListOnScreenOnly, 0)) {
    listed.push_back(i.number);
    if (i.number == front.id()) {
      EXPECT_EQ("front", i.name);
      EXPECT_EQ("Pattern", i.owner);
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{front.id(), back.id()}), listed);
  xcb_disconnect(c);
}
