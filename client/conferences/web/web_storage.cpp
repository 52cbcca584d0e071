/*
 * Prepares the private storage folder and applies script, storage and inspector settings to one
 * page at a time. applyServicePageSettings() asks webStorageFolder() for the path on each call,
 * and an empty answer switches all three kinds of storage off for that page. Paths and quotas that
 * belong to the whole engine are set once, by the first page that gets a folder.
 */
#include "client/conferences/web/web_storage.h"

#include <QDebug>
#include <QDir>
#include <QWebPage>
#include <QWebSettings>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kStorageQuota = 5 * 1024 * 1024;

bool privateFolder(const QString& path) {
  struct stat st;
  // lstat looks at a link itself, so a symbolic link fails S_ISDIR even when it leads to a private
  // directory. The mask covers the setuid, setgid and sticky bits too: 0750 is refused, and so is
  // 02700.
  return ::lstat(path.toLocal8Bit().constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 07777) == 0700;
}

}  // namespace

QString webStorageFolder() {
  const QString path = QDir::homePath() + QStringLiteral("/.parlavo/web");
  const QByteArray local = path.toLocal8Bit();
  QDir().mkpath(QDir::homePath() + QStringLiteral("/.parlavo"));
  ::mkdir(local.constData(), 0700);
  struct stat st;
  // The mode given to mkdir has no effect on a folder that already exists; chmod brings such a
  // folder from, say, 0755 to 0700 before the check.
  if (::lstat(local.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
    ::chmod(local.constData(), 0700);
  if (!privateFolder(path)) {
    qWarning().noquote() << "GUI: web storage folder" << path << "is not private, no web storage";
    return QString();
  }
  return path;
}

bool webInspectorAllowed() { return qgetenv("PARLAVO_WEB_DEBUG") == "1"; }

void applyServicePageSettings(QWebPage* page) {
  QWebSettings* s = page->settings();
  const QString folder = webStorageFolder();
  const bool storage = !folder.isEmpty();
  s->setAttribute(QWebSettings::JavascriptEnabled, true);
  s->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebSettings::DeveloperExtrasEnabled, webInspectorAllowed());
  s->setAttribute(QWebSettings::LocalStorageEnabled, storage);
  s->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, storage);
  s->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, storage);
  if (!storage) return;
  s->setLocalStoragePath(folder + QStringLiteral("/local"));
  // The engine keeps one database and one cache folder for the process.
  static bool engineWide = false;
  if (!engineWide) {
    engineWide = true;
    QWebSettings::setOfflineStoragePath(folder + QStringLiteral("/databases"));
    QWebSettings::setOfflineWebApplicationCachePath(folder + QStringLiteral("/appcache"));
    QWebSettings::setOfflineStorageDefaultQuota(kStorageQuota);
    QWebSettings::setOfflineWebApplicationCacheQuota(kStorageQuota);
  }
}
