// Instant conferences and entering by number from the contact list: a
// double click or the contact menu makes a conference with that contact
// (or calls, by the big-button mode) and enters it once the agent made it;
// the start action's number and password go to the agent as the
// conference's jid and scrambled password, or enter the listed one.
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "tests/client/conferences/listed_conference_fixture.h"

namespace {

const QString kMe = "me@example.org";
const QString kAnotherCall = "Another call is active at the moment. Do you want to end it?";
const QString kOther = "5550100@example.org";
const QString kBigButton = "options.ui.look.contactlist.big-button";

class InstantTest : public ListedConferenceTest {
 protected:
  void SetUp() override {
    ListedConferenceTest::SetUp();
    AgentOptions::instance()->updateOption("connection.domain", "example.org");
    AgentOptions::instance()->updateOption("options.conference.jid_suffix", "");
  }
  void TearDown() override {
    // AgentOptions is shared between tests, so the mode is put back to an invalid value, which
    // stands for none reported.
    AgentOptions::instance()->updateOption(kBigButton, QVariant());
    ListedConferenceTest::TearDown();
  }
  void connect(bool on) {
    emit agent->notifyStatusChanged(kMe, on ? gui::StatusOnline : gui::StatusOffline);
    listAgain();
  }
  // The conferences listed besides the fixture's one.
  QList<Conference*> made() const {
    QList<Conference*> out;
    ConferenceListModel* list = ConferenceListModel::instance();
    // getConference gives null past the last row, and that ends the loop; no separate row count is
    // needed.
    for (int row = 0; list->getConference(row); ++row)
      if (list->getConference(row)->getJid() != kJid) out << list->getConference(row);
    return out;
  }
};

TEST_F(InstantTest, ANewUsersFirstDoubleClickMakesAConferenceWithTheContactAndEntersItOnceMade) {
  connect(true);
  // Nothing has reported a mode in this test, so "conference" is the window's default, and the
  // double click below relies on it.
  ASSERT_EQ(window->getBigButton(), "conference") << "no mode reported yet";
  window->contactDoubleClicked("anna@x");
  ASSERT_EQ(made().size(), 1) << "the conference is not listed";
  Conference* conf = made().first();
  EXPECT_EQ(conf->getParticipants(), QStringList{"anna@x"});
  // The whole log is compared, so creating the conference has to be the only agent operation so
  // far. Entering must wait for the agent's answer.
  EXPECT_EQ(agent->log, (QList<AgentCall>{{"createConference", {kMe, conf->getJid(), "anna@x"}}}));
  EXPECT_TRUE(agent->named("startCall").isEmpty());

  agent->clearLog();
  // The answer carries only the jid and no password. The start that follows therefore has to take
  // the password from the listed conference with that jid.
  emit agent->notifyConferenceCreated(true, conf->getJid(), QString());
  EXPECT_EQ(agent->named("startConference"),
            (QList<AgentCall>{{"startConference", {kMe, conf->getJid(), encodePassword(conf->getPassword(),
                                                                                       conf->getJid())}}}))
      << "a conference made for now is entered at once";
}

TEST_F(InstantTest, ADoubleClickOnTheContactsRowInTheSceneMakesTheConference) {
  AgentProxyOptions::instance()->setShowOfflineContacts(true);
  window->setShowDelayMs(0);
  emit agent->notifyRoster(kMe, {contactRecord("anna@x", "Anna Berg", "Work", 1)});
  connect(true);
  BaseDeclarativeView* view = window->view();
  view->show();
  // A click needs both an exposed view and an existing row, and the scene builds its rows after
  // the roster arrives. The extra spin lets it settle before the row's position is used.
  ASSERT_TRUE(spin(2000, [&] { return view->isExposed() && find(view, "contactRow_anna@x"); }));
  spin(200);
  // The log is compared whole after the click, so anything sent while connecting or showing the
  // view must not remain in it.
  agent->clearLog();
  click(view, find(view, "contactRow_anna@x"), Qt::LeftButton, true);
  ASSERT_EQ(made().size(), 1);
  EXPECT_EQ(agent->log, (QList<AgentCall>{{"createConference", {kMe, made().first()->getJid(), "anna@x"}}}));
}

TEST_F(InstantTest, TheDoubleClickAndTheContactMenuFollowTheBigButtonMode) {
  const QString offlineConference = "Cannot create conference. Parlavo Desk is not connected to the server at the moment";
  const QString offlineCall = "Cannot call. Parlavo Desk is not connected to the server at the moment";
  struct Case {
    const char* what;
    QVariant mode;  // the option as the agent reports it; invalid: none reported
    bool connected;
    const char* action;  // the contact menu's action, or null for a double click
    QStringList sent;    // agent operations
    QStringList notices;
  } cases[] = {
      {"conference mode: a conference", "conference", true, nullptr, {"createConference"}, {}},
      {"call mode: a call", "call", true, nullptr, {"startCall"}, {}},
      {"any other mode calls", "video", true, nullptr, {"startCall"}, {}},
      {"conference mode offline: refused", "conference", false, nullptr, {}, {offlineConference}},
      {"call mode offline: refused", "call", false, nullptr, {}, {offlineCall}},
      {"the menu's instant conference in call mode", "call", true, "instantConfID", {"createConference"}, {}},
      {"the menu's instant conference offline", "call", false, "instantConfID", {}, {offlineConference}},
  };
  // The menu's action ignores the mode: "instantConfID" creates a conference in call mode too, and
  // offline it gets the conference's refusal text instead of the call's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is both signalled and stored, so the window sees the same value whichever of the
    // two it reads.
    emit agent->optionChanged(kBigButton, c.mode);
    AgentOptions::instance()->updateOption(kBigButton, c.mode);
    connect(c.connected);
    if (c.action)
      window->triggerAction(c.action, "ben@x");
    else
      window->contactDoubleClicked("ben@x");
    // `calls` holds the operations' names alone, while `log` also holds their arguments, which are
    // checked separately for a call.
    EXPECT_EQ(agent->calls, c.sent);
    EXPECT_EQ(notices.texts, c.notices);
    EXPECT_EQ(made().size(), c.sent.contains("createConference") ? 1 : 0);
    if (c.sent == QStringList{"startCall"})
      EXPECT_EQ(agent->log.first(), (AgentCall{"startCall", {kMe, "ben@x", "0"}}));
    if (!made().isEmpty()) EXPECT_EQ(made().first()->getParticipants(), QStringList{"ben@x"});
    if (c.action) EXPECT_EQ(window->selectedContact(), "ben@x") << "the menu's contact is not selected";
  }
}

