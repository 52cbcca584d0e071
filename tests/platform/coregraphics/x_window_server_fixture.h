#pragma once

// A test with a display of its own under openbox, and the window-server
// layer pointed at it for the test's length.

#include <gtest/gtest.h>

#include "platform/coregraphics/window_server.h"
#include "tests/platform/coregraphics/x_session.h"

class XWindowServerFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(true)) << x_.why();
    server_ = cg::CreateXWindowServer(x_.name().c_str());
    ASSERT_TRUE(server_);
    cg::SetWindowServer(server_);
  }
  void TearDown() override { cg::SetWindowServer(nullptr); }

  XSession x_;
  std::shared_ptr<cg::tiWindowServer> server_;
};
