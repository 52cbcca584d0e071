#include "engine/base/files/trace_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "engine/base/containers/intrusive_list.h"
#include "engine/base/log/engine_log.h"
#include "engine/base/text/text_utils.h"

struct tTraceChunk {
  tTraceChunk* next;
  tTraceChunk* prev;
  uint8_t* data;
  size_t capacity;
  size_t used;
};

namespace {

tTraceChunk* NewChunk(size_t capacity) {
  tTraceChunk* chunk = static_cast<tTraceChunk*>(malloc(sizeof(tTraceChunk) + capacity));
  if (!chunk) return nullptr;
  chunk->next = chunk->prev = nullptr;
  chunk->data = reinterpret_cast<uint8_t*>(chunk + 1);
  chunk->capacity = capacity;
  chunk->used = 0;
  return chunk;
}

void DeleteChunk(tTraceChunk* chunk) { free(chunk); }

typedef tIntrusiveList<tTraceChunk, &tTraceChunk::next, &tTraceChunk::prev> tChunkList;

}  // namespace

// The object behind a trace-file handle. It is its own lock.
class tTraceFile : public tCriticalSection {
 public:
  tTraceFile(tTraceFileManager* manager, tTraceFile** owner, int fd, const char* path)
      : m_manager(manager), m_owner(owner), m_fd(fd), m_path(path ? path : "") {}

  // Writes what is left in order (stopping at the first failed or short
  // write), closes the file and frees its memory.
  ~tTraceFile() override {
    bool failed = false;
    while (tTraceChunk* chunk = PopChunk()) {
      if (!failed && chunk->used) {
        int64_t n = File_Write(&m_fd, chunk->data, chunk->used);
        failed = n != static_cast<int64_t>(chunk->used);
      }
      DeleteChunk(chunk);
    }
    DeleteChunk(m_spare);
    File_Close(&m_fd);
  }

  tTraceChunk* PopChunk() { return tChunkList::PopFront(m_head, m_tail); }
  void PushChunk(tTraceChunk* chunk) { tChunkList::PushBack(m_head, m_tail, chunk); }

  tTraceFileManager* m_manager;  // null once detached
  tTraceFile** m_owner;          // null once closed
  int m_fd;
  std::string m_path;
  // List of all files of the manager (L1).
  tTraceFile* m_allNext = nullptr;
  tTraceFile* m_allPrev = nullptr;
  bool m_inAll = false;
  // Write queue (L2).
  tTraceFile* m_queueNext = nullptr;
  tTraceFile* m_queuePrev = nullptr;
  bool m_inQueue = false;
  bool m_busy = false;  // the writer thread holds the file (L2)
  // Filled chunks, oldest first, and the spare (file lock).
  tTraceChunk* m_head = nullptr;
  tTraceChunk* m_tail = nullptr;
  tTraceChunk* m_spare = nullptr;
  bool m_queued = false;
  bool m_writing = false;
};

namespace {
typedef tIntrusiveList<tTraceFile, &tTraceFile::m_allNext, &tTraceFile::m_allPrev> tAllList;
typedef tIntrusiveList<tTraceFile, &tTraceFile::m_queueNext, &tTraceFile::m_queuePrev> tQueueList;
}  // namespace

// ---- tTraceFileManager ---------------------------------------------------

tTraceFileManager::tTraceFileManager(bool start)
    : m_stop(Event_Create(1, 0)),
      m_stopped(true),
      m_allHead(nullptr),
      m_allTail(nullptr),
      m_queueHead(nullptr),
      m_queueTail(nullptr),
      m_pool(nullptr),
      m_poolCount(0),
      m_poolLowWater(0),
      m_lastTrim(0) {
  static std::atomic<unsigned> serial{0};
  snprintf(m_folderName, sizeof m_folderName, "engine-%ld-%u", static_cast<long>(getpid()),
           ++serial);
  if (start) Start();
}

tTraceFileManager::~tTraceFileManager() {
  Stop();
  // Files still open live on without a manager; closing destroys them at once.
  tAutoLock l1(m_l1);
  while (tTraceFile* file = tAllList::PopFront(m_allHead, m_allTail)) {
    tAutoLock fileLock(file);
    file->m_manager = nullptr;
    file->m_inAll = false;
  }
  {
    tAutoLock l2(m_l2);
    while (tTraceFile* file = tQueueList::PopFront(m_queueHead, m_queueTail)) {
      file->m_inQueue = false;
    }
  }
  tAutoLock l3(m_l3);
  while (tTraceChunk* chunk = m_pool) {
    m_pool = chunk->next;
    DeleteChunk(chunk);
  }
  m_poolCount = 0;
  Event_Destroy(m_stop);
}

