// The I/O mixer over a fake audio thread: link rules (conference mix-minus,
// bound channels, MuteMic, loopback), device start through the timer, the
// speaker gain stage, PullRender's buffering and its end, sources that stop,
// consumers fed directly by the microphone, and the microphone queue.

#include "engine/media/audio/mixer/extended_io.h"

#include <gtest/gtest.h>

#include <math.h>

#include <deque>
#include <vector>

#include "engine/media/audio/convert/sample_kernels.h"

namespace {

class tFakeHost : public tiMixerHost {
 public:
  tCriticalSection& CaptureReadLock() override { return captureLock; }
  tCriticalSection& AudioLock() override { return audioLock; }
  uint32_t ReadCapture(void* buffer, uint32_t bytes, bool* voice, uint64_t* captureUs) override {
    if (voice) *voice = false;
    uint32_t n = 0;
    int16_t* out = static_cast<int16_t*>(buffer);
    while (n < bytes / 2 && !capture.empty()) {
      out[n++] = capture.front();
      capture.pop_front();
    }
    if (captureUs) *captureUs = n ? clockUs : 0;
    if (clockUs) clockUs += n * 125 / 2;  // 16 kHz
    return n * 2;
  }
  bool IsCaptureSignalled() override { return false; }
  int StartEx(bool render, bool capture) override {
    starts.push_back(render ? 'R' : 'C');
    return 0;
  }
  void StopEx(bool render, bool capture) override { starts.push_back(render ? 'r' : 'c'); }
  uint32_t Schedule(uint32_t, tiTimerCallback* callback) override {
    pending = callback;
    return 7;
  }
  void Cancel(uint32_t) override { pending = nullptr; }
  void Fire() {
    tiTimerCallback* c = pending;
    pending = nullptr;
    if (c) c->OnTimer(7);
  }
  void AddCapture(const std::vector<int16_t>& s) { capture.insert(capture.end(), s.begin(), s.end()); }

  tCriticalSection captureLock, audioLock;
  std::deque<int16_t> capture;
  uint64_t clockUs = 0;  // the next capture sample's time, 0 unknown
  std::string starts;
  tiTimerCallback* pending = nullptr;
};

// Gives a constant value, or counts up; stops after a number of values.
class tSource : public tiSampleSource {
 public:
  explicit tSource(int16_t value, int* released = nullptr) : value(value), released(released) {}
  uint32_t GetSamples(int16_t* s, uint32_t count, uint32_t* rate) override {
    uint32_t n = count < left ? count : left;
    for (uint32_t i = 0; i < n; ++i) s[i] = counting ? int16_t(next++) : value;
    left -= n;
    if (newRate) *rate = newRate;
    return n;
  }
  void Release() override {
    if (released) ++*released;
    delete this;
  }
  int16_t value;
  int* released;
  bool counting = false;
  int next = 0;
  uint32_t left = 0xffffffff;
  uint32_t newRate = 0;
};

tsChannelParams Params(void* group, void* tag, void* id = nullptr) {
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  p.MixGroup = group;
  p.MixTag = tag;
  p.ChannelId = id;
  return p;
}

class ExtendedIOTest : public ::testing::Test {
 protected:
  ExtendedIOTest() : mixer(nullptr, &host) {
    mixer.SetMicrophoneRate(4);
    mixer.SetRenderRate(4);
  }
  bool Linked(tExtendedInput* c, tExtendedOutput* s) {
    bool l = false;
    EXPECT_TRUE(mixer.GetChannelLink(c, s, &l));
    return l;
  }
  float LinkGain(tiMixInput* in, tiMixOutput* out) {
    tsMixLinkParams p = {};
    EXPECT_TRUE(mixer.Core().GetLink(in, out, &p));
    return (p.flags & kMixLinkGain) ? p.gain : 1.0f;
  }
  std::vector<float> Pull(uint32_t n) {
    std::vector<float> out(n);
    EXPECT_EQ(mixer.PullRender(out.data(), n), n);
    return out;
  }

