// Removing a conference from the contact list: asked first unless the option
// says not to; the running conference always asked, with no check box, and
// its call closed first; the list lets it go and the agent is told.
#include "client/app/agent_options.h"
#include "client/app/shell/windows/question_presenter.h"
#include "tests/client/conferences/listed_conference_fixture.h"

namespace {

// True under this key skips the question for a conference that is not running; a running one is
// asked about either way.
const QString kKey = "options.ui.remove-conference.auto-popup";
const QString kAsked = "Sure you want to remove conference?";

// Stands in for the question window: it returns the preset answer at once, so removeConference()
// runs to its end inside the test. A question without the check box is logged with its last two
// parts empty, as "text||".
class RecordedQuestion : public QuestionPresenter {
 public:
  int answer = Accepted;
  QStringList asked;  // "text|check box text|option key"
  int ask(int, const QString& text, const QString&, const QString& check, const QString& key) override {
    asked << text + "|" + check + "|" + key;
    return answer;
  }
};

class RemovalTest : public ListedConferenceTest {
 protected:
  void SetUp() override {
    ListedConferenceTest::SetUp();
    QuestionPresenter::install(&question_);
  }
  void TearDown() override {
    // The options instance outlives the test, so the value goes back to false before another test
    // reads it.
    AgentOptions::instance()->updateOption(kKey, false);
    ListedConferenceTest::TearDown();
  }
  // Lists the conference anew after a case that removed it, and empties the question log so that
  // the next case compares its own questions alone.
  void listAgain() {
    ListedConferenceTest::listAgain();
    question_.asked.clear();
  }

  RecordedQuestion question_;
};

TEST_F(RemovalTest, AskedUnlessTheOptionSaysNotAndTheRunningOneAlwaysWithoutTheBox) {
  const QString box = kAsked + "|Do not ask me again|" + kKey;
  const QString bare = kAsked + "||";
  struct Case {
    const char* what;
    bool askOff;
    QString callJid;  // the running call, empty without one
    int answer;
    QStringList asked;
    bool removed;
    QStringList comms;
  } cases[] = {
      {"asked with the box, accepted", false, "", QuestionPresenter::Accepted, {box}, true, {}},
      {"asked with the box, refused", false, "", QuestionPresenter::Cancelled, {box}, false, {}},
      {"not asked", true, "", QuestionPresenter::Cancelled, {}, true, {}},
      {"running: asked without the box, its call closed", true, kJid, QuestionPresenter::Accepted, {bare}, true,
       {"close:" + kJid}},
      {"running, refused: the call goes on", false, kJid, QuestionPresenter::Cancelled, {bare}, false, {}},
      {"another call runs: not asked, not closed", true, "5550100@example.org", QuestionPresenter::Cancelled, {},
       true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listAgain();
    AgentOptions::instance()->updateOption(kKey, c.askOff);
    // A running conference is a call that is also a conference and carries its jid. An empty
    // callJid clears both flags, and a different jid stands for another call, which the removal
    // must leave open.
    communications.call = !c.callJid.isEmpty();
    communications.conference = communications.call;
    communications.jid = c.callJid;
    question_.answer = c.answer;
    window->removeConference(kJid);
    EXPECT_EQ(question_.asked, c.asked);
    EXPECT_EQ(communications.events, c.comms);
    EXPECT_EQ(ConferenceListModel::instance()->getConference(kJid) == nullptr, c.removed);
    EXPECT_EQ(agent->calls.count("removeConference"), c.removed ? 1 : 0);
    // An object released with deleteLater() is still alive here, since no event loop has run.
    // Delivering the deferred deletes by hand lets the next check see whether the conference is
    // really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(listed.isNull(), c.removed) << "a removed conference is let go";
  }
}

TEST_F(RemovalTest, TheRowMenusActionAndAnUnknownConference) {
  // With the question switched off the removal waits for no answer, so the menu action below goes
  // straight through.
  AgentOptions::instance()->updateOption(kKey, true);
  window->removeConference("987654321@example.org");
  EXPECT_TRUE(question_.asked.isEmpty());
  EXPECT_EQ(agent->calls.count("removeConference"), 0) << "nothing is sent for a conference not listed";
  EXPECT_EQ(ConferenceListModel::instance()->count(), 1);

  // The row menu reaches the same removal by action name and jid. The count of 1 also shows that
  // the unknown conference above sent nothing.
  window->triggerAction("removeConfID", kJid);
  EXPECT_EQ(ConferenceListModel::instance()->getConference(kJid), nullptr);
  EXPECT_EQ(agent->calls.count("removeConference"), 1);
}

}  // namespace
