/*
 * Runs periodic procedures from QTimers on the thread this object lives in. Install records an
 * entry under the lock, and Create makes its timer on that thread, directly or through a queued
 * call. Run looks the token up at each timeout, so erasing the entry is enough for Remove to
 * prevent later runs.
 */
#include "platform/carbon/qt_main_loop_timer.h"

#include <dlfcn.h>

#include <QMetaObject>
#include <QThread>
#include <QTimer>

tQtMainLoopTimer::tQtMainLoopTimer(QObject* parent) : QObject(parent) {}

tQtMainLoopTimer::~tQtMainLoopTimer() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_entries.clear();  // the timers are children and go with the object
}

uint64_t tQtMainLoopTimer::Install(tProc proc, void* user, uint32_t intervalMs) {
  if (!proc) return 0;
  uint64_t token;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    token = ++m_lastToken;
    m_entries[token] = {proc, user, nullptr};
  }
  if (IsMainThread()) {
    Create(token, intervalMs);
  } else {
    // A QTimer must be created and started on the thread of its parent, so other threads queue the
    // work.
    QMetaObject::invokeMethod(this, [this, token, intervalMs] { Create(token, intervalMs); }, Qt::QueuedConnection);
  }
  return token;
}

void tQtMainLoopTimer::Create(uint64_t token, uint32_t intervalMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_entries.find(token);
  if (it == m_entries.end()) return;  // removed before it was made
  QTimer* timer = new QTimer(this);
  // An interval of 0 would make QTimer fire on every pass of the event loop.
  timer->setInterval(int(intervalMs ? intervalMs : 1));
  connect(timer, &QTimer::timeout, this, [this, token] { Run(token); });
  timer->start();
  it->second.timer = timer;
}

void tQtMainLoopTimer::Run(uint64_t token) {
  tEntry entry;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_entries.find(token);
    if (it == m_entries.end()) return;
    entry = it->second;
    m_running = token;
  }
  // Called without the lock, so the procedure can itself use Install or Remove.
  entry.proc(entry.user);
  std::lock_guard<std::mutex> hold(m_lock);
  m_running = 0;
  m_done.notify_all();
}

void tQtMainLoopTimer::Remove(uint64_t token) {
  QTimer* timer = nullptr;
  bool inside = IsMainThread();
  {
    std::unique_lock<std::mutex> hold(m_lock);
    auto it = m_entries.find(token);
    if (it != m_entries.end()) {
      timer = it->second.timer;
      m_entries.erase(it);
    }
    // On the main thread this wait could never end, since the procedure would be further up the
    // same stack.
    if (!inside) m_done.wait(hold, [&] { return m_running != token; });
  }
  // Null also when Create is still queued; it will find no entry and make no timer.
  if (!timer) return;
  if (inside) {
    timer->stop();
    timer->deleteLater();
  } else {
    QMetaObject::invokeMethod(this, [timer] { timer->stop(); timer->deleteLater(); }, Qt::QueuedConnection);
  }
}

bool tQtMainLoopTimer::IsMainThread() { return QThread::currentThread() == thread(); }

bool QtMainLoopTimer_InstallInEngine(tiMainLoopTimer* form) {
  using tSet = tiMainLoopTimer* (*)(tiMainLoopTimer*);
  auto set = reinterpret_cast<tSet>(dlsym(RTLD_DEFAULT, "HX_SetMainLoopTimer"));
  if (!set) return false;
  set(form);
  return true;
}
