// The communication window's sharing states as the agent reports them: the
// question for an offered screen, the shared-screen window, the share menu's
// entries, the "Sharing is finished" notice and the shared window's name.
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "client/app/agent_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/calls/p2p_window.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/conferences/conference/conference.h"
#include "tests/client/communication/windows/running_conference_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

MessageWindow* openQuestion() {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* m = qobject_cast<MessageWindow*>(w); m && m->isVisible() && m->result() == -1) return m;
  return nullptr;
}

}  // namespace

class SharingStates : public RunningConferenceTest {
 protected:
  // One step of a row: an agent event or a user's answer.
  enum Step { Offer, Status0, Status1, Status2, Status3, Status7, Accept, Decline, Hide, ShowAgain, AutoOn };

  void run(Step step) {
    RunningAgent* agent = runningAgent();
    CommunicationWindow* w = window();
    switch (step) {
      case Offer: emit agent->notifyIncomingSharing("anna@x"); break;
      case Status0: emit agent->notifySharingStatus("anna@x", gui::SharingStarted); break;
      case Status1: emit agent->notifySharingStatus("anna@x", gui::SharingOther1); break;
      case Status2: emit agent->notifySharingStatus("anna@x", gui::SharingFinished); break;
      case Status3: emit agent->notifySharingStatus("anna@x", gui::SharingOther3); break;
      case Status7: emit agent->notifySharingStatus("anna@x", gui::SharingStatus(7)); break;
      case Accept:
        if (MessageWindow* q = openQuestion()) q->onAccepted();
        break;
      case Decline:
        if (MessageWindow* q = openQuestion()) q->onCanceled();
        break;
      case Hide: w->shareMenuTriggered("Hide shared window"); break;
      case ShowAgain: w->shareMenuTriggered("Show hidden window"); break;
      case AutoOn: AgentOptions::instance()->updateOption("options.ui.sharing.auto-popup", true); break;
    }
    spin(20);
  }
};

TEST_F(SharingStates, EachRowOfReportsGivesItsStateEntriesAndNotices) {
  const struct {
    const char* name;
    QList<Step> steps;
    int status;
    QStringList entries;
    bool question;     // "Accept incoming sharing?" open at the end
    int finished;      // "Sharing is finished" notices
    bool screenShown;  // the shared-screen window shown at the end
    QStringList hides;  // hideSharedWindow calls
  } rows[] = {
      {"nothing shared", {}, 2, {"Share desktop"}, false, 0, false, {}},
      {"an offer asks", {Offer}, 1, {"Show hidden window"}, true, 0, false, {"hideSharedWindow:anna@x:1"}},
      {"the offer accepted",
       {Offer, Accept},
       0,
       {"Hide shared window"},
       false,
       0,
       true,
       {"hideSharedWindow:anna@x:1", "hideSharedWindow:anna@x:0"}},
      {"the offer declined", {Offer, Decline}, 1, {"Show hidden window"}, false, 0, false, {"hideSharedWindow:anna@x:1"}},
      {"the end of an offered sharing closes the question",
       {Offer, Status2},
       2,
       {"Share desktop"},
       false,
       1,
       false,
       {"hideSharedWindow:anna@x:1"}},
      {"always accept", {AutoOn, Offer}, 0, {"Hide shared window"}, false, 0, true, {"hideSharedWindow:anna@x:0"}},
      {"a shown screen hidden",
       {AutoOn, Offer, Hide},
       1,
       {"Show hidden window"},
       false,
       0,
       false,
       {"hideSharedWindow:anna@x:0", "hideSharedWindow:anna@x:1"}},
      {"a hidden screen shown again",
       {AutoOn, Offer, Hide, ShowAgain},
       0,
       {"Hide shared window"},
       false,
       0,
       true,
       {"hideSharedWindow:anna@x:0", "hideSharedWindow:anna@x:1", "hideSharedWindow:anna@x:0"}},
      {"own sharing", {Status3}, 3, {"Stop sharing"}, false, 0, false, {}},
      {"own sharing ends once", {Status3, Status2, Status2}, 2, {"Share desktop"}, false, 1, false, {}},
      {"seven acts as two", {Status0, Status7}, 2, {"Share desktop"}, false, 1, false, {}},
      {"two twice from nothing", {Status2, Status2}, 2, {"Share desktop"}, false, 0, false, {}},
      {"shown by the agent", {Status1, Status0}, 0, {"Hide shared window"}, false, 0, true, {}},
  };
  bool first = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row from a fresh window and call.
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    signIn();
    talkWithAnna();
    CommunicationWindow* w = window();
    ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
    runningAgent()->log.clear();
    notices.texts.clear();
    for (Step step : row.steps) run(step);
    EXPECT_EQ(w->sharingStatus(), row.status);
    EXPECT_EQ(w->shareMenuEntries(), row.entries);
    MessageWindow* q = openQuestion();
    EXPECT_EQ(q != nullptr, row.question);
    if (q) {
      EXPECT_EQ(q->title(), "Accept incoming sharing?");
      EXPECT_EQ(q->checkBoxText(), "Always accept");
    }
    EXPECT_EQ(notices.texts.count("Sharing is finished"), row.finished);
    FakeSharingWindow* screen = sharingWindow();
    EXPECT_EQ(screen && screen->visible, row.screenShown);
    EXPECT_EQ(runningAgent()->named("hideSharedWindow"), row.hides);
  }
}

