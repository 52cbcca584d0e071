// Two real agents on run.sh's local server: what demo1's chat panel reports
// while the user types reaches demo2 as XMPP chat states, and demo2's chat
// transcript shows "Is typing..." within a second and clears it when demo1
// stops or sends. With demo1's "send composing events" off, nothing goes.
#include <gtest/gtest.h>

#include <cstdio>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "client/app/agent_loader.h"
#include "client/communication/history/history_model.h"
#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace {

class TwoAgentChatStates : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    ASSERT_TRUE(openLocalServer(srv_, 2))
        << "the local server did not start";
    demo1_ = makeAgent(1);
    demo2_ = makeAgent(2);
    ASSERT_TRUE(demo1_ && demo2_);
  }
  void TearDown() override {
    setAgentApi(nullptr);
    demo1_.reset();
    demo2_.reset();
    localServerScript(QString("ls_stop '%1'").arg(srv_));
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  std::unique_ptr<BridgeAgent> makeAgent(int n) {
    return localServerAgent(dir_.path() + QString("/home%1/.parlavo/parlavorc").arg(n),
                            dir_.path() + QString("/logs%1").arg(n));
  }
  // What the chat panel's typing timer hands the agent (Proxy::sendChatStatus).
  void state(gui::ChatStatus status) {
    gui::ChatMessageInfo info;
    info.from = "demo1@localhost";
    info.senderName = "Demo One";
    info.time = QDateTime::currentDateTime();
    info.chatStatus = status;
    demo1_->sendChatMessage("demo2@localhost", info);
  }

  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<BridgeAgent> demo1_, demo2_;
};

TEST_F(TwoAgentChatStates, TypingShowsAtThePeerWithinASecondAndClears) {
  setAgentApi(demo2_.get());
  ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo1_.get()));
  ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo2_.get()));

  // demo2's transcript of the chat with demo1, fed as the communication
  // window feeds it.
  HistoryModel transcript("demo1@localhost", nullptr);
  std::vector<gui::ChatMessageInfo> received;
  QObject::connect(demo2_.get(), &AgentApi::notifyMessage,
                   [&](const QString& jid, const gui::ChatMessageInfo& m) {
                     if (jid != "demo1@localhost") return;
                     received.push_back(m);
                     transcript.insertMessage(m);
                   });
  auto typing = [&] { return transcript.getHistoryText().contains("Is typing..."); };
  auto last = [&](int status) { return !received.empty() && received.back().chatStatus == status; };

  QElapsedTimer clock;
  clock.start();
  state(gui::ChatComposing);
  ASSERT_TRUE(waitFor(typing, 5000)) << "demo2 never showed demo1 typing";
  const qint64 shown = clock.elapsed();
  std::printf("typing shown at demo2 %lld ms after demo1's state\n", static_cast<long long>(shown));
  EXPECT_LT(shown, 1000) << "shown after " << shown << " ms";
  ASSERT_TRUE(last(gui::ChatComposing));
  EXPECT_TRUE(received.back().text.isEmpty());
  EXPECT_EQ("demo1@localhost", received.back().from);
  // The contact list's name of the sender heads the line.
  EXPECT_TRUE(transcript.getHistoryText().contains("Demo One : Is typing..."))
      << transcript.getHistoryText().toStdString();
  EXPECT_EQ(0, transcript.rowCount(QModelIndex()));

  // Typing stopped: the line goes at once.
  clock.restart();
  state(gui::ChatNotComposing);
  ASSERT_TRUE(waitFor([&] { return !typing(); }, 5000)) << "the typing line stayed";
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_TRUE(last(gui::ChatNotComposing));

  // Typing again, then sending: the message takes the line's place.
  state(gui::ChatComposing);
  ASSERT_TRUE(waitFor(typing, 5000));
  gui::ChatMessageInfo text;
  text.text = "hello demo2";
  text.chatStatus = gui::ChatNotComposing;
  demo1_->sendChatMessage("demo2@localhost", text);
  ASSERT_TRUE(waitFor([&] { return transcript.rowCount(QModelIndex()) == 1; }, 5000));
  EXPECT_FALSE(typing()) << transcript.getHistoryText().toStdString();
  EXPECT_TRUE(transcript.getHistoryText().contains("hello demo2"));

  // "Send composing events" off: the states stay home. A message sent after
  // them arrives with nothing before it.
  demo1_->setOption("options.messages.send-composing-events", false);
  received.clear();
  state(gui::ChatComposing);
  state(gui::ChatNotComposing);
  text.text = "no states before me";
  demo1_->sendChatMessage("demo2@localhost", text);
  ASSERT_TRUE(waitFor([&] { return !received.empty(); }, 5000));
  EXPECT_EQ("no states before me", received.front().text);
  EXPECT_FALSE(typing());
}

}  // namespace
