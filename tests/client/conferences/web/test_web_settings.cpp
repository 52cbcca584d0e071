// The service pages' settings are their own, their storage is private, and
// local content reaches no network address.

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebSettings>
#include <sys/stat.h>

#include "client/conferences/web/service_page.h"
#include "client/conferences/web/web_storage.h"
#include "client/conferences/web/white_board_page.h"
#include "tests/client/conferences/web/web_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// lstat reports on a link itself and not on its target, so a link can't pass for the folder it
// points to. The mask drops the file type and keeps the permission bits with set-id and sticky, so
// a comparison with 0700 also fails when one of those extra bits is set. A missing path gives -1,
// which equals no mode.
int modeOf(const QString& path) {
  struct stat st;
  return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

using WebSettingsTest = WebPageTest;

TEST_F(WebSettingsTest, EachPageHasItsOwnSettingsAndTheProcessKeepsItsDefaults) {
  // Read before the first page is made. The same three values are compared after the loop, so a
  // page that wrote to the process-wide settings instead of its own would show up there.
  QWebSettings* global = QWebSettings::globalSettings();
  const bool globalRemote = global->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls);
  const bool globalExtras = global->testAttribute(QWebSettings::DeveloperExtrasEnabled);
  const bool globalStorage = global->testAttribute(QWebSettings::LocalStorageEnabled);

  // An unset variable and "0" both have to leave the inspector off; of the three cases, "1" alone
  // turns it on.
  struct Case {
    const char* debug;
    bool inspector;
  } cases[] = {{nullptr, false}, {"0", false}, {"1", true}};
  for (const Case& c : cases) {
    // The environment has to be in place before the page is constructed, because its settings are
    // examined straight afterwards, without loading anything.
    if (c.debug)
      qputenv("PARLAVO_WEB_DEBUG", c.debug);
    else
      qunsetenv("PARLAVO_WEB_DEBUG");
    ServiceWebView view;
    WhiteBoardPage page(&view, &view);
    QWebSettings* s = page.settings();
    EXPECT_EQ(s->testAttribute(QWebSettings::DeveloperExtrasEnabled), c.inspector) << (c.debug ? c.debug : "unset");
    EXPECT_FALSE(s->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls));
    EXPECT_TRUE(s->testAttribute(QWebSettings::JavascriptEnabled));
    EXPECT_TRUE(s->testAttribute(QWebSettings::LocalStorageEnabled));
    EXPECT_EQ(s->localStoragePath(), QDir::homePath() + "/.parlavo/web/local");
  }
  // The environment belongs to the whole process, and the last case left the variable at "1";
  // later tests would otherwise get pages with the inspector on.
  qunsetenv("PARLAVO_WEB_DEBUG");
  EXPECT_EQ(global->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls), globalRemote);
  EXPECT_EQ(global->testAttribute(QWebSettings::DeveloperExtrasEnabled), globalExtras);
  EXPECT_EQ(global->testAttribute(QWebSettings::LocalStorageEnabled), globalStorage);
  // The offline path is a static property of QWebSettings, one for the process, so it is checked
  // once outside the loop.
  EXPECT_TRUE(QWebSettings::offlineStoragePath().startsWith(QDir::homePath() + "/.parlavo/web/"));
}

TEST_F(WebSettingsTest, StorageFolderIsOnlyTheUsers) {
  const QString folder = QDir::homePath() + "/.parlavo/web";
  // Made 0700, and put back to 0700 when found open.
  EXPECT_EQ(webStorageFolder(), folder);
  EXPECT_EQ(modeOf(folder), 0700);
  ::chmod(folder.toLocal8Bit().constData(), 0755);
  EXPECT_EQ(webStorageFolder(), folder);
  EXPECT_EQ(modeOf(folder), 0700);

  // A link in its place: no storage at all.
  QTemporaryDir elsewhere;
  // The folder is moved aside and not deleted, so that it can be put back with its contents at the
  // end of the test.
  const QString moved = folder + ".kept";
  ASSERT_TRUE(QDir().rename(folder, moved));
  // The link leads to an existing directory, so an empty result comes from the link itself and not
  // from a missing target.
  ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
  EXPECT_TRUE(webStorageFolder().isEmpty());
  {
    // The inner scope destroys the page and the view before the link is taken away and the real
    // folder returns.
    ServiceWebView view;
    WhiteBoardPage page(&view, &view);
    EXPECT_FALSE(page.settings()->testAttribute(QWebSettings::LocalStorageEnabled));
    EXPECT_FALSE(page.settings()->testAttribute(QWebSettings::OfflineStorageDatabaseEnabled));
  }
  // This removes the link and leaves the directory behind it alone. It comes before the rename,
  // which needs the name to be free.
  QFile::remove(folder);
  ASSERT_TRUE(QDir().rename(moved, folder));
  EXPECT_EQ(webStorageFolder(), folder);
}

TEST_F(WebSettingsTest, LocalContentReachesNoNetworkAddress) {
  // The server answers any request with success, so a request that got through would be counted
  // and not lost in a failed connection.
  service->handler = [](const HttpRequest&) {
    HttpResponse r;
    r.body = "x";
    return r;
  };
  const QString target = service->origin();
  // Five attempts start from the markup: image, script, frame, stylesheet and XMLHttpRequest. One
  // arg() call fills every %1 with the same origin. The link has a fixed block size so that the
  // later click has an area to hit.
  const QByteArray html = QString("<html><body><img src='%1/img.png'><script src='%1/s.js'></script>"
                                  "<iframe src='%1/frame'></iframe><link rel='stylesheet' href='%1/c.css'>"
                                  "<a id='away' href='%1/away' style='display:block;width:50px;height:20px'>a</a>"
                                  "<script>var x = new XMLHttpRequest(); x.open('GET', '%1/xhr'); x.send();"
                                  "</script></body></html>")
                              .arg(target)
                              .toUtf8();
  QTemporaryDir dir;
  // A file, a compiled-in resource and a page without an address are three kinds of local origin,
  // and each has to be held back.
  const QUrl bases[] = {QUrl::fromLocalFile(dir.path() + "/page.html"), QUrl("qrc:/page.html"), QUrl()};
  for (const QUrl& base : bases) {
    SCOPED_TRACE(base.toString().toStdString());
    ServiceWebView view;
    view.resize(400, 300);
    view.show();
    auto* page = new WhiteBoardPage(&view, &view);
    view.setPage(page);
    // Connected before the load, since refusals of the page's subresources already come while it
    // loads.
    QSignalSpy refused(page->network(), &ServiceNetworkManager::refused);
    loads(page, [&] { page->mainFrame()->setHtml(QString::fromUtf8(html), base); });
    userClick(&view, page->mainFrame(), "away");
    js(page->mainFrame(), "window.location.href = '" + target + "/moved';");
    // A connection that never happens gives no signal to wait for, so the test allows a fixed time
    // before it counts.
    spin(800);
    EXPECT_EQ(service->connections, 0) << "a local page reached the network";
    // Seven attempts are made: five by the markup, then the click and the script's navigation.
    // Zero connections is the strict condition; three refusals are enough to show that the page
    // did try and was stopped by the network manager.
    EXPECT_GE(refused.count(), 3);
  }
}

}  // namespace
