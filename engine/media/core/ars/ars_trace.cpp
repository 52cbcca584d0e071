/*
 * Wraps the TraceFile_* calls with an error latch: Printf formats into a stack buffer and goes
 * through Write, where a short count sets m_failed and makes later calls return at once.
 */
#include "engine/media/core/ars/ars_trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "engine/base/files/trace_file.h"

bool tArsTrace::Open(tTraceFileManager* manager, const char* path, const char* header) {
  Close();
  m_failed = false;
  if (!manager || !path || !*path || !TraceFile_Open(&m_file, manager, path)) {
    m_file = nullptr;
    m_failed = true;
    return false;
  }
  if (header) Write(header, strlen(header));
  return !m_failed;
}

void tArsTrace::Close(bool wait) {
  if (m_file) TraceFile_Close(&m_file, wait);
  m_file = nullptr;
}

void tArsTrace::Write(const char* text, size_t length) {
  if (!IsHealthy()) return;
  if (TraceFile_Write(m_file, text, length) != length) m_failed = true;
}

void tArsTrace::Printf(const char* format, ...) {
  if (!IsHealthy()) return;
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  int n = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (n < 0) {
    m_failed = true;
    return;
  }
  // vsnprintf returns the length of the full text, so a 1500-character line is cut to the 1023
  // characters the buffer holds.
  Write(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}
