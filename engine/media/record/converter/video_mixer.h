#pragma once

// Composes one output picture per frame interval from the video sinks'
// pictures: camera inputs (type 0) or, while one delivers, shared-screen
// inputs (type 1), on the slots of a grid.

#include <stdint.h>

#include <list>

#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/record/converter/report_log.h"

class tRecordingEncoder;
class tVideoJitterSink;

struct tMixerLayout {
  uint32_t columns, rows, width, height;
};

// The grid for s slots in W x H with gap g and slot aspect a.
tMixerLayout VideoMixer_Layout(uint32_t slots, uint32_t width, uint32_t height, uint32_t gap, double aspect);

class tVideoMixer {
 public:
  enum : uint32_t { kRegistered = 0, kCandidate = 1, kActive = 2 };

  tVideoMixer(tReportLog* hub, tReportLogClient* parent);
  ~tVideoMixer();
  void Open(const _HX_tBRTPConverterParams& params, tRecordingEncoder* encoder);
  void Register(tVideoJitterSink* input, uint32_t type);
  void Unregister(tVideoJitterSink* input);
  void Close();
  int Process(uint32_t timeMs);
  uint32_t GeneratedFrames() const { return m_generated; }
  const tMixerLayout& Layout() const { return m_layout; }

 private:
  typedef std::list<tVideoJitterSink*> tList;
  int DecodeInputs(uint32_t timeMs);
  void Update(uint32_t timeMs);
  void UpdateSlots(uint32_t timeMs);
  void Compose(uint32_t frameTime);
  void SetActiveCount(uint32_t count);
  void RenumberSlots();
  tList& ListOf(uint32_t type, uint32_t state) { return m_lists[type & 1][state > 2 ? 0 : state]; }

  tReportLogClient m_log;
  _HX_tBRTPConverterParams m_params = {};
  tRecordingEncoder* m_encoder = nullptr;
  bool m_open = false;
  uint32_t m_min = 0, m_max = 0, m_gap = 2;
  double m_aspect = 4.0 / 3.0, m_interval = 0.04, m_next = 0;
  bool m_keep = false;
  uint32_t m_type = 0, m_slots = 0, m_slotsTime = 0;
  tMixerLayout m_layout = {0, 0, 0, 0};
  uint32_t m_generated = 0;
  tList m_lists[2][3];
  _HX_tBRTPConverterLayout m_external = {};
};
