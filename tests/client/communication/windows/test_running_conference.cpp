// The running conference in the communication window: entering, its tab
// and page, participants, the layout and moderation menus, the end
// reminder and prolonging, inviting, leaving and the end.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTimer>

#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/calls/p2p_window.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/conferences/conference/conference.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/moderation/conference_user_dialog.h"
#include "client/conferences/moderation/moderation_controller.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "tests/client/communication/windows/running_conference_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// One hour long, and starting at the time SetUp gives the fake clock, so a case begins just as its
// conference does.
const QDateTime kStart(QDate(2026, 5, 4), QTime(11, 0));
const QDateTime kStop(QDate(2026, 5, 4), QTime(12, 0));

// Gives the names a user would see: hidden rows are left out, and sorting makes the result
// independent of the order of the rows.
QStringList participantNames(QQuickWindow* view) {
  QStringList names;
  for (QQuickItem* row : findAll(view, "participant_")) {
    if (!row->isVisible()) continue;
    for (QQuickItem* child : row->childItems())
      if (child->objectName() == "participantName") names << child->property("text").toString();
  }
  names.sort();
  return names;
}

// Turns the menu's actions back into their ids by comparing pointers, in menu order. Separators
// have ids as well and show up; an action that AgentActions does not know adds nothing, so the
// size of the result can be smaller than the menu's.
QStringList menuIds(QMenu* menu) {
  QStringList ids;
  AgentActions* actions = AgentActions::instance();
  for (QAction* action : menu->actions()) {
    for (const QString& id : AgentActions::ids())
      if (static_cast<QAction*>(actions->getAction(id)) == action) ids << id;
  }
  return ids;
}

// Null when the page is not found or has no such child, so callers that go on to use it need the
// page to be loaded.
QObject* reminderTimer(QQuickWindow* view) {
  QQuickItem* page = find(view, "conferenceGoingPage");
  return page ? page->findChild<QObject*>("reminderTimer") : nullptr;
}

// Runs the reminder's check now, as its 2000 ms timer does.
void tickReminder(QQuickWindow* view) {
  QObject* timer = reminderTimer(view);
  // A failed ASSERT leaves this helper only; the calling case carries on after it.
  ASSERT_NE(timer, nullptr);
  // Calling the signal by name runs its handler whether or not the timer is running, which lets a
  // case tick a stopped timer as well.
  QMetaObject::invokeMethod(timer, "triggered");
}

// Pops the window's "Moderation" menu for party as the scene does and
// chooses the entry of key in it; false when the menu did not pop up or
// the entry was not there to choose.
bool chooseModeration(CommunicationWindow* w, const QString& party, const QString& key) {
  bool chosen = false;
  // Set up before the menu is shown because showModerationMenu() does not return while the popup
  // is open; the lambda runs from inside the menu's own event loop.
  QTimer::singleShot(50, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    QAction* entry = AgentActions::instance()->getAction(key);
    // trigger() does nothing on a disabled action, so without these checks chosen could become
    // true for an entry that was never carried out.
    if (popup == w->moderationMenu() && popup->isEnabled() && popup->actions().contains(entry) &&
        entry->isVisible() && entry->isEnabled()) {
      entry->trigger();
      chosen = true;
    }
    // Closing the popup is what lets the blocked showModerationMenu() return, so it happens
    // whether or not the entry was found.
    popup->close();
  });
  w->showModerationMenu(party, QPoint(10, 10));
  // When the menu stays shut, the call above returns at once with the 50 ms timer still pending.
  // Waiting 80 ms lets it fire while the locals it captured by reference still exist.
  spin(80);
  return chosen;
}

}  // namespace

class RunningConference : public RunningConferenceTest {};

// Runs the start through the window itself and not the contact list, checking the waiting state,
// the request and the notice for each kind of answer.
TEST_F(RunningConference, StartingAsksTheAgentOnceAndWaitsForItsAnswer) {
  // The rows share one fixture and signing in is not undone between them, so the row that is not
  // signed in has to come first.
  const struct {
    bool signedIn;
    bool ok;
    const char* text;
    int requests;
    const char* notice;  // "" for none
    bool error;
  } cases[] = {
      {false, true, "", 0, "Cannot start conference. Parlavo Desk is not connected to the server at the moment",
       false},
      {true, false, "No such conference", 1, "No such conference", true},
      {true, false, "", 1, "", false},
      {true, true, "Entering", 1, "Entering", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.signedIn) signIn();
    window();
    notices.notices.clear();
    notices.texts.clear();
    runningAgent()->log.clear();
    gui::ConferenceInfo info;
    info.jid = kJid;
    window()->startConference("me@example.org", info);
    EXPECT_EQ(runningAgent()->named("startConference").size(), c.requests);
    // Without a connection no request goes out, so there is no waiting state to look for and no
    // answer to send; the notice has to come straight from the call.
    if (c.requests) {
      EXPECT_TRUE(window()->view()->isWaiting());
      emit runningAgent()->notifyConferenceStarted(c.ok, kJid, c.text);
    }
    EXPECT_FALSE(window()->view()->isWaiting());
    // A refusal with a text is an error titled "Error", a refusal without one just ends the
    // waiting, and the accepted start shows "Entering" as plain information.
    if (*c.notice) {
      ASSERT_EQ(notices.notices.size(), 1);
      EXPECT_EQ(notices.notices[0].text, c.notice);
      EXPECT_EQ(notices.notices[0].error, c.error);
      if (c.error) {
        EXPECT_EQ(notices.notices[0].title, "Error");
      }
    } else {
      EXPECT_TRUE(notices.notices.isEmpty());
    }
    EXPECT_EQ(window()->communications()->rowCount(), 0) << "the tab comes with the talking call only";
  }
}

