// The agent's conferences on run.sh's local server with its conference
// service: the agent signed in as demo1 creates, lists, and is refused
// where demo1 is not the creator, with the service's text; demo2 (the
// engine's call manager alone) hears the invitation. Without the service
// every request ends within two seconds with its text.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"
#include "tests/components/call_manager/cm_harness.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {

QString source() { return qEnvironmentVariable("LC_SOURCE_DIR"); }
QString binary() { return qEnvironmentVariable("LC_BINARY_DIR"); }

// Runs `text` in bash after sourcing the server script; the && keeps it from running if sourcing
// fails. A failure is recorded with the script's error output here and also reported in `ok`,
// which must not be null. The result is standard output without surrounding white space, so a
// printed port or password can be used directly.
QString serverScript(const QString& text, bool* ok) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LS_CONFD", CONFD);
  p.setProcessEnvironment(env);
  p.start("bash", {"-c", "source '" + source() + "/scripts/local_server.sh' && " + text});
  p.waitForFinished(60000);
  *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!*ok) ADD_FAILURE() << text.toStdString() << ": " << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A conference that starts in five minutes and lasts an hour. The address is set before the
// password because encodePassword takes it as the key: changing `jid` afterwards would leave a
// password that no longer reads back.
gui::ConferenceInfo plan(const QString& id, const QStringList& participants) {
  gui::ConferenceInfo c;
  c.jid = id + "@localhost";  // as the client makes it; the room is id@conference.localhost
  // The markup in the topic must come back unchanged; the list test compares it with what the
  // service returns.
  c.topic = "Budget <b>review</b>";
  c.start = QDateTime::currentDateTime().addSecs(300);
  c.stop = c.start.addSecs(3600);
  c.participants = participants;
  c.password = encodePassword("agnt4711", c.jid);
  c.videoQualityMode = 3;
  return c;
}

// Each test gets its own server, client home and agent in a temporary directory. SetUp doesn't
// sign in, so a test can change the server first, as the one without the service does.
class AgentConferences : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    home_ = dir_.path() + "/home-demo1";
    bool ok = false;
    // The two-argument arg() fills %1 and %2 in one pass, which leaves %3 as the lowest marker for
    // the process id.
    serverScript(QString("ls_setup '%1' && ls_open '%1' %3 && ls_client_home '%1' 1 '%2'")
                     .arg(srv_, home_)
                     .arg(QCoreApplication::applicationPid()),
                 &ok);
    ASSERT_TRUE(ok) << "the local server did not start";
    port_ = serverScript(QString("ls_port '%1'").arg(srv_), &ok).toUShort();
    const QString logs = dir_.path() + "/logs";
    // `logs` is captured by value because the lambda is handed to the agent. Inside it a failure
    // can only be an EXPECT: gtest's ASSERT returns without a value, and this lambda has to return
    // the port.
    agent_ = std::make_unique<BridgeAgent>(home_ + "/.parlavo/parlavorc", [logs](EngineEvents* events) {
      QString error;
      auto port = openCallManagerPort(events, {binary() + "/bin"}, logs, &error);
      EXPECT_TRUE(port) << error.toStdString();
      return port;
    });
    agent_->setOption("log.path", logs);
    ASSERT_TRUE(agent_->hasEngine());
    // Refusals that have no result signal of their own show up only here. The tests wait for exact
    // counts, so an unexpected popup makes them fail too.
    QObject::connect(agent_.get(), &AgentApi::showPopup, [this](const QString& text, const QString&) { popups_ << text; });
  }
  void TearDown() override {
    agent_.reset();
    // Null when the test never called signInOther, which delete accepts. The call manager has to
    // go here, while `otherEvents_`, whose address it was given, still exists.
    delete other_;
    bool ok = false;
    serverScript(QString("ls_stop '%1'").arg(srv_), &ok);
    // After a failure the directory stays, with the logs and the server's files, for looking into
    // the cause.
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  // Signs in with the first login the agent itself reports, so no password is written in the test.
  // The handler is connected before getOptions, so a result emitted during that call is not
  // missed. This has to succeed before any request to the service, hence the callers'
  // ASSERT_NO_FATAL_FAILURE: a failed ASSERT in here leaves only this method.
  void signIn() {
    gui::LoginList logins;
    QObject::connect(agent_.get(), &AgentApi::notifyAuthenticationResult, [&](const gui::LoginList& l) { logins = l; });
    gui::OptionsHash table;
    agent_->getOptions(table);
    ASSERT_TRUE(waitFor([&] { return !logins.isEmpty(); }, 5000));
    std::vector<gui::LoginResult> results;
    QObject::connect(agent_.get(), &AgentApi::notifyLoginResult, [&](gui::LoginResult r) { results.push_back(r); });
    agent_->login(logins[0].login, logins[0].password, true, false);
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }, 40000));
    ASSERT_EQ(gui::LoginResult(0), results[0]);
  }
  // demo2 on the call manager alone, seeing the service online.
  void signInOther() {
    bool ok;
    const std::string pw = serverScript(QString("ls_password '%1' 2").arg(srv_), &ok).toStdString();
    other_ = Tandemo::CreateNorvanCallManager(&otherEvents_, 0, qPrintable(dir_.path() + "/demo2/cm.log"));
    ASSERT_TRUE(other_);
    // The server's own CA file and the loopback address are set before Login, so that they are in
    // place when the connection is made.
    other_->SetOption("transport.tls.caFile", 0, qPrintable(srv_ + "/ca.pem"));
    other_->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
    other_->Login(cm_test::XmppParams("demo2", pw, port_), "");
    ASSERT_TRUE(otherEvents_.Wait("LoggedIn")) << otherEvents_.All();
    ASSERT_TRUE(cm_test::WaitUntil([&] {
      char s[64] = {};
      return other_->GetPeerStatus("conference@localhost", s, sizeof s) == 0 && std::string(s) == "online";
    }));
  }
  // Sends a request as demo2 in the service's JSON form, bypassing the agent. It needs signInOther
  // first, since `other_` is null until then.
  void otherSends(const QJsonObject& request) {
    const QByteArray data = QJsonDocument(request).toJson(QJsonDocument::Compact);
    ASSERT_EQ(0, other_->SendData("conference@localhost", "parlavo.conference", data.constData(), data.size()));
  }

  QTemporaryDir dir_;
  QString srv_, home_;
  quint16 port_ = 0;
  std::unique_ptr<BridgeAgent> agent_;
  QStringList popups_;
  cm_test::Recorder otherEvents_;
  Tandemo::tiCallManager* other_ = nullptr;
};

