// The appointment page on a loopback service: its address and session, the
// scheduling posts it reports, and the conference links it follows.

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebFrame>

#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/web/appointment_page.h"
#include "client/conferences/web/conference_appointment_window.h"
#include "client/conferences/web/conference_web_windows.h"
#include "client/contacts/contact_hooks.h"
#include "tests/client/conferences/web/web_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// The window is registered under the WhiteBoardSecond slot. The cast gives null when the slot is
// empty or holds another type, which SetUp() turns into a failure before anything uses the
// pointer.
ConferenceAppointmentWindow* appointmentWindow() {
  return qobject_cast<ConferenceAppointmentWindow*>(
      WindowsController::instance()->getWindow(WindowsController::WhiteBoardSecond));
}

struct Entered {
  QString id;
  QString pass;
};

// Drives the real appointment window against two loopback servers: service plays the conference
// service and other plays a foreign origin. The tests steer the answers through servicePage,
// otherPage, postStatus and answer, then check what was recorded in questions and entered.
class AppointmentPageTest : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    window = appointmentWindow();
    ASSERT_TRUE(window);
    window->hide();
    // Replaces the confirmation with a recorder, so no dialog blocks the test. The answer member
    // is read when the question comes, so a test can change it between clicks.
    window->page()->setConfirm([this](const QString& question) {
      questions << question;
      return answer;
    });
    // Entering a conference shows up as the startConf action being triggered with id and pass as
    // properties. The connection is kept because the action belongs to a singleton, while the
    // lambda captures this fixture; TearDown() has to cut it.
    connection = QObject::connect(AgentActions::instance()->startConf, &QAction::triggered, [this] {
      Action* start = AgentActions::instance()->startConf;
      entered.push_back({start->property("id").toString(), start->property("pass").toString()});
    });
    // A POST gets postStatus, and a 302 also names /service/done, which a following GET would
    // receive as servicePage. The path /service/sub serves the iframe with a link to conference
    // 88, a number different from the main page's 77, so the two links can be told apart.
    service->handler = [this](const HttpRequest& r) {
      HttpResponse response;
      const QString path = r.url().path();
      if (r.method == "POST") {
        response.status = postStatus;
        response.body = "<html><body>saved</body></html>";
        if (postStatus == 302) response.headers << qMakePair(QByteArray("Location"), QByteArray("/service/done"));
      } else if (path == "/service/sub") {
        response.body = linkHtml("88");
      } else {
        response.body = servicePage;
      }
      return response;
    };
    other->handler = [this](const HttpRequest& r) {
      HttpResponse response;
      response.status = r.method == "POST" ? 201 : 200;
      response.body = otherPage;
      return response;
    };
  }

  void TearDown() override {
    QObject::disconnect(connection);
    window->hide();
    // The conference list is a singleton, so an entry left by a test that stopped early would
    // otherwise be seen by the next one.
    for (const QString& jid : {QStringLiteral("555@127.0.0.1")})
      if (Conference* c = ConferenceListModel::instance()->getConference(jid))
        ConferenceListModel::instance()->removeConference(c);
    WebPageTest::TearDown();
  }

  // The link is a fixed 200 by 40 block at the page's corner, giving a simulated click a known
  // target. In the markup &amp; stands for a plain &, and %20 in the password should reach the
  // client as a space.
  static QByteArray linkHtml(const char* conf) {
    return QByteArray("<html><body style='margin:0'><a id='join' href='parlavo://join?conf=") + conf +
           "&amp;pwd=se%20cret' style='display:block;width:200px;height:40px'>Join</a></body></html>";
  }
  static QByteArray formHtml(const QString& action, bool task) {
    QByteArray html = "<html><body><form id='f' method='post' action='" + action.toUtf8() + "'>";
    if (task) html += "<input name='task' value='create'>";
    html += "<input name='confid' value='555'><input name='password' value='p w'><input name='topic' value='Plan'>"
            "<input name='startdate' value='01.02.2027'><input name='starttime_hh' value='10'>"
            "<input name='starttime_mm' value='30'></form></body></html>";
    return html;
  }

  // Shows the window and waits for the page.
  void showPage(const QByteArray& html) {
    // Set before the window is shown, since the handler reads servicePage while the load is
    // running.
    servicePage = html;
    ASSERT_TRUE(loads(window->page(), [this] { window->show(); }));
  }

  // Counts the requests of both servers, because the form may post to either one. Once a new
  // request has arrived, the extra 300 ms let the answer travel back and the page react, so that a
  // check for no effect is not made too early.
  void submit(QWebFrame* frame) {
    const int before = int(service->requests.size() + other->requests.size());
    js(frame, "document.getElementById('f').submit();");
    spin(5000, [&] { return int(service->requests.size() + other->requests.size()) > before; });
    spin(300);
  }

  ConferenceAppointmentWindow* window = nullptr;
  QMetaObject::Connection connection;
  QByteArray servicePage;
  QByteArray otherPage;
  int postStatus = 201;
  bool answer = true;
  QStringList questions;
  std::vector<Entered> entered;
};

