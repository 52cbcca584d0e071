/*
 * Wraps the POSIX calls for files, folder listings and paths. A file_base is open exactly while
 * mode_ is not 0, and a failed platform call in its operations sets error_, after which they
 * refuse until clearerr(). dir_entry walks a folder from open() through next() to the closing
 * null. The functions that take a path keep no state and answer false for a null or empty one.
 */
#include "engine/base/files/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/base/files/private_file.h"

namespace kelvo {
namespace fileio {
namespace detail {

file_base::~file_base() { close(); }

bool file_base::open(const char* path, unsigned mode) {
    // An open file must be closed first, and after a failed open the error flag must be cleared
    // before another try.
    if (error_ || mode_ != 0) return false;
    if (mode & mode_append) mode |= mode_write;
    bool rd = mode & mode_read, wr = mode & mode_write;
    // Create and truncate need write access: mode_read | mode_create fails here, while mode_append
    // | mode_create passes because append has just added write.
    if ((!rd && !wr) || ((mode & (mode_create | mode_truncate)) && !wr) || !path || !*path) {
        error_ = true;
        return false;
    }
    int flags = rd && wr ? O_RDWR : (wr ? O_WRONLY : O_RDONLY);
    if (mode & mode_append) flags |= O_APPEND;
    if (mode & mode_truncate) flags |= O_TRUNC;
    if (mode & mode_create) flags |= O_CREAT;
    flags |= O_CLOEXEC;
    int fd;
    if (wr) {
      fd = OpenPrivateForWriting(path, flags);
    } else {
      do {
        fd = ::open(path, flags);
      } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        error_ = true;
        return false;
    }
    fd_ = fd;
    mode_ = mode;
    // mode_ is set before this seek because close() does nothing while it is 0, and the descriptor
    // would stay open.
    if ((mode & mode_at_end) && ::lseek(fd_, 0, SEEK_END) < 0) {
        close();
        error_ = true;
        return false;
    }
    return true;
}

void file_base::close() {
    // error_ and eof_ survive the close; only clearerr() resets both.
    if (mode_ == 0) return;
    ::close(fd_);
    fd_ = -1;
    mode_ = 0;
}

long file_base::write(const void* data, size_t length) {
    if (error_ || !(mode_ & mode_write) || (!data && length)) return -1;
    ssize_t n;
    do {
        n = ::write(fd_, data, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error_ = true;
        written_ = 0;
        return -1;
    }
    // A short write is no error here: the count is returned, and the caller must compare it with
    // length.
    written_ = long(n);
    return written_;
}

long file_base::read(void* buffer, size_t size) {
    if (error_ || !(mode_ & mode_read) || (!buffer && size)) return -1;
    ssize_t n;
    do {
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error_ = true;
        read_ = 0;
        return -1;
    }
    read_ = long(n);
    // Reading 100 bytes from a 100-byte file does not set eof_ yet; the next read gets 0 bytes and
    // does.
    if (size_t(n) < size) eof_ = true;
    return read_;
}

bool file_base::seek(int64_t offset, int direction) {
    if (error_ || mode_ == 0) return false;
    // An unknown direction becomes -1 and sets the error flag like a failed seek.
    int whence = direction == seek_begin ? SEEK_SET : direction == seek_current ? SEEK_CUR : direction == seek_end ? SEEK_END : -1;
    if (whence < 0 || ::lseek(fd_, off_t(offset), whence) < 0) {
        error_ = true;
        return false;
    }
    eof_ = false;
    return true;
}

int64_t file_base::tell() {
    if (error_ || mode_ == 0) return -1;
    off_t p = ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0) error_ = true;
    return p < 0 ? -1 : int64_t(p);
}

int64_t file_base::get_size() {
    if (error_ || mode_ == 0) return -1;
    // The size is found by moving to the end and back, so no other thread may use the file
    // meanwhile, and a file that cannot seek ends in the error state.
    off_t here = ::lseek(fd_, 0, SEEK_CUR);
    off_t end = here < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
    if (here < 0 || end < 0 || ::lseek(fd_, here, SEEK_SET) < 0) {
        error_ = true;
        return -1;
    }
    return int64_t(end);
}

bool file_base::truncate() {
    if (error_ || !(mode_ & mode_write)) return false;
    off_t here = ::lseek(fd_, 0, SEEK_CUR);
    // Cuts at the current position: at 40 in a 100-byte file, 40 bytes remain. A position past the
    // end lengthens the file with zeros.
    if (here < 0 || ::ftruncate(fd_, here) != 0) {
        error_ = true;
        return false;
    }
    return true;
}

bool file_base::flush() {
    if (error_ || mode_ == 0) return false;
    if (::fsync(fd_) != 0) {
        error_ = true;
        return false;
    }
    return true;
}

}  // namespace detail

namespace {

// Matches only the two exact names; ".config" and "..." are listed.
bool is_dot_entry(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

const char* dir_entry::open(const char* path) {
    close();
    if (!path || !*path) return nullptr;
    dir_ = ::opendir(path);
    if (!dir_) return nullptr;
    const char* first = next();
    if (!first) close();
    return first;
}

const char* dir_entry::next() {
    if (!dir_) return nullptr;
    while (dirent* e = ::readdir(dir_)) {
        // The name lies in the directory stream's own memory, so copy it before the next next() or
        // close().
        if (!is_dot_entry(e->d_name)) return e->d_name;
    }
    return nullptr;
}

void dir_entry::close() {
    if (dir_) ::closedir(dir_);
    dir_ = nullptr;
}

bool is_name_relative(const char* name) {
    if (!name || name[0] != '.') return false;
    // Only a leading "." or ".." component counts: "./a" and "..\a" pass, but in ".git" the
    // character after the dot is no separator, and "a/b" has no dot.
    size_t dots = name[1] == '.' ? 2 : 1;
    char after = name[dots];
    return after == 0 || is_sep(after);
}

bool is_safe_filename_symbol(char c) {
    // The cast keeps bytes from 128 up, as in UTF-8 names, from counting as negative and being
    // rejected. It also stops 0, which strchr would find as the string's end.
    if ((unsigned char)c < 32) return false;
    return !std::strchr("\\/:*?\"<>|", c);
}

bool get_current_dir(char* buffer, size_t size) {
    if (!buffer || size < 2) return false;
    if (!::getcwd(buffer, size)) {
        buffer[0] = 0;
        return false;
    }
    buffer[size - 1] = 0;
    return true;
}

bool set_current_dir(const char* path) { return path && *path && ::chdir(path) == 0; }

bool create_dir(const char* path, bool* existed) {
    if (existed) *existed = false;
    if (!path || !*path) return false;
    if (::mkdir(path, kPrivateFolderMode) == 0) return true;
    // The existing entry may be a plain file, so stat decides; a link to a folder counts as a
    // folder.
    if (errno == EEXIST) {
        struct stat st;
        if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
            if (existed) *existed = true;
            return true;
        }
    }
    return false;
}

bool create_dir_recursively(const char* path, bool* all_existed) {
    if (all_existed) *all_existed = true;
    if (!path || !*path) return false;
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    size_t pos = 0;
    while (pos < p.size() && p[pos] == '/') ++pos;
    bool all = true;
    while (pos < p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        // Doubled slashes give empty parts, which are skipped: "/a//b" creates "/a", then "/a//b".
        // If a later part fails, the folders made before it stay.
        if (end > pos) {
            bool existed = false;
            if (!create_dir(p.substr(0, end).c_str(), &existed)) {
                if (all_existed) *all_existed = false;
                return false;
            }
            if (!existed) all = false;
        }
        pos = end + 1;
    }
    if (all_existed) *all_existed = all;
    return true;
}

// rmdir removes only an empty folder.
bool remove_dir(const char* path) { return path && *path && ::rmdir(path) == 0; }

bool remove_file(const char* path) { return path && *path && ::unlink(path) == 0; }

bool is_file_exists(const char* path) {
    if (!path || !*path) return false;
    // Existence is tested by opening for reading, so a file the process may not read answers false
    // and a readable folder answers true.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace fileio
}  // namespace kelvo
