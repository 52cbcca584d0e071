// The whiteboard on a loopback service: its address and credentials, the
// script bridge and presenter mode on the service's board only, renewal
// by change markers, and saved pictures.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebFrame>

#include "client/app/agent_options.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/web/white_board_window.h"
#include "tests/client/conferences/web/web_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// The cast gives null when the controller holds no window of this type; SetUp asserts on that
// before using the result.
WhiteBoardWindow* board() {
  return qobject_cast<WhiteBoardWindow*>(WindowsController::instance()->getWindow(WindowsController::WhiteBoard));
}

// The second loop overwrites the first 256 bytes with 0 to 255, so every byte value is certain to
// occur whatever the generator gives. A save that passed the data through text would damage some
// of them. The size has to be at least 256.
QByteArray randomBytes(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char(QRandomGenerator::global()->bounded(256));
  for (int i = 0; i < 256; ++i) bytes[i] = char(i);
  return bytes;
}

// The window comes from the controller and is the same object in test after test, while the
// conference and the pictures are made anew. SetUp therefore has to bring the window back to a
// known state.
class WhiteBoardTest : public WebPageTest {
 protected:
  void SetUp() override {
    // Must come first: it makes the two servers and sets the domain and port options that the
    // board's address depends on, and it also clears the running conference set below.
    WebPageTest::SetUp();
    window = board();
    ASSERT_TRUE(window);
    window->hide();
    // A former test may have left presenter mode off. The bridge test expects "ro:false" after its
    // first load, which holds only with presenter mode on.
    window->updatePresenter(true);
    // The ampersand and the space in the password both need percent-encoding; unencoded, the
    // ampersand would end the confpass value after "p".
    conference = std::make_unique<Conference>("42@127.0.0.1", "p&w d");
    communication()->running = conference.get();
    png = randomBytes(300 * 1024);
    // The two-byte UTF-8 character and the final newline would reveal a save that re-encodes or
    // trims the text.
    svg = "<svg xmlns='http://www.w3.org/2000/svg'><rect width='5' height='5'/>\xc3\xa9</svg>\n";
    // The task in the query selects a picture sent as an attachment; anything else gets the board
    // page. The pictures are read from the fixture when a request arrives.
    auto handler = [this](const HttpRequest& r) {
      HttpResponse response;
      const QUrlQuery query(r.url());
      if (query.queryItemValue("task") == "getimg") {
        response.type = "image/png";
        response.body = png;
        response.headers << qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=a.png"));
      } else if (query.queryItemValue("task") == "getsvgfile") {
        response.type = "image/svg+xml";
        response.body = svg;
        response.headers << qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=a.svg"));
      } else {
        response.body = boardHtml();
      }
      return response;
    };
    service->handler = handler;
    // Both servers answer alike, so the foreign board differs from the real one by its origin and
    // not by its content.
    other->handler = handler;
  }

  void TearDown() override {
    // The window outlives this fixture, so it is hidden and the conference withdrawn before the
    // fixture's members go.
    window->hide();
    communication()->running = nullptr;
    WebPageTest::TearDown();
  }

  QByteArray boardHtml() const {
    // The page notes what the client calls in `calls`, for example "ro:false" or "renew".
    // onSVGChange starts as null, so changed() does nothing until the client has installed its
    // handler. The "away" link leads to the second server, whichever server sent the page.
    return QString("<html><body style='margin:0'><script>var calls = [];"
                   "var WB = {readonlySwitch: function(b) { calls.push('ro:' + b); },"
                   "renewsvgedit: function() { calls.push('renew'); }, onSVGChange: null};"
                   "function changed() { if (WB.onSVGChange) WB.onSVGChange(); }</script>"
                   "<a id='png' href='/service/svg?task=getimg&amp;confid=42' "
                   "style='display:block;width:100px;height:30px'>PNG</a>"
                   "<a id='svg' href='/service/svg?task=getsvgfile&amp;confid=42' "
                   "style='display:block;width:100px;height:30px'>SVG</a>"
                   "<a id='away' href='%1/service/svg?confid=42' "
                   "style='display:block;width:100px;height:30px'>away</a></body></html>")
        .arg(other->origin())
        .toUtf8();
  }


  // Shows the window and waits for the board.
  bool openBoard() {
    // The view has to exist first, because window->page() is evaluated as an argument before the
    // lambda shows the window.
    window->createView();
    return loads(window->page(), [this] { window->show(); });
  }

  // A fresh load starts with an empty array, since the page's own script creates it; entries never
  // carry over from the document before.
  QStringList calls() { return js(window->page()->mainFrame(), "calls").toStringList(); }

  WhiteBoardWindow* window = nullptr;
  std::unique_ptr<Conference> conference;
  QByteArray png;
  QByteArray svg;
};