// Checks the address for several ports and languages, then that a real load uses it. The port is
// written out even when it is 443, and the language falls back to en when last_lang is not stored.
TEST_F(AppointmentPageTest, LoadsOverHttpsWithTheSessionAndLanguage) {
  struct Case {
    int port;
    const char* lang;  // "" = no setting
    const char* expected;
  } cases[] = {{443, "", "https://127.0.0.1:443/service/appointment?view=mobile&sid=s3cr3t-sid&lang=en"},
               {8080, "de", "https://127.0.0.1:8080/service/appointment?view=mobile&sid=s3cr3t-sid&lang=de"},
               {80, "", "https://127.0.0.1:80/service/appointment?view=mobile&sid=s3cr3t-sid&lang=en"}};
  const QString rc = QDir::homePath() + "/.parlavo/parlavorc";
  for (const Case& c : cases) {
    AgentOptions::instance()->updateOption("connection.conference.port", c.port);
    QSettings settings(rc, QSettings::IniFormat);
    settings.remove("last_lang");
    if (*c.lang) settings.setValue("last_lang", c.lang);
    // Writes the change to the file at once, so that other code reading the same settings finds
    // this case's language.
    settings.sync();
    EXPECT_EQ(ConferenceAppointmentWindow::pageAddress().toString(), c.expected) << c.port;
  }
  // Undoes the last case: the stored language is removed and the port, left at 80 by the loop,
  // points to the loopback service again before the page is loaded.
  QSettings(rc, QSettings::IniFormat).remove("last_lang");
  AgentOptions::instance()->updateOption("connection.conference.port", int(service->serverPort()));

  // Loaded from the service, beside the contact list, the waiting ended.
  showPage("<html><body>appointments</body></html>");
  // Exactly one request also makes requests[0] below the page's own load.
  ASSERT_EQ(service->requests.size(), 1);
  const QUrlQuery sent(service->requests[0].url());
  EXPECT_EQ(sent.queryItemValue("sid"), "s3cr3t-sid");
  EXPECT_EQ(service->requests[0].url().path(), "/service/appointment");
  EXPECT_EQ(window->getOldWidget()->size(), QSize(600, 500));
  EXPECT_EQ(window->getOldWidget()->pos(), QPoint(200, 100));
  EXPECT_FALSE(window->getOldWidget()->progressVisible());
  EXPECT_TRUE(window->webView()->isVisible());

  // Shown again while open: raised, not loaded again.
  window->show();
  spin(300);
  // Still 1 from the first load; a reload would have made it 2.
  EXPECT_EQ(service->requests.size(), 1);
}

// As the program puts it in: the contact list's request opens the page, and
// signing out (the shell hiding its windows) hides it.
TEST_F(AppointmentPageTest, TheContactListOpensItAndTheShellHidesIt) {
  setConferenceAppointmentOpener(showConferenceAppointmentWindow);
  // Its page's load ends within the test: a process that exits with the
  // request still in Qt's network thread crashes in OpenSSL's exit handler.
  ASSERT_TRUE(loads(window->page(), [] { ContactConferences::showAppointment(); }));
  // getOldWidget() is tested for null first, as the condition is evaluated repeatedly while the
  // window comes up.
  ASSERT_TRUE(spin(5000, [&] { return window->getOldWidget() && window->getOldWidget()->isVisible(); }));
  WindowsController::instance()->hideWindows();
  EXPECT_FALSE(window->getOldWidget()->isVisible());
  // The opener is set globally, so it is cleared to keep later tests from opening the window
  // through it.
  setConferenceAppointmentOpener(nullptr);
}