// Walks through entering one signal at a time, instead of using enterConference(), to look at the
// window between calling and talking. No notifyConferenceStarted is emitted here, so the talking
// status alone has to bring the tab.
TEST_F(RunningConference, TheTalkingCallOfTheEnteredConferenceBecomesItsTab) {
  signIn();
  Conference* conf = listConference(kStart, kStop);
  ASSERT_NE(conf, nullptr);
  CommunicationWindow* w = window();
  QMetaObject::invokeMethod(WindowsController::instance()->window(WindowsController::Roster), "startConference",
                            Q_ARG(QString, kJid));
  // The call above passes the jid alone; the account in this line is the one signIn() reported.
  EXPECT_EQ(runningAgent()->named("startConference"), QStringList{"startConference:me@example.org:" + kJid});
  emit runningAgent()->notifyCallStatus(kJid, gui::CallCalling);
  EXPECT_EQ(w->communications()->rowCount(), 0) << "a conference's call waits in the waiting state";
  EXPECT_FALSE(w->isConferenceRunning());
  emit runningAgent()->notifyCallStatus(kJid, gui::CallTalking);

  ASSERT_TRUE(w->isConferenceRunning());
  // Compares pointers: the window must run the object the list holds and not a copy, or later
  // updates of the list would miss the page.
  EXPECT_EQ(w->getConference(), conf) << "the listed conference itself runs";
  ASSERT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(w->getActiveCommunication(), conf);
  EXPECT_EQ(w->view()->rootObject()->property("communicationType").toInt(), 0);
  EXPECT_FALSE(w->view()->isWaiting());
  EXPECT_TRUE(conf->wasReminded());
  EXPECT_EQ(runningAgent()->named("requestMaterialList"), QStringList{"requestMaterialList:" + kJid});
  EXPECT_EQ(w->view()->rootContext()->contextProperty("conference").value<QObject*>(), conf);
  // The page's values come from the conference.
  EXPECT_EQ(w->topic(), "Weekly");
  // id() is the part of kJid before the @, password() undoes the scrambling done in
  // listConference(), and duration() is 11:00 to 12:00 in seconds, 3600.
  EXPECT_EQ(w->id(), "agnt123456789");
  EXPECT_EQ(w->password(), "12345678");
  EXPECT_EQ(w->dateTimeStop(), kStop);
  EXPECT_TRUE(w->isMine());
  EXPECT_EQ(w->duration(), 3600);
  // The window appears through the event loop, so the scene is looked at after waiting for it to
  // be visible.
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  QQuickItem* tabName = find(w->view(), "tab0");
  ASSERT_NE(tabName, nullptr);
  EXPECT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(conf->name(), "Weekly");
  QQuickItem* page = find(w->view(), "conferenceGoingPage");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_FALSE(find(w->view(), "p2pCallPage")->isVisible());
  EXPECT_EQ(find(w->view(), "conferenceTopic")->property("text").toString(), "Weekly");
  EXPECT_EQ(find(w->view(), "conferenceDuration")->property("text").toString(), "00:00");
  // The page draws the conference area over the window's background.
  const QImage shot = grab(w->view(), "conference_page_running");
  const QRect area = picture_checks::regionOf(find(w->view(), "remoteConfVideoRect"), shot);
  // A share above 0.9 is asked for, not the whole area, which leaves room for what is drawn on top
  // of the background.
  EXPECT_GT(picture_checks::shareOf(shot, area, QColor("#24374a"), 8), 0.9);
  // Its topic changing changes what the page reads.
  QSignalSpy changed(w, &CommunicationWindow::contactChanged);
  conf->setTopic("Monthly");
  // At least one signal is enough, as the page may be told more than once; the text below shows
  // that the new topic got through.
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(find(w->view(), "conferenceTopic")->property("text").toString(), "Monthly");
}

// The window can be read and called while nothing runs: values fall back to defaults and actions
// do nothing.
TEST_F(RunningConference, WithoutAConferenceThePageReadsItsDefaults) {
  signIn();
  CommunicationWindow* w = window();
  const QDateTime now = QDateTime::currentDateTime();
  // The default end is an hour after the system's time and not after the fixture's clock. Two
  // seconds allow for the time that passes between the two readings.
  EXPECT_LE(qAbs(w->dateTimeStop().secsTo(now.addSecs(3600))), 2);
  EXPECT_TRUE(w->isMine());
  EXPECT_EQ(w->topic(), "");
  EXPECT_EQ(w->getConference(), nullptr);
  EXPECT_EQ(w->materialModel(), nullptr);
  // These three need a running conference and have to return without a request. signIn() left log
  // empty, so a line in it would come from this case.
  w->reminderProlonged();
  w->addUserToCurrentConference("zed@x");
  w->showInviteWindow();
  EXPECT_TRUE(runningAgent()->log.isEmpty()) << runningAgent()->log.join(' ').toStdString();
}

