#include "engine/base/text/text_utils.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "engine/base/files/private_file.h"

// ---- Texts ---------------------------------------------------------------

size_t String_Length(const char* text) { return text ? strlen(text) : 0; }

size_t String_Clamp(char* text, size_t size) {
  if (!text) return 0;
  if (size == 0) return strlen(text);
  size_t length = strnlen(text, size);
  if (length >= size) {
    text[size - 1] = 0;
    length = size - 1;
  }
  return length;
}

char* String_Clear(char* text, size_t size) {
  if (text && size > 0) text[0] = 0;
  return text;
}

int String_IsEmpty(const char* text) { return !text || !text[0]; }

int String_IsEqual(const char* a, const char* b) {
  return strcmp(a ? a : "", b ? b : "") == 0;
}

size_t String_CopyLen(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return 0;
  if (!src) src = "";
  size_t length = strnlen(src, size - 1);
  memmove(dst, src, length);
  dst[length] = 0;
  return length;
}

size_t String_AppendLen(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return 0;
  size_t used = String_Clamp(dst, size);
  if (!src) return used;
  size_t room = size - 1 - used;
  size_t length = strnlen(src, room);
  memmove(dst + used, src, length);
  dst[used + length] = 0;
  return used + length;
}

char* String_Copy(char* dst, const char* src, size_t size) {
  String_CopyLen(dst, src, size);
  return dst;
}

char* String_Append(char* dst, const char* src, size_t size) {
  String_AppendLen(dst, src, size);
  return dst;
}

size_t String_VFormatLen(char* dst, size_t size, const char* format, va_list arguments) {
  if (!dst || size == 0) return 0;
  dst[0] = 0;
  if (!format) return 0;
  int written = vsnprintf(dst, size, format, arguments);
  if (written < 0) {
    dst[0] = 0;
    return 0;
  }
  return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}

size_t String_FormatLen(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t length = String_VFormatLen(dst, size, format, args);
  va_end(args);
  return length;
}

char* String_VFormat(char* dst, size_t size, const char* format, va_list arguments) {
  String_VFormatLen(dst, size, format, arguments);
  return dst;
}

char* String_Format(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  String_VFormatLen(dst, size, format, args);
  va_end(args);
  return dst;
}

size_t String_VAppendFormatLen(char* dst, size_t size, const char* format, va_list arguments) {
  if (!dst || size == 0) return 0;
  size_t used = String_Clamp(dst, size);
  return used + String_VFormatLen(dst + used, size - used, format, arguments);
}

char* String_VAppendFormat(char* dst, size_t size, const char* format, va_list arguments) {
  String_VAppendFormatLen(dst, size, format, arguments);
  return dst;
}

// ---- Files ---------------------------------------------------------------

namespace {

bool IsOpenHandle(const int* handle) { return handle && *handle >= 0; }

}  // namespace

int File_Close(int* handle) {
  if (!handle) return 0;
  if (*handle < 0) {
    *handle = -1;
    return 1;
  }
  int rc = close(*handle);
  *handle = -1;
  return rc == 0 ? 1 : 0;
}

int File_Open(int* handle, const char* path, uint32_t flags) {
  if (!handle) return 0;
  if (*handle >= 0) File_Close(handle);
  if (!path || !path[0]) return 0;
  bool write = (flags & (FileOpen_Write | FileOpen_Truncate | FileOpen_Create)) != 0;
  bool read = (flags & FileOpen_Read) != 0;
  if (!read && !write) return 0;
  int mode = read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
  if (flags & FileOpen_Truncate) mode |= O_TRUNC;
  if (flags & FileOpen_Create) mode |= O_CREAT;
  // Written files are the user's only and never written through a link.
  int fd = write ? kelvo::fileio::OpenPrivateForWriting(path, mode) : open(path, mode | O_CLOEXEC);
  if (fd < 0) return 0;
  if (flags & FileOpen_Temporary) unlink(path);
  *handle = fd;
  if ((flags & FileOpen_AtEnd) && lseek(fd, 0, SEEK_END) < 0) {
    File_Close(handle);
    return 0;
  }
  return 1;
}

