#include "platform/agent/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace autostart {

QString entryPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value is to be ignored.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
  return base + "/autostart/parlavo.desktop";
}

QString execValue(const QString& program) {
  QString quoted = "\"";
  for (const QChar c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Then as a string value: backslashes doubled; "%" is a field code.
  quoted.replace("\\", "\\\\");
  quoted.replace("%", "%%");
  return quoted;
}

QString apply(bool on, const QString& program) {
  const QString path = entryPath();
  if (!on) {
    if (!QFileInfo::exists(path)) return QString();
    QFile file(path);
    return file.remove() ? QString() : file.errorString();
  }
  if (program.isEmpty() || !QDir::isAbsolutePath(program)) return QObject::tr("no program path");
  for (const QChar c : program)
    if (c.category() == QChar::Other_Control) return QObject::tr("the program path holds a control character");
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return QObject::tr("the folder cannot be made");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const QString text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Parlavo Desk\n"
                       "Comment=Calls, chat and conferences\n"
                       "Exec=" + execValue(program) + "\n"
                       "Icon=parlavo\n"
                       "Terminal=false\n";
  file.write(text.toUtf8());
  if (!file.commit()) return file.errorString();
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther)
             ? QString()
             : QObject::tr("its mode cannot be set");
}

}  // namespace autostart