// Checks three places that must agree: the participants model, the rows in the scene, and the
// conference's own list of participants.
TEST_F(RunningConference, ParticipantsFollowJoinsAndLeaves) {
  signIn();
  CommunicationWindow* w = window();
  // A party joining with no conference running still joins the model.
  emit runningAgent()->notifyPartyJoin(kJid, "early@x", contactRecord("early@x", "Early Bird", "", 1));
  auto* model = qobject_cast<ConferenceUsersListModel*>(w->participants());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->getUserList(), QStringList{"early@x"});
  // Taken out again so that the counts further down start from an empty model.
  emit runningAgent()->notifyPartyLeave(kJid, "early@x");

  listConference(kStart, kStop);
  enterConference();
  ASSERT_TRUE(w->isConferenceRunning());
  emit runningAgent()->notifyPartyJoin(kJid, "me@example.org", contactRecord("me@example.org", "Mia Sol", "", 1));
  emit runningAgent()->notifyPartyJoin(kJid, "anna@x", contactRecord("anna@x", "Anna Berg", "", 1));
  emit runningAgent()->notifyPartyJoin(kJid, "ben@x", contactRecord("ben@x", "Ben Ott", "", 2));
  // anna@x joins a second time and must not get a second row: four joins give "Participants (3)".
  emit runningAgent()->notifyPartyJoin(kJid, "anna@x", contactRecord("anna@x", "Anna Berg", "", 1));
  // The rows are made by the scene from the model, so it gets a moment to catch up before they are
  // read.
  spin(50);
  EXPECT_EQ(participantNames(w->view()), (QStringList{"Anna Berg", "Ben Ott", "Mia Sol"}));
  EXPECT_EQ(find(w->view(), "conferenceParticipantsItem")->property("name").toString(), "Participants (3)");
  auto* conf = qobject_cast<Conference*>(w->conference());
  EXPECT_TRUE(conf->getParticipants().contains("ben@x"));

  emit runningAgent()->notifyPartyLeave(kJid, "ben@x");
  // A leave for someone who never joined has to be ignored; two people remain after both signals.
  emit runningAgent()->notifyPartyLeave(kJid, "nobody@x");
  spin(50);
  EXPECT_EQ(participantNames(w->view()), (QStringList{"Anna Berg", "Mia Sol"}));
  EXPECT_EQ(model->getUserList().size(), 2);
  grab(w->view(), "conference_page_participants");
}

TEST_F(RunningConference, ModerationMenuHoldsItsActionsAndAsksForThePartysOnes) {
  signIn();
  CommunicationWindow* w = window();
  // menuIds() keeps the menu's order, so this fixes the order of entries and separators as well as
  // which ones there are.
  EXPECT_EQ(menuIds(w->moderationMenu()),
            (QStringList{"moderatorID", "presenterModeratorID", "separatorSpeakerWithVisibleModeratorID",
                         "visibleModeratorID", "speakerModeratorID", "speakerWithVisibleModeratorID",
                         "speakerWithVisibleForAllModeratorID", "separatorKickModeratorID", "holdModeratorID",
                         "kickModeratorID", "banModeratorID", "separatorUserSettingsModeratorID",
                         "userSettingsModeratorID"}));
  EXPECT_EQ(w->moderationMenu()->title(), "Moderation");
  EXPECT_EQ(w->view()->getMenu("Moderation"), w->moderationMenu());
  listConference(kStart, kStop);
  enterConference();
  emit runningAgent()->notifyPartyJoin(kJid, "me@example.org", contactRecord("me@example.org", "Mia Sol", "", 1));
  emit runningAgent()->notifyPartyJoin(kJid, "anna@x", contactRecord("anna@x", "Anna Berg", "", 1));
  // The owner who is no moderator gets the button on rows that are no moderator's.
  emit runningAgent()->notifyModerationAttribute(
      kJid, {{"me@example.org", {{"owner", "1"}, {"moderator", "0"}}}, {"anna@x", {{"moderator", "1"}}}});
  spin(50);
  QStringList buttons;
  for (QQuickItem* row : findAll(w->view(), "participant_"))
    for (QQuickItem* child : row->childItems())
      if (child->objectName() == "moderationButton" && child->isVisible()) buttons << row->objectName();
  EXPECT_EQ(buttons, QStringList{"participant_me@example.org"});

  // The hook: the receiver fills the menu for the party before it pops up.
  QStringList asked;
  QObject::connect(w, &CommunicationWindow::moderationMenuRequested, [&](const QString& jid) { asked << jid; });
  bool popped = false;
  // The popup keeps showModerationMenu() from returning, so it is inspected and closed from this
  // timer; otherwise the case would hang there.
  QTimer::singleShot(200, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popped = popup == w->moderationMenu();
      popup->close();
    }
  });
  w->showModerationMenu("anna@x", QPoint(10, 10));
  // The party is announced even before it is known whether the menu opens, as the second, shut
  // attempt below shows as well.
  EXPECT_EQ(asked, QStringList{"anna@x"});
  EXPECT_TRUE(popped);
  // A request waiting for the focus's answer keeps the menu shut.
  emit qobject_cast<ConferenceUsersListModel*>(w->participants())->moderationMenuReadyChanged(false);
  EXPECT_FALSE(w->moderationMenu()->isEnabled());
  asked.clear();
  // No timer closes a popup this time, because none may open; the receiver is still asked for the
  // party.
  w->showModerationMenu("anna@x", QPoint(10, 10));
  EXPECT_EQ(asked, QStringList{"anna@x"});
  // The update that opens the menu again need not match a request: here speaker is reported as 0
  // and nobody had asked for it.
  emit runningAgent()->notifyModerationAttribute(kJid, {{"anna@x", {{"speaker", "0"}}}});
  EXPECT_TRUE(w->moderationMenu()->isEnabled()) << "the answer opens it again";
  // Actions supplied from outside replace the menu's.
  QAction one("one");
  // A null entry stands for a separator. The action lives on the stack, which is fine for the
  // menu, since a QAction takes itself out of its menus when it is destroyed.
  w->setModerationActions({&one, nullptr});
  ASSERT_EQ(w->moderationMenu()->actions().size(), 2);
  EXPECT_EQ(w->moderationMenu()->actions()[0], &one);
  EXPECT_TRUE(w->moderationMenu()->actions()[1]->isSeparator());
}

