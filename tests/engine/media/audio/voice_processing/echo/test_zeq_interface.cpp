// The outer interface and the controller: creation, messages with the mute
// interception, gain checks, module switches, playback levels, the reinit
// monitor and a full run through the synchroniser.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/media/audio/voice_processing/echo/zeq.h"
#include "engine/media/audio/voice_processing/echo/zeq_controller.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq_test;

namespace {


// A simulated microphone: device gain 0..65535, unity at 32768.
struct Device {
  uint16_t gain = 30000;
  int sets = 0;
  int available = 1;
  // Receives the canceller's log lines, because the sink below carries the same Device pointer as
  // the gain callbacks. Tests search it to see what was logged.
  std::vector<std::string> log;
};
// The pointer comes back as the first field of the access record, so the cast holds only while
// that field is the address of a Device.
uint16_t GetMic(void* u) { return static_cast<Device*>(u)->gain; }
uint16_t SetMic(void* u, uint16_t g) {
  Device* d = static_cast<Device*>(u);
  d->gain = g;
  ++d->sets;
  return g;
}
int32_t Avail(void* u) { return static_cast<Device*>(u)->available; }
int32_t SpkAvail(void*) { return 1; }
uint16_t GetSpk(void*) { return 32768; }
// Accepts a loudspeaker gain without storing it, so GetSpk goes on answering 32768 whatever was
// set.
uint16_t SetSpk(void*, uint16_t g) { return g; }
void LogWrite(void* u, const char* text) { static_cast<Device*>(u)->log.push_back(text); }

// Owns one canceller and the records it is created from. The records point into the object itself,
// so a copy would still refer to the original's device and format.
struct Fixture {
  Device device;
  ZEQ_tAllocator alloc = kAlloc;
  ZEQ_tFormat format = {16000, 16000, 0, 0};
  ZEQ_tGainAccess access = {&device, GetMic, SetMic, Avail, SpkAvail, GetSpk, SetSpk};
  ZEQ_tLogSink sink = {&device, LogWrite, 3};
  ZEQ_tReinitSwitches switches = {{1, 1, 1, 1, 1, 1}};
  // Holds addresses, not values: a test can change format or access afterwards and pass the same
  // params to ZEQ_Create for a second attempt.
  ZEQ_tCreateParams params = {&alloc, &format, &access, &sink, nullptr, nullptr, &switches, nullptr};
  ZEQ_tInstance* z = nullptr;
  explicit Fixture(int mode = 0) {
    // The mode has to be written before ZEQ_Create, which reads it through params.
    format.mode = mode;
    z = ZEQ_Create(&params);
  }
  // The destructor body runs before the members go, so the device and its log still exist while
  // the canceller is torn down.
  ~Fixture() { ZEQ_Destroy(z); }
  int32_t Mode() {
    // Starts at -1, a mode no test here sets, so a message that writes nothing shows up as a
    // mismatch.
    int32_t m = -1;
    ZEQ_SendMessage(z, ZEQ_MSG_MODE_GET, &m);
    return m;
  }
  void SetMode(int32_t mode) {
    ZEQ_tModeSet set = {mode, nullptr};
    ZEQ_SendMessage(z, ZEQ_MSG_MODE_SET, &set);
  }
  // Counts log lines that contain the text anywhere, so a prefix on the line does not matter, and
  // a line with two matches counts once.
  size_t Count(const char* text) {
    size_t n = 0;
    for (const auto& l : device.log)
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
  void Disable(int32_t module) {
    ZEQ_tModuleEnable m = {module, 0};
    ZEQ_SendMessage(z, ZEQ_MSG_MODULE_ENABLE_SET, &m);
  }
};

}  // namespace

TEST(ZeqInterface, CreationChecksTheRecord) {
  Fixture ok;
  EXPECT_NE(ok.z, nullptr);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_NONE);
  // All optional fields absent.
  Fixture bare;
  bare.params.logSink = nullptr;
  // A second canceller beside the one the fixture's constructor made. It is destroyed by hand,
  // while the fixture's destructor takes care of its own.
  ZEQ_tInstance* z = ZEQ_Create(&bare.params);
  EXPECT_NE(z, nullptr);
  ZEQ_Destroy(z);
  // One callback missing, or a rate the processor refuses.
  Fixture bad;
  bad.access.getSpkGain = nullptr;
  EXPECT_EQ(ZEQ_Create(&bad.params), nullptr);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
  // Puts the callback back, so that the capture rate is the one thing wrong with the next attempt.
  bad.access.getSpkGain = GetSpk;
  bad.format.captureRate = 44100;
  EXPECT_EQ(ZEQ_Create(&bad.params), nullptr);
  EXPECT_EQ(ZEQ_Create(nullptr), nullptr);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
  ZEQ_SendMessage(nullptr, ZEQ_MSG_RESTART, nullptr);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
}

