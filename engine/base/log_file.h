#pragma once

// Buffered log files in the engine's log folder. Writes only fill a 1 MB
// ring buffer; the shared writer thread "HX:FM" writes the files out.

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/base/lock_object.h"
#include "engine/base/plain_file.h"
#include "engine/base/ring_buffer.h"
#include "engine/base/thread_base.h"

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
  // Appends to the buffer. When the buffer is full, the calling thread
  // writes buffered data out itself rather than drop lines.
  size_t Write(const void* data, size_t length) override;
  bool Flush() override { return true; }

  // Writes up to 32 KB of buffered data when forced, when more than
  // 32 767 bytes wait or the oldest waited more than 4999 ms.
  size_t FlushBuffered(bool force);

  size_t GetBufferedSize() const { return RingBuffer_GetDataSize(&m_ring); }
  // Peak number of bytes any log file held buffered in this process.
  static size_t GetPeakBufferedBytes();

 private:
  RingBuffer m_ring;
  tCriticalSection m_readLock;  // one reader of the ring at a time
  volatile uint32_t m_lastWriteOut;  // 0 = nothing waiting to be timed
  bool m_registered;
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

  // The process-wide manager; Acquire makes it for its first user.
  static tLogFileManager* Acquire();
  // Lets the manager go when this was its last user and it has no files.
  static void Release();
  // Writes every registered file out completely (at process exit).
  static void FlushAllAtExit();

 private:
  void StopWriter();

  Event_Handle m_stop;
  tCriticalSection m_lock;
  std::vector<tLogFile*> m_files;
};