// Follows the layout name both ways: choosing one just sends the option, and the name and the
// pressed button change when the agent reports it.
TEST_F(RunningConference, LayoutFollowsTheAgentsEcho) {
  signIn();
  CommunicationWindow* w = window();
  EXPECT_EQ(menuIds(w->layoutMenu()),
            (QStringList{"autoLayoutID", "gridLayoutID", "onClickLayoutID", "speakerLayoutID"}));
  EXPECT_EQ(w->view()->getMenu("Layout"), w->layoutMenu());
  // Nothing is asked before the layout is read; the first read asks once.
  EXPECT_EQ(runningAgent()->layoutRequests, 0);
  // The first read returns the default "click" and sends the request; the second finds it already
  // asked, so the count stays at 1.
  EXPECT_EQ(w->getLayout(), "click");
  EXPECT_EQ(w->getLayout(), "click");
  EXPECT_EQ(runningAgent()->layoutRequests, 1);
  // An answer without a value leaves the default and asks nothing more.
  runningAgent()->reportOption("agent.layout.name", QVariant());
  EXPECT_EQ(w->getLayout(), "click");
  EXPECT_EQ(runningAgent()->layoutRequests, 1);
  // Lets answers still on their way arrive before the spy starts, so that its single signal
  // belongs to "grid".
  spin(20);
  QSignalSpy changed(w, &CommunicationWindow::layoutChanged);
  runningAgent()->reportOption("agent.layout.name", "grid");
  EXPECT_EQ(w->getLayout(), "grid");
  EXPECT_EQ(changed.count(), 1);
  runningAgent()->log.clear();
  w->setSpeakerLayout();
  EXPECT_EQ(w->getLayout(), "grid") << "the name waits for the echo";
  EXPECT_EQ(runningAgent()->log, QStringList{"setOption:agent.layout.name=speaker"});
  // The menu's action takes the same road as the window's slot. last() is used because the line
  // for "speaker" is still in the log.
  AgentActions::instance()->autoLayout->trigger();
  EXPECT_EQ(runningAgent()->log.last(), "setOption:agent.layout.name=auto");
  // Reported before the window is shown, so the picture taken below has to show the speaker button
  // as pressed.
  runningAgent()->reportOption("agent.layout.name", "speaker");

  listConference(kStart, kStop);
  enterConference();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  spin(50);
  // The scene's button of the current layout is drawn pressed.
  QImage shot = grab(w->view(), "conference_layout_speaker");
  for (const char* name : {"click", "speaker", "auto", "grid"}) {
    QQuickItem* button = find(w->view(), QString("layout_") + name);
    ASSERT_NE(button, nullptr);
    // The pressed button is recognised by its highlight colour: over half of its area for the
    // current layout, under a tenth for the other three.
    const double lit = picture_checks::shareOf(shot, picture_checks::regionOf(button, shot), QColor("#97d0f3"), 10);
    if (QString(name) == "speaker")
      EXPECT_GT(lit, 0.5) << name;
    else
      EXPECT_LT(lit, 0.1) << name;
  }
  // Entering the conference and showing the window left lines of their own, and the next check
  // compares the whole log.
  runningAgent()->log.clear();
  click(w->view(), find(w->view(), "layout_grid"));
  EXPECT_EQ(runningAgent()->log, QStringList{"setOption:agent.layout.name=grid"});
}

