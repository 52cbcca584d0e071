// Removing a conference through the real question window: its title, its
// Yes and No, the check box drawn only for a conference that is not
// running; the agent hears of the removal only after Yes.
#include <QTimer>

#include "client/app/agent_options.h"
#include "client/communication/notifications/message_window.h"
#include "tests/client/conferences/listed_conference_fixture.h"

namespace {

const QString kKey = "options.ui.remove-conference.auto-popup";

class RemovalWindowTest : public ListedConferenceTest {
 protected:
  void SetUp() override {
    ListedConferenceTest::SetUp();
    QuestionPresenter::install(&presenter_);
    AgentOptions::instance()->updateOption(kKey, false);
  }
  void TearDown() override {
    AgentOptions::instance()->updateOption(kKey, false);
    ListedConferenceTest::TearDown();
  }
  struct Seen {
    QString title, yes, no;
    bool box = false;
    int boxPixels = 0;  // drawn pixels between the title and the buttons
  };
  // Answers the next question window by pressing the named button, after
  // reading what it shows.
  void answerWith(const char* button, Seen* seen) {
    QTimer::singleShot(0, [button, seen] {
      MessageWindow* w = nullptr;
      spin(3000, [&w] {
        for (QWindow* top : QGuiApplication::topLevelWindows())
          if (auto* m = qobject_cast<MessageWindow*>(top); m && m->isVisible() && m->isQuestion()) w = m;
        return w != nullptr;
      });
      ASSERT_NE(w, nullptr) << "no question window";
      seen->title = find(w, "messageTitle")->property("text").toString();
      seen->yes = find(w, "acceptButton")->property("text").toString();
      seen->no = find(w, "cancelButton")->property("text").toString();
      seen->box = find(w, "messageCheckBox")->isVisible();
      const QImage picture = grab(w, QString("remove_question_%1").arg(seen->box ? "box" : "bare"));
      QQuickItem* title = find(w, "messageTitle");
      QQuickItem* yes = find(w, "acceptButton");
      const int top = int(title->mapToScene(QPointF(0, title->height())).y()) + 2;
      const int bottom = int(yes->mapToScene(QPointF(0, 0)).y()) - 2;
      const QRgb background = picture.pixel(picture.width() / 2, bottom - 1);
      for (int y = top; y < bottom; ++y)
        for (int x = 20; x < picture.width() - 20; ++x)
          if (picture.pixel(x, y) != background) ++seen->boxPixels;
      click(w, find(w, button));
    });
  }

  MessageWindowPresenter presenter_;
};

TEST_F(RemovalWindowTest, NoKeepsTheConferenceYesRemovesItOnceAndTheRunningOneIsAskedWithoutTheBox) {
  Seen seen;
  answerWith("cancelButton", &seen);
  window->removeConference(kJid);
  EXPECT_EQ(seen.title, "Sure you want to remove conference?");
  EXPECT_EQ(seen.yes, "Yes");
  EXPECT_EQ(seen.no, "No");
  EXPECT_TRUE(seen.box);
  EXPECT_GT(seen.boxPixels, 50) << "the check box is not drawn";
  EXPECT_EQ(agent->calls.count("removeConference"), 0) << "No removed the conference";
  EXPECT_NE(ConferenceListModel::instance()->getConference(kJid), nullptr);

  Seen yes;
  answerWith("acceptButton", &yes);
  window->removeConference(kJid);
  EXPECT_EQ(agent->calls.count("removeConference"), 1);
  EXPECT_EQ(ConferenceListModel::instance()->getConference(kJid), nullptr);

  // The running conference: asked without the box, its call closed on Yes.
  listAgain();
  communications.call = communications.conference = true;
  communications.jid = kJid;
  Seen running;
  answerWith("acceptButton", &running);
  window->removeConference(kJid);
  EXPECT_EQ(running.title, "Sure you want to remove conference?");
  EXPECT_FALSE(running.box);
  EXPECT_EQ(running.boxPixels, 0) << "a hidden check box is drawn";
  EXPECT_EQ(communications.events, QStringList{"close:" + kJid});
  EXPECT_EQ(agent->calls.count("removeConference"), 1);
}

}  // namespace
