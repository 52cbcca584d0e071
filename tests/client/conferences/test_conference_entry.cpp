// Entering a listed conference and opening its scheduled window from the
// contact list: refused while not connected, raised when it is the running
// call, asked about when another call runs, otherwise started through the
// agent; the row menu's actions reach both; the agent's answer to a plan.
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "tests/client/conferences/counted_scheduled_window.h"
#include "tests/client/conferences/listed_conference_fixture.h"

namespace {

// Compared as a whole string with what the question presenter recorded, so a change to the
// client's wording shows up as a failed case here.
const QString kAnotherCall = "Another call is active at the moment. Do you want to end it?";
const QString kOther = "5550100@example.org";

// Replaces the window factory of the shared ConferenceScheduledController, so that opening a
// window appends the conference's jid to `opened` and yields a CountedScheduledWindow.
class EntryTest : public ListedConferenceTest {
 protected:
  void SetUp() override {
    ListedConferenceTest::SetUp();
    ConferenceScheduledController::instance()->setFactory([this](const QString& jid) {
      opened << jid;
      return new CountedScheduledWindow;
    });
  }
  void TearDown() override {
    // The controller is a singleton that outlives the test, and its factory lambda captures
    // `this`. The windows are closed and the factory is dropped before the fixture goes, or a
    // later open would call into a destroyed object.
    ConferenceScheduledController::instance()->closeAll();
    ConferenceScheduledController::instance()->setFactory(nullptr);
    ListedConferenceTest::TearDown();
  }
  // A fresh, not yet reminded conference and the own status.
  void listFresh(bool connected) {
    // Clearing before listing again gives a conference whose reminder flag is unset; entering or
    // opening one sets that flag, so a kept conference would spoil later checks. A failed ASSERT
    // here only leaves this helper, not the calling test.
    ConferenceListModel::instance()->clearAll();
    emit agent->notifyStatusChanged("me@example.org", connected ? gui::StatusOnline : gui::StatusOffline);
    listAgain();
    ASSERT_FALSE(listed->wasReminded());
  }
  QList<AgentCall> started() const { return agent->named("startConference"); }

  QStringList opened;
};

TEST_F(EntryTest, RefusedOfflineRaisedWhenRunningAskedWhenAnotherCallRunsElseStarted) {
  // The password travels scrambled with the conference's jid as the second argument, so the
  // expected call is built with the same encodePassword.
  const QList<AgentCall> start{{"startConference", {"me@example.org", kJid, encodePassword(kPassword, kJid)}}};
  struct Case {
    const char* what;
    bool connected;
    QString callJid;  // the running call, empty without one
    int answer;
    QStringList notices, asked, comms;
    QList<AgentCall> started;
    bool reminded;
  } cases[] = {
      {"not connected", false, "", QuestionPresenter::Accepted,
       {"Cannot start conference. Parlavo Desk is not connected to the server at the moment"}, {}, {}, {}, false},
      {"no call: started", true, "", QuestionPresenter::Accepted, {}, {}, {}, start, true},
      {"its own call runs: raised", true, kJid, QuestionPresenter::Accepted, {}, {}, {"raise"}, {}, true},
      {"another call, ended: started after it", true, kOther, QuestionPresenter::Accepted, {}, {kAnotherCall},
       {"close:" + kOther}, start, true},
      {"another call, kept", true, kOther, QuestionPresenter::Cancelled, {}, {kAnotherCall}, {}, {}, true},
  };
  // Each row expects only its own records. The second row sends startConference and the third
  // expects none, so the recorders have to be empty again before the action runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listFresh(c.connected);
    communications.call = !c.callJid.isEmpty();
    // True only in the row where the conference itself is the running call; a call with kOther
    // counts as a one-to-one call, and an empty jid as neither.
    communications.conference = c.callJid == kJid;
    communications.jid = c.callJid;
    question.answer = c.answer;
    window->startConference(kJid);
    EXPECT_EQ(notices.texts, c.notices);
    EXPECT_EQ(question.asked, c.asked);
    EXPECT_EQ(communications.events, c.comms);
    EXPECT_EQ(started(), c.started);
    // The row with the kept call starts nothing yet expects true, so the mark does not depend on
    // the answer to the question. The offline row expects false because the refusal leaves the
    // conference unmarked.
    EXPECT_EQ(listed->wasReminded(), c.reminded) << "an entered conference gets no start reminder";
  }
}

