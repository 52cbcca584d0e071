#include "platform/agent/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

bool readJsonFile(const QString& file, QJsonObject& root) {
  root = QJsonObject();
  QFile in(file);
  if (!in.exists()) return true;
  if (!in.open(QIODevice::ReadOnly)) return false;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
  in.close();
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    QFile::remove(file + ".bad");
    QFile::rename(file, file + ".bad");
    return false;
  }
  root = doc.object();
  return true;
}

bool writeJsonFile(const QString& file, const QJsonObject& root) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  // Passwords and private conversations: readable by the owner only.
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  out.write(QJsonDocument(root).toJson());
  return out.commit();
}