// The reminder depends on the fake clock and the conference's end, and the case ticks it by hand
// so that it need not wait for the timer.
TEST_F(RunningConference, ReminderFiveMinutesBeforeTheEndAndProlongMovesItWhenTheAgentReports) {
  signIn();
  CommunicationWindow* w = window();
  Conference* conf = listConference(kStart, kStop);
  enterConference();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  QQuickItem* reminder = find(w->view(), "endReminder");
  ASSERT_NE(reminder, nullptr);
  EXPECT_TRUE(reminderTimer(w->view())->property("running").toBool());
  EXPECT_EQ(reminderTimer(w->view())->property("interval").toInt(), 2000);
  // Both limits are tried by the second. At 11:55:00 exactly 300 s are left and nothing shows; at
  // 11:55:01 it is 299 s and it does; at 12:00:01 the end has passed. The last row goes back to
  // 11:56 and leaves the reminder open for the steps below.
  const struct {
    QTime at;
    bool shown;
  } times[] = {{QTime(11, 54, 59), false}, {QTime(11, 55, 0), false}, {QTime(11, 55, 1), true},
               {QTime(11, 59, 59), true},  {QTime(12, 0, 1), false},   {QTime(11, 56, 0), true}};
  for (const auto& t : times) {
    clock->set(QDateTime(kStart.date(), t.at));
    tickReminder(w->view());
    EXPECT_EQ(reminder->isVisible(), t.shown) << t.at.toString().toStdString();
  }
  EXPECT_EQ(find(w->view(), "endReminderText")->property("text").toString(), "The conference will end in 5 minutes");
  QImage shot = grab(w->view(), "conference_end_reminder");
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(reminder, shot), QColor("#fff4e5"), 8), 0.5);

  runningAgent()->log.clear();
  QMetaObject::invokeMethod(find(w->view(), "prolongButton"), "clicked");
  // Half an hour is added to the listed end, 12:00 becoming 12:30, and one request carries it.
  EXPECT_EQ(runningAgent()->log, QStringList{"updateConference:" + kJid + ":2026-05-04T12:30:00"});
  ASSERT_EQ(runningAgent()->updated.size(), 1);
  // The request holds the whole conference, so the fields that do not change must go along with
  // their old values.
  EXPECT_EQ(runningAgent()->updated[0].topic, "Weekly");
  EXPECT_EQ(runningAgent()->updated[0].start, kStart);
  EXPECT_FALSE(reminder->isVisible());
  EXPECT_EQ(w->dateTimeStop(), kStop) << "the end moves when the agent reports it";
  // It is still 11:56 with the end at 12:00, so the reminder would be due again; it stays shut
  // because pressing the button closed it for this end.
  tickReminder(w->view());
  EXPECT_FALSE(reminder->isVisible()) << "closed for this end";

  // Sends back the very record the agent received, as its confirmation; this is the step that
  // moves the end.
  emit runningAgent()->notifyConferenceUpdated(true, kJid, runningAgent()->updated[0]);
  EXPECT_EQ(conf->getTimeStop(), kStop.addSecs(1800));
  EXPECT_EQ(w->dateTimeStop(), kStop.addSecs(1800));
  tickReminder(w->view());
  // Now 34 minutes are left until 12:30, so it is hidden because it is not due, no longer because
  // it was closed.
  EXPECT_FALSE(reminder->isVisible());
  // Four minutes before the new end. Having been closed for 12:00 must not silence the reminder
  // for 12:30.
  clock->set(QDateTime(kStart.date(), QTime(12, 26)));
  tickReminder(w->view());
  EXPECT_TRUE(reminder->isVisible()) << "the new end reminds again";
  QMetaObject::invokeMethod(find(w->view(), "reminderCloseButton"), "clicked");
  EXPECT_FALSE(reminder->isVisible());
  // The log has not been cleared since the prolonging, so the one request counted here is that
  // earlier one.
  EXPECT_EQ(runningAgent()->named("updateConference").size(), 1) << "Close sends nothing";
}

// Prolonging is for the owner, so the reminder must stay away when the listed creator is somebody
// else.
TEST_F(RunningConference, NoReminderForAnotherOwnersConference) {
  signIn();
  CommunicationWindow* w = window();
  listConference(kStart, kStop, "anna@x");
  enterConference();
  ASSERT_TRUE(w->isConferenceRunning());
  EXPECT_FALSE(w->isMine());
  EXPECT_FALSE(reminderTimer(w->view())->property("running").toBool());
  clock->set(QDateTime(kStart.date(), QTime(11, 57)));
  // At 11:57 an own conference would remind. The timer does not run here, and the tick by hand
  // shows that its handler would not open the reminder either.
  tickReminder(w->view());
  EXPECT_FALSE(find(w->view(), "endReminder")->isVisible());
}

// Inviting goes by who is already in the conference, and the notice names the person as well as
// the contact list allows.
TEST_F(RunningConference, InvitingSendsOnceForSomeoneNotYetIn) {
  signIn();
  CommunicationWindow* w = window();
  listConference(kStart, kStop);
  enterConference();
  emit runningAgent()->notifyPartyJoin(kJid, "ben@x", contactRecord("ben@x", "Ben Ott", "", 2));
  const struct {
    const char* jid;
    const char* sent;    // "" for nothing
    const char* notice;  // "" for none
  } cases[] = {
      {"anna@x", "inviteToConference:anna@x:1", "Invitation to user Anna Berg has been sent"},
      {"zed@far.example", "inviteToConference:zed@far.example:1", "Invitation to user zed has been sent"},
      {"ben@x", "", ""},
  };
  for (const auto& c : cases) {
    runningAgent()->log.clear();
    notices.texts.clear();
    w->addUserToCurrentConference(c.jid);
    // Comparing the whole log, not a filtered one, also catches a second invitation or an
    // unexpected request.
    EXPECT_EQ(runningAgent()->log, *c.sent ? QStringList{c.sent} : QStringList()) << c.jid;
    EXPECT_EQ(notices.texts, *c.notice ? QStringList{c.notice} : QStringList()) << c.jid;
  }
  // The invite button opens the picker for the running conference.
  QStringList requested;
  QObject::connect(w, &CommunicationWindow::inviteRequested, [&] { requested << "picker"; });
  QMetaObject::invokeMethod(find(w->view(), "inviteButton"), "clicked");
  EXPECT_EQ(requested, QStringList{"picker"});
  auto* model = qobject_cast<ConferenceUsersListModel*>(w->participants());
  ASSERT_NE(model->addParticipantsWindow(), nullptr);
  EXPECT_EQ(model->addParticipantsWindow()->rootContext()->contextProperty("mode").toString(), "conference_going");
  // The picker is not among the windows TearDown closes by type, so the case puts it away itself.
  model->hideAddParticipantsWindow();
}

