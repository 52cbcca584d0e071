#pragma once

// File and folder functions of the kelvo toolkit.

#include <dirent.h>

#include <cstddef>
#include <cstdint>

namespace kelvo {
namespace fileio {

enum open_mode : unsigned {
    mode_read = 0x01,
    mode_write = 0x02,
    mode_append = 0x04,    // implies write
    mode_truncate = 0x08,  // needs write
    mode_at_end = 0x10,    // position at the end after opening
    mode_create = 0x20,    // create when missing; needs write
};

enum seek_dir { seek_begin = 0, seek_current = 1, seek_end = 2 };

namespace detail {

// One open file. Every operation does nothing (or answers 0 or -1) while the
// error flag is set; a failing platform call sets it.
class file_base {
public:
    file_base() = default;
    ~file_base();
    file_base(const file_base&) = delete;
    file_base& operator=(const file_base&) = delete;

    bool open(const char* path, unsigned mode);
    void close();
    bool is_open() const { return mode_ != 0; }
    // Bytes written or read (also recorded); -1 on error or wrong mode.
    long write(const void* data, size_t length);
    long read(void* buffer, size_t size);
    bool seek(int64_t offset, int direction);
    bool rewind() { return seek(0, seek_begin); }
    bool ignore(int64_t count) { return seek(count, seek_current); }
    int64_t tell();
    int64_t get_size();
    bool truncate();
    bool flush();
    void clearerr() {
        error_ = false;
        eof_ = false;
    }
    bool error() const { return error_; }
    bool eof() const { return eof_; }
    long last_written() const { return written_; }
    long last_read() const { return read_; }

private:
    unsigned mode_ = 0;
    int fd_ = -1;
    bool error_ = false;
    long written_ = 0;
    long read_ = 0;
    bool eof_ = false;
};

}  // namespace detail

using file = detail::file_base;

// Folder listing without the "." and ".." entries.
class dir_entry {
public:
    dir_entry() = default;
    ~dir_entry() { close(); }
    dir_entry(const dir_entry&) = delete;
    dir_entry& operator=(const dir_entry&) = delete;
    // First entry name; null (nothing open) for a bad path or an empty folder.
    const char* open(const char* path);
    const char* next();
    void close();

private:
    DIR* dir_ = nullptr;
};

bool is_name_relative(const char* name);
bool is_safe_filename_symbol(char c);
bool get_current_dir(char* buffer, size_t size);
bool set_current_dir(const char* path);
bool create_dir(const char* path, bool* existed = nullptr);
bool create_dir_recursively(const char* path, bool* all_existed = nullptr);
bool remove_dir(const char* path);
bool remove_file(const char* path);
bool is_file_exists(const char* path);

}  // namespace fileio
}  // namespace kelvo
