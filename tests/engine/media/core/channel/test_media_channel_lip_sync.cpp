// Lip sync measured end to end: one engine sends a flash (a bright camera
// picture) and a beep (a tone on its microphone) made at the same moment,
// again and again, through a voice and a video channel on loopback to a
// voice and a video channel of its own; the receiving video channel syncs
// to the receiving voice channel. The flash's time is taken at the decoded-
// picture hook, the beep's at the virtual speaker; each pair's offset is
// how much later the beep arrived than the flash, against when each was made.
// The video may also pass through a forwarding group on its way.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_call_params.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

using tClock = std::chrono::steady_clock;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(tClock::now().time_since_epoch())
      .count();
}

// When flashes and beeps are made: every periodUs from firstUs on, each
// lengthUs long, count of them.
struct tSchedule {
  int64_t firstUs = 0, periodUs = 1000000, lengthUs = 120000;
  int count = 0;
  // The event that covers t, or -1.
  int At(int64_t t) const {
    if (!firstUs || t < firstUs) return -1;
    const int64_t k = (t - firstUs) / periodUs;
    if (k >= count || t - firstUs - k * periodUs >= lengthUs) return -1;
    return int(k);
  }
};

// A camera of NV12 pictures at 30 frames/s: dark, or bright while the
// schedule says flash. Keeps when each flash's first picture was taken.
class tFlashCamera : public tiCameraDevice {
 public:
  static constexpr uint32_t kWidth = 352, kHeight = 288;
  tFlashCamera() {
    format_.pixelFormat = kCameraPixelNV12, format_.width = kWidth, format_.height = kHeight;
    format_.videoSupportedFrameRateRanges = {{5, 30}};
  }
  ~tFlashCamera() override { Stop(); }
  std::string uniqueID() const override { return "flash:0"; }
  std::string LocalizedName() const override { return "Flash"; }
  std::string modelID() const override { return "Flash Camera"; }
  std::vector<tCameraFormat> Formats() override { return {format_}; }
  bool Open() override { return open_ = true; }
  void Close() override {
    Stop();
    open_ = false;
  }
  bool IsOpen() const override { return open_; }
  bool Configure(const tCameraFormat& f, double rate) override {
    return f.pixelFormat == format_.pixelFormat && f.width == kWidth && f.height == kHeight &&
           rate >= 5 && rate <= 30;
  }
  tCameraFormat activeFormat() const override { return format_; }
  double ActiveRate() const override { return 30; }
  bool Start(tiCameraBufferSink* sink) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (running_) return sink == sink_;
    sink_ = sink, running_ = true, stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  bool IsRunning() const override { return running_; }

  void SetSchedule(const tSchedule& s) {
    std::lock_guard<std::mutex> hold(lock_);
    schedule_ = s;
    made_.assign(size_t(s.count), 0);
  }
  std::vector<int64_t> Made() {
    std::lock_guard<std::mutex> hold(lock_);
    return made_;
  }

 private:
  void Run() {
    std::vector<uint8_t> dark(size_t(kWidth) * kHeight * 3 / 2, 128), bright = dark;
    std::fill(dark.begin(), dark.begin() + long(kWidth) * kHeight, 40);
    std::fill(bright.begin(), bright.begin() + long(kWidth) * kHeight, 220);
    const auto period = std::chrono::microseconds(33333);
    auto next = tClock::now();
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
      if (wake_.wait_until(hold, next, [&] { return stop_; })) break;
      const auto taken = next;
      next += period;
      if (next < tClock::now()) next = tClock::now();
      const int64_t takenUs =
          std::chrono::duration_cast<std::chrono::microseconds>(taken.time_since_epoch()).count();
      const int k = schedule_.At(takenUs);
      if (k >= 0 && !made_[size_t(k)]) made_[size_t(k)] = takenUs;
      tiCameraBufferSink* sink = sink_;
      hold.unlock();
      const std::vector<uint8_t>& picture = k >= 0 ? bright : dark;
      tCameraBuffer b;
      b.pixelFormat = kCameraPixelNV12, b.width = kWidth, b.height = kHeight;
      b.planeCount = 2;
      b.plane[0] = picture.data(), b.bytesPerRow[0] = kWidth;
      b.plane[1] = picture.data() + size_t(kWidth) * kHeight, b.bytesPerRow[1] = kWidth;
      b.dataSize = picture.size();
      b.captureTime = uint32_t(takenUs / 1000);
      sink->captureOutput(b);
      hold.lock();
    }
  }

  tCameraFormat format_;
  std::atomic<bool> open_{false}, running_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  tiCameraBufferSink* sink_ = nullptr;
  std::thread thread_;
  tSchedule schedule_;
  std::vector<int64_t> made_;
};

