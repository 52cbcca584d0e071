// The stand-in agent's answers: options, skins, updates, connection
// settings, the hardware wizard at first start, and honest failures for
// what needs the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/agent/standin_agent.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {

// Drives a StandInAgent over a settings file in a temporary folder and listens to its AgentApi
// signals. Answers arrive through the event loop, so a test connects its listeners first, then
// sends requests, and looks at the signals' results after settle(). getOptions is different: it
// fills the caller's table before it returns. A second agent on the same path plays the next start
// and shows what was really stored. The damage and wizard tests build their own agents because
// they need a prepared file or several starts.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // The temporary folder is new and empty, so a fixture test begins without a settings file.
    file_ = dir_.path() + "/parlavorc";
    agent_ = std::make_unique<StandInAgent>(file_);
  }
  // Declared before agent_ and so destroyed after it: the folder outlives the agent that keeps its
  // file there.
  QTemporaryDir dir_;
  QString file_;
  std::unique_ptr<StandInAgent> agent_;
};

// An unknown key is answered too, with an invalid value, so a caller waiting for a reply is not
// left hanging. Both answers come in the order of the requests.
TEST_F(StandIn, RequestOptionAnswersAfterReturning) {
  std::vector<std::pair<QString, QVariant>> heard;
  QObject::connect(agent_.get(), &AgentApi::optionChanged,
                   [&](const QString& k, const QVariant& v) { heard.push_back({k, v}); });
  agent_->requestOption("agent.version");
  agent_->requestOption("no.such.key");
  EXPECT_TRUE(heard.empty()) << "an answer inside the request would be missed";
  settle();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].second, QVariant("7.0.0"));
  EXPECT_FALSE(heard[1].second.isValid());
}

TEST_F(StandIn, OptionsPersistAndAreReported) {
  std::vector<QString> heard;
  QObject::connect(agent_.get(), &AgentApi::optionChanged,
                   [&](const QString& k, const QVariant&) { heard.push_back(k); });
  agent_->setOptions({{"options.ui.roster.opacity", 40}, {"gui.language", "Deutsch"}});
  agent_->setOption("options.ui.chat.direction", false);
  settle();
  // Two keys from setOptions and one from setOption: a signal comes for each key, not for each
  // call. The order is left open.
  EXPECT_EQ(heard.size(), 3u);

  // The first agent is still alive, so the values must have reached the file without waiting for
  // its destructor.
  StandInAgent restarted(file_);
  // The keys name what is wanted, and getOptions writes the values into the same table. A key it
  // does not know keeps its invalid value.
  gui::OptionsHash table{{"options.ui.roster.opacity", QVariant()},
                         {"gui.language", QVariant()},
                         {"options.ui.chat.direction", QVariant()},
                         {"unknown.key", QVariant()}};
  restarted.getOptions(table);
  EXPECT_EQ(table.value("options.ui.roster.opacity").toInt(), 40);
  EXPECT_EQ(table.value("gui.language"), QVariant("Deutsch"));
  EXPECT_EQ(table.value("options.ui.chat.direction").toBool(), false);
  EXPECT_FALSE(table.value("unknown.key").isValid());
}

// Adds two presets, removes one by name in a second call, and reads back what is left. The removal
// takes the second member of the argument.
TEST_F(StandIn, StatusPresetsComeBackUnderTheirPrefix) {
  gui::StatusPreset lunch{"Lunch", "away", "back at two"};
  gui::StatusPreset call{"Call", "dnd", "on a call"};
  QVariantHash added{{"Lunch", QVariant::fromValue(lunch)}, {"Call", QVariant::fromValue(call)}};
  agent_->applyStatusPresets({added, QStringList(), QStringList{"Lunch"}});
  agent_->applyStatusPresets({QVariantHash(), QStringList{"Call"}, QStringList()});

  // One entry with the bare prefix asks for the whole group: the agent adds the presets' own keys
  // to the table, and the loop below finds them by their endings.
  gui::OptionsHash table{{"options.status.presets", QVariant()}};
  agent_->getOptions(table);
  QStringList names;
  QString statusKey;
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    if (it.key().endsWith(".key")) {
      names << it.value().toString();
      // Swaps the ending to reach the same preset's status: "p.0.key" has 7 characters, left(3)
      // gives "p.0", and the result is "p.0.status".
      statusKey = it.key().left(it.key().size() - 4) + ".status";
    }
  }
  EXPECT_EQ(names, QStringList{"Lunch"});
  // statusKey belongs to Lunch because the check above allows no other name.
  EXPECT_EQ(table.value(statusKey), QVariant("away"));
}

