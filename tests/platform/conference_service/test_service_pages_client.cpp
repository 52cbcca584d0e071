// The client's whiteboard and appointment windows on the service's own
// pages: parlavo-confd on run.sh's local server serves the board of a
// conference made through it and its creator's appointment list; the
// windows build the addresses, load the pages over HTTPS (trusting the
// server's CA only), and the board joins its script and draws what the
// service holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QWebFrame>
#include <QWebPage>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/app/agent_options.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/web/appointment_page.h"
#include "client/conferences/web/conference_appointment_window.h"
#include "client/conferences/web/white_board_window.h"
#include "client/contacts/meta_information.h"
#include "platform/conference_service/service_pages.h"
#include "tests/client/conferences/web/web_test_support.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/platform/conference_service/focus/focus_programs.h"
#include "tests/platform/conference_service/local_service.h"

namespace {

WhiteBoardWindow* Board() {
  return qobject_cast<WhiteBoardWindow*>(
      WindowsController::instance()->getWindow(WindowsController::WhiteBoard));
}

bool SpinFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) spin(20);
  return done();
}

class ServedWhiteBoard : public service_test::LocalServiceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenServer("lc-board-"));
    // The conference, made by demo1 through the service.
    Side* demo1 = demo1_ = SignIn(1);
    ASSERT_TRUE(demo1);
    // Its pages listen before the service signs in, on the port the file
    // names by then (moved there when set-up's port was taken meanwhile).
    pagesPort_ = std::atoi(focus_test::ReadFile(server_ + "/pages-port").c_str());
    ASSERT_GT(pagesPort_, 0);
    const double start = double(QDateTime::currentMSecsSinceEpoch());
    const QJsonObject conference{
        {"id", "424242"},
        {"topic", "Board <review>"},
        {"start", start},
        {"stop", start + 3600000},
        {"participants", QJsonArray()},
        {"password", confd::ScrambledPassword("p&w 9", "424242@localhost")}};
    // The board's page is refused unless the conference was made.
    const QJsonObject made = Ask(demo1, {{"op", "create"}, {"conference", conference}});
    ASSERT_TRUE(made["ok"].toBool()) << service_test::Json(made);

    // The client as demo1 would be configured for this server.
    AgentOptions* options = AgentOptions::instance();
    options->updateOption("connection.domain", "localhost");
    options->updateOption("connection.conference.port", pagesPort_);
    options->updateOption("options.conference.jid_suffix", "");
    MetaInformation::instance()->setAccount("demo1@localhost");
    // The server's authority is trusted for the service's pages alone.
    options->updateOption("engine.transport.tls.caFile",
                          QString::fromStdString(server_ + "/ca.pem"));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(tls);
    webAgent()->messages.clear();
    PopUpController::instance()->removeAll(true);
    conference_ = std::make_unique<Conference>("424242@localhost", "p&w 9");
    communication()->running = conference_.get();
    window_ = Board();
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    if (window_) window_->hide();
    communication()->running = nullptr;
    PopUpController::instance()->removeAll(true);
    spin(20);
    for (auto& side : users_) side->manager->Logout("", Tandemo::teLoggedOutReason(0));
    LocalServiceTest::TearDown();
  }
  QVariant Js(const QString& script) {
    return window_->page()->mainFrame()->evaluateJavaScript(script);
  }
  // Another participant's stroke, straight to the service.
  int OtherDraws(const std::string& form) {
    const std::string url = "https://localhost:" + std::to_string(pagesPort_) +
                            "/service/svg?confid=424242&confpass=p%26w%209&task=stroke";
    FILE* p = ::popen(("curl -sS --max-time 20 --cacert '" + server_ + "/ca.pem' -o /dev/null " +
                       "-w '%{http_code}' --data '" + form + "' '" + url + "' 2>&1")
                          .c_str(),
                      "r");
    char buffer[64] = {};
    const size_t n = p ? std::fread(buffer, 1, sizeof buffer - 1, p) : 0;
    if (p) ::pclose(p);
    return std::atoi(std::string(buffer, n).c_str());
  }
  // The page as it is drawn: the colour at board point (x, y).
  QRgb BoardPixel(int x, int y) {
    const QVariantList at =
        Js("(function(){var r=document.querySelector('#board svg').getBoundingClientRect();"
           "return [r.left, r.top];})()")
            .toList();
    if (at.size() != 2) return 0;
    return Rendered(window_->page(), Qt::black).pixel(at[0].toInt() + x, at[1].toInt() + y) & 0xffffff;
  }
  // The whole page as it is drawn over `background`.
  static QImage Rendered(QWebPage* page, QColor background) {
    QWebFrame* frame = page->mainFrame();
    page->setViewportSize(frame->contentsSize());
    QImage image(frame->contentsSize(), QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    frame->render(&painter);
    painter.end();
    return image;
  }

  // The page as drawn: the number of dark (text) pixels in the element
  // `selector` matches first, or -1 when there is none.
  static int DarkPixelsIn(QWebPage* page, const QString& selector) {
    QWebFrame* frame = page->mainFrame();
    page->setViewportSize(frame->contentsSize());  // the rectangle in page coordinates
    const QVariantList r =
        frame->evaluateJavaScript("(function(){var e=document.querySelector('" + selector +
                                  "');if(!e)return [];var r=e.getBoundingClientRect();"
                                  "return [r.left,r.top,r.width,r.height];})()")
            .toList();
    if (r.size() != 4) return -1;
    const QImage image = Rendered(page, Qt::white);
    const QRect rect = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()) & image.rect();
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) dark += qGray(image.pixel(x, y)) < 100;
    return dark;
  }

  Side* demo1_ = nullptr;
  int pagesPort_ = 0;
  std::unique_ptr<Conference> conference_;
  WhiteBoardWindow* window_ = nullptr;
};

