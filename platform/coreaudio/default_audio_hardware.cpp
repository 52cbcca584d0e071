#include "platform/coreaudio/default_audio_hardware.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/coreaudio/alsa_audio_hardware.h"
#include "platform/coreaudio/audio_hardware.h"
#include "platform/coreaudio/virtual_audio_hardware.h"

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kStepMs = 10;

// Virtual devices whose clock follows the wall clock.
class tRealTimeVirtualHardware {
 public:
  tRealTimeVirtualHardware() {
    tVirtualAudioHardware::tDeviceSpec mic;
    mic.name = "Virtual Microphone";
    mic.input = true;
    mic.nominalRate = kRate;
    mic_ = hw_.AddDevice(mic);
    tVirtualAudioHardware::tDeviceSpec spk;
    spk.name = "Virtual Speaker";
    spk.input = false;
    spk.nominalRate = kRate;
    spk_ = hw_.AddDevice(spk);
    SetSource(mic_, "PARLAVO_AUDIO_SOURCE", "PARLAVO_AUDIO_TONE");
    if (const char* record = std::getenv("PARLAVO_AUDIO_RECORD")) record_ = record;
    // PARLAVO_AUDIO_DEVICES=2: a second microphone and speaker, with their
    // own source and recording.
    if (const char* count = std::getenv("PARLAVO_AUDIO_DEVICES"); count && std::atoi(count) >= 2) {
      mic.name = "Virtual Microphone 2";
      mic2_ = hw_.AddDevice(mic);
      spk.name = "Virtual Speaker 2";
      spk2_ = hw_.AddDevice(spk);
      SetSource(mic2_, "PARLAVO_AUDIO_SOURCE2", "PARLAVO_AUDIO_TONE2");
      if (const char* record = std::getenv("PARLAVO_AUDIO_RECORD2")) record2_ = record;
    }
    // A speaker that no file records keeps nothing of what it plays.
    for (const auto& [device, path] : {std::make_pair(spk_, record_), std::make_pair(spk2_, record2_)})
      if (device && path.empty()) hw_.SetRecording(device, false);
    pump_ = std::thread([this] { Run(); });
  }
  ~tRealTimeVirtualHardware() {
    stop_ = true;
    if (pump_.joinable()) pump_.join();
    Save();
  }
  tiAudioHardware* Hardware() { return &hw_; }
  // `played` is the wall time of the last sample recorded; the files take
  // it as their time, however long writing them took.
  void Save(std::chrono::system_clock::time_point played = std::chrono::system_clock::now()) {
    std::lock_guard<std::mutex> hold(saveLock_);
    for (const auto& [device, path] : {std::make_pair(spk_, record_), std::make_pair(spk2_, record2_)})
      if (!path.empty() && hw_.WriteRecorded(device, path)) Stamp(path, played);
  }
  static void Stamp(const std::string& path, std::chrono::system_clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    timespec t;
    t.tv_sec = time_t(ns / 1000000000);
    t.tv_nsec = long(ns % 1000000000);
    const timespec times[2] = {t, t};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

 private:
  void Run() {
    auto next = std::chrono::steady_clock::now();
    uint32_t sinceSave = 0;
    while (!stop_) {
      hw_.Advance(kStepMs);
      next += std::chrono::milliseconds(kStepMs);
      // Written now and then, so a process that is killed leaves its sound;
      // only once the pump has caught up with the clock. The recording ends
      // at `next`: the files' time is that, not when writing them ended.
      const bool recording = !record_.empty() || !record2_.empty();
      const auto now = std::chrono::steady_clock::now();
      if (recording && (sinceSave += kStepMs) >= 1000 && now < next) {
        sinceSave = 0;
        Save(std::chrono::system_clock::now() +
             std::chrono::duration_cast<std::chrono::system_clock::duration>(next - now));
      }
      std::this_thread::sleep_until(next);
    }
  }

  // A WAV file named by `file`, else a tone of `tone` Hz, else silence.
  void SetSource(AudioDeviceID mic, const char* file, const char* tone) {
    if (const char* path = std::getenv(file)) {
      if (tVirtualAudioHardware::tSource source = tVirtualAudioHardware::WavFile(path)) hw_.SetSource(mic, source);
    } else if (const char* hzText = std::getenv(tone)) {
      double hz = std::atof(hzText);
      if (hz > 0 && hz < kRate / 2) hw_.SetSource(mic, tVirtualAudioHardware::Tone(hz, 0.3, kRate));
    }
  }

  tVirtualAudioHardware hw_;
  AudioDeviceID mic_ = 0, spk_ = 0, mic2_ = 0, spk2_ = 0;
  std::string record_, record2_;
  std::mutex saveLock_;
  std::atomic<bool> stop_{false};
  std::thread pump_;
};

std::once_flag g_once;

}  // namespace

bool AudioHardware_InstallDefault() {
  std::call_once(g_once, [] {
    if (AudioHardware_HasBackend()) return;  // one is installed: keep it
    const char* kind = std::getenv("PARLAVO_AUDIO");
    if (kind && std::strcmp(kind, "virtual") == 0) {
      // Lives as long as the process: the audio engine may run until exit.
      static tRealTimeVirtualHardware* devices = new tRealTimeVirtualHardware;
      if (AudioHardware_SetBackendIfNone(devices->Hardware())) std::atexit([] { devices->Save(); });
    } else {
      static tAlsaAudioHardware* alsa = new tAlsaAudioHardware;
      AudioHardware_SetBackendIfNone(alsa);
    }
  });
  return AudioHardware_HasBackend();
}