  tFakeHost host;
  tExtendedIOImpl mixer;
};

TEST_F(ExtendedIOTest, ConferenceMixMinusAndSpeaker) {
  int g, a, b, c;
  std::vector<tExtendedOutput*> src;
  std::vector<tExtendedInput*> con;
  for (void* tag : {(void*)&a, (void*)&b, (void*)&c}) {
    tsChannelParams p = Params(&g, tag);
    p.MixGain = 0.5f;
    p.MuteSpk = tag == &c;
    src.push_back(mixer.RegisterOutputChannel(kTypeSource, &p, new tSource(1000)));
    con.push_back(mixer.RegisterInputChannel(kTypeConsumer, &p));
  }
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(Linked(con[i], src[j]), i != j) << i << j;
      if (i != j) EXPECT_FLOAT_EQ(LinkGain(src[j], con[i]), 0.5f);
    }
  EXPECT_EQ(mixer.Core().GetLinkState(src[0], &mixer), mixer.Core().GetLinkState(src[1], &mixer));
  EXPECT_GE(mixer.Core().GetLinkState(src[0], &mixer), 0);
  EXPECT_LT(mixer.Core().GetLinkState(src[2], &mixer), 0);  // MuteSpk
  EXPECT_TRUE(con[0]->IsMixActive());
  // Consumer A hears B and C at 0.5 each: 2 * 0.5 * 1000.
  for (int i = 0; i < 6; ++i) Pull(160);
  std::vector<int16_t> got(160);
  while (con[0]->GetSamplesInt16(got.data(), 160, nullptr) == 160) {
  }
  EXPECT_NEAR(got[100], 1000, 20);
  for (auto* s : src) s->Release();
  for (auto* k : con) k->Release();
  EXPECT_EQ(mixer.GetConsumerCount(), 0u);
  EXPECT_EQ(mixer.Microphone().GetUsers(), 0u);
}

TEST_F(ExtendedIOTest, BoundSourcesFollowTheirCodeAndStartTheRenderDevice) {
  int x, y, g;
  tExtendedInput* onX = mixer.RegisterInputChannel(kTypeConsumer, &(const tsChannelParams&)Params(&g, nullptr, &x));
  tExtendedInput* onY = mixer.RegisterInputChannel(kTypeConsumer, &(const tsChannelParams&)Params(nullptr, nullptr, &y));
  tsChannelParams p = Params(nullptr, nullptr, &x);
  tExtendedOutput* byId = mixer.RegisterOutputChannel(0xa0002, &p, new tSource(0));
  EXPECT_TRUE(Linked(onX, byId));
  EXPECT_FALSE(Linked(onY, byId));
  host.Fire();
  EXPECT_EQ(host.starts, "R");
  p = Params(&g, nullptr);
  tExtendedOutput* byGroup = mixer.RegisterOutputChannel(0xa0003, &p, new tSource(0));
  EXPECT_TRUE(Linked(onX, byGroup));
  EXPECT_FALSE(Linked(onY, byGroup));
  host.Fire();  // second user: nothing changes
  EXPECT_EQ(host.starts, "R");
  // A muting bound source keeps the microphone away from its consumers.
  auto micLinked = [&](tExtendedInput* c) {
    const int st = mixer.Core().GetLinkState(&mixer.Microphone(), c);
    return st >= 0 && st != 4;
  };
  EXPECT_TRUE(micLinked(onX));
  tsChannelParams mute;
  mute.Mask = kChanMuteMic;
  mute.MuteMic = true;
  byId->SetParams(&mute);
  EXPECT_FALSE(micLinked(onX));
  EXPECT_TRUE(micLinked(onY));
  byId->Release();
  EXPECT_TRUE(micLinked(onX));  // back when the muting source goes
  byGroup->Release();
  host.Fire();
  EXPECT_EQ(host.starts, "Rr");
  // Wrong type bits.
  EXPECT_EQ(mixer.RegisterOutputChannel(kTypeConsumer, nullptr, nullptr), nullptr);
  EXPECT_EQ(mixer.RegisterInputChannel(kTypeSource, nullptr), nullptr);
  // A bound consumer starts the capture side.
  tExtendedInput* bound = mixer.RegisterInputChannel(0x50000, nullptr);
  host.Fire();
  EXPECT_EQ(host.starts, "RrC");
  bound->Release();
  onX->Release();
  onY->Release();
  host.Fire();
  EXPECT_EQ(host.starts, "RrCc");
}

