/*
 * Collects writes in a ring buffer per file, which one shared background thread empties about once
 * a second when enough data or old data is waiting. Open registers a file with the
 * reference-counted manager, and Close drains and unregisters it before the ring is freed. Nothing
 * here waits for the thread to make room: a write that meets a full ring writes a piece to disk
 * itself. Both sides go through FlushBuffered, where m_readLock keeps the pieces in order.
 */
#include "engine/base/log_file.h"

#include <algorithm>

#include "engine/base/engine_log.h"
#include "engine/base/shared_instance.h"
#include "engine/base/text_utils.h"

namespace {

volatile int32_t g_managerUsers = 0;
tLogFileManager* g_manager = nullptr;
size_t g_peakBuffered = 0;

void RaisePeak(size_t value) {
  size_t peak = __atomic_load_n(&g_peakBuffered, __ATOMIC_RELAXED);
  // The exchange may fail without cause or because another thread was faster; either way peak is
  // reloaded and compared again, so the stored maximum never falls.
  while (value > peak &&
         !__atomic_compare_exchange_n(&g_peakBuffered, &peak, value, true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
}

}  // namespace

// ---- tLogFile ------------------------------------------------------------

tLogFile::tLogFile() : m_ring(), m_lastWriteOut(0), m_registered(false) {}

tLogFile::~tLogFile() { tLogFile::Close(); }

size_t tLogFile::GetPeakBufferedBytes() { return __atomic_load_n(&g_peakBuffered, __ATOMIC_RELAXED); }

bool tLogFile::Open(const char* name, int mode, bool text) {
  // A reused object first drains and leaves its previous file, so it is never registered twice.
  Close();
  char path[tLogObjects::kMaxPath];
  if (!tLogObjects::GetFullName(name, path, sizeof(path))) return false;
  if (!tFile::Open(path, mode, text)) {
    char folder[tLogObjects::kMaxPath];
    tLogObjects::GetPath(folder, sizeof(folder));
    // An empty folder setting means the name is used as it stands, and there is nothing to create.
    if (folder[0]) Dir_CreateRecursive(folder, 0);
    if (!tFile::Open(path, mode, text)) return false;
  }
  if (!RingBuffer_Init(&m_ring, kBufferSize)) {
    tFile::Close();
    return false;
  }
  __atomic_store_n(&m_lastWriteOut, 0u, __ATOMIC_RELAXED);
  tLogFileManager* manager = tLogFileManager::Acquire();
  if (manager) {
    // The thread may flush the file as soon as it is listed, so the file and ring have to be ready
    // by now.
    manager->AddFile(this);
    m_registered = true;
  }
  return true;
}

size_t tLogFile::Write(const void* data, size_t length) {
  if (!IsOpen() || !data || length == 0) return 0;
  if (__atomic_load_n(&m_lastWriteOut, __ATOMIC_RELAXED) == 0) {
    __atomic_store_n(&m_lastWriteOut, Time_GetMillisecond(), __ATOMIC_RELAXED);
  }
  const char* bytes = static_cast<const char*>(data);
  size_t taken = 0;
  for (;;) {
    // Takes as much as fits and goes on from there, so data larger than the free space, or even
    // than the whole 1 MB ring, passes through in parts. The result falls short of length only if
    // a flush yields nothing.
    taken += RingBuffer_Write(&m_ring, bytes + taken, length - taken);
    RaisePeak(RingBuffer_GetDataSize(&m_ring));
    if (taken == length) break;
    // Full: write a piece out here instead of losing the rest.
    if (FlushBuffered(true) == 0) break;
  }
  return taken;
}

size_t tLogFile::FlushBuffered(bool force) {
  if (!IsOpen()) return 0;
  size_t waiting = RingBuffer_GetDataSize(&m_ring);
  if (!force) {
    uint32_t elapsed = Time_GetMillisecond() - __atomic_load_n(&m_lastWriteOut, __ATOMIC_RELAXED);
    // One full piece or an age of 5000 ms is enough. Each write-out restarts the age, so 70000
    // waiting bytes normally go out as two pieces of 32768, and the remaining 4464 wait for a
    // later pass.
    if (elapsed <= kMaxAgeMs && waiting < kFlushPiece) return 0;
  }
  if (waiting == 0) return 0;
  // Writing threads and the background thread can both get here; holding the lock until the file
  // write is done keeps their pieces in sequence.
  tAutoLock reader(m_readLock);
  char piece[kFlushPiece];
  size_t n = RingBuffer_Read(&m_ring, piece, sizeof(piece), 1);
  __atomic_store_n(&m_lastWriteOut, Time_GetMillisecond(), __ATOMIC_RELAXED);
  if (n == 0) return 0;
  // tFile::Write writes text or binary as the file was opened.
  return tFile::Write(piece, n) ? n : 0;
}

void tLogFile::Close() {
  if (!IsOpen()) return;
  if (m_registered) {
    m_registered = false;
    // Has to come before tFile::Close, since FlushBuffered does nothing on a closed file and the
    // buffered rest would be lost.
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

tLogFileManager::tLogFileManager() : m_stop(Event_Create(1, 0)) {}

tLogFileManager::~tLogFileManager() {
  StopWriter();
  Event_Destroy(m_stop);
}

void tLogFileManager::StopWriter() {
  // m_stop stays set after this, which is why AddFile resets it before starting a new thread.
  Event_Set(m_stop);
  WaitThread();
}

tLogFileManager* tLogFileManager::Acquire() {
  if (SharedInstance_AddRef(&g_managerUsers)) {
    if (!g_manager) g_manager = new tLogFileManager;
    SharedInstance_Unlock(&g_managerUsers);
  }
  return g_manager;
}

void tLogFileManager::Release() {
  if (SharedInstance_Release(&g_managerUsers)) {
    // A manager that still lists files is kept, because its thread may be using them.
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
    // Listed before the thread starts, so its first pass already finds the file.
    m_files.push_back(file);
  }
  if (!IsThreadRunning()) {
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
      while (file->FlushBuffered(true) != 0) {
      }
      m_files.erase(it);
    }
    empty = m_files.empty();
  }
  // Called after m_lock is released, because the thread may need that lock to finish its pass
  // before it sees m_stop.
  if (empty) StopWriter();
}

unsigned int tLogFileManager::ThreadProc() {
  Thread_SetNameFmt("HX:FM");
  for (;;) {
    // The wait is both the pause between passes and the stop signal, so stopping does not have to
    // sit out the full second.
    int rc = Event_Wait(m_stop, 1000);
    if (rc != 0) break;  // set, or the wait failed
    tAutoLock lock(m_lock);
    for (tLogFile* file : m_files) {
      // Unforced, so small fresh amounts stay buffered. Nothing is flushed after the loop:
      // RemoveFile has drained the last file before it stops the thread.
      while (file->FlushBuffered(false) != 0) {
      }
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
  // Keeps the background thread, which may still be running, out of the list during the final
  // write-out. The files stay registered and open.
  tAutoLock lock(manager->m_lock);
  for (tLogFile* file : manager->m_files) {
    while (file->FlushBuffered(true) != 0) {
    }
  }
}
