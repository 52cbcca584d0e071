#pragma once

// CPU load controller: a thread "HX:LC" measures the process and system
// loads over 8 s once a second, lowers the cost of the video work in fixed
// steps when over its limits and raises it again after a few seconds of
// headroom, tells the encoders their limits, reports to the channels and can
// trace every cycle.

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/base/tasks/thread_base.h"
#include "engine/media/audio/load/cpu_load_records.h"
#include "platform/mach/cpu_statistics.h"

class tTraceFileManager;
class tTraceFile;

class tCPULoadControl : private tThread {
 public:
  // stats null: the machine's own figures. Without a thread, Start only
  // marks the controller running and the owner calls Evaluate and Publish.
  tCPULoadControl(tElapsedTimer* clock, tiCpuStatistics* stats = nullptr, bool withThread = true);
  ~tCPULoadControl() override;

  bool Start();
  void Stop();
  bool IsStarted();
  void GetState(bool* running, float* processLoad, float* systemLoad);
  bool SetLimits(float process, float system);
  void SetTracing(bool on, tTraceFileManager* manager, const char* path);
  bool GetTracing();

  tCPULoadChannel* RegisterChannel(uint64_t channelId, tiLoadControlChannel* callback);
  tCPULoadEncoderEntry* RegisterEncoder(uint64_t channelId, uint64_t entryKey, tiLoadControlEncoder* encoderKey);
  bool UnregisterChannel(uint64_t channelId);
  tCPULoadClient* AttachDecoder(uint64_t channelId, uint64_t participant, void* decoder);
  bool DetachDecoder(uint64_t channelId, uint64_t participant);

  void ReportEncodeTime(tCPULoadEncoder* record, uint32_t codecType, uint64_t width, uint64_t height,
                        int32_t profile, double cpuSeconds);
  bool PushDecodeSample(tCPULoadClient* client, uint64_t cpuUs);
  bool PushFrameSample(tCPULoadClient* client, uint32_t layer);
  bool PushRenderSample(tCPULoadClient* client, uint64_t cpuUs);
  void SetChannelLoadRequest(tCPULoadChannel* channel, tCPULoadEncoderEntry* entry, float remoteCost,
                             float remoteRequest);
  void SetDecoderLoadRequest(tCPULoadClient* client, float maximum, float minimum);
  bool AdjustEncoderParams(tCPULoadEncoder* record, uint32_t mask, uint32_t flags);
  bool GetEncoderRestrictions(tCPULoadEncoder* record, uint32_t mask, uint32_t* out);
  uint64_t GetThreadCPUTime();
  uint64_t GetProcessCPUTime();

  // One control cycle and one report round, as the thread runs them.
  void Evaluate();
  void Publish(void* context);

  // The adjustment steps; each returns the deficit or budget left.
  double LowerEncoderLevel(uint32_t profile, double deficit);
  double RaiseEncoderLevel(uint32_t profile, double budget);
  double LowerEncoderFrameRate(double deficit, double floor);
  double RaiseEncoderFrameRate(double budget, double step);
  double LowerEncoderFrameSize(uint32_t now, double deficit);
  double RaiseEncoderFrameSize(uint32_t now, double budget);
  double LowerDecoderRequests(double deficit, double floor);
  double RaiseDecoderRequests(double budget, double step);

  uint32_t GetCpuCount() const { return m_cpuCount; }
  size_t GetHeadroomEntries();

 private:
  unsigned int ThreadProc() override;
  void NotifyEncoders(const std::vector<std::pair<tiLoadControlEncoder*, tCPULoadEncoder*>>& list);
  void OpenTrace();
  void WriteTraceRows(uint32_t now, double headroom, double remainder);
  bool Stopped();

  struct tCpuSample {
    uint32_t time;
    uint64_t processUs, idle, total;
  };

  tElapsedTimer* m_clock;
  bool m_withThread;
  tiCpuStatistics* m_stats;
  uint32_t m_cpuCount;
  std::map<tiLoadControlEncoder*, tCPULoadEncoder*> m_encoders;
  std::map<std::pair<uint64_t, uint64_t>, void*> m_decoders;
  std::map<void*, tCPULoadClient*> m_clients;
  std::map<uint64_t, tCPULoadChannel*> m_channels;
  std::vector<tCPULoadEncoder*> m_ownedEncoders;
  std::deque<tCpuSample> m_cpuSamples;
  std::deque<std::pair<uint32_t, float>> m_headroom;
  tCriticalSection m_main, m_outer;
  Event_Handle m_stopEvent;
  Event_Handle m_wake;
  bool m_stopped = true;
  bool m_stopRequested = false;
  float m_processLimit = 0.85f, m_processLoad = 0, m_systemLimit = 0.85f, m_systemLoad = 0;
  bool m_tracing = false;
  std::string m_tracePath;
  tTraceFileManager* m_traceManager = nullptr;
  tTraceFile* m_trace = nullptr;
};
