#include "engine/base/files/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo {
namespace fileio {

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// An open name that is not a link: a regular file of ours with one link
// (narrowed to the private mode), or a device or pipe, taken as it is.
bool CheckOpened(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        errno = EPERM;
        return false;
    }
    return (st.st_mode & 07777) == kPrivateFileMode || ::fchmod(fd, kPrivateFileMode) == 0;
}

}  // namespace

int OpenPrivateForWriting(const char* path, int flags) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    const int base = (flags & (O_WRONLY | O_RDWR | O_APPEND)) | O_CLOEXEC | O_NOFOLLOW;
    bool replace = (flags & O_TRUNC) != 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st;
        bool exists = ::lstat(path, &st) == 0;
        if (!exists && errno != ENOENT) return -1;
        if (exists && replace && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
            if (::unlink(path) != 0 && errno != ENOENT) return -1;
            exists = false;
        }
        if (!exists) {
            if (!(flags & O_CREAT) && !replace) {
                errno = ENOENT;
                return -1;
            }
            int fd = OpenRetrying(path, base | O_CREAT | O_EXCL, kPrivateFileMode);
            if (fd >= 0 || errno != EEXIST) return fd;
            continue;  // made by someone else meanwhile: look again
        }
        int fd = OpenRetrying(path, base, 0);
        if (fd < 0) return -1;
        if (!CheckOpened(fd)) {
            int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool MakePrivateFolder(const char* path) {
    if (!path || !*path) return false;
    if (::mkdir(path, kPrivateFolderMode) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace fileio
}  // namespace kelvo
