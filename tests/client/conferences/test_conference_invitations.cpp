// Conference invitations: one ringing, notified window per conference, the
// answers' agent calls and list changes, repeated invitations, a conference
// removed while its invitation waits, and the window's texts and buttons.
#include <QPointer>
#include <QTranslator>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/ringer.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/invitations/invitation_window.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "tests/client/conferences/invitation_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

const bool kInvitationControllerAtStart = true;

namespace {

// Every text is "ru" where the interface asks for its language.
class RussianTranslator : public QTranslator {
 public:
  QString translate(const char*, const char* source, const char*, int) const override {
    return QString(source) == "en" ? QStringLiteral("ru") : QString();
  }
  bool isEmpty() const override { return false; }
};

// Each answer: the window rings and is notified while it waits; then the
// exact agent calls, the conference list and the window, notice and ring gone.
TEST_F(InvitationTest, EachAnswerMakesItsAgentCallsAndListChange) {
  struct Case {
    const char* what;
    const char* button;  // empty: the conference is removed meanwhile
    QStringList calls;
    bool listed;
    bool reminded;
  } cases[] = {
      {"accept", "acceptButton", {"accept:" + kJid + ":false", "enter:" + kJid}, true, true},
      {"save", "saveButton", {"accept:" + kJid + ":false"}, true, false},
      {"refuse", "refuseButton", {"decline:" + kJid}, false, false},
      {"the tool bar's close", "toolBarClose", {"decline:" + kJid}, false, false},
      {"removed meanwhile", "", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    invitationAgent()->rings = 0;
    invite(invitation(kJid, "Budget"));
    InvitationWindow* w = controller->window(kJid);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible() && w->view()->isExposed(); }));
    spin(50);  // laid out and drawn
    EXPECT_EQ(ConferenceListModel::instance()->getConference(kJid), nullptr) << "outside the list until answered";
    EXPECT_EQ(notices(kJid), 1);
    EXPECT_TRUE(controller->ringer()->isRinging());
    EXPECT_EQ(invitationAgent()->rings, 1) << "rings at once";
    EXPECT_EQ(w->isOnline(), true);
    EXPECT_TRUE(find(w->view(), "acceptButton")->isVisible());
    QPointer<Conference> held = w->conference();
    QPointer<InvitationWindow> window = w;
    invitationAgent()->log.clear();
    if (QString(c.button).isEmpty()) {
      emit invitationAgent()->notifyConferenceRemoved(kJid);
    } else {
      QQuickItem* button = find(w->view(), c.button);
      ASSERT_NE(button, nullptr);
      click(w->view(), button);
    }
    spin(20);
    EXPECT_EQ(invitationAgent()->log, c.calls);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(controller->count(), 0);
    EXPECT_EQ(notices(kJid), 0);
    EXPECT_FALSE(controller->ringer()->isRinging());
    Conference* listed = ConferenceListModel::instance()->getConference(kJid);
    EXPECT_EQ(listed != nullptr, c.listed);
    if (listed) {
      EXPECT_EQ(listed, held.data()) << "the window's conference joins the list";
      EXPECT_EQ(listed->getTopic(), "Budget");
      EXPECT_EQ(listed->getPassword(), "12345678");
      EXPECT_EQ(listed->wasReminded(), c.reminded);
    } else {
      EXPECT_TRUE(held.isNull()) << "an unlisted conference goes with its window";
    }
    ConferenceListModel::instance()->clearAll();
    spin(20);
  }
}

