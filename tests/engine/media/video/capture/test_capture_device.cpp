// The camera capture: camera frames reach its source as planar 4:2:0 pool
// pictures that match the pattern they were made from (V4L2 over the fake
// driver, YUYV and MJPEG), a damaged MJPEG frame costs one frame, a camera
// that stops sending freezes and unfreezes once, and the parameter rules.

#include "engine/media/video/capture/capture_device.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/fake_v4l2_device.h"
#include "platform/avfoundation/v4l2_camera_system.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

// The calls may come from the capture's threads, hence the lock around the list and the atomic
// counter. A test that reads posted directly has to take the lock itself.
class tEvents : public tiCaptureEvents {
 public:
  void PostCaptureNotification(uint32_t type, uint32_t size) override {
    std::lock_guard<std::mutex> hold(lock);
    posted.push_back({type, size});
  }
  void OnCaptureDeviceLost() override { ++lost; }
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint32_t>> posted;
  std::atomic<int> lost{0};
};

// The defaults are those of a picture that failed: without a readable code, psnr stays 0 and falls
// below every threshold used here.
struct tScore {
  bool coded = false;
  uint32_t frame = 0;
  double psnr = 0;
  int32_t format = -1;
  uint32_t width = 0, height = 0;
};

// Peak signal-to-noise ratio in dB from a sum of squared errors over n samples. A mean squared
// error of 1 gives about 48.1 dB, and the 38 dB asked of uncompressed frames allows about 10. An
// exact match would divide by zero, so it gets 99.
double Psnr(double se, size_t n) {
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Compares each picture with the pattern of the frame number it carries.
class tScoringSink : public tiVideoSink {
 public:
  explicit tScoringSink(uint32_t camera) : camera_(camera) {}
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  int32_t GetRefCount() override { return refs_; }
  void OnFrame(tFrameRef* frame) override {
    const tPicture* p = (*frame)->GetPicture();
    tScore s;
    s.format = p->format, s.width = p->width, s.height = p->height;
    uint32_t camera = 0;
    // The code is read from the luma plane, so a picture in another format is recorded as uncoded
    // without trying.
    s.coded = p->format == 0 && CameraPattern_ReadCode(p->plane[0], p->pitch[0], p->width,
                                                       p->height, &camera, &s.frame);
    // A picture from another camera keeps coded true but psnr 0, so the quality check is what
    // catches a mix-up of cameras.
    if (s.coded && camera == camera_) {
      tCameraPatternPicture want;
      // The reference is drawn afresh from the number found in the picture, so the comparison
      // holds even when frames were dropped before it.
      CameraPattern_Draw(camera_, s.frame, p->width, p->height, &want);
      double se = 0;
      size_t n = 0;
      for (uint32_t plane = 0; plane < 3; ++plane) {
        // 4:2:0 chroma is half the size both ways. A 640×480 picture gives 307200 + 2 × 76800 =
        // 460800 samples, all weighing the same in the one score.
        const uint32_t w = plane ? p->width / 2 : p->width, h = plane ? p->height / 2 : p->height;
        const std::vector<uint8_t>& ref = plane == 0 ? want.y : plane == 1 ? want.u : want.v;
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) {
            // The picture's rows are pitch bytes apart and may have padding, while the reference
            // rows are packed at exactly w.
            const double d =
                double(p->plane[plane][size_t(y) * p->pitch[plane] + x]) - ref[size_t(y) * w + x];
            se += d * d, ++n;
          }
      }
      s.psnr = Psnr(se, n);
    }
    // Taken only after the slow comparison, so a test calling Wait or Scores is not held up by it.
    std::lock_guard<std::mutex> hold(lock_);
    scores_.push_back(s);
    wake_.notify_all();
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }

  bool Wait(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is tested before sleeping too, so pictures that came before the call count.
    // After 20 s it gives up and returns false.
    return wake_.wait_for(hold, std::chrono::seconds(20), [&] { return scores_.size() >= count; });
  }
  std::vector<tScore> Scores() {
    std::lock_guard<std::mutex> hold(lock_);
    return scores_;
  }

 private:
  const uint32_t camera_;
  int32_t refs_ = 1;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<tScore> scores_;
};

