#pragma once

// The log tree of a conversion job: named clients that offer the engine's
// log interface and write through one hub into the job's report file.

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/log_call_scope.h"

class tReportLogClient;

// Where the hub's lines go: one call per record, outside nothing.
class tiReportSink {
 public:
  virtual void WriteRecord(uint64_t thread, tReportLogClient* client, int level, int kind, int depth,
                           const char* text, size_t length) = 0;

 protected:
  ~tiReportSink() = default;
};

enum : int { kReportText = 0, kReportCallBegin = 1, kReportCallEnd = 2 };

class tReportLog {
 public:
  tReportLog() = default;
  ~tReportLog() { Stop(); }
  void AddClient() { ++m_clients; }
  void RemoveClient() { --m_clients; }
  int GetLevel() const { return m_level; }
  bool IsEnabled(int level);
  int GetError() const { return m_error; }
  int SetError(int value) {
    int old = m_error;
    m_error = value;
    return old;
  }
  void CallBegin(tReportLogClient* client, int level, const char* format, va_list args);
  void Print(tReportLogClient* client, int level, const char* format, va_list args);
  void CallEnd(tReportLogClient* client);
  bool Start(int level, tiReportSink* sink);
  void Stop();
  int Clients() const { return m_clients; }

 private:
  void Write(tReportLogClient* client, int level, int kind, const char* format, va_list args);

  std::mutex m_lock;
  tiReportSink* m_sink = nullptr;
  int m_level = 0;
  int m_error = 0;
  int m_clients = 0;
  std::map<std::thread::id, int> m_depths;
};

class tReportLogClient : public tLog {
 public:
  tReportLogClient(tReportLog* hub, tReportLogClient* parent, const char* name);
  virtual ~tReportLogClient();
  tReportLogClient(const tReportLogClient&) = delete;
  tReportLogClient& operator=(const tReportLogClient&) = delete;

  void SetName(const char* name) { m_name = name ? name : ""; }
  const std::string& Name() const { return m_name; }
  // The names from the root down, joined by '.'.
  std::string Path() const;

  int GetLevel() override;
  bool IsEnabled(int level) override;
  int GetError() override;
  int SetError(int value) override;
  void VPrint(int level, const char* format, va_list args) override __attribute__((format(printf, 3, 0)));
  void Print(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  tLogCallRecord* CallBegin(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void VPrintEx(int ignored, int level, const char* format, va_list args) override
      __attribute__((format(printf, 4, 0)));
  void CallEnd(tLogCallRecord* record) override;

 private:
  tReportLog* m_hub;
  tReportLogClient* m_parent;
  std::string m_name;
  tLogCallRecord m_record = {};
};

// The guarded print of the video mixer and the jitter buffers.
void MediaLog_Printf(tLog* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The report file of a job: the header at creation, one line per record.
class tReportFile : public tiReportSink {
 public:
  ~tReportFile() { Close(); }
  // False when the file cannot be made (errno tells why).
  bool Create(const char* path, const char* version);
  void Close();
  // The job's session time that lines carry.
  void SetSessionTime(uint32_t ms) { m_sessionMs = ms; }
  void WriteRecord(uint64_t thread, tReportLogClient* client, int level, int kind, int depth, const char* text,
                   size_t length) override;

 private:
  FILE* m_file = nullptr;
  uint32_t m_sessionMs = 0;
};
