// One-to-one calls through the router and the communication window, the
// close reasons, and the incoming-call window.
#include <QPointer>
#include <QQmlContext>
#include <QTimer>

#include "tests/client/communication/windows_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"
#include "client/app/helpers.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/calls/calling_window.h"
#include "client/communication/calls/entry_call_controller.h"
#include "client/communication/calls/entry_call_window.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/communication/calls/p2p_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/roster_window.h"

namespace {

QString pageText(CommunicationWindow* w, const QString& name) {
  QQuickItem* item = find(w->view(), name);
  return item ? item->property("text").toString() : QStringLiteral("<none>");
}

}  // namespace

// Milliseconds are cut, not rounded: 59999 is still 00:59. The minutes stop at 99 while the
// seconds go on: 6000000 ms is 100 minutes and shows 99:00, and 6061000 ms, 101 minutes and one
// second, shows 99:01.
TEST(DurationText, FollowsMinutesAndSecondsUpToTheHundredthMinute) {
  const struct { int ms; const char* text; } cases[] = {
      {0, "00:00"},        {59999, "00:59"},    {61000, "01:01"},     {600000, "10:00"},
      {5999999, "99:59"},  {6000000, "99:00"},  {6061000, "99:01"},
  };
  for (const auto& c : cases) EXPECT_EQ(P2PCallCommunication::durationText(c.ms), c.text) << c.ms;
}

class CallWindowTest : public WindowsTest {};

TEST_F(CallWindowTest, OutgoingCallGoesCallingTalkingHoldTalkingEnded) {
  signIn();
  CommunicationAgent* agent = testAgent();
  // The status is sent before the contact record, so the calling window is built knowing the jid
  // alone. Its title stays "Calling anna", while the call page, opened later, shows "Anna Berg".
  emit agent->notifyCallStatus("anna@x", gui::CallCalling);
  emit agent->notifyCallInfo("anna@x", contactRecord("anna@x", "Anna Berg", "Work", 1));
  CommunicationWindow* w = communicationWindow();
  P2PCallCommunication* call = router()->findCall("anna@x");
  ASSERT_NE(call, nullptr);
  // Calling: the calling window, no tab yet.
  QPointer<CallingWindow> calling = call->callingWindow();
  ASSERT_NE(calling, nullptr);
  ASSERT_TRUE(spin(5000, [&] { return calling->isVisible(); }));
  EXPECT_EQ(calling->title(), "Calling anna") << "the record came after the window: the jid's user part";
  EXPECT_EQ(w->communications()->rowCount(), 0);
  // The state is compared as a number: 1 while calling, and 3 below once the call talks.
  EXPECT_EQ(call->callState(), 1);
  emit agent->notifyCallStatus("anna@x", gui::CallCalling);
  EXPECT_EQ(call->callingWindow(), calling.data()) << "a second report raises the same window";

  emit agent->notifyCallStatus("anna@x", gui::CallTalking);
  settleDeletions();
  // A QPointer becomes null when its object is destroyed, so this proves deletion and not mere
  // hiding. A plain pointer would dangle here and could not be tested.
  EXPECT_TRUE(calling.isNull()) << "the answer takes the calling window away";
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  EXPECT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(w->callState(), 3);
  EXPECT_TRUE(call->inCall());
  EXPECT_EQ(w->view()->rootObject()->property("communicationType").toInt(), 1);
  EXPECT_EQ(call->elapsedMs(), 0) << "the call is started once, by its page";
  EXPECT_EQ(w->durationInfo(), "00:00");
  // A simulated minute and five ticks.
  call->setElapsedMs(60000);
  // Each call adds one second: 60000 ms and five ticks make 65000 ms, shown as 01:05. Driving the
  // ticks by hand spares the test a real minute.
  for (int i = 0; i < 5; ++i) call->updateDurationInfo();
  EXPECT_EQ(w->durationInfo(), "01:05");
  EXPECT_EQ(pageText(w, "callDuration"), "01:05");
  EXPECT_EQ(pageText(w, "callState"), "Talking");
  EXPECT_EQ(pageText(w, "peerName"), "Anna Berg");
  grab(w->view(), "call_page_talking");
  EXPECT_EQ(markupTexts(w->view(), {"chatMessageText"}), QStringList());

  emit agent->notifyCallStatus("anna@x", gui::CallOnHold);
  EXPECT_EQ(pageText(w, "callState"), "On hold");
  // Going on hold adds no second: the time is still the 01:05 from before.
  EXPECT_EQ(pageText(w, "callDuration"), "01:05");
  grab(w->view(), "call_page_hold");

  emit agent->notifyCallStatus("anna@x", gui::CallTalking);
  EXPECT_EQ(pageText(w, "callState"), "Talking");
  // No tick is made by hand since the hold. The change back to talking adds the second itself,
  // from 65000 to 66000 ms.
  EXPECT_EQ(w->durationInfo(), "01:06") << "talking again counts as a tick";
  EXPECT_EQ(w->communications()->rowCount(), 1) << "one tab per call";

  // The end-call button ends it without a question.
  click(w->view(), find(w->view(), "endCallButton"));
  EXPECT_TRUE(agent->log.contains("closeCall:anna@x"));
  EXPECT_EQ(w->communications()->rowCount(), 0);
  EXPECT_FALSE(w->view()->isVisible());
  // The tab and the window have already gone with the click. The router is asked about the call
  // only after the agent's own close report.
  emit agent->notifyCallClosed("anna@x", gui::CallClosedByPeer);
  EXPECT_EQ(router()->findCall("anna@x"), nullptr);
}