TEST_F(ExtendedIOTest, SpeakerGainStageRampsMutesAndBuffersAtFortyEightKilohertz) {
  mixer.SetRenderRate(9);
  tExtendedOutput* s = mixer.RegisterOutputChannel(0xa0000, nullptr, new tSource(16383));
  host.Fire();
  auto first = Pull(480);  // the fade-in quantum
  EXPECT_LT(fabsf(first[0]), 0.02f);
  EXPECT_NEAR(first[240], 0.25f, 0.01f);
  EXPECT_NEAR(first[479], 0.5f, 0.01f);
  auto second = Pull(480);
  EXPECT_NEAR(second[479], 0.5f, 0.01f);
  tsExtIOParams p = {kExtSpkMute, true, 1, false, 1, false, 1};
  mixer.SetParams(&p);
  std::vector<float> muted;
  for (int i = 0; i < 6; ++i) {
    auto b = Pull(480);
    muted.insert(muted.end(), b.begin(), b.end());
  }
  EXPECT_FLOAT_EQ(muted.back(), 0.0f);
  p.SpkMute = false;
  mixer.SetParams(&p);
  for (int i = 0; i < 6; ++i) muted = Pull(480);
  EXPECT_NEAR(muted.back(), 0.5f, 0.01f);
  EXPECT_EQ(mixer.SpeakerGain().GetState(), tGainStage::kUnity);
  s->Release();
}

TEST_F(ExtendedIOTest, StoppedSourceGoesAtTheEndOfThePull) {
  int released = 0;
  tSource* src = new tSource(0, &released);
  src->counting = true;
  src->left = 400;
  tExtendedOutput* s = mixer.RegisterOutputChannel(kTypeSource, nullptr, src);
  std::vector<float> all;
  for (int i = 0; i < 8; ++i) {
    auto b = Pull(160);
    all.insert(all.end(), b.begin(), b.end());
  }
  EXPECT_EQ(released, 1);  // the source ran dry and the channel was destroyed
  (void)s;
  // Everything that was played is continuous after the fade-in quantum.
  int lastValue = -1;
  for (size_t i = 160; i < all.size(); ++i) {
    const int v = int(lrintf(all[i] * 32767.0f));
    if (v == 0) break;
    if (lastValue >= 0) EXPECT_EQ(v, lastValue + 1) << i;
    lastValue = v;
  }
  EXPECT_EQ(lastValue, 399);
}

TEST_F(ExtendedIOTest, PullRenderEndsWhenTheSpeakerGetsNothing) {
  mixer.SetRenderRate(0);  // the speaker takes no quanta
  std::vector<float> out(480, 1.0f);
  EXPECT_EQ(mixer.PullRender(out.data(), 480), 480u);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_EQ(mixer.GetShortPulls(), 1u);
  // A request beyond the render buffer is bounded.
  std::vector<float> big(8000);
  EXPECT_LE(mixer.PullRender(big.data(), 8000), uint32_t(tExtendedIOImpl::kRenderBufferSamples));
}

TEST_F(ExtendedIOTest, DirectMicrophoneConsumerChunksOverflowAndInt16Reads) {
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  p.Rate = 9;
  tExtendedInput* c = mixer.RegisterInputChannel(0x50000, &p);
  EXPECT_FALSE(c->IsMixActive());
  EXPECT_EQ(mixer.Microphone().GetUsers(), 0u);  // no queue for a direct consumer
  EXPECT_EQ(c->LargestInChunk(), 320u);
  EXPECT_EQ(c->LargestOutChunk(), 960u);
  p.Rate = 4;
  c->SetParams(&p);
  EXPECT_FALSE(c->HasResampler());
  EXPECT_EQ(c->LargestInChunk(), 960u);
  EXPECT_EQ(c->LargestOutChunk(), 960u);
  // 30 blocks (4800 samples) arrive before anyone reads: the newest 3840 stay.
  for (int blk = 0; blk < 30; ++blk) {
    float f[160];
    for (int i = 0; i < 160; ++i) f[i] = (blk * 160 + i) / 32767.0f;
    EXPECT_EQ(c->PushDirect(f, 160), 160u);
  }
  std::vector<int16_t> got(2000);
  EXPECT_EQ(c->GetSamplesInt16(got.data(), 2000, nullptr), 2000u);
  EXPECT_EQ(got[0], 960);
  EXPECT_EQ(got[1999], 2959);
  // The capture side feeds it when the ring runs short.
  std::vector<int16_t> more(160, 77);
  host.AddCapture(more);
  EXPECT_EQ(c->GetSamplesInt16(got.data(), 2000, nullptr), 1840u + 160u);
  EXPECT_EQ(got[1999], 77);
  c->Release();
}

