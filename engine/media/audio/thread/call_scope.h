#pragma once

// A call-trace scope of the audio thread's log, closed when it goes.

#include "engine/base/log/engine_log.h"

class tAudioCallScope {
 public:
  template <class... A>
  tAudioCallScope(tLog* log, int level, const char* format, A... args)
      : m_log(log), m_record(log ? log->CallBegin(level, format, args...) : nullptr) {}
  ~tAudioCallScope() {
    if (m_record) m_log->CallEnd(m_record);
  }
  tAudioCallScope(const tAudioCallScope&) = delete;
  tAudioCallScope& operator=(const tAudioCallScope&) = delete;

 private:
  tLog* m_log;
  tLogCallRecord* m_record;
};