// demo2 signs in before anything is created, so that it is online for the notice. The handlers
// append to vectors, and each wait is for the next length, which ties an answer to the request
// just made.
TEST_F(AgentConferences, CreateListAndRefusalsWithTheServicesText) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  ASSERT_NO_FATAL_FAILURE(signInOther());
  std::vector<std::tuple<bool, QString, QString>> created;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool ok, QString jid, QString text) { created.emplace_back(ok, jid, text); });
  const gui::ConferenceInfo mine = plan("123456789", {"demo2@localhost"});
  agent_->createConference(QString(), mine);
  ASSERT_TRUE(waitFor([&] { return !created.empty(); }, 5000));
  EXPECT_EQ(std::make_tuple(true, QString("123456789@localhost"), QString()), created[0]);
  // A notice (not an answer: demo2 asked nothing yet) from the service.
  EXPECT_TRUE(otherEvents_.Wait("CustomData conference@localhost\\S* parlavo.conference \\d+ \\{\"conference\".*"))
      << otherEvents_.All();

  // The same id again: the service's refusal names the ID.
  agent_->createConference(QString(), mine);
  ASSERT_TRUE(waitFor([&] { return created.size() == 2; }, 5000));
  EXPECT_FALSE(std::get<0>(created[1]));
  EXPECT_TRUE(std::get<2>(created[1]).contains("ID")) << std::get<2>(created[1]).toStdString();

  // demo2's conference with demo1 invited: demo1's agent hears of it and
  // may not change or remove it.
  std::vector<gui::ConferenceInfo> incoming;
  QObject::connect(agent_.get(), &AgentApi::notifyIncomingConference,
                   [&](const gui::ConferenceInfo& c, const gui::ContactInfo&) { incoming.push_back(c); });
  // JSON numbers are doubles; 1.8e12 is far below 2^53, so both times are held exactly. The
  // request names no creator, yet the invitation must show demo2 as the one.
  otherSends({{"op", "create"},
              {"seq", 1},
              {"conference", QJsonObject{{"id", "987654321"}, {"topic", "Theirs"}, {"start", 1.8e12},
                                         {"stop", 1.8e12 + 600000}, {"participants", QJsonArray{"demo1@localhost"}}}}});
  ASSERT_TRUE(waitFor([&] { return !incoming.empty(); }, 10000));
  EXPECT_EQ("Theirs", incoming[0].topic);
  EXPECT_EQ("demo2@localhost", incoming[0].creatorJid);
  std::vector<bool> updated;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceUpdated,
                   [&](bool ok, QString, gui::ConferenceInfo) { updated.push_back(ok); });
  gui::ConferenceInfo theirs = incoming[0];
  theirs.topic = "Taken over";
  agent_->updateConference(theirs);
  ASSERT_TRUE(waitFor([&] { return !updated.empty(); }, 5000));
  EXPECT_FALSE(updated[0]);
  agent_->removeConference(QString(), theirs.jid);
  // One popup comes from the refused update and one from the refused removal. The refused second
  // creation gave its text through notifyConferenceCreated instead; a popup from it would break
  // the count or the check of the wording.
  ASSERT_TRUE(waitFor([&] { return popups_.size() == 2; }, 5000)) << popups_.join("|").toStdString();
  for (const QString& p : popups_) EXPECT_TRUE(p.startsWith("Only the creator")) << p.toStdString();

  // The list: both, as the service keeps them.
  gui::ConferenceInfoList listed;
  bool answered = false;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceList, [&](const gui::ConferenceInfoList& l) {
    listed = l;
    answered = true;
  });
  agent_->requestConferenceList();
  ASSERT_TRUE(waitFor([&] { return answered; }, 5000));
  ASSERT_EQ(2, listed.size());
  // The order of the list is not assumed: the conference is picked by its address. If neither
  // entry matched, the second would be taken and the address check below would fail.
  const gui::ConferenceInfo& back = listed[0].jid == mine.jid ? listed[0] : listed[1];
  // Listed under the address the client made it with, so that the password
  // it scrambled with that address as key reads back.
  EXPECT_EQ(mine.jid, back.jid);
  EXPECT_EQ("agnt4711", decodePassword(back.password, back.jid));
  EXPECT_EQ(mine.topic, back.topic);
  EXPECT_EQ(mine.password, back.password);
  EXPECT_EQ(mine.start.toMSecsSinceEpoch(), back.start.toMSecsSinceEpoch());
  EXPECT_EQ(mine.participants, back.participants);
  EXPECT_EQ(3, back.videoQualityMode);
  EXPECT_EQ("demo1@localhost", back.creatorJid);
}

