// The audio thread's echo-canceller traces on the virtual hardware: the
// three canceller sample files, the speaker file, the text log and the CSV
// statistics, switched on and off with the engine's trace manager.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"

namespace {

class tToneMixer : public tiAudioRenderMixer {
 public:
  void SetRenderRate(uint32_t) override {}
  uint32_t GetRenderRate() override { return 4; }
  uint32_t PullRender(float* out, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) out[i] = ((m_at++ / 20) % 2) ? 0.2f : -0.2f;
    return count;
  }

 private:
  uint64_t m_at = 0;
};

struct tCount {
  std::atomic<int> blocks{0};
  static void Take(_HX_tAudioDataHookParams* p) { static_cast<tCount*>(p->userData)->blocks.fetch_add(1); }
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 40000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return done();
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long Size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

class AudioThreadTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lc_zeq_trace_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    char old[tLogObjects::kMaxPath] = "";
    tLogObjects::GetPath(old, sizeof(old));
    oldPath = old;
    ASSERT_TRUE(tLogObjects::SetPath(dir.c_str()));
    previous = AudioHardware_SetBackend(&hw);
    mic = Add("Built-in Microphone", true);
    Add("Built-in Output", false);
    hw.SetSource(mic, tVirtualAudioHardware::Tone(300, 0.1, 16000));
    thread.reset(new tAudioThread(&clock, &sink, nullptr));
    thread->GetHookPoint(5)->Register(&tCount::Take, &last, 0);
    thread->SetRenderMixer(&mixer);
  }
  void TearDown() override {
    thread.reset();
    AudioHardware_SetBackend(previous);
    tLogObjects::SetPath(oldPath.c_str());
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  AudioDeviceID Add(const char* name, bool input) { return audio_test::AddDevice(hw, name, input); }
  bool Step(int blocks) {
    for (int i = 0; i < blocks; ++i) {
      const int want = last.blocks.load() + 1;
      clock.ms += 10;
      hw.Advance(10);
      if (!WaitFor([&] { return last.blocks.load() >= want; })) return false;
    }
    return true;
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  // The traces go into the trace manager's (its engine's) folder.
  std::string Trace(const char* name) const {
    return dir + "/" + manager.FolderName() + "/" + name;
  }

  std::string dir, oldPath;
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  AudioDeviceID mic = 0;
  tFakeElapsedTimer clock;
  tFakeAudioNotificationSink sink;
  tToneMixer mixer;
  tCount last;
  tTraceFileManager manager{true};
  std::unique_ptr<tAudioThread> thread;
};

}  // namespace

TEST_F(AudioThreadTraceTest, FilesFillWhileOnAndStayWhenOff) {
  ASSERT_TRUE(thread->SetSampleTrace(&manager));
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(Step(100));
  // Switching on again empties the sample files and keeps the statistics.
  ASSERT_TRUE(thread->SetSampleTrace(&manager));
  ASSERT_TRUE(Step(100));
  {
    tAutoLock echo(thread->EchoLock());
    ZEQ_SendMessage(thread->GetCanceller(), ZEQ_MSG_RESTART, nullptr);
  }
  ASSERT_TRUE(thread->SetSampleTrace(nullptr));
  const char* pcm[] = {"zeq_aecres.pcm", "zeq_aecref.pcm", "zeq_aececho.pcm", "zeq_output.pcm"};
  for (const char* name : pcm) {
    ASSERT_TRUE(WaitFor([&] { return Size(Trace(name)) > 0; })) << name;
  }
  // The log files write everything out when they close.
  const long res = Size(Trace("zeq_aecres.pcm"));
  EXPECT_EQ(res % 2, 0);
  EXPECT_EQ(Size(Trace("zeq_aecref.pcm")), res);
  EXPECT_EQ(Size(Trace("zeq_aececho.pcm")), res);
  // Only the second 100 blocks: at most 100 x 160 samples.
  EXPECT_LE(res, 100 * 320);
  EXPECT_GT(res, 50 * 320);
  EXPECT_GE(Size(Trace("zeq_output.pcm")), 90 * 320);
  EXPECT_LE(Size(Trace("zeq_output.pcm")), 110 * 320);

  // The text log: "<ms>;4;160" before every capture block.
  ASSERT_TRUE(WaitFor([&] { return Size(Trace("zeq_aec.log")) > 0; }));
  const std::string log = Read(Trace("zeq_aec.log"));
  std::istringstream lines(log);
  std::string line;
  int events = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(line.size(), 80u);
    const size_t semi = line.find(';');
    ASSERT_NE(semi, std::string::npos) << line;
    ASSERT_GT(semi, 0u) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789"), semi) << line;
    if (line.compare(semi, std::string::npos, ";4;160") == 0) ++events;
  }
  EXPECT_GE(events, 90);
  EXPECT_NE(log.find(";0;ZEQ_AEC_REINIT_FULL"), std::string::npos);  // the state-log sink

  // The statistics: one "Time;" header, the rows with their milliseconds.
  const std::string csv = Trace("zeq-stat-circ-buf.csv");
  ASSERT_TRUE(WaitFor([&] {
    const std::string t = Read(csv);
    return t.size() > 1000 && t.back() == '\n';
  }));
  const std::string stats = Read(csv);
  ASSERT_EQ(stats.compare(0, 25, "Time;Type;CBSize;Val;Ext\n"), 0) << stats.substr(0, 40);
  EXPECT_EQ(stats.find("Time;", 5), std::string::npos);
  EXPECT_NE(stats.find(";mp;"), std::string::npos);
  EXPECT_NE(stats.find(";si;"), std::string::npos);

  // Off: blocks still run through the canceller and nothing is written;
  // no CSV row carries a time after the switch.
  const long before = Size(Trace("zeq_output.pcm"));
  const uint32_t offAt = clock.ms.load();
  ASSERT_TRUE(Step(30));
  thread->Stop();
  EXPECT_EQ(Size(Trace("zeq_output.pcm")), before);
  EXPECT_EQ(Size(Trace("zeq_aecres.pcm")), res);
  std::istringstream rows(Read(csv));
  std::getline(rows, line);
  int timed = 0;
  while (std::getline(rows, line)) {
    ASSERT_LE(strtoul(line.c_str(), nullptr, 10), offAt) << line;
    ++timed;
  }
  EXPECT_GT(timed, 100);
}

