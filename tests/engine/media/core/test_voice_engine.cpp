// The voice side through the C interface: the audio thread's sample traces
// follow HX_SetSampleTrace, and microphone auto-detection on three virtual
// microphones reports, answers and stops.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/files/trace_file.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_engine.h"
#include "engine/media/core/voice_video_engine.h"
#include "tests/engine/media/core/channel/channel_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

const char* const kTraceFiles[] = {"zeq_aecres.pcm", "zeq_aecref.pcm", "zeq_aececho.pcm",
                                   "zeq_output.pcm", "zeq_aec.log",    "zeq-stat-circ-buf.csv"};

// Names of the trace files this process holds open.
std::vector<std::string> OpenTraceFiles(const std::string& folder) {
  std::vector<std::string> open;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code e;
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), e);
    if (e || target.parent_path() != std::filesystem::path(folder)) continue;
    for (const char* name : kTraceFiles)
      if (target.filename() == name) open.push_back(name);
  }
  return open;
}

struct tDetectEar {
  static void Level(void* user, int16_t value) {
    tDetectEar* self = static_cast<tDetectEar*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->levels.push_back(value);
    self->NoteThread();
    if (self->slow) usleep(20000);
  }
  static void State(void* user, uint32_t started) {
    tDetectEar* self = static_cast<tDetectEar*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->states.push_back(started);
    self->NoteThread();
    self->changed.notify_all();
  }
  void NoteThread() {
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    threads.push_back(name);
  }
  bool WaitForStates(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(30), [&] { return states.size() >= n; });
  }
  _HXVoice_tMicAutoDetectCallbacks Callbacks() { return {&Level, &State, this}; }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<int16_t> levels;
  std::vector<uint32_t> states;
  std::vector<std::string> threads;
  bool slow = false;
};

class VoiceEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    for (const char* name : {"Built-in Microphone", "USB Headset", "Webcam"}) {
      tVirtualAudioHardware::tDeviceSpec mic;
      mic.name = name;
      mic.input = true;
      hw.SetPeriodFrames(hw.AddDevice(mic), 480);
    }
    tVirtualAudioHardware::tDeviceSpec spk;
    spk.name = "Built-in Output";
    spk.input = false;
    hw.SetPeriodFrames(hw.AddDevice(spk), 480);
    pump.reset(new channel_test::tHardwarePump(&hw));
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
    ASSERT_EQ(HX_OK, HX_Init());
  }
  void TearDown() override {
    EXPECT_EQ(HX_OK, HX_Exit());
    pump.reset();
    AudioHardware_SetBackend(previous);
  }
  tVoiceEngine* Voice() { return hx::Current().engine->GetVoice(); }
  // The engine's folder of the log folder, where its traces go.
  std::string Traces() { return logs.Path(hx::Current().engine->GetTraceManager()->FolderName()); }
  uintmax_t Size(const char* name) {
    std::error_code error;
    const uintmax_t n = std::filesystem::file_size(std::filesystem::path(Traces()) / name, error);
    return error ? 0 : n;
  }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  std::unique_ptr<channel_test::tHardwarePump> pump;
  TempFolder logs;
};

}  // namespace

TEST_F(VoiceEngine, SampleTraceOpensTheCancellersFilesInItsFolderAndClosesThem) {
  const std::string folder = Traces();
  EXPECT_TRUE(OpenTraceFiles(folder).empty());
  ASSERT_EQ(HX_OK, HX_SetSampleTrace(1));
  std::vector<std::string> open = OpenTraceFiles(folder);
  EXPECT_EQ(open.size(), 6u);
  for (const char* name : kTraceFiles)
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / name)) << name;
  // While the audio thread runs, the speaker signal and the block log grow.
  ASSERT_EQ(HX_OK, Voice()->Start());
  EXPECT_TRUE(channel_test::WaitFor([&] { return Size("zeq_output.pcm") > 0 && Size("zeq_aec.log") > 0; }));
  // Off: every file is closed while the thread keeps running (the trace
  // manager's writer closes the statistics file).
  ASSERT_EQ(HX_OK, HX_SetSampleTrace(0));
  EXPECT_TRUE(channel_test::WaitFor([&] { return OpenTraceFiles(folder).empty(); }));
  // On again: the sample files start empty.
  Voice()->Stop();
  ASSERT_EQ(HX_OK, HX_SetSampleTrace(1));
  EXPECT_EQ(Size("zeq_output.pcm"), 0u);
  EXPECT_EQ(OpenTraceFiles(folder).size(), 6u);
  // Closing the engine closes them.
  ASSERT_EQ(HX_OK, HX_Exit());
  EXPECT_TRUE(channel_test::WaitFor([&] { return OpenTraceFiles(folder).empty(); }));
  ASSERT_EQ(HX_OK, HX_Init());
}