// Each row opens a talking call, closes it for one reason and compares the tab, the agent's log,
// the notice, the transcript and the notification count. CallTerminated is the one reason after
// which no closeCall is expected, and CallCancelled the one that counts as a missed call.
TEST_F(CallWindowTest, EachCloseReasonEndsTheCallWithItsMessage) {
  const struct {
    gui::CallCloseStatus reason;
    const char* jid;
    const char* message;  // empty: no message window
    // The notice's expected minimum size, compared only in rows that have a message.
    QSize size;
    bool agentClose;
    bool missed;
  } cases[] = {
      {gui::CallClosedByPeer, "anna@x", "", {}, true, false},
      {gui::CallTerminated, "anna@x", "", {}, false, false},
      {gui::CallUnknownError, "anna@x", "", {}, true, false},
      {gui::CallRejected, "anna@x", "The call was rejected. Perhaps the person is busy or can not answer", {350, 180}, true, false},
      {gui::CallRejected, "room@conf.plv", "", {}, true, false},
      {gui::CallCancelled, "anna@x", "The call was canceled", {250, 160}, true, true},
      {gui::CallBanned, "anna@x", "", {}, true, false},
      {gui::CallBanned, "room@conf.plv",
       "You cannot enter this conference (you have been permanently banned from the conference by the moderator)",
       {500, 210}, true, false},
  };
  signIn();
  CommunicationAgent* agent = testAgent();
  CommunicationWindow* w = communicationWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("reason %1 for %2").arg(int(c.reason)).arg(c.jid).toStdString());
    emit agent->notifyCallStatus(c.jid, gui::CallTalking);
    ASSERT_EQ(w->communications()->rowCount(), 1);
    // The log is emptied after the call is up, so a closeCall found below was caused by this row's
    // close report.
    agent->log.clear();
    HistoryModel* transcript = HistoryController::instance()->getHistoryModel(c.jid);
    // Several rows share anna@x and so one transcript. Comparing the growth instead of the total
    // keeps entries of earlier rows out of the result.
    const int before = transcript->rowCount();
    emit agent->notifyCallClosed(c.jid, c.reason);
    EXPECT_EQ(w->communications()->rowCount(), 0);
    EXPECT_FALSE(w->view()->isVisible());
    EXPECT_EQ(agent->log.contains(QString("closeCall:") + c.jid), c.agentClose);
    QList<MessageWindow*> shown = messageWindows();
    if (QString(c.message).isEmpty()) {
      EXPECT_TRUE(shown.isEmpty());
    } else {
      ASSERT_EQ(shown.size(), 1);
      EXPECT_EQ(shown.first()->title(), c.message);
      EXPECT_FALSE(shown.first()->isQuestion());
      EXPECT_EQ(shown.first()->minimumSize(), c.size);
      if (c.reason == gui::CallRejected) grab(shown.first(), "call_closed_rejected");
    }
    EXPECT_EQ(transcript->rowCount() - before, c.missed ? 1 : 0);
    EXPECT_EQ(NotificationController::instance()->getJidCount(c.jid), c.missed ? 1 : 0);
    if (c.missed) {
      EXPECT_TRUE(transcript->getHistoryText().contains("You missed an incoming call"));
      // The next row uses anna@x again and expects a count of 0, so this row's missed-call
      // notification is taken away first.
      NotificationController::instance()->stopNotificateAboutMsg(c.jid);
    }
    // Answering the notices clears them for the next row, which counts the open message windows
    // from zero. The check after the wait asks for the windows anew, because the pointers in shown
    // may no longer be valid.
    for (MessageWindow* m : shown) m->onAccepted();
    spin(50);
    EXPECT_TRUE(messageWindows().isEmpty()) << "a notice goes once it is answered";
  }
}

TEST_F(CallWindowTest, CloseReportsWithoutACallAreIgnoredButACancelledOneIsMissed) {
  signIn();
  emit testAgent()->notifyCallClosed("nobody@x", gui::CallClosedByPeer);
  EXPECT_TRUE(messageWindows().isEmpty());
  EXPECT_EQ(router()->findCall("nobody@x"), nullptr);
  // Unlike the report for nobody@x, a cancel is acted on although the router knows no call: it
  // gives the notice and one notification, and no call is left behind.
  emit testAgent()->notifyCallClosed("ben@x", gui::CallCancelled);
  ASSERT_EQ(messageWindows().size(), 1);
  EXPECT_EQ(messageWindows().first()->title(), "The call was canceled");
  EXPECT_EQ(NotificationController::instance()->getJidCount("ben@x"), 1);
  EXPECT_EQ(router()->findCall("ben@x"), nullptr) << "the temporary call object goes";
  // The information window closes itself after three seconds.
  EXPECT_TRUE(spin(15000, [] { return messageWindows().isEmpty(); }));
}

