/*
 * Formats log lines at once into fixed slots, so arguments need not outlive Add, and prints them
 * later in the order kept. Flush empties the store even when log is null.
 */
#include "engine/media/audio/mixer/mixer_host.h"

#include <stdio.h>

void tDeferredLog::Add(int level, const char* format, ...) {
  if (m_count >= kLines) {
    ++m_dropped;
    return;
  }
  va_list args;
  va_start(args, format);
  // Longer text is cut to 159 characters.
  vsnprintf(m_lines[m_count], kLineSize, format, args);
  va_end(args);
  m_levels[m_count++] = level;
}

void tDeferredLog::Take(tDeferredLog* out) {
  for (uint32_t i = 0; i < m_count && out->m_count < kLines; ++i) {
    out->m_levels[out->m_count] = m_levels[i];
    snprintf(out->m_lines[out->m_count++], kLineSize, "%s", m_lines[i]);
  }
  out->m_dropped += m_dropped;
  m_count = 0;
  m_dropped = 0;
}

void tDeferredLog::Flush(tLog* log) {
  if (log) {
    // Goes through "%s" because finished text may hold percent signs.
    for (uint32_t i = 0; i < m_count; ++i) log->Print(m_levels[i], "%s", m_lines[i]);
    if (m_dropped) log->Print(2, "[ExtIO] %u log lines dropped", m_dropped);
  }
  m_count = 0;
  m_dropped = 0;
}
