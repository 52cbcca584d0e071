// What the canceller shows of itself: the state queries, the automatic mode
// statistics, the state log's lines and the synchroniser's CSV trace.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/media/audio/voice_processing/echo/zeq.h"
#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "engine/media/audio/voice_processing/echo/zeq_auto_mode.h"
#include "engine/media/audio/voice_processing/echo/zeq_state_log.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq_test;

namespace {

// Shared memory of the callbacks below, handed to each as its user pointer. Logs, trace rows and
// flags only pile up here for the tests to read; gain alone flows back into the canceller.
struct Sinks {
  uint16_t gain = 30000;
  std::vector<std::string> log, stateLog, rows;
  std::vector<int32_t> flags;  // flag of every sample-trace call
};
uint16_t GetMic(void* u) { return static_cast<Sinks*>(u)->gain; }
// Stores the gain and returns it as the value applied, so the next GetMic call reports what was
// last set here.
uint16_t SetMic(void* u, uint16_t g) { return static_cast<Sinks*>(u)->gain = g; }
int32_t Avail(void*) { return 1; }
uint16_t GetSpk(void*) { return 32768; }
uint16_t SetSpk(void*, uint16_t g) { return g; }
void Log(void* u, const char* t) { static_cast<Sinks*>(u)->log.push_back(t); }
void StateLog(void* u, const char* t) { static_cast<Sinks*>(u)->stateLog.push_back(t); }
// Splits the trace calls by flag. Under 0x1000 the data is text of count characters, so the string
// is built from the length and needs no terminator. For other flags only the flag is kept and the
// data is not read.
void Trace(void* u, const void* data, int32_t count, int32_t flag) {
  Sinks* s = static_cast<Sinks*>(u);
  if (flag == 0x1000)
    s->rows.push_back(std::string(static_cast<const char*>(data), size_t(count)));
  else
    s->flags.push_back(flag);
}

// A canceller with its callbacks wired to one Sinks. The records hold the addresses of their
// sibling members, so an object must stay where it was built, and params comes after the records
// it points to. Creation can leave z null, which the tests assert against before using it.
struct Canceller {
  Sinks sinks;
  ZEQ_tAllocator alloc = kAlloc;
  ZEQ_tFormat format = {16000, 16000, 0, 0};
  ZEQ_tGainAccess access = {&sinks, GetMic, SetMic, Avail, Avail, GetSpk, SetSpk};
  ZEQ_tLogSink log = {&sinks, Log, 3};
  ZEQ_tLogSink stateLog = {&sinks, StateLog, 3};
  ZEQ_tPcmTrace trace = {0x1000, &sinks, Trace};
  ZEQ_tReinitSwitches switches = {{1, 1, 1, 1, 1, 1}};
  ZEQ_tCreateParams params = {&alloc, &format, &access, &log, &stateLog, &trace, &switches, nullptr};
  ZEQ_tInstance* z = nullptr;
  // Mode and trace flags are written before ZEQ_Create, which reaches both records through params.
  explicit Canceller(int mode = 0, int32_t traceFlags = 0x1000) {
    format.mode = mode;
    trace.flags = traceFlags;
    z = ZEQ_Create(&params);
  }
  // The destructor body runs before the members are destroyed, so the sinks are still alive for
  // whatever ZEQ_Destroy writes.
  ~Canceller() { ZEQ_Destroy(z); }
  void SetMode(int32_t mode) {
    ZEQ_tModeSet set = {mode, nullptr};
    ZEQ_SendMessage(z, ZEQ_MSG_MODE_SET, &set);
  }
  // Counts the rows that begin with prefix; a row shorter than prefix never matches. A prefix that
  // ends in the newline, such as "m;160;500\n", matches the whole row.
  size_t Rows(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& r : sinks.rows)
      if (r.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }
  // A substring search over everything collected since creation, so true means the text appeared
  // at some time, not that it came last.
  bool Logged(const std::vector<std::string>& lines, const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST(ZeqQueries, AutoModeGainRecordsAndTheCombinedRecord) {
  Canceller c(2);
  ASSERT_NE(c.z, nullptr);
  ZEQ_tAutoModeState a = {};
  ZEQ_Query(c.z, 5, &a);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_NONE);
  // The window is five seconds of samples: 5 x 16000 = 80000.
  EXPECT_EQ(a.window, 5 * 16000);
  EXPECT_EQ(a.modeCode, 1);
  EXPECT_EQ(a.answer, 2);

  ZEQ_tAgcLevelRecord spk = {};
  ZEQ_tAgcMicRecord mic = {};
  // The record holds only pointers: query 4 fills spk and mic through it, and the combined query
  // further down uses the same pair.
  ZEQ_tAgcRecords agc = {&spk, &mic};
  ZEQ_Query(c.z, 4, &agc);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_NONE);
  EXPECT_EQ(mic.target, 18000);
  EXPECT_EQ(mic.lowLevel, 3000);  // modes 2, 3 and 6
  EXPECT_EQ(mic.rate, 16000);
  EXPECT_EQ(spk.windowMs, 100);
  EXPECT_DOUBLE_EQ(spk.maxGain, 2.0);
  EXPECT_EQ(spk.rate, 16000);
  c.SetMode(4);
  ZEQ_Query(c.z, 4, &agc);
  // In mode 4 the low level equals the target of 18000, where mode 2 had 3000.
  EXPECT_EQ(mic.lowLevel, 18000);
  ZEQ_Query(c.z, 5, &a);
  EXPECT_EQ(a.modeCode, 3);
  EXPECT_EQ(a.answer, 0);