TEST_F(ServedWhiteBoard, TheWhiteboardActionOpensTheServedBoard) {
  window_->createView();
  QSignalSpy loaded(window_->page(), &QWebPage::loadFinished);
  window_->show();
  ASSERT_TRUE(loaded.wait(20000));
  ASSERT_TRUE(loaded.first().first().toBool()) << "the served board did not load";
  spin(100);
  EXPECT_EQ(0, PopUpController::instance()->getErrorCount()) << "an error was shown";
  ASSERT_TRUE(window_->isWidgetCreated());
  EXPECT_TRUE(window_->getOldWidget()->isVisible());
  const QUrl url = window_->page()->mainFrame()->url();
  EXPECT_EQ("/service/svg", url.path().toStdString());
  EXPECT_EQ(pagesPort_, url.port());
  EXPECT_EQ("Board <review>", Js("document.getElementById('topic').textContent").toString());
  EXPECT_EQ("object", Js("typeof whiteBoardWindow").toString());
  EXPECT_EQ("function", Js("typeof WB.renewsvgedit").toString());
  EXPECT_EQ(qRgb(255, 255, 255) & 0xffffff, BoardPixel(300, 100));

  // Another participant's stroke: a change marker renews the board.
  ASSERT_EQ(200, OtherDraws("points=100,100%20500,100&color=%230000ff&width=9"));
  window_->load(true);
  ASSERT_TRUE(SpinFor(
      [&] { return Js("document.querySelectorAll('#board polyline').length").toInt() == 1; },
      10000));
  spin(50);
  EXPECT_EQ(qRgb(0, 0, 255) & 0xffffff, BoardPixel(300, 100));

  // The user's own stroke reaches the service and tells the conference.
  Js("WB.send({task: 'stroke', body: 'points=100,300%20500,300&color=%23ff0000&width=9'});");
  ASSERT_TRUE(SpinFor([&] { return !webAgent()->messages.isEmpty(); }, 10000));
  EXPECT_EQ("424242@localhost", webAgent()->messages.first().first);
  EXPECT_EQ(QString::fromUtf8(WhiteBoardWindow::kChangeMarker),
            webAgent()->messages.first().second);
  ASSERT_TRUE(SpinFor(
      [&] { return Js("document.querySelectorAll('#board polyline').length").toInt() == 2; },
      10000));
  spin(50);
  EXPECT_EQ(qRgb(255, 0, 0) & 0xffffff, BoardPixel(300, 300));

  // A stroke drawn with the mouse on the page goes the same way.
  QWidget* view = window_->page()->view();
  ASSERT_TRUE(view);
  window_->page()->setViewportSize(view->size());
  Js("window.scrollTo(0, 0);");
  const QVariantList corner = Js("(function(){var r=document.querySelector('#board svg')"
                                 ".getBoundingClientRect();return [r.left, r.top];})()")
                                  .toList();
  ASSERT_EQ(2, corner.size());
  const QPoint origin(corner[0].toInt(), corner[1].toInt());
  auto mouse = [&](QEvent::Type type, int x, int y) {
    const QPoint at = origin + QPoint(x, y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  mouse(QEvent::MouseButtonPress, 100, 200);
  for (int x = 120; x <= 400; x += 20) mouse(QEvent::MouseMove, x, 200);
  mouse(QEvent::MouseButtonRelease, 400, 200);
  ASSERT_TRUE(SpinFor([&] { return webAgent()->messages.size() == 2; }, 10000))
      << "the drawn stroke did not reach the service";
  ASSERT_TRUE(SpinFor(
      [&] { return Js("document.querySelectorAll('#board polyline').length").toInt() == 3; },
      10000));
  const QString drawn = Js("document.querySelectorAll('#board polyline')[2]"
                           ".getAttribute('points')")
                            .toString();
  EXPECT_TRUE(drawn.startsWith("100,200 120,200")) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith("400,200")) << drawn.toStdString();

  // Without presenter mode the page only shows the board.
  window_->updatePresenter(false);
  EXPECT_EQ("readonly", Js("document.body.className").toString());
  mouse(QEvent::MouseButtonPress, 100, 600);
  mouse(QEvent::MouseMove, 300, 600);
  mouse(QEvent::MouseButtonRelease, 300, 600);
  spin(1000);
  EXPECT_EQ(2, webAgent()->messages.size());
  EXPECT_EQ(3, Js("document.querySelectorAll('#board polyline').length").toInt());
  window_->updatePresenter(true);
}

// The contact list's appointment window with the session the service gave
// demo1: its list shows demo1's conference (drawn, not an error text) and
// its form; a conference scheduled through that form is made at the
// service for demo1, and the client asks for the list that brings it.
TEST_F(ServedWhiteBoard, TheAppointmentWindowShowsTheServedListAndSchedulesThroughIt) {
  const QJsonObject session = Ask(demo1_, {{"op", "session"}});
  ASSERT_TRUE(session["ok"].toBool()) << service_test::Json(session);
  webAgent()->session = session["sid"].toString();
  auto* window = qobject_cast<ConferenceAppointmentWindow*>(
      WindowsController::instance()->getWindow(WindowsController::WhiteBoardSecond));
  ASSERT_TRUE(window);
  window->hide();
  ASSERT_TRUE(window->getOldWidget());
  QSignalSpy loaded(static_cast<QWebPage*>(window->page()), &QWebPage::loadFinished);
  window->show();
  ASSERT_TRUE(loaded.wait(20000));
  ASSERT_TRUE(loaded.first().first().toBool()) << "the served appointment page did not load";
  spin(100);
  EXPECT_EQ(0, PopUpController::instance()->getErrorCount()) << "an error was shown";
  QWebFrame* frame = window->page()->mainFrame();
  EXPECT_EQ("/service/appointment", frame->url().path().toStdString());
  EXPECT_EQ(pagesPort_, frame->url().port());
  const QString text = frame->toPlainText();
  EXPECT_TRUE(text.contains("Conferences of demo1@localhost")) << text.toStdString();
  EXPECT_EQ("Board <review>",
            frame->evaluateJavaScript("document.querySelector('#conferences tr:nth-child(2) td').textContent")
                .toString());
  EXPECT_GT(DarkPixelsIn(window->page(), "#conferences tr:nth-child(2)"), 50) << "the listed row is not drawn";
  EXPECT_GT(DarkPixelsIn(window->page(), "#schedule"), 50) << "the form is not drawn";

  // Scheduled through the page's own form, as a user fills it in.
  const int asked = webAgent()->listRequests;
  frame->evaluateJavaScript(
      "(function(){var f=document.getElementById('schedule');"
      "f.confid.value='662607';f.password.value='8&8';f.topic.value='Planned here';"
      "f.startdate.value='01.02.2030';f.starttime_hh.value='10';f.starttime_mm.value='30';"
      "f.finishdate.value='01.02.2030';f.finishtime_hh.value='11';f.finishtime_mm.value='45';"
      "f.submit();})()");
  ASSERT_TRUE(SpinFor([&] { return webAgent()->listRequests > asked; }, 15000))
      << "the client did not take the scheduling as done";
  ASSERT_TRUE(SpinFor([&] { return window->page()->mainFrame()->toPlainText().contains("is scheduled"); }, 10000))
      << window->page()->mainFrame()->toPlainText().toStdString();
  const QJsonObject list = Ask(demo1_, {{"op", "list"}});
  QJsonObject made;
  for (const QJsonValue& v : list["conferences"].toArray())
    if (v.toObject()["id"] == "662607") made = v.toObject();
  ASSERT_FALSE(made.isEmpty()) << service_test::Json(list);
  EXPECT_EQ("Planned here", made["topic"].toString());
  EXPECT_EQ("demo1@localhost", made["creator"].toString());
  EXPECT_GT(DarkPixelsIn(window->page(), "#note"), 20) << "the note is not drawn";
  window->hide();
}

}  // namespace