class tOwner : public tiVideoSourceOwner {
 public:
  int SetSourceActive(uint64_t, bool) override { return 0; }
  int SetCameraOrientation(uint64_t, uint32_t) override { return 0; }
};

// Members are built in the order declared, and the capture comes last because it is given pointers
// to nearly all the others. The camera system is the caller's and must outlive the rig.
struct tRig {
  explicit tRig(tiCameraSystem* cameras)
      : timers(&log, &clock, nullptr),
        pool(&clock),
        enumerator(&log, cameras),
        capture(&clock, &log, &owner, &events, &timers, &pool, 77, nullptr, cameras) {
    timers.Start();
    char names[4][tCaptureDeviceEnumerator::kNameSize];
    uint32_t count = 0;
    // Fills the enumerator's device list so that the tests can look cameras up by display name;
    // the names returned here are not used.
    enumerator.UpdateDevices(names, 4, &count);
  }
  // Runs before any member is destroyed, so the timers are stopped while the capture and the log
  // still exist.
  ~tRig() { timers.Stop(); }
  tLogLines log;
  tElapsedTimer clock;
  tEvents events;
  tOwner owner;
  tNotificationControl timers;
  tPictureQueue pool;
  tCaptureDeviceEnumerator enumerator;
  tCaptureImpl capture;
};

tCameraFormat Format(uint32_t pixel, uint32_t w, uint32_t h) {
  tCameraFormat f;
  // A single range from 30 to 30: the camera offers this one rate.
  f.pixelFormat = pixel, f.width = w, f.height = h, f.videoSupportedFrameRateRanges = {{30, 30}};
  return f;
}

uint32_t SetFormat(tCaptureImpl* capture, int32_t code, uint32_t w, uint32_t h) {
  tCaptureParams p = {};
  // Only the format is flagged; the zeros left in the other fields are not a request to change
  // them.
  p.flags = kCaptureParamFormat;
  p.format = {code, w, h, {0, 0, 0}};
  return capture->SetParams(&p);
}

TEST(CaptureDevice, V4l2YuyvAndMjpegArriveAsI420OfThePattern) {
  struct {
    const char* what;
    uint32_t pixel, width, height;
    int32_t code;
    // The MJPEG case has a lower bar because JPEG compression loses detail before the capture ever
    // sees the frame.
    double minPsnr;
  } cases[] = {{"YUYV 640x480", kCameraPixelYUYV, 640, 480, 12, 38},
               {"MJPEG 1280x720", kCameraPixelMJPG, 1280, 720, 21, 33}};
  for (const auto& c : cases) {
    tFakeV4l2Device fake;
    tFakeV4l2Device::tNode node;
    node.path = "/dev/video0", node.card = "USB Camera", node.bus = "usb-1";
    // The camera offers both formats in both runs, so a run passes only if the format asked for
    // was really selected.
    node.formats = {Format(kCameraPixelYUYV, 640, 480), Format(kCameraPixelMJPG, 1280, 720)};
    fake.AddNode(node);
    // The camera system makes its driver calls through the fake, which is declared first and so
    // outlives it.
    tV4l2CameraSystem system(fake.Calls());
    tRig rig(&system);
    // A display name is the device's index, a dot and the card name.
    ASSERT_EQ(rig.capture.Open(rig.enumerator.FindByDisplayName("0. USB Camera")), 0u) << c.what;
    ASSERT_EQ(SetFormat(&rig.capture, c.code, c.width, c.height), 0u);
    // 0 is the camera number the pictures must carry in their code.
    tScoringSink sink(0);
    ASSERT_EQ(rig.capture.GetVideoSource()->AddSink(&sink, 0, false), 0);
    ASSERT_EQ(rig.capture.Start(), 0u) << c.what;
    ASSERT_TRUE(sink.Wait(8)) << c.what;
    // No further scores are wanted from here on, as the list is copied next.
    rig.capture.Stop();
    rig.capture.GetVideoSource()->RemoveSink(&sink, 0);
    const auto scores = sink.Scores();
    for (size_t i = 0; i < scores.size(); ++i) {
      EXPECT_EQ(scores[i].format, 0) << c.what;
      EXPECT_EQ(scores[i].width, c.width);
      EXPECT_EQ(scores[i].height, c.height);
      ASSERT_TRUE(scores[i].coded) << c.what << " " << i;
      EXPECT_GE(scores[i].psnr, c.minPsnr) << c.what << " frame " << scores[i].frame;
      // Dropped frames are allowed, but a repeated or reordered one fails.
      if (i) EXPECT_GT(scores[i].frame, scores[i - 1].frame);
    }
    // The format is announced once for the whole run, not with each frame.
    EXPECT_EQ(rig.log.Count("Capturer: new format = 0; "), 1) << c.what;
    float rate = 0;
    EXPECT_EQ(rig.capture.GetMeasuredFrameRate(&rate), 0u);
    rig.capture.Close();
    // Closing the capture must give back every file it opened on the device.
    EXPECT_EQ(fake.OpenFiles(), 0);
  }
}