TEST_F(AudioThreadTraceTest, OutputFileGrowsWhileTheSpeakerIsMuted) {
  ASSERT_TRUE(thread->SetSampleTrace(&manager));
  ASSERT_TRUE(thread->SetSpeakerMute(true));
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(Step(50));
  thread->Stop();
  ASSERT_TRUE(thread->SetSampleTrace(nullptr));
  ASSERT_TRUE(WaitFor([&] { return Size(Trace("zeq_output.pcm")) >= 45 * 320; }));
}

// The device holders tell the canceller about every start (delay alignment,
// the microphone gain it allows) and every state change (a device that does
// not run is muted); the canceller's own lines in the thread's log show it.
TEST_F(AudioThreadTraceTest, DeviceHoldersTellTheCancellerDelayGainAndMutes) {
  Add("Cirrus Logic CS8409 Analog", true);
  thread->OnDeviceListChange();
  thread->SetLogLevel(3);
  ASSERT_NE(thread->Capture().GetDevice(), nullptr);
  ASSERT_EQ(thread->Capture().GetDevice()->SetVolume(0), 0);
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(Step(5));
  // A silenced microphone comes back at the lowest gain the canceller allows.
  EXPECT_GE(thread->GetLastMicGain(), 6553);
  clock.ms += 3000;  // past the device's volume cache
  EXPECT_EQ(thread->GetMicGain(), thread->GetLastMicGain());
  // Both devices stop and come back.
  thread->OnIOInterruption(true);
  ASSERT_TRUE(Step(5));
  thread->OnIOInterruption(false);
  ASSERT_TRUE(Step(5));
  // The microphone that needs delay alignment.
  ASSERT_TRUE(thread->SetCaptureDeviceName("Cirrus Logic CS8409 Analog"));
  ASSERT_TRUE(Step(5));
  thread->Stop();
  thread.reset();  // the log file writes everything out when it closes
  const std::string log = Read(Path("Wexlana.log"));
  const size_t first = log.find("ZEQ_MSG_SETDELAY: 0");
  EXPECT_NE(first, std::string::npos);
  const char* inOrder[] = {"ZEQ_MSG_INPUT_DEVICE_MUTED: 1 (was 0)", "ZEQ_MSG_OUTPUT_DEVICE_MUTED: 1 (was 0)",
                           "ZEQ_MSG_INPUT_DEVICE_MUTED: 0 (was 1)", "ZEQ_MSG_OUTPUT_DEVICE_MUTED: 0 (was 1)",
                           "ZEQ_MSG_SETDELAY: 1"};
  size_t at = first;
  for (const char* text : inOrder) {
    const size_t next = log.find(text, at == std::string::npos ? 0 : at);
    EXPECT_NE(next, std::string::npos) << text << "\n" << log.substr(0, 4000);
    if (next != std::string::npos) at = next;
  }
}
