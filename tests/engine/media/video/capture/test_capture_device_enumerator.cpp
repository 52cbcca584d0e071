// The camera enumeration: numbered names, display names that stay while a
// camera stays, removals logged, and the maximum.

#include "engine/media/video/capture/capture_device_enumerator.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

// Cameras are added, unplugged and plugged back in a virtual camera system, and the enumerator's
// names, count and log lines are compared after updates. Names() runs one update and returns the
// names it yielded; its count starts at 99, so a count left unwritten would show. The maximum must
// not exceed the 8 rows of its buffer. The enumerator and the log keep their state between calls,
// so the expectations depend on the number and order of the updates before them.
std::vector<std::string> Names(tCaptureDeviceEnumerator* e, uint32_t maximum) {
  char names[8][tCaptureDeviceEnumerator::kNameSize];
  uint32_t count = 99;
  EXPECT_EQ(e->UpdateDevices(names, maximum, &count), 0u);
  return std::vector<std::string>(names, names + count);
}

TEST(CaptureDeviceEnumerator, NumberedNamesAndTheMaximum) {
  tVirtualCameraSystem cameras;
  cameras.AddCamera({"Front", {}});
  cameras.AddCamera({"Desk", {}});
  cameras.AddCamera({"Room", {}});
  tLogLines log(3);
  tCaptureDeviceEnumerator e(&log, &cameras);
  EXPECT_EQ(Names(&e, 8), (std::vector<std::string>{"0. Front", "1. Desk", "2. Room"}));
  EXPECT_EQ(Names(&e, 2), (std::vector<std::string>{"0. Front", "1. Desk"}));
  // The maximum cuts the names handed out, not the cameras stored: two names above, yet a count of
  // 3.
  EXPECT_EQ(e.GetCount(), 3u);
  ASSERT_NE(e.FindByDisplayName("1. Desk"), nullptr);
  EXPECT_STREQ(e.FindByDisplayName("1. Desk")->localizedName, "Desk");
  EXPECT_STREQ(e.FindByDisplayName("1. Desk")->modelId, "Parlavo Virtual Camera");
  EXPECT_EQ(e.FindByDisplayName("Desk"), nullptr);
  EXPECT_EQ(e.FindByDisplayName(nullptr), nullptr);
  // Names() ran twice, and the second update logged Desk again although it had not changed.
  EXPECT_EQ(log.Count("C: cam: \"Desk\", virtual:1, Parlavo Virtual Camera"), 2);
  // The second merge logs the cameras that stayed only on the first with
  // entries: here none were stored before it.
  EXPECT_EQ(log.Count("Camera: '0. Front' : '0. Front'"), 0);
}

TEST(CaptureDeviceEnumerator, LosingACameraLogsItAndKeepsTheOthers) {
  tVirtualCameraSystem cameras(2);
  tLogLines log(3);
  tCaptureDeviceEnumerator e(&log, &cameras);
  EXPECT_EQ(Names(&e, 8).size(), 2u);
  cameras.Unplug(1);
  EXPECT_EQ(Names(&e, 8), (std::vector<std::string>{"0. Virtual Camera 1"}));
  EXPECT_EQ(log.Count("(-) Camera: '1. Virtual Camera 2' : '1. Virtual Camera 2'"), 1);
  EXPECT_EQ(log.Count("(-) Camera"), 1);
  cameras.Unplug(0);
  EXPECT_TRUE(Names(&e, 8).empty());
  EXPECT_EQ(log.Count("(-) Camera: '0. Virtual Camera 1'"), 1);
  EXPECT_EQ(e.GetCount(), 0u);
  cameras.Plug(0);
  cameras.Plug(1);
  EXPECT_EQ(Names(&e, 8).size(), 2u);
  // Still the two removals from before: the count covers the whole test, and plugging back adds
  // none.
  EXPECT_EQ(log.Count("(-) Camera"), 2);
}

TEST(CaptureDeviceEnumerator, NoCameras) {
  tVirtualCameraSystem none;
  tCaptureDeviceEnumerator e(nullptr, &none);
  EXPECT_TRUE(Names(&e, 8).empty());
  char names[1][tCaptureDeviceEnumerator::kNameSize];
  uint32_t count = 5;
  EXPECT_EQ(e.UpdateDevices(names, 0, &count), 0u);
  EXPECT_EQ(count, 0u);
}

}  // namespace
