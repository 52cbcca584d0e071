// The callback capture over a clock the test moves: frames due per wake-up
// with their stamps and carry, the cap of ten, rejected sizes, a format
// change, and the rate rules.

#include "engine/media/video/capture/callback_capture.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "tests/engine/media/video/log_lines.h"
#include "engine/base/system/elapsed_timer.h"

namespace {

// Time stands still unless the test moves it, which makes the due frames exact. The value is
// atomic because the capture's thread reads it while the test writes it.
class tTestClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now.load(); }
  std::atomic<uint32_t> now{100000};
};

// Frames arrive on the capture's thread while the test reads, so the lists are guarded by the lock
// and handed out as copies. Release only counts and never deletes, since the sink is a member of
// the rig.
class tStampSink : public tiVideoSink {
 public:
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  int32_t GetRefCount() override { return refs_; }
  void OnFrame(tFrameRef* frame) override {
    std::lock_guard<std::mutex> hold(lock_);
    stamps_.push_back((*frame)->GetPicture()->captureTime);
    formats_.push_back((*frame)->GetPicture()->format);
    first_.push_back((*frame)->GetPicture()->plane[0][0]);
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  std::vector<uint32_t> Stamps() {
    std::lock_guard<std::mutex> hold(lock_);
    return stamps_;
  }
  std::vector<int32_t> Formats() {
    std::lock_guard<std::mutex> hold(lock_);
    return formats_;
  }
  // Polls in real time for up to 1000 × 10 ms, about 10 s. It is satisfied by more frames than
  // asked for, so exact counts need a check of their own.
  bool WaitFor(size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (Stamps().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  int32_t refs_ = 1;
  std::mutex lock_;
  std::vector<uint32_t> stamps_;
  std::vector<int32_t> formats_;
  std::vector<uint8_t> first_;
};

// Fills the image from a buffer of its own; what it changes is set per test.
struct tFeed {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(352 * 4 * 288 * 2, 7);
  std::atomic<int> calls{0};
  uint32_t widthChange = 0;
  // 99 stands for no change of format.
  uint32_t formatAfter = 99;  // from the second call on
  tCaptureCallbackImpl* stopFromFirst = nullptr;  // stopped from the first call
  static void Fill(void* context, _HX_tImage* image) {
    auto* f = static_cast<tFeed*>(context);
    // The post-increment gives this call's index, 0 for the first, and counts the call even if its
    // frame is refused later.
    const int call = f->calls++;
    if (call == 0 && f->stopFromFirst) f->stopFromFirst->Stop();
    image->planes[0] = f->pixels.data();
    // Offsets of a 352×288 planar 4:2:0 picture: luma takes 101376 bytes and each chroma plane
    // 25344, so the third plane starts at 126720, five quarters of the luma.
    image->planes[1] = f->pixels.data() + 352 * 288;
    image->planes[2] = f->pixels.data() + 352 * 288 * 5 / 4;
    image->size.width += f->widthChange;
    if (call >= 1 && f->formatAfter != 99) {
      image->format = f->formatAfter;
      // The rows shrink with the format: one byte per pixel for luma and half the width for
      // chroma, in place of the packed BGR24 row.
      image->pitches[0] = 352, image->pitches[1] = image->pitches[2] = 176;
    }
  }
};

class tOwner : public tiVideoSourceOwner {
 public:
  int SetSourceActive(uint64_t, bool) override { return 0; }
  int SetCameraOrientation(uint64_t, uint32_t) override { return 0; }
};

// The capture is given pointers to the clock, log, owner and pool, so it is declared last: it is
// built after them and destroyed before them. The sink too outlives it.
struct tRig {
  tRig() : pool(&clock), capture(&clock, &log, &owner, nullptr, nullptr, &pool, 9, nullptr) {
    capture.GetVideoSource()->AddSink(&sink, 0, false);
  }
  ~tRig() {
    // Capturing ends before the sink is taken off.
    capture.Stop();
    capture.GetVideoSource()->RemoveSink(&sink, 0);
  }
  // Moves the clock and gives the loop time to see it.
  void Advance(uint32_t ms, size_t expectFrames) {
    clock.now += ms;
    // Zero skips the wait, for tests where no frame should reach the sink.
    if (expectFrames) EXPECT_TRUE(sink.WaitFor(expectFrames));
    // Surplus frames get time to show up here, which gives the exact counts checked afterwards
    // their meaning.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  tTestClock clock;
  tLogLines log;
  tOwner owner;
  tPictureQueue pool;
  tStampSink sink;
  tCaptureCallbackImpl capture;
};

TEST(CallbackCapture, FramesDueAtFifteenStampAndCarry) {
  tRig rig;
  tFeed feed;
  EXPECT_EQ(rig.capture.Start(), 2u);  // no callback
  EXPECT_EQ(rig.log.Count("Input callback is not valid"), 1);
  ASSERT_EQ(rig.capture.SetInputCallback(&feed, tFeed::Fill), 0u);
  const uint32_t t0 = rig.clock.now;
  ASSERT_EQ(rig.capture.Start(), 0u);
  // Real time passes while the test clock stays at t0.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_TRUE(rig.sink.Stamps().empty());  // nothing due yet
  // Each elapsed millisecond adds the rate to a sum, and every 1000 of it is a frame. The stamps
  // are 1000 / 15 and 2000 / 15 ms after the start, rounded down to 66 and 133.
  rig.Advance(140, 2);                     // 2100 / 1000: two due
  // Each stamped when it fell due, at the end of its period.
  EXPECT_EQ(rig.sink.Stamps(), (std::vector<uint32_t>{t0 + 66, t0 + 133}));
  // The 5 is the carry: 133 is rounded down from 133.33 and 133 × 15 is 1995, 5 short of two
  // frames. Without taking it off, the rounding would pile up and later stamps would drift.
  rig.Advance(60, 3);  // (200 - 133) × 15 − 5 = 1000: one more, due at 200
  EXPECT_EQ(rig.sink.Stamps(), (std::vector<uint32_t>{t0 + 66, t0 + 133, t0 + 200}));
  EXPECT_EQ(rig.sink.Formats()[0], 5);  // BGR24 by default
  // The refused rate must leave 15/1 in force, as read back below.
  EXPECT_EQ(rig.capture.SetFrameRate(0, 1), 5u);
  uint32_t n = 0, d = 0;
  rig.capture.GetFrameRate(&n, &d);
  EXPECT_EQ(n, 15u);
  EXPECT_EQ(d, 1u);
  tVideoFrameFormatEx format;
  rig.capture.GetImageFormat(&format);
  // The reserved field holds the row size in bytes, 1056 for BGR24 at this width.
  EXPECT_EQ(format.reserved[0], 352u * 3);
  EXPECT_EQ(rig.capture.SetImageFormat({0, 640, 480, {0, 0, 0}}), 1u);  // capturing
  EXPECT_EQ(rig.capture.Open(nullptr), 1u);
  EXPECT_TRUE(rig.capture.IsOpen());
}

TEST(CallbackCapture, AStallDeliversTenAndSkipsTheRest) {
  tRig rig;
  tFeed feed;
  ASSERT_EQ(rig.capture.SetFrameRate(30, 1), 0u);
  ASSERT_EQ(rig.capture.SetInputCallback(&feed, tFeed::Fill), 0u);
  ASSERT_EQ(rig.capture.Start(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // 2000 ms at 30 frames/s make 60 frames due; ten are delivered and the other 50 are dropped.
  rig.Advance(2000, 10);
  EXPECT_EQ(rig.sink.Stamps().size(), 10u);
  // 34 × 30 is 1020, just enough for one frame. If the skipped frames were still owed, more would
  // follow here and the count would pass 11.
  rig.Advance(34, 11);  // one more is due after the skipped ones
  EXPECT_EQ(rig.sink.Stamps().size(), 11u);
  // The callback isn't even called for the skipped frames.
  EXPECT_EQ(feed.calls.load(), 11);
}

TEST(CallbackCapture, RejectedSizesAndAFormatChange) {
  {
    tRig rig;
    tFeed feed;
    feed.widthChange = 2;
    ASSERT_EQ(rig.capture.SetInputCallback(&feed, tFeed::Fill), 0u);
    ASSERT_EQ(rig.capture.Start(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // 210 × 15 is 3150, so three frames with 150 left over.
    rig.Advance(210, 0);  // three due, each refused
    // The wait is on the callback's count because a refused frame leaves no trace in the sink.
    for (int i = 0; i < 1000 && feed.calls < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(feed.calls.load(), 3);
    EXPECT_TRUE(rig.sink.Stamps().empty());
    // The size logged is the callback's changed one, 352 + 2, and the type is the input's number
    // for BGR24, which the sink sees as 5.
    EXPECT_EQ(rig.log.Count("Reject frame: type=3; size=(354, 288);"), 3);
  }
  tRig rig;
  tFeed feed;
  feed.formatAfter = 0;  // BGR24 (3), then I420 (0)
  ASSERT_EQ(rig.capture.SetInputCallback(&feed, tFeed::Fill), 0u);
  ASSERT_EQ(rig.capture.Start(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  rig.Advance(210, 3);
  // 2100 and the 150 carried from the step before make 2250, two more frames and five in all.
  rig.Advance(140, 5);
  EXPECT_EQ(rig.sink.Formats(), (std::vector<int32_t>{5, 0, 0, 0, 0}));
  // Four frames come in the new format but the change is logged once.
  EXPECT_EQ(rig.log.Count("Frame format changed: 3 -> 0"), 1);
  // A new callback while capturing restarts with it.
  tFeed other;
  ASSERT_EQ(rig.capture.SetInputCallback(&other, tFeed::Fill), 0u);
  EXPECT_TRUE(rig.capture.IsRunning());
  // Taking the callback away stops the capture and leaves it invalid, not merely idle.
  ASSERT_EQ(rig.capture.SetInputCallback(nullptr, nullptr), 0u);
  EXPECT_FALSE(rig.capture.IsRunning());
  EXPECT_FALSE(rig.capture.IsValid());
}

TEST(CallbackCapture, StoppedFromItsOwnCallbackThenDestroyed) {
  // Held by pointer so that the test decides when the rig is destroyed.
  auto rig = std::make_unique<tRig>();
  tFeed feed;
  // Stop will run on the loop's own thread, which can't join itself; the join has to wait for
  // another thread.
  feed.stopFromFirst = &rig->capture;
  ASSERT_EQ(rig->capture.SetInputCallback(&feed, tFeed::Fill), 0u);
  ASSERT_EQ(rig->capture.Start(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // 70 × 15 is 1050, so a single frame is due and the callback that stops the capture is also the
  // last.
  rig->clock.now += 70;
  for (int i = 0; i < 1000 && rig->capture.IsRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(rig->capture.IsRunning());
  EXPECT_EQ(feed.calls.load(), 1);
  rig.reset();  // the loop's thread, ended, is joined here
}

}  // namespace
