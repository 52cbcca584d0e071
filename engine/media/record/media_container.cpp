/*
 * Backs a container's byte stream with a file descriptor that the object owns and closes on
 * destruction. Writes go to the object's own position, not the descriptor's, so a seek only
 * changes a number.
 */
#include "engine/media/record/media_container.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/base/files/private_file.h"

tFileOutputStream* tFileOutputStream::Create(const char* path) {
  if (!path || !*path) return nullptr;
  const int fd = kelvo::fileio::OpenPrivateForWriting(path, O_RDWR | O_CREAT | O_TRUNC);
  return fd < 0 ? nullptr : new tFileOutputStream(fd);
}

tFileOutputStream::~tFileOutputStream() { close(m_fd); }

int tFileOutputStream::Write(const void* data, uint32_t length, uint32_t* written) {
  uint32_t done = 0;
  while (done < length) {
    const ssize_t put = pwrite(m_fd, static_cast<const uint8_t*>(data) + done, length - done, off_t(m_position + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += uint32_t(put);
  }
  // A failed write still advances past the bytes that reached the file, and written tells how many
  // did.
  m_position += done;
  if (written) *written = done;
  return done == length ? 0 : -1;
}

int tFileOutputStream::Seek(int64_t offset, int origin, uint64_t* position) {
  int64_t base = 0;
  if (origin == SEEK_CUR) base = int64_t(m_position);
  else if (origin == SEEK_END) base = int64_t(lseek(m_fd, 0, SEEK_END));
  else if (origin != SEEK_SET) return -1;
  // A target before the start is refused and the position stays as it was.
  if (base < 0 || base + offset < 0) return -1;
  m_position = uint64_t(base + offset);
  if (position) *position = m_position;
  return 0;
}
