#pragma once

// A call scope of the engine log: a header line at level 3, and the lines
// written until it ends are indented under it.

#include <stdarg.h>
#include <stdio.h>

#include "engine/base/log/engine_log.h"

class tVEncScope {
 public:
  tVEncScope(tLog* log, const char* format, ...) __attribute__((format(printf, 3, 4))) : m_log(log) {
    if (!m_log || !m_log->IsEnabled(3)) return;
    char text[256];
    va_list a;
    va_start(a, format);
    vsnprintf(text, sizeof text, format, a);
    va_end(a);
    m_record = m_log->CallBegin(3, "%s", text);
  }
  ~tVEncScope() {
    if (m_log && m_record) m_log->CallEnd(m_record);
  }
  tVEncScope(const tVEncScope&) = delete;
  tVEncScope& operator=(const tVEncScope&) = delete;

 private:
  tLog* m_log;
  tLogCallRecord* m_record = nullptr;
};