  // The combined record fills every part; a missing part is reported and
  // the others are still filled.
  ZEQ_tFormat format = {};
  zeq::ZeqAecParams params = {};
  int16_t switches[6] = {};
  ZEQ_tLevels levels = {};
  // Starts at a value the query must replace, so the check for 0x1000 cannot pass on an untouched
  // variable.
  int16_t traceFlags = -1;
  ZEQ_tState all = {&format, &params, &a, switches, &levels, &traceFlags, &agc};
  ZEQ_Query(c.z, 0, &all);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_NONE);
  EXPECT_EQ(format.mode, 4);
  EXPECT_EQ(format.captureRate, 16000);
  EXPECT_EQ(switches[5], 1);
  EXPECT_EQ(traceFlags, 0x1000);
  EXPECT_GT(params.echoTail, 0);
  all.autoMode = nullptr;
  // Spoils the mode left by the previous query; reading 4 again proves that the format was filled
  // although the call reports an error.
  format.mode = -1;
  ZEQ_Query(c.z, 0, &all);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
  EXPECT_EQ(format.mode, 4);
  ZEQ_tAgcRecords half = {&spk, nullptr};
  ZEQ_Query(c.z, 4, &half);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
}

TEST(ZeqAutoMode, AnswersTheModeSetAndCountsWindows) {
  zeq::tZeqAutoMode* u = zeq::ZeqAuto_Create(&kAlloc, 0, 320);
  ASSERT_NE(u, nullptr);
  // The figures of one block; its 32 is what each block adds to the total and what the window
  // arithmetic below counts in.
  zeq::ZeqAutoFigures quiet = {100, 10000, 0, 0, 32, 1, 0, 0, 100, 0};
  // Modes 1 to 3 are answered with themselves, the other modes tried here with 0.
  struct {
    int32_t mode, answer;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {5, 0}, {7, 0}};
  for (const auto& k : cases) {
    zeq::ZeqAuto_SetMode(u, k.mode);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zeq::ZeqAuto_Decide(u, quiet), k.answer) << k.mode;
  }
  // Mode 2 (code 1): a weak microphone against a strong reference is an
  // event of the first counter; a block without reference counts nothing.
  zeq::ZeqAuto_Reinit(u, 2, 320);
  zeq::ZeqAutoFigures noRef = quiet;
  noRef.refAboveFloor = 0;
  zeq::ZeqAuto_Decide(u, noRef);
  ZEQ_tAutoModeState s = {};
  zeq::ZeqAuto_GetState(u, &s);
  EXPECT_EQ(s.blocks, 0);
  // Just the one block since the reinit: the eighteen decisions of the loop above are forgotten,
  // and a block without reference still adds its 32 to the total.
  EXPECT_EQ(s.total, 32);
  for (int i = 0; i < 10; ++i) zeq::ZeqAuto_Decide(u, quiet);
  zeq::ZeqAuto_GetState(u, &s);
  EXPECT_EQ(s.blocks, 10);
  EXPECT_EQ(s.events[0], 10);
  EXPECT_GT(s.smoothed, -1e-12);
  EXPECT_LT(s.smoothed, 1e-12);  // no microphone activity: stays 0
  zeq::ZeqAuto_Decide(u, quiet);  // 32 x 10 = 320 does not exceed the window: counted
  zeq::ZeqAuto_Decide(u, quiet);  // 32 x 11 exceeds it: the window ends
  zeq::ZeqAuto_GetState(u, &s);
  // The call that ends the window is not counted in the next one, so the counters read 0 and the
  // finished window shows only in stats. Its first share is 1.0 because every counted block was an
  // event of the first counter.
  EXPECT_EQ(s.blocks, 0);
  EXPECT_EQ(s.events[0], 0);
  EXPECT_DOUBLE_EQ(s.stats[0], 1.0);
  EXPECT_DOUBLE_EQ(s.stats[2], 0.0);
  zeq::ZeqAuto_Destroy(u);
  EXPECT_EQ(zeq::ZeqAuto_Create(nullptr, 0, 1), nullptr);
  EXPECT_EQ(ZEQ_GetLastError(), ZEQ_ERR_BAD_ARGUMENT);
}