TEST_F(WhiteBoardTest, CredentialsGoOnlyOverHttpsToTheServicesDomain) {
  const QString port = QString::number(service->serverPort());
  // The fully encoded form is compared, so "p&w d" has to appear as p%26w%20d.
  EXPECT_EQ(WhiteBoardWindow::boardAddress(conference.get()).toString(QUrl::FullyEncoded).toStdString(),
            ("https://127.0.0.1:" + port + "/service/svg?confid=42&confpass=p%26w%20d&username=ann").toStdString());
  // Even the default HTTPS port is written out in the address.
  AgentOptions::instance()->updateOption("connection.conference.port", 443);
  EXPECT_EQ(WhiteBoardWindow::boardAddress(conference.get()).toString(QUrl::FullyEncoded).toStdString(),
            std::string("https://127.0.0.1:443/service/svg?confid=42&confpass=p%26w%20d&username=ann"));
  // The loopback port has to return before the last part of the test, which really loads the
  // board.
  AgentOptions::instance()->updateOption("connection.conference.port", int(service->serverPort()));

  // A conference on another domain: nothing is loaded, nothing sent.
  Conference foreign("42@elsewhere.example", "secret");
  communication()->running = &foreign;
  EXPECT_TRUE(WhiteBoardWindow::boardAddress(&foreign).isEmpty());
  window->show();
  spin(500);
  // isWidgetCreated() is asked first, so the widget is not requested when there is none. Either no
  // widget or a hidden one passes.
  EXPECT_FALSE(window->isWidgetCreated() && window->getOldWidget()->isVisible());
  // Neither server may see even a connection, which is stricter than checking that no request
  // arrived.
  EXPECT_EQ(service->connections + other->connections, 0);

  // Without a running conference nothing opens either.
  communication()->running = nullptr;
  window->show();
  spin(200);
  EXPECT_FALSE(window->isWidgetCreated() && window->getOldWidget()->isVisible());

  // The conference's own board: loaded with its credentials.
  communication()->running = conference.get();
  ASSERT_TRUE(openBoard());
  // The two refused attempts above must have left nothing behind, so this load's request is the
  // first and the only one.
  ASSERT_EQ(service->requests.size(), 1);
  const QUrlQuery sent(service->requests[0].url());
  // Full decoding turns p%26w%20d back into "p&w d", which shows that the server receives the
  // password intact.
  EXPECT_EQ(sent.queryItemValue("confpass", QUrl::FullyDecoded), "p&w d");
  EXPECT_EQ(sent.queryItemValue("username"), "ann");
  EXPECT_TRUE(window->getOldWidget()->isVisible());
  EXPECT_GE(window->getOldWidget()->width(), 720);
  EXPECT_GE(window->getOldWidget()->height(), 610);
}

TEST_F(WhiteBoardTest, TheBoardGetsTheBridgePresenterModeAndRenewals) {
  ASSERT_TRUE(openBoard());
  QWebFrame* frame = window->page()->mainFrame();
  // The script sees the bridge as a global object; its type is "undefined" where none was
  // installed, which the foreign page test relies on.
  EXPECT_EQ(js(frame, "typeof whiteBoardWindow").toString(), "object");
  // Only the change report is reachable from the page.
  EXPECT_EQ(js(frame, "typeof whiteBoardWindow.update").toString(), "function");
  EXPECT_EQ(js(frame, "typeof whiteBoardWindow.updatePresenter").toString(), "undefined");
  EXPECT_EQ(js(frame, "typeof whiteBoardWindow.load").toString(), "undefined");
  // A load renews the drawing first and then sets the mode. readonlySwitch takes the opposite of
  // presenter mode: presenter on gives "ro:false", presenter off gives "ro:true".
  EXPECT_EQ(calls(), (QStringList{"renew", "ro:false"}));

  // Presenter mode off and on, at once.
  window->updatePresenter(false);
  EXPECT_EQ(calls().last(), "ro:true");
  window->updatePresenter(true);
  EXPECT_EQ(calls().last(), "ro:false");
  window->updatePresenter(false);

  // The user's change: the marker to the conference; the echo does not
  // renew this page, the next marker does.
  js(frame, "calls = []; changed();");
  ASSERT_EQ(webAgent()->messages.size(), 1);
  EXPECT_EQ(webAgent()->messages[0].first, "42@127.0.0.1");
  // Compared as UTF-8 bytes, so the check doesn't depend on how the source file's text is encoded.
  EXPECT_EQ(webAgent()->messages[0].second.toUtf8(), QByteArray("\xC2\xA4\xC2\xA6"));
  // The first marker after a local change counts as its echo and is swallowed. The second is taken
  // as someone else's change and renews the page, then applies the current mode, still off.
  window->load(true);
  EXPECT_TRUE(calls().isEmpty());
  window->load(true);
  EXPECT_EQ(calls(), (QStringList{"renew", "ro:true"}));

  // Loaded again without presenter mode: read-only after the load.
  window->hide();
  // The new document has a new `calls` array, so the two entries expected next come from this load
  // alone.
  ASSERT_TRUE(openBoard());
  EXPECT_EQ(calls(), (QStringList{"renew", "ro:true"}));
}

