#pragma once

// Audio hardware in memory, for tests and machines without sound devices:
// devices with chosen names, rates and channels; input sources (silence, a
// tone, a WAV file or the test's own function); output recorded to memory or
// a WAV file; a loopback pair that plays a speaker back into a microphone
// through a delay and an echo path, over the microphone's own source (near
// end and noise); a clock that the owner advances; faults: clock skew in
// ppm, jitter, stalls, devices appearing and vanishing, default-device
// changes.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/coreaudio/audio_hardware.h"

class tVirtualAudioHardware : public tiAudioHardware {
 public:
  struct tDeviceSpec {
    std::string name;
    std::string uid;  // empty: one made from the id
    bool input = true;
    uint32_t channels = 1;
    double nominalRate = 48000;
    std::vector<AudioValueRange> ranges;  // empty: the nominal rate alone
    bool builtIn = true;
    bool masterVolume = true;
  };
  typedef std::function<float(uint64_t frame, uint32_t channel)> tSource;

  tVirtualAudioHardware() = default;
  ~tVirtualAudioHardware() override;

  // The first device of a direction becomes its default.
  AudioDeviceID AddDevice(const tDeviceSpec& spec);
  void RemoveDevice(AudioDeviceID id);
  void SetDefault(bool input, AudioDeviceID id);

  void SetSource(AudioDeviceID id, tSource source);
  static tSource Tone(double hz, double amplitude, double rate);
  // 16-bit PCM WAV, first channel, repeated; null when the file is unreadable.
  static tSource WavFile(const std::string& path);
  // The first channel of an output as a 16-bit mono WAV file at its rate.
  // Written again to the same path, only the frames played since are
  // appended, then the header's sizes.
  bool WriteRecorded(AudioDeviceID id, const std::string& path);
  // The microphone hears its own source plus the speaker's output delayed by
  // delayFrames and filtered by response (both devices at the same rate).
  void SetEchoPair(AudioDeviceID microphone, AudioDeviceID speaker, uint32_t delayFrames,
                   std::vector<float> response);
  // Each period of the device comes up to maxMs late (seeded, repeatable);
  // the frames are delivered all the same.
  void SetJitter(AudioDeviceID id, uint32_t maxMs, uint32_t seed = 1);
  std::vector<float> Recorded(AudioDeviceID id);  // first channel of an output; silence while muted
  // An output keeps what it played (the default) or nothing: a long run
  // that nobody reads back would hold every sample.
  void SetRecording(AudioDeviceID id, bool on);
  // Periods whose procedures answered kAudioDeviceIOGlitch.
  uint32_t GetGlitches(AudioDeviceID id);
  void SetSkewPpm(AudioDeviceID id, double ppm);
  void Stall(AudioDeviceID id, uint32_t ms);  // the device delivers nothing for ms
  // The next ms of the device's frames are lost before any procedure sees
  // them (an overrun of the device). Counted, its count and sample time go
  // on; uncounted, they start again from 0 after the loss.
  void Lose(AudioDeviceID id, uint32_t ms, bool counted = true);
  void SetPeriodFrames(AudioDeviceID id, uint32_t frames);

  // Runs every started device for ms of its own clock. With clockUs, the
  // monotonic time (microseconds) the step ends at, input periods carry the
  // host time their first frame was made at.
  void Advance(uint32_t ms, uint64_t clockUs = 0);
  uint64_t FramesRun(AudioDeviceID id);

  OSStatus GetHardwareProperty(AudioPropertyID id, uint32_t* size, void* data) override;
  OSStatus AddHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc, void* data) override;
  OSStatus RemoveHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc) override;
  OSStatus GetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id, uint32_t* size,
                             void* data) override;
  OSStatus GetDevicePropertyInfo(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                 uint32_t* size, bool* writable) override;
  OSStatus SetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id, uint32_t size,
                             const void* data) override;
  OSStatus AddDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                             AudioDevicePropertyListenerProc proc, void* data) override;
  OSStatus RemoveDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                AudioDevicePropertyListenerProc proc) override;
  OSStatus AddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data) override;
  OSStatus RemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc) override;
  OSStatus Start(AudioDeviceID dev, AudioDeviceIOProc proc) override;
  OSStatus Stop(AudioDeviceID dev, AudioDeviceIOProc proc) override;

 private:
  struct tDeviceListener {
    uint32_t channel;
    AudioPropertyID property;
    AudioDevicePropertyListenerProc proc;
    void* data;
  };
  struct tIOProc {
    AudioDeviceIOProc proc;
    void* data;
    bool started;
  };
  struct tDevice {
    tDeviceSpec spec;
    bool alive = true;
    double rate = 48000;
    std::vector<float> volume;  // channel 0 master, then 1..channels
    uint32_t mute = 0;
    tSource source;
    std::vector<float> recorded;
    bool recording = true;
    // The file WriteRecorded last wrote and the frames it holds.
    std::string savedPath;
    size_t savedFrames = 0;
    uint32_t glitches = 0;
    std::vector<tIOProc> procs;
    std::vector<tDeviceListener> listeners;
    double skewPpm = 0;
    double due = 0;
    uint32_t stallMs = 0, loseMs = 0;
    bool loseCounted = true;
    uint32_t period = 512;
    uint64_t frames = 0;
    AudioDeviceID echoFrom = 0;
    uint32_t echoDelay = 0;
    std::vector<float> echoResponse;
    uint32_t jitterMs = 0, jitterSeed = 1;
    double late = 0;  // frames held back by the jitter
  };
  struct tHardwareListener {
    AudioPropertyID property;
    AudioHardwarePropertyListenerProc proc;
    void* data;
  };

  tDevice* Find(AudioDeviceID id);  // alive devices only; under the lock
  void FireHardware(AudioPropertyID property);
  void FireDevice(AudioDeviceID id, uint32_t channel, AudioPropertyID property);
  void RunPeriod(AudioDeviceID id, uint32_t frames, uint64_t hostUs);
  void AddEcho(tDevice* d, uint64_t start, uint32_t frames, uint32_t channels, std::vector<float>* buffer);

  std::recursive_mutex m_lock;
  // Held while I/O procedures run: Stop and RemoveIOProc wait for a call in flight, as real hardware does.
  std::recursive_mutex m_dispatch;
  std::map<AudioDeviceID, tDevice> m_devices;
  std::vector<tHardwareListener> m_hardwareListeners;
  AudioDeviceID m_nextId = 100;
  AudioDeviceID m_defaultInput = 0, m_defaultOutput = 0;
};
