// The file frame source on its own, over files our writer makes: frames
// keep the file's rate on a fake clock and restart their schedule after a
// jump; raw pictures need whole frames whatever the stream header says;
// bad sizes and H.264 length fields are refused without reading past.

#include "engine/media/video/file/file_frame_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/engine/media/video/file/play_video_media.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using play_test::Bytes;

struct tFakeClock : tElapsedTimer {
  uint32_t GetElapsedMs() override { return now.load(); }
  std::atomic<uint32_t> now{5000};
};

// What the source delivered and posted; the clock moves on by step after
// each frame, and by jump once after frame jumpAfter.
struct tSeen {
  static void OnFrame(void* record) {
    auto* p = static_cast<_HX_tVideoDataHookParams*>(record);
    auto* self = static_cast<tSeen*>(p->user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->times.push_back(p->image.timeMs);
    self->stamps.push_back(p->image.timestamp);
    const _HX_tImage& im = p->image;
    Bytes b;
    if (im.format == 0) {
      for (uint32_t y = 0; y < im.size.height; ++y)
        b.insert(b.end(), im.planes[0] + size_t(y) * im.pitches[0], im.planes[0] + size_t(y) * im.pitches[0] + im.size.width);
      for (int c = 1; c < 3; ++c)
        for (uint32_t y = 0; y < im.size.height / 2; ++y)
          b.insert(b.end(), im.planes[c] + size_t(y) * im.pitches[c],
                   im.planes[c] + size_t(y) * im.pitches[c] + im.size.width / 2);
    } else if (im.format == 3) {
      for (uint32_t y = 0; y < im.size.height; ++y)
        b.insert(b.end(), im.planes[0] + size_t(y) * im.pitches[0],
                 im.planes[0] + size_t(y) * im.pitches[0] + im.size.width * 3);
    }
    self->frames.push_back(b);
    if (self->clock) {
      self->clock->now += self->step;
      if (self->frames.size() == self->jumpAfter) self->clock->now += self->jump;
    }
  }
  std::mutex lock;
  tFakeClock* clock = nullptr;
  uint32_t step = 0, jump = 0;
  size_t jumpAfter = 0;
  std::vector<uint32_t> times, stamps;
  std::vector<Bytes> frames;
  std::vector<uint32_t> events;
};

class FileFrameSource : public ::testing::Test {
 protected:
  FileFrameSource() : pool(&clock), callbacks(1) {
    callbacks.AddCallback(&tSeen::OnFrame, &seen);
    source.reset(new tFileFrameSource(
        &clock, &pool,
        [this](const _HX_tTextNotification& r) {
          std::lock_guard<std::mutex> hold(seen.lock);
          seen.events.push_back(r.header.Kind);
          EXPECT_EQ(r.handle, 77u);
          EXPECT_EQ(r.header.Size, 40u);
        },
        77, &callbacks));
  }
  ~FileFrameSource() override { source.reset(); }
  // Plays until the thread ends by itself (end of file or an error).
  void PlayToEnd() {
    ASSERT_EQ(0u, source->Start());
    for (int i = 0; i < 500 && source->IsRunning(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(source->IsRunning());
  }

  TempFolder folder;
  tFakeClock clock;
  tPictureQueue pool;
  tFrameSource callbacks;
  tSeen seen;
  std::unique_ptr<tFileFrameSource> source;
};

std::vector<Bytes> FlatFrames(uint32_t w, uint32_t h, uint32_t n) {
  std::vector<Bytes> frames;
  for (uint32_t i = 0; i < n; ++i) frames.push_back(play_test::FlatI420(w, h, i));
  return frames;
}

// 30000/1001 frames a second: each frame is stamped at the start plus its
// whole milliseconds; a clock that jumps 3 s restarts the schedule there.
TEST_F(FileFrameSource, StampsFramesAtTheFilesRateAndRestartsAfterAJump) {
  const std::string path = folder.Path("rate.avi");
  ASSERT_TRUE(play_test::WriteAvi(path, {"I420", 32, 16, 12, 1001, 30000, 0, {}}, FlatFrames(32, 16, 10)));
  ASSERT_EQ(0u, source->Open(path.c_str(), nullptr));
  float rate = 0;
  ASSERT_EQ(0u, source->GetFrameRate(&rate));
  EXPECT_NEAR(rate, 29.97, 0.01);
  seen.clock = &clock;
  seen.step = 33, seen.jump = 3000, seen.jumpAfter = 6;
  PlayToEnd();
  ASSERT_EQ(seen.times.size(), 10u);
  // Frames 1-6 after the start 5000 (t grows before a frame is shown).
  const uint32_t want[] = {5033, 5066, 5100, 5133, 5166, 5200};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(seen.times[i], want[i]) << i;
  // After the jump the next frame is shown at the clock's time, then on.
  const uint32_t restart = 5000 + 6 * 33 + 3000;
  EXPECT_EQ(seen.times[6], restart);
  EXPECT_EQ(seen.times[7], restart + 33);
  EXPECT_EQ(seen.times[8], restart + 66);
  for (size_t i = 0; i < seen.times.size(); ++i) EXPECT_EQ(seen.stamps[i], seen.times[i] * 90);
  ASSERT_EQ(seen.events, std::vector<uint32_t>{tFileFrameSource::kEventEnd});
}

// ffmpeg's files cut short in their data play through our decoders the
// whole file's pictures up to the last whole frame, then end as a file does.
TEST_F(FileFrameSource, CutFilesPlayTheirPicturesUpToTheCut) {
  // A clock 2 s on after each picture: every frame restarts the schedule, no waits.
  seen.clock = &clock;
  seen.step = 2000;
  for (const char* codec : {"h263", "libvpx"}) {
    SCOPED_TRACE(codec);
    const std::string path = folder.Path(std::string(codec) + ".avi");
    ASSERT_TRUE(play_test::Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=10:duration=3 -c:v " + std::string(codec) +
                                  " -g 10 '" + path + "'"));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes whole(1 << 20);
    whole.resize(fread(whole.data(), 1, whole.size(), f));
    fclose(f);
    auto play = [&](const std::string& file) {
      {
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.frames.clear(), seen.events.clear(), seen.times.clear(), seen.stamps.clear();
      }
      EXPECT_EQ(0u, source->Open(file.c_str(), nullptr));
      PlayToEnd();
      std::lock_guard<std::mutex> hold(seen.lock);
      EXPECT_EQ(seen.events, std::vector<uint32_t>{tFileFrameSource::kEventEnd});
      return seen.frames;
    };
    const std::vector<Bytes> all = play(path);
    ASSERT_EQ(30u, all.size());
    const std::string out = ShellOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 '" +
                                        path + "'");
    std::vector<uint64_t> ends;
    for (const char* at = out.c_str(); *at;) {
      char* next = nullptr;
      const uint64_t pos = strtoull(at, &next, 10);
      if (*next != ',') break;
      ends.push_back(pos + strtoull(next + 1, &next, 10));
      at = *next ? next + 1 : next;
    }
    ASSERT_EQ(30u, ends.size());
    for (size_t frame : {size_t(3), size_t(12), size_t(20), size_t(29)}) {
      const uint64_t cut = ends[frame] - 1;  // frame `frame` short by a byte
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const std::string cutPath = folder.Path("cut.avi");
      FILE* c = fopen(cutPath.c_str(), "wb");
      ASSERT_NE(c, nullptr);
      fwrite(whole.data(), 1, size_t(cut), c);
      fclose(c);
      const std::vector<Bytes> got = play(cutPath);
      ASSERT_EQ(frame, got.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == all[i]) << "picture " << i;
    }
  }
}

// Files whose headers or frames do not fit what they claim.
TEST_F(FileFrameSource, RawPicturesAreWholeAndBadFilesAreRefused) {
  struct tCase {
    const char* name;
    play_test::tAviLayout layout;
    std::vector<Bytes> frames;
    uint32_t open;                // Open's answer
    size_t delivered;             // frames delivered
    std::vector<uint32_t> events;
  };
  const Bytes flat = play_test::FlatI420(176, 144, 3);
  // One length-prefixed unit of 5 bytes whose length says 40.
  const Bytes pastLength = {0, 0, 0, 40, 0x65, 1, 2, 3, 4};
  // A record claiming one 200-byte SPS in 12 bytes.
  const Bytes shortRecord = {1, 66, 0, 30, 0xff, 0xe1, 0, 200, 0x67, 66, 0, 30};
  const tCase cases[] = {
      // The buffer was the stream header's 1000 bytes: each picture was
      // passed over as too large.
      {"small suggested buffer", {"I420", 176, 144, 12, 1, 25, 1000, {}}, {flat, flat, flat}, 0, 3,
       {tFileFrameSource::kEventEnd}},
      // A header asking for 4 GB got them.
      {"huge suggested buffer", {"I420", 176, 144, 12, 1, 25, 0xFFFFFFF0u, {}}, {flat}, 0, 1,
       {tFileFrameSource::kEventEnd}},
      // A frame shorter than its picture was read past its end.
      {"short raw frame", {"I420", 176, 144, 12, 1, 25, 0, {}}, {flat, Bytes(100, 7), flat}, 0, 1,
       {tFileFrameSource::kEventReadFailed}},
      {"short packed frame", {"YUY2", 176, 144, 16, 1, 25, 0, {}}, {Bytes(176 * 144, 9)}, 0, 0,
       {tFileFrameSource::kEventReadFailed}},
      {"short rgb frame", {"", 176, 144, 24, 1, 25, 0, {}}, {Bytes(176 * 3 * 10, 9)}, 0, 0,
       {tFileFrameSource::kEventReadFailed}},
      {"huge width", {"I420", 100000, 16, 12, 1, 25, 0, {}}, {flat}, 1, 0, {}},
      {"zero height", {"I420", 176, 0, 12, 1, 25, 0, {}}, {flat}, 1, 0, {}},
      {"uyvy", {"UYVY", 176, 144, 16, 1, 25, 0, {}}, {Bytes(176 * 144 * 2, 9)}, 1, 0, {}},
      // Lengths past the record or the frame were followed.
      {"record lengths past its bytes", {"H264", 176, 144, 24, 1, 25, 0, shortRecord}, {pastLength}, 0, 0,
       {tFileFrameSource::kEventDecoderFailed}},
      {"frame lengths past its bytes", {"H264", 176, 144, 24, 1, 25, 0, {}},
       {Bytes{0, 0, 0, 1, 0x67, 66, 0, 30}, pastLength}, 0, 0, {tFileFrameSource::kEventDecodeFailed}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path(std::string(c.name) + ".avi");
    ASSERT_TRUE(play_test::WriteAvi(path, c.layout, c.frames));
    {
      std::lock_guard<std::mutex> hold(seen.lock);
      seen.frames.clear(), seen.events.clear(), seen.times.clear(), seen.stamps.clear();
    }
    ASSERT_EQ(c.open, source->Open(path.c_str(), nullptr));
    EXPECT_EQ(source->IsReady(), c.open == 0);
    if (c.open == 0) PlayToEnd();
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.frames.size(), c.delivered);
    EXPECT_EQ(seen.events, c.events);
    for (const Bytes& f : seen.frames)
      if (c.layout.fourcc == std::string("I420")) EXPECT_TRUE(f == flat);
  }
  EXPECT_EQ(11u, source->Open(nullptr, nullptr));
  EXPECT_EQ(11u, source->Open(folder.Path("missing.avi").c_str(), nullptr));
  uint32_t w = 0, h = 0;
  EXPECT_EQ(11u, source->GetFrameSize(&w, &h));
}

// A looping file none of whose frames decodes to a picture reads on without
// a pause between frames; Stop still ends it.
TEST_F(FileFrameSource, StopEndsAFileThatNeverShowsAPicture) {
  const std::string path = folder.Path("garbage.avi");
  ASSERT_TRUE(play_test::WriteAvi(path, {"H263", 176, 144, 24, 1, 25, 0, {}}, {Bytes(40, 0x5a), Bytes(30, 0x33)}));
  _HXPlayVideo_tParams p = {};
  p.flags = kPlayVideoLoop, p.loop = 1;
  ASSERT_EQ(0u, source->Open(path.c_str(), &p));
  ASSERT_EQ(0u, source->Start());
  std::this_thread::sleep_for(50ms);
  auto stopped = std::async(std::launch::async, [&] { return source->Stop(); });
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready) << "Stop hangs";
  EXPECT_EQ(stopped.get(), 0u);
  EXPECT_FALSE(source->IsRunning());
  std::lock_guard<std::mutex> hold(seen.lock);
  EXPECT_TRUE(seen.frames.empty());
}