// Covers both ways out, the own End button and a close reported by the agent; the tab, the
// participants and the running state must go in either case.
TEST_F(RunningConference, LeavingClosesTheCallOnceAndTheEndClearsEverything) {
  signIn();
  CommunicationWindow* w = window();
  Conference* conf = listConference(kStart, kStop);
  enterConference();
  emit runningAgent()->notifyPartyJoin(kJid, "anna@x", contactRecord("anna@x", "Anna Berg", "", 1));
  ASSERT_TRUE(w->isConferenceRunning());
  auto* model = qobject_cast<ConferenceUsersListModel*>(w->participants());
  runningAgent()->log.clear();
  // The click needs a window that is really on screen.
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  click(w->view(), find(w->view(), "conferenceEndButton"));
  EXPECT_EQ(runningAgent()->named("closeCall"), QStringList{"closeCall:" + kJid});
  EXPECT_FALSE(w->isConferenceRunning());
  EXPECT_EQ(w->communications()->rowCount(), 0);
  EXPECT_EQ(model->getUserList(), QStringList());
  // The scene reads this property, so it has to be emptied along with the tab, or the page would
  // go on showing a conference that is over.
  EXPECT_EQ(w->view()->rootContext()->contextProperty("conference").value<QObject*>(), nullptr);
  EXPECT_EQ(ConferenceListModel::instance()->getConference(kJid), conf) << "the conference stays listed";
  // The agent's close of that call afterwards brings nothing back.
  emit runningAgent()->notifyCallClosed(kJid, gui::CallClosedByPeer);
  EXPECT_EQ(w->communications()->rowCount(), 0);
  EXPECT_FALSE(w->isConferenceRunning());

  // Entered again, the conference's end from the service closes its tab.
  enterConference();
  ASSERT_TRUE(w->isConferenceRunning());
  emit runningAgent()->notifyPartyJoin(kJid, "anna@x", contactRecord("anna@x", "Anna Berg", "", 1));
  emit runningAgent()->notifyCallClosed(kJid, gui::CallClosedByPeer);
  EXPECT_FALSE(w->isConferenceRunning());
  EXPECT_EQ(w->communications()->rowCount(), 0);
  EXPECT_EQ(model->getUserList(), QStringList());
  // That was the last communication, so the window has nothing left to show and hides.
  EXPECT_FALSE(w->view()->isVisible());
  auto* rosterView =
      qobject_cast<BaseDeclarativeView*>(WindowsController::instance()->window(WindowsController::Roster)->getWidget());
  ASSERT_NE(rosterView, nullptr);
  // The conference was entered from the contact list, whose view must not be left in its waiting
  // state after the end.
  EXPECT_FALSE(rosterView->isWaiting());
}

// listConference() is not called here, so the list can hold this conference only if the talking
// call put it there.
TEST_F(RunningConference, AnUnlistedConferenceCallIsTakenInAsANewListedConference) {
  signIn();
  CommunicationWindow* w = window();
  // As after an accepted invitation the list has not heard of yet.
  emit runningAgent()->notifyCallStatus("agnt555000111@example.org", gui::CallCalling);
  // As with a listed conference, calling alone brings no tab yet.
  EXPECT_EQ(w->communications()->rowCount(), 0);
  emit runningAgent()->notifyCallStatus("agnt555000111@example.org", gui::CallTalking);
  ASSERT_TRUE(w->isConferenceRunning());
  Conference* made = ConferenceListModel::instance()->getConference("agnt555000111@example.org");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(w->getConference(), made);
  EXPECT_EQ(w->id(), "agnt555000111");
  // A one-to-one call beside it stays a call.
  emit runningAgent()->notifyCallInfo("anna@x", contactRecord("anna@x", "Anna Berg", "Work", 1));
  emit runningAgent()->notifyCallStatus("anna@x", gui::CallTalking);
  // The new call becomes the active tab, but getConference() goes on naming the conference, which
  // is now in the background.
  EXPECT_EQ(w->getConference(), made);
  EXPECT_EQ(w->communications()->rowCount(), 2);
  EXPECT_EQ(w->getActiveCommunication()->type(), Communications::TypeP2PCall);
}

// Materials belong to the conference and may arrive before it is entered; choosing a speaker makes
// sense for the running one alone and is dropped before that.
TEST_F(RunningConference, MaterialsReachTheListedConferenceAndSpeakerGoesOnlyWhileRunning) {
  signIn();
  CommunicationWindow* w = window();
  Conference* conf = listConference(kStart, kStop);
  gui::MaterialInfo plan;
  plan.name = "plan.pdf";
  // Materials need no running conference; the active speaker does.
  emit runningAgent()->notifyMaterialList(kJid, {plan});
  ASSERT_EQ(conf->materialModel()->materialList().size(), 1);
  EXPECT_EQ(conf->materialModel()->materialList()[0].name, "plan.pdf");
  w->setActiveSpeaker("anna@x");
  // Looked up in calls because RunningAgent does not override setActiveSpeaker and so writes no
  // log line for it.
  EXPECT_FALSE(runningAgent()->calls.contains("setActiveSpeaker"));
  enterConference();
  // The same object, so materials that came before entering are there at once.
  EXPECT_EQ(w->materialModel(), conf->materialModel());
  w->setActiveSpeaker("anna@x");
  EXPECT_EQ(runningAgent()->calls.count("setActiveSpeaker"), 1);
}