// A listed conference: refusing another's takes it off the list, refusing
// one's own keeps it; an invitation only opens a window when a time moved
// by a minute or more and the conference is not the running call; the
// material list is asked for each time.
TEST_F(InvitationTest, AListedConferenceOpensAWindowOnlyWhenItsTimesMoved) {
  struct Case {
    const char* what;
    const char* creator;
    int startMove, stopMove;
    bool running;
    bool window;
  } cases[] = {
      {"both moved 59 s", "boss@example.org", 59, 59, false, false},
      {"start moved back 59 s", "boss@example.org", -59, 0, false, false},
      {"start moved 60 s", "boss@example.org", 60, 0, false, true},
      {"end moved 60 s", "boss@example.org", 0, 60, false, true},
      {"end moved back 60 s", "boss@example.org", 0, -60, false, true},
      {"moved, but it is the running call", "boss@example.org", 600, 600, true, false},
      {"one's own, moved", "me@example.org", 600, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui::ConferenceInfo info = invitation(kJid, "Budget", 3600);
    info.creatorJid = c.creator;
    ConferenceListModel::instance()->update({info});
    QPointer<Conference> listed = ConferenceListModel::instance()->getConference(kJid);
    ASSERT_TRUE(listed);
    runningWindow()->running = c.running ? listed.data() : nullptr;
    invitationAgent()->log.clear();
    info.start = info.start.addSecs(c.startMove);
    info.stop = info.stop.addSecs(c.stopMove);
    info.topic = "Budget, moved";
    invite(info);
    EXPECT_EQ(invitationAgent()->log, QStringList{"materials:" + kJid});
    EXPECT_EQ(listed->getTopic(), "Budget, moved") << "the list follows every invitation";
    InvitationWindow* w = controller->window(kJid);
    ASSERT_EQ(w != nullptr, c.window);
    EXPECT_EQ(notices(kJid), c.window ? 1 : 0);
    if (!w) continue;
    EXPECT_EQ(w->conference(), listed.data()) << "the window takes the listed conference";
    invitationAgent()->log.clear();
    click(w->view(), find(w->view(), "refuseButton"));
    spin(20);
    EXPECT_EQ(invitationAgent()->log, QStringList{"decline:" + kJid});
    const bool mine = QString(c.creator) == "me@example.org";
    EXPECT_EQ(ConferenceListModel::instance()->getConference(kJid) != nullptr, mine)
        << "another's conference leaves the list, one's own stays";
    EXPECT_EQ(listed.isNull(), !mine);
    ConferenceListModel::instance()->clearAll();
    spin(20);
  }
}

// Several invitations at once: a window and a notice each, one ring for all
// of them that stops with the last; a repeated invitation updates its open
// window and notifies no second time.
TEST_F(InvitationTest, SeveralInvitationsRingTogetherAndARepeatUpdatesItsWindow) {
  controller->ringer()->setIntervalMs(100);
  invite(invitation(kJid, "Budget"));
  invite(invitation(kOther, "Hiring"));
  ASSERT_EQ(controller->count(), 2);
  EXPECT_EQ(notices(kJid), 1);
  EXPECT_EQ(notices(kOther), 1);
  EXPECT_NE(controller->window(kJid)->view(), controller->window(kOther)->view());
  EXPECT_TRUE(spin(2000, [] { return invitationAgent()->rings >= 4; })) << "rings again while it waits";

  InvitationWindow* budget = controller->window(kJid);
  QPointer<BaseDeclarativeView> firstView = budget->view();
  gui::ConferenceInfo again = invitation(kJid, "Budget 2027");
  invite(again);
  spin(20);
  EXPECT_EQ(controller->count(), 2);
  EXPECT_EQ(controller->window(kJid), budget) << "the same window";
  EXPECT_EQ(notices(kJid), 1) << "no second notice";
  EXPECT_TRUE(firstView.isNull()) << "a new view for the new data";
  ASSERT_TRUE(spin(5000, [&] { return budget->view()->isVisible(); }));
  EXPECT_EQ(text(budget, "topicText"), "Conference topic: Budget 2027");

  // The notice's activation brings its window back and notifies again.
  budget->view()->hide();
  NotificationController::instance()->activate(kJid);
  EXPECT_TRUE(budget->view()->isVisible());
  EXPECT_EQ(notices(kJid), 1);

  click(budget->view(), find(budget->view(), "saveButton"));
  spin(20);
  EXPECT_EQ(controller->count(), 1);
  EXPECT_TRUE(controller->ringer()->isRinging()) << "the other still waits";
  emit invitationAgent()->notifyConferenceRemoved(kOther);
  EXPECT_EQ(controller->count(), 0);
  EXPECT_FALSE(controller->ringer()->isRinging());
  const int rings = invitationAgent()->rings;
  spin(350);
  EXPECT_EQ(invitationAgent()->rings, rings) << "silent once nothing waits";
  EXPECT_EQ(notices(kOther), 0);
  EXPECT_EQ(NotificationController::instance()->size(), 0);

  // Sounds switched off: no ring, the window all the same.
  AgentOptions::instance()->updateOption("options.ui.notifications.sounds.incoming-call-enable", false);
  invite(invitation(kOther, "Hiring"));
  spin(250);
  EXPECT_EQ(controller->count(), 1);
  EXPECT_EQ(invitationAgent()->rings, rings);
  AgentOptions::instance()->updateOption("options.ui.notifications.sounds.incoming-call-enable", true);
}

// The inviter is the conference's creator, looked up in the contact list
// under the configured domain.
TEST_F(InvitationTest, TheInviterIsTheCreatorUnderTheConfiguredDomain) {
  const struct {
    const char* creator;
    const char* looked;
    int status;
  } cases[] = {
      {"boss", "boss@example.org", 2},
      {"boss@example.org", "boss@example.org", 2},
      {"boss@other.org", "boss@other.org@example.org", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creator);
    gui::ConferenceInfo info = invitation(kJid, "Budget");
    info.creatorJid = c.creator;
    InvitationWindow w(info);
    EXPECT_EQ(w.getInvitorJid(), c.looked);
    EXPECT_EQ(w.getStatus(), c.status);
  }
}

// The window's texts: creator, topic, times on the 12-hour clock with the
// marker or, under the Russian translation, the 24-hour clock; Accept only
// while the conference may be entered, shown within a second of that; a
// window whose conference was let go reads "unknown".
TEST_F(InvitationTest, TheWindowShowsTheInvitationAndAcceptOnlyWhileEnterable) {
  FakeConferenceClock clock(QDateTime(QDate(2026, 3, 2), QTime(0, 10)));
  gui::ConferenceInfo info = invitation(kJid, "Budget");
  info.start = QDateTime(QDate(2026, 3, 2), QTime(0, 30));
  info.stop = QDateTime(QDate(2026, 3, 2), QTime(12, 30));
  invite(info);
  InvitationWindow* w = controller->window(kJid);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  EXPECT_EQ(w->view()->title(), "Invitation - Parlavo Desk");
  EXPECT_EQ(w->view()->size(), QSize(581, 230));
  EXPECT_EQ(text(w, "invitationTitle"), QString::fromUtf8("\u2014 Invitation to the conference"));
  EXPECT_EQ(text(w, "creatorText"), "Boris Boss");
  EXPECT_EQ(text(w, "topicText"), "Conference topic: Budget");
  EXPECT_EQ(w->getStart(), QString::fromUtf8("02/03/2026 \u2014 12:30 AM"));
  EXPECT_EQ(w->getFinish(), QString::fromUtf8("02/03/2026 \u2014 12:30 PM"));
  EXPECT_EQ(text(w, "startText"), "Start time: " + w->getStart());
  EXPECT_EQ(text(w, "finishText"), "End time: " + w->getFinish());
  EXPECT_TRUE(find(w->view(), "invitorAvatar")->property("source").toString().startsWith(
      "image://avatars/boss@example.org@-@-@"));
  EXPECT_TRUE(find(w->view(), "invitorStatus")->property("source").toString().contains("away"));

  // 20 minutes before the start it may not be entered yet: no Accept.
  QQuickItem* accept = find(w->view(), "acceptButton");
  EXPECT_FALSE(w->isOnline());
  EXPECT_FALSE(accept->isVisible());
  {
    const QImage shot = grab(w->view(), "invitation_not_yet");
    const QRect buttons = picture_checks::regionOf(find(w->view(), "saveButton")->parentItem(), shot);
    EXPECT_LT(picture_checks::shareOf(shot, buttons, QColor("#2f7bd0"), 16), 0.05) << "no blue Accept drawn";
  }
  clock.advanceMs(6 * 60 * 1000);  // 14 minutes before: enterable
  EXPECT_TRUE(spin(1500, [&] { return accept->isVisible(); })) << "within a second";
  EXPECT_TRUE(w->isOnline());
  {
    const QImage shot = grab(w->view(), "invitation_enterable");
    const QRect region = picture_checks::regionOf(accept, shot).adjusted(3, 3, -3, -3);
    EXPECT_GT(picture_checks::shareOf(shot, region, QColor("#2f7bd0"), 16), 0.5) << "Accept drawn";
    EXPECT_GT(picture_checks::distinctColours(shot), 20);
  }

  RussianTranslator russian;
  QCoreApplication::installTranslator(&russian);
  emit w->view()->languageChanged();
  EXPECT_EQ(w->getStart(), QString::fromUtf8("02.03.2026 \u2014 00:30"));
  EXPECT_EQ(text(w, "finishText"), QString::fromUtf8("End time: 02.03.2026 \u2014 12:30"));
  QCoreApplication::removeTranslator(&russian);

  // Saved from the window; a second answer on the same window (the scene
  // still shows) finds no conference and only closes.
  QPointer<InvitationWindow> window = w;
  w->onSave();
  EXPECT_EQ(w->getTopic(), "unknown");
  EXPECT_EQ(w->getStart(), "unknown");
  EXPECT_EQ(w->getCreator(), "unknown");
  invitationAgent()->log.clear();
  if (window) window->onCancel();
  spin(20);
  EXPECT_TRUE(invitationAgent()->log.isEmpty()) << invitationAgent()->log.join(",").toStdString();
  EXPECT_NE(ConferenceListModel::instance()->getConference(kJid), nullptr) << "still saved";
}

}  // namespace
