// One's own name on run.sh's local server, with real agents: after demo1
// signs in, the contact list and profile windows learn its display name, and
// the messages it sends read as demo2 sees them ("Demo One"), not as the
// address's user part.
#include <QTemporaryDir>

#include "client/app/agent_loader.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/history/history_model.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_window.h"
#include "client/contacts/user_profile_window.h"
#include "tests/client/contacts/contacts_test_support.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace {

class OwnNameOnLocalServer : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    setenv("PARLAVO_AUDIO", "virtual", 1);
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    ASSERT_TRUE(openLocalServer(srv_, 2))
        << "the local server did not start";
    demo1_ = localServerAgent(dir_.path() + "/home1/.parlavo/parlavorc", dir_.path() + "/logs1");
    demo2_ = localServerAgent(dir_.path() + "/home2/.parlavo/parlavorc", dir_.path() + "/logs2");
    ASSERT_TRUE(demo1_ && demo2_);
    // The client's windows hear demo1, as in demo1's program.
    setAgentApi(demo1_.get());
  }
  void TearDown() override {
    ContactsTest::TearDown();
    setAgentApi(agent);
    demo1_.reset();
    demo2_.reset();
    localServerScript(QString("ls_stop '%1'").arg(srv_));
    if (HasFailure()) dir_.setAutoRemove(false);
  }

  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<BridgeAgent> demo1_, demo2_;
};

TEST_F(OwnNameOnLocalServer, OwnMessagesCarryTheNameThePeerSees) {
  auto* roster = qobject_cast<RosterWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Roster));
  ASSERT_NE(roster, nullptr);
  roster->setShowDelayMs(60000);
  ASSERT_NE(WindowsController::instance()->getWindow(WindowsController::UserProfile), nullptr);

  // What demo2 calls demo1: its contact list's name for it.
  QString peerName;
  QObject::connect(demo2_.get(), &AgentApi::notifyRoster,
                   [&](const QString&, const gui::RosterStruct& list) {
                     for (const gui::ContactInfo& c : list)
                       if (c.jid == "demo1@localhost") peerName = c.name;
                   });
  std::vector<gui::ChatMessageInfo> atPeer, own;
  QObject::connect(demo2_.get(), &AgentApi::notifyMessage,
                   [&](const QString& jid, const gui::ChatMessageInfo& m) {
                     if (jid == "demo1@localhost" && !m.text.isEmpty()) atPeer.push_back(m);
                   });
  QObject::connect(demo1_.get(), &AgentApi::notifyMessage,
                   [&](const QString& jid, const gui::ChatMessageInfo& m) {
                     if (jid == "demo2@localhost" && !m.text.isEmpty()) own.push_back(m);
                   });
  ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo2_.get()));
  ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo1_.get()));
  demo2_->requestRoster();
  // As the sign-in window does on success.
  demo1_->requestRoster();
  ASSERT_TRUE(waitFor([&] { return !peerName.isEmpty(); }, 10000)) << "demo2 never listed demo1";
  EXPECT_EQ(peerName, "Demo One");

  MetaInformation* meta = MetaInformation::instance();
  ASSERT_TRUE(waitFor([&] { return meta->getFullName() == peerName; }, 10000))
      << "demo1's own name stayed " << meta->getFullName().toStdString();
  EXPECT_EQ(meta->getAccount(), "demo1@localhost");

  // The chat panel's send, as the scene calls it.
  Proxy::instance()->sendMessage("demo2@localhost", "hello");
  ASSERT_TRUE(waitFor([&] { return !own.empty() && !atPeer.empty(); }, 10000));
  EXPECT_EQ(own[0].senderName, peerName) << "the own chat shows the message under another name";
  EXPECT_EQ(atPeer[0].senderName, peerName);

  // demo1's transcript of the chat shows it so.
  HistoryModel transcript("demo2@localhost", nullptr);
  transcript.insertMessage(own[0]);
  EXPECT_TRUE(transcript.getHistoryText().contains("] Demo One:"))
      << transcript.getHistoryText().toStdString();
  EXPECT_FALSE(transcript.getHistoryText().contains("demo1"));
}

}  // namespace