// One conference runs at a time: the first one's tab must make way, which is why one row remains
// and not two.
TEST_F(RunningConference, ASecondConferenceTakenInReplacesTheFirst) {
  signIn();
  CommunicationWindow* w = window();
  Conference* first = listConference(kStart, kStop);
  enterConference();
  ASSERT_EQ(w->getConference(), first);
  auto* second = new Conference("agnt987654321@example.org", "1");
  // Listed before it is started, so that the window is handed a conference the list already knows,
  // like the first one.
  ConferenceListModel::instance()->addConference(second);
  w->continueStartConference(second);
  EXPECT_EQ(w->getConference(), second);
  EXPECT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(w->getActiveCommunication(), second);
}

// Each choice must send one exact map and then lock the menu until the server answers, so that a
// second choice cannot be based on attributes that are about to change.
TEST_F(RunningConference, TheTabsModerationMenuSendsTheExactMapAndStaysShutUntilTheAnswer) {
  signIn();
  CommunicationWindow* w = window();
  listConference(kStart, kStop);
  enterConference();
  for (const char* jid : {"me@example.org", "anna@x", "ben@x"})
    emit runningAgent()->notifyPartyJoin(kJid, jid, contactRecord(jid, jid, "", 1));
  // These values decide what the entries do. The own moderator right allows moderating at all, and
  // a toggle sends the opposite of what is set: speaker 0 leads to a request for 1.
  emit runningAgent()->notifyModerationAttribute(
      kJid, {{"me@example.org", {{"moderator", "1"}}},
             {"anna@x", {{"moderator", "0"}, {"speaker", "0"}, {"visible", "1"}}},
             {"ben@x", {{"moderator", "0"}, {"banned", "0"}}}});
  spin(50);
  // One controller, on the live participants model, reached by the scene.
  auto* moderation = qobject_cast<ModerationController*>(
      w->view()->rootContext()->contextProperty("moderation").value<QObject*>());
  ASSERT_NE(moderation, nullptr);
  EXPECT_EQ(moderation->parent(), w->participants());
  // A second controller on the same model would answer the menu as well and send each request
  // twice.
  EXPECT_EQ(w->participants()->findChildren<ModerationController*>().size(), 1);
  EXPECT_TRUE(moderation->canModerate("anna@x"));

  // The rows depend on their order, as each answer sets what the next toggle starts from. anna@x
  // first gets speaker 1, with wantspeak cleared along with it; the answer makes her a speaker, so
  // the same entry then sends speaker 0. The empty answer to the kick still has to unlock the
  // menu.
  const struct {
    const char* party;
    const char* key;
    gui::ModerationMap sent;
    gui::ModerationMap answer;
  } rows[] = {
      {"anna@x", "speakerModeratorID", {{"anna@x", {{"speaker", "1"}, {"wantspeak", "0"}}}},
       {{"anna@x", {{"speaker", "1"}}}}},
      {"anna@x", "speakerModeratorID", {{"anna@x", {{"speaker", "0"}}}}, {{"anna@x", {{"speaker", "0"}}}}},
      {"anna@x", "visibleModeratorID", {{"anna@x", {{"visible", "0"}}}}, {{"anna@x", {{"visible", "0"}}}}},
      {"ben@x", "moderatorID", {{"ben@x", {{"moderator", "1"}}}}, {{"ben@x", {{"moderator", "1"}}}}},
      {"ben@x", "holdModeratorID", {{"ben@x", {{"banned", "1"}}}}, {{"ben@x", {{"banned", "1"}}}}},
      {"anna@x", "kickModeratorID", {{"anna@x", {{"kick", "1"}}}}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " on " + row.party);
    runningAgent()->moderation.clear();
    // Holds only when the previous row's answer has unlocked the menu; going on without that would
    // make the rest of the row meaningless.
    ASSERT_TRUE(w->moderationMenu()->isEnabled());
    EXPECT_TRUE(chooseModeration(w, row.party, row.key));
    EXPECT_EQ(runningAgent()->moderation, QList<gui::ModerationMap>{row.sent});
    // Shut until the server's next attribute update.
    EXPECT_FALSE(w->moderationMenu()->isEnabled());
    EXPECT_FALSE(moderation->isMenuReady());
    // The same entry is tried while the answer is outstanding. It returns false because nothing
    // pops up, and the count below confirms that no second map was sent.
    EXPECT_FALSE(chooseModeration(w, row.party, row.key)) << "a waiting menu does not pop up";
    EXPECT_EQ(runningAgent()->moderation.size(), 1);
    emit runningAgent()->notifyModerationAttribute(kJid, row.answer);
    EXPECT_TRUE(w->moderationMenu()->isEnabled());
    EXPECT_TRUE(moderation->isMenuReady());
  }

  // The user settings entry opens the party's bit-rate dialog and sends no map.
  runningAgent()->moderation.clear();
  runningAgent()->calls.clear();
  EXPECT_TRUE(chooseModeration(w, "ben@x", "userSettingsModeratorID"));
  QStringList dialogs;
  // The dialog is a window of its own, so it is searched for among the top-level ones and hidden
  // as soon as it has been noted.
  for (QWindow* top : QGuiApplication::topLevelWindows())
    if (auto* dialog = qobject_cast<ConferenceUserDialog*>(top)) {
      dialogs << dialog->jid();
      dialog->hide();
    }
  EXPECT_EQ(dialogs, QStringList{"ben@x"});
  // The dialog asks for the party's current rate once when it opens; opening it must not change a
  // moderation attribute.
  EXPECT_EQ(runningAgent()->calls.filter("requestUserBitrate"), QStringList{"requestUserBitrate"});
  EXPECT_EQ(runningAgent()->moderation, QList<gui::ModerationMap>());
  settleDeletions();
}

