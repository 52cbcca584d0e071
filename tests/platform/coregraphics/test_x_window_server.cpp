// The X window server's window list after snapshots: a window opened since
// is listed at once.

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

}  // namespace
