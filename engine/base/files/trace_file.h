#pragma once

// Trace files for CSV statistics and packet dumps. A write only copies the
// bytes into memory chunks; the manager's thread "HX:CFM" writes them out.
//
//   tTraceFile* trace = nullptr;
//   TraceFile_Open(&trace, manager, path);
//   TraceFile_Write(trace, line, length);
//   TraceFile_Close(&trace, false);

#include <stddef.h>
#include <stdint.h>

#include "engine/base/system/lock_object.h"
#include "engine/base/tasks/thread_base.h"

class tTraceFileManager;
struct tTraceChunk;
class tTraceFile;

class tTraceFileManager : public tThread {
 public:
  enum : size_t { kChunkSize = 8100 };
  enum : uint32_t { kTrimPeriodMs = 4999, kIdleWaitMs = 50 };

  explicit tTraceFileManager(bool start);
  ~tTraceFileManager() override;
  unsigned int ThreadProc() override;

  bool Start();
  void Stop();
  bool IsRunning();

  // Number of standard chunks in the pool (for diagnostics and tests).
  size_t GetPooledChunkCount();

  // The sub-folder of the log folder for this manager's (its engine's)
  // files: "engine-<process id>-<n>", n counting the managers of the process.
  const char* FolderName() const { return m_folderName; }

  tTraceFileManager(const tTraceFileManager&) = delete;
  tTraceFileManager& operator=(const tTraceFileManager&) = delete;

 private:
  friend class tTraceFile;
  friend bool TraceFile_Open(tTraceFile** handle, tTraceFileManager* manager, const char* path);
  friend void TraceFile_Close(tTraceFile** handle, bool wait);
  friend size_t TraceFile_Write(tTraceFile* handle, const void* data, size_t length);

  tTraceChunk* TakePooledChunk();
  void ReturnChunk(tTraceChunk* chunk);
  void Enqueue(tTraceFile* file);      // under L2
  void Dequeue(tTraceFile* file);      // under L2
  void AddToAll(tTraceFile* file);     // under L1
  void RemoveFromAll(tTraceFile* file);
  void TrimPool();
  // Writes one chunk of a file taken off the queue; true when the file
  // was closed and is now written out completely.
  bool WriteStep(tTraceFile* file);

  Event_Handle m_stop;
  tCriticalSection m_control;  // Start and Stop; the writer thread never takes it
  tCriticalSection m_l1;       // thread state and the list of all files
  tCriticalSection m_l2;  // write queue
  tCriticalSection m_l3;  // chunk pool
  volatile bool m_stopped;
  tTraceFile* m_allHead;
  tTraceFile* m_allTail;
  tTraceFile* m_queueHead;
  tTraceFile* m_queueTail;
  tTraceChunk* m_pool;
  size_t m_poolCount;
  size_t m_poolLowWater;
  uint32_t m_lastTrim;
  char m_folderName[48];
};

// The full path of a file of the manager's engine: the log folder, the
// manager's folder name, the name. False when it cannot be formed.
bool TraceFile_MakePath(const tTraceFileManager* manager, const char* name, char* out, size_t size);
// Opens (truncating) a trace file, creating its folders when needed; a
// handle already open is closed first. The manager must exist. The file is
// the user's only (0600, folders 0700) and never written through a link.
bool TraceFile_Open(tTraceFile** handle, tTraceFileManager* manager, const char* path);
// Queues the bytes; answers the length taken (0 for a null handle or no memory).
size_t TraceFile_Write(tTraceFile* handle, const void* data, size_t length);
// Clears the handle. With wait, returns once every byte is on disk.
void TraceFile_Close(tTraceFile** handle, bool wait = false);
// Copy of the path into out (empty for null); answers out.
char* TraceFile_GetPath(const tTraceFile* handle, char* out, size_t size);
const char* TraceFile_GetName(const tTraceFile* handle);
// Filled chunks still waiting to be written (for diagnostics and tests).
size_t TraceFile_GetPendingChunks(tTraceFile* handle);
