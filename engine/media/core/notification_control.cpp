/*
 * Copies posted records into pooled blocks, hands them in order to callbacks on a dedicated
 * thread, and runs a due-sorted timer list from a main-loop tick. Queue links a record into the
 * list and signals ThreadProc, whose Deliver unlinks it, calls out with no lock held and recycles
 * the block. RunTimers unlinks a due timer, publishes it in m_runningTimer while its callback
 * runs, then reinserts or frees it; RemoveTimer uses that field to reach a timer in mid-call.
 * Records are accepted only between a successful Start and the next Stop.
 */
#include "engine/media/core/notification_control.h"

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <thread>

#include "engine/media/core/hx_context.h"
#include "platform/carbon/main_loop_timer.h"

namespace {
// Zero means "no thread" in m_threadId and m_timerThread, so a hash of 0 becomes 1.
uint64_t CurrentThreadKey() {
  uint64_t key = std::hash<std::thread::id>()(std::this_thread::get_id());
  return key ? key : 1;
}
}  // namespace

struct tNotificationControl::tTimer {
  tTimer* prev = nullptr;
  tTimer* next = nullptr;
  uint64_t id = 0;
  tiNotifyTimerCallback* callback = nullptr;
  tiTimerCallback* oneShot = nullptr;  // audio engine timers
  uint32_t period = 0;
  uint32_t due = 0;
  // Points to a handle on the stack of a waiting RemoveTimer call; non-null means that call, not
  // RunTimers, deletes the node.
  Event_Handle* wake = nullptr;
  bool removed = false;
};

tNotificationControl::tNotificationControl(tLog* log, tElapsedTimer* clock, hx::tContext* context)
    : m_log(log), m_clock(clock), m_context(context) {
  m_stopEvent = Event_Create(1, 0);
  m_queueEvent = Event_Create(0, 0);
}

tNotificationControl::~tNotificationControl() {
  // Stop goes first because it waits for the delivery thread and moves queued blocks to m_free, so
  // the loop below releases them too.
  Stop();
  {
    tAutoLock hold(m_timerLock);
    while (m_timers) {
      tTimer* t = m_timers;
      m_timers = t->next;
      delete t;
    }
  }
  tAutoLock hold(m_queueLock);
  while (m_free) {
    tBlock* b = m_free;
    m_free = b->next;
    free(b);
  }
  Event_Destroy(m_stopEvent);
  Event_Destroy(m_queueEvent);
}

// ---- posting ------------------------------------------------------------

tNotificationControl::tBlock* tNotificationControl::TakeBlock() {
  if (m_free) {
    tBlock* b = m_free;
    m_free = b->next;
    --m_freeCount;
    // The lowest free count since the last trim or growth shows Trim how many blocks went unused.
    if (m_freeCount < m_freeLow) m_freeLow = m_freeCount;
    return b;
  }
  // Grow by a chunk of blocks.
  uint32_t old = m_blocksMade * kBlockSize;
  for (uint32_t i = 0; i < kBlocksPerChunk; ++i) {
    tBlock* b = static_cast<tBlock*>(malloc(sizeof(tBlock)));
    // A failed allocation ends the growth but keeps the blocks already made; the caller gets null
    // only if there are none.
    if (!b) break;
    b->next = m_free;
    m_free = b;
    ++m_freeCount;
    ++m_blocksMade;
  }
  if (m_log && m_blocksMade * kBlockSize != old)
    m_log->Print(3, "RawPool: grow %lu (old size %lu)", (unsigned long)(m_blocksMade * kBlockSize),
                 (unsigned long)old);
  if (!m_free) return nullptr;
  m_freeLow = m_freeCount - 1;
  tBlock* b = m_free;
  m_free = b->next;
  --m_freeCount;
  return b;
}

void tNotificationControl::FreeBlock(tBlock* block) {
  block->next = m_free;
  m_free = block;
  ++m_freeCount;
}