// Packed RGB comes out top-down: rows of a positive height are turned, a
// negative height (rows already top-down) plays as stored.
TEST_F(FileFrameSource, RgbRowsComeOutTopDown) {
  constexpr uint32_t W = 8, H = 4, kStride = W * 3;  // 24 bytes: whole words
  Bytes stored;
  for (uint32_t r = 0; r < H; ++r) stored.insert(stored.end(), kStride, uint8_t(10 + r));
  Bytes turned;
  for (uint32_t r = 0; r < H; ++r) turned.insert(turned.end(), kStride, uint8_t(10 + H - 1 - r));
  struct tCase {
    const char* name;
    int32_t height;
    Bytes want;
  };
  const tCase cases[] = {{"bottom-up", int32_t(H), turned}, {"top-down", -int32_t(H), stored}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path(std::string(c.name) + ".avi");
    ASSERT_TRUE(play_test::WriteAvi(path, {"", int32_t(W), c.height, 24, 1, 25, 0, {}}, {stored, stored}));
    {
      std::lock_guard<std::mutex> hold(seen.lock);
      seen.frames.clear(), seen.events.clear();
    }
    ASSERT_EQ(0u, source->Open(path.c_str(), nullptr));
    uint32_t w = 0, h = 0;
    ASSERT_EQ(0u, source->GetFrameSize(&w, &h));
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    PlayToEnd();
    std::lock_guard<std::mutex> hold(seen.lock);
    ASSERT_EQ(seen.frames.size(), 2u);
    for (const Bytes& f : seen.frames) EXPECT_TRUE(f == c.want);
  }
}

}  // namespace