TEST(ZeqStateLog, LinesLevelsAndModules) {
  Sinks s;
  ZEQ_tLogSink sink = {&s, Log, 2};
  int32_t now = 640;
  // The lambda captures nothing, so it converts to a plain function pointer and reads the time
  // through its context. The time stays at 640, which fixes the start of each expected line.
  auto clock = [](void* c) { return *static_cast<int32_t*>(c); };
  zeq::ZeqStateLog* log = zeq::ZeqStateLog_Create(&kAlloc, &sink, &now, clock);
  ASSERT_NE(log, nullptr);
  // An entry is written when its level is not above its module's. All modules start at the sink's
  // level 2, so the entries of level 2 and 1 pass and the one of level 3 waits until its module is
  // raised.
  zeq::ZeqStateLogEntry* text = ZeqStateLog_AddEntry(log, ZEQ_MODULE_GEN, 2, "Msg:", zeq::kStateText);
  zeq::ZeqStateLogEntry* number = ZeqStateLog_AddEntry(log, ZEQ_MODULE_AEC, 3, "Mode:", zeq::kStateInt);
  zeq::ZeqStateLogEntry* real = ZeqStateLog_AddEntry(log, ZEQ_MODULE_AGC, 1, "Gain", zeq::kStateFloat);
  zeq::ZeqStateLog_WriteText(log, text, "hello");
  zeq::ZeqStateLog_Write(log, number, 5);  // level 3 above the module's 2
  zeq::ZeqStateLog_WriteFloat(log, real, 0.5);
  ASSERT_EQ(s.log.size(), 2u);
  EXPECT_EQ(s.log[0], "640\tZEQ_MODULE_GEN\tMsg:\thello");
  EXPECT_EQ(s.log[1], "640\tZEQ_MODULE_AGC\tGain\t0.500000");
  ZeqStateLog_SetLevel(log, 3, ZEQ_MODULE_AEC);
  zeq::ZeqStateLog_Write(log, number, 5);
  EXPECT_EQ(s.log.back(), "640\tZEQ_MODULE_AEC\tMode:\t5");
  ZeqStateLog_SetLevel(log, 0, 9);  // ignored
  ZeqStateLog_SetLevel(log, 0, ZEQ_MODULE_FULL);
  const size_t before = s.log.size();
  // With every module at 0, even an entry of level 1 is above the limit. The calls up to the null
  // log must add no line.
  zeq::ZeqStateLog_Write(log, number, 6);
  zeq::ZeqStateLog_WriteText(log, text, "x");
  zeq::ZeqStateLog_WriteText(log, number, "wrong kind");
  zeq::ZeqStateLog_WriteText(nullptr, text, "no log");
  EXPECT_EQ(s.log.size(), before);
  ZeqStateLog_RemoveEntry(log, text);
  ZeqStateLog_RemoveEntry(log, number);
  ZeqStateLog_RemoveEntry(log, real);
  zeq::ZeqStateLog_Destroy(log);
  // Without time source and module name a line is the value alone.
  zeq::ZeqStateLog* bare = zeq::ZeqStateLog_Create(&kAlloc, &sink, nullptr, nullptr);
  zeq::ZeqStateLogEntry* e = ZeqStateLog_AddEntry(bare, 8, 1, "", zeq::kStateText);
  // The newline belongs to the text: the log adds none, as the lines checked above also show.
  zeq::ZeqStateLog_WriteText(bare, e, ";2;X\n");
  EXPECT_EQ(s.log.back(), ";2;X\n");
  ZeqStateLog_RemoveEntry(bare, e);
  zeq::ZeqStateLog_Destroy(bare);
}