TEST_F(StandIn, StartUpAnnouncesSkinsAndStoredLoginsOnce) {
  int logins = 0, skins = 0, lists = 0;
  QObject::connect(agent_.get(), &AgentApi::notifyAuthenticationResult, [&] { ++logins; });
  QObject::connect(agent_.get(), &AgentApi::setSkin, [&](gui::OptionsHash) { ++skins; });
  QObject::connect(agent_.get(), &AgentApi::setSkinList, [&] { ++lists; });
  gui::OptionsHash table;
  agent_->getOptions(table);
  // The repeated call must not announce anything a second time; the counts below stay at 1.
  agent_->getOptions(table);
  EXPECT_EQ(logins, 0) << "announcements wait for the event loop";
  settle();
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(skins, 1);
  EXPECT_EQ(lists, 1);
}

// A damaged settings file at start: the user is told once, after the
// windows exist, where the damaged file was kept; what could be read is in
// use, and it is no first start.
TEST(StandInDamage, ADamagedSettingsFileIsNamedToTheUserAtStart) {
  app();
  QTemporaryDir dir;
  const QString file = dir.path() + "/parlavorc";
  // QJsonObject keeps its keys sorted, so the logins come before the options, and
  // connection.domain is the first option. Both lie ahead of the cut.
  const QByteArray whole = QJsonDocument(QJsonObject{
      {"logins", QJsonArray{QJsonObject{{"login", "alice@example.org"}, {"password", "00a1"}}}},
      {"options", QJsonObject{{"connection.domain", "xmpp.example.org"}, {"log.path", 42},
                              {"run.wizard", false}, {"gui.language", "Deutsch"}}}}).toJson();
  {
    // The block closes the file, so the shortened text is on disk before the first agent reads it.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Five characters of the key are kept, so the text ends in the middle of a name, at "gui. with
    // its opening quote.
    out.write(whole.left(whole.indexOf("\"gui.language\"") + 5));  // cut short
  }
  // The first start finds the damage and mends the file; the second must find it sound, keep quiet
  // and still have the recovered values.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    StandInAgent agent(file);
    QStringList popups;
    int wizards = 0;
    gui::LoginList logins;
    QObject::connect(&agent, &AgentApi::showPopup, [&](const QString& text, const QString&) { popups << text; });
    QObject::connect(&agent, &AgentApi::startWizard, [&] { ++wizards; });
    QObject::connect(&agent, &AgentApi::notifyAuthenticationResult, [&](const gui::LoginList& l) { logins = l; });
    gui::OptionsHash table{{"connection.domain", QVariant()}, {"log.path", QVariant()}};
    agent.getOptions(table);
    // Asks twice so that a message tied to each call would show up as two popups.
    agent.getOptions(table);
    EXPECT_TRUE(popups.isEmpty()) << "told once the windows exist";
    settle();
    if (start == 0) {
      // Asserted, because popups[0] is read next.
      ASSERT_EQ(popups.size(), 1);
      EXPECT_TRUE(popups[0].contains(file + ".bad-1")) << popups[0].toStdString();
    } else {
      EXPECT_TRUE(popups.isEmpty()) << "the mended file is sound";
    }
    // The table was filled by getOptions, before settle() ran.
    EXPECT_EQ(table.value("connection.domain").toString(), "xmpp.example.org");
    EXPECT_EQ(table.value("log.path").toString(), QDir::homePath() + "/.parlavo/logs") << "42 is no folder";
    // Taking the number as a path would create a folder of that name in the working directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("42")));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].password, "00a1");
    // The file exists, though damaged, so this does not count as a first start.
    EXPECT_EQ(wizards, 0);
  }
  EXPECT_TRUE(QFile::exists(file + ".bad-1"));
  // A second copy would mean that the file was still damaged at the second start.
  EXPECT_FALSE(QFile::exists(file + ".bad-2"));
}

