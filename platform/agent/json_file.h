#pragma once
// The agent's JSON files: read with what a damaged file still holds and a
// copy of it kept, written atomically and readable by the owner only.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What reading one of the agent's files found.
struct JsonFileRead {
  QJsonObject root;      // what could be read; empty for a missing file
  QByteArray text;       // the file as it was read
  bool exists = false;
  bool readable = true;  // false when it exists but could not be opened
  QStringList problems;  // why the file is damaged, one line each; the stores add theirs
  QString keptAs;        // where keepIfDamaged() kept a copy of it

  bool damaged() const { return !problems.isEmpty(); }
  // Whether the file may be written over: it is sound, or a copy of it is kept.
  bool replaceable() const { return !damaged() || !keptAs.isEmpty(); }
};

// Reads `file`. A file that is no JSON object, or repeats a key within one
// object, is damaged: `root` then holds every part salvageJson() could read.
// A file that cannot be opened is damaged too, with nothing read.
JsonFileRead readJsonFile(const QString& file);

// When `read` is damaged and holds text, copies that text to
// "<file>.bad-<n>" with the first <n> from 1 up that no file has (so no
// earlier copy is ever replaced), owner-only and synced to disk, and names
// it in `keptAs`. False when a damaged file could not be copied.
bool keepIfDamaged(const QString& file, JsonFileRead& read);

// The message that tells the user what was kept of a damaged file
// ("settings", "account"); empty for a sound one.
QString damageMessage(const QString& what, const QString& file, const JsonFileRead& read);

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
