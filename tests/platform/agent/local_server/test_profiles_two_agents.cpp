// Two real agents on run.sh's local server: each demo account starts with
// a card of its display name; demo1 saves its profile from
// "My profile" (a vcard-temp card on the server); after both agents start
// again, demo2 reads every field and the picture, and demo1's own record
// gives the signed-in user's name. A picture over 10 MB is refused with a
// message and never sent.
#include <gtest/gtest.h>

#include <cstdio>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

#include "client/app/agent_loader.h"
#include "client/contacts/meta_information.h"
#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace {

class TwoAgentProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    ASSERT_TRUE(openLocalServer(srv_, 2))
        << "the local server did not start";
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
  void startBoth() {
    demo1_ = makeAgent(1);
    demo2_ = makeAgent(2);
    ASSERT_TRUE(demo1_ && demo2_);
    ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo1_.get()));
    ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo2_.get()));
  }
  // The store's answer to setUserInfo, and the pop-ups on the way.
  bool store(const gui::UserInfo& info, QStringList* popups) {
    std::vector<std::pair<QString, bool>> answers;
    auto a = QObject::connect(demo1_.get(), &AgentApi::notifySetUserInfoResult,
                              [&](const QString& jid, bool ok) { answers.emplace_back(jid, ok); });
    auto b = QObject::connect(demo1_.get(), &AgentApi::showPopup,
                              [&](const QString& text, const QString&) { *popups << text; });
    demo1_->setUserInfo("demo1@localhost", info);
    const bool answered = waitFor([&] { return !answers.empty(); }, 10000);
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_TRUE(answered) << "no answer to the store";
    if (!answered) return false;
    EXPECT_EQ("demo1@localhost", answers[0].first);
    return answers[0].second;
  }
  gui::UserInfo read(BridgeAgent* agent, const QString& jid) {
    std::vector<gui::UserInfo> answers;
    auto c = QObject::connect(agent, &AgentApi::notifyGetUserInfoResult,
                              [&](const QString& j, const gui::UserInfo& i) {
                                if (j == jid) answers.push_back(i);
                              });
    agent->requestUserInfo(jid);
    EXPECT_TRUE(waitFor([&] { return !answers.empty(); }, 10000))
        << "no profile of " << jid.toStdString();
    QObject::disconnect(c);
    return answers.empty() ? gui::UserInfo() : answers[0];
  }

  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<BridgeAgent> demo1_, demo2_;
};

