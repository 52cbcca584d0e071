// Mixing core: the time axis, links and their ramps, shortcuts, shared
// mixes, fractional conversion, deferred removal and worker hand-off.

#include <gtest/gtest.h>

#include <thread>

#include "tests/engine/media/audio/mixer/mix_fakes.h"
#include "tests/engine/media/audio/signal_analysis.h"

using namespace mix_test;

namespace {

// The fixture runs a core without a worker on windows of 80 ticks. Its axis is already anchored at
// 1000 when a test body starts, so the first Window() call closes the first window. Outputs keep
// what they are delivered in order, so an output added before that call has window n at index n -
// 1.
class MixCoreTest : public ::testing::Test {
 protected:
  tMixEnv env;  // first: outlives the quanta the fakes keep
  tAudioMixCore core{nullptr, 80};
  uint64_t now = 1000;

  void SetUp() override { Push(1000); }  // anchors the axis
  bool Push(uint64_t t) {
    now = t;
    tsMixContext ctx = env.Context(t);
    return core.PushQuantum(&ctx);
  }
  // A step of exactly 80 closes one window and leaves no remainder, so each call gives each output
  // one delivery.
  void Window() { Push(now + 80); }
  // Registers every input and output and links each input to each output.
  void Wire(std::initializer_list<tFakeInput*> ins, std::initializer_list<tFakeOutput*> outs) {
    for (tFakeInput* i : ins) core.AddInput(i);
    for (tFakeOutput* o : outs) core.AddOutput(o);
    // Links come after both ends are registered but before a window has run with them, so they
    // start at unity with no ramp.
    for (tFakeOutput* o : outs)
      for (tFakeInput* i : ins) core.SetLink(i, o, nullptr);
  }
};

// Uses a core of its own, since the fixture's is already anchored. The end of the last window is
// the reference: 1079 is 79 past 1000 and closes nothing, while 1250 is 170 past 1080, closes two
// windows and carries 10 over.
TEST_F(MixCoreTest, TimeAxisAnchorsCatchesUpAndResyncs) {
  tAudioMixCore fresh(nullptr, 80);
  tFakeInput in(9, 0.1f);
  tFakeOutput out(9);
  fresh.AddInput(&in);
  fresh.AddOutput(&out);
  fresh.SetLink(&in, &out, nullptr);
  struct Step {
    uint64_t time;
    bool result;
    std::vector<uint64_t> windowEnds;  // deliveries of this push
  };
  const Step steps[] = {
      {1000, true, {}},           {1079, false, {}},          {1080, true, {1080}},
      {1250, true, {1160, 1240}}, {1640, true, {}},           // 1240 + 400: resync
      {2039, true, {1720, 1800, 1880, 1960}},                 // 1640 + 399
      {1500, true, {}},                                       // back in time: resync
      {1580, true, {1580}},
  };
  for (const Step& s : steps) {
    size_t before = out.times.size();
    tsMixContext ctx = env.Context(s.time);
    // False means only that less than a window has passed. The anchoring push and both resyncs
    // return true though they deliver nothing.
    EXPECT_EQ(fresh.PushQuantum(&ctx), s.result) << s.time;
    std::vector<uint64_t> got(out.times.begin() + before, out.times.end());
    EXPECT_EQ(got, s.windowEnds) << s.time;
  }
  // 1 + 2 + 4 + 1 windows: the input is asked once per window, and not for time skipped by a
  // resync.
  EXPECT_EQ(in.calls, 8);
}

TEST_F(MixCoreTest, UnlinkedOutputsShareOneSilentQuantumPerRate) {
  tFakeOutput a(4), b(4), c(9);
  core.AddOutput(&a);
  core.AddOutput(&b);
  core.AddOutput(&c);
  Window();
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(a.got[0], b.got[0]);
  EXPECT_NE(a.got[0], c.got[0]);
  // A window is 10 ms, so 80 ticks are 160 samples at 16 kHz and 480 at 48 kHz. The differing
  // counts are why c cannot share the quantum of a and b.
  EXPECT_EQ(a.got[0]->count, 160u);
  EXPECT_EQ(c.got[0]->count, 480u);
  ASSERT_NE(a.got[0]->int16Samples, nullptr);
  for (uint64_t i = 0; i < 160; ++i) ASSERT_EQ(a.got[0]->int16Samples[i], 0);
}

TEST_F(MixCoreTest, OneUnityLinkDeliversTheInputsOwnQuantumWithoutLimiting) {
  tFakeInput in(9, 1.0f);
  in.context = 77;
  tFakeOutput out(9);
  uint64_t refsAtDelivery = 0;
  // The count is read inside the delivery, while the core's nodes still hold their references; the
  // fake has stored its copy by then.
  out.onDeliver = [&] { refsAtDelivery = out.got.back()->refCount; };
  core.AddInput(&in);
  core.AddOutput(&out);
  core.SetLink(&in, &out, nullptr);  // ends not live yet: unity at once
  EXPECT_EQ(core.GetLinkState(&in, &out), 1);
  Window();
  ASSERT_EQ(out.got.size(), 1u);
  EXPECT_GE(refsAtDelivery, 3u);  // input node, output node, the fake's copy
  // Exactly full scale: the soft limiter would have lowered it, as it does to the sum in the next
  // test.
  EXPECT_EQ(out.Samples(0)[100], 1.0f);
  EXPECT_EQ(out.lastContexts, std::vector<uint64_t>{77});
}

TEST_F(MixCoreTest, TwoFullScaleInputsAreSoftLimited) {
  tFakeInput a(4, 1.0f), b(4, 1.0f);
  tFakeOutput out(4);
  Wire({&a, &b}, {&out});
  Window();
  ASSERT_EQ(out.got.size(), 1u);
  // The plain sum is 2.0, held below full scale. The second window's sum of 0.1 comes out nearly
  // unchanged, so quiet mixes stay close to linear.
  EXPECT_NEAR(out.Samples(0)[0], 0.878f, 0.002f);
  a.level = b.level = 0.05f;
  Window();
  EXPECT_NEAR(out.Samples(1)[0], 0.0998f, 0.0005f);
}

TEST_F(MixCoreTest, OutputsHearingTheSameMixShareItUntilAGainDiffers) {
  tFakeInput a(4, 0.2f), b(4, 0.3f);
  tFakeOutput x(4), y(4);
  Wire({&a, &b}, {&x, &y});
  Window();
  Window();
  // Sharing is tested by pointer: both outputs get the very same quantum, not equal copies.
  EXPECT_EQ(x.got[0], y.got[0]);
  EXPECT_EQ(x.got[1], y.got[1]);
  tsMixLinkParams half = {kMixLinkGain, 0, 0.5f};
  core.SetLink(&b, &y, &half);
  Window();  // y ramps on its own
  Window();  // and then mixes on its own at 0.5
  EXPECT_NE(x.got[2], y.got[2]);
  EXPECT_NE(x.got[3], y.got[3]);
  std::vector<float> ys = y.Samples(3), xs = x.Samples(3);
  // Before limiting, x hears 0.2 + 0.3 = 0.5 and y hears 0.2 + 0.15 = 0.35.
  EXPECT_LT(ys[10], xs[10]);
}

TEST_F(MixCoreTest, LinkRampsFadeInGainChangesAndFadeOut) {
  tFakeInput in(4, 0.5f);
  tFakeOutput out(4);
  core.AddInput(&in);
  core.AddOutput(&out);
  // Without this window the link would start at unity with no ramp. It also takes index 0, so the
  // fade-in is at index 1.
  Window();  // both ends live now
  core.SetLink(&in, &out, nullptr);
  EXPECT_EQ(core.GetLinkState(&in, &out), 3);
  Window();
  std::vector<float> s = out.Samples(1);
  EXPECT_FLOAT_EQ(s[0], 0.0f);
  EXPECT_NEAR(s[80], 0.25f, 1e-6);
  // The ramp moves 1/160 of the change per sample and ends one step short, so the next window
  // starts exactly on the target without a jump.
  EXPECT_NEAR(s[159], 0.5f * 159 / 160, 1e-6);
  Window();
  EXPECT_FLOAT_EQ(out.Samples(2)[0], 0.5f);

  tsMixLinkParams half = {kMixLinkGain, 9, 0.5f};
  core.SetLink(&in, &out, &half);
  Window();
  s = out.Samples(3);
  EXPECT_FLOAT_EQ(s[0], 0.5f);
  // Halfway from gain 1 to 0.5 is 0.75, applied to the input's 0.5.
  EXPECT_NEAR(s[80], 0.5f * 0.75f, 1e-6);
  Window();
  EXPECT_FLOAT_EQ(out.Samples(4)[5], 0.25f);
  // Setting the gain the link already has starts no new ramp: the state is the steady 2.
  core.SetLink(&in, &out, &half);
  EXPECT_EQ(core.GetLinkState(&in, &out), 2);
  tsMixLinkParams got;
  ASSERT_TRUE(core.GetLink(&in, &out, &got));
  EXPECT_EQ(got.value, 9u);

  ASSERT_TRUE(core.Unlink(&in, &out, true));
  // An unlinked pair is gone for GetLink at once, but the link lives on in state 4 for the window
  // that fades it out, and then reads -1.
  EXPECT_FALSE(core.GetLink(&in, &out, nullptr));
  EXPECT_EQ(core.GetLinkState(&in, &out), 4);
  Window();
  s = out.Samples(5);
  EXPECT_FLOAT_EQ(s[0], 0.25f);
  EXPECT_NEAR(s[80], 0.125f, 1e-6);
  EXPECT_EQ(core.GetLinkState(&in, &out), -1);
  Window();
  // Silence comes as int16 samples, so it is read from that field.
  EXPECT_EQ(out.got[6]->int16Samples[3], 0);  // silence after the fade
}

TEST_F(MixCoreTest, GainsNearZeroOrOneCountAsSilentOrUnity) {
  tFakeInput in(4, 0.5f);
  tFakeOutput out(4);
  core.AddInput(&in);
  core.AddOutput(&out);
  core.SetLink(&in, &out, nullptr);
  struct Case {
    uint64_t flags;
    float gain;
    int state;
  };
  // Mute wins over a gain, and without the gain flag the gain field is ignored: the last case has
  // 0.3 and is still unity.
  for (const Case& c : {Case{kMixLinkGain, 0.00001f, 0}, Case{kMixLinkGain, 1.00001f, 1}, Case{kMixLinkGain, 0.3f, 2},
                        Case{kMixLinkMute | kMixLinkGain, 0.3f, 0}, Case{0, 0.3f, 1}}) {
    tsMixLinkParams p = {c.flags, 0, c.gain};
    core.SetLink(&in, &out, &p);  // ends not live: steady state at once
    EXPECT_EQ(core.GetLinkState(&in, &out), c.state) << c.gain;
  }
}

TEST_F(MixCoreTest, RemovalDuringAWindowIsDeferredAndDuplicatesAreOneNode) {
  tFakeInput in(4, 0.5f);
  tFakeOutput out(4);
  EXPECT_TRUE(core.AddInput(&in));
  EXPECT_TRUE(core.AddInput(&in));
  EXPECT_EQ(core.GetInputCount(), 1u);
  core.AddOutput(&out);
  core.SetLink(&in, &out, nullptr);
  bool removed = false;
  out.onDeliver = [&] {
    // Without this guard the second window's delivery would try again and expect a count of 1,
    // when it is 0 by then.
    if (!removed) {
      removed = core.RemoveInput(&in);
      EXPECT_EQ(core.GetInputCount(), 1u);
    }
  };
  Window();
  EXPECT_TRUE(removed);
  // One removal is enough though the input was added twice. The output still gets its second
  // window, without the input being asked.
  EXPECT_EQ(core.GetInputCount(), 0u);
  EXPECT_FALSE(core.RemoveInput(&in));
  Window();
  EXPECT_EQ(in.calls, 1);
  EXPECT_EQ(out.got.size(), 2u);
}

TEST_F(MixCoreTest, InputWithoutRateIsNotMixed) {
  tFakeInput a(0, 0.5f), b(4, 0.25f);
  tFakeOutput out(4);
  Wire({&a, &b}, {&out});
  Window();
  // Had a been mixed in, the level would be near 0.75.
  EXPECT_FLOAT_EQ(out.Samples(0)[7], 0.25f);  // only b, through the one-link path
}

TEST_F(MixCoreTest, FractionalConversionKeepsTheStreamContinuous) {
  // 11025 Hz input into a 16 kHz output: 110.25 samples per window.
  struct tVarying : tFakeInput {
    using tFakeInput::tFakeInput;
    uint64_t windows = 0;
    bool GetQuantum(const tsMixContext* ctx, uint64_t, AudioQuantum** slot) override {
      // The difference of two rounded-down totals spreads the quarter sample: 110, 110, 110, 111,
      // then again. Rounding each window alone would lose one sample in four windows.
      uint64_t n = (windows + 1) * 11025 / 100 - windows * 11025 / 100;
      ++windows;
      float* f = AudioQuantum_AllocFloatSamples(slot, ctx, 3, n);
      for (uint64_t i = 0; i < n; ++i) f[i] = float(0.5 * sin(2 * audio_test::kPi * 1000 * double(position++) / 11025));
      return true;
    }
  } varying(3, 0);
  tFakeOutput out(4);
  core.AddInput(&varying);
  core.AddOutput(&out);
  core.SetLink(&varying, &out, nullptr);
  std::vector<float> stream;
  for (int w = 0; w < 200; ++w) {
    Window();
    std::vector<float> s = out.Samples(out.got.size() - 1);
    stream.insert(stream.end(), s.begin(), s.end());
    // The samples are already copied into the stream, so the quantum need not be held for all 200
    // windows. The emptied entry stays, and the index goes on counting.
    AudioQuantum_Clear(&out.got.back());
  }
  EXPECT_NEAR(double(stream.size()), 200 * 160.0, 2);
  std::vector<double> p = audio_test::PowerSpectrum(stream.data() + 4096, 16384);
  // 1000 Hz falls exactly on bin 1024. A click or gap at the window joins would spread power into
  // the other bins and lower the ratio.
  EXPECT_GE(audio_test::ToneToRestDb(p, size_t(lrint(1000.0 * 16384 / 16000)), 10, 1, p.size()), 60.0);
}

// Runs every posted task at once, or on a thread of its own.
class tTestWorker : public tiMixWorker {
 public:
  explicit tTestWorker(bool threaded) : threaded(threaded) {}
  ~tTestWorker() {
    // Destroying a std::thread that is still joinable ends the process, so each one is joined
    // first.
    for (std::thread& t : threads) t.join();
  }
  void Post(tMixTask* task, int) override {
    ++posts;
    if (threaded) threads.emplace_back([task] { task->Run(); });
    else task->Run();
  }
  bool threaded;
  int posts = 0;
  std::vector<std::thread> threads;
};

TEST(MixCoreWorker, ManyOutputsGetConversionsOneWindowLate) {
  for (bool threaded : {false, true}) {
    tMixEnv env;
    tTestWorker worker(threaded);
    std::vector<std::unique_ptr<tFakeOutput>> outs;
    tFakeInput in(4, 0);
    in.fill = [](uint64_t i) { return float(i / 160) * 0.01f; };  // window number, as a level
    {
      // The inner scope destroys the core before the worker, the outputs and the input it points
      // to.
      tAudioMixCore core(&worker, 80);
      core.AddInput(&in);
      for (int i = 0; i < 4; ++i) {
        outs.emplace_back(new tFakeOutput(9));
        core.AddOutput(outs.back().get());
        core.SetLink(&in, outs.back().get(), nullptr);
      }
      // Seven pushes: the one at 0 anchors the axis and the other six close a window each.
      for (uint64_t t = 0; t <= 80 * 6; t += 80) {
        tsMixContext ctx = env.Context(t);
        core.PushQuantum(&ctx);
      }
    }
    EXPECT_GT(worker.posts, 0);
    // Window 1 (first with four active outputs known) posts; from then on
    // each output hears the previous window's input.
    const tFakeOutput& o = *outs[0];
    ASSERT_EQ(o.got.size(), 6u);
    // Index 5 is the sixth window, in which the input makes 0.05; 0.04 is the level of the window
    // before. The tolerance is a tenth of the step between levels, so the two can't be confused.
    EXPECT_NEAR(o.Samples(5)[200], 0.04f, 1e-3) << threaded;
    outs.clear();
  }
}

}  // namespace