// Somebody without a right can ask for it with the page's button, and the button goes dead once
// the right is held.
TEST_F(RunningConference, ThePagesFloorButtonsAskForTheOwnRightUntilItIsHeld) {
  signIn();
  CommunicationWindow* w = window();
  listConference(kStart, kStop);
  enterConference();
  emit runningAgent()->notifyPartyJoin(kJid, "me@example.org", contactRecord("me@example.org", "Mia Sol", "", 1));
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  // For the first row: with presenter at 0 the button is enabled and a click sends wantshare 1 for
  // the own jid; with presenter at 1 it is disabled and a click sends nothing.
  const struct {
    const char* button;
    const char* held;  // the own attribute that disables it
    const char* sent;
  } rows[] = {{"wantShareButton", "presenter", "wantshare"}, {"wantSpeakButton", "speaker", "wantspeak"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    // Sets the attribute to not held explicitly, so a row does not depend on what was reported
    // before it.
    emit runningAgent()->notifyModerationAttribute(kJid, {{"me@example.org", {{row.held, "0"}}}});
    spin(20);
    runningAgent()->moderation.clear();
    QQuickItem* button = find(w->view(), row.button);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    click(w->view(), button);
    EXPECT_EQ(runningAgent()->moderation,
              (QList<gui::ModerationMap>{{{"me@example.org", {{row.sent, "1"}}}}}));
    emit runningAgent()->notifyModerationAttribute(kJid, {{"me@example.org", {{row.held, "1"}}}});
    spin(20);
    EXPECT_FALSE(button->isEnabled());
    // Clicks the disabled button on purpose: the count must stay at the one request from before.
    click(w->view(), button);
    EXPECT_EQ(runningAgent()->moderation.size(), 1) << "held already: nothing asked";
  }
}

// Follows the whiteboard from its making by a chat marker, through showing it and presenter
// changes, to its hiding when a conference or a call ends.
TEST_F(RunningConference, TheWhiteboardReloadsOnItsMarkerFollowsThePresenterAndGoesWithTheCall) {
  signIn();
  CommunicationWindow* w = window();
  listConference(kStart, kStop);
  enterConference();
  emit runningAgent()->notifyPartyJoin(kJid, "me@example.org", contactRecord("me@example.org", "Mia Sol", "", 1));
  ASSERT_TRUE(w->isConferenceRunning());
  // Establishes that no whiteboard exists yet, so the one found after the message must have been
  // made because of it.
  EXPECT_EQ(whiteBoard(), nullptr);
  gui::ChatMessageInfo marker;
  marker.from = "anna@x";
  // Sent like an ordinary chat message; this text makes the window reload the whiteboard, and it
  // must not turn up in the history.
  marker.text = QString::fromUtf8("\xc2\xa4\xc2\xa6");
  emit runningAgent()->notifyMessage(kJid, marker);
  FakeWhiteBoard* board = whiteBoard();
  ASSERT_NE(board, nullptr) << "the marker makes the whiteboard when it is missing";
  EXPECT_EQ(board->loads, QList<bool>{true});
  EXPECT_EQ(HistoryController::instance()->getHistoryModel(kJid)->rowCount(), 0) << "the marker is no message";
  // Loading is not showing: the whiteboard stays hidden until it is chosen from the share menu.
  EXPECT_EQ(board->shown, 0);

  // The conference's share menu offers the whiteboard first.
  ASSERT_EQ(w->shareMenuEntries().value(0), "Show whiteboard");
  w->shareMenuTriggered("Show whiteboard");
  EXPECT_EQ(board->shown, 1);
  // The entry sits among the windows to share but must not be passed on to the agent as one.
  EXPECT_EQ(runningAgent()->named("shareWindow"), QStringList());

  emit runningAgent()->notifyModerationAttribute(kJid, {{"me@example.org", {{"presenter", "1"}}}});
  emit runningAgent()->notifyModerationAttribute(kJid, {{"me@example.org", {{"presenter", "0"}}}});
  // The own presenter attribute is handed on at each change, 1 as true and 0 as false, in the
  // order it was reported.
  EXPECT_EQ(board->presenter, (QList<bool>{true, false}));

  EXPECT_EQ(board->hidden, 0);
  emit runningAgent()->notifyCallClosed(kJid, gui::CallClosedByPeer);
  EXPECT_FALSE(w->isConferenceRunning());
  // hide() may be called more than once on the way out, so a minimum is checked. The window is
  // hidden and not deleted, which is why board can be used again below.
  EXPECT_GE(board->hidden, 1) << "the end of the conference hides it";

  // A one-to-one call's share menu has no whiteboard, and its end hides it too.
  board->hidden = 0;
  talkWithAnna();
  spin(20);
  EXPECT_FALSE(w->shareMenuEntries().contains("Show whiteboard"));
  w->shareMenuTriggered("Show whiteboard");
  // Still the one from the conference: an entry that the menu does not offer has no effect even
  // when it is triggered by name.
  EXPECT_EQ(board->shown, 1);
  emit runningAgent()->notifyCallClosed("anna@x", gui::CallClosedByPeer);
  EXPECT_GE(board->hidden, 1);
}