TEST_F(CallWindowTest, IncomingCallShowsTheCallerAndAnswerReachesTheAgent) {
  signIn();
  gui::ContactInfo caller = contactRecord("anna@x", "Anna Berg", "Work", 1);
  emit testAgent()->notifyIncomingCall("anna@x", caller);
  EntryCallWindow* entry = EntryCallController::instance()->window("anna@x");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(spin(5000, [&] { return entry->view()->isVisible(); }));
  EXPECT_EQ(entry->view()->title(), "Entry call - Parlavo Desk");
  EXPECT_EQ(find(entry->view(), "callerName")->property("text").toString(), "Anna Berg");
  // The avatar's address is built from the caller's jid. Just its beginning is compared, which
  // leaves open whatever follows the separator.
  EXPECT_TRUE(find(entry->view(), "callerAvatar")->property("source").toString().startsWith("image://avatars/anna@x@-@-@"));
  EXPECT_EQ(router()->findCall("anna@x")->getNick(), "Anna Berg") << "the router has the record first";
  // The contact's own status and the tray icon must agree: both show the value 5 while the call
  // waits.
  EXPECT_EQ(NotificationController::instance()->getJidStatus("anna@x"), 5);
  EXPECT_EQ(SystemTrayControl::instance()->notification(), 5);
  grab(entry->view(), "incoming_call");

  click(entry->view(), find(entry->view(), "answerButton"));
  // Comparing the whole log, not searching it, proves that the click sent this one command and
  // nothing else. The last number is the answer: 3 here, 0 when the call is refused.
  EXPECT_EQ(testAgent()->log, QStringList{"answerCall:anna@x:3"});
  spin(50);
  EXPECT_EQ(EntryCallController::instance()->window("anna@x"), nullptr);
  EXPECT_EQ(NotificationController::instance()->getJidCount("anna@x"), 0);
  // The test reports the talking state itself, as the agent's reaction to the answer. After it the
  // communication window belongs to this call.
  emit testAgent()->notifyCallStatus("anna@x", gui::CallTalking);
  EXPECT_EQ(communicationWindow()->callJid(), "anna@x");
}

// Incoming-call windows are kept by the call's jid and found again by the
// caller's: a repeated report keeps one window and notifies again, and each
// way out takes the window and its notifications away once.
TEST_F(CallWindowTest, IncomingCallWindowsAreOnePerCallAndFoundByTheirCaller) {
  signIn();
  EntryCallController* entries = EntryCallController::instance();
  NotificationController* notes = NotificationController::instance();
  const gui::ContactInfo anna = contactRecord("anna@x", "Anna Berg", "Work", 1);
  // The call's jid and the caller's jid differ on purpose, to show which one each lookup takes.
  // window() and closeInvitation() go by call-1@x, while activate() and the notification counts go
  // by anna@x.
  emit testAgent()->notifyIncomingCall("call-1@x", anna);
  emit testAgent()->notifyIncomingCall("call-1@x", contactRecord("other@x", "Other", "Work", 1));
  ASSERT_EQ(entries->count(), 1);
  EntryCallWindow* entry = entries->window("call-1@x");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->getIncomingJid(), "anna@x") << "the first caller record stays";
  EXPECT_EQ(notes->getJidCount("anna@x"), 1);
  EXPECT_EQ(notes->getJidCount("other@x"), 1) << "every report notifies about its caller";

  entry->hideEntryCall();
  entries->activate("call-1@x");
  EXPECT_FALSE(entry->view()->isVisible()) << "activation looks for the caller, not the call";
  entries->activate("anna@x");
  EXPECT_TRUE(entry->view()->isVisible());
  // One notification came with the first report and one with the activation that found the window.
  // The attempt with the call's jid added none.
  EXPECT_EQ(notes->getJidCount("anna@x"), 2);

  entries->closeInvitation("anna@x");
  EXPECT_EQ(entries->count(), 1) << "closing goes by the call's jid";
  // The window is watched through a QPointer because entry itself would dangle after the close and
  // could not show that the object is gone.
  QPointer<EntryCallWindow> gone = entry;
  entries->closeInvitation("call-1@x");
  // The repeated close finds no window any more and must change nothing.
  entries->closeInvitation("call-1@x");
  settleDeletions();
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(entries->count(), 0);
  EXPECT_EQ(notes->getJidCount("anna@x"), 0);
  // Closing the window cleared the notifications of its own caller, anna@x. The one for other@x
  // came from the repeated report and is removed by hand, or rosterCount() could not be 0 at the
  // end.
  notes->stopNotificateAboutCall("other@x");

  emit testAgent()->notifyIncomingCall("anna@x", anna);
  emit testAgent()->notifyIncomingCall("ben@x", contactRecord("ben@x", "Ben Ott", "Work", 2));
  // Two windows are open, so closeAll() has to go past the first one, and the notifications of
  // both callers must go with them.
  ASSERT_EQ(entries->count(), 2);
  entries->closeAll();
  settleDeletions();
  EXPECT_EQ(entries->count(), 0);
  EXPECT_EQ(notes->rosterCount(), 0);
}

