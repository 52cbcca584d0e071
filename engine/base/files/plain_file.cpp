/*
 * Implements a file on a POSIX descriptor with no buffer of its own, turning CR LF into LF in text
 * mode. Write sends binary data straight to WriteRaw and text through WriteText, a line at a time;
 * Printf formats a line and joins the same path. Failed system calls leave their errno in
 * m_lastError, which a later success does not clear. The PlainFile_ functions add null checks
 * around the class.
 */
#include "engine/base/files/plain_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "engine/base/files/private_file.h"
#include "engine/base/text/text_utils.h"

tFile::tFile() : m_fd(-1), m_text(true), m_lastError(0) {}

tFile::~tFile() { tFile::Close(); }

void tFile::Close() {
  if (m_fd >= 0) {
    close(m_fd);
    __atomic_store_n(&m_fd, -1, __ATOMIC_RELAXED);
  }
}

bool tFile::Open(const char* path, int mode, bool text) {
  // The old file is closed before the arguments are checked, so a failed Open leaves nothing open.
  Close();
  m_text = text;
  if (!path || !path[0]) {
    m_lastError = ENOENT;
    return false;
  }
  int flags;
  switch (mode) {
    case kModeRead:
      flags = O_RDONLY;
      break;
    case kModeWrite:
    case kModeTemporary:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      break;
    default:
      m_lastError = EINVAL;
      return false;
  }
  int fd = mode == kModeRead ? open(path, flags | O_CLOEXEC)
                             : kelvo::fileio::OpenPrivateForWriting(path, flags);
  if (fd < 0) {
    m_lastError = errno;
    return false;
  }
  // The name disappears at once, but the data stays usable until the descriptor is closed.
  if (mode == kModeTemporary) unlink(path);
  __atomic_store_n(&m_fd, fd, __ATOMIC_RELAXED);
  return true;
}

size_t tFile::WriteRaw(const void* data, size_t length) {
  if (m_fd < 0) return 0;
  ssize_t n;
  do {
    n = write(m_fd, data, length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    m_lastError = errno;
    return 0;
  }
  return static_cast<size_t>(n);
}

size_t tFile::WriteText(const void* data, size_t length) {
  if (m_fd < 0 || !data || length == 0) return 0;
  const char* text = static_cast<const char*>(data);
  const char* lf = static_cast<const char*>(memchr(text, '\n', length));
  if (!lf) {
    return WriteRaw(text, length);  // no line end: the rest as it is
  }
  // Counts input bytes, not bytes written. For "ab\r\ncd", the first call writes "ab" and LF, 3
  // bytes, and returns 4; the next call starts at "cd".
  size_t consumed = static_cast<size_t>(lf - text) + 1;
  size_t body = consumed - 1;
  // Only a CR right before the LF is dropped; others in the line are kept.
  if (body > 0 && text[body - 1] == '\r') --body;  // CR LF becomes LF
  if (body > 0 && WriteRaw(text, body) != body) return 0;
  if (WriteRaw("\n", 1) != 1) return 0;
  return consumed;
}

size_t tFile::Write(const void* data, size_t length) {
  if (m_fd < 0 || !data || length == 0) return 0;
  if (!m_text) return WriteRaw(data, length);
  size_t done = 0;
  while (done < length) {
    size_t n = WriteText(static_cast<const char*>(data) + done, length - done);
    // Ends the loop on a failure, and the result covers only the input taken so far. On full
    // success it equals length, even if dropped CRs made the file shorter.
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool tFile::Flush() {
  if (m_fd < 0) return false;
  if (fsync(m_fd) != 0) {
    m_lastError = errno;
    return false;
  }
  return true;
}

size_t tFile::Printf(const char* format, ...) {
  char line[kPrintfBufferSize];
  va_list args;
  va_start(args, format);
  size_t length = String_VFormatLen(line, sizeof(line), format, args);
  va_end(args);
  // Goes through Write, so line ends in formatted text are converted too.
  return Write(line, length);
}

// Answers null when memory runs out, which the other PlainFile_ functions accept.
tFile* PlainFile_Create() { return new (std::nothrow) tFile; }

void PlainFile_Delete(tFile* file) { delete file; }

bool PlainFile_OpenWrite(tFile* file, const char* path, bool text) {
  return file && file->Open(path, tFile::kModeWrite, text);
}

void PlainFile_Close(tFile* file) {
  if (file) file->Close();
}

bool PlainFile_IsOpen(const tFile* file) { return file && file->IsOpen(); }

size_t PlainFile_Write(tFile* file, const void* data, size_t length) {
  return file ? file->Write(data, length) : 0;
}

bool PlainFile_Flush(tFile* file) { return file && file->Flush(); }