bool tNotificationControl::Queue(const void* record, uint32_t size, const char* text) {
  if (!record || size < sizeof(_HX_tNotification)) return false;
  size_t textBytes = text ? strlen(text) + 1 : 0;
  // Record and text together may take 484 bytes: a 40-byte text record leaves 444, which is 443
  // characters and the terminator.
  if (size + textBytes + 16 > kBlockPayload) return false;
  tAutoLock hold(m_queueLock);
  if (!m_accepting) return false;
  tBlock* block = TakeBlock();
  if (!block) return false;
  memcpy(block->data, record, size);
  _HX_tNotification* copy = reinterpret_cast<_HX_tNotification*>(block->data);
  copy->Size = size;
  Time_GetMicrosecond(&copy->Time);
  if (text) {
    char* textCopy = reinterpret_cast<char*>(block->data) + size;
    memcpy(textCopy, text, textBytes);
    // The caller's string need not outlive the call, so the copied record points to the text
    // stored right behind it in the block.
    reinterpret_cast<_HX_tTextNotification*>(block->data)->text = textCopy;
  }
  block->next = nullptr;
  block->prev = m_last;
  if (m_last)
    m_last->next = block;
  else
    m_first = block;
  m_last = block;
  // Only the step from empty to one record signals. Deliver drains until the list is empty, so
  // records added behind another need no signal.
  if (m_count++ == 0) Event_Set(m_queueEvent);
  return true;
}

// Copies record->Size bytes, so the record must really be that long; pointers inside it are copied
// as they are.
bool tNotificationControl::Post(const _HX_tNotification* record) {
  return record && Queue(record, record->Size, nullptr);
}

// Copies a fixed 40 bytes whatever Size says. A null text is replaced by a literal, so Queue
// always takes its text branch.
bool tNotificationControl::PostWithText(const _HX_tTextNotification* record) {
  if (!record) return false;
  const char* text = record->text ? record->text : "";
  return Queue(record, kTextRecordSize, text);
}

// Queue overwrites both Size and Time, so the 16 and the 0 are only initial values.
bool tNotificationControl::PostCaptureEvent(uint32_t kind) {
  _HX_tNotification record = {16, kind, 0};
  return Queue(&record, sizeof record, nullptr);
}

bool tNotificationControl::PostChannelEvent(uint32_t kind, uint64_t channel, uint64_t value) {
  _HX_tChannelNotification record = {{32, kind, 0}, channel, value};
  return Queue(&record, sizeof record, nullptr);
}

// Handler and user change together under the lock that Deliver holds to copy them, so it cannot
// pair one handler with another's user pointer. With a null handler, records are still consumed.
void tNotificationControl::SetHandler(HX_NotificationHandler handler, void* user) {
  tAutoLock hold(m_queueLock);
  m_handler = handler;
  m_handlerUser = handler ? user : nullptr;
}

void tNotificationControl::SetVoiceDeviceListCallback(HX_DeviceListCallback callback, void* user) {
  tAutoLock hold(m_queueLock);
  m_voiceDevices = callback;
  m_voiceUser = callback ? user : nullptr;
}

void tNotificationControl::SetVideoDeviceListCallback(HX_DeviceListCallback callback, void* user) {
  tAutoLock hold(m_queueLock);
  m_videoDevices = callback;
  m_videoUser = callback ? user : nullptr;
}

// ---- delivery -----------------------------------------------------------

void tNotificationControl::Deliver() {
  tBlock* delivered = nullptr;
  for (;;) {
    HX_NotificationHandler handler;
    void* user;
    HX_DeviceListCallback devices = nullptr;
    void* devicesUser = nullptr;
    tBlock* block;
    {
      tAutoLock hold(m_queueLock);
      // Recycling the previous block here saves a second lock per record, and coming before the
      // empty test it also covers the last one.
      if (delivered) FreeBlock(delivered);
      delivered = nullptr;
      block = m_first;
      if (!block) return;
      m_first = block->next;
      if (m_first)
        m_first->prev = nullptr;
      else
        m_last = nullptr;
      --m_count;
      handler = m_handler;
      user = m_handlerUser;
      const _HX_tNotification* n = reinterpret_cast<const _HX_tNotification*>(block->data);
      if (n->Kind == 1) {
        devices = m_voiceDevices;
        devicesUser = m_voiceUser;
      } else if (n->Kind == 3) {
        devices = m_videoDevices;
        devicesUser = m_videoUser;
      }
    }
    // Callbacks run outside the lock, so they may post or change handlers. The record and its text
    // are valid only until the handler returns.
    if (devices) devices(devicesUser);
    if (handler) handler(user, reinterpret_cast<const _HX_tNotification*>(block->data));
    delivered = block;
  }
}

void tNotificationControl::Trim() {
  tAutoLock hold(m_queueLock);
  // Half of what no allocation needed since the last trim goes back.
  uint32_t give = m_freeLow / 2;
  for (uint32_t i = 0; i < give && m_free; ++i) {
    tBlock* b = m_free;
    m_free = b->next;
    free(b);
    --m_freeCount;
    --m_blocksMade;
  }
  m_freeLow = m_freeCount;
}