// Pieces whose times do not run on from one another (a concealed frame
// between them, a piece of unknown time) end a read: its first sample's
// time stands for every sample it gives.
TEST_F(ExtendedIOTest, AReadEndsWhereItsSamplesTimesBreak) {
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  p.Rate = 4;  // 16 kHz, as the microphone: 160 samples are 10 ms
  tExtendedInput* c = mixer.RegisterInputChannel(0x50000, &p);
  ASSERT_FALSE(c->IsMixActive());
  std::vector<float> f(160, 0.25f);
  const uint64_t t0 = 5000000;
  const struct {
    uint64_t us;  // of each piece's first sample, 0 unknown
  } pieces[] = {{t0}, {t0 + 10000}, {t0 + 30000}, {t0 + 40100}, {0}, {t0 + 60000}};
  for (const auto& piece : pieces) ASSERT_EQ(c->PushDirect(f.data(), 160, piece.us), 160u);
  // Reads of all that waits: the first two pieces run on, the third is 10 ms
  // after where they end, the fourth 100 us off (rounding), then unknown.
  const struct {
    uint32_t got;
    uint64_t us;
  } reads[] = {{320, t0}, {320, t0 + 30000}, {160, 0}, {160, t0 + 60000}};
  std::vector<int16_t> got(2000);
  for (const auto& r : reads) {
    uint64_t us = 1;
    EXPECT_EQ(c->GetSamplesInt16(got.data(), 2000, nullptr, &us), r.got);
    EXPECT_EQ(us, r.us);
  }
  c->Release();
}

// The mix hears the microphone only through its readers' pulls. A mixing
// reader that fell behind (concealed windows wait in its ring, each a break
// in the times, so its reads end piece by piece) still takes every capture
// block that waits, and the mix plays them instead of concealing.
TEST_F(ExtendedIOTest, ALateMixingReaderTakesEveryWaitingBlock) {
  int g, a, b;
  tsChannelParams p = Params(&g, &a);
  p.Rate = 2;  // 8 kHz from the 16 kHz microphone
  tExtendedInput* c = mixer.RegisterInputChannel(kTypeConsumer, &p);
  p = Params(&g, &b);
  tExtendedOutput* s = mixer.RegisterOutputChannel(kTypeSource, &p, new tSource(0));
  ASSERT_TRUE(c->IsMixActive());
  tInput& mic = mixer.Microphone();
  host.clockUs = 3000000;
  std::vector<int16_t> got(4000);
  // A block read in time, then mixed.
  host.AddCapture(std::vector<int16_t>(160, 0));
  EXPECT_EQ(c->GetSamplesInt16(got.data(), 4000, nullptr), 0u);
  Pull(160);
  EXPECT_EQ(mic.GetUnderruns(), 0u);
  // The reader is late: four windows are concealed while four blocks wait.
  for (int i = 0; i < 4; ++i) Pull(160);
  const uint64_t concealed = mic.GetUnderruns();
  ASSERT_EQ(concealed, 4u);
  host.AddCapture(std::vector<int16_t>(640, 8000));
  uint32_t n = c->GetSamplesInt16(got.data(), 4000, nullptr);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 5u * 80) << "the read ends at the first break";
  EXPECT_TRUE(host.capture.empty()) << host.capture.size() << " samples left waiting";
  for (int i = 0; i < 4; ++i) Pull(160);
  EXPECT_EQ(mic.GetUnderruns(), concealed);
  int loudest = 0;
  while ((n = c->GetSamplesInt16(got.data(), 4000, nullptr)) > 0)
    for (uint32_t i = 0; i < n; ++i) loudest = std::max(loudest, std::abs(int(got[i])));
  EXPECT_NEAR(loudest, 8000, 400);
  s->Release();
  c->Release();
}

