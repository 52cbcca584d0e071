// Camera requests run on the camera thread: results come back, requests
// made there run inline, and a request that is not dispatched answers 2.
// A thread that switches cameras while holding the C interface's lock does
// not hang while the main-loop timer runs HX calls that take that lock.

#include "engine/media/video/capture/capture_requests.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_frame.h"
#include "engine/media/video/capture/capture_device.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/carbon/main_loop_timer.h"
#include "tests/engine/media/video/watchdog.h"

namespace {

TEST(CaptureRequests, ResultsInlineRequestsAndUndispatchedOnes) {
  tCaptureRequests requests;
  bool ran = false;
  EXPECT_EQ(requests.Run([&] { return ran = true, 0u; }), 2u);  // not open
  EXPECT_FALSE(ran);
  ASSERT_EQ(requests.Open(), 0u);
  EXPECT_FALSE(requests.IsCameraThread());
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_EQ(requests.Run([&] {
    EXPECT_TRUE(requests.IsCameraThread());
    EXPECT_NE(std::this_thread::get_id(), caller);
    // A request made on the camera thread runs at once.
    return requests.Run([] { return 7u; }) == 7u ? 5u : 1u;
  }),
            5u);
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(requests.Post([&order, i] { order.push_back(i); }), 0u);
  EXPECT_EQ(requests.Run([] { return 0u; }), 0u);  // after the posted ones
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  requests.Close();
  EXPECT_EQ(requests.Run([&] { return ran = true, 0u; }), 2u);
  EXPECT_EQ(requests.Post([&] { ran = true; }), 0u);
  EXPECT_FALSE(ran);
  // Closed from inside a request: that request ends, later ones answer 2.
  ASSERT_EQ(requests.Open(), 0u);
  EXPECT_EQ(requests.Run([&] { return requests.Close(), 0u; }), 0u);
  EXPECT_EQ(requests.Run([] { return 0u; }), 2u);
}

class tNoOwner : public tiVideoSourceOwner {
 public:
  int SetSourceActive(uint64_t, bool) override { return 0; }
  int SetCameraOrientation(uint64_t, uint32_t) override { return 0; }
};

void MediaManagerTick(void* calls) {
  // What the media manager does on the main thread: HX calls, each taking
  // the interface's lock.
  uint32_t count = 0;
  HXVideo_GetDeviceCount(&count);
  ++*static_cast<std::atomic<uint32_t>*>(calls);
}

TEST(CaptureRequests, SwitchingCamerasUnderTheGlobalLockDoesNotHang) {
  tVirtualCameraSystem cameras(2);
  tElapsedTimer clock;
  tPictureQueue pool(&clock);
  tNoOwner owner;
  tCaptureDeviceEnumerator enumerator(nullptr, &cameras);
  char names[2][tCaptureDeviceEnumerator::kNameSize];
  uint32_t count = 0;
  enumerator.UpdateDevices(names, 2, &count);
  ASSERT_EQ(count, 2u);
  tCaptureImpl capture(&clock, nullptr, &owner, nullptr, nullptr, &pool, 1, nullptr, &cameras);
  tCaptureRequests requests;
  ASSERT_EQ(requests.Open(), 0u);

  std::atomic<uint32_t> ticks{0};
  tiMainLoopTimer* mainLoop = MainLoopTimer_Get();
  const uint64_t token = mainLoop->Install(MediaManagerTick, &ticks, 1);
  ASSERT_NE(token, 0u);

  constexpr int kRounds = 1000;
  std::atomic<int> rounds{0};
  RunUnderWatchdog(
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          hx::tFrame frame;  // the C interface's lock, as an HX caller holds it
          const uint32_t r = requests.Run([&] {
            capture.Close();
            if (capture.Open(enumerator.GetEntry(uint32_t(i % 2)))) return 1u;
            return capture.Start();
          });
          EXPECT_EQ(r, 0u) << i;
          ++rounds;
        }
      },
      std::chrono::seconds(240),
      [&] {
        return std::to_string(rounds.load()) + " rounds, " + std::to_string(ticks.load()) +
               " main-loop ticks";
      });
  mainLoop->Remove(token);
  EXPECT_EQ(rounds.load(), kRounds);
  EXPECT_GT(ticks.load(), 0u);
  EXPECT_EQ(requests.Run([&] { return capture.Close(); }), 0u);
  requests.Close();
}

}  // namespace