// Whom the calling window names: a contact by name or the user part of its
// jid, a conference entry by the listed conference's topic, else by its
// address without the suffix, else as "conference".
TEST_F(CallWindowTest, TheCallingWindowNamesTheContactOrTheConference) {
  // Plays the list of conferences for the calling window: a jid that starts with agnt123456789
  // counts as listed and has the topic "Weekly planning". The other two methods do nothing.
  struct Listed : ContactConferences {
    QObject* listModel() override { return nullptr; }
    void showScheduled(const QString&) override {}
    bool holds(const QString& jid) override { return jid.startsWith("agnt123456789"); }
    gui::ConferenceInfo info(const QString& jid) override {
      gui::ConferenceInfo info;
      info.jid = jid;
      info.topic = "Weekly planning";
      return info;
    }
  } listed;
  ContactConferences::install(&listed);
  const struct {
    const char* suffix;
    const char* jid;
    const char* name;
    bool conference;
    const char* shown;
  } cases[] = {
      {"", "anna@x", "Anna Berg", false, "Anna Berg"},
      {"", "anna@x", "anna@x", false, "anna"},
      {"", "a@b", "a@b@c", false, "a"},
      {"", "ben@x", "Ben", false, "Ben"},
      {"", "agnt999@example.org", "agnt999@example.org", false, "agnt999"},
      {"", "agnt123456789@example.org", "agnt123456789@example.org", true, "Weekly planning"},
      {"conf.plv", "room7conf.plv@example.org", "room7conf.plv@example.org", true, "room7"},
      {"conf.plv", "agnt555conf.plv@example.org", "agnt555conf.plv@example.org", true, "conference"},
      {"conf.plv", "agnt123456789conf.plv@example.org", "agnt123456789conf.plv@example.org", true,
       "Weekly planning"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + " " + c.name);
    // The suffix is set before the window is built, since the window's kind, name and title are
    // read straight after construction.
    setOption("options.conference.jid_suffix", QString(c.suffix));
    gui::ContactInfo callee = contactRecord(c.jid, c.name, "", 1);
    // The window is built directly, without the router or a call, because naming is all that
    // matters here. It is destroyed at the end of each pass.
    CallingWindow window(callee);
    EXPECT_EQ(window.isConference(), c.conference);
    EXPECT_EQ(window.getContactName(), c.shown);
    EXPECT_EQ(window.title(), (c.conference ? QString("Enter to the conference ") : QString("Calling ")) + c.shown);
  }
  // The last row's suffix is taken away, so it does not carry over into the real call below.
  setOption("options.conference.jid_suffix", QString());

  // Entering a listed conference: its calling window names the topic, and
  // Cancel leaves it at the agent once.
  signIn();
  const QString conference = "agnt123456789@example.org";
  emit testAgent()->notifyCallStatus(conference, gui::CallCalling);
  QPointer<CallingWindow> entering = router()->findCall(conference)->callingWindow();
  ASSERT_NE(entering, nullptr);
  // A window can count as visible before the platform has put it on the screen. Waiting for
  // isExposed() too makes sure there is something to grab and click.
  ASSERT_TRUE(spin(5000, [&] { return entering->isVisible() && entering->isExposed(); }));
  EXPECT_EQ(entering->title(), "Enter to the conference Weekly planning");
  EXPECT_EQ(find(entering, "callingText")->property("text").toString(), "Calling Weekly planning");
  grab(entering, "calling_window_conference");
  click(entering, find(entering, "cancelButton"));
  settleDeletions();
  EXPECT_TRUE(entering.isNull());
  EXPECT_EQ(testAgent()->log, QStringList{"closeCall:" + conference});
  // The installed list is a local variable known by its address, so it is taken out before the
  // function ends.
  ContactConferences::install(nullptr);
}

TEST_F(CallWindowTest, RefusingHidesTheWindowAndTheLaterCloseReportEndsIt) {
  signIn();
  // The record has an empty name, which makes the window fall back to the jid.
  gui::ContactInfo caller = contactRecord("ben@x", "", "Work", 2);
  emit testAgent()->notifyIncomingCall("ben@x", caller);
  EntryCallWindow* entry = EntryCallController::instance()->window("ben@x");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(spin(5000, [&] { return entry->view()->isVisible(); }));
  EXPECT_EQ(entry->labelForInfo(), "ben@x") << "a caller without a name shows the jid";
  click(entry->view(), find(entry->view(), "refuseButton"));
  EXPECT_EQ(testAgent()->log, QStringList{"answerCall:ben@x:0"});
  EXPECT_FALSE(entry->view()->isVisible());
  // After the click the window is just checked to be hidden. That the controller has let go of it,
  // and that its notification is gone, is checked once the agent has reported the close.
  emit testAgent()->notifyCallClosed("ben@x", gui::CallClosedByPeer);
  spin(50);
  EXPECT_EQ(EntryCallController::instance()->window("ben@x"), nullptr);
  EXPECT_EQ(NotificationController::instance()->rosterCount(), 0);
  EXPECT_EQ(communicationWindow()->communications()->rowCount(), 0);
}