TEST_F(InstantTest, ARunningCallIsEndedFirstThenTheModeKeptAtTheClickDecides) {
  connect(true);
  // The answer to the question is not set here, so the fixture's default has to be an accepting
  // one. The running call is closed, and the default conference mode then decides what is made.
  communications.call = true;
  communications.jid = kOther;
  window->contactDoubleClicked("ben@x");
  EXPECT_EQ(question.asked, QStringList{kAnotherCall});
  EXPECT_EQ(communications.events, QStringList{"close:" + kOther});
  EXPECT_EQ(agent->calls, QStringList{"createConference"});
}

// ---- by number and password ------------------------------------------------

TEST_F(InstantTest, TheStartActionsNumberAndPasswordReachTheAgentOrTheListedConference) {
  // The full address, suffix included, is also what the password is scrambled with. A wrongly
  // built jid would therefore show in both the second and the third argument.
  auto start = [](const QString& jid, const QString& pass) {
    return QList<AgentCall>{{"startConference", {kMe, jid, encodePassword(pass, jid)}}};
  };
  struct Case {
    const char* what;
    QString suffix, id, pass;
    bool connected;
    QString callJid;  // the running call, empty without one
    int answer;
    QList<AgentCall> sent;
    QStringList asked, comms;
    bool waiting;  // the contact list waits for the agent's answer
    bool raised;   // the contact list's own view shown
  } cases[] = {
      {"not listed: the number, the at sign and the domain", "", "555", "pw1", true, "", 0,
       start("555@example.org", "pw1"), {}, {}, true, false},
      {"the suffix between the number and the at sign", ".conf", "555", "pw1", true, "", 0,
       start("555.conf@example.org", "pw1"), {}, {}, true, false},
      {"not connected: left to the agent", "", "555", "pw1", false, "", 0, start("555@example.org", "pw1"), {}, {},
       true, false},
      {"listed: entered from the list with the new password", "", "123456789", "newpass", true, "", 0,
       start(kJid, "newpass"), {}, {}, false, false},
      {"its own call runs: the contact list raised", "", "555", "pw1", true, "555@example.org", 0, {}, {}, {},
       false, true},
      {"a call runs, ended: started with the password", "", "555", "pw1", true, kOther,
       QuestionPresenter::Accepted, start("555@example.org", "pw1"), {kAnotherCall}, {"close:" + kOther}, true,
       false},
      {"a call runs, kept", "", "555", "pw1", true, kOther, QuestionPresenter::Cancelled, {}, {kAnotherCall}, {},
       false, false},
  };
  Action* action = AgentActions::instance()->getAction("startConfID");
  ASSERT_NE(action, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connect(c.connected);
    // The listed row replaces this password with "newpass", so it is set back for each case.
    listed->setPassword(kPassword);
    AgentOptions::instance()->updateOption("options.conference.jid_suffix", c.suffix);
    communications.call = !c.callJid.isEmpty();
    communications.jid = c.callJid;
    question.answer = c.answer;
    // The view starts idle and hidden in each case, so waiting or visibility found afterwards is
    // the action's doing.
    window->view()->setWaiting(false);
    window->view()->hide();
    // The action takes its input from these two properties, so both must be set before trigger.
    action->setProperty("id", c.id);
    action->setProperty("pass", c.pass);
    action->trigger();
    EXPECT_EQ(agent->named("startConference"), c.sent);
    EXPECT_EQ(question.asked, c.asked);
    EXPECT_EQ(communications.events, c.comms);
    EXPECT_EQ(window->view()->isWaiting(), c.waiting);
    EXPECT_EQ(window->view()->isVisible(), c.raised);
    // The typed password overwrites the listed conference's own, which is why the agent receives
    // "newpass" scrambled and not kPassword.
    if (c.id == "123456789") EXPECT_EQ(listed->getPassword(), c.pass);
    emit agent->notifyConferenceStarted(false, c.id + c.suffix + "@example.org", "Refused");
    EXPECT_FALSE(window->view()->isWaiting()) << "the answer does not end the waiting";
  }
}