// While the output is muted a newly set mode is intercepted, yet reading the mode returns what the
// client asked for, both during the mute and after it.
TEST(ZeqInterface, OutputMuteInterceptsModes) {
  Fixture f(1);
  ASSERT_NE(f.z, nullptr);
  uint8_t on = 1, off = 0;
  ZEQ_SendMessage(f.z, ZEQ_MSG_OUTPUT_DEVICE_MUTED, &on);
  EXPECT_EQ(f.Mode(), 1);  // the client sees its own mode
  f.SetMode(2);
  EXPECT_EQ(f.Count("ZEQ: ZEQ_MSG_MODE_SET: intercepting new mode 2"), 1u);
  EXPECT_EQ(f.Mode(), 2);
  ZEQ_SendMessage(f.z, ZEQ_MSG_OUTPUT_DEVICE_MUTED, &off);
  EXPECT_EQ(f.Mode(), 2);
  // The text holds the new and the previous state, so it matches the change from 0 to 1 and not
  // the later unmute.
  EXPECT_EQ(f.Count("ZEQ_MSG_OUTPUT_DEVICE_MUTED: 1 (was 0)"), 1u);
  // Input mute twice: logged and restarted once.
  ZEQ_SendMessage(f.z, ZEQ_MSG_INPUT_DEVICE_MUTED, &on);
  ZEQ_SendMessage(f.z, ZEQ_MSG_INPUT_DEVICE_MUTED, &on);
  EXPECT_EQ(f.Count("ZEQ_MSG_INPUT_DEVICE_MUTED"), 1u);
  // A null payload is accepted here and logged as a delay of 0.
  ZEQ_SendMessage(f.z, ZEQ_MSG_SETDELAY, nullptr);
  EXPECT_EQ(f.Count("ZEQ: ZEQ_MSG_SETDELAY: 0"), 1u);
}

TEST(ZeqInterface, GainChecksSwitchesAndRates) {
  Fixture f;
  ASSERT_NE(f.z, nullptr);
  // With the device available, 1000 is raised to 6553 while 40000 and 65535 pass unchanged. With
  // it unavailable, the same 1000 becomes 32767.
  struct {
    int available;
    uint16_t in, out;
  } cases[] = {{1, 40000, 40000}, {1, 1000, 6553}, {0, 1000, 32767}, {1, 65535, 65535}};
  for (const auto& c : cases) {
    f.device.available = c.available;
    // The message overwrites its argument with the checked gain, so each case works on a copy.
    uint16_t v = c.in;
    ZEQ_SendMessage(f.z, ZEQ_MSG_CHECK_MIC_GAIN, &v);
    EXPECT_EQ(v, c.out) << c.in;
  }
  ZEQ_tModuleEnable m = {ZEQ_MODULE_PCM_TRACING, 0};
  ZEQ_SendMessage(f.z, ZEQ_MSG_MODULE_ENABLE_SET, &m);
  // Neither 0 nor 1, so the 1 expected below must have been written by the get message.
  m.value = 7;
  ZEQ_SendMessage(f.z, ZEQ_MSG_MODULE_ENABLE_GET, &m);
  EXPECT_EQ(m.value, 1);  // applying the mode sets tracing back
  int16_t ns = 0, v0 = 0;
  ZEQ_SendMessage(f.z, ZEQ_MSG_NS_SET, &v0);
  ZEQ_SendMessage(f.z, ZEQ_MSG_NS_GET, &ns);
  EXPECT_EQ(ns, 0);
  int32_t rate = 44100, now = 0;
  ZEQ_SendMessage(f.z, ZEQ_MSG_MIC_SAMPLING_RATE_SET, &rate);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
  // The refused 44100 must leave the earlier rate in force.
  ZEQ_SendMessage(f.z, ZEQ_MSG_MIC_SAMPLING_RATE_GET, &now);
  EXPECT_EQ(now, 16000);
  float speech = 0, noise = 0;
  std::vector<int16_t> loud(160, 8000);
  // 20 blocks of 160 samples are 200 ms at 16 kHz. Both levels start at 0, so the 5 expected of
  // each has to come from the call.
  for (int i = 0; i < 20; ++i) ZEQ_PushPlayback(f.z, loud.data(), 160);
  ZEQ_GetPlaybackLevels(f.z, &speech, &noise);
  EXPECT_FLOAT_EQ(speech, 5.0f);
  EXPECT_FLOAT_EQ(noise, 5.0f);
  ZEQ_Query(f.z, 8, &now);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
}

