#pragma once

// The main-loop timer form of the client: procedures run from QTimers on
// the thread of the object (the Qt main thread), installed from any thread
// through queued calls. Install it in the engine library with
// QtMainLoopTimer_InstallInEngine before the engine starts.

#include <QObject>

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/carbon/main_loop_timer.h"

class QTimer;

class tQtMainLoopTimer : public QObject, public tiMainLoopTimer {
 public:
  explicit tQtMainLoopTimer(QObject* parent = nullptr);
  ~tQtMainLoopTimer() override;
  uint64_t Install(tProc proc, void* user, uint32_t intervalMs) override;
  void Remove(uint64_t token) override;
  bool IsMainThread() override;

 private:
  struct tEntry {
    tProc proc;
    void* user;
    QTimer* timer;
  };
  void Create(uint64_t token, uint32_t intervalMs);
  void Run(uint64_t token);

  std::mutex m_lock;
  std::condition_variable m_done;
  std::map<uint64_t, tEntry> m_entries;
  uint64_t m_lastToken = 0;
  uint64_t m_running = 0;
};

// Makes form the main-loop timer of the engine in liblinkcore.so, when the
// library is mapped into the program (found by name, so programs without
// the engine need not link it); false when it is not. The form must outlive
// the engine: the client keeps its form to the end of the process.
bool QtMainLoopTimer_InstallInEngine(tiMainLoopTimer* form);