// Two materials up, one deleted; the list the service keeps comes back
// after each change, and a download saves the same bytes.
TEST_F(AgentConferences, MaterialsUpDeletedAndDown) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  bool created = false;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceCreated, [&](bool ok, QString, QString) { created = ok; });
  const gui::ConferenceInfo mine = plan("444555666", {"demo2@localhost"});
  agent_->createConference(QString(), mine);
  ASSERT_TRUE(waitFor([&] { return created; }, 5000));
  std::vector<gui::MaterialList> lists;
  QObject::connect(agent_.get(), &AgentApi::notifyMaterialList,
                   [&](const QString&, const gui::MaterialList& l) { lists.push_back(l); });
  QByteArray bytes[2];
  for (int f = 0; f < 2; ++f) {
    // File 0 gets 100000 bytes and file 1 gets 200000. The shift makes the bytes vary with the
    // position, and `f` changes some of them: at i = 5 the values are 655 >> 3 = 81 and 656 >> 3 =
    // 82. Swapped or shifted content therefore shows up in the comparison.
    for (int i = 0; i < 100000 * (f + 1); ++i) bytes[f].append(char((i * 131u + f) >> 3));
    QFile out(dir_.path() + QString("/file%1.bin").arg(f));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes[f]);
    // Closing writes out what is still buffered; the agent is given only the name and would
    // otherwise find a shorter file.
    out.close();
    agent_->uploadMaterial(mine.jid, out.fileName());
    // Each change must bring exactly one list: one after the first upload, two after the second,
    // three after the deletion. A surplus list would make a later wait miss its count.
    ASSERT_TRUE(waitFor([&] { return lists.size() == size_t(f + 1); }, 10000)) << popups_.join("|").toStdString();
  }
  ASSERT_EQ(2, lists.back().size());
  agent_->deleteMaterial(mine.jid, "file0.bin");
  ASSERT_TRUE(waitFor([&] { return lists.size() == 3; }, 10000)) << popups_.join("|").toStdString();
  ASSERT_EQ(1, lists.back().size());
  EXPECT_EQ("file1.bin", lists.back()[0].name);
  EXPECT_EQ(bytes[1].size(), lists.back()[0].size);

  const QString saved = dir_.path() + "/saved.bin";
  agent_->downloadMaterial(mine.jid, lists.back()[0].fileLink, saved);
  // The finished download is recognised by its size, as a file not yet there counts as 0 bytes.
  // QFileInfo keeps what it has read, so a new one is made at each look.
  ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).size() == bytes[1].size(); }, 10000))
      << popups_.join("|").toStdString();
  QFile in(saved);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print 200000 bytes twice.
  EXPECT_TRUE(in.readAll() == bytes[1]);
  // A material that is not there: the service's refusal.
  agent_->downloadMaterial(mine.jid, "file0.bin", dir_.path() + "/gone.bin");
  ASSERT_TRUE(waitFor([&] { return !popups_.isEmpty(); }, 5000));
  EXPECT_EQ("There is no such material", popups_[0]);
  EXPECT_FALSE(QFile::exists(dir_.path() + "/gone.bin"));
}

