#pragma once

// One CSV trace of the rate search: opened truncated with its header; the
// first failed write stops it until it is opened again.

#include <stddef.h>

class tTraceFileManager;
class tTraceFile;

class tArsTrace {
 public:
  tArsTrace() = default;
  ~tArsTrace() { Close(); }
  // header may be null (no header line).
  bool Open(tTraceFileManager* manager, const char* path, const char* header);
  void Close(bool wait = false);
  bool IsOpen() const { return m_file != nullptr; }
  bool IsHealthy() const { return m_file != nullptr && !m_failed; }
  bool Failed() const { return m_failed; }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Write(const char* text, size_t length);

  tArsTrace(const tArsTrace&) = delete;
  tArsTrace& operator=(const tArsTrace&) = delete;

 private:
  tTraceFile* m_file = nullptr;
  bool m_failed = false;
};