class tFlashCameraSystem : public tiCameraSystem {
 public:
  std::vector<std::shared_ptr<tiCameraDevice>> devicesWithMediaType() override { return {camera}; }
  std::shared_ptr<tFlashCamera> camera = std::make_shared<tFlashCamera>();
};

// Runs the virtual devices in real time in 10 ms steps and keeps, after
// each step, where the microphone and the speaker were: a device frame's
// time is the end of its step less the frames that follow it.
class tTimedPump {
 public:
  tTimedPump(tVirtualAudioHardware* hw, AudioDeviceID mic, AudioDeviceID spk)
      : hw_(hw), mic_(mic), spk_(spk), thread_([this] { Run(); }) {}
  ~tTimedPump() {
    running_ = false;
    thread_.join();
  }
  // Microseconds of the steady clock when frame f of the device was made
  // (microphone) or played (speaker); 0 when not yet.
  int64_t TimeOf(bool speaker, uint64_t f) {
    std::lock_guard<std::mutex> hold(lock_);
    auto m = std::upper_bound(
        marks_.begin(), marks_.end(), f,
        [speaker](uint64_t v, const tMark& x) { return v < (speaker ? x.spk : x.mic); });
    if (m == marks_.end()) return 0;
    return m->us - int64_t((speaker ? m->spk : m->mic) - f) * 1000000 / 48000;
  }
  // The first speaker frame played at or after us.
  uint64_t SpeakerFrameAt(int64_t us) {
    std::lock_guard<std::mutex> hold(lock_);
    auto m = std::lower_bound(marks_.begin(), marks_.end(), us,
                              [](const tMark& x, int64_t v) { return x.us < v; });
    if (m == marks_.end()) return marks_.empty() ? 0 : marks_.back().spk;
    const uint64_t back = uint64_t(std::max<int64_t>(0, m->us - us)) * 48000 / 1000000;
    return m->spk > back ? m->spk - back : 0;
  }

