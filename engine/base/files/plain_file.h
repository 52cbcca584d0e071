#pragma once

// A plain file over a descriptor, in text mode (line ends written as one
// line feed) or binary mode.

#include <stdarg.h>
#include <stddef.h>

class tFile {
 public:
  enum { kModeRead = 0, kModeWrite = 1, kModeTemporary = 2 };
  enum { kPrintfBufferSize = 2048 };

  tFile();
  virtual ~tFile();
  virtual void Close();
  // Mode 0 reads; 1 reads and writes, creating or truncating; 2 as 1 and the
  // name is removed at once. Other modes fail.
  virtual bool Open(const char* path, int mode, bool text);
  // Answers the bytes written (binary) or consumed (text); 0 when closed.
  virtual size_t Write(const void* data, size_t length);
  virtual bool Flush();

  size_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes the data up to and including the first line end (CR LF or LF,
  // written as LF); answers the bytes consumed, 0 when the write failed.
  size_t WriteText(const void* data, size_t length);

  // May be asked from any thread while another opens or closes.
  bool IsOpen() const { return __atomic_load_n(&m_fd, __ATOMIC_RELAXED) >= 0; }
  bool IsText() const { return m_text; }
  int GetLastError() const { return m_lastError; }

  tFile(const tFile&) = delete;
  tFile& operator=(const tFile&) = delete;

 protected:
  size_t WriteRaw(const void* data, size_t length);

  int m_fd;
  bool m_text;
  int m_lastError;
};

// Plain-function facade over tFile (files opened for writing).
tFile* PlainFile_Create();
void PlainFile_Delete(tFile* file);
bool PlainFile_OpenWrite(tFile* file, const char* path, bool text);
void PlainFile_Close(tFile* file);
bool PlainFile_IsOpen(const tFile* file);
size_t PlainFile_Write(tFile* file, const void* data, size_t length);
bool PlainFile_Flush(tFile* file);