// The service's conferences are ID@domain: a listed one, and one entered by
// number once it is entered, are conference addresses; a contact is not.
TEST_F(InstantTest, ListedAndEnteredConferencesAreConferenceAddresses) {
  connect(true);
  const QString entered = "777000111@example.org";
  EXPECT_TRUE(isJidForConf(kJid));
  // The right domain is not enough: before it is entered, this number is not yet taken for a
  // conference.
  EXPECT_FALSE(isJidForConf(entered));
  EXPECT_FALSE(isJidForConf("anna@x"));
  EXPECT_FALSE(isJidForConf(""));
  communications.call = false;
  Action* action = AgentActions::instance()->getAction("startConfID");
  ASSERT_NE(action, nullptr);
  action->setProperty("id", "777000111");
  action->setProperty("pass", "pw");
  action->trigger();
  ASSERT_EQ(agent->named("startConference").size(), 1);
  // The address counts from the moment the start is sent, before the agent has given an answer.
  EXPECT_TRUE(isJidForConf(entered));
  EXPECT_TRUE(isJidForConf("777000111@EXAMPLE.org")) << "letter case aside";
  // Refused: still the address of a conference, for the call's end that follows.
  emit agent->notifyConferenceStarted(false, entered, "Refused");
  EXPECT_TRUE(isJidForConf(entered));
  EXPECT_FALSE(isJidForConf("anna@x"));
}

}  // namespace

namespace {

// Stands in for the source of the call signals. Because it declares Q_OBJECT inside a source file,
// the .moc include at the end is needed to supply its meta-object code.
class CallEvents : public QObject {
  Q_OBJECT
 signals:
  void callStart();
  void callFinish();
};

TEST_F(InstantTest, TheModeIsConferenceWhileAConferenceRunsAndTheOptionAgainAfter) {
  CallEvents calls;
  communications.calls = &calls;
  connect(true);
  AgentOptions::instance()->updateOption(kBigButton, "call");
  emit agent->optionChanged(kBigButton, "call");
  ASSERT_EQ(window->getBigButton(), "call");

  // The signals carry no arguments, so the window has to read the state from `communications`. The
  // flags must be set before each emit, or it would act on the previous state.
  communications.call = true;  // a one-to-one call starts: the mode stays
  emit calls.callStart();
  EXPECT_EQ(window->getBigButton(), "call");
  communications.conference = true;  // a conference starts
  emit calls.callStart();
  EXPECT_EQ(window->getBigButton(), "conference");
  // An option reported during a conference must not change the mode at once.
  emit agent->optionChanged(kBigButton, "call");
  EXPECT_EQ(window->getBigButton(), "conference") << "the option wins over a running conference";
  // Both flags fall before callFinish, and the mode then returns to "call", the stored option,
  // rather than to the default "conference".
  communications.call = communications.conference = false;
  emit calls.callFinish();
  EXPECT_EQ(window->getBigButton(), "call");
  // `calls` is a local object, so the fixture's pointer to it is cleared before it is destroyed.
  communications.calls = nullptr;
}

}  // namespace

#include "test_conference_instant.moc"