// The direct path applies the consumer's gain as the mixing link does.
TEST_F(ExtendedIOTest, DirectMicrophoneConsumerTakesItsGain) {
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  p.Rate = 4;
  p.Gain = 0.25f;
  tExtendedInput* c = mixer.RegisterInputChannel(0x50000, &p);
  ASSERT_FALSE(c->IsMixActive());
  EXPECT_FLOAT_EQ(LinkGain(&mixer.Microphone(), c), 0.25f);
  std::vector<float> f(400, 0.5f);
  EXPECT_EQ(c->PushDirect(f.data(), 400), 400u);
  std::vector<int16_t> got(400);
  ASSERT_EQ(c->GetSamplesInt16(got.data(), 400, nullptr), 400u);
  for (int16_t v : got) ASSERT_NEAR(v, 4096, 1);
  c->Release();
}

// A reader with a wake threshold is woken by the capture side only once
// that many samples (at its rate) wait for it, and then reads them all.
TEST_F(ExtendedIOTest, DirectConsumerIsWokenOnceItsThresholdWaits) {
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  p.Rate = 9;  // 48 kHz from the 16 kHz microphone: 480 samples a block
  tExtendedInput* c = mixer.RegisterInputChannel(0x50000, &p);
  ASSERT_FALSE(c->IsMixActive());
  auto woken = [&] { return Event_Wait(c->GetEvent(), 0) == 1; };
  const std::vector<int16_t> block(160, 1000);
  std::vector<int16_t> got(2000);
  const struct {
    uint32_t threshold;
    int blocks;  // the block that wakes it
  } cases[] = {{0, 1}, {480, 1}, {481, 2}, {864, 2}, {1440, 3}};
  for (const auto& k : cases) {
    c->SetWakeThreshold(k.threshold);
    for (int b = 1; b <= k.blocks; ++b) {
      host.AddCapture(block);
      mixer.WakeConsumers(uint32_t(host.capture.size()));
      EXPECT_EQ(woken(), b == k.blocks) << "threshold " << k.threshold << ", block " << b;
    }
    EXPECT_EQ(c->GetSamplesInt16(got.data(), 2000, nullptr), 480u * k.blocks) << "threshold " << k.threshold;
    EXPECT_FALSE(woken()) << "threshold " << k.threshold;
  }
  c->Release();
}

TEST_F(ExtendedIOTest, MicrophoneQueueConcealsWhenDryAndShrinksWhenFull) {
  tsExtIOParams lp = {kExtLoopback | kExtLoopbackGain, false, 1, false, 1, true, 0.5f};
  mixer.SetParams(&lp);
  EXPECT_EQ(mixer.Microphone().GetUsers(), 1u);
  EXPECT_EQ(mixer.Microphone().QueueCapacity(), 1600u);
  EXPECT_FLOAT_EQ(LinkGain(&mixer.Microphone(), &mixer), 0.5f);
  tInput& mic = mixer.Microphone();
  std::vector<int16_t> block(160, 1000);
  for (int i = 0; i < 6; ++i) mic.PushQuantumData4ChannelMix(block.data());
  EXPECT_EQ(mic.GetOverruns(), 1u);  // 960 -> 640
  tsMixContext ctx = {0, nullptr, nullptr, 0};
  tSizeClassAllocator alloc(nullptr, 65536);
  ctx.allocator = &alloc;
  AudioQuantum* q = &AudioQuantum_Null;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(mic.GetQuantum(&ctx, 80, &q));
  EXPECT_EQ(mic.GetUnderruns(), 0u);
  ASSERT_TRUE(mic.GetQuantum(&ctx, 80, &q));
  EXPECT_EQ(mic.GetUnderruns(), 1u);
  AudioQuantum_Clear(&q);
  lp.Mask = kExtLoopback;
  lp.Loopback = false;
  mixer.SetParams(&lp);
  EXPECT_EQ(mic.GetUsers(), 0u);
  EXPECT_EQ(mic.QueueCapacity(), 0u);
}