int File_Create(int* handle, const char* path) {
  return File_Open(handle, path, FileOpen_Write | FileOpen_Create | FileOpen_Truncate);
}

int64_t File_Read(int* handle, void* buffer, size_t size) {
  if (!IsOpenHandle(handle) || (!buffer && size)) return -1;
  ssize_t n;
  do {
    n = read(*handle, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t File_Write(int* handle, const void* data, size_t length) {
  if (!IsOpenHandle(handle) || (!data && length)) return -1;
  ssize_t n;
  do {
    n = write(*handle, data, length);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t File_Seek(int* handle, int64_t offset, int origin) {
  if (!IsOpenHandle(handle)) return -1;
  return lseek(*handle, static_cast<off_t>(offset), origin);
}

int64_t File_Tell(int* handle) { return File_Seek(handle, 0, SEEK_CUR); }

int64_t File_GetSize(int* handle) {
  if (!IsOpenHandle(handle)) return -1;
  struct stat st;
  if (fstat(*handle, &st) != 0) return -1;
  return st.st_size;
}

int File_Truncate(int* handle) {
  int64_t position = File_Tell(handle);
  if (position < 0) return 0;
  return ftruncate(*handle, static_cast<off_t>(position)) == 0 ? 1 : 0;
}

int File_Flush(int* handle) {
  if (!IsOpenHandle(handle)) return 0;
  return fsync(*handle) == 0 ? 1 : 0;
}

int File_Exists(const char* path) {
  if (!path || !path[0]) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int File_Delete(const char* path) {
  if (!path || !path[0]) return 0;
  return unlink(path) == 0 ? 1 : 0;
}

// ---- Folders -------------------------------------------------------------

int Dir_Create(const char* path) {
  if (!path || !path[0]) return 0;
  return mkdir(path, kelvo::fileio::kPrivateFolderMode) == 0 ? 1 : 0;
}

int Dir_CreateRecursive(const char* path, int lastIsFile) {
  if (!path || !path[0]) return 0;
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  size_t end = text.size();
  if (lastIsFile) {
    size_t slash = text.find_last_of('/');
    if (slash == std::string::npos) return 1;  // a bare file name needs no folder
    end = slash;
  }
  size_t pos = 0;
  while (pos < end && text[pos] == '/') ++pos;  // leading separators
  while (pos < end) {
    size_t next = text.find('/', pos);
    if (next == std::string::npos || next > end) next = end;
    if (next > pos) {
      std::string prefix = text.substr(0, next);
      if (!kelvo::fileio::MakePrivateFolder(prefix.c_str())) return 0;
    }
    pos = next + 1;
  }
  return 1;
}

void Dir_RemoveTree(const char* path) {
  if (!path || !path[0]) return;
  DIR* dir = opendir(path);
  if (dir) {
    while (struct dirent* entry = readdir(dir)) {
      if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
      std::string child = std::string(path) + "/" + entry->d_name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Dir_RemoveTree(child.c_str());
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path);
}

struct Dir_Listing {
  DIR* dir;
};

const char* Dir_Next(Dir_Listing* listing) {
  if (!listing || !listing->dir) return nullptr;
  while (struct dirent* entry = readdir(listing->dir)) {
    if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) return entry->d_name;
  }
  return nullptr;
}

void Dir_Close(Dir_Listing* listing) {
  if (!listing) return;
  if (listing->dir) closedir(listing->dir);
  delete listing;
}

const char* Dir_First(const char* path, Dir_Listing** listing) {
  if (listing) *listing = nullptr;
  if (!path || !path[0] || !listing) return nullptr;
  DIR* dir = opendir(path);
  if (!dir) return nullptr;
  Dir_Listing* open = new (std::nothrow) Dir_Listing{dir};
  if (!open) {
    closedir(dir);
    return nullptr;
  }
  const char* name = Dir_Next(open);
  if (!name) {
    Dir_Close(open);
    return nullptr;
  }
  *listing = open;
  return name;
}

int Dir_Exists(const char* path) { return File_Exists(path); }