// A recording the focus reports: listed with its status while it is made
// and processed, then as a finished file of its size.
TEST_F(AgentConferences, ARecordingIsListedWithItsStatusUntilDone) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  bool created = false;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceCreated, [&](bool ok, QString, QString) { created = ok; });
  const gui::ConferenceInfo mine = plan("444555777", {"demo2@localhost"});
  agent_->createConference(QString(), mine);
  ASSERT_TRUE(waitFor([&] { return created; }, 5000));
  std::vector<gui::MaterialList> lists;
  QObject::connect(agent_.get(), &AgentApi::notifyMaterialList,
                   [&](const QString&, const gui::MaterialList& l) { lists.push_back(l); });
  const QString report = srv_ + "/conferences/444555777.recordings.json";
  // One state of the recording: `status` and `size` go into the report, `shown` is what the agent
  // must then give.
  struct Step {
    int status;
    int size;
    int shown;  // the status the list gives
  };
  for (const Step& step : {Step{1, 0, 1}, Step{2, 0, 2}, Step{0, 4096, 0}}) {
    // The test writes the report in the focus's place and creates no recording file, so the 4096
    // bytes listed at the end come from the report alone.
    const QJsonArray list{QJsonObject{{"name", "Recording 1.avi"},
                                      {"file", "444555777-recording-1.avi"},
                                      {"status", step.status},
                                      {"size", step.size}}};
    QFile out(report);
    // WriteOnly empties the file first, so each step replaces the previous report instead of
    // adding to it.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(list).toJson());
    out.close();
    // The service reads the report every half second.
    bool shown = false;
    for (int round = 0; round < 20 && !shown; ++round) {
      // Counting before the request makes sure the list looked at arrived after it, not one left
      // from an earlier round.
      const size_t before = lists.size();
      agent_->requestMaterialList(mine.jid);
      ASSERT_TRUE(waitFor([&] { return lists.size() > before; }, 5000)) << popups_.join("|").toStdString();
      const gui::MaterialList& l = lists.back();
      shown = l.size() == 1 && l[0].recordStatus == step.shown;
      // A condition that never holds turns this into a pause of 250 ms. Twenty rounds give the
      // service about five seconds to pick up the report.
      if (!shown) waitFor([] { return false; }, 250);
    }
    ASSERT_TRUE(shown) << "status " << step.status;
    EXPECT_EQ("Recording 1.avi", lists.back()[0].name);
    EXPECT_TRUE(lists.back()[0].record);
    EXPECT_EQ(step.size, lists.back()[0].size);
  }
}

// The service is stopped before the agent signs in, so the agent never sees it. All four requests
// are made at once and share one clock: none may wait for another's timeout.
TEST_F(AgentConferences, WithoutTheServiceEveryRequestEndsWithinTwoSeconds) {
  bool ok;
  serverScript(QString("ls_confd_stop '%1'").arg(srv_), &ok);
  ASSERT_TRUE(ok);
  ASSERT_NO_FATAL_FAILURE(signIn());
  std::vector<QString> texts;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool, QString, QString text) { texts.push_back(text); });
  bool listed = false;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceList, [&](const gui::ConferenceInfoList& l) {
    // Stays false if a list with entries arrives, so the wait below then fails.
    listed = l.isEmpty();
  });
  QElapsedTimer t;
  t.start();
  agent_->createConference(QString(), plan("111222333", {}));
  agent_->requestConferenceList();
  agent_->requestMaterialList("111222333@conference.localhost");
  agent_->removeConference(QString(), "111222333@conference.localhost");
  // The list is empty without a notice; the others say why.
  ASSERT_TRUE(waitFor([&] { return !texts.empty() && listed && popups_.size() == 2; }, 4000))
      << popups_.join("|").toStdString();
  EXPECT_LE(t.elapsed(), 2500);
  EXPECT_EQ("Conferences are not available on this server", texts[0]);
  for (const QString& p : popups_) EXPECT_EQ("Conferences are not available on this server", p);
}

}  // namespace