TEST(ZeqInterface, TwoCancellersKeepTheirOwnRecords) {
  Fixture a, b;
  ASSERT_NE(a.z, nullptr);
  ASSERT_NE(b.z, nullptr);
  zeq::ZeqAecParams p;
  // Reads the whole record first, since p is uninitialised and the set below writes every field
  // back, not just the two changed here.
  ZEQ_GetParams(a.z, ZEQ_MODULE_AEC, &p, sizeof(p), 3);
  p.echoTail = 64;
  p.cngOn = 0;
  ZEQ_SetParams(a.z, ZEQ_MODULE_AEC, &p, sizeof(p), 3);
  zeq::ZeqAecParams qa, qb;
  ZEQ_GetParams(a.z, ZEQ_MODULE_AEC, &qa, sizeof(qa), 3);
  ZEQ_GetParams(b.z, ZEQ_MODULE_AEC, &qb, sizeof(qb), 3);
  EXPECT_EQ(qa.echoTail, 64);
  EXPECT_EQ(qb.echoTail, 32);
  EXPECT_EQ(qb.cngOn, 1);
  // Tails beyond 256 ms are limited to it; a wrong size is refused.
  p.echoTail = 1000;
  // The tail field is not in milliseconds: 1000 reads back as 64, and with the limit at 256 ms one
  // unit is 4 ms, which makes the default of 32 equal to 128 ms.
  ZEQ_SetParams(a.z, ZEQ_MODULE_AEC, &p, sizeof(p), 0);
  ZEQ_GetParams(a.z, ZEQ_MODULE_AEC, &qa, sizeof(qa), 0);
  EXPECT_EQ(qa.echoTail, 64);
  ZEQ_GetParams(a.z, ZEQ_MODULE_AEC, &qa, 12, 0);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
}