TEST(CaptureDevice, ADamagedMjpegFrameCostsOneFrame) {
  tFakeV4l2Device fake;
  tFakeV4l2Device::tNode node;
  node.path = "/dev/video0", node.card = "USB Camera", node.bus = "usb-1";
  node.formats = {Format(kCameraPixelMJPG, 640, 480)};
  // Stands in for the camera's own pattern source, to spoil one chosen frame.
  node.producer = [](const tCameraFormat& f, uint32_t frame) {
    tCameraPatternPicture p;
    CameraPattern_Draw(0, frame, f.width, f.height, &p);
    std::vector<uint8_t> jpeg = CameraPattern_Pack(p, kCameraPixelMJPG, nullptr);
    // A third of the bytes keeps the start of the JPEG intact, so the damage shows only once the
    // picture data runs out.
    if (frame == 3) jpeg.resize(jpeg.size() / 3);  // cut short
    return jpeg;
  };
  fake.AddNode(node);
  tV4l2CameraSystem system(fake.Calls());
  tRig rig(&system);
  ASSERT_EQ(rig.capture.Open(rig.enumerator.FindByDisplayName("0. USB Camera")), 0u);
  ASSERT_EQ(SetFormat(&rig.capture, 21, 640, 480), 0u);
  tScoringSink sink(0);
  rig.capture.GetVideoSource()->AddSink(&sink, 0, false);
  ASSERT_EQ(rig.capture.Start(), 0u);
  ASSERT_TRUE(sink.Wait(7));
  rig.capture.Close();
  rig.capture.GetVideoSource()->RemoveSink(&sink, 0);
  std::vector<uint32_t> frames;
  for (const tScore& s : sink.Scores()) {
    // A half-decoded picture passed on to the sink would fail here or at the quality check below;
    // the damaged frame has to vanish altogether.
    ASSERT_TRUE(s.coded);
    EXPECT_GE(s.psnr, 33);
    frames.push_back(s.frame);
  }
  ASSERT_GE(frames.size(), 7u);
  // Frame 3 is missing and 4 follows straight after 2, so the decoder recovers at once and loses
  // no neighbour.
  EXPECT_EQ(std::vector<uint32_t>(frames.begin(), frames.begin() + 6),
            (std::vector<uint32_t>{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(rig.log.Count("damaged MJPEG frame"), 1);
}

TEST(CaptureDevice, APausedCameraFreezesAndUnfreezesOnce) {
  tVirtualCameraSystem cameras(1);
  tRig rig(&cameras);
  ASSERT_EQ(rig.capture.Open(rig.enumerator.FindByDisplayName("0. Virtual Camera 1")), 0u);
  tScoringSink sink(0);
  rig.capture.GetVideoSource()->AddSink(&sink, 0, false);
  ASSERT_EQ(rig.capture.Start(), 0u);
  ASSERT_TRUE(sink.Wait(3));
  // The camera stays open and only stops sending, which is not the same as being unplugged.
  cameras.Pause(0, true);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(3500 + 1200));  // a check falls after 3001 ms
  // Counted after the pause has taken hold, so the three pictures awaited below can only be ones
  // sent after it ended.
  const size_t before = sink.Scores().size();
  EXPECT_EQ(rig.log.Count("Capture freeze: "), 1);
  cameras.Pause(0, false);
  ASSERT_TRUE(sink.Wait(before + 3));
  rig.capture.Close();
  rig.capture.GetVideoSource()->RemoveSink(&sink, 0);
  // Checked a second time because resuming must not set off another freeze.
  EXPECT_EQ(rig.log.Count("Capture freeze: "), 1);
  EXPECT_EQ(rig.log.Count("Capture unfreeze: "), 1);
  // The list is read directly here, so the test takes the lock that the posting side uses.
  std::lock_guard<std::mutex> hold(rig.events.lock);
  // One notification for the whole episode, although both the freeze and the unfreeze are logged.
  ASSERT_EQ(rig.events.posted.size(), 1u);
  EXPECT_EQ(rig.events.posted[0], std::make_pair(6018u, 16u));
}

TEST(CaptureDevice, ParameterRules) {
  tVirtualCameraSystem cameras(1);
  tRig rig(&cameras);
  tCaptureParams p = {};
  EXPECT_EQ(rig.capture.SetParams(nullptr), 3u);
  EXPECT_EQ(rig.capture.GetParams(nullptr), 3u);
  // In GetParams the flags say which fields the caller wants filled in.
  p.flags = kCaptureParamFormat | kCaptureParamRate | kCaptureParamCrop | kCaptureParamOption;
  ASSERT_EQ(rig.capture.GetParams(&p), 0u);
  EXPECT_EQ(p.rateNumerator, 30000u);
  EXPECT_EQ(p.format.width, 320u);  // the defaults before a camera opens
  ASSERT_EQ(rig.capture.Open(rig.enumerator.FindByDisplayName("0. Virtual Camera 1")), 0u);
  // Opening the camera that is already open is refused as well; the capture has to be closed
  // first.
  EXPECT_EQ(rig.capture.Open(rig.enumerator.FindByDisplayName("0. Virtual Camera 1")), 1u);
  EXPECT_EQ(rig.log.Count("Device already opened"), 1);
  ASSERT_EQ(rig.capture.Start(), 0u);
  // The same rate written otherwise, and a crop alone, restart nothing.
  tCaptureParams same = {};
  same.flags = kCaptureParamRate;
  same.rateNumerator = 30, same.rateDenominator = 1;
  EXPECT_EQ(rig.capture.SetParams(&same), 0u);
  tCaptureParams crop = {};
  crop.flags = kCaptureParamCrop;
  crop.crop = 1;
  EXPECT_EQ(rig.capture.SetParams(&crop), 0u);
  // Zero shows that neither call tried to start the capture a second time.
  EXPECT_EQ(rig.log.Count("Capture is already running"), 0);
  EXPECT_TRUE(rig.capture.IsRunning());
  // A count of one also means that the unchanged rate was not logged as new parameters.
  EXPECT_EQ(rig.log.Count("new params"), 1);  // the crop's, logged without a restart
  // A new size restarts the camera at it.
  tScoringSink sink(0);
  rig.capture.GetVideoSource()->AddSink(&sink, 0, false);
  ASSERT_EQ(SetFormat(&rig.capture, 15, 640, 480), 0u);
  EXPECT_TRUE(rig.capture.IsRunning());
  // The crop reads 1 although this call passed 0 without flagging it: the value set earlier is
  // kept.
  EXPECT_EQ(rig.log.Count("params has been set (size=(640,480);fmt=15;rate=0/0;crop=1;)"), 1);
  ASSERT_TRUE(sink.Wait(2));
  // The sink was attached before the size changed, so the first picture may still have the old
  // size; the last one is the one to check.
  EXPECT_EQ(sink.Scores().back().width, 640u);
  EXPECT_EQ(rig.capture.SetFrameRate(0, 1), 5u);
  EXPECT_EQ(rig.log.Count("invalid frame rate: 0 / 1"), 1);
  tVideoFrameFormatEx sizes[8];
  uint32_t count = 0;
  // The size is left at zero: the question is which sizes exist for this pixel format.
  rig.capture.EnumFrameSizes({12, 0, 0, {0, 0, 0}}, sizes, 8, &count);
  EXPECT_EQ(count, 3u);  // YUYV at the three sizes
  float rates[2];
  count = 0;
  // There is room for two rates, so a count of one is the camera's answer and not the limit of the
  // array.
  rig.capture.EnumFrameRates(sizes[0], rates, 2, &count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(rates[0], 15.0f);
  EXPECT_EQ(rig.capture.RunDialog(), 19u);
  rig.capture.Close();
  rig.capture.GetVideoSource()->RemoveSink(&sink, 0);
  struct {
    // Capture results on the left, engine results on the right. Several inputs share the general
    // result 1, and so does 1000, a code outside the run of 0 to 9.
    uint32_t in, out;
  } table[] = {{0, 0},  {1, 1},  {2, 2},  {3, 1}, {4, 6},   {5, 3},
               {6, 18}, {7, 19}, {8, 22}, {9, 1}, {1000, 1}};
  for (const auto& t : table) EXPECT_EQ(Capture_ToEngineResult(t.in), t.out) << t.in;
}

TEST(CaptureDevice, UnplugWhileCapturingIsReported) {
  // Two cameras, with the test on the second, so that picking the wrong device would show.
  tVirtualCameraSystem cameras(2);
  tRig rig(&cameras);
  ASSERT_EQ(rig.capture.Open(rig.enumerator.FindByDisplayName("1. Virtual Camera 2")), 0u);
  tScoringSink sink(1);
  rig.capture.GetVideoSource()->AddSink(&sink, 0, false);
  ASSERT_EQ(rig.capture.Start(), 0u);
  ASSERT_TRUE(sink.Wait(2));
  // Proves that the pictures come from camera 1, since one from the other camera would score 0.
  EXPECT_GE(sink.Scores()[0].psnr, 38);
  cameras.Unplug(1);
  // Polls for up to 200 × 50 ms, 10 s, because the loss is reported from another thread.
  for (int i = 0; i < 200 && rig.events.lost == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Exactly one report, however often the loss is noticed.
  EXPECT_EQ(rig.events.lost.load(), 1);
  // The loss is only reported; the capture stays open until its user closes it with this call.
  EXPECT_EQ(rig.capture.CloseOnDeviceLoss(), 0u);
  EXPECT_FALSE(rig.capture.IsOpen());
  rig.capture.GetVideoSource()->RemoveSink(&sink, 0);
}

// Records the capture and media times of every frame.
class tStampSink : public tiVideoSink {
 public:
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  int32_t GetRefCount() override { return refs_; }
  void OnFrame(tFrameRef* frame) override {
    const tPicture* p = (*frame)->GetPicture();
    std::lock_guard<std::mutex> hold(lock_);
    // Capture time in milliseconds first, then media time in 90 kHz units.
    stamps_.push_back({p->captureTime, p->timestamp});
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  std::vector<std::pair<uint32_t, uint32_t>> Stamps() {
    std::lock_guard<std::mutex> hold(lock_);
    return stamps_;
  }

 private:
  int32_t refs_ = 1;
  std::mutex lock_;
  std::vector<std::pair<uint32_t, uint32_t>> stamps_;
};

// A camera that runs at 30 frames/s gives the rate asked of it, its frames
// evenly a period apart in media time and within a period of their capture
// times; asked its own rate or more it gives every frame as captured.
TEST(CaptureDevice, TheAskedFrameRateIsTheRateDelivered) {
  // The step is 90000 divided by the rate: 7.5 frames/s gives 12000. In the last row 60 is asked
  // of a camera that runs at 30, so 30 is what arrives.
  struct {
    float rate;
    double perSecond;
    uint32_t step;  // 90 kHz between frames; 0: the capture times'
  } table[] = {{15, 15, 6000}, {10, 10, 9000}, {7.5f, 7.5, 12000}, {30, 30, 0}, {60, 30, 0}};
  for (const auto& t : table) {
    tVirtualCameraSystem cameras(1);
    tRig rig(&cameras);
    ASSERT_EQ(rig.capture.Open(rig.enumerator.FindByDisplayName("0. Virtual Camera 1")), 0u);
    // Started before the rate is set, so the change is tested on a running camera.
    ASSERT_EQ(rig.capture.Start(), 0u);
    tCaptureParams p = {};
    p.flags = kCaptureParamRate;
    // Thousandths keep 7.5 exact as 7500/1000.
    p.rateNumerator = uint32_t(t.rate * 1000), p.rateDenominator = 1000;
    ASSERT_EQ(rig.capture.SetParams(&p), 0u) << t.rate;
    tStampSink sink;
    rig.capture.GetVideoSource()->AddSink(&sink, 0, false);
    // At the slowest rate 2.5 s bring about 18 frames, well over the ten required below.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    rig.capture.GetVideoSource()->RemoveSink(&sink, 0);
    rig.capture.Close();
    const auto stamps = sink.Stamps();
    ASSERT_GE(stamps.size(), 10u) << t.rate;
    const double seconds = (stamps.back().first - stamps.front().first) / 1000.0;
    std::string gaps;  // capture times more than a period and a half apart
    // The gaps are gathered only to explain a failure. At 15 frames/s the limit is 1500 / 15 = 100
    // ms.
    for (size_t i = 1; i < stamps.size(); ++i)
      if (stamps[i].first - stamps[i - 1].first > 1500 / t.perSecond)
        gaps += std::to_string(stamps[i - 1].first - stamps.front().first) + "+" +
                std::to_string(stamps[i].first - stamps[i - 1].first) + " ";
    SCOPED_TRACE("gaps (ms after the first, ms): " + gaps);
    // Between n frames lie n − 1 periods, so dividing n by the time would read too high. The 8%
    // leaves 15 frames/s a margin of 1.2 either way.
    EXPECT_NEAR((stamps.size() - 1) / seconds, t.perSecond, t.perSecond * 0.08) << t.rate;
    std::string steps;
    for (size_t i = 1; i < stamps.size(); ++i) {
      // Unsigned subtraction gives the right step even where the 32-bit media time wraps.
      const uint32_t step = stamps[i].second - stamps[i - 1].second;
      steps += std::to_string(step) + " ";
      if (t.step)
        EXPECT_EQ(step, t.step) << t.rate << ": " << steps;
      else
        EXPECT_EQ(step, (stamps[i].first - stamps[i - 1].first) * 90) << t.rate;
      // 90 units make a millisecond. The product may wrap, but so does the subtraction, and the
      // cast turns the result into a small signed difference: media time 9600 against a capture at
      // 100 ms is 9600 − 9000 = 600. At 15 frames/s up to 6000 is allowed, one period.
      const int32_t drift = int32_t(stamps[i].second - stamps[i].first * 90);
      EXPECT_LE(std::abs(drift), int32_t(90000 / t.perSecond)) << t.rate << ": " << steps;
    }
  }
}

}  // namespace