TEST_F(VoiceEngine, AutoDetectionOverThreeMicrophonesReportsOnItsThread) {
  tDetectEar ear;
  const _HXVoice_tMicAutoDetectCallbacks callbacks = ear.Callbacks();
  ASSERT_EQ(HX_OK, HXVoice_StartMicAutoDetect(&callbacks));
  ASSERT_TRUE(ear.WaitForStates(1));
  uint8_t running = 1;
  EXPECT_TRUE(channel_test::WaitFor([&] { return HXVoice_IsMicAutoDetectRunning(&running) == HX_OK && !running; }));
  {
    std::lock_guard<std::mutex> hold(ear.lock);
    // Six steps, two for each of the three devices probed, one sub-step each.
    EXPECT_EQ(ear.levels, std::vector<int16_t>({0, 16, 16, 32, 48, 48, 64, 80, 80, 100}));
    EXPECT_EQ(ear.states, std::vector<uint32_t>({0}));
    for (const std::string& t : ear.threads) EXPECT_EQ(t, "HX:A:MAD");
  }
  // Silent microphones: none loud enough, so no device, line 1, no channel
  // entries.
  _HXVoice_tMicAutoDetectResult result;
  memset(&result, 'x', sizeof(result));
  ASSERT_EQ(HX_OK, HXVoice_GetMicAutoDetectResult(&result));
  EXPECT_STREQ(result.device, "");
  EXPECT_EQ(result.state, 1);
  uint32_t channel = 0;
  uint8_t selected = 0;
  EXPECT_EQ(HX_E_FAIL, HXVoice_GetMicAutoDetectChannel(0, &channel, &selected));
  EXPECT_EQ(HX_E_FAIL, HXVoice_GetMicAutoDetectChannel(0, nullptr, nullptr));
  // The device choice is back as it was.
  char name[256] = "";
  uint32_t length = 0;
  ASSERT_EQ(HX_OK, HXVoice_GetInputDevice(name, sizeof(name), &length));
  EXPECT_STREQ(name, "Built-in Microphone");
}

TEST_F(VoiceEngine, StopEndsARunWhoseReportsWaitForTheLock) {
  tDetectEar ear;
  ear.slow = true;
  const _HXVoice_tMicAutoDetectCallbacks callbacks = ear.Callbacks();
  for (int round = 0; round < 3; ++round) {
    const size_t before = ear.states.size();
    ASSERT_EQ(HX_OK, HXVoice_StartMicAutoDetect(&callbacks));
    // The run's reports compete with the stopper for the voice engine's lock.
    ASSERT_EQ(HX_OK, HXVoice_StopMicAutoDetect());
    uint8_t running = 1;
    ASSERT_EQ(HX_OK, HXVoice_IsMicAutoDetectRunning(&running));
    EXPECT_EQ(running, 0);
    std::lock_guard<std::mutex> hold(ear.lock);
    EXPECT_EQ(ear.states.size(), before + 1);  // the end is still reported
    EXPECT_EQ(ear.states.back(), 0u);
  }
  // Stopping with nothing running, and a run without callbacks.
  EXPECT_EQ(HX_OK, HXVoice_StopMicAutoDetect());
  // A run that HX_Exit ends.
  ASSERT_EQ(HX_OK, HXVoice_StartMicAutoDetect(&callbacks));
  ASSERT_EQ(HX_OK, HX_Exit());
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVoice_StopMicAutoDetect());
  ASSERT_EQ(HX_OK, HX_Init());
}

TEST_F(VoiceEngine, AutoDetectionRefusals) {
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_StartMicAutoDetect(nullptr));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_IsMicAutoDetectRunning(nullptr));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_GetMicAutoDetectResult(nullptr));
  // While the audio thread runs the detection does not start.
  ASSERT_EQ(HX_OK, Voice()->Start());
  tDetectEar ear;
  const _HXVoice_tMicAutoDetectCallbacks callbacks = ear.Callbacks();
  EXPECT_EQ(HX_E_FAIL, HXVoice_StartMicAutoDetect(&callbacks));
  uint8_t running = 1;
  ASSERT_EQ(HX_OK, HXVoice_IsMicAutoDetectRunning(&running));
  EXPECT_EQ(running, 0);
  Voice()->Stop();
  // The voice side without its audio thread answers 2.
  Voice()->Exit();
  _HXVoice_tMicAutoDetectResult result;
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVoice_StartMicAutoDetect(&callbacks));
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVoice_IsMicAutoDetectRunning(&running));
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVoice_GetMicAutoDetectResult(&result));
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVoice_GetMicAutoDetectChannel(0, nullptr, nullptr));
  EXPECT_EQ(HX_OK, Voice()->Init());
}
