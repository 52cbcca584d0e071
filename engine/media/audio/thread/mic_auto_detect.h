#pragma once

// Microphone auto-detection: probes every input device one by one on
// "HX:A:MAD" while the audio thread is idle, measures each one's level (the
// loudest 16-bit sample it captures over a short recording, for each set of
// input switches) and offers a choice of device, recording line and input
// switches (advanced controls of kind 2), which it logs.

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/base/system/system_layer.h"
#include "engine/base/tasks/thread_base.h"

class tAudioThread;
class tLog;

class tiMicAutoDetectSink {
 public:
  virtual void OnProgress(int32_t percent) = 0;
  virtual void OnUnused() {}
  virtual void OnComplete() = 0;

 protected:
  ~tiMicAutoDetectSink() {}
};

class tMicAutoDetect : public tThread {
 public:
  struct tRow {
    uint32_t channelCount;
    uint32_t channelStates;
    uint32_t line1Level;
    uint32_t line2Level;
    uint8_t line2Probed;
    uint8_t line1Marker;
  };

  tMicAutoDetect(tAudioThread* owner, tLog* log);
  ~tMicAutoDetect() override;

  // False with last error -9 while the audio thread runs, -3 without input
  // devices, -29 when the thread cannot be made.
  virtual bool Start(tiMicAutoDetectSink* sink);
  virtual void Stop();
  virtual bool IsRunning();
  virtual Event_Handle GetDoneEvent() { return m_done; }
  virtual bool ApplyResult();
  virtual const char* GetSelectedDeviceName();
  virtual int GetSelectedLine() { return m_line1 ? 1 : 2; }
  // entries: pairs {index, state}, indexed by control; null asks the count.
  virtual int GetChannelStates(int32_t (*entries)[2], int capacity, int first);

  // The results of the last run, for tests; read after the done event.
  size_t GetDeviceCount() const { return m_rows.size(); }
  const tRow* GetRow(size_t i) const { return i < m_rows.size() ? &m_rows[i] : nullptr; }
  const char* GetDeviceName(size_t i) const { return i < m_names.size() ? m_names[i].name : nullptr; }
  int32_t GetSelectedIndex() const { return m_selected; }
  uint16_t GetTotalSteps() const { return m_totalSteps; }
  // Progress as reported to the sink.
  uint16_t Progress() const;

 private:
  struct tName {
    char name[256];
  };
  unsigned int ThreadProc() override;
  bool Stopping() { return Event_Wait(m_stop, 0) == 1; }
  void Report();
  void NextStep();
  void ProbeLine1(size_t row);
  void ProbeLine2(size_t row);
  void Choose();
  void ReportChoice();
  // The peak of the selected device's capture over kLevelBlocks blocks.
  uint32_t MeasureLevel();
  static void TakeLevel(struct _HX_tAudioDataHookParams* params);

  tAudioThread* m_owner;
  tLog* m_log;
  Event_Handle m_stop, m_done;
  tiMicAutoDetectSink* m_sink = nullptr;
  std::vector<tName> m_names;
  std::vector<tRow> m_rows;
  uint16_t m_totalPercent = 100, m_totalSteps = 0, m_step = 0, m_subSteps = 0, m_subStep = 0;
  int32_t m_selected = -1;
  bool m_line1 = true;
  // Written by the audio thread's capture hook while a level is measured.
  std::atomic<uint32_t> m_peak{0}, m_blocks{0};
};
