#pragma once

// Bounded C texts, files addressed by an int handle (-1 when closed), and
// folders. Every text function takes the destination's whole size in bytes
// and leaves a terminated text.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// ---- Texts ---------------------------------------------------------------
size_t String_Length(const char* text);
size_t String_Clamp(char* text, size_t size);
char* String_Clear(char* text, size_t size);
int String_IsEmpty(const char* text);
int String_IsEqual(const char* a, const char* b);
size_t String_CopyLen(char* dst, const char* src, size_t size);
size_t String_AppendLen(char* dst, const char* src, size_t size);
char* String_Copy(char* dst, const char* src, size_t size);
char* String_Append(char* dst, const char* src, size_t size);
size_t String_FormatLen(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t String_VFormatLen(char* dst, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
char* String_Format(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
char* String_VFormat(char* dst, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
size_t String_VAppendFormatLen(char* dst, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
char* String_VAppendFormat(char* dst, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// ---- Files ---------------------------------------------------------------
enum File_OpenFlags {
  FileOpen_Read = 0x1,
  FileOpen_Write = 0x2,
  FileOpen_Truncate = 0x4,   // implies write
  FileOpen_Create = 0x8,     // implies write
  FileOpen_AtEnd = 0x10,     // position at the end after opening
  FileOpen_Temporary = 0x20  // remove the name at once; the file vanishes when closed
};
// New files are 0600, made without following a link (engine/base/files/private_file).

int File_Create(int* handle, const char* path);
int File_Open(int* handle, const char* path, uint32_t flags);
int File_Close(int* handle);
int64_t File_Read(int* handle, void* buffer, size_t size);
int64_t File_Write(int* handle, const void* data, size_t length);
// origin: SEEK_SET, SEEK_CUR or SEEK_END
int64_t File_Seek(int* handle, int64_t offset, int origin);
int64_t File_Tell(int* handle);
int64_t File_GetSize(int* handle);
int File_Truncate(int* handle);
int File_Flush(int* handle);
int File_Exists(const char* path);
int File_Delete(const char* path);

// ---- Folders -------------------------------------------------------------
typedef struct Dir_Listing Dir_Listing;

int Dir_Create(const char* path);
int Dir_CreateRecursive(const char* path, int lastIsFile);
void Dir_RemoveTree(const char* path);
const char* Dir_First(const char* path, Dir_Listing** listing);
const char* Dir_Next(Dir_Listing* listing);
void Dir_Close(Dir_Listing* listing);
int Dir_Exists(const char* path);