// Each quantum the microphone queue gives carries its first sample's
// capture time: a shortened queue's cross-faded head is timed as its older
// samples, then as the newer ones it fades into, and what follows keeps its
// own times; a block after lost frames starts a piece of its own.
TEST_F(ExtendedIOTest, MicrophoneQueueTimesEachQuantumThroughShorteningsAndGaps) {
  tsExtIOParams lp = {kExtLoopback, false, 1, false, 1, true, 1};
  mixer.SetParams(&lp);
  tInput& mic = mixer.Microphone();
  ASSERT_EQ(mic.QueueCapacity(), 1600u);  // 50 ms at 16 kHz
  const uint64_t t0 = 7000000, ms = 1000;
  // Blocks of 10 ms, named by the capture time of their first sample.
  const uint64_t blocks[] = {0, 10, 20, 30, 40, 50, 70};
  std::vector<int16_t> block(160, 1000);
  for (uint64_t b : blocks) mic.PushQuantumData4ChannelMix(block.data(), t0 + b * ms);
  EXPECT_EQ(mic.GetOverruns(), 1u);  // at the sixth: 960 -> 640
  // The concealer's history holds the queue 60 samples behind.
  const uint64_t late = 3750;
  const uint64_t quanta[] = {0, 30, 40, 50, 70};
  tSizeClassAllocator alloc(nullptr, 65536);
  tsMixContext ctx = {0, nullptr, nullptr, 0};
  ctx.allocator = &alloc;
  AudioQuantum* q = &AudioQuantum_Null;
  for (uint64_t want : quanta) {
    ++ctx.time;
    ASSERT_TRUE(mic.GetQuantum(&ctx, 80, &q));
    uint64_t us = 0;
    ASSERT_TRUE(mic.QuantumCaptureUs(ctx.time, &us));
    EXPECT_EQ(us, t0 + want * ms - late) << "the quantum of " << want << " ms";
  }
  EXPECT_EQ(mic.GetUnderruns(), 0u);
  AudioQuantum_Clear(&q);
}

// A window the mix conceals with the queue dry opens with the samples the
// concealer held back: a mixing reader gets them at their own capture
// time, not a window earlier, and the real samples after the concealment
// keep theirs, however many windows were concealed.
TEST_F(ExtendedIOTest, AMixingReaderTimesTheSamplesAConcealedWindowCarries) {
  int g, a, b;
  for (int dry = 1; dry <= 3; ++dry) {
    SCOPED_TRACE("concealed windows: " + std::to_string(dry));
    tsChannelParams p = Params(&g, &a);
    p.Rate = 4;  // 16 kHz, as the microphone: 160 samples are 10 ms
    tExtendedInput* c = mixer.RegisterInputChannel(kTypeConsumer, &p);
    p = Params(&g, &b);
    tExtendedOutput* s = mixer.RegisterOutputChannel(kTypeSource, &p, new tSource(0));
    ASSERT_TRUE(c->IsMixActive());
    tInput& mic = mixer.Microphone();
    const uint64_t underruns = mic.GetUnderruns();
    const uint64_t t0 = 3000000 + uint64_t(dry) * 1000000;
    host.clockUs = t0;
    std::vector<int16_t> got;
    std::vector<double> timeUs;  // of each sample, from its read's time
    auto drain = [&] {
      int16_t block[2000];
      uint32_t n;
      uint64_t us = 0;
      while ((n = c->GetSamplesInt16(block, 2000, nullptr, &us)) > 0)
        for (uint32_t i = 0; i < n; ++i) {
          got.push_back(block[i]);
          timeUs.push_back(us ? double(us) + i * 62.5 : 0);
        }
    };
    // Blocks 0-3 quiet; block 4 turns loud at its sample 110, in the 60
    // samples the concealer still holds when the mix has taken the block.
    constexpr uint32_t kOnset = 4 * 160 + 110;
    for (int k = 0; k < 5; ++k) {
      std::vector<int16_t> block(160, 0);
      if (k == 4) std::fill(block.begin() + 110, block.end(), int16_t(20000));
      host.AddCapture(block);
      drain();
      Pull(160);
    }
    ASSERT_EQ(mic.GetUnderruns(), underruns);
    // The reader is late: the queue is dry for these windows.
    for (int i = 0; i < dry; ++i) Pull(160);
    ASSERT_EQ(mic.GetUnderruns(), underruns + uint64_t(dry));
    host.AddCapture(std::vector<int16_t>(160, 20000));
    drain();
    Pull(160);
    drain();

    size_t onset = 0;
    while (onset < got.size() && std::abs(got[onset]) < 5000) ++onset;
    ASSERT_LT(onset, got.size());
    EXPECT_NEAR(timeUs[onset], double(t0) + kOnset * 62.5, 100) << "the first loud sample";
    // Up to it the times run on sample by sample.
    size_t breaks = 0;
    for (size_t i = 1; i <= onset; ++i) breaks += std::fabs(timeUs[i] - timeUs[i - 1] - 62.5) > 1;
    EXPECT_EQ(breaks, 0u) << "breaks in the times before the first loud sample";
    // The last sample given is block 5's 100th: the concealer holds 60.
    ASSERT_FALSE(timeUs.empty());
    EXPECT_NEAR(timeUs.back(), double(t0) + (5 * 160 + 99) * 62.5, 100) << "the last sample";
    s->Release();
    c->Release();
  }
}

