// Reading the picture manifest: one entry per file to draw.
#pragma once

#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

struct PictureEntry {
  QString path;      // relative to the resource root, e.g. "images/roster/ico_search.png"
  QSize size;
  QString kind;      // how the picture is drawn
  QString argument;  // glyph, colour or text, depending on the kind
  QSet<QString> words;  // words of the file name, which carry the state
  int line = 0;

  bool has(const QString& word) const { return words.contains(word); }
};

// Expands every {a,b} group of a path into its combinations, in order.
QStringList expandPath(const QString& path);

// Reads the manifest text. Returns false and fills *error on a malformed line.
bool parseManifest(const QString& text, QVector<PictureEntry>* entries, QString* error);