// The session id is part of the page's address, so a single request received by the stranger would
// already have disclosed it. The load therefore has to fail during the handshake, before HTTP
// begins.
TEST_F(AppointmentPageTest, SessionGoesOnlyToACertificateTheClientTrusts) {
  // A server with a certificate of no trusted authority on the service's port.
  LoopbackHttpsServer stranger(testAuthority().stranger);
  AgentOptions::instance()->updateOption("connection.conference.port", int(stranger.serverPort()));
  stranger.handler = [](const HttpRequest&) { return HttpResponse{}; };
  EXPECT_FALSE(loads(window->page(), [this] { window->show(); }));
  EXPECT_TRUE(stranger.requests.isEmpty()) << "the session reached an untrusted server";
  // Shows that the client did try to connect; without this, the empty request list could simply
  // mean that nothing was attempted.
  EXPECT_GE(stranger.connections, 1);
  // The page is shown all the same, the waiting ended.
  EXPECT_FALSE(window->getOldWidget()->progressVisible());
}

// Each case submits the form once and differs in target, origin, task field or status. An accepted
// post does not add the conference itself: it makes the page await the jid and ask for the list,
// and the conference appears when the service lists it.
TEST_F(AppointmentPageTest, OnlyAcceptedPostsOfTheServicesOwnPageAddTheConference) {
  struct Case {
    const char* name;
    bool toOther;    // the form posts to another origin
    bool fromOther;  // the form is on another origin's page, posting to the service
    bool task;
    int status;
    bool adds;
  } cases[] = {
      {"task answered 201", false, false, true, 201, true},
      {"task answered 200", false, false, true, 200, true},
      {"no task answered 200", false, false, false, 200, false},
      {"task answered 500", false, false, true, 500, false},
      {"task answered 302", false, false, true, 302, false},
      {"task posted to another origin", true, false, true, 201, false},
      {"task from another origin's page", false, true, true, 201, false},
  };
  const QString jid = "555@127.0.0.1";
  ConferenceListModel* list = ConferenceListModel::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A window that is still open does not load again, so it is hidden first to make showPage()
    // fetch this case's form.
    window->hide();
    postStatus = c.status;
    const QString action = c.toOther ? other->origin() + "/service/appointment" : "/service/appointment";
    showPage(formHtml(action, c.task));
    QWebFrame* frame = window->page()->mainFrame();
    // The service's page is loaded first and then replaced by the other origin's, whose form posts
    // back to the service. Target, task and status then match the accepted case, leaving the
    // page's origin as the reason for refusal.
    if (c.fromOther) {
      otherPage = formHtml(service->origin() + "/service/appointment", c.task);
      ASSERT_TRUE(loads(window->page(), [this] { window->webView()->load(other->url("/page")); }));
    }
    // Reset after the loads, so that the count covers the submit alone.
    webAgent()->listRequests = 0;
    submit(frame);
    EXPECT_EQ(window->page()->awaitedConferences(), c.adds ? QStringList{jid} : QStringList());
    EXPECT_EQ(webAgent()->listRequests, c.adds ? 1 : 0);
    EXPECT_FALSE(list->getConference(jid)) << "added before the service lists it";

    // The service's list without it, then with it, twice.
    gui::ConferenceInfo listed;
    listed.jid = jid;
    listed.topic = "Plan";
    gui::ConferenceInfo unrelated;
    unrelated.jid = "556@127.0.0.1";
    // A list without the awaited jid adds nothing and must not end the waiting, since the next
    // list is still expected to add it.
    emit webAgent()->notifyConferenceList({unrelated});
    EXPECT_FALSE(list->getConference(jid));
    const int before = list->count();
    emit webAgent()->notifyConferenceList({listed});
    emit webAgent()->notifyConferenceList({listed});
    // Two identical lists raise the count by one at most: the first fulfils the waiting and the
    // second finds the conference present. In the refused cases the count stays as it was.
    EXPECT_EQ(list->count(), before + (c.adds ? 1 : 0));
    Conference* added = list->getConference(jid);
    EXPECT_EQ(added != nullptr, c.adds);
    // Runs for the accepted cases. Posting for a conference already in the list must leave nothing
    // awaited, request no new list and keep the same object.
    if (added) {
      EXPECT_EQ(added->getTopic(), "Plan");
      // A second accepted post for it changes nothing.
      window->hide();
      showPage(formHtml("/service/appointment", true));
      webAgent()->listRequests = 0;
      submit(window->page()->mainFrame());
      EXPECT_TRUE(window->page()->awaitedConferences().isEmpty());
      EXPECT_EQ(webAgent()->listRequests, 0);
      EXPECT_EQ(list->getConference(jid), added);
      // Removed so that the next case starts without the jid; otherwise its check that nothing was
      // added early would fail.
      list->removeConference(added);
    }
  }
}