// Closing a call tab asks without a loop of its own: the call returns at
// once, a second close replaces the open question, No keeps the call, Yes
// ends it, and a call that ends while asked takes its question away.
TEST_F(CallWindowTest, TheTabCloseQuestionOpensOnceAndRunsNoLoopOfItsOwn) {
  signIn();
  emit testAgent()->notifyCallStatus("anna@x", gui::CallTalking);
  CommunicationWindow* w = communicationWindow();
  // Should a question wait in a loop, this answers it, and the checks below fail.
  bool answeredBySafety = false;
  QTimer safety;
  // The timer keeps repeating every 3 s. A nested event loop would still deliver its timeouts, so
  // a question waiting in one would be cancelled instead of hanging the test.
  safety.setInterval(3000);
  // The lambda refers to answeredBySafety by reference. The timer is declared after the flag and
  // therefore destroyed before it, so no timeout can reach a flag that is gone.
  QObject::connect(&safety, &QTimer::timeout, qApp, [&answeredBySafety] {
    // The comma puts both actions into the loop body, so the flag is raised only if a question was
    // really open when the timer fired.
    for (MessageWindow* m : WindowsTest::messageWindows()) m->onCanceled(), answeredBySafety = true;
  });
  safety.start();
  // No has to come first: it keeps the call, which the second pass needs at index 0. After Yes no
  // tab would be left to close.
  const struct {
    bool yes;
    int rowsAfter;
  } answers[] = {{false, 1}, {true, 0}};
  for (const auto& a : answers) {
    w->closeCommunication(0);
    w->closeCommunication(0);
    // The question that the second close replaced has to be gone before the windows are counted,
    // otherwise it could be counted as well.
    settleDeletions();
    ASSERT_EQ(messageWindows().size(), 1) << "one question at a time";
    EXPECT_EQ(messageWindows().first()->title(), "You have a call at the moment. Do you want to end it?");
    EXPECT_TRUE(messageWindows().first()->isQuestion());
    EXPECT_EQ(w->communications()->rowCount(), 1) << "nothing happens before the answer";
    EXPECT_FALSE(testAgent()->log.contains("closeCall:anna@x"));
    a.yes ? messageWindows().first()->onAccepted() : messageWindows().first()->onCanceled();
    settleDeletions();
    EXPECT_TRUE(messageWindows().isEmpty());
    EXPECT_EQ(w->communications()->rowCount(), a.rowsAfter) << (a.yes ? "yes" : "no");
    // The log is not emptied between the passes, so this counts from the start of the test: 0
    // after No and 1 after Yes.
    EXPECT_EQ(testAgent()->log.filter("closeCall:anna@x").size(), a.yes ? 1 : 0);
  }

  // Yes has ended the call with anna@x, so the last part needs a new one, whose tab again has
  // index 0.
  emit testAgent()->notifyCallStatus("ben@x", gui::CallTalking);
  spin(50);
  ASSERT_EQ(w->communications()->rowCount(), 1);
  w->closeCommunication(0);
  ASSERT_EQ(messageWindows().size(), 1);
  emit testAgent()->notifyCallClosed("ben@x", gui::CallClosedByPeer);
  spin(50);
  settleDeletions();
  EXPECT_TRUE(messageWindows().isEmpty()) << "the ended call takes its question away";
  EXPECT_EQ(w->communications()->rowCount(), 0);
  // The wait is longer than the timer's 3000 ms interval, so the timer fires at least once more
  // before the flag is read.
  spin(3200);
  EXPECT_FALSE(answeredBySafety);
}

// The Microphone, Sound and Video switches are the agent's mute options (the
// video one shown for the video call): pressing one tells the agent, a change
// the agent reports moves the switch and sends nothing back.
TEST_F(CallWindowTest, MicrophoneSoundAndVideoSwitchesMuteAtTheAgentAndFollowIt) {
  signIn();
  emit testAgent()->notifyCallStatus("anna@x", gui::CallTalking);
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  const struct {
    const char* button;
    const char* option;
  } switches[] = {{"micButton", "mic.mute"}, {"soundButton", "spk.mute"}, {"videoButton", "cam.mute"}};
  // Each switch goes through a full round: muted by a click, unmuted and muted by reports, then
  // unmuted by a click. It ends switched on, as the next pass and the check after the loop expect.
  for (const auto& s : switches) {
    SCOPED_TRACE(s.button);
    QQuickItem* button = find(w->view(), s.button);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->property("on").toBool());
    // Emptied right before the click, so the comparison below proves that one press writes one
    // option and calls nothing else.
    testAgent()->calls.clear();
    click(w->view(), button);
    EXPECT_EQ(testAgent()->calls, QStringList{QString("setOption:") + s.option});
    // The options are mutes, so switch and option are opposites: pressing a switch that is on
    // writes true.
    EXPECT_EQ(testAgent()->values.value(s.option), QVariant(true)) << "muted";
    EXPECT_TRUE(button->property("on").toBool()) << "moves only when the agent says so";
    testAgent()->reportOption(s.option, true);  // the agent's echo of the write
    EXPECT_FALSE(button->property("on").toBool());
    {
      // Drawn off: the pale face, not the blue one of a switch that is on.
      const QImage shot = grab(w->view(), QString("call_page_%1_off").arg(s.button));
      // The region is taken two pixels in from the button's edges, which keeps its outline out of
      // the colour shares.
      const QRect region = picture_checks::regionOf(button, shot).adjusted(2, 2, -2, -2);
      EXPECT_GT(picture_checks::shareOf(shot, region, QColor("#e3e8ee"), 16), 0.6);
      EXPECT_LT(picture_checks::shareOf(shot, region, QColor("#2f7bd0"), 16), 0.05);
      // An empty or evenly filled picture would not reach 40 colours, so this shows that the page
      // itself was drawn.
      EXPECT_GT(picture_checks::distinctColours(shot), 40);
    }

    testAgent()->calls.clear();
    // The value arrives as the text "0" and not as a bool, and must still be read as unmuted.
    testAgent()->reportOption(s.option, "0");  // unmuted elsewhere, as the engine reports it
    EXPECT_TRUE(button->property("on").toBool());
    testAgent()->reportOption(s.option, true);
    EXPECT_FALSE(button->property("on").toBool());
    EXPECT_TRUE(testAgent()->calls.filter("setOption").isEmpty())
        << "a reported state is not written back";
    // This press starts from the muted state, so it writes false, the opposite of the first one.
    click(w->view(), button);
    EXPECT_EQ(testAgent()->values.value(s.option), QVariant(false));
    EXPECT_FALSE(button->property("on").toBool()) << "moves only when the agent says so";
    testAgent()->reportOption(s.option, false);
    EXPECT_TRUE(button->property("on").toBool());
    {
      const QImage shot = grab(w->view(), QString("call_page_%1_on").arg(s.button));
      const QRect region = picture_checks::regionOf(button, shot).adjusted(2, 2, -2, -2);
      EXPECT_GT(picture_checks::shareOf(shot, region, QColor("#2f7bd0"), 16), 0.6) << "drawn on";
    }
  }
  // The end of the call turns every device back on at the agent.
  testAgent()->reportOption("mic.mute", true);
  // The loop left the switches on, so the microphone is reported muted just before the call ends.
  // That gives the reset something to undo.
  click(w->view(), find(w->view(), "endCallButton"));
  for (const char* option : {"mic.mute", "spk.mute", "cam.mute"})
    EXPECT_EQ(testAgent()->values.value(option), QVariant(false)) << option;
}

