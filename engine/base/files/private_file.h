#pragma once

// Files and folders the engine writes for itself (logs, statistics, traces,
// dumps): readable by the user only, and never written through a link.

namespace kelvo {
namespace fileio {

enum : unsigned { kPrivateFileMode = 0600, kPrivateFolderMode = 0700 };

// open(2) for writing that follows no link at the file's own name. flags
// hold O_WRONLY or O_RDWR and any of O_CREAT, O_TRUNC, O_APPEND.
//  - O_TRUNC: whatever has the name (a file, a planted link, a hard link to
//    another file) is removed first and a new file is made exclusively;
//  - otherwise an existing name must be a regular file of ours with one
//    link, and is narrowed to kPrivateFileMode; a missing one is made
//    exclusively when O_CREAT is given.
// New files get kPrivateFileMode. Answers the descriptor, or -1 with errno.
int OpenPrivateForWriting(const char* path, int flags);

// mkdir with kPrivateFolderMode; true also when the folder exists.
bool MakePrivateFolder(const char* path);

}  // namespace fileio
}  // namespace kelvo