TEST_F(WhiteBoardTest, AForeignPageGetsNoBridgeAndNoCredentials) {
  ASSERT_TRUE(openBoard());
  // The count is kept as a baseline: changed() on the foreign page must not raise it.
  const int sent = webAgent()->messages.size();
  // The user follows a link to another origin's board.
  ASSERT_TRUE(loads(window->page(), [this] { userClick(window->webView(), window->page()->mainFrame(), "away"); }));
  QWebFrame* frame = window->page()->mainFrame();
  ASSERT_EQ(frame->url().port(), other->serverPort());
  EXPECT_EQ(js(frame, "typeof whiteBoardWindow").toString(), "undefined");
  EXPECT_TRUE(calls().isEmpty()) << calls().join(' ').toStdString();
  // Both calls would leave an entry on the service's board, "ro:true" and "renew". The foreign
  // page defines the same WB object, so an empty list means the client held back, not that the
  // page lacked the functions.
  window->updatePresenter(false);
  window->load(true);
  EXPECT_TRUE(calls().isEmpty()) << calls().join(' ').toStdString();
  js(frame, "changed();");
  EXPECT_EQ(webAgent()->messages.size(), sent);
  // Without this, the loop below would pass when no request had been recorded.
  ASSERT_FALSE(other->requests.isEmpty());
  // The password could leak in two ways: in the requested address, or in the Referer header, which
  // might quote the address of the board the user came from.
  for (const HttpRequest& r : other->requests) {
    EXPECT_FALSE(r.target.contains("confpass")) << r.target.toStdString();
    EXPECT_FALSE(r.headers.value("referer").contains("confpass")) << r.headers.value("referer").toStdString();
  }
  // A script's own navigation to it, likewise.
  window->hide();
  ASSERT_TRUE(openBoard());
  ASSERT_TRUE(loads(window->page(), [this] {
    js(window->page()->mainFrame(), "location.href = '" + other->origin() + "/service/svg?x=1';");
  }));
  EXPECT_EQ(js(window->page()->mainFrame(), "typeof whiteBoardWindow").toString(), "undefined");
}

TEST_F(WhiteBoardTest, PicturesAreSavedByteForByte) {
  ASSERT_TRUE(openBoard());
  QTemporaryDir dir;
  QStringList proposed;
  QStringList opened;
  QString choice;
  // `choice` is captured by reference, so assigning it later changes the answer without installing
  // the callback again. An empty answer stands for a cancelled dialog.
  window->page()->setChooseFile([&](const QString& file, const QString& filter) {
    proposed << file + " " + filter;
    return choice;
  });
  window->setOpenFile([&](const QString& file) { opened << file; });
  // `proposal` joins the suggested file name and the filter with a space, as the callback above
  // records them. `bytes` points at what the server sends, so the saved file is compared with the
  // source itself.
  struct Case {
    const char* link;
    const char* name;
    const char* proposal;
    const QByteArray* bytes;
  } cases[] = {{"png", "board.png", "whiteboard.png *.png", &png}, {"svg", "board.svg", "whiteboard.svg *.svg", &svg}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    choice = dir.path() + '/' + c.name;
    proposed.clear();
    opened.clear();
    userClick(window->webView(), window->page()->mainFrame(), c.link);
    // The open callback serves as the sign that saving is over; the file is read only after it has
    // come.
    ASSERT_TRUE(spin(10000, [&] { return !opened.isEmpty(); }));
    // The server's header names the file a.png or a.svg, yet the suggestion is whiteboard.png or
    // whiteboard.svg in the temporary folder.
    EXPECT_EQ(proposed, QStringList{QDir::toNativeSeparators(QDir::tempPath() + "/" + c.proposal)});
    EXPECT_EQ(opened, QStringList{choice});
    QFile saved(choice);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // A plain truth check keeps a failure from printing 300 KiB of binary data.
    EXPECT_TRUE(saved.readAll() == *c.bytes) << "saved picture differs";
    // No error page in the board's place.
    spin(300);
    // The "svg" link exists only in the board's markup, so finding it shows that the download did
    // not replace the document.
    EXPECT_TRUE(js(window->page()->mainFrame(), "!!document.getElementById('svg')").toBool());
  }
  // The board stays, still the service's board.
  EXPECT_TRUE(window->getOldWidget()->isVisible());
  EXPECT_TRUE(window->onBoard());

  // Cancelled: nothing written, nothing opened.
  choice.clear();
  opened.clear();
  // The first case left this file behind. With it gone, board.svg is the one file that may remain,
  // and a new board.png would prove that a cancelled save still wrote.
  QFile::remove(dir.path() + "/board.png");
  const int before = service->requests.size();
  userClick(window->webView(), window->page()->mainFrame(), "png");
  // Waits until the picture has been requested, so the test can't pass merely because the click
  // had no effect. The further half second gives a wrong save time to appear.
  spin(5000, [&] { return service->requests.size() > before; });
  spin(500);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"board.svg"});
}

}  // namespace