TEST_F(SharingStates, AStateForACallWhoseTabIsNotActiveIsKeptButShowsNothing) {
  signIn();
  talkWithAnna();
  CommunicationWindow* w = window();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  w->openChat("ben@x");
  ASSERT_EQ(w->getActiveCommunication()->type(), Communications::TypeChat);
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingStarted);
  EXPECT_EQ(w->sharingStatus(), 0);
  EXPECT_EQ(sharingWindow(), nullptr) << "the shared screen is not shown over another tab";
  // Accepting from there switches to the call's tab and shows it.
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingOther1);
  emit runningAgent()->notifyIncomingSharing("anna@x");
  ASSERT_NE(openQuestion(), nullptr);
  openQuestion()->onAccepted();
  EXPECT_EQ(w->getActiveCommunication()->getJid(), "anna@x");
  ASSERT_NE(sharingWindow(), nullptr);
  EXPECT_TRUE(sharingWindow()->visible);
  // Back on the call's page after the chat's, the shown screen comes back.
  sharingWindow()->hide();
  w->openChat("ben@x");
  w->showPage(w->communications()->index(w->communications()->getCallCommunication()));
  EXPECT_TRUE(sharingWindow()->visible);
}

TEST_F(SharingStates, NoCallKeepsNoStateAndShowsNoNotice) {
  signIn();
  CommunicationWindow* w = window();
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingStarted);
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingFinished);
  EXPECT_EQ(w->sharingStatus(), 2);
  EXPECT_TRUE(notices.texts.isEmpty());
}

TEST_F(SharingStates, TheSharedWindowsNameFollowsTheListAndDesktopIsTranslated) {
  signIn();
  talkWithAnna();
  CommunicationWindow* w = window();
  gui::WindowInfo desktop;
  desktop.name = "Desktop";
  w->setSharingWindowInfo(desktop);
  EXPECT_EQ(w->sharingWindowName(), "Desktop");
  gui::WindowInfo editor;
  editor.name = "notes.txt - Editor";
  editor.windowId = 42;
  w->setSharingWindowInfo(editor);
  gui::WindowInfo renamed = editor;
  renamed.name = "plan.txt - Editor";
  gui::WindowInfo other;
  other.name = "Terminal";
  other.windowId = 7;
  emit runningAgent()->notifySharingWindowList("anna@x", {other, renamed});
  EXPECT_EQ(w->sharingWindowName(), "plan.txt - Editor");
  // The list also gives the share menu its windows; picking one shares it.
  EXPECT_EQ(w->shareMenuEntries(), (QStringList{"Share desktop", "Terminal", "plan.txt - Editor"}));
  runningAgent()->log.clear();
  w->shareMenuTriggered("Terminal");
  EXPECT_EQ(runningAgent()->log, QStringList{"shareWindow:anna@x:Terminal:7"});
  EXPECT_EQ(w->sharingWindowName(), "Terminal");
  w->shareMenuTriggered("Share desktop");
  EXPECT_EQ(runningAgent()->log.last(), "shareWindow:anna@x:Desktop:0");
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingOther3);
  w->shareMenuTriggered("Stop sharing");
  EXPECT_EQ(runningAgent()->log.last(), "stopSharing:anna@x");
  // The end of the own sharing clears the name.
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingFinished);
  EXPECT_EQ(w->sharingWindowName(), "");
}

TEST_F(SharingStates, TheConferencesShareButtonDrawsTheState) {
  signIn();
  listConference(QDateTime(QDate(2026, 5, 4), QTime(11, 0)), QDateTime(QDate(2026, 5, 4), QTime(12, 0)));
  enterConference();
  CommunicationWindow* w = window();
  ASSERT_TRUE(w->isConferenceRunning());
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  const struct {
    gui::SharingStatus status;
    const char* colour;
    QStringList entries;
  } rows[] = {
      {gui::SharingFinished, "#2c445c", {"Show whiteboard", "Share desktop"}},
      {gui::SharingOther1, "#8a6d1f", {"Show hidden window"}},
      {gui::SharingStarted, "#3a7bd5", {"Hide shared window"}},
      {gui::SharingOther3, "#2e8b57", {"Stop sharing"}},
  };
  for (const auto& row : rows) {
    emit runningAgent()->notifySharingStatus("anna@x", row.status);
    spin(30);
    EXPECT_EQ(w->shareMenuEntries(), row.entries) << row.colour;
    QImage shot = grab(w->view(), QString("conference_share_%1").arg(int(row.status)));
    QQuickItem* button = find(w->view(), "shareButton");
    ASSERT_NE(button, nullptr);
    EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(button, shot), QColor(row.colour), 10), 0.5)
        << row.colour;
  }
}
