/*
 * Buffers log output in one ring per file and lets a single shared thread write the rings to disk.
 * Open registers the file with the process-wide manager, Write fills the ring, ThreadProc drains
 * it, and Close drains the rest and unregisters. A writer that finds its ring full sets
 * m_wantsRoom, wakes the thread and waits on m_room. Locks are taken in the order
 * ThreadControlLock, the manager's m_lock, the file's m_readLock.
 */
#include "engine/base/log/log_file.h"

#include <algorithm>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/shared_instance.h"
#include "engine/base/text/text_utils.h"

namespace {

volatile int32_t g_managerUsers = 0;
tLogFileManager* g_manager = nullptr;
size_t g_peakBuffered = 0;

// A failed exchange reloads peak, so the loop ends as soon as another thread has stored a larger
// value: with 500 to store and 700 found, nothing is written.
void RaisePeak(size_t value) {
  size_t peak = __atomic_load_n(&g_peakBuffered, __ATOMIC_RELAXED);
  while (value > peak &&
         !__atomic_compare_exchange_n(&g_peakBuffered, &peak, value, true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
}

}  // namespace

// ---- tLogFile ------------------------------------------------------------

tLogFile::tLogFile()
    : m_ring(),
      m_lastWriteOut(0),
      m_registered(false),
      m_room(Event_Create(0, 0)),
      m_wantsRoom(0),
      m_droppedWrites(0),
      m_droppedBytes(0) {}

tLogFile::~tLogFile() {
  tLogFile::Close();
  Event_Destroy(m_room);
}

size_t tLogFile::GetPeakBufferedBytes() { return __atomic_load_n(&g_peakBuffered, __ATOMIC_RELAXED); }

bool tLogFile::Open(const char* name, int mode, bool text) {
  Close();
  char path[tLogObjects::kMaxPath];
  if (!tLogObjects::GetFullName(name, path, sizeof(path))) return false;
  // Folders are made only after a first failed open, so the usual case costs no extra calls.
  if (!tFile::Open(path, mode, text)) {
    Dir_CreateRecursive(path, 1);  // the log folder and any folder in the name
    if (!tFile::Open(path, mode, text)) return false;
  }
  if (!RingBuffer_Init(&m_ring, kBufferSize)) {
    tFile::Close();
    return false;
  }
  __atomic_store_n(&m_lastWriteOut, 0u, __ATOMIC_RELAXED);
  __atomic_store_n(&m_droppedWrites, size_t(0), __ATOMIC_RELAXED);
  __atomic_store_n(&m_droppedBytes, size_t(0), __ATOMIC_RELAXED);
  tLogFileManager* manager = tLogFileManager::Acquire();
  if (manager) {
    // Registered last, because the writer thread may call FlushBuffered at once and needs the file
    // open and the ring ready.
    manager->AddFile(this);
    m_registered = true;
  }
  return true;
}

size_t tLogFile::Write(const void* data, size_t length) {
  if (!IsOpen() || !data || length == 0) return 0;
  // Starts the age clock at the first write after Open; FlushBuffered moves it on from then.
  if (__atomic_load_n(&m_lastWriteOut, __ATOMIC_RELAXED) == 0) {
    __atomic_store_n(&m_lastWriteOut, Time_GetMillisecond(), __ATOMIC_RELAXED);
  }
  // Only a write that fits entirely is taken here: with 100 bytes free, a line of 120 is dropped.
  if (Thread_IsRealTime() &&
      RingBuffer_GetCapacity(&m_ring) - RingBuffer_GetDataSize(&m_ring) < length) {
    // Never wait on a real-time thread: drop the whole write, not a part.
    __atomic_add_fetch(&m_droppedWrites, size_t(1), __ATOMIC_RELAXED);
    __atomic_add_fetch(&m_droppedBytes, length, __ATOMIC_RELAXED);
    return 0;
  }
  const char* bytes = static_cast<const char*>(data);
  size_t taken = 0;
  for (;;) {
    taken += RingBuffer_Write(&m_ring, bytes + taken, length - taken);
    RaisePeak(RingBuffer_GetDataSize(&m_ring));
    if (taken == length) break;
    // Ends the write short when nothing could be written out, so the result may be less than
    // length.
    if (!WaitForRoom()) break;
  }
  return taken;
}

// Gets space in one of two ways. If the writer thread cannot help, or is itself the caller and
// would wait for itself, a piece is written out right here.
bool tLogFile::WaitForRoom() {
  tLogFileManager* manager = m_registered ? g_manager : nullptr;
  if (!manager || !manager->IsThreadRunning() || tLogFileManager::IsWriterThread()) {
    // No other thread writes this file out.
    return FlushBuffered(true) != 0;
  }
  // Set before the wake-up, so the thread finds the request when it looks.
  __atomic_store_n(&m_wantsRoom, 1, __ATOMIC_RELEASE);
  manager->Wake();
  // The result is not checked: after a timeout Write simply tries again, so a missed signal costs
  // at most 100 ms.
  Event_Wait(m_room, 100);
  return true;
}

size_t tLogFile::FlushBuffered(bool force) {
  if (!IsOpen()) return 0;
  size_t waiting = RingBuffer_GetDataSize(&m_ring);
  if (!force) {
    // Unsigned subtraction stays right when the millisecond counter wraps.
    uint32_t elapsed = Time_GetMillisecond() - __atomic_load_n(&m_lastWriteOut, __ATOMIC_RELAXED);
    // After 4999 ms with 32767 bytes waiting nothing happens; one more of either starts a write.
    if (elapsed <= kMaxAgeMs && waiting < kFlushPiece) return 0;
  }
  if (waiting == 0) return 0;
  // Held across both the read and the file write, so two threads flushing the same file cannot put
  // their pieces on disk in the wrong order.
  tAutoLock reader(m_readLock);
  char piece[kFlushPiece];
  size_t n = RingBuffer_Read(&m_ring, piece, sizeof(piece), 1);
  __atomic_store_n(&m_lastWriteOut, Time_GetMillisecond(), __ATOMIC_RELAXED);
  // Another reader may have emptied the ring between the size check and the lock. Like a failed
  // file write, this gives 0, which ends the callers' loops.
  if (n == 0) return 0;
  // tFile::Write writes text or binary as the file was opened.
  return tFile::Write(piece, n) ? n : 0;
}

void tLogFile::Close() {
  if (!IsOpen()) return;
  if (m_registered) {
    m_registered = false;
    // Drains the ring while the file is still open. Afterwards the thread no longer knows the
    // file, so closing it and freeing the ring below cannot collide with a flush.
    if (g_manager) g_manager->RemoveFile(this);
    tLogFileManager::Release();
  } else {
    while (FlushBuffered(true) != 0) {
    }
  }
  tFile::Close();
  RingBuffer_Free(&m_ring);
}

// ---- tLogFileManager -----------------------------------------------------

namespace {
// Serialises starting and stopping the writer thread; the thread itself
// never takes it, so stopping may wait for the thread while holding it.
// Never destroyed: log files may close during static destruction.
tCriticalSection& ThreadControlLock() {
  static tCriticalSection* lock = new tCriticalSection;
  return *lock;
}
}  // namespace

namespace {
thread_local bool t_logWriter = false;
}  // namespace

tLogFileManager::tLogFileManager() : m_stop(Event_Create(1, 0)), m_wake(Event_Create(0, 0)) {}

tLogFileManager::~tLogFileManager() {
  StopWriter();
  Event_Destroy(m_stop);
  Event_Destroy(m_wake);
}

void tLogFileManager::Wake() { Event_Set(m_wake); }

bool tLogFileManager::IsWriterThread() { return t_logWriter; }

void tLogFileManager::StopWriter() {
  Event_Set(m_stop);
  WaitThread();
}

tLogFileManager* tLogFileManager::Acquire() {
  // True for the user that has to create the manager; the count then stays locked until
  // SharedInstance_Unlock.
  if (SharedInstance_AddRef(&g_managerUsers)) {
    if (!g_manager) g_manager = new tLogFileManager;
    SharedInstance_Unlock(&g_managerUsers);
  }
  return g_manager;
}

void tLogFileManager::Release() {
  if (SharedInstance_Release(&g_managerUsers)) {
    if (g_manager && g_manager->GetFileCount() == 0) {
      delete g_manager;
      g_manager = nullptr;
    }
    SharedInstance_Unlock(&g_managerUsers);
  }
}

size_t tLogFileManager::GetFileCount() {
  tAutoLock lock(m_lock);
  return m_files.size();
}

void tLogFileManager::AddFile(tLogFile* file) {
  if (!file) return;
  tAutoLock control(ThreadControlLock());
  {
    tAutoLock lock(m_lock);
    m_files.push_back(file);
  }
  if (!IsThreadRunning()) {
    // The old thread must be gone before m_stop is reset, or it could miss its signal. Without the
    // reset the new thread would end at once.
    WaitThread();  // a thread left from an earlier run has ended or is ending
    Event_Reset(m_stop);
    StartThread(THREAD_PRIORITY_NORMAL);
  }
}

void tLogFileManager::RemoveFile(tLogFile* file) {
  tAutoLock control(ThreadControlLock());
  bool empty;
  {
    tAutoLock lock(m_lock);
    auto it = std::find(m_files.begin(), m_files.end(), file);
    if (it != m_files.end()) {
      // Under m_lock the writer thread cannot be working through the list, so the file is drained
      // and removed in one step.
      while (file->FlushBuffered(true) != 0) {
      }
      m_files.erase(it);
    }
    empty = m_files.empty();
  }
  // Outside the inner block on purpose: ThreadProc takes m_lock, and waiting for it with that lock
  // held would deadlock.
  if (empty) StopWriter();
}

unsigned int tLogFileManager::ThreadProc() {
  Thread_SetNameFmt("HX:FM");
  t_logWriter = true;
  Event_Handle events[2] = {m_stop, m_wake};
  for (;;) {
    int rc = Event_WaitMultiple(2, events, 1000);
    // 0 is the timeout after 1000 ms and 2 is m_wake, and both lead to a pass over the files.
    if (rc != 0 && rc != 2) break;  // stopped, or the wait failed
    tAutoLock lock(m_lock);
    for (tLogFile* file : m_files) {
      // A file whose writer waits for room is written out whole.
      const bool waited = __atomic_exchange_n(&file->m_wantsRoom, 0, __ATOMIC_ACQ_REL) != 0;
      while (file->FlushBuffered(waited) != 0) {
        // Signals after each piece, so the waiting thread can go on before the ring is empty.
        if (waited) Event_Set(file->m_room);
      }
      // Also signals when there was nothing to write, which spares the waiter the rest of its
      // timeout.
      if (waited) Event_Set(file->m_room);
    }
  }
  return 0;
}

namespace {

// Writes out what is still buffered when the process ends without closing
// its log files.
struct tExitFlusher {
  ~tExitFlusher() { tLogFileManager::FlushAllAtExit(); }
} g_exitFlusher;

}  // namespace

void tLogFileManager::FlushAllAtExit() {
  tLogFileManager* manager = g_manager;
  if (!manager) return;
  tAutoLock lock(manager->m_lock);
  for (tLogFile* file : manager->m_files) {
    while (file->FlushBuffered(true) != 0) {
    }
  }
}