// Goes through the ways a join link can be followed, from those that must be ignored to the one
// that enters. Checking questions along with entered shows that an ignored link is dropped before
// the user is asked.
TEST_F(AppointmentPageTest, AConferenceLinkEntersOnlyOnAConfirmedClickOnTheServicesPage) {
  const QByteArray withFrame =
      "<html><body style='margin:0'><a id='join' href='parlavo://join?conf=77&amp;pwd=se%20cret' "
      "style='display:block;width:200px;height:40px'>Join</a><iframe id='sub' src='/service/sub' "
      "style='position:absolute;left:0;top:100px;width:300px;height:100px;border:0'></iframe></body></html>";
  showPage(withFrame);
  spin(500, [&] { return window->page()->mainFrame()->childFrames().size() == 1; });
  QWebFrame* main = window->page()->mainFrame();
  ASSERT_EQ(main->childFrames().size(), 1);
  // The child frame exists before its document has arrived, so this waits until the link can be
  // found in it; a click sent earlier would hit nothing and the check below would pass for the
  // wrong reason.
  spin(2000, [&] { return !main->childFrames()[0]->url().isEmpty() && js(main->childFrames()[0], "!!document.getElementById('join')").toBool(); });

  // By script: a click and an assignment of the address.
  js(main, "document.getElementById('join').click();");
  js(main, "window.location.href = 'parlavo://join?conf=77&pwd=x';");
  spin(300);
  EXPECT_TRUE(entered.empty());
  EXPECT_TRUE(questions.isEmpty());

  // The user's click on the subframe's link.
  userClick(window->webView(), main->childFrames()[0], "join");
  spin(300);
  // The answer is still true here, so a question about conference 88 would have been confirmed and
  // would show up in entered.
  EXPECT_TRUE(entered.empty());
  EXPECT_TRUE(questions.isEmpty());

  // The user's click, declined.
  answer = false;
  userClick(window->webView(), main, "join");
  spin(300, [&] { return !questions.isEmpty(); });
  EXPECT_TRUE(entered.empty());
  // One question in total, which also proves that the script and subframe attempts asked nothing
  // late.
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains("77")) << questions[0].toStdString();

  // Confirmed: entered once, the window closed.
  answer = true;
  userClick(window->webView(), main, "join");
  spin(300, [&] { return !entered.empty(); });
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(entered[0].id, "77");
  // The link's se%20cret arrives decoded, with a space.
  EXPECT_EQ(entered[0].pass, "se cret");
  EXPECT_FALSE(window->getOldWidget()->isVisible());

  // The same link on another origin's page, clicked.
  questions.clear();
  entered.clear();
  otherPage = linkHtml("99");
  // Entering closed the window, so it is shown and loads the service's page before moving on to
  // the other origin. With the answer still true, a wrongly accepted link to 99 would be entered.
  ASSERT_TRUE(loads(window->page(), [this] { window->show(); }));
  ASSERT_TRUE(loads(window->page(), [this] { window->webView()->load(other->url("/page")); }));
  userClick(window->webView(), window->page()->mainFrame(), "join");
  spin(300);
  EXPECT_TRUE(entered.empty());
  EXPECT_TRUE(questions.isEmpty());
}

}  // namespace