 private:
  struct tMark {
    int64_t us;
    uint64_t mic, spk;
  };
  void Run() {
    const int64_t start = NowUs();
    int64_t done = 0;  // ms
    while (running_) {
      const int64_t now = (NowUs() - start) / 1000;
      while (done < now) {
        const int64_t step = std::min<int64_t>(now - done, 10);
        done += step;
        const uint64_t us = uint64_t(start + done * 1000);
        hw_->Advance(uint32_t(step), us);
        const tMark m{int64_t(us), hw_->FramesRun(mic_), hw_->FramesRun(spk_)};
        std::lock_guard<std::mutex> hold(lock_);
        marks_.push_back(m);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  tVirtualAudioHardware* hw_;
  AudioDeviceID mic_, spk_;
  std::atomic<bool> running_{true};
  std::mutex lock_;
  std::vector<tMark> marks_;
  std::thread thread_;
};

// The decoded pictures' mean luma, with when each came.
struct tFlashes {
  std::mutex lock;
  std::vector<std::pair<int64_t, double>> seen;
  static void Hook(_HX_tVideoDataHookParams* p) {
    const int64_t now = NowUs();
    auto* self = static_cast<tFlashes*>(p->user);
    const _HX_tImage& im = p->image;
    if (p->kind != 2 || im.format != 0 || !im.size.width || !im.size.height) return;
    double sum = 0;
    uint32_t n = 0;
    for (uint32_t y = im.size.height / 4; y < im.size.height * 3 / 4; y += 4)
      for (uint32_t x = im.size.width / 4; x < im.size.width * 3 / 4; x += 4, ++n)
        sum += im.planes[0][y * im.pitches[0] + x];
    std::lock_guard<std::mutex> hold(self->lock);
    self->seen.push_back({now, n ? sum / n : 0});
  }
  // The first bright picture in [from, to), or 0.
  int64_t FirstBright(int64_t from, int64_t to) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& s : seen)
      if (s.first >= from && s.first < to && s.second > 130) return s.first;
    return 0;
  }
};

// A 1 kHz beep on the microphone while the schedule says so, silence
// between; keeps the first frame of each beep.
struct tBeeps {
  std::mutex lock;
  tSchedule schedule;
  std::vector<uint64_t> first;
  float Sample(uint64_t frame) {
    const int k = schedule.At(NowUs());
    if (k < 0) return 0;
    std::lock_guard<std::mutex> hold(lock);
    if (!first[size_t(k)]) first[size_t(k)] = frame;
    return 0.5f * float(sin(2 * M_PI * 1000.0 * double(frame) / 48000.0));
  }
};

struct tLipSyncCase {
  const char* label;
  const char* codec;  // the voice codec
  uint8_t payloadType;
  uint32_t audioHoldMs;  // what the relay holds the sender's voice
  bool sync;             // the receiving video syncs to the receiving voice
  // The video through a forwarding group of two more channels, which pass
  // the sender's reports on.
  bool forwarded;
  // Both through another engine's groups, as through a conference focus: the
  // voice mixed by its mixer group, the video forwarded.
  bool focus = false;
};

class MediaChannelLipSync : public ::testing::TestWithParam<tLipSyncCase> {
 protected:
  void SetUp() override {
    previous_ = AudioHardware_SetBackend(&hw_);
    tVirtualAudioHardware::tDeviceSpec mic, spk;
    mic.name = "Lip Microphone", mic.input = true;
    spk.name = "Lip Speaker", spk.input = false;
    mic_ = hw_.AddDevice(mic);
    spk_ = hw_.AddDevice(spk);
    hw_.SetPeriodFrames(mic_, 480);
    hw_.SetPeriodFrames(spk_, 480);
    hw_.SetSource(mic_, [this](uint64_t f, uint32_t) { return beeps_.Sample(f); });
    CameraSystem_Set(&cameras_);
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs_.path().c_str()));
    tVideoEngine::Register();
    ASSERT_EQ(HX_OK, HX_Init());
    pump_.reset(new tTimedPump(&hw_, mic_, spk_));
  }
  void TearDown() override {
    HX_Exit();
    pump_.reset();
    ChannelVideo_SetStageFactory(nullptr);
    ChannelVideo_SetReceiverFactory(nullptr);
    CameraSystem_Set(nullptr);
    VideoEngine_SetFactory(nullptr);
    AudioHardware_SetBackend(previous_);
  }

  tVirtualAudioHardware hw_;
  tiAudioHardware* previous_ = nullptr;
  AudioDeviceID mic_ = 0, spk_ = 0;
  tFlashCameraSystem cameras_;
  tBeeps beeps_;
  std::unique_ptr<tTimedPump> pump_;
  TempFolder logs_;
};

