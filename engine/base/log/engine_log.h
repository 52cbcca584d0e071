#pragma once

// The media engine's log objects. Each logging component owns a tLogObject
// (file name, level, buffered log file, per-thread call depth) and hands out
// tLog facades. Lines are stamped with local time and the calling thread:
//   "%02d.%02d.%04d %02d:%02d:%02d.%03d [%04lu] " then one "." per open
//   traced call and a blank, then the message.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <map>

#include "engine/base/system/lock_object.h"
#include "engine/base/log/log_file.h"
#include "engine/base/system/system_layer.h"

enum teLogLevel { LOG_LEVEL_NONE = 0, LOG_LEVEL_ERRORS = 1, LOG_LEVEL_WARNINGS = 2, LOG_LEVEL_FULL = 3 };

// Error code of a log file that cannot be opened.
#define LOG_ERROR_CANNOT_OPEN_LOG_FILE (-14)

class tLog;

struct tLogCallRecord {
  tLogCallRecord* next;
  tLog* log;
  char name[64];
};

class tLogObject {
 public:
  enum { kMaxLine = 2047 };

  tLogObject(const char* fileName, const char* title);
  ~tLogObject();

  tLogCallRecord* AllocCallRecord();
  void FreeCallRecord(tLogCallRecord* record);
  int GetCallDepth();
  void IncCallDepth();
  void DecCallDepth();

  const char* GetFileName() const { return m_fileName; }
  const char* GetTitle() const { return m_title; }
  bool IsFileOpen() const { return m_file.IsOpen(); }
  // The object's general lock (taken before the line lock).
  tCriticalSection& GetLock() { return m_lockA; }

  tLogObject(const tLogObject&) = delete;
  tLogObject& operator=(const tLogObject&) = delete;

 private:
  friend class tLog;

  // Writes prefix, indentation and message; under lock B.
  void WriteLine(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
  void WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WritePrefix();

  volatile int m_error;
  tCriticalSection m_lockA;
  tLogCallRecord* m_freeRecords;
  tLogFile m_file;
  char* m_fileName;
  std::map<Thread_Handle, int> m_depths;
  tCriticalSection m_lockB;
  char* m_title;
  volatile int m_level;
};

class tLog {
 public:
  explicit tLog(tLogObject* object = nullptr, int level = LOG_LEVEL_NONE);

  virtual int GetLevel();
  virtual bool IsEnabled(int level);
  virtual int GetError();
  virtual int SetError(int code);
  virtual void VPrint(int level, const char* format, va_list arguments)
      __attribute__((format(printf, 3, 0)));
  virtual void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual tLogCallRecord* CallBegin(int level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  virtual void VPrintEx(int ignored, int level, const char* format, va_list arguments)
      __attribute__((format(printf, 4, 0)));
  virtual void CallEnd(tLogCallRecord* record);

  // 0 closes the file, 1-3 open it (with a banner) or change the level.
  bool SetLevel(int level);

  tLogObject* GetObject() const { return m_object; }
  void SetObject(tLogObject* object) { m_object = object; }

 protected:
  tLogObject* m_object;
};

// The process-wide log folder.
class tLogObjects {
 public:
  enum { kMaxPath = 1032 };

  static bool SetPath(const char* path);
  static bool GetPath(char* out, size_t size);
  // Folder + "/" + name; false when the result is empty or does not fit.
  static bool GetFullName(const char* name, char* out, size_t size);
  // The folder computed at library load: "<home>/Library/Logs/NORVAN/vve_...".
  static bool GetDefaultPath(char* out, size_t size);
};

const char* LogLevel_GetName(int level);
const char* Info_GetVersionString();
char* Info_GetBuildString(char* buffer, size_t size);
const char* Error_GetText(int code);
