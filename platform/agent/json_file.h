#pragma once
// The agent's JSON files: read with a damaged file kept aside, written
// atomically and readable by the owner only.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reads `file` into `root` (empty when the file does not exist). A file that
// is no JSON object, or repeats a key within one object, is moved to
// "<file>.bad"; false then, and when the file cannot be read.
bool readJsonFile(const QString& file, QJsonObject& root);

// Whether some object in the JSON text has the same key twice.
bool hasRepeatedKey(const QByteArray& text);

// Writes `root` to `file` through a temporary file beside it, synced to
// disk and renamed over it, mode 0600, making the folder when needed. Safe
// on any thread.
bool writeJsonFile(const QString& file, const QJsonObject& root);

// Makes `folder` and each missing folder above it, mode 0700 (folders that
// are there already are left as they are). False when it is not a folder
// afterwards.
bool makePrivateFolders(const QString& folder);