bool tTraceFileManager::Start() {
  tAutoLock control(m_control);
  {
    tAutoLock l1(m_l1);
    if (!m_stopped) return true;
  }
  CloseThread();  // a thread of an earlier run has ended
  {
    tAutoLock l3(m_l3);
    m_poolLowWater = 0;
  }
  m_lastTrim = Time_GetMillisecond();
  Event_Reset(m_stop);
  {
    tAutoLock l1(m_l1);
    __atomic_store_n(&m_stopped, false, __ATOMIC_RELEASE);
  }
  if (!StartThread(THREAD_PRIORITY_NORMAL)) {
    tAutoLock l1(m_l1);
    __atomic_store_n(&m_stopped, true, __ATOMIC_RELEASE);
    return false;
  }
  return true;
}

void tTraceFileManager::Stop() {
  tAutoLock control(m_control);
  {
    tAutoLock l1(m_l1);
    if (m_stopped) return;
    __atomic_store_n(&m_stopped, true, __ATOMIC_RELEASE);
  }
  // Joined without L1: the thread takes L1 while it destroys closed files.
  if (HasThread()) {
    Event_Set(m_stop);
    WaitThread();
  }
}

bool tTraceFileManager::IsRunning() { return IsThreadRunning(); }

size_t tTraceFileManager::GetPooledChunkCount() {
  tAutoLock l3(m_l3);
  return m_poolCount;
}

tTraceChunk* tTraceFileManager::TakePooledChunk() {
  tAutoLock l3(m_l3);
  tTraceChunk* chunk = m_pool;
  if (!chunk) return nullptr;
  m_pool = chunk->next;
  chunk->next = nullptr;
  --m_poolCount;
  if (m_poolCount < m_poolLowWater) m_poolLowWater = m_poolCount;
  return chunk;
}

void tTraceFileManager::ReturnChunk(tTraceChunk* chunk) {
  if (chunk->capacity > kChunkSize) {
    DeleteChunk(chunk);
    return;
  }
  chunk->used = 0;
  chunk->prev = nullptr;
  tAutoLock l3(m_l3);
  chunk->next = m_pool;
  m_pool = chunk;
  ++m_poolCount;
}

void tTraceFileManager::TrimPool() {
  tAutoLock l3(m_l3);
  size_t idle = m_poolCount < m_poolLowWater ? m_poolCount : m_poolLowWater;
  for (size_t n = idle / 2; n > 0 && m_pool; --n) {
    tTraceChunk* chunk = m_pool;
    m_pool = chunk->next;
    DeleteChunk(chunk);
    --m_poolCount;
  }
  m_poolLowWater = m_poolCount;
  m_lastTrim = Time_GetMillisecond();
}

void tTraceFileManager::Enqueue(tTraceFile* file) {
  tAutoLock l2(m_l2);
  if (file->m_inQueue) return;
  file->m_inQueue = true;
  tQueueList::PushBack(m_queueHead, m_queueTail, file);
}

void tTraceFileManager::Dequeue(tTraceFile* file) {
  tAutoLock l2(m_l2);
  if (!file->m_inQueue) return;
  tQueueList::Remove(m_queueHead, m_queueTail, file);
  file->m_inQueue = false;
}

void tTraceFileManager::AddToAll(tTraceFile* file) {
  tAutoLock l1(m_l1);
  file->m_inAll = true;
  tAllList::PushBack(m_allHead, m_allTail, file);
}

void tTraceFileManager::RemoveFromAll(tTraceFile* file) {
  tAutoLock l1(m_l1);
  if (!file->m_inAll) return;
  tAllList::Remove(m_allHead, m_allTail, file);
  file->m_inAll = false;
}

// The caller took the file off the write queue and marked it busy.
bool tTraceFileManager::WriteStep(tTraceFile* file) {
  tTraceChunk* chunk;
  {
    tAutoLock lock(file);
    chunk = file->PopChunk();
    if (chunk) {
      file->m_writing = true;
    } else {
      file->m_queued = false;
      // Owned, or detached by a closing caller who destroys it: keep.
      if (file->m_owner || !file->m_manager) return false;
      file->m_manager = nullptr;
      return true;
    }
  }
  File_Write(&file->m_fd, chunk->data, chunk->used);  // errors are not reported
  bool keptAsSpare = false;
  {
    tAutoLock lock(file);
    file->m_writing = false;
    chunk->used = 0;
    if (!file->m_spare && chunk->capacity <= tTraceFileManager::kChunkSize) {
      file->m_spare = chunk;
      keptAsSpare = true;
    }
    if (file->m_manager && (!file->m_owner || file->m_head)) {
      Enqueue(file);
    } else {
      file->m_queued = false;
    }
  }
  if (!keptAsSpare) ReturnChunk(chunk);
  return false;
}