TEST(ZeqInterface, GainRecordsOfEachMode) {
  Fixture f;
  ASSERT_NE(f.z, nullptr);
  // Mode index → the microphone record's low level; the loudspeaker record
  // is one for all modes.
  const struct {
    int32_t mode;
    int16_t lowLevel;
  } cases[] = {{0, 5000}, {1, 5000}, {2, 3000}, {3, 3000}, {4, 18000}, {5, 18000}, {6, 3000}, {7, 5000}, {-1, 5000}};
  for (const auto& c : cases) {
    ZEQ_tAgcLevelRecord spk = {};
    ZEQ_tAgcMicRecord mic = {};
    ZEQ_tAgcRecords r = {&spk, &mic};
    // Seeds the last error with a failure, so that reading ZEQ_ERR_NONE afterwards proves the call
    // itself cleared it.
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    ZEQ_GetParams(f.z, ZEQ_MODULE_AGC, &r, int32_t(sizeof(r)), c.mode);
    EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_NONE) << c.mode;
    EXPECT_EQ(mic.lowLevel, c.lowLevel) << c.mode;
    EXPECT_EQ(mic.target, 18000) << c.mode;
    EXPECT_EQ(mic.refLevel, 10000) << c.mode;
    EXPECT_EQ(mic.clipLevel, 27000) << c.mode;
    EXPECT_EQ(mic.windowMs, 200) << c.mode;
    EXPECT_EQ(mic.maxDeviceGain, 65535) << c.mode;
    EXPECT_DOUBLE_EQ(mic.step, 124.0) << c.mode;
    EXPECT_EQ(mic.rate, 16000) << c.mode;
    EXPECT_EQ(spk.target, 16000) << c.mode;
    EXPECT_EQ(spk.refLevel, 10000) << c.mode;
    EXPECT_EQ(spk.clipLevel, 27000) << c.mode;
    EXPECT_EQ(spk.windowMs, 100) << c.mode;
    EXPECT_DOUBLE_EQ(spk.maxGain, 2.0) << c.mode;
    EXPECT_EQ(spk.rate, 16000) << c.mode;
  }
  // A wrong size or a missing record is refused.
  ZEQ_tAgcLevelRecord spk = {};
  ZEQ_tAgcMicRecord mic = {};
  ZEQ_tAgcRecords r = {&spk, &mic};
  // The size is that of the pair of pointers, not of the records behind them: 16 bytes on a 64-bit
  // build, so 8 is too short.
  ZEQ_GetParams(f.z, ZEQ_MODULE_AGC, &r, 8, 0);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
  // The record was zeroed above, so a target of 0 shows that the refused call wrote nothing.
  EXPECT_EQ(mic.target, 0);
  r.mic = nullptr;
  ZEQ_GetParams(f.z, ZEQ_MODULE_AGC, &r, int32_t(sizeof(r)), 0);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
}

// Records written through module 4 read back as written, for their own mode
// only; the rates stay; bad records and sizes are refused and change nothing.
TEST(ZeqInterface, GainRecordsRoundTrip) {
  Fixture f;
  ASSERT_NE(f.z, nullptr);
  auto get = [&](int32_t mode, ZEQ_tAgcLevelRecord* spk, ZEQ_tAgcMicRecord* mic) {
    ZEQ_tAgcRecords r = {spk, mic};
    ZEQ_GetParams(f.z, ZEQ_MODULE_AGC, &r, int32_t(sizeof(r)), mode);
    return ZEQ_GetLastError();
  };
  ZEQ_tAgcLevelRecord spk = {15000, 9000, 26000, 80, 1.5, 2.0, 8000};
  // The values differ from the defaults checked in the previous test, so a default cannot pass for
  // a successful write. The rate of 8000 is there to be ignored: 16000 is expected back.
  ZEQ_tAgcMicRecord mic = {17000, 4000, 9500, 26500, 300, 50000, 100.0, 8000};
  ZEQ_tAgcRecords in = {&spk, &mic};
  for (int32_t mode : {0, 2, 4}) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    // Gives each mode its own low level, 4000, 4002 and 4004, so a record shared between two modes
    // would be noticed.
    mic.lowLevel = int16_t(4000 + mode);
    ZEQ_SetParams(f.z, ZEQ_MODULE_AGC, &in, int32_t(sizeof(in)), mode);
    EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_NONE) << mode;
    ZEQ_tAgcLevelRecord s2 = {};
    ZEQ_tAgcMicRecord m2 = {};
    ASSERT_EQ(get(mode, &s2, &m2), ZEQ_ERR_NONE) << mode;
    EXPECT_EQ(m2.target, 17000);
    EXPECT_EQ(m2.lowLevel, 4000 + mode);
    EXPECT_EQ(m2.refLevel, 9500);
    EXPECT_EQ(m2.clipLevel, 26500);
    EXPECT_EQ(m2.windowMs, 300);
    EXPECT_EQ(m2.maxDeviceGain, 50000);
    EXPECT_DOUBLE_EQ(m2.step, 100.0);
    EXPECT_EQ(m2.rate, 16000);
    EXPECT_EQ(s2.target, 15000);
    EXPECT_EQ(s2.refLevel, 9000);
    EXPECT_EQ(s2.clipLevel, 26000);
    EXPECT_EQ(s2.windowMs, 80);
    EXPECT_DOUBLE_EQ(s2.maxGain, 1.5);
    EXPECT_DOUBLE_EQ(s2.step, 2.0);
    EXPECT_EQ(s2.rate, 16000);
  }
  // Modes with sets of their own keep theirs.
  ZEQ_tAgcLevelRecord s3 = {};
  ZEQ_tAgcMicRecord m3 = {};
  // Mode 4 was just given a low level of 4004; mode 5, which starts with the same 18000, must not
  // have followed it. Modes 2 and 3 are compared in the same way.
  ASSERT_EQ(get(5, &s3, &m3), ZEQ_ERR_NONE);
  EXPECT_EQ(m3.lowLevel, 18000);
  EXPECT_EQ(m3.target, 18000);
  ASSERT_EQ(get(3, &s3, &m3), ZEQ_ERR_NONE);
  EXPECT_EQ(m3.lowLevel, 3000);

  // Each row breaks one thing and keeps the other columns valid. The window of 60001 ms is one
  // past the minute.
  struct Bad {
    const char* name;
    int32_t size;
    bool nullMic;
    int32_t micWindow;
    double speakerGain;
  } bad[] = {{"short record", 8, false, 200, 2.0},
             {"no microphone record", int32_t(sizeof(in)), true, 200, 2.0},
             {"zero window", int32_t(sizeof(in)), false, 0, 2.0},
             {"window over a minute", int32_t(sizeof(in)), false, 60001, 2.0},
             {"negative gain", int32_t(sizeof(in)), false, 200, -1.0}};
  for (const Bad& b : bad) {
    ZEQ_tAgcLevelRecord bs = {16000, 10000, 27000, 100, b.speakerGain, 1.0, 0};
    // The ones differ from the stored target of 17000 and window of 300, so even a partly applied
    // record would show in the read back.
    ZEQ_tAgcMicRecord bm = {1, 1, 1, 1, b.micWindow, 1, 1.0, 0};
    ZEQ_tAgcRecords r = {&bs, b.nullMic ? nullptr : &bm};
    // Cleared first, so the error expected below must come from this very call.
    ZEQ_SetLastError(ZEQ_ERR_NONE);
    ZEQ_SetParams(f.z, ZEQ_MODULE_AGC, &r, b.size, 0);
    EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT) << b.name;
    ZEQ_tAgcLevelRecord s2 = {};
    ZEQ_tAgcMicRecord m2 = {};
    ASSERT_EQ(get(0, &s2, &m2), ZEQ_ERR_NONE);
    EXPECT_EQ(m2.target, 17000) << b.name;
    EXPECT_EQ(m2.windowMs, 300) << b.name;
    EXPECT_DOUBLE_EQ(s2.maxGain, 1.5) << b.name;
  }
}