// A camera the agent cannot open: the text over the own video while the
// agent says so, drawn in white on the placeholder's colour.
TEST_F(CallWindowTest, TheBusyCameraTextCoversTheOwnVideoWhileTheAgentSaysSo) {
  signIn();
  emit testAgent()->notifyCallStatus("anna@x", gui::CallTalking);
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  QQuickItem* text = find(w->view(), "videoBusyText");
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->isVisible());
  // Busy comes first, so the second pass shows that the text is taken away again and was not
  // merely never shown.
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy);
    testAgent()->reportOption("cam.busy", busy);
    spin(50);
    EXPECT_EQ(text->isVisible(), busy);
    const QImage shot = grab(w->view(), busy ? "call_page_camera_busy" : "call_page_camera_free");
    // The text item keeps its place while hidden, so both passes measure the same part of the
    // picture.
    const QRect region = picture_checks::regionOf(text, shot);
    // Letters are thin and their edges blend into the background. That is why the tolerance for
    // white is wide and 2 percent of the region is enough, while the placeholder behind them is
    // matched closely and must fill over half.
    const double white = picture_checks::shareOf(shot, region, QColor("#ffffff"), 60);
    if (busy) {
      EXPECT_GT(white, 0.02) << "the text is drawn";
      EXPECT_GT(picture_checks::shareOf(shot, region, QColor("#24374a"), 12), 0.5) << "over the placeholder";
    } else {
      EXPECT_LT(white, 0.001);
    }
  }
}

// An outgoing call that ends before it is answered takes its calling window
// away and says why in a notice; no tab opens, nothing is missed and the
// agent, which ended it, is not asked again. One the user ended says nothing.
TEST_F(CallWindowTest, AnUnansweredCallEndsItsCallingWindowAndSaysWhy) {
  // An unanswered call says more than an answered one: CallUnknownError and CallClosedByPeer give
  // a notice here, although they end a talking call silently. Only CallTerminated stays without
  // one.
  const struct {
    gui::CallCloseStatus reason;
    const char* text;  // empty: no notice
    QSize size;
  } cases[] = {
      {gui::CallUnknownError, "The call could not be made", {250, 160}},
      {gui::CallRejected, "The call was rejected. Perhaps the person is busy or can not answer", {350, 180}},
      {gui::CallCancelled, "The call was canceled", {250, 160}},
      {gui::CallBanned, "The call was refused", {250, 160}},
      {gui::CallClosedByPeer, "The call was not answered", {250, 160}},
      {gui::CallTerminated, "", {}},
  };
  signIn();
  CommunicationWindow* w = communicationWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.reason));
    // The record is sent before the status, so the window is built with the full name. In the
    // opposite order the title would show just the user part of the jid.
    emit testAgent()->notifyCallInfo("anna@x", contactRecord("anna@x", "Anna Berg", "Work", 1));
    emit testAgent()->notifyCallStatus("anna@x", gui::CallCalling);
    QPointer<CallingWindow> calling = router()->findCall("anna@x")->callingWindow();
    ASSERT_NE(calling, nullptr);
    ASSERT_TRUE(spin(5000, [&] { return calling->isVisible(); }));
    EXPECT_EQ(calling->title(), "Calling Anna Berg");
    HistoryModel* transcript = HistoryController::instance()->getHistoryModel("anna@x");
    const int before = transcript->rowCount();
    // Earlier entries are dropped, so a closeCall found below could come only from the handling of
    // this row's close report.
    testAgent()->log.clear();
    emit testAgent()->notifyCallClosed("anna@x", c.reason);
    settleDeletions();
    EXPECT_TRUE(calling.isNull());
    EXPECT_EQ(router()->findCall("anna@x"), nullptr);
    EXPECT_EQ(w->communications()->rowCount(), 0) << "no tab for a call never answered";
    EXPECT_EQ(transcript->rowCount(), before) << "an outgoing call is no missed incoming one";
    EXPECT_FALSE(testAgent()->log.contains("closeCall:anna@x")) << "the agent closed it already";
    const QList<MessageWindow*> shown = messageWindows();
    if (QString(c.text).isEmpty()) {
      EXPECT_TRUE(shown.isEmpty());
      continue;
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->title(), c.text);
    EXPECT_FALSE(shown.first()->isQuestion());
    EXPECT_EQ(shown.first()->minimumSize(), c.size);
    // The notices are deleted directly instead of being answered, so the next row finds none open.
    for (MessageWindow* m : shown) delete m;
  }
}

