// Camera objects: one per name in the registry, the notifications of their
// life, the format, size and rate caches, and UpdateCaptureSize.

#include "engine/media/video/engine/camera_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/media/video/capture/callback_capture.h"
#include "platform/avfoundation/virtual_camera_system.h"

namespace {

// Drives camera objects over virtual cameras instead of hardware. A test adds a camera to tRig,
// calls List so that the enumerator can find it by display name, and opens an object through the
// registry, which hands back a handle. Factory supplies the capture behind the object and Poster
// records its notifications. The object's device starts out closed: the tests open it with the
// enumerator's descriptor before a Start can succeed. A tObjectRef holds the object while a test
// uses the raw pointer.
constexpr uint32_t OSType(char a, char b, char c, char d) {
  // The first character lands in the top byte: 'y', '4', '2', '0' gives 0x79343230. The step
  // through uint8_t keeps a negative char from spreading its sign over the bytes above it.
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

tCameraFormat Format(uint32_t pixel, uint32_t w, uint32_t h) {
  tCameraFormat f;
  f.pixelFormat = pixel, f.width = w, f.height = h, f.videoSupportedFrameRateRanges = {{5, 30}};
  return f;
}

// Answers 0 to both requests and does nothing, for captures that need an owner to be constructed.
class tNoOwner : public tiVideoSourceOwner {
 public:
  int SetSourceActive(uint64_t, bool) override { return 0; }
  int SetCameraOrientation(uint64_t, uint32_t) override { return 0; }
};

// The constructor passes on the addresses of clock and cameras, and members are built in
// declaration order, so those two stay declared ahead of pool and enumerator. Poster and Factory
// capture this, so the rig must outlive their use.
struct tRig {
  tRig() : pool(&clock), enumerator(nullptr, &cameras) {}
  // The names and the count are thrown away; the call matters for what it leaves in the
  // enumerator, which FindByDisplayName then searches.
  void List() {
    char names[8][tCaptureDeviceEnumerator::kNameSize];
    uint32_t count = 0;
    enumerator.UpdateDevices(names, 8, &count);
  }
  tCameraObject::tPoster Poster() {
    return [this](const _HX_tTextNotification& r) {
      // The same lock guards Posted, which returns a copy, so a test compares the list without
      // holding it.
      std::lock_guard<std::mutex> hold(lock);
      // The text is copied into the record, and a null text becomes an empty string because
      // std::string cannot be built from null.
      posted.push_back({r.header.Kind, r.handle, r.text ? r.text : ""});
      EXPECT_EQ(r.header.Size, 40u);
      EXPECT_EQ(r.value, 0u);
    };
  }
  tCameraObject::tDeviceFactory Factory() {
    return [this](const tCaptureDeviceDesc& desc, uint64_t handle,
                  tiCaptureEvents* events) -> std::unique_ptr<tiCapture> {
      // The flag in the descriptor picks the class. The callback capture is given no camera
      // system, while the other one gets the rig's virtual cameras.
      if (desc.flags & kCaptureDescCallback)
        return std::make_unique<tCaptureCallbackImpl>(&clock, nullptr, &owner, events, nullptr,
                                                      &pool, handle, nullptr);
      return std::make_unique<tCaptureImpl>(&clock, nullptr, &owner, events, nullptr, &pool, handle,
                                            nullptr, &cameras);
    };
  }
  struct tPost {
    uint32_t kind;
    uint64_t handle;
    std::string name;
    bool operator==(const tPost& o) const {
      return kind == o.kind && handle == o.handle && name == o.name;
    }
  };
  // A camera object over the virtual camera of that name.
  tCameraObject* OpenCamera(const char* name, tObjectRef* ref) {
    // The device is still closed on return. The pointer is borrowed from ref, so it is good for as
    // long as ref holds the object, and it is null when the registry finds no camera under the
    // handle.
    uint64_t handle = 0;
    EXPECT_EQ(tCameraObject::Open(&registry, {0, name}, Factory(), Poster(), &handle), 0u);
    return registry.Find(handle, ref, kObjectCamera) ? ref->As<tCameraObject>() : nullptr;
  }
  std::vector<tPost> Posted() {
    std::lock_guard<std::mutex> hold(lock);
    return posted;
  }
  tElapsedTimer clock;
  tVirtualCameraSystem cameras;
  tPictureQueue pool;
  tNoOwner owner;
  tCaptureDeviceEnumerator enumerator;
  tObjectRegistry registry;
  std::mutex lock;
  std::vector<tPost> posted;
};

tCameraObject* Find(tObjectRegistry* registry, uint64_t handle, tObjectRef* ref) {
  // Asking for kObjectCamera is what makes the cast to tCameraObject valid.
  return registry->Find(handle, ref, kObjectCamera) ? ref->As<tCameraObject>() : nullptr;
}

TEST(CameraObject, OnePerNameAndTheNotificationsOfItsLife) {
  tRig rig;
  rig.cameras.AddCamera({"Front", {}});
  rig.List();
  uint64_t handle = 0;
  // The display name is the list position, a dot and the camera's name: "Front", added first,
  // becomes "0. Front".
  ASSERT_EQ(
      tCameraObject::Open(&rig.registry, {0, "0. Front"}, rig.Factory(), rig.Poster(), &handle),
      0u);
  EXPECT_EQ(handle, 1u);
  uint64_t again = 0;
  ASSERT_EQ(
      tCameraObject::Open(&rig.registry, {0, "0. Front"}, rig.Factory(), rig.Poster(), &again), 0u);
  EXPECT_EQ(again, 1u);
  EXPECT_EQ(rig.registry.GetCount(), 1u);
  tObjectRef ref;
  tCameraObject* camera = Find(&rig.registry, handle, &ref);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->Start(), 1u);  // the device is not open yet
  ASSERT_EQ(camera->GetDevice()->Open(rig.enumerator.FindByDisplayName("0. Front")), 0u);
  ASSERT_EQ(camera->Start(), 0u);
  EXPECT_EQ(camera->Start(), 0u);  // running: nothing posted
  EXPECT_TRUE(camera->IsRunning());
  EXPECT_EQ(camera->Stop(), 0u);
  rig.cameras.Unplug(0);
  // The device object is still open, but its camera is gone, so this Start has to fail; the exact
  // code is left open.
  EXPECT_NE(camera->Start(), 0u);
  using P = tRig::tPost;
  // The whole list is compared in order, so an extra post from the second Open or from the early
  // Start fails the test just as a missing one does.
  EXPECT_EQ(rig.Posted(), (std::vector<P>{{6001, 1, "0. Front"},
                                          {6003, 1, "0. Front"},
                                          {6005, 1, "0. Front"},
                                          {6004, 1, "0. Front"}}));
  // An empty name closes the new object again.
  uint64_t none = 9;
  // Open still returns 0, so the caller learns the outcome from the handle. Starting none at 9
  // shows that Open itself writes the 0.
  ASSERT_EQ(tCameraObject::Open(&rig.registry, {0, ""}, rig.Factory(), rig.Poster(), &none), 0u);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(rig.registry.GetCount(), 1u);
  // An application's camera gets a callback capture.
  uint64_t fed = 0;
  // No camera called "Screen" was added to the rig: the flag alone decides.
  ASSERT_EQ(tCameraObject::Open(&rig.registry, {kCaptureDescCallback, "Screen"}, rig.Factory(),
                                rig.Poster(), &fed),
            0u);
  tObjectRef fedRef;
  ASSERT_NE(Find(&rig.registry, fed, &fedRef), nullptr);
  EXPECT_TRUE(fedRef.As<tCameraObject>()->GetDevice()->IsCallbackCapture());
  // No device: 1.
  uint64_t broken = 0;
  EXPECT_EQ(tCameraObject::Open(&rig.registry, {0, "x"}, nullptr, rig.Poster(), &broken), 1u);
}

TEST(CameraObject, FormatSizeAndRateCaches) {
  struct {
    const char* what;
    std::vector<tCameraFormat> formats;
    // Codes may repeat: the first case expects 0, 0 from three camera formats, the second 8, 12,
    // 21, 21 from four.
    std::vector<int32_t> listed;
    // Sizes appear once each, largest first: 640x480, 1280x720, 640x480, 320x240 becomes 1280x720,
    // 640x480, 320x240.
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
  } cases[] = {
      {"I420, NV12, I420",
       {Format(OSType('y', '4', '2', '0'), 640, 480), Format(kCameraPixelNV12, 640, 480),
        Format(OSType('y', '4', '2', '0'), 320, 240)},
       {0, 0},
       {{640, 480}, {320, 240}}},
      {"YUYV and MJPEG, a size twice",
       {Format(kCameraPixelYUYV, 640, 480), Format(kCameraPixelMJPG, 1280, 720),
        Format(kCameraPixelMJPG, 640, 480), Format(kCameraPixelBGRA, 320, 240)},
       {8, 12, 21, 21},
       {{1280, 720}, {640, 480}, {320, 240}}},
  };
  for (const auto& c : cases) {
    // A new rig for each case puts "Cam" back at position 0 and starts with empty caches.
    tRig rig;
    rig.cameras.AddCamera({"Cam", c.formats});
    rig.List();
    tObjectRef ref;
    tCameraObject* camera = rig.OpenCamera("0. Cam", &ref);
    ASSERT_NE(camera, nullptr);
    uint32_t count = 0;
    EXPECT_EQ(camera->GetFrameFormatCount(&count), 1u);  // not open
    ASSERT_EQ(camera->GetDevice()->Open(rig.enumerator.FindByDisplayName("0. Cam")), 0u);
    ASSERT_EQ(camera->RefreshFrameFormats(), 0u);
    ASSERT_EQ(camera->GetFrameFormatCount(&count), 0u);
    // This must stop the test on a mismatch, since the loop below indexes the expected list up to
    // count.
    ASSERT_EQ(count, c.listed.size()) << c.what;
    for (uint32_t i = 0; i < count; ++i) {
      tPictureFormat f;
      ASSERT_EQ(camera->GetFrameFormat(i, &f), 0u);
      EXPECT_EQ(f.format, c.listed[i]) << c.what << " " << i;
    }
    tPictureFormat past;
    // Valid indexes end at count - 1, so count itself is the first one refused.
    EXPECT_EQ(camera->GetFrameFormat(count, &past), 1u);
    ASSERT_EQ(camera->GetFrameSizeCount(&count), 0u);
    ASSERT_EQ(count, c.sizes.size()) << c.what;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t w = 0, h = 0;
      ASSERT_EQ(camera->GetFrameSize(i, &w, &h), 0u);
      EXPECT_EQ(std::make_pair(w, h), c.sizes[i]) << c.what << " " << i;
    }
    // The camera reports one rate, 15, for any size.
    ASSERT_EQ(camera->GetFrameRateCount(640, 480, &count), 0u);
    EXPECT_EQ(count, 1u);
    float rate = 0;
    ASSERT_EQ(camera->GetFrameRate(640, 480, 0, &rate), 0u);
    EXPECT_EQ(rate, 15.0f);
    EXPECT_EQ(camera->GetFrameRate(640, 480, 1, &rate), 1u);
  }
}