TEST(ZeqReinitMonitor, RulesFire) {
  // The gains are judged against the 30000 given at creation: a change of 60 is tolerated and 61
  // resets the gain. The processor is reinitialised for it only when the filter had converged.
  struct Case {
    const char* name;
    bool gainChanged;
    uint16_t gain;
    bool resync, converged;
    int steps;
    int16_t micPeak, residual;
    int32_t kind;
    bool resetGain;
  } cases[] = {
      {"gain +60", true, 30060, false, true, 1, 0, 0, 0, false},
      {"gain +61, converged", true, 30061, false, true, 1, 0, 0, 1, true},
      {"gain +61, not converged", true, 30061, false, false, 1, 0, 0, 0, true},
      {"resync", false, 30000, true, false, 1, 0, 0, 1, false},
      // The far-end pause rule counts the samples of each step.
      {"far end paused 2.2 s", false, 30000, false, true, 1100, 1000, 400, 3, false},
      {"far end paused, residual low", false, 30000, false, true, 1100, 1000, 100, 0, false},
  };
  const int16_t on[6] = {1, 1, 1, 1, 1, 1};
  for (const Case& c : cases) {
    const zeq::ZeqReinitSetup setup = {&kAlloc, on, nullptr, 30000};
    zeq::ZeqReinit* m = zeq::ZeqReinit_Create(&setup);
    ASSERT_NE(m, nullptr);
    zeq::ZeqReinitOutput out = {};
    int32_t kind = 0;
    bool reset = false;
    for (int i = 0; i < c.steps; ++i) {
      // The order of the flags differs from that in Case: here converged comes first, then
      // gainChanged, then resync. All three are bool, so a swap would compile silently.
      zeq::ZeqReinitInput in = {true, c.gain, c.converged, c.gainChanged, c.resync, c.micPeak, c.residual, 32};
      // Only the cases with many steps stand for a far-end pause, so the pause rule stays out of
      // the single-step ones.
      in.farMostlySilent = c.steps > 1;
      zeq::ZeqReinit_Check(m, &in, &out);
      // Keeps the last kind that fired, and the next line latches a gain reset, so a rule that
      // fires midway through 1100 steps is not lost. A kind of 0 means none fired.
      if (out.reinitProcessor) kind = out.kind;
      reset = reset || out.resetGain;
    }
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(reset, c.resetGain) << c.name;
    zeq::ZeqReinit_Destroy(m);
  }
}

