#pragma once

// Buffered log files in the engine's log folder. Writes only fill a 1 MB
// ring buffer; the shared writer thread "HX:FM" writes the files out.
// A write that finds the buffer full waits for the writer thread to make
// room; on a thread marked real-time (Thread_SetRealTime) it is dropped
// whole and counted instead.

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/base/files/plain_file.h"
#include "engine/base/containers/ring_buffer.h"
#include "engine/base/tasks/thread_base.h"

class tLogFileManager;

class tLogFile : public tFile {
 public:
  enum : size_t {
    kBufferSize = 1048576,
    kFlushPiece = 32768,
  };
  enum : uint32_t { kMaxAgeMs = 4999 };

  tLogFile();
  ~tLogFile() override;
  void Close() override;
  // The name is resolved in the log folder, which is created when missing.
  bool Open(const char* name, int mode, bool text) override;
  // Appends to the buffer and answers the bytes taken: all of them, or 0
  // for a write dropped on a real-time thread.
  size_t Write(const void* data, size_t length) override;
  bool Flush() override { return true; }

  // Writes up to 32 KB of buffered data when forced, when more than
  // 32 767 bytes wait or the oldest waited more than 4999 ms.
  size_t FlushBuffered(bool force);

  size_t GetBufferedSize() const { return RingBuffer_GetDataSize(&m_ring); }
  // Writes dropped on real-time threads since the file was opened, and
  // their bytes.
  size_t GetDroppedWrites() const { return __atomic_load_n(&m_droppedWrites, __ATOMIC_RELAXED); }
  size_t GetDroppedBytes() const { return __atomic_load_n(&m_droppedBytes, __ATOMIC_RELAXED); }
  // Peak number of bytes any log file held buffered in this process.
  static size_t GetPeakBufferedBytes();

 private:
  friend class tLogFileManager;
  // Waits until the writer thread made room; false when nothing can.
  bool WaitForRoom();

  RingBuffer m_ring;
  tCriticalSection m_readLock;  // one reader of the ring at a time
  volatile uint32_t m_lastWriteOut;  // 0 = nothing waiting to be timed
  bool m_registered;
  Event_Handle m_room;             // set by the writer after each piece written
  volatile int32_t m_wantsRoom;    // a writer of this file waits for room
  size_t m_droppedWrites;
  size_t m_droppedBytes;
};

class tLogFileManager : public tThread {
 public:
  tLogFileManager();
  ~tLogFileManager() override;
  unsigned int ThreadProc() override;

  void AddFile(tLogFile* file);
  // Writes out everything buffered, then forgets the file.
  void RemoveFile(tLogFile* file);
  size_t GetFileCount();
  // Asks the writer thread to write out files waiting for room now.
  void Wake();
  // True on the writer thread itself.
  static bool IsWriterThread();

  // The process-wide manager; Acquire makes it for its first user.
  static tLogFileManager* Acquire();
  // Lets the manager go when this was its last user and it has no files.
  static void Release();
  // Writes every registered file out completely (at process exit).
  static void FlushAllAtExit();

 private:
  void StopWriter();

  Event_Handle m_stop;
  Event_Handle m_wake;
  tCriticalSection m_lock;
  std::vector<tLogFile*> m_files;
};