TEST_F(EntryTest, AConferenceLeftWhileAskedIsNotStarted) {
  listFresh(true);
  communications.call = true;
  communications.jid = kOther;
  // Empties the list from inside the question and then accepts. The conference found before asking
  // is no longer listed when ask returns, so the running call is still closed but no start may
  // follow.
  struct LeavingQuestion : QuestionPresenter {
    int ask(int, const QString&, const QString&, const QString&, const QString&) override {
      ConferenceListModel::instance()->clearAll();
      return Accepted;
    }
  } leaving;
  QuestionPresenter::install(&leaving);
  window->startConference(kJid);
  // `leaving` is a local object, so the fixture's presenter is installed again before it goes out
  // of scope.
  QuestionPresenter::install(&question);
  EXPECT_EQ(communications.events, QStringList{"close:" + kOther});
  EXPECT_TRUE(started().isEmpty());
}

TEST_F(EntryTest, TheRowMenusActionsEnterAndOpenTheWindowOfTheirConference) {
  listFresh(true);
  window->triggerAction("enterConfID", kJid);
  EXPECT_EQ(started().size(), 1) << "\"Enter conference\" does nothing";

  // Entering has already marked the first conference as reminded. A fresh one makes the later
  // wasReminded check depend on the information action alone.
  listFresh(true);
  window->triggerAction("infoConfID", kJid);
  EXPECT_EQ(opened, QStringList{kJid}) << "\"Conference information\" opens no window";
  EXPECT_TRUE(listed->wasReminded());

  const QString unknown = "987654321@example.org";
  // The log is cleared but `opened` is not, so the single kJid entry left at the end proves that
  // the unknown jid added no window.
  agent->clearLog();
  window->triggerAction("enterConfID", unknown);
  window->showConferenceScheduled(unknown);
  EXPECT_TRUE(started().isEmpty());
  EXPECT_EQ(opened, QStringList{kJid}) << "a conference not listed opens nothing";
}

TEST_F(EntryTest, TheAnswerToAPlanShowsItsTextEndsTheWaitingAndEntersAConferenceForNow) {
  const QString now = "200000001@example.org";
  struct Case {
    const char* what;
    bool ok;
    QString jid, text;
    QStringList infos, errors;  // the pop-ups' texts; errors titled "Error"
    int started;
  } cases[] = {
      {"for now: entered", true, now, "", {}, {}, 1},
      {"for tomorrow: only listed", true, kJid, "", {}, {}, 0},
      {"with a text", true, kJid, "Planned", {"Planned"}, {}, 0},
      {"refused", false, now, "No rooms left", {}, {"No rooms left"}, 0},
      {"not listed", true, "200000009@example.org", "", {}, {}, 0},
  };
  PopUpController* popUps = PopUpController::instance();
  // The refused row names the same near conference as the first row, so its zero starts come from
  // the `ok` flag and not from the jid or the time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listFresh(true);
    gui::ConferenceInfo soon = listed->getConferenceInfo();
    soon.jid = now;
    // Starts in 30 seconds and lasts 1800, which is near enough to be entered at once. The
    // fixture's conference stays listed beside it and is expected not to start.
    soon.start = QDateTime::currentDateTime().addSecs(30);
    soon.stop = soon.start.addSecs(1800);
    ConferenceListModel::instance()->addConference(new Conference(soon));
    popUps->removeAll(true);
    popUps->removeAll(false);
    // Set by hand so that a false value afterwards can only come from the agent's answer, which
    // ends the waiting on refusal as well.
    window->view()->setWaiting(true);
    agent->clearLog();
    emit agent->notifyConferenceCreated(c.ok, c.jid, c.text);
    QStringList infos, errors;
    for (PopUpWindow* p : popUps->infoDeck()) infos << p->message();
    for (PopUpWindow* p : popUps->errorDeck()) {
      errors << p->message();
      EXPECT_EQ(p->subject(), "Error");
    }
    EXPECT_EQ(infos, c.infos);
    EXPECT_EQ(errors, c.errors);
    EXPECT_FALSE(window->view()->isWaiting());
    EXPECT_EQ(started().size(), c.started);
  }
  popUps->removeAll(true);
  popUps->removeAll(false);
}

}  // namespace