TEST_F(TwoAgentProfiles, SavedProfileIsReadByTheContactAfterBothStartAgain) {
  ASSERT_NO_FATAL_FAILURE(startBoth());

  // Before anybody saved one, each demo account has the card the local
  // server made: its display name, no picture; demo1's own record names it.
  const gui::UserInfo made = read(demo2_.get(), "demo1@localhost");
  EXPECT_EQ("Demo One", made.fullName);
  EXPECT_EQ("Demo One", made.nick);
  EXPECT_TRUE(made.photo.isEmpty());
  MetaInformation::instance()->setAccount("demo1@localhost");
  MetaInformation::instance()->setUserInfo(read(demo1_.get(), "demo1@localhost"));
  EXPECT_EQ("Demo One", MetaInformation::instance()->getFullName());
  EXPECT_EQ("Demo One", MetaInformation::instance()->getNickName());

  // A picture as the profile window stores it (at most 512 x 512, PNG).
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(200, 40, 90));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));

  gui::UserInfo mine;
  mine.fullName = "Demo One";
  mine.givenName = "Demo";
  mine.familyName = "One & <Co>";
  mine.nick = "d1";
  mine.email = "demo1@mail.example";
  mine.birthday = QDate(1980, 12, 7);
  mine.city = "Tallinn";
  mine.orgName = "Parlavo";
  mine.description = "line one\nline two";
  mine.photo = png;
  QStringList popups;
  ASSERT_TRUE(store(mine, &popups)) << popups.join("; ").toStdString();
  EXPECT_TRUE(popups.isEmpty()) << popups.join("; ").toStdString();

  // Over the limit: refused here with a message, the stored one kept.
  gui::UserInfo huge = mine;
  huge.photo = QByteArray(BridgeAgent::kMaxProfilePhoto + 1, 'x');
  popups.clear();
  EXPECT_FALSE(store(huge, &popups));
  ASSERT_EQ(1, popups.size());
  EXPECT_EQ("The picture is too large to save: at most 10 MB.", popups[0]);

  // Both programs end and start again, the server's set-up run again as
  // run.sh runs it; the server kept the saved card.
  demo1_.reset();
  demo2_.reset();
  ASSERT_TRUE(localServerScript(QString("ls_setup '%1' && ls_stop '%1' && ls_open '%1' %2")
                                    .arg(srv_)
                                    .arg(QCoreApplication::applicationPid())));
  ASSERT_NO_FATAL_FAILURE(startBoth());

  const gui::UserInfo seen = read(demo2_.get(), "demo1@localhost");
  EXPECT_EQ(mine.fullName, seen.fullName);
  EXPECT_EQ(mine.givenName, seen.givenName);
  EXPECT_EQ(mine.familyName, seen.familyName);
  EXPECT_EQ(mine.nick, seen.nick);
  EXPECT_EQ(mine.email, seen.email);
  EXPECT_EQ(mine.birthday, seen.birthday);
  EXPECT_EQ(mine.city, seen.city);
  EXPECT_EQ(mine.orgName, seen.orgName);
  EXPECT_EQ(mine.description, seen.description);
  EXPECT_EQ(png, seen.photo) << "the picture came back with " << seen.photo.size() << " bytes";

  // demo1's own record names the signed-in user, as its contacts see it.
  MetaInformation::instance()->setAccount("demo1@localhost");
  MetaInformation::instance()->setUserInfo(read(demo1_.get(), "demo1@localhost"));
  EXPECT_EQ("Demo One", MetaInformation::instance()->getFullName());
  EXPECT_EQ("d1", MetaInformation::instance()->getNickName());

  // demo2 never stored a card: it reads as the one the server made.
  const gui::UserInfo other = read(demo1_.get(), "demo2@localhost");
  EXPECT_EQ("Demo Two", other.fullName);
  EXPECT_TRUE(other.givenName.isEmpty());
  EXPECT_TRUE(other.photo.isEmpty());
  EXPECT_EQ("Demo Two", other.nick);
}

}  // namespace

namespace {

// A picture larger than a server takes in one stanza goes as a smaller JPEG,
// and the connection stays; bytes that are no picture are refused with a
// message.
TEST_F(TwoAgentProfiles, LargePicturesAreMadeToFitTheServer) {
  ASSERT_NO_FATAL_FAILURE(startBoth());
  // Noise does not compress: about 750 KB as PNG.
  QImage noise(512, 512, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.setPixel(x, y, seed >> 8);
    }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(noise.save(&buffer, "PNG"));
  ASSERT_GT(png.size(), 400 * 1024);
  gui::UserInfo big;
  big.fullName = "Big Picture";
  big.photo = png;
  QStringList popups;
  QObject::connect(demo1_.get(), &AgentApi::showPopup,
                   [&](const QString& t, const QString&) { popups << t; });
  ASSERT_TRUE(store(big, &popups)) << popups.join("; ").toStdString();
  const gui::UserInfo seen = read(demo2_.get(), "demo1@localhost");
  EXPECT_EQ("Big Picture", seen.fullName);
  EXPECT_LE(seen.photo.size(), BridgeAgent::kServerCardPhoto);
  QImage shown;
  ASSERT_TRUE(shown.loadFromData(seen.photo, "JPEG"));
  EXPECT_EQ(shown.width(), shown.height());
  std::printf("a %d-byte PNG went as a %d-byte JPEG of %d x %d\n", png.size(), seen.photo.size(),
              shown.width(), shown.height());

  gui::UserInfo junk;
  junk.photo = QByteArray(300 * 1024, 'j');
  QStringList refused;
  EXPECT_FALSE(store(junk, &refused));
  EXPECT_EQ(
      QStringList{
          "The picture could not be saved: it is not an image that can be made small enough."},
      refused);
  // Nothing else was said: the connection stayed.
  EXPECT_EQ(refused, popups);
}

}  // namespace
