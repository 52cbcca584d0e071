// Two real agents on run.sh's local server, as the client drives them: a
// 50 MB file sent with sendFile reaches demo2 as notifyFile, is accepted
// there with answerFile, its progress told to both, each naming demo1 as
// its sender, and arrives identical; a
// transfer cancelled by the receiver ends on both with a pop-up and no file
// under the final name.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/file_transfer/file_transfers.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/file_transfer/file_transfer_fixture.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace {

struct Told {
  std::vector<gui::FileSharingInfo> files;
  QStringList popups;
};

class TwoAgentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    ASSERT_TRUE(openLocalServer(srv_, 2))
        << "the local server did not start";
    demo1_ = make(1, &told1_);
    demo2_ = make(2, &told2_);
    ASSERT_TRUE(demo1_ && demo2_);
    ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo1_.get()));
    ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo2_.get()));
    // Both file links signed in, and demo1's sees demo2's (not only the
    // engine's resource of demo2, which takes no files).
    ASSERT_TRUE(waitFor(
        [&] {
          const QString link2 = demo2_->fileTransfers()->fullJid();
          return demo1_->fileTransfers()->isReady() && demo2_->fileTransfers()->isReady() &&
                 !link2.isEmpty() &&
                 demo1_->fileTransfers()->resourcesOf("demo2@localhost").contains(link2) &&
                 !demo1_->fileTransfers()->proxy().isEmpty();
        },
        20000));
    for (BridgeAgent* a : {demo1_.get(), demo2_.get()}) TellProgressOften(a->fileTransfers());
  }
  void TearDown() override {
    demo1_.reset();
    demo2_.reset();
    localServerScript(QString("ls_stop '%1'").arg(srv_));
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  std::unique_ptr<BridgeAgent> make(int n, Told* told) {
    auto a = localServerAgent(dir_.path() + QString("/home%1/.parlavo/parlavorc").arg(n),
                              dir_.path() + QString("/logs%1").arg(n));
    if (!a) return a;
    QObject::connect(
        a.get(), &AgentApi::notifyFile,
        [told](const QString&, const gui::FileSharingInfo& f) { told->files.push_back(f); });
    QObject::connect(a.get(), &AgentApi::showPopup,
                     [told](const QString& t, const QString&) { told->popups << t; });
    return a;
  }
  const gui::FileSharingInfo* offerAt2() const {
    for (const auto& f : told2_.files)
      if (f.status == FileTransfers::Offered) return &f;
    return nullptr;
  }
  static bool has(const Told& t, int status) {
    for (const auto& f : t.files)
      if (f.status == status) return true;
    return false;
  }

  QTemporaryDir dir_;
  QString srv_;
  Told told1_, told2_;
  std::unique_ptr<BridgeAgent> demo1_, demo2_;
};

TEST_F(TwoAgentFiles, SentAcceptedProgressShownAndIdentical) {
  const QString src = dir_.path() + "/report.bin";
  const QString dst = dir_.path() + "/home2/report.bin";
  ASSERT_TRUE(makeFile(src, 50 << 20, 5));
  demo1_->sendFile("demo2@localhost", src);
  ASSERT_TRUE(waitFor([&] { return offerAt2() != nullptr; }, 15000));
  gui::FileSharingInfo answer = *offerAt2();
  EXPECT_EQ("report.bin", answer.fileName);
  EXPECT_EQ(50 << 20, answer.size);
  EXPECT_EQ("demo1@localhost", answer.jid);
  EXPECT_EQ("Demo One", answer.extraText2) << "the contact list's name";
  // As the chat's history model answers: the chosen path, state 0.
  answer.fileName = dst;
  answer.status = 0;
  demo2_->answerFile(answer.jid, answer);
  ASSERT_TRUE(waitFor(
      [&] { return has(told1_, FileTransfers::Done) && has(told2_, FileTransfers::Done); }, 60000));
  EXPECT_EQ(sha256Of(src), sha256Of(dst));
  EXPECT_EQ(dst, told2_.files.back().fileName);
  EXPECT_EQ(told2_.files.back().size, told2_.files.back().done);
  EXPECT_EQ("demo2@localhost", told1_.files.back().jid);
  EXPECT_TRUE(has(told1_, FileTransfers::Running) && has(told2_, FileTransfers::Running));
  // Progress at both ends: records part-way, never going back.
  for (const Told* t : {&told1_, &told2_}) {
    qint64 before = 0;
    int between = 0;
    for (const auto& f : t->files) {
      EXPECT_GE(f.done, before);
      before = f.done;
      if (f.done > 0 && f.done < f.size) ++between;
    }
    EXPECT_GE(between, 2) << (t == &told1_ ? "demo1" : "demo2");
  }
  // Both sides name the sender: demo1's own account and name at demo1.
  EXPECT_EQ("demo1@localhost", told1_.files.back().extraText1);
  EXPECT_EQ("demo1", told1_.files.back().extraText2);
  EXPECT_EQ("demo1@localhost", told2_.files.back().extraText1);
  EXPECT_EQ("Demo One", told2_.files.back().extraText2);
  EXPECT_TRUE(told1_.popups.isEmpty() && told2_.popups.isEmpty())
      << told1_.popups.join('|').toStdString() << told2_.popups.join('|').toStdString();
}

TEST_F(TwoAgentFiles, CancelledByTheReceiverEndsOnBothWithWords) {
  const QString src = dir_.path() + "/big.bin";
  const QString dst = dir_.path() + "/home2/big.bin";
  ASSERT_TRUE(makeFile(src, 64 << 20, 6));
  demo1_->sendFile("demo2@localhost", src);
  ASSERT_TRUE(waitFor([&] { return offerAt2() != nullptr; }, 15000));
  gui::FileSharingInfo answer = *offerAt2();
  answer.fileName = dst;
  answer.status = 0;
  demo2_->answerFile(answer.jid, answer);
  ASSERT_TRUE(
      waitFor([&] { return !told2_.files.empty() && told2_.files.back().done > 0; }, 20000));
  answer.status = 2;
  demo2_->answerFile(answer.jid, answer);
  ASSERT_TRUE(waitFor(
      [&] {
        return has(told1_, FileTransfers::Cancelled) && has(told2_, FileTransfers::Cancelled) &&
               !told1_.popups.isEmpty() && !told2_.popups.isEmpty();
      },
      20000));
  EXPECT_TRUE(told1_.popups[0].contains("cancelled by demo2@localhost"))
      << told1_.popups[0].toStdString();
  EXPECT_FALSE(QFile::exists(dst));
  EXPECT_FALSE(has(told1_, FileTransfers::Done) || has(told2_, FileTransfers::Done));
}

}  // namespace