unsigned int tTraceFileManager::ThreadProc() {
  Thread_SetNameFmt("HX:CFM");
  auto takeFirst = [this]() -> tTraceFile* {
    tAutoLock l2(m_l2);
    tTraceFile* file = tQueueList::PopFront(m_queueHead, m_queueTail);
    if (!file) return nullptr;
    file->m_inQueue = false;
    file->m_busy = true;
    return file;
  };
  auto release = [this](tTraceFile* file) {
    tAutoLock l2(m_l2);
    file->m_busy = false;
  };
  auto serve = [&](tTraceFile* file) {
    if (WriteStep(file)) {
      RemoveFromAll(file);
      release(file);
      delete file;
    } else {
      release(file);
    }
  };

  while (!__atomic_load_n(&m_stopped, __ATOMIC_ACQUIRE)) {
    if (tTraceFile* file = takeFirst()) {
      serve(file);
      continue;
    }
    if (Time_GetMillisecond() - m_lastTrim > kTrimPeriodMs) {
      TrimPool();
    } else {
      Event_Wait(m_stop, kIdleWaitMs);
    }
  }
  // Write out what is queued; closed files are destroyed on the way.
  while (tTraceFile* file = takeFirst()) serve(file);
  tAutoLock l3(m_l3);
  while (tTraceChunk* chunk = m_pool) {
    m_pool = chunk->next;
    DeleteChunk(chunk);
  }
  m_poolCount = 0;
  m_poolLowWater = 0;
  return 0;
}

// ---- Plain functions -----------------------------------------------------

bool TraceFile_MakePath(const tTraceFileManager* manager, const char* name, char* out,
                        size_t size) {
  if (out && size) out[0] = 0;
  if (!manager || !name || !name[0]) return false;
  std::string relative = std::string(manager->FolderName()) + "/" + name;
  return tLogObjects::GetFullName(relative.c_str(), out, size);
}

bool TraceFile_Open(tTraceFile** handle, tTraceFileManager* manager, const char* path) {
  if (!handle) return false;
  if (*handle) TraceFile_Close(handle, false);
  if (!manager || !path || !path[0]) return false;
  int fd = -1;
  if (!File_Create(&fd, path)) {
    Dir_CreateRecursive(path, 1);
    if (!File_Create(&fd, path)) return false;
  }
  tTraceFile* file = new tTraceFile(manager, handle, fd, path);
  manager->AddToAll(file);
  *handle = file;
  return true;
}

size_t TraceFile_Write(tTraceFile* file, const void* data, size_t length) {
  if (!file || !data || length == 0) return 0;
  tAutoLock lock(file);
  tTraceChunk* tail = file->m_tail;
  if (!tail || tail->capacity - tail->used < length) {
    tTraceChunk* chunk = nullptr;
    if (file->m_spare && file->m_spare->capacity >= length) {
      chunk = file->m_spare;
      file->m_spare = nullptr;
    } else if (length <= tTraceFileManager::kChunkSize && file->m_manager) {
      chunk = file->m_manager->TakePooledChunk();
    }
    if (!chunk) {
      chunk = NewChunk(length > tTraceFileManager::kChunkSize ? length
                                                              : size_t(tTraceFileManager::kChunkSize));
      if (!chunk) return 0;
    }
    chunk->used = 0;
    file->PushChunk(chunk);
    tail = chunk;
  }
  memcpy(tail->data + tail->used, data, length);
  tail->used += length;
  if (file->m_manager && !file->m_queued) {
    file->m_queued = true;
    file->m_manager->Enqueue(file);
  }
  return length;
}

void TraceFile_Close(tTraceFile** handle, bool wait) {
  if (!handle || !*handle) return;
  tTraceFile* file = *handle;
  *handle = nullptr;
  tTraceFileManager* manager;
  {
    tAutoLock lock(file);
    file->m_owner = nullptr;
    manager = file->m_manager;
    if (manager && wait) file->m_manager = nullptr;  // detached: the writer leaves it alone
    if (manager && !wait) {
      file->m_queued = true;
      manager->Enqueue(file);
      return;  // the writer thread writes it out and destroys it
    }
  }
  if (manager) {
    manager->Dequeue(file);
    manager->RemoveFromAll(file);
    for (;;) {
      bool busy;
      {
        tAutoLock l2(manager->m_l2);
        busy = file->m_busy;
      }
      if (!busy) break;
      Thread_Sleep(10);
    }
  }
  delete file;
}

char* TraceFile_GetPath(const tTraceFile* handle, char* out, size_t size) {
  String_CopyLen(out, handle ? handle->m_path.c_str() : "", size);
  return out;
}

const char* TraceFile_GetName(const tTraceFile* handle) {
  return handle ? handle->m_path.c_str() : nullptr;
}

size_t TraceFile_GetPendingChunks(tTraceFile* handle) {
  if (!handle) return 0;
  tAutoLock lock(handle);
  size_t count = 0;
  for (tTraceChunk* chunk = handle->m_head; chunk; chunk = chunk->next) ++count;
  return count;
}