unsigned int tNotificationControl::ThreadProc() {
  Thread_SetName("HX:NC");
  hx::tContextScope scope(m_context);
  m_threadId.store(CurrentThreadKey());
  if (m_log) m_log->Print(2, "tNotificationControl::ThreadProc()");
  uint32_t lastTrim = m_clock ? m_clock->GetElapsedMs() : Time_GetMillisecond();
  Event_Handle events[2] = {m_stopEvent, m_queueEvent};
  for (;;) {
    // Result 1 is the stop event and a negative one a failure. Anything else, a timeout included,
    // runs Deliver, so trimming goes on when nothing is posted.
    int which = Event_WaitMultiple(2, events, 3000);
    if (which == 1 || which < 0) break;
    Deliver();
    uint32_t now = m_clock ? m_clock->GetElapsedMs() : Time_GetMillisecond();
    // Unsigned subtraction keeps the interval right when the millisecond counter wraps.
    if (now - lastTrim >= 15001) {
      Trim();
      lastTrim = now;
    }
  }
  m_threadId.store(0);
  return 0;
}

void tNotificationControl::DropQueue() {
  tAutoLock hold(m_queueLock);
  while (m_first) {
    tBlock* b = m_first;
    m_first = b->next;
    FreeBlock(b);
  }
  m_last = nullptr;
  m_count = 0;
}

bool tNotificationControl::Start() {
  tAutoLock hold(m_startLock);
  if (m_accepting) return true;
  Event_Reset(m_stopEvent);
  CloseThread();
  bool started;
  {
    // Holding the queue lock across the launch keeps the new thread out of Deliver, and posters
    // out of Queue, until m_accepting is set.
    tAutoLock queue(m_queueLock);
    started = StartThread(2);
    m_accepting = started;
  }
  // Timers do not depend on the delivery thread: the tick is installed even if that failed to
  // start, and a failed install leaves the result unchanged.
  if (!m_mainToken) {
    m_mainLoop = MainLoopTimer_Get();
    m_mainToken = m_mainLoop ? m_mainLoop->Install(&tNotificationControl::TickProc, this, 100) : 0;
    if (!m_mainToken && m_log) m_log->Print(1, "InstallEventLoopTimer(): error=%d", -1);
  }
  return started;
}

void tNotificationControl::Stop() {
  tAutoLock hold(m_startLock);
  if (m_mainToken) {
    m_mainLoop->Remove(m_mainToken);
    m_mainToken = 0;
  }
  {
    tAutoLock queue(m_queueLock);
    // Refusing new records first makes a Deliver already under way finite, and leaves nothing to
    // arrive after DropQueue. Records still queued by then are discarded undelivered.
    m_accepting = false;
  }
  if (HasThread()) {
    Event_Set(m_stopEvent);
    WaitThread();
  }
  DropQueue();
}

// ---- timers -------------------------------------------------------------

void tNotificationControl::TickProc(void* self) { static_cast<tNotificationControl*>(self)->RunTimers(); }

void tNotificationControl::InsertTimer(tTimer* timer) {
  tTimer* after = nullptr;
  tTimer* at = m_timers;
  // The signed difference orders times across the wrap: 0xFFFFFFF0 against 0x10 gives -32, so it
  // counts as earlier. Equal times keep insertion order.
  while (at && int32_t(at->due - timer->due) <= 0) {
    after = at;
    at = at->next;
  }
  timer->prev = after;
  timer->next = at;
  if (at) at->prev = timer;
  if (after)
    after->next = timer;
  else
    m_timers = timer;
}

uint64_t tNotificationControl::AddTimer(tiNotifyTimerCallback* callback, uint32_t periodMs, uint32_t delayMs) {
  if (!callback) return 0;
  tTimer* timer = new (std::nothrow) tTimer;
  if (!timer) return 0;
  timer->callback = callback;
  // Periods of 1 to 9 ms become 10; 0 stays 0 and means a single run, whatever OnTimer answers.
  timer->period = (periodMs > 0 && periodMs < 10) ? 10 : periodMs;
  timer->due = m_clock->GetElapsedMs() + delayMs;
  tAutoLock hold(m_timerLock);
  if (++m_lastTimerId == 0) ++m_lastTimerId;
  timer->id = m_lastTimerId;
  InsertTimer(timer);
  // The id is read while the lock is held; once it is released, RunTimers may delete the timer.
  return timer->id;
}