TEST(ZeqStateLog, CancellerWritesMessagesModesAndReinits) {
  Canceller c(1);
  ASSERT_NE(c.z, nullptr);
  ZEQ_SendMessage(c.z, ZEQ_MSG_RESTART, nullptr);
  EXPECT_TRUE(c.Logged(c.sinks.log, "\tZEQ_MODULE_GEN\tMsg:\tZEQ_MSG_RESTART"));
  ASSERT_FALSE(c.sinks.stateLog.empty());
  // The state log is a sink of its own and takes whole lines with their newline, unlike the
  // tab-separated lines of the general log.
  EXPECT_EQ(c.sinks.stateLog.back(), ";0;ZEQ_AEC_REINIT_FULL\n");
  c.SetMode(2);
  EXPECT_TRUE(c.Logged(c.sinks.log, "Msg:\tZEQ_MSG_MODE_SET"));
  // The processor names its state on its first block, after start-up.
  std::vector<int16_t> block(160, 0);
  // 60 blocks of 10 ms make 600 ms, enough to get past start-up. Playback goes in ahead of each
  // capture block so that the far end does not run dry.
  for (int i = 0; i < 60; ++i) {
    ZEQ_PushPlayback(c.z, block.data(), 160);
    ZEQ_ProcessCapture(c.z, block.data(), 160, 40, 0);
  }
  EXPECT_TRUE(c.Logged(c.sinks.log, "ZEQ_MODULE_AEC\tAec mode:\t"));
  // A level of 0 for every module silences the log.
  int32_t level[2] = {0, ZEQ_MODULE_FULL};
  ZEQ_SendMessage(c.z, ZEQ_MSG_LOGGING_SET, level);
  // The counts are taken after the level message, so a line written for that message itself is not
  // held against the silence.
  const size_t lines = c.sinks.log.size(), states = c.sinks.stateLog.size();
  ZEQ_SendMessage(c.z, ZEQ_MSG_RESTART, nullptr);
  EXPECT_EQ(c.sinks.stateLog.size(), states);
  size_t stateLines = 0;
  // Looks only at lines added since the level change, and only at message lines.
  for (size_t i = lines; i < c.sinks.log.size(); ++i)
    if (c.sinks.log[i].find("\tMsg:\t") != std::string::npos) ++stateLines;
  EXPECT_EQ(stateLines, 0u);
}

TEST(ZeqSyncTrace, RowsOfTheSynchroniser) {
  Canceller c;
  ASSERT_NE(c.z, nullptr);
  // Creation alone writes the header and the first reset row, before any audio arrives.
  ASSERT_GE(c.sinks.rows.size(), 2u);
  EXPECT_EQ(c.sinks.rows[0], "Type;CBSize;Val;Ext\n");
  EXPECT_EQ(c.sinks.rows[1], "reset;0;0\n");
  std::vector<int16_t> far(160, 1000), mic(160, 0);
  ZEQ_PushPlayback(c.z, far.data(), 160);
  EXPECT_EQ(c.sinks.rows.back(), "si;160;160\n");  // resampled for drift
  ZEQ_ProcessCapture(c.z, mic.data(), 160, 600, 0);  // clamped to 500
  EXPECT_EQ(c.Rows("m;160;500\n"), 1u);
  EXPECT_EQ(c.sinks.rows.back().compare(0, 2, "-;"), 0);
  // Through start-up, then a frame per 80 samples, then a stall.
  for (int i = 0; i < 60; ++i) {
    ZEQ_PushPlayback(c.z, far.data(), 160);
    ZEQ_ProcessCapture(c.z, mic.data(), 160, 40, 0);
  }
  EXPECT_GE(c.Rows("mp;"), 2u);
  EXPECT_EQ(c.Rows("mr;"), 0u);
  // 20 capture blocks with no playback starve the synchroniser for 200 ms. The mr rows appear only
  // now; the paired loop before produced none.
  for (int i = 0; i < 20; ++i) ZEQ_ProcessCapture(c.z, mic.data(), 160, 40, 0);
  EXPECT_GE(c.Rows("mr;"), 1u);
  for (const auto& r : c.sinks.rows) EXPECT_EQ(r.back(), '\n');
  // Switching the row bit off and on writes the header again.
  const size_t headers = c.Rows("Type;");
  int32_t off = 0, on = 0x1000;
  ZEQ_SendMessage(c.z, ZEQ_MSG_PCM_TRACING_SET, &off);
  const size_t rows = c.sinks.rows.size();
  ZEQ_PushPlayback(c.z, far.data(), 160);
  EXPECT_EQ(c.sinks.rows.size(), rows);
  ZEQ_SendMessage(c.z, ZEQ_MSG_PCM_TRACING_SET, &on);
  // The header is checked after a push, when tracing has a row to write again.
  ZEQ_PushPlayback(c.z, far.data(), 160);
  EXPECT_EQ(c.Rows("Type;"), headers + 1);
  int32_t flags = 0;
  ZEQ_SendMessage(c.z, ZEQ_MSG_PCM_TRACING_GET, &flags);
  EXPECT_EQ(flags, 0x1000);
}

