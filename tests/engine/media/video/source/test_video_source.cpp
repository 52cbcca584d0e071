// The source graph: sinks and user counts up a chain, the capture source's
// activation, frame callbacks, and the pacer.

#include "engine/media/video/source/video_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/media/video/source/frame_pacer.h"
#include "engine/media/video/source/frame_source.h"

namespace {

class tCountingSink : public tiVideoSink {
 public:
  int32_t AddRef() override { return ++refs; }
  int32_t Release() override { return --refs; }
  int32_t GetRefCount() override { return refs; }
  void OnFrame(tFrameRef*) override { ++frames; }
  void OnSourceEnd() override { ++ends; }
  void SetSource(tVideoSource* s) override { source = s; }
  tVideoSource* GetSource() override { return source; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  int32_t refs = 1;
  int frames = 0, ends = 0;
  tVideoSource* source = nullptr;
};

class tOwner : public tiVideoSourceOwner {
 public:
  int SetSourceActive(uint64_t handle, bool on) override {
    calls.push_back(on ? "on" : "off");
    EXPECT_EQ(handle, 77u);
    return on ? answer : 0;
  }
  int SetCameraOrientation(uint64_t, uint32_t) override { return 0; }
  std::vector<std::string> calls;
  int answer = 0;
};

TEST(VideoSource, SinksAndUsersAlongAChain) {
  tOwner owner;
  auto* camera = new tCaptureSource(&owner, 77, nullptr);
  auto* relay = new tVideoSource("tVideoEngine");
  ASSERT_EQ(camera->AddSink(relay, 0, false), 0);  // no users yet: the camera stays off
  EXPECT_TRUE(owner.calls.empty());
  EXPECT_EQ(relay->GetSource(), camera);
  EXPECT_EQ(camera->GetRefCount(), 2);

  tCountingSink channel;
  ASSERT_EQ(relay->AddSink(&channel, 1, false), 0);
  EXPECT_EQ(relay->GetUsers(), 1);
  EXPECT_EQ(camera->GetUsers(), 1);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"on"}));
  // The same sink again: one node, users counted twice.
  ASSERT_EQ(relay->AddSink(&channel, 1, false), 0);
  EXPECT_EQ(relay->GetSinkCount(), 1u);
  EXPECT_EQ(camera->GetUsers(), 2);
  EXPECT_EQ(channel.refs, 2);

  tFrameRef frame;
  camera->DeliverFrame(&frame);
  camera->DeliverFrame(&frame);
  EXPECT_EQ(channel.frames, 2);

  // A sink that is a source with 2 users, added with 1, adds 3 up the chain.
  auto* preview = new tVideoSource("tRenderSink");
  ASSERT_EQ(preview->AddUsers(true, 2, false), 0);
  ASSERT_EQ(relay->AddSink(preview, 1, false), 0);
  EXPECT_EQ(camera->GetUsers(), 5);
  relay->RemoveSink(preview, 1);
  EXPECT_EQ(camera->GetUsers(), 2);
  EXPECT_EQ(preview->GetSource(), nullptr);
  preview->Release();

  // Removing what is not registered changes nothing.
  tCountingSink stranger;
  relay->RemoveSink(&stranger, 5);
  EXPECT_EQ(camera->GetUsers(), 2);

  relay->EndSource();
  EXPECT_EQ(channel.ends, 1);
  relay->RemoveSink(&channel, 2);  // the last user leaves: the camera goes off
  EXPECT_EQ(camera->GetUsers(), 0);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"on", "on", "on", "off"}));
  EXPECT_EQ(channel.refs, 1);
  EXPECT_EQ(channel.source, nullptr);
  camera->RemoveSink(relay, 0);
  relay->Release();
  EXPECT_EQ(camera->GetRefCount(), 1);
  camera->Release();
}

TEST(VideoSource, FailedActivationRegistersNothingUnlessForced) {
  tOwner owner;
  owner.answer = 1;
  auto* camera = new tCaptureSource(&owner, 77, nullptr);
  tCountingSink sink;
  EXPECT_EQ(camera->AddSink(&sink, 1, false), 1);
  EXPECT_EQ(camera->GetSinkCount(), 0u);
  EXPECT_EQ(camera->GetUsers(), 0);
  EXPECT_EQ(camera->AddSink(&sink, 1, true), 1);  // forced: registered and counted
  EXPECT_EQ(camera->GetSinkCount(), 1u);
  EXPECT_EQ(camera->GetUsers(), 1);
  camera->RemoveSink(&sink, 1);
  EXPECT_EQ(owner.calls.back(), "off");
  camera->Release();
}

void Record(void* r) {
  auto* head = static_cast<tFrameRecordHead*>(r);
  static_cast<std::vector<std::pair<int32_t, void*>>*>(head->context)
      ->push_back({head->sourceId, head->context});
}

TEST(FrameSource, CallbacksInOrderWithTheirContexts) {
  tFrameSource list(1);
  tFrameRecordHead record = {-5, nullptr};
  list.DeliverFrame(&record);
  EXPECT_EQ(record.sourceId, -5);  // no callbacks: untouched
  EXPECT_FALSE(list.HasCallbacks());
  EXPECT_FALSE(list.AddCallback(nullptr, nullptr));
  std::vector<std::pair<int32_t, void*>> a, b;
  ASSERT_TRUE(list.AddCallback(Record, &a));
  ASSERT_TRUE(list.AddCallback(Record, &b));
  ASSERT_TRUE(list.AddCallback(Record, &a));  // the same pair twice
  list.DeliverFrame(&record);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].first, 1);
  EXPECT_TRUE(list.RemoveCallback(Record, &a));
  EXPECT_TRUE(list.RemoveCallback(Record, &a));
  EXPECT_FALSE(list.RemoveCallback(Record, &a));
  list.DeliverFrame(&record);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 2u);
}

TEST(FramePacer, FifteenOfThirtyAndARestartAfterAPause) {
  tFramePacer pacer;
  pacer.SetRate(15);
  std::vector<bool> due;
  for (uint32_t i = 0; i < 200; ++i) due.push_back(pacer.Check(i * 1000 / 30));
  for (uint32_t i = 0; i < 25; ++i) EXPECT_TRUE(due[i]) << i;
  // Then every other one; the period's whole-ms steps let one more through
  // after some 100 periods, so the first stretch is checked exactly.
  for (uint32_t i = 25; i < 100; ++i) EXPECT_EQ(due[i], i % 2 == 0) << i;
  uint32_t taken = 0;
  for (uint32_t i = 25; i < 200; ++i) taken += due[i];
  EXPECT_NEAR(taken, 175 / 2, 2);
  EXPECT_NEAR(pacer.GetMeasuredRate(), 30, 0.5);
  // 12 s without a frame: the next is due and counting starts afresh.
  const uint32_t later = 199 * 1000 / 30 + 12000;
  EXPECT_TRUE(pacer.Check(later));
  EXPECT_EQ(pacer.GetRate(), 15);
}

}  // namespace