uint32_t tNotificationControl::Schedule(uint32_t delayMs, tiTimerCallback* callback) {
  if (!callback) return 0;
  tTimer* timer = new (std::nothrow) tTimer;
  if (!timer) return 0;
  timer->oneShot = callback;
  timer->due = m_clock->GetElapsedMs() + delayMs;
  tAutoLock hold(m_timerLock);
  // Ids whose low 32 bits are zero are skipped, because the returned 0 means failure.
  if (++m_lastTimerId == 0 || uint32_t(m_lastTimerId) == 0) m_lastTimerId += 1;
  timer->id = m_lastTimerId;
  InsertTimer(timer);
  return uint32_t(timer->id);
}

void tNotificationControl::RunTimers() {
  m_timerThread.store(CurrentThreadKey());
  hx::tContextScope scope(m_context);
  uint32_t start = m_clock->GetElapsedMs();
  tTimer* running = nullptr;
  {
    tAutoLock hold(m_timerLock);
    // The first due timer runs without regard to the time budget applied to later ones.
    if (m_timers && int32_t(m_timers->due - start) <= 0) {
      running = m_timers;
      m_timers = running->next;
      if (m_timers) m_timers->prev = nullptr;
      m_runningTimer = running;
    }
  }
  while (running) {
    bool keep;
    if (running->oneShot) {
      running->oneShot->OnTimer(uint32_t(running->id));
      keep = false;
    } else {
      keep = running->callback->OnTimer(running->id) && running->period != 0;
    }
    uint32_t now = m_clock->GetElapsedMs();
    // Missed periods are skipped and the phase is kept: due 1000, period 100 and now 1230 give
    // 1230 + 100 - 30 = 1300.
    if (keep) running->due = now + running->period - ((now - running->due) % running->period);
    tTimer* finished = nullptr;
    Event_Handle* wake = nullptr;
    tTimer* next = nullptr;
    {
      tAutoLock hold(m_timerLock);
      // RemoveTimer clears m_runningTimer during the callback, which overrides a request to keep
      // the timer.
      if (keep && m_runningTimer == running) {
        InsertTimer(running);
      } else {
        finished = running;
        wake = running->wake;
      }
      m_runningTimer = nullptr;
      // Another timer starts only within 49 ms of the pass's start; the rest wait for a later
      // tick, so the main loop gets its turn.
      if (int32_t(now - start) <= 49 && m_timers && int32_t(m_timers->due - now) <= 0) {
        next = m_timers;
        m_timers = next->next;
        if (m_timers) m_timers->prev = nullptr;
        m_runningTimer = next;
      }
    }
    if (finished) {
      if (wake)
        Event_Set(*wake);  // the remover frees it
      else
        delete finished;
    }
    running = next;
  }
  m_timerThread.store(0);
}

// Called from another thread during the timer's callback, it blocks until that callback ends, so
// the caller must not hold a lock the callback needs.
bool tNotificationControl::RemoveTimer(uint64_t id) {
  if (id == 0) return false;
  Event_Handle wake = nullptr;
  tTimer* waitFor = nullptr;
  {
    tAutoLock hold(m_timerLock);
    if (m_runningTimer && m_runningTimer->id == id) {
      tTimer* t = m_runningTimer;
      m_runningTimer = nullptr;
      // A callback removing its own timer must not wait for itself.
      if (m_timerThread.load() == CurrentThreadKey()) return true;  // RunTimers deletes it
      wake = Event_Create(1, 0);
      t->wake = &wake;
      waitFor = t;
    } else {
      for (tTimer* t = m_timers; t; t = t->next) {
        if (t->id != id) continue;
        if (t->prev)
          t->prev->next = t->next;
        else
          m_timers = t->next;
        if (t->next) t->next->prev = t->prev;
        delete t;
        return true;
      }
      return false;
    }
  }
  Event_Wait(wake, 0xFFFFFFFF);
  Event_Destroy(wake);
  delete waitFor;
  return true;
}

uint32_t tNotificationControl::RemoveTimersOf(tiNotifyTimerCallback* callback) {
  uint32_t removed = 0;
  uint64_t runningId = 0;
  {
    tAutoLock hold(m_timerLock);
    tTimer* t = m_timers;
    while (t) {
      // The successor is saved because the node may be deleted below.
      tTimer* next = t->next;
      if (t->callback == callback) {
        if (t->prev)
          t->prev->next = t->next;
        else
          m_timers = t->next;
        if (t->next) t->next->prev = t->prev;
        delete t;
        ++removed;
      }
      t = next;
    }
    if (m_runningTimer && m_runningTimer->callback == callback) runningId = m_runningTimer->id;
  }
  // This runs after the lock is released, since RemoveTimer may wait for RunTimers, which needs
  // that lock to finish. The running timer is not in the returned count.
  if (runningId) RemoveTimer(runningId);
  return removed;
}