TEST_F(ExtendedIOTest, LoopbackPlaysTheMicrophoneWithoutAReader) {
  tsExtIOParams lp = {kExtLoopback, false, 1, false, 1, true, 1};
  mixer.SetParams(&lp);
  std::vector<int16_t> tone(16000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(lrint(10000 * sin(2 * M_PI * 1000 * i / 16000.0)));
  std::vector<float> out;
  for (size_t at = 0; at < tone.size(); at += 160) {
    host.AddCapture(std::vector<int16_t>(tone.begin() + at, tone.begin() + at + 160));
    auto b = Pull(160);
    out.insert(out.end(), b.begin(), b.end());
  }
  // After the start, only the 60-sample concealment delay (and one queued block).
  float worst = 0;
  for (size_t i = 3200; i < out.size(); ++i) {
    const float want = tone[i - 60 - 160] / 32767.0f;
    worst = std::max(worst, fabsf(out[i] - want));
  }
  EXPECT_LT(worst, 0.01f);
}

TEST_F(ExtendedIOTest, MicGainAndParams) {
  int16_t block[2] = {20000, -20000};
  tsExtIOParams p = {kExtMicGain, false, 1, false, 2.0f, false, 1};
  mixer.SetParams(&p);
  mixer.ApplyMicGain(block, 2);
  EXPECT_EQ(block[0], 32767);
  EXPECT_EQ(block[1], -32767);
  p = {kExtMicMute, false, 1, true, 1, false, 1};
  mixer.SetParams(&p);
  mixer.ApplyMicGain(block, 2);
  EXPECT_EQ(block[0], 0);
  tsExtIOParams got = {};
  got.Mask = 0xff;
  mixer.GetParams(&got);
  EXPECT_EQ(got.Mask, 0xffu);
  EXPECT_TRUE(got.MicMute);
  EXPECT_FLOAT_EQ(got.MicGain, 2.0f);
}

TEST(ChannelParams, MergeAndText) {
  tsChannelParams a, b;
  ChannelParams_SetDefaults(&a);
  ChannelParams_SetDefaults(&b);
  b.Mask = kChanGain;
  EXPECT_EQ(ChannelParams_Merge(&a, &b), 0u);
  b.Mask = kChanGain | kChanRate;
  b.Gain = NAN;
  b.Rate = 9;
  EXPECT_EQ(ChannelParams_Merge(&a, &b), uint32_t(kChanGain | kChanRate));
  char text[256];
  b.Mask = kChanRate | kChanMuteSpk;
  ChannelParams_ToString(&b, text, sizeof(text));
  EXPECT_STREQ(text, "Mask=257; Rate=9; MuteSpk=0");
  char tiny[8];
  ChannelParams_ToString(&b, tiny, sizeof(tiny));
  EXPECT_STREQ(tiny, "Mask=25");
}

}  // namespace