TEST_P(MediaChannelLipSync, FlashAndBeepArriveTogether) {
  const tLipSyncCase& c = GetParam();
  // Voice and video of the sender (0) and of the receiver (1), each pair
  // of a kind through its relay; only the voice relay holds packets.
  const uint16_t voicePorts[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  const uint16_t videoPorts[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  // Through a focus: the relay holds the sender's voice on its way to the
  // focus's voice channel that hears it (0); the other (1) sends the mix to
  // the receiver.
  const uint16_t focusVoice[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay voiceRelay(voicePorts[0], c.focus ? focusVoice[0] : voicePorts[1]);
  voiceRelay.SetHold(0, c.audioHoldMs);
  // Forwarded: the group's channel the sender calls (0) and the one that
  // calls the receiver (1) through the relay.
  void* group[2] = {};
  const uint16_t groupPorts[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay videoRelay(c.forwarded || c.focus ? groupPorts[1] : videoPorts[0], videoPorts[1]);
  ASSERT_TRUE(voiceRelay.Ready() && videoRelay.Ready());
  PeerProcess focus;
  if (c.focus) {
    PeerIo io;
    io.output = logs_.path() + "/focus.out";
    ASSERT_TRUE(focus.Start({LC_LIP_SYNC_FOCUS, "30", logs_.path(), c.codec, std::to_string(c.payloadType),
                             std::to_string(focusVoice[0]), std::to_string(voiceRelay.Port(1)),
                             std::to_string(focusVoice[1]), std::to_string(voicePorts[1]),
                             std::to_string(groupPorts[0]), std::to_string(videoPorts[0]),
                             std::to_string(groupPorts[1]), std::to_string(videoRelay.Port(0))},
                            io));
  }
  void* voice[2] = {};
  void* video[2] = {};
  tFlashes flashes;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice[i]));
    _HX_tRTPMapEntry map[1] = {{c.codec, c.payloadType, 0}};
    ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(voice[i], map, 1, map, 1)) << c.codec;
    _HXVoice_tCodecParams p = {};
    p.flags = 0x1;
    p.name = c.codec;
    ASSERT_EQ(HX_OK, HXVoice_SetEncoderParams(voice[i], &p)) << c.codec;
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&video[i]));
    const _HXVideo_tEncoderParams e = EncoderParams("VP8", 97);
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(video[i], &e));
  }
  if (c.forwarded)
    for (void*& g : group) {
      ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&g));
      const _HXVideo_tEncoderParams e = EncoderParams("VP8", 97);
      ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(g, &e));
      ASSERT_EQ(HX_OK, HXVideo_SetForwarding(g, 5, 1));
    }
  // The receiver sends nothing: the speaker plays the sender's voice alone.
  ASSERT_EQ(HX_OK, HXVoice_SetMute(voice[1], 1));
  ASSERT_EQ(HX_OK, HXVideo_SetMute(video[1], 1));
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(video[1], 2, &tFlashes::Hook, &flashes));
  for (int i = 0; i < 2; ++i) {
    const _HXVideo_tStartParams voiceStart =
        StartTo(voicePorts[i], c.focus && i == 1 ? focusVoice[1] : voiceRelay.Port(i));
    ASSERT_EQ(HX_OK, HXVoice_StartChannel(voice[i], &voiceStart.common));
    const uint16_t remote = (c.forwarded || c.focus) && i == 0 ? groupPorts[0] : videoRelay.Port(i);
    _HXVideo_tStartParams s = StartTo(videoPorts[i], remote);
    if (i == 1 && c.sync) s.syncAudioChannel = voice[1];
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(video[i], &s));
    if (c.forwarded) {
      _HXVideo_tStartParams g = StartTo(groupPorts[i], i == 0 ? videoPorts[0] : videoRelay.Port(0));
      ASSERT_EQ(HX_OK, HXVideo_StartChannel(group[i], &g));
    }
  }
  // Sender reports both ways before the first flash, and a few seconds for
  // the delay to follow them (through a focus, its mix follows the sender's
  // reports before its own reports carry that).
  tSchedule schedule;
  schedule.firstUs = NowUs() + (c.focus ? 12000000 : 6000000);
  schedule.count = 8;
  {
    std::lock_guard<std::mutex> hold(beeps_.lock);
    beeps_.first.assign(size_t(schedule.count), 0);
    beeps_.schedule = schedule;
  }
  cameras_.camera->SetSchedule(schedule);
  std::this_thread::sleep_for(
      std::chrono::microseconds(schedule.firstUs + schedule.count * schedule.periodUs - NowUs()));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  // Both streams carry one CNAME: the receiver pairs them by it (a
  // forwarded stream's, by its reports' timing).
  if (!c.forwarded && !c.focus) {
    uint64_t peers[2] = {};
    for (int k = 0; k < 2; ++k) {
      uint32_t count = 1;
      ASSERT_EQ(HX_OK, k ? HXVideo_EnumParticipants(video[1], &count, &peers[k], 0)
                         : HXVoice_EnumParticipants(voice[1], &count, &peers[k], 0));
      ASSERT_EQ(1u, count);
    }
    _HX_tParticipantInfo voiceInfo = {}, videoInfo = {};
    voiceInfo.mask = videoInfo.mask = 0x10;
    ASSERT_EQ(HX_OK, HX_RTP_GetParticipantInfo(voice[1], peers[0], &voiceInfo));
    ASSERT_EQ(HX_OK, HX_RTP_GetParticipantInfo(video[1], peers[1], &videoInfo));
    EXPECT_STRNE("", voiceInfo.sdes[0]);
    EXPECT_STREQ(voiceInfo.sdes[0], videoInfo.sdes[0]);
  }

  if (c.focus) {
    std::ifstream out(logs_.path() + "/focus.out");
    const std::string said((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, said.find("started")) << said;
  }
  HXVideo_VideoDataHook_Unregister(video[1], 2, &tFlashes::Hook, &flashes);
  for (int i = 0; i < 2; ++i) {
    if (group[i]) {
      EXPECT_EQ(HX_OK, HXVideo_StopChannel(group[i]));
      EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(group[i]));
    }
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(video[i]));
    EXPECT_EQ(HX_OK, HXVoice_StopChannel(voice[i]));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(video[i]));
    EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(voice[i]));
  }

  focus.Stop();

  // Each pair: when flash and beep were made, when each arrived.
  const std::vector<int64_t> flashMade = cameras_.camera->Made();
  std::vector<uint64_t> beepFrames;
  {
    std::lock_guard<std::mutex> hold(beeps_.lock);
    beepFrames = beeps_.first;
  }
  const std::vector<float> played = hw_.Recorded(spk_);
  std::vector<double> offsets;
  for (int k = 0; k < schedule.count; ++k) {
    SCOPED_TRACE("pair " + std::to_string(k));
    ASSERT_NE(0, flashMade[size_t(k)]);
    ASSERT_NE(0u, beepFrames[size_t(k)]);
    const int64_t beepMade = pump_->TimeOf(false, beepFrames[size_t(k)]);
    ASSERT_NE(0, beepMade);
    const int64_t flashCame =
        flashes.FirstBright(flashMade[size_t(k)], flashMade[size_t(k)] + 900000);
    ASSERT_NE(0, flashCame) << "flash not shown";
    // The speaker quiet for 200 ms when the beep is made, then its first
    // loud sample.
    const size_t from = size_t(pump_->SpeakerFrameAt(beepMade));
    float before = 0;
    for (size_t i = from > 9600 ? from - 9600 : 0; i < from && i < played.size(); ++i)
      before = std::max(before, float(fabs(played[i])));
    EXPECT_LT(before, 0.02) << "the speaker was not quiet before the beep";
    int64_t beepCame = 0;
    for (size_t i = from; i < played.size() && !beepCame; ++i) {
      const int64_t t = pump_->TimeOf(true, i);
      if (t > beepMade + 900000) break;
      if (fabs(played[i]) >= 0.1) beepCame = t;
    }
    ASSERT_NE(0, beepCame) << "beep not heard";
    const double offset = double((beepCame - beepMade) - (flashCame - flashMade[size_t(k)])) / 1000;
    printf("%s pair %d: flash after %.1f ms, beep after %.1f ms, offset %+.1f ms\n", c.label, k,
           double(flashCame - flashMade[size_t(k)]) / 1000, double(beepCame - beepMade) / 1000,
           offset);
    offsets.push_back(offset);
  }
  for (double o : offsets) {
    if (c.sync)
      EXPECT_LE(fabs(o), 80.0) << "beep " << o << " ms after the flash";
    else
      EXPECT_GT(o, 80.0) << "the held voice should lag without the sync";
  }
}

const tLipSyncCase kCases[] = {
    {"EqualPaths", "OPUS", 111, 0, true, false},
    {"VoiceHeld150", "OPUS", 111, 150, true, false},
    {"VoiceHeld150Pcmu", "PCMU", 0, 150, true, false},
    {"VoiceHeld150NoSync", "OPUS", 111, 150, false, false},
    {"ForwardedVideoVoiceHeld150", "OPUS", 111, 150, true, true},
    {"ThroughAFocus", "OPUS", 111, 0, true, false, true},
    {"ThroughAFocusVoiceHeld150", "OPUS", 111, 150, true, false, true},
};
INSTANTIATE_TEST_SUITE_P(Paths, MediaChannelLipSync, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tLipSyncCase>& i) {
                           return std::string(i.param.label);
                         });

}  // namespace