TEST_F(StandIn, EngineRequestsReportFailure) {
  // These variables start with values other than the expected ones, so a request that is not
  // answered fails its check.
  gui::LoginResult login = gui::LoginSuccess;
  gui::CallCloseStatus closed = gui::CallClosedByPeer;
  QString closedJid;
  bool created = true, started = true, profileSaved = true;
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::notifyLoginResult, [&](gui::LoginResult r) { login = r; });
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString& jid, gui::CallCloseStatus s) { closedJid = jid; closed = s; });
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool ok, QString, QString) { created = ok; });
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceStarted,
                   [&](bool ok, const QString&, const QString&) { started = ok; });
  QObject::connect(agent_.get(), &AgentApi::notifySetUserInfoResult,
                   [&](const QString&, bool ok) { profileSaved = ok; });
  QObject::connect(agent_.get(), &AgentApi::showPopup,
                   [&](const QString&, const QString& type) { popups << type; });

  agent_->login("alice@example.org", "0000", true, false);
  gui::ContactInfo bob;
  bob.jid = "bob@example.org";
  // The first argument is the user's own account; the closing signal must name the other side,
  // bob.
  agent_->startCall("alice@example.org", bob);
  agent_->createConference("", gui::ConferenceInfo());
  agent_->startConference("", gui::ConferenceInfo());
  agent_->setUserInfo("alice@example.org", gui::UserInfo());
  agent_->requestRoster();
  gui::ChatMessageInfo text;
  text.text = "hi";
  agent_->sendChatMessage("bob@example.org", text);
  agent_->sendChatMessage("bob@example.org", gui::ChatMessageInfo());  // chat state only
  settle();

  EXPECT_EQ(login, gui::LoginConnectionFailed);
  EXPECT_EQ(closed, gui::CallUnknownError);
  EXPECT_EQ(closedJid, "bob@example.org");
  EXPECT_FALSE(created);
  EXPECT_FALSE(started);
  EXPECT_FALSE(profileSaved);
  // Exactly two popups for the whole series: the message without text adds none, and a failure
  // that has its own signal need not raise a popup as well.
  EXPECT_EQ(popups, (QStringList{"Error", "Error"}));
}

TEST_F(StandIn, ConnectionSettingsRoundTrip) {
  std::vector<std::pair<gui::ConnectionSettingsInfo, bool>> answers;
  QObject::connect(agent_.get(), &AgentApi::notifyConnectionSettings,
                   [&](const gui::ConnectionSettingsInfo& s, bool ok) { answers.push_back({s, ok}); });
  // Asked before the new settings are sent, with no event loop run in between, so the two answers
  // show the state before and after.
  agent_->requestConnectionSettings();
  gui::ConnectionSettingsInfo s;
  s.server = "xmpp.example.org";
  s.serverPort = 5223;
  s.proxy = "proxy.lan";
  s.proxyPort = 8080;
  s.proxyLogin = "me";
  s.proxyPassword = "0042";
  s.cookies = false;
  agent_->setConnectionSettings(s);
  settle();
  ASSERT_EQ(answers.size(), 2u);
  // The flag tells the answers apart: false for a request, true after settings were stored.
  EXPECT_FALSE(answers[0].second) << "the answer to a request keeps the window open";
  // Still the default, although 8080 had been set by the time the answer was delivered: the values
  // are taken when the request is made.
  EXPECT_EQ(answers[0].first.proxyPort, 3128);
  EXPECT_TRUE(answers[1].second);
  EXPECT_EQ(answers[1].first.server, "xmpp.example.org");
  EXPECT_EQ(answers[1].first.serverPort, 5223);
  EXPECT_EQ(answers[1].first.proxyPassword, "0042");
  EXPECT_FALSE(answers[1].first.cookies);

  StandInAgent restarted(file_);
  // The fields are stored as ordinary options: server under connection.domain, proxyPort under
  // connection.proxy.server.port.
  gui::OptionsHash table{{"connection.domain", QVariant()}, {"connection.proxy.server.port", QVariant()}};
  restarted.getOptions(table);
  EXPECT_EQ(table.value("connection.domain"), QVariant("xmpp.example.org"));
  EXPECT_EQ(table.value("connection.proxy.server.port").toInt(), 8080);
}