// The service's conferences are ID@domain: the installed address test makes
// an entry that is refused or not answered end as a conference's, with its
// notices and no one-to-one ones.
TEST_F(CallWindowTest, ARefusedConferenceEntryGivesTheConferenceNoticesOnly) {
  const QString conference = "123456789@localhost";
  const char* banned =
      "You cannot enter this conference (you have been permanently banned from the conference by the moderator)";
  const struct {
    gui::CallCloseStatus reason;
    const char* text;  // empty: no notice
  } cases[] = {
      {gui::CallRejected, ""},
      {gui::CallCancelled, ""},
      {gui::CallClosedByPeer, ""},
      {gui::CallUnknownError, ""},
      {gui::CallBanned, banned},
  };
  // Nothing in the address itself marks it as a conference; this function does. The end of the
  // test shows the difference by taking it out and closing the same address again.
  setConferenceAddressTest([conference](const QString& jid) { return jid == conference; });
  struct Removed {
    // The installed function is shared by the whole program. Removing it in a destructor also
    // works when an ASSERT leaves the test early.
    ~Removed() { setConferenceAddressTest(nullptr); }
  } removed;
  signIn();
  CommunicationWindow* w = communicationWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.reason));
    emit testAgent()->notifyCallStatus(conference, gui::CallCalling);
    QPointer<CallingWindow> calling = router()->findCall(conference)->callingWindow();
    ASSERT_NE(calling, nullptr);
    // The conference has no topic to show, so the window names it by the part before the @.
    EXPECT_EQ(calling->title(), "Enter to the conference 123456789");
    HistoryModel* transcript = HistoryController::instance()->getHistoryModel(conference);
    const int before = transcript->rowCount();
    // The failed start is reported before the close, and nothing is checked in between. A notice
    // caused by either report is therefore counted below.
    emit testAgent()->notifyConferenceStarted(false, conference, QString());
    emit testAgent()->notifyCallClosed(conference, c.reason);
    settleDeletions();
    EXPECT_TRUE(calling.isNull());
    EXPECT_EQ(router()->findCall(conference), nullptr);
    EXPECT_EQ(w->communications()->rowCount(), 0);
    EXPECT_EQ(transcript->rowCount(), before) << "no missed call for a conference";
    EXPECT_EQ(NotificationController::instance()->getJidCount(conference), 0);
    QStringList titles;
    const QList<MessageWindow*> shown = messageWindows();
    for (MessageWindow* m : shown) titles << m->title();
    // Comparing the list of titles checks number and text at once: a one-to-one notice shown next
    // to the right one would fail here too.
    EXPECT_EQ(titles, QString(c.text).isEmpty() ? QStringList{} : QStringList{c.text});
    qDeleteAll(shown);
  }
  // Without the test the same address is a person's again.
  setConferenceAddressTest(nullptr);
  // With the function removed, a rejection of the same address gives the one-to-one notice, which
  // the conference rows above must not show.
  emit testAgent()->notifyCallStatus(conference, gui::CallCalling);
  emit testAgent()->notifyCallClosed(conference, gui::CallRejected);
  settleDeletions();
  ASSERT_EQ(messageWindows().size(), 1);
  EXPECT_EQ(messageWindows().first()->title(), "The call was rejected. Perhaps the person is busy or can not answer");
  qDeleteAll(messageWindows());
}

// The calling window: whom the user calls, drawn with its Cancel button;
// Cancel ends the call at the agent once and takes the window away, and the
// agent's report of the ended call shows nothing more.
TEST_F(CallWindowTest, CancelInTheCallingWindowClosesTheCallOnce) {
  signIn();
  emit testAgent()->notifyCallInfo("ben@x", contactRecord("ben@x", "Ben Ott", "Work", 2));
  emit testAgent()->notifyCallStatus("ben@x", gui::CallCalling);
  QPointer<CallingWindow> calling = router()->findCall("ben@x")->callingWindow();
  ASSERT_NE(calling, nullptr);
  ASSERT_TRUE(spin(5000, [&] { return calling->isVisible() && calling->isExposed(); }));
  EXPECT_EQ(calling->title(), "Calling Ben Ott");
  EXPECT_EQ(find(calling, "callingText")->property("text").toString(), "Calling Ben Ott");
  EXPECT_TRUE(calling->isWaiting()) << "shown in its waiting state";
  EXPECT_EQ(calling->size(), QSize(440, 130));
  EXPECT_EQ(calling->minimumSize(), QSize(360, 130));
  EXPECT_EQ(calling->maximumSize(), QSize(540, 150));
  // The flags are a bit set, so the single bit is tested and others may be set as well.
  EXPECT_TRUE(calling->flags() & Qt::WindowStaysOnTopHint);
  {
    const QImage shot = grab(calling, "calling_window");
    // The region is taken three pixels in from the button's edges, so its border does not count
    // against the share of blue.
    const QRect button = picture_checks::regionOf(find(calling, "cancelButton"), shot).adjusted(3, 3, -3, -3);
    EXPECT_GT(picture_checks::shareOf(shot, button, QColor("#2f7bd0"), 16), 0.5) << "the Cancel button";
    const QRect text = picture_checks::regionOf(find(calling, "callingText"), shot);
    EXPECT_GT(picture_checks::shareOf(shot, text, QColor("#404040"), 60), 0.02) << "the callee's line is drawn";
    EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(find(calling, "callingWait"), shot),
                                      QColor("#2f7bd0"), 60),
              0.02)
        << "the waiting ring";
  }
  // Emptied after the call was placed, so the log holds what the click on Cancel sends and nothing
  // before it.
  testAgent()->log.clear();
  click(calling, find(calling, "cancelButton"));
  settleDeletions();
  EXPECT_TRUE(calling.isNull());
  EXPECT_EQ(testAgent()->log, QStringList{"closeCall:ben@x"});
  // The agent now confirms the end that the user asked for. A second closeCall would show as a
  // second entry, because the whole log is compared again.
  emit testAgent()->notifyCallClosed("ben@x", gui::CallTerminated);
  settleDeletions();
  EXPECT_EQ(testAgent()->log, QStringList{"closeCall:ben@x"});
  EXPECT_TRUE(messageWindows().isEmpty());
  EXPECT_EQ(router()->findCall("ben@x"), nullptr);
  EXPECT_EQ(communicationWindow()->communications()->rowCount(), 0);
}

