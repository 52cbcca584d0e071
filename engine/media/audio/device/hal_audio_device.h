#pragma once

// One direction of the audio thread bound to one hardware device: selection
// by name or the system default, the rate to run at, and an I/O procedure
// that exchanges 16-bit mono samples with the audio thread through a ring of
// 10 ms blocks, which Pump moves one at a time.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/lock_object.h"
#include "engine/base/containers/fixed_queue.h"
#include "engine/base/containers/ring_buffer.h"
#include "engine/media/audio/device/audio_device_notify.h"
#include "platform/coreaudio/audio_hardware.h"

class tLog;

struct tsAudioDeviceParams {
  uint32_t sampleRate;
  uint32_t blockBytes;  // 10 ms of 16-bit mono
  uint16_t bitsPerSample;
  uint16_t blockCount;
};

enum : int {
  kHalNotOffered = -1,
  kHalNoSuchDevice = -2,
  kHalFailure = -3,
  kHalNotStarted = -5,
  kHalOutOfMemory = -29
};

class tHalAudioDevice {
 public:
  tHalAudioDevice(tiHalDeviceSet* set, tLog* log, tiAudioDeviceNotify* notify, bool isInput);
  virtual ~tHalAudioDevice();
  tHalAudioDevice(const tHalAudioDevice&) = delete;
  tHalAudioDevice& operator=(const tHalAudioDevice&) = delete;

  int EnumDeviceNames(int maxNames, char (*names)[256], int skip);
  const char* GetDefaultDeviceName();
  const char* GetSelectedName();
  int SetName(const char* name);
  // True while the selection (a name, or the default) still leads to the
  // device in use.
  bool LeadsToCurrent();
  int GetNominalRate(uint32_t* rate);
  bool GetParams(tsAudioDeviceParams* params);
  int Open(const tsAudioDeviceParams* params);
  void Close();
  int Start();
  void Stop();
  int Pump(bool* more);
  bool IsOpen() const { return m_open; }
  bool IsExternal() const { return m_external; }
  bool IsInput() const { return m_isInput; }
  int GetVolume(uint16_t* volume);
  int SetVolume(uint16_t volume);
  int GetMute(bool* mute);
  int SetMute(bool mute);
  int GetBufferedMs(int32_t* ms);
  uint32_t GetDeviceId() const { return m_id; }
  const char* GetLabel() const { return m_label; }

  // Trouble seen by the I/O procedure, counted there and logged outside it.
  uint32_t GetOverflows() const { return __atomic_load_n(&m_overflows, __ATOMIC_RELAXED); }
  uint32_t GetUnderruns() const { return __atomic_load_n(&m_underruns, __ATOMIC_RELAXED); }
  uint32_t GetEmptyReads() const { return __atomic_load_n(&m_emptyReads, __ATOMIC_RELAXED); }
  // Output: the bytes Pump keeps in the ring (the ring's capacity bounds it).
  uint32_t GetRenderTarget() const;
  // The ring's fill now, in ms (GetBufferedMs smooths it, from 0 at start).
  int GetFillMs(int32_t* ms);

 private:
  bool Init(uint32_t id, const char* name);
  bool Release();
  void BuildLabel();
  void FreeBuffers();
  // True when a frame found no room (input) or no sample (output, once primed).
  bool OnIOProc(const AudioBufferList* input, AudioBufferList* output, const AudioTimeStamp* inputTime = nullptr);
  void UpdateFill(size_t bytes);
  // Milliseconds of the ring's 16-bit samples; the rate must be set.
  int32_t HeldMs(size_t bytes) const;
  uint32_t RingRate() const { return m_format.mSampleRate > 0 ? uint32_t(m_format.mSampleRate) : 0; }
  void LogIOTrouble();
  // One I/O procedure per direction, so that a device that captures and
  // plays tells the two registrations apart.
  static OSStatus InputIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                              AudioBufferList* out, const AudioTimeStamp*, void* client);
  static OSStatus OutputIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in,
                               const AudioTimeStamp*, AudioBufferList* out, const AudioTimeStamp*, void* client);
  AudioDeviceIOProc IOProc() const { return m_isInput ? InputIOProc : OutputIOProc; }
  static OSStatus OnAlive(AudioDeviceID, uint32_t, bool, AudioPropertyID, void* client);
  static OSStatus OnDefault(AudioPropertyID, void* client);
  static OSStatus OnVolume(AudioDeviceID, uint32_t, bool, AudioPropertyID, void* client);
  bool MeasureVolume(uint16_t* volume);

  tiHalDeviceSet* m_set;
  tLog* m_log;
  tiAudioDeviceNotify* m_notify;
  const bool m_isInput;
  bool m_external = false, m_open = false, m_started = false;
  uint32_t m_id = 0;
  AudioStreamBasicDescription m_format = {};
  char m_defaultName[256] = {};
  char m_name[256] = {};
  char m_label[32] = {};
  RingBuffer m_ring = {};
  uint8_t* m_block = nullptr;
  int32_t m_bufferedMs = 0;
  // Input: the device's sample clock against the capture clock. A device
  // that gives host times gives it. Otherwise the end of the I/O
  // procedure's buffer is captured at the latest when it is called;
  // the earliest such time of recent calls stands for the device's clock, so
  // a late call, or a run of them, moves no sample. Frames are counted in
  // the device's own numbering (its sample time): frames the device or a
  // full ring lost are counted where they were lost, and the reader steps
  // over them when it gets there.
  void TrackInputClock(uint64_t calledUs, const int64_t* deviceBaseUs = nullptr);  // the device's own, if it gives one
  void FollowDeviceNumbering(const AudioTimeStamp* inputTime);
  void RecordLostFrames(uint64_t frames);
  void SkipLostFrames();
  enum : int64_t { kMaxDriftPpm = 500 };
  int64_t m_clockBaseUs = 0;
  uint64_t m_lastCalledUs = 0;
  bool m_clockKnown = false;
  uint64_t m_framesIn = 0, m_framesRead = 0;
  // Our count less the device's sample time, once a started device has called.
  int64_t m_numberingOffset = 0;
  bool m_numberingKnown = false;
  struct tLostFrames {
    uint64_t at, count;  // the first lost frame's number, and how many
  };
  tFixedQueue<tLostFrames, 64> m_lost;
  tCriticalSection m_lock;
  tsAudioDeviceParams m_params = {};
  int32_t m_openFrequency = 0;
  bool m_followDefault = true;
  // Volume notifications come on whichever thread changed the volume.
  std::atomic<uint16_t> m_reportedVolume{0}, m_measuredVolume{0}, m_cachedVolume{0};
  std::atomic<uint32_t> m_lastPoll{0};
  std::atomic<bool> m_volumeChanged{false};  // the next read measures
  int32_t m_channelCount = 0;
  bool m_hasMasterVolume = false;
  uint32_t m_overflows = 0, m_underruns = 0, m_emptyReads = 0;
  uint32_t m_loggedOverflows = 0, m_loggedUnderruns = 0, m_loggedEmpty = 0;
  // Output fill: the largest take of the I/O procedure, blocks added for
  // each starved callback after the first write (and given back after
  // kCalmBlocks written without one, down to the one block a device that
  // starved keeps), and that write's mark.
  uint32_t m_largestTake = 0;
  enum : uint32_t { kCalmBlocks = 1000 };
  uint32_t m_extraBlocks = 0, m_keptBlocks = 0, m_starvedAtPrime = 0, m_calmBlocks = 0;
  bool m_primed = false;
};