TEST(ZeqReinitMonitor, KeepsItsSwitchesAndRefusesNullArguments) {
  // The pattern reads differently backwards, so switches returned in the wrong order would be
  // caught. Counted from one, the fifth is off.
  const int16_t switches[6] = {1, 0, 1, 0, 0, 1};
  const zeq::ZeqReinitSetup setup = {&kAlloc, switches, nullptr, 100};
  zeq::ZeqReinit* m = zeq::ZeqReinit_Create(&setup);
  ASSERT_NE(m, nullptr);
  int16_t got[6] = {};
  zeq::ZeqReinit_GetSwitches(m, got);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], switches[i]) << i;
  // Switch 5 off: a long far-end pause never reinitialises.
  zeq::ZeqReinitInput in = {true, 100, true, false, false, 1000, 400, 32};
  zeq::ZeqReinitOutput out = {};
  for (int i = 0; i < 2000; ++i) {
    zeq::ZeqReinit_Check(m, &in, &out);
    ASSERT_FALSE(out.reinitProcessor) << i;
  }
  // With its switch off the pause is not even counted, rather than counted and ignored.
  EXPECT_EQ(m->pause, 0);
  zeq::ZeqReinit_Check(m, nullptr, &out);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
  zeq::ZeqReinit_Destroy(m);
  const zeq::ZeqReinitSetup noAlloc = {nullptr, switches, nullptr, 0};
  EXPECT_EQ(zeq::ZeqReinit_Create(&noAlloc), nullptr);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
  EXPECT_EQ(zeq::ZeqReinit_Create(nullptr), nullptr);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
}

TEST(ZeqInterface, FullPathCancelsEchoBehindTheSynchroniser) {
  // The card delay is reported; the echo comes 120 ms after a block was
  // pushed, through a 150 ms room.
  Fixture f;
  ASSERT_NE(f.z, nullptr);
  // A gain change would alter the output energy and so distort the echo reduction measured below.
  f.Disable(ZEQ_MODULE_AGC);
  const size_t n = 12 * 16000;
  const auto farF = Talker(n, 16000, 3000, 17);
  const auto far = ToInt16(farF);
  // The 1920 samples are the 120 ms of delay at 16 kHz.
  const auto echo = Convolve(farF, RoomResponse(16000, 150, 1920, 0.25, 3));
  auto mic = ToInt16(echo);
  // Processing overwrites mic in place, so the input is kept aside for the energy ratio.
  const auto micIn = mic;
  for (size_t i = 0; i + 160 <= n; i += 160) {
    // Each far-end block is pushed before the capture block of the same index. The reported delay
    // of 110 ms is 10 ms less than the delay in the room response, and the skew is 0.
    ZEQ_PushPlayback(f.z, far.data() + i, 160);
    ZEQ_ProcessCapture(f.z, mic.data() + i, 160, 110, 0);
  }
  std::vector<double> erle;
  for (size_t s = 0; s < 12; ++s) erle.push_back(Db(Energy(micIn, s * 16000, (s + 1) * 16000) / Energy(mic, s * 16000, (s + 1) * 16000)));
  printf("ERLE through the interface:");
  for (double e : erle) printf(" %.1f", e);
  printf("\n");
  // The first three seconds are left for the filter to converge. From then on 30 dB means that at
  // most a thousandth of the echo energy remains in any second.
  for (size_t s = 3; s < 12; ++s) EXPECT_GE(erle[s], 30.0) << s;
}
