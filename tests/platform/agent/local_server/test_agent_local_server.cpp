// run.sh's local server, as a new user gets it: scripts/local_server.sh
// sets up prosody with the two demo accounts and writes the first client's
// settings; the real agent with the engine's call manager signs in with
// them, shows the second demo account in its contact list and follows it
// (a slixmpp client) online, in a chat and to away. Wrong passwords, a
// server that is not there and one that goes away end in the client's own
// results, never in a wait without end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/support/bound_qprocess.h"

namespace {

QString source() { return qEnvironmentVariable("LC_SOURCE_DIR"); }
QString binary() { return qEnvironmentVariable("LC_BINARY_DIR"); }

// Runs shell text with the local-server functions loaded; answers its output.
QString serverScript(const QString& text, bool* ok) {
  QProcess p;
  p.start("bash", {"-c", "source '" + source() + "/scripts/local_server.sh' && " + text});
  p.waitForFinished(60000);
  *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!*ok) ADD_FAILURE() << text.toStdString() << ": " << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class LocalServer : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    home_ = dir_.path() + "/home-demo1";
    bool ok = false;
    // The test process is the server's client: if it ends without its
    // TearDown, the server's keeper stops the server.
    serverScript(QString("ls_setup '%1' && ls_open '%1' %3 && ls_client_home '%1' 1 '%2'")
                     .arg(srv_, home_)
                     .arg(QCoreApplication::applicationPid()),
                 &ok);
    ASSERT_TRUE(ok) << "the local server did not start";
    port_ = serverScript(QString("ls_port '%1'").arg(srv_), &ok);
    password2_ = serverScript(QString("ls_password '%1' 2").arg(srv_), &ok);
    ASSERT_FALSE(password2_.isEmpty());
  }

  void TearDown() override {
    agent_.reset();
    if (peer_.state() != QProcess::NotRunning) {
      peer_.closeWriteChannel();
      if (!peer_.waitForFinished(10000)) peer_.kill();
      peer_.waitForFinished(5000);
    }
    bool ok = false;
    serverScript(QString("ls_stop '%1'").arg(srv_), &ok);
    // Kept for a look when the test failed.
    if (HasFailure()) {
      dir_.setAutoRemove(false);
      std::fprintf(stderr, "kept %s\n", qPrintable(dir_.path()));
    }
  }

  void makeAgent() {
    const QString settings = home_ + "/.parlavo/parlavorc";
    const QString logs = dir_.path() + "/logs";
    agent_ = std::make_unique<BridgeAgent>(settings, [logs](EngineEvents* events) {
      QString error;
      auto port = openCallManagerPort(events, {binary() + "/bin"}, logs, &error);
      EXPECT_TRUE(port) << error.toStdString();
      return port;
    });
    agent_->setOption("log.path", logs);
    agent_->setOption("engine.log.level", "debug");
    ASSERT_TRUE(agent_->hasEngine());
  }

  // The stored login of the settings file, as the sign-in window reads it.
  gui::LoginInfo storedLogin() {
    gui::LoginList logins;
    QObject::connect(agent_.get(), &AgentApi::notifyAuthenticationResult,
                     [&](const gui::LoginList& l) { logins = l; });
    gui::OptionsHash table;
    agent_->getOptions(table);
    EXPECT_TRUE(waitFor([&] { return !logins.isEmpty(); }, 5000));
    return logins.value(0);
  }

  gui::LoginResult signIn(const QString& login, const QString& scrambled, int ms = 40000) {
    std::vector<gui::LoginResult> results;
    auto c = QObject::connect(agent_.get(), &AgentApi::notifyLoginResult,
                              [&](gui::LoginResult r) { results.push_back(r); });
    agent_->login(login, scrambled, true, false);
    const bool answered = waitFor([&] { return !results.empty(); }, ms);
    QObject::disconnect(c);
    EXPECT_TRUE(answered) << "no sign-in result within " << ms << " ms";
    return answered ? results[0] : gui::LoginResult(-1);
  }

  void startPeer() {
    peer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer_.start("/usr/bin/python3", {source() + "/tests/platform/agent/local_server/demo_peer.py",
                                     "demo2@localhost", password2_, port_, srv_ + "/ca.pem"});
    ASSERT_TRUE(peer_.waitForStarted(10000));
  }

  bool peerSaid(const QString& prefix, int ms) {
    return waitFor([&] {
      while (peer_.canReadLine()) peerLines_ << QString::fromUtf8(peer_.readLine()).trimmed();
      for (const QString& l : peerLines_)
        if (l.startsWith(prefix)) return true;
      return false;
    }, ms);
  }

  QTemporaryDir dir_;
  QString srv_, home_, port_, password2_;
  std::unique_ptr<BridgeAgent> agent_;
  BoundQProcess peer_;
  QStringList peerLines_;
};

