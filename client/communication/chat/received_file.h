#pragma once
// Where a received file is saved: a name the peer offered, made safe, inside
// the download folder, never over an existing file.

#include <QString>

namespace received_file {

// The offered name without any folder part, "..", control characters or
// leading dots, at most 255 bytes in UTF-8; "temp.file" when nothing is left.
QString safeName(const QString& offered);

// folder + "/" + safeName(offered), with " (N)" before the extension when
// that file exists or the path was given out before in this process: each
// path is given out once, so two offers of one name never share a file. An
// empty folder means the user's download folder.
QString targetPath(const QString& folder, const QString& offered);

}  // namespace received_file