// The another-call question returns at once instead of running a loop of
// its own, so no second question can open inside it; a second request
// replaces the open question, and one yes ends the call and places the new
// one once.
TEST_F(CallWindowTest, TheAnotherCallQuestionOpensOnceAndRunsNoLoopOfItsOwn) {
  signIn();
  emit testAgent()->notifyCallStatus("anna@x", gui::CallTalking);
  // The cast gives null if the window is missing or of another type, and the check below stops the
  // test before roster is used.
  auto* roster = qobject_cast<RosterWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Roster));
  ASSERT_NE(roster, nullptr);
  // Should the question wait in a loop, this answers it, and the checks below fail.
  bool answeredBySafety = false;
  QTimer::singleShot(3000, qApp, [&answeredBySafety] {
    for (MessageWindow* m : WindowsTest::messageWindows()) m->onCanceled(), answeredBySafety = true;
  });
  testAgent()->log.clear();
  roster->startCall("ben@x");
  ASSERT_EQ(messageWindows().size(), 1);
  EXPECT_EQ(messageWindows().first()->title(),
            "Another call is active at the moment. Do you want to end it?");
  EXPECT_TRUE(messageWindows().first()->isQuestion());
  // Both requests arrive while the first question is still open. The one that remains belongs to
  // the last of them, the double click, and this decides what the yes below does.
  roster->startCall("ben@x");
  roster->contactDoubleClicked("ben@x");
  settleDeletions();
  ASSERT_EQ(messageWindows().size(), 1) << "one question at a time";
  EXPECT_FALSE(answeredBySafety);
  // Until the question is answered nothing may reach the agent, neither the end of the old call
  // nor the start of a new one.
  EXPECT_TRUE(testAgent()->log.isEmpty()) << testAgent()->log.join(",").toStdString();

  messageWindows().first()->onAccepted();
  // Counting first and then looking for the jid proves together that one call was ended and that
  // it was the one with anna@x.
  EXPECT_EQ(testAgent()->log.filter("closeCall").size(), 1);
  EXPECT_TRUE(testAgent()->log.contains("closeCall:anna@x"));
  settleDeletions();
  EXPECT_TRUE(messageWindows().isEmpty());
  // The double click asked last; its big-button mode decides what goes out.
  EXPECT_EQ(testAgent()->log.filter("startCall").size(), 0) << "the conference mode places no call";
  // The wait goes past the single shot at 3000 ms, so it has fired before the flag is read and
  // before the local flag it refers to goes out of scope.
  spin(3200);
  EXPECT_FALSE(answeredBySafety);
}

// The call page reads the skin: the call-time font's colour and the call
// background come from the selected skin, and a new skin redraws them.
TEST_F(CallWindowTest, TheCallPageDrawsWithTheSelectedSkin) {
  signIn();
  emit testAgent()->notifyCallStatus("anna@x", gui::CallTalking);
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  // The same item is read under the default skin, the new one and the default again, so its colour
  // has to follow the skin while the page stays open.
  QQuickItem* duration = find(w->view(), "callDuration");
  ASSERT_NE(duration, nullptr);
  EXPECT_EQ(duration->property("color").value<QColor>(), QColor("#97d0f3"))
      << "the default skin's call-time colour";
  const QImage before = grab(w->view(), "call_page_default_skin");
  const QRect area = picture_checks::regionOf(find(w->view(), "callArea"), before);
  EXPECT_GT(picture_checks::shareOf(before, area.adjusted(4, 4, -4, -4), QColor("#2b3540"), 12),
            0.05)
      << "the skin's call background is drawn";

  emit testAgent()->setSkin({{"font_color_call_time", "#ff00ff"}, {"font_size_call_time", 30}});
  spin(100);
  EXPECT_EQ(duration->property("color").value<QColor>(), QColor("#ff00ff"));
  const QImage after = grab(w->view(), "call_page_new_skin");
  // The region is worked out again from the new picture, because the font size changed along with
  // the colour and the text may take up a different area.
  EXPECT_GT(picture_checks::shareOf(after, picture_checks::regionOf(duration, after),
                                    QColor("#ff00ff"), 60),
            0.05)
      << "the time is drawn in the new skin's colour";
  // An empty skin sets no colour of its own, so the default has to return and the magenta must not
  // linger.
  emit testAgent()->setSkin({});
  spin(50);
  EXPECT_EQ(duration->property("color").value<QColor>(), QColor("#97d0f3"))
      << "back to the default";
}