TEST(CameraObject, UpdateCaptureSize) {
  tRig rig;
  rig.cameras.AddCamera({"Cam", {}});
  rig.List();
  tObjectRef ref;
  tCameraObject* camera = rig.OpenCamera("0. Cam", &ref);
  ASSERT_NE(camera, nullptr);
  uint32_t w = 0, h = 0;
  tPictureFormat f = {};
  // Width and height go in and come out: 0x0 comes back as 352x288. The pitches are one byte a
  // pixel for the first plane and half of that, 176, for the other two.
  ASSERT_EQ(camera->UpdateCaptureSize(&w, &h, &f), 0u);  // closed
  EXPECT_EQ(w, 352u);
  EXPECT_EQ(h, 288u);
  EXPECT_EQ(f.format, 0);
  EXPECT_EQ(f.pitch[0], 352u);
  EXPECT_EQ(f.pitch[1], 176u);
  EXPECT_EQ(f.pitch[2], 176u);
  ASSERT_EQ(camera->GetDevice()->Open(rig.enumerator.FindByDisplayName("0. Cam")), 0u);
  w = 640, h = 480;
  ASSERT_EQ(camera->UpdateCaptureSize(&w, &h, &f), 0u);
  EXPECT_EQ(f.width, 640u);
  const _HX_tSize asked = {1280, 720};
  ASSERT_EQ(camera->SetCaptureFrameSize(&asked), 0u);
  w = 320, h = 240;  // the camera's own request wins
  ASSERT_EQ(camera->UpdateCaptureSize(&w, &h, &f), 0u);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 720u);
  ASSERT_EQ(camera->SetCaptureFrameFormat(12), 0u);
  // w and h still hold 1280 and 720 from the call before; the format request adds to the size
  // request.
  ASSERT_EQ(camera->UpdateCaptureSize(&w, &h, &f), 0u);
  EXPECT_EQ(f.format, 12);
  // The camera starts at that size and format.
  ASSERT_EQ(camera->Start(), 0u);
  camera->Close();
}

TEST(CameraObject, ALostDeviceIsReported) {
  tRig rig;
  rig.cameras.AddCamera({"Cam", {}});
  rig.List();
  tObjectRef ref;
  tCameraObject* camera = rig.OpenCamera("0. Cam", &ref);
  ASSERT_NE(camera, nullptr);
  std::atomic<tCameraObject*> lost{nullptr};
  // Set before Start, so a loss at any time while running reaches the handler.
  camera->SetLostHandler([&](tCameraObject* c) { lost = c; });
  ASSERT_EQ(camera->GetDevice()->Open(rig.enumerator.FindByDisplayName("0. Cam")), 0u);
  ASSERT_EQ(camera->Start(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  rig.cameras.Unplug(0);
  // Waits at most 500 x 10 ms, 5 seconds, and leaves as soon as the handler has stored a pointer;
  // lost is atomic because the handler may run on another thread.
  for (int i = 0; i < 500 && !lost; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(lost.load(), camera);
  EXPECT_TRUE(tRegisteredObject::Close(camera) == false);  // the test still holds a reference
  // Closing takes the object out of the registry at once, although ref keeps it alive.
  EXPECT_EQ(rig.registry.GetCount(), 0u);
}

}  // namespace