TEST(ZeqSyncTrace, SampleTracePointsGetTheirBitOrZero) {
  Canceller c(0, 0x40 | 0x10);
  ASSERT_NE(c.z, nullptr);
  std::vector<int16_t> far(160, 1000), mic(160, 0);
  for (int i = 0; i < 40; ++i) {
    ZEQ_PushPlayback(c.z, far.data(), 160);
    ZEQ_ProcessCapture(c.z, mic.data(), 160, 40, 0);
  }
  size_t on = 0, zero = 0;
  for (int32_t f : c.sinks.flags) {
    EXPECT_TRUE(f == 0 || f == 0x40 || f == 0x10) << f;
    (f ? on : zero)++;
  }
  ASSERT_GT(on, 0u);
  // Five trace points take turns: two carry their bit and three pass 0, so the calls stand 2 to 3.
  // With 80 calls on, 3 x 80 / 2 = 120 must be zero.
  EXPECT_EQ(zero, 3 * on / 2);  // 0x2, 0x20 and 0x4 are off
  // Rows need the 0x1000 bit, which this canceller's flags lack.
  EXPECT_TRUE(c.sinks.rows.empty());
}

TEST(ZeqStateLog, GainControlWritesItsRequestsAndLevels) {
  Canceller c;
  ASSERT_NE(c.z, nullptr);
  std::vector<int16_t> far(160, 0), mic(160);
  // A square wave of 16 samples a period, 1 kHz at this rate. Ten whole periods fill a block, so
  // repeated blocks join without a break.
  for (int i = 0; i < 160; ++i) mic[i] = int16_t(i % 16 < 8 ? 32000 : -32000);  // clipping
  for (int i = 0; i < 120; ++i) {
    ZEQ_PushPlayback(c.z, far.data(), 160);
    // ZEQ_ProcessCapture writes its output over the input, so each round gets a fresh copy;
    // otherwise later rounds would feed processed sound instead of the clipped wave.
    std::vector<int16_t> block = mic;
    ZEQ_ProcessCapture(c.z, block.data(), 160, 40, 0);
  }
  EXPECT_TRUE(c.Logged(c.sinks.log, "ZEQ_MODULE_AGC\tAnalog AGC ret value\t-100"));
  EXPECT_TRUE(c.Logged(c.sinks.log, "ZEQ_MODULE_AGC\tAnalog AGC Gain\t"));
  EXPECT_TRUE(c.Logged(c.sinks.log, "ZEQ_MODULE_AGC\tClipping rate\t1.000000"));
  // The per-chunk levels only one level up.
  EXPECT_FALSE(c.Logged(c.sinks.log, "\tlNeSTA\t"));
  // The pair is level, then module. Level 4 goes beyond the 3 the sink was created with, and one
  // more block is enough to bring the per-chunk lines.
  int32_t level[2] = {4, ZEQ_MODULE_AGC};
  ZEQ_SendMessage(c.z, ZEQ_MSG_LOGGING_SET, level);
  ZEQ_PushPlayback(c.z, far.data(), 160);
  ZEQ_ProcessCapture(c.z, mic.data(), 160, 40, 0);
  EXPECT_TRUE(c.Logged(c.sinks.log, "ZEQ_MODULE_AGC\tlNeSTA\t"));
  EXPECT_TRUE(c.Logged(c.sinks.log, "ZEQ_MODULE_AGC\tlPreNeSTA\t"));
}