TEST_F(StandIn, UpdateInfoOffersNothingNewer) {
  gui::UpdateInfo info;
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateInfo,
                   [&](const gui::UpdateInfo& i) { info = i; });
  agent_->checkForUpdates();
  settle();
  // The same version the agent reports for itself under agent.version, so there is nothing to
  // update to.
  EXPECT_EQ(info.version, "7.0.0");
}

}  // namespace

// The hardware wizard: asked for at the first start (no settings file) and at
// every start while "run.wizard" is 1, once per start; finishing it stores
// false, so the next start goes without it.
TEST(StandInWizard, StartsAtFirstStartUntilFinished) {
  // Each row gets its own folder and goes through two starts. The first must ask for the wizard as
  // often as the row says; the second must add nothing, either because the wizard was finished or
  // because it was not wanted.
  app();
  struct {
    const char* what;
    bool haveFile;
    QVariant stored;  // invalid: not in the file
    // Expected count after the first start, and again after both.
    int starts;
  } const rows[] = {
      {"first start", false, QVariant(), 1},
      {"stored 1", true, 1, 1},
      {"stored true", true, true, 1},
      {"stored \"1\"", true, QString("1"), 1},
      {"stored 0", true, 0, 0},
      {"stored false", true, false, 0},
      {"stored 2", true, 2, 0},
      {"stored \"yes\"", true, QString("yes"), 0},
      {"a file without the key", true, QVariant(), 0},
  };
  for (const auto& row : rows) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/parlavorc";
    if (row.haveFile) {
      QJsonObject options{{"gui.language", "English"}};
      // fromVariant keeps number, bool and text apart in the file, which is what the rows compare:
      // 1, true and "1" start the wizard, 2 and "yes" do not. Without a stored value the key is
      // left out, and the file alone rules out a first start.
      if (row.stored.isValid()) options.insert("run.wizard", QJsonValue::fromVariant(row.stored));
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(QJsonDocument(QJsonObject{{"options", options}}).toJson());
    }
    // Not reset between the two starts, so a wizard that came back would raise it above the row's
    // number.
    int starts = 0;
    {
      // The scope ends this agent before the next start opens the same file.
      StandInAgent agent(file);
      QObject::connect(&agent, &AgentApi::startWizard, [&] { ++starts; });
      gui::OptionsHash table;
      agent.getOptions(table);
      agent.getOptions(table);
      EXPECT_EQ(starts, 0) << row.what << ": the windows are not built yet";
      settle();
      EXPECT_EQ(starts, row.starts) << row.what;
      // Called only where the wizard ran; this is what turns the stored value to false.
      if (starts) agent.wizardFinished();
      settle();
    }
    // The next start.
    StandInAgent again(file);
    QObject::connect(&again, &AgentApi::startWizard, [&] { ++starts; });
    gui::OptionsHash table;
    again.getOptions(table);
    settle();
    EXPECT_EQ(starts, row.starts) << row.what << ": started again after it was finished";
  }
}