TEST_F(LocalServer, FirstDemoAccountSeesTheSecondOnlineChatsAndFollowsItsStatus) {
  makeAgent();
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(login.login, "demo1@localhost");
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);

  gui::RosterStruct roster;
  QObject::connect(agent_.get(), &AgentApi::notifyRoster,
                   [&](QString, gui::RosterStruct r) { roster = r; });
  agent_->requestRoster();
  ASSERT_TRUE(waitFor([&] { return !roster.isEmpty(); }, 5000));
  EXPECT_EQ(roster[0].jid, "demo2@localhost");
  EXPECT_EQ(roster[0].name, "Demo Two");

  std::vector<std::pair<QString, int>> presence;
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateRoster,
                   [&](const QString&, const gui::RosterStruct& r) {
                     for (const gui::ContactInfo& c : r) presence.push_back({c.jid, c.status});
                   });
  std::vector<gui::ChatMessageInfo> messages;
  QObject::connect(agent_.get(), &AgentApi::notifyMessage,
                   [&](const QString&, const gui::ChatMessageInfo& m) { messages.push_back(m); });

  startPeer();
  ASSERT_TRUE(peerSaid("session_start", 20000));
  EXPECT_TRUE(peerLines_.filter("session_start").value(0).contains("demo1@localhost"))
      << "the shared roster group gives demo2 its partner too";
  QElapsedTimer online;
  online.start();
  ASSERT_TRUE(waitFor([&] { return !presence.empty() && presence.back().second == gui::StatusOnline; }, 3000))
      << "the second demo account online within 3 s";

  gui::ChatMessageInfo hello;
  hello.from = "demo1@localhost";
  hello.text = "hello demo two";
  hello.chatStatus = gui::ChatNotComposing;
  agent_->sendChatMessage("demo2@localhost", hello);
  ASSERT_TRUE(peerSaid("message demo1@localhost hello demo two", 10000));
  ASSERT_TRUE(waitFor([&] {
    for (const auto& m : messages)
      if (m.text == "echo: hello demo two" && m.from == "demo2@localhost") return true;
    return false;
  }, 10000));
  ASSERT_TRUE(waitFor([&] { return presence.back().second == gui::StatusAway; }, 5000))
      << "the peer's away status reaches the contact list";
}

TEST_F(LocalServer, WrongPasswordAndNoServerEndInTheirResults) {
  makeAgent();
  EXPECT_EQ(signIn("demo1@localhost", encodePassword("not the password", "demo1@localhost")),
            gui::LoginWrongCredentials);

  bool ok = false;
  serverScript(QString("ls_stop '%1'").arg(srv_), &ok);
  const gui::LoginResult r = signIn("demo1@localhost", encodePassword("whatever", "demo1@localhost"));
  EXPECT_TRUE(r == gui::LoginNoServerConnection || r == gui::LoginConnectionFailed) << r;
}

TEST_F(LocalServer, ServerGoingAwayAfterSignInIsReported) {
  makeAgent();
  agent_->setOption("connection.reconnect", false);
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  std::vector<gui::AccountStatus> statuses;
  QObject::connect(agent_.get(), &AgentApi::notifyStatusChanged,
                   [&](const QString&, gui::AccountStatus s) { statuses.push_back(s); });
  bool ok = false;
  serverScript(QString("ls_stop '%1'").arg(srv_), &ok);
  EXPECT_TRUE(waitFor([&] { return !statuses.empty() && statuses.back() == gui::StatusOffline; }, 40000))
      << "a lost server shows the user off-line";
}

}  // namespace
