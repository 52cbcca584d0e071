// run.sh's local server, as a new user gets it: scripts/local_server.sh
// sets up prosody with the two demo accounts and writes the first client's
// settings; the real agent with the engine's call manager signs in with
// them, shows the second demo account in its contact list and follows it
// (a slixmpp client) online, in a chat and to away. Wrong passwords, a
// server that is not there and one that goes away end in the client's own
// results, never in a wait without end. Two real agents (the second in a
// process of its own, agent_peer) call each other: a refused call ends on
// the caller's side with its reason, the caller's microphone switch
// silences and restores its sound at the other end's speaker, and its
// speaker switch silences and restores the other end at its own speaker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"
#include "tests/engine/transport/proxy/proxy_peers.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/support/bound_qprocess.h"

namespace {

QString source() { return qEnvironmentVariable("LC_SOURCE_DIR"); }
QString binary() { return qEnvironmentVariable("LC_BINARY_DIR"); }

// This process's speaker, recorded for the whole run: its devices are made
// once per process.
QString ownSpeaker() {
  static QTemporaryDir dir;
  return dir.path() + "/demo1-speaker.wav";
}

// The last `count` lines of a log, for a failure's message.
QString lastLines(const QString& path, int count) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "(no " + path + ")";
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  return lines.mid(std::max(0, int(lines.size()) - count)).join('\n');
}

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
    // This process's sound devices, made when its first engine starts (the
    // same for every test): a microphone playing a tone, a second one
    // playing another.
    setenv("PARLAVO_AUDIO", "virtual", 1);
    setenv("PARLAVO_AUDIO_TONE", "700", 1);
    setenv("PARLAVO_AUDIO_RECORD", qPrintable(ownSpeaker()), 1);
    setenv("PARLAVO_AUDIO_DEVICES", "2", 1);
    setenv("PARLAVO_AUDIO_TONE2", "1500", 1);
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
    if (other_.state() != QProcess::NotRunning) {
      other_.closeWriteChannel();
      if (!other_.waitForFinished(15000)) other_.kill();
      other_.waitForFinished(5000);
    }
    // Both speakers kept for a look afterwards.
    if (const char* keep = std::getenv("LC_KEEP_SPEAKERS")) {
      QFile::remove(QString(keep) + "/demo1.wav");
      QFile::remove(QString(keep) + "/demo2.wav");
      QFile::copy(ownSpeaker(), QString(keep) + "/demo1.wav");
      QFile::copy(otherSpeaker(), QString(keep) + "/demo2.wav");
    }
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

  // The second demo account as a second agent in its own process; its
  // speaker's output goes to otherSpeaker().
  void startOtherAgent() {
    const QString home = dir_.path() + "/home-demo2";
    bool ok = false;
    serverScript(QString("ls_client_home '%1' 2 '%2'").arg(srv_, home), &ok);
    ASSERT_TRUE(ok);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PARLAVO_AUDIO", "virtual");
    env.insert("PARLAVO_AUDIO_TONE", "500");
    env.insert("PARLAVO_AUDIO_RECORD", otherSpeaker());
    other_.setProcessEnvironment(env);
    startAgentProcess(home, dir_.path() + "/logs-demo2");
  }
  void startAgentProcess(const QString& home, const QString& logs) {
    other_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other_.start(AGENT_PEER, {home + "/.parlavo/parlavorc", logs, binary() + "/bin"});
    ASSERT_TRUE(other_.waitForStarted(10000));
  }
  QString otherSpeaker() const { return dir_.path() + "/demo2-speaker.wav"; }
  void tellOther(const char* line) {
    other_.write(QByteArray(line) + "\n");
    other_.waitForBytesWritten(5000);
  }
  bool otherSaid(const QString& line, int ms) {
    return waitFor([&] {
      while (other_.canReadLine()) otherLines_ << QString::fromUtf8(other_.readLine()).trimmed();
      return otherLines_.contains(line);
    }, ms);
  }

  // An independent client (slixmpp, the demo peer's) run from a small script
  // written here, steered by lines on its standard input and answering one
  // line per event.
  struct ScriptedPeer {
    std::unique_ptr<BoundQProcess> process = std::make_unique<BoundQProcess>();
    QStringList lines;
    // Stopped on every path, a failed assertion's too.
    ~ScriptedPeer() { stop(); }

    void tell(const QString& line) {
      process->write((line + "\n").toUtf8());
      process->waitForBytesWritten(5000);
    }
    // The first line seen so far that starts with prefix, or empty.
    QString seen(const QString& prefix) {
      while (process->canReadLine()) lines << QString::fromUtf8(process->readLine()).trimmed();
      for (const QString& l : lines)
        if (l.startsWith(prefix)) return l;
      return QString();
    }
    bool said(const QString& prefix, int ms) { return waitFor([&] { return !seen(prefix).isEmpty(); }, ms); }
    void stop() {
      if (process->state() == QProcess::NotRunning) return;
      process->closeWriteChannel();
      if (!process->waitForFinished(10000)) process->kill();
      process->waitForFinished(5000);
    }
  };
  std::unique_ptr<ScriptedPeer> startScriptedPeer(const QString& jid, const QString& password) {
    const QString script = dir_.path() + "/scripted_peer.py";
    if (!QFile::exists(script)) {
      QFile f(script);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(kScriptedPeer);
    }
    auto peer = std::make_unique<ScriptedPeer>();
    peer->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer->process->start("/usr/bin/python3", {script, jid, password, port_, srv_ + "/ca.pem",
                                               source() + "/tests/platform/agent/local_server"});
    EXPECT_TRUE(peer->process->waitForStarted(10000));
    return peer;
  }
  // One more account on the server, not in anybody's shared group.
  void addAccount(const QString& user, const QString& password) {
    QFile f(srv_ + "/data/localhost/accounts/" + user + ".dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("return {\n\t[\"password\"] = \"%1\";\n};\n").arg(password).toUtf8());
  }
  static const char kScriptedPeer[];

  QTemporaryDir dir_;
  QString srv_, home_, port_, password2_;
  std::unique_ptr<BridgeAgent> agent_;
  BoundQProcess peer_;
  QStringList peerLines_;
  QProcess other_;
  QStringList otherLines_;
};

const char LocalServer::kScriptedPeer[] = R"PY(
# The demo peer's client, steered line by line instead of echoing.
import asyncio, sys
jid, password, port, ca, folder = sys.argv[1:6]
sys.path.insert(0, folder)
from demo_peer import Peer as DemoPeer

class Peer(DemoPeer):
    def __init__(self):
        super().__init__(jid, password, ca)
        # A presence with a show comes as the event of that show.
        for show in ("chat", "away", "xa", "dnd"):
            self.add_event_handler("presence_" + show, self.presence)
        self.add_event_handler("disconnected", lambda e: self.say("disconnected"))
        for kind in ("subscribed", "unsubscribed"):
            self.add_event_handler("presence_" + kind,
                                   lambda p, kind=kind: self.say("%s %s" % (kind, p["from"].bare)))

    async def start(self, event):
        await self.get_roster()
        self.send_presence()
        self.say("session_start")
        asyncio.ensure_future(self.commands())

    async def commands(self):
        loop = asyncio.get_event_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                self.disconnect()
                return
            words = line.rstrip("\n").split(" ", 2)
            if words[0] == "presence":
                show = None if words[1] == "online" else words[1]
                self.send_presence(pshow=show, pstatus=words[2] if len(words) > 2 else None)
            elif words[0] == "unavailable":
                self.send_presence(ptype="unavailable")
            elif words[0] == "subscribe":
                self.send_presence(pto=words[1], ptype="subscribe")
            elif words[0] == "add":
                # As a client adds a contact: the entry, then the request.
                await self.update_roster(words[1])
                self.send_presence(pto=words[1], ptype="subscribe")
            elif words[0] == "remove":
                await self.del_roster_item(words[1])
            elif words[0] == "roster":
                await self.get_roster()
                own = self.boundjid.bare
                self.say("roster " + " ".join("%s:%s" % (j, self.client_roster[j]["subscription"])
                                              for j in sorted(self.client_roster) if j != own))
                continue
            elif words[0] == "message":
                self.send_message(mto=words[1], mbody=words[2], mtype="chat")
            self.say("done " + words[0])

    def message(self, msg):
        self.say("message %s %s %d %s" % (msg["from"].bare, msg["type"], len(msg["body"]), msg["body"][:40]))

    def presence(self, pres):
        self.say("presence %s %s %s" % (pres["from"], pres["show"] or "online", pres["status"]))

    def gone(self, pres):
        self.say("unavailable %s" % pres["from"])

peer = Peer()
peer.connect(("127.0.0.1", int(port)))
peer.loop.call_later(120, peer.disconnect)
peer.process(forever=False)
)PY";

// What a virtual speaker played: 16-bit mono samples and the wall-clock
// time of the last one (the file is rewritten every second while it plays).
struct Played {
  std::vector<int16_t> samples;
  int rate = 0;
  double endSeconds = 0;  // seconds since the epoch

  double toneLevel(double hz, double fromSeconds, double toSeconds) const {
    const qint64 first = qint64(std::llround((fromSeconds - endSeconds) * rate)) + qint64(samples.size());
    const qint64 last = qint64(std::llround((toSeconds - endSeconds) * rate)) + qint64(samples.size());
    if (rate == 0 || first < 0 || last > qint64(samples.size()) || last <= first) return -1;
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (qint64 i = first; i < last; ++i) {
      const double s0 = samples[size_t(i)] / 32768.0 + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) * 2 / double(last - first);
  }
};

bool readPlayed(const QString& file, Played* out) {
  for (int attempt = 0; attempt < 50; ++attempt, QThread::msleep(40)) {
    struct stat before {}, after {};
    if (stat(QFile::encodeName(file).constData(), &before) != 0) continue;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray data = f.readAll();
    f.close();
    if (stat(QFile::encodeName(file).constData(), &after) != 0) continue;
    // Caught while it was being rewritten: read again.
    if (before.st_mtim.tv_sec != after.st_mtim.tv_sec || before.st_mtim.tv_nsec != after.st_mtim.tv_nsec ||
        after.st_size != data.size() || data.size() < 44 || !data.startsWith("RIFF"))
      continue;
    const auto u32 = [&](int at) { return quint32(quint8(data[at])) | quint32(quint8(data[at + 1])) << 8 |
                                          quint32(quint8(data[at + 2])) << 16 | quint32(quint8(data[at + 3])) << 24; };
    // A file cut short (its header names more samples than it holds) is
    // read again: its last sample is not the file's time.
    if (qint64(u32(40)) != qint64(data.size()) - 44) continue;
    out->rate = int(u32(24));
    const int bytes = std::min<int>(int(u32(40)), data.size() - 44) / 2 * 2;
    out->samples.resize(size_t(bytes / 2));
    std::memcpy(out->samples.data(), data.constData() + 44, size_t(bytes));
    out->endSeconds = double(after.st_mtim.tv_sec) + after.st_mtim.tv_nsec / 1e9;
    return true;
  }
  return false;
}

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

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

  // The conference service's account shares the demo group's roster, but it
  // is neither a contact nor offered as an invitee.
  roster.clear();
  agent_->requestRoster();
  ASSERT_TRUE(waitFor([&] { return !roster.isEmpty(); }, 5000));
  QStringList jids;
  for (const gui::ContactInfo& c : roster) jids << c.jid;
  jids.sort();
  EXPECT_EQ(jids.join(' ').toStdString(), "demo2@localhost demo3@localhost");
  for (const auto& p : presence) EXPECT_NE(p.first, "conference@localhost");
}

// The proxy typed on the network page carries the next sign-in: tinyproxy
// with Basic credentials sees the CONNECT; a wrong proxy password ends the
// sign-in with an error, without a hang; no process argument holds the
// password or its scrambled form.
TEST_F(LocalServer, SignInGoesThroughTheNetworkPagesProxy) {
  transport_test::Tinyproxy proxy("puser", "pr0xy-secret");
  ASSERT_TRUE(proxy.Ready()) << proxy.Output();
  makeAgent();
  const QString keys = home_ + "/.parlavo";
  const auto useProxy = [&](const QString& password) {
    agent_->setOptions({{"connection.proxy.server", "127.0.0.1"},
                        {"connection.proxy.server.port", QString::number(proxy.Port())},
                        {"connection.proxy.login", "puser"},
                        {"connection.proxy.encodePassword", encodePassword(password, proxyPasswordKey(keys))}});
  };
  useProxy("pr0xy-secret");
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess) << proxy.Output();
  EXPECT_NE(proxy.Output().find("CONNECT"), std::string::npos) << proxy.Output();
  agent_->setStatus(login.login, gui::StatusOffline);
  QThread::msleep(300);
  settle();

  useProxy("wrong");
  QElapsedTimer clock;
  clock.start();
  const gui::LoginResult refused = signIn(login.login, login.password);
  EXPECT_NE(refused, gui::LoginSuccess);
  EXPECT_LT(clock.elapsed(), 35000) << "no hang";

  const QString scrambled = encodePassword("pr0xy-secret", proxyPasswordKey(keys));
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    QFile cmdline("/proc/" + pid + "/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QByteArray args = cmdline.readAll();
    EXPECT_FALSE(args.contains("pr0xy-secret") && !args.contains("tinyproxy")) << pid.toStdString();
    EXPECT_FALSE(args.contains(scrambled.toUtf8())) << pid.toStdString();
  }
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

// The server goes away: the agent tries again, waiting twice as long each
// time up to its cap; the server comes back with demo1's password changed,
// and the agent stops trying after the refusal and says why.
TEST_F(LocalServer, ReconnectsBackOffAndStopWhenThePasswordIsRefused) {
  makeAgent();
  agent_->setOption("connection.reconnect", true);
  // The engine says nothing when the server is not there: each attempt
  // ends with the sign-in time-out.
  agent_->setTimeouts(1500, 300, 2400);
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  const QString log = dir_.path() + "/logs/agent.log";
  // (time of day in ms, planned wait) of each reconnect the agent planned.
  auto planned = [&] {
    std::vector<std::pair<int, int>> out;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (!line.contains("reconnect demo1@localhost in ")) continue;
      const QTime at = QTime::fromString(QString::fromUtf8(line.left(12)), "hh:mm:ss.zzz");
      const QList<QByteArray> words = line.split(' ');
      out.push_back({at.msecsSinceStartOfDay(), words.value(words.size() - 2).toInt()});
    }
    return out;
  };

  bool ok = false;
  serverScript(QString("ls_stop '%1'").arg(srv_), &ok);
  ASSERT_TRUE(waitFor([&] { return planned().size() >= 6; }, 60000)) << "attempts while the server is away";
  const auto waits = planned();
  const std::vector<int> expected{300, 600, 1200, 2400, 2400, 2400};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(waits[i].second, expected[i]) << "wait " << i;
    if (i > 0) EXPECT_GE(waits[i].first - waits[i - 1].first, waits[i - 1].second * 9 / 10) << "wait " << i;
  }

  // Back, with another password for demo1, and its proxy's port taken
  // meanwhile, so that the start moves the ports: the changed password
  // stays.
  QFile proxyPortFile(srv_ + "/proxy-port");
  ASSERT_TRUE(proxyPortFile.open(QIODevice::ReadOnly));
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(proxyPortFile.readAll().trimmed().toInt())));
  serverScript(QString("printf 'return {\\n\\t[\"password\"] = \"changed-%1\";\\n};\\n' > '%2/data/localhost/accounts/demo1.dat'"
                       " && ls_start '%2'")
                   .arg(QCoreApplication::applicationPid())
                   .arg(srv_),
               &ok);
  ASSERT_TRUE(ok);
  // The clients know the server by its port alone: the start moves only
  // the port that was taken.
  EXPECT_EQ(serverScript(QString("ls_port '%1'").arg(srv_), &ok), port_);
  ASSERT_TRUE(waitFor([&] { return !popups.filter("password").isEmpty(); }, 30000))
      << "the refused password is reported: " << popups.join(" | ").toStdString() << "\nagent: "
      << lastLines(log, 12).toStdString() << "\nserver: " << lastLines(srv_ + "/prosody.log", 20).toStdString();
  const size_t tried = planned().size();
  QThread::msleep(2 * 2400 + 500);
  settle();
  EXPECT_EQ(planned().size(), tried) << "no attempt after the refusal";
}

// demo1 as a real agent in its own process quits as the client does (the
// agent told to quit, the process ended without tearing the agent down):
// its own off-line presence reaches demo2 before the server sees the
// connection end, and the server sees the stream closed, not cut.
TEST_F(LocalServer, QuittingAgentClosesItsStream) {
  startPeer();
  ASSERT_TRUE(peerSaid("session_start", 20000));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PARLAVO_AUDIO", "virtual");
  other_.setProcessEnvironment(env);
  startAgentProcess(home_, dir_.path() + "/logs-demo1");
  ASSERT_TRUE(otherSaid("signed-in", 40000)) << otherLines_.join(" | ").toStdString();
  ASSERT_TRUE(peerSaid("presence demo1@localhost online", 10000));
  tellOther("leave");
  ASSERT_TRUE(other_.waitForFinished(15000)) << "the agent's process ends";
  // The roster's first word on demo1 may be "unavailable" too: the one
  // that counts comes after demo1 was seen online.
  auto goneLine = [&] {
    const int online = peerLines_.indexOf("presence demo1@localhost online");
    for (int i = online + 1; online >= 0 && i < peerLines_.size(); ++i)
      if (peerLines_[i].startsWith("unavailable demo1@localhost")) return peerLines_[i];
    return QString();
  };
  ASSERT_TRUE(waitFor([&] {
    peerSaid("unavailable", 0);
    return !goneLine().isEmpty();
  }, 10000)) << peerLines_.join(" | ").toStdString();
  EXPECT_FALSE(goneLine().contains("Disconnected")) << "demo1's own sign-out: " << goneLine().toStdString();
  QFile log(srv_ + "/prosody.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  // A clean end: the TLS session closed ("closed") or the stream closed
  // before it ("connection closed"); a cut reads "unexpected eof".
  EXPECT_TRUE(text.contains("Client disconnected: closed") || text.contains("Client disconnected: connection closed"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("unexpected eof")) << text.toStdString();
}

// Both demo accounts as real agents: demo2 refuses demo1's first call, which
// ends at demo1 with its reason within 2 s; it answers the second, and
// demo1's microphone switch silences demo1's tone at demo2's speaker within
// 200 ms and brings it back; its speaker switch does the same with demo2's
// tone at demo1's own speaker.
TEST_F(LocalServer, TwoAgentsRefusedCallAndMicrophoneSwitch) {
  startOtherAgent();
  ASSERT_TRUE(otherSaid("signed-in", 40000)) << otherLines_.join(" | ").toStdString();
  makeAgent();
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  int demo2 = gui::StatusOffline;
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateRoster, [&](const QString&, const gui::RosterStruct& r) {
    for (const gui::ContactInfo& c : r)
      if (c.jid == "demo2@localhost") demo2 = c.status;
  });
  agent_->requestRoster();
  ASSERT_TRUE(waitFor([&] { return demo2 == gui::StatusOnline; }, 10000)) << "demo2 on-line at demo1";

  std::vector<std::pair<QString, int>> closed;
  std::vector<int> states;
  std::vector<gui::CallInfo> filed;
  QVariant micShown;
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString& j, gui::CallCloseStatus s) { closed.push_back({j, s}); });
  QObject::connect(agent_.get(), &AgentApi::notifyCallStatus,
                   [&](const QString&, gui::CallStatus s) { states.push_back(s); });
  QObject::connect(agent_.get(), &AgentApi::notifyCallHistory, [&](const gui::CallInfo& c) { filed.push_back(c); });
  QObject::connect(agent_.get(), &AgentApi::optionChanged, [&](const QString& k, const QVariant& v) {
    if (k == "mic.mute") micShown = v;
  });
  gui::ContactInfo callee;
  callee.jid = "demo2@localhost";

  // Refused.
  agent_->startCall(login.login, callee);
  ASSERT_TRUE(otherSaid("incoming demo1@localhost", 20000)) << "the call rings at demo2";
  QElapsedTimer refused;
  refused.start();
  ASSERT_TRUE(waitFor([&] { return !closed.empty(); }, 2000))
      << "the refusal ends the call at the caller within 2 s";
  std::fprintf(stderr, "refusal seen after %lld ms\n", refused.elapsed());
  EXPECT_EQ(closed[0], std::make_pair(QString("demo2@localhost"), int(gui::CallRejected)));
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].callType, "out");

  // Answered: demo1's tone plays at demo2.
  tellOther("accept");
  ASSERT_TRUE(otherSaid("mode accept", 10000)) << "demo2 takes the next call";
  closed.clear();
  states.clear();
  agent_->startCall(login.login, callee);
  ASSERT_TRUE(otherSaid("talking demo1@localhost", 20000));
  ASSERT_TRUE(waitFor([&] { return !states.empty() && states.back() == gui::CallTalking; }, 10000));
  // A tone's level at a speaker while it plays; the engine's sound
  // processing sets it, so the checks are against it.
  auto levelWhilePlaying = [](const QString& speaker, double hz) {
    Played played;
    double playing = 0;
    const bool heard = waitFor([&] {
      if (!readPlayed(speaker, &played)) return false;
      playing = played.toneLevel(hz, played.endSeconds - 0.5, played.endSeconds);
      const double beside = std::max(played.toneLevel(hz * 1.37, played.endSeconds - 0.5, played.endSeconds),
                                     played.toneLevel(hz * 0.61, played.endSeconds - 0.5, played.endSeconds));
      return playing > 0.002 && playing > 10 * beside;
    }, 20000);
    return heard ? playing : 0.0;
  };
  const double atOther = levelWhilePlaying(otherSpeaker(), 700);
  ASSERT_GT(atOther, 0) << "demo1's tone at demo2's speaker";
  std::fprintf(stderr, "tone level at demo2's speaker: %.4f\n", atOther);

  const double atOwn = levelWhilePlaying(ownSpeaker(), 500);
  ASSERT_GT(atOwn, 0) << "demo2's tone at demo1's speaker";
  std::fprintf(stderr, "tone level at demo1's speaker: %.4f\n", atOwn);

  // demo1's microphone switch silences demo1 at demo2's speaker, its speaker
  // switch demo2 at its own speaker, and each comes back.
  struct Step {
    const char* option;
    bool on;
    QString speaker;
    double hz, playing;
    const char* what;
  } steps[] = {{"mic.mute", true, otherSpeaker(), 700, atOther, "microphone muted"},
               {"mic.mute", false, otherSpeaker(), 700, atOther, "microphone unmuted"},
               {"spk.mute", true, ownSpeaker(), 500, atOwn, "speaker muted"},
               {"spk.mute", false, ownSpeaker(), 500, atOwn, "speaker unmuted"}};
  Played played;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    micShown = QVariant();
    const double at = nowSeconds();
    agent_->setOption(step.option, step.on);
    if (QLatin1String(step.option) == QLatin1String("mic.mute")) {
      ASSERT_TRUE(waitFor([&] { return micShown.isValid(); }, 5000)) << "the engine's answer reaches the switch";
      EXPECT_EQ(micShown.toBool(), step.on);
    }
    // Two rewrites of the speaker's file after the switch.
    ASSERT_TRUE(waitFor([&] { return readPlayed(step.speaker, &played) && played.endSeconds > at + 2.2; }, 10000));
    const double before = played.toneLevel(step.hz, at - 0.6, at - 0.1);
    const double after = played.toneLevel(step.hz, at + 0.2, at + 1.2);
    EXPECT_GT(step.on ? before : after, 0.3 * step.playing) << "the tone plays";
    EXPECT_LT(step.on ? after : before, 0.05 * step.playing) << "silent from 200 ms after muting on";
    // When the change took hold, in 20 ms steps, for the log.
    for (double t = at; t < at + 1.0; t += 0.02) {
      const double level = played.toneLevel(step.hz, t, t + 0.02);
      if (step.on ? level < 0.05 * step.playing : level > 0.3 * step.playing) {
        std::fprintf(stderr, "%s: took hold after %.0f ms\n", step.what, (t - at) * 1000);
        break;
      }
    }
  }

  agent_->closeCall("demo2@localhost");
  ASSERT_TRUE(waitFor([&] { return !closed.empty(); }, 10000));
  EXPECT_EQ(closed[0].second, gui::CallTerminated);
  ASSERT_EQ(filed.size(), 2u);
  EXPECT_EQ(filed[1].callType, "out");
  EXPECT_GE(filed[1].extraText.toInt(), 4) << "the talk lasted the two checks";
  ASSERT_TRUE(otherSaid("closed demo1@localhost 0", 10000));
}

// Two microphones: the second, chosen as the hardware page's Apply sends it,
// is the engine's microphone afterwards, and in a call its tone, not the
// first one's, is what the other end hears; its volume reads back as set.
TEST_F(LocalServer, ChosenSecondMicrophoneIsTheOneTheOtherEndHears) {
  startOtherAgent();
  ASSERT_TRUE(otherSaid("signed-in", 40000)) << otherLines_.join(" | ").toStdString();
  makeAgent();  // the second microphone plays 1500 Hz, the first 700
  QList<QByteArray> mics;
  QObject::connect(agent_.get(), &AgentApi::notifyMicrophoneList, [&](const QList<QByteArray>& n) { mics = n; });
  agent_->requestMicrophoneList();
  ASSERT_TRUE(waitFor([&] { return !mics.isEmpty(); }, 5000));
  ASSERT_EQ(mics, (QList<QByteArray>{"Virtual Microphone", "Virtual Microphone 2"}));
  QHash<QString, QVariant> told;
  QObject::connect(agent_.get(), &AgentApi::optionChanged, [&](const QString& k, const QVariant& v) { told[k] = v; });
  // The page records the device as its local 8-bit name and the volume as text.
  agent_->setOptions({{"microphone", QByteArray("Virtual Microphone 2")}, {"microphone.value", QString("40")}});
  ASSERT_TRUE(waitFor([&] { return told.contains("microphone") && told.contains("microphone.value"); }, 5000));
  EXPECT_EQ(told.value("microphone"), QVariant(QByteArray("Virtual Microphone 2"))) << "the engine's mic.current";
  EXPECT_EQ(told.value("microphone.value"), QVariant(QString("40"))) << "the engine's mic.vol";

  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  int demo2 = gui::StatusOffline;
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateRoster, [&](const QString&, const gui::RosterStruct& r) {
    for (const gui::ContactInfo& c : r)
      if (c.jid == "demo2@localhost") demo2 = c.status;
  });
  agent_->requestRoster();
  ASSERT_TRUE(waitFor([&] { return demo2 == gui::StatusOnline; }, 10000)) << "demo2 on-line at demo1";
  tellOther("accept");
  ASSERT_TRUE(otherSaid("mode accept", 10000));
  gui::ContactInfo callee;
  callee.jid = "demo2@localhost";
  agent_->startCall(login.login, callee);
  ASSERT_TRUE(otherSaid("talking demo1@localhost", 20000));
  // Two rewrites of demo2's speaker after the call started talking.
  const double talking = nowSeconds();
  Played played;
  double second = 0, first = 0;
  const bool heard = waitFor([&] {
    if (!readPlayed(otherSpeaker(), &played) || played.endSeconds < talking + 1.0) return false;
    second = played.toneLevel(1500, played.endSeconds - 0.5, played.endSeconds);
    first = played.toneLevel(700, played.endSeconds - 0.5, played.endSeconds);
    return second > 0.002;
  }, 20000);
  ASSERT_TRUE(heard) << "microphone 2's tone at demo2's speaker";
  std::fprintf(stderr, "at demo2's speaker: 1500 Hz %.4f, 700 Hz %.4f\n", second, first);
  EXPECT_LT(first, 0.05 * second) << "microphone 1's tone is not heard";
  std::vector<std::pair<QString, int>> closed;
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString& j, gui::CallCloseStatus st) { closed.push_back({j, st}); });
  agent_->closeCall("demo2@localhost");
  ASSERT_TRUE(waitFor([&] { return !closed.empty(); }, 10000));
}

}  // namespace

namespace {

// Our own statuses as an independent client reads them: each as its own
// show (away, xa, dnd, chat; online with none), and none of our internal
// names as the text. Each of its shows is ours as itself, its status texts
// reach our contact list, and with two resources one leaving
// leaves it as the other is. Our messages go as type chat.
TEST_F(LocalServer, PresenceAndMessagesAsAnotherClientSeesThem) {
  makeAgent();
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  std::pair<int, QString> demo2{gui::StatusOffline, QString()};
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateRoster, [&](const QString&, const gui::RosterStruct& r) {
    for (const gui::ContactInfo& c : r)
      if (c.jid == "demo2@localhost") demo2 = {c.status, c.extraText};
  });
  auto peer = startScriptedPeer("demo2@localhost/a", password2_);
  ASSERT_TRUE(peer->said("session_start", 20000)) << peer->lines.join(" | ").toStdString();
  ASSERT_TRUE(peer->said("presence demo1@localhost/norvan online", 10000)) << peer->lines.join(" | ").toStdString();
  EXPECT_EQ(peer->seen("presence demo1@localhost/norvan").toStdString(), "presence demo1@localhost/norvan online")
      << "the sign-in's presence carries no text of ours";

  const std::vector<std::pair<gui::AccountStatus, QString>> ours{
      {gui::StatusAway, "away"}, {gui::StatusDnd, "dnd"},    {gui::StatusXa, "xa"},
      {gui::StatusChatty, "chat"}, {gui::StatusOnline, "online"}};
  for (const auto& c : ours) {
    SCOPED_TRACE(int(c.first));
    peer->lines.clear();
    agent_->setStatus(login.login, c.first);
    const QString prefix = "presence demo1@localhost/norvan " + c.second;
    ASSERT_TRUE(peer->said(prefix, 10000)) << peer->lines.join(" | ").toStdString();
    // No text of ours beside the show (the line ends after it).
    EXPECT_EQ(peer->seen(prefix).toStdString(), prefix.toStdString());
  }
  // The user's own status text goes with the show, and with the next one.
  for (const auto& c : std::vector<std::tuple<gui::AccountStatus, QString, QString>>{
           {gui::StatusAway, "back at three", "away back at three"}, {gui::StatusOnline, "at: my desk", "online at: my desk"}}) {
    peer->lines.clear();
    agent_->setStatus(login.login, std::get<0>(c), std::get<1>(c));
    const QString line = "presence demo1@localhost/norvan " + std::get<2>(c);
    ASSERT_TRUE(peer->said(line, 10000)) << peer->lines.join(" | ").toStdString();
    EXPECT_EQ(peer->seen("presence demo1@localhost/norvan").toStdString(), line.toStdString());
  }
  peer->lines.clear();
  agent_->setStatus(login.login, gui::StatusOnline, QString());
  ASSERT_TRUE(waitFor([&] { return peer->seen("presence demo1@localhost/norvan") == "presence demo1@localhost/norvan online"; },
                      10000)) << peer->lines.join(" | ").toStdString();

  const std::vector<std::tuple<QString, int, QString>> theirs{
      {"presence chat free to talk", gui::StatusChatty, "free to talk"},
      {"presence away back at three", gui::StatusAway, "back at three"},
      {"presence xa gone home", gui::StatusXa, "gone home"},
      {"presence dnd in a meeting", gui::StatusDnd, "in a meeting"},
      {"presence online at my desk", gui::StatusOnline, "at my desk"}};
  for (const auto& c : theirs) {
    SCOPED_TRACE(std::get<0>(c).toStdString());
    peer->tell(std::get<0>(c));
    ASSERT_TRUE(waitFor([&] { return demo2 == std::make_pair(std::get<1>(c), std::get<2>(c)); }, 10000))
        << demo2.first << " " << demo2.second.toStdString();
  }

  // A second resource comes; the first leaves: still online, with the
  // second one's text; the second leaves too: off-line.
  auto second = startScriptedPeer("demo2@localhost/b", password2_);
  ASSERT_TRUE(second->said("session_start", 20000));
  second->tell("presence online on the laptop");
  ASSERT_TRUE(second->said("done presence", 10000));
  peer->stop();
  ASSERT_TRUE(waitFor([&] { return demo2 == std::make_pair(int(gui::StatusOnline), QString("on the laptop")); }, 10000))
      << demo2.first << " " << demo2.second.toStdString();
  QThread::msleep(2 * BridgeAgent::kPresencePollMs);
  waitFor([] { return false; }, 500);
  EXPECT_EQ(demo2.first, gui::StatusOnline) << "one resource leaving leaves the contact online";

  // Messages: ours arrive typed "chat".
  gui::ChatMessageInfo hello;
  hello.from = "demo1@localhost";
  hello.text = "typed as chat";
  hello.chatStatus = gui::ChatNotComposing;
  agent_->sendChatMessage("demo2@localhost", hello);
  ASSERT_TRUE(second->said("message demo1@localhost chat 13 typed as chat", 10000))
      << second->lines.join(" | ").toStdString();

  second->stop();
  ASSERT_TRUE(waitFor([&] { return demo2.first == gui::StatusOffline; }, 10000));
}

// A message from someone not in the contact list is delivered, marked as
// not in the list.
TEST_F(LocalServer, MessageFromAStrangerIsDelivered) {
  addAccount("stranger", "stranger-password");
  makeAgent();
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  std::vector<gui::ChatMessageInfo> messages;
  QObject::connect(agent_.get(), &AgentApi::notifyMessage,
                   [&](const QString&, const gui::ChatMessageInfo& m) { messages.push_back(m); });
  auto stranger = startScriptedPeer("stranger@localhost/x", "stranger-password");
  ASSERT_TRUE(stranger->said("session_start", 20000)) << stranger->lines.join(" | ").toStdString();
  stranger->tell("message demo1@localhost hello from nowhere");
  ASSERT_TRUE(waitFor([&] { return !messages.empty(); }, 10000));
  EXPECT_EQ(messages[0].from, "stranger@localhost");
  EXPECT_EQ(messages[0].text, "hello from nowhere");
}

// The same account signed in from a second place: the server ends our
// session with a conflict; we say so once and do not take the session
// back, so the other place stays signed in.
TEST_F(LocalServer, SecondSessionOfOurAccountEndsReconnectingOnce) {
  makeAgent();
  agent_->setOption("connection.reconnect", true);
  agent_->setTimeouts(10000, 500, 2000);
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  bool ok = false;
  const QString password1 = serverScript(QString("ls_password '%1' 1").arg(srv_), &ok);
  auto elsewhere = startScriptedPeer("demo1@localhost/norvan", password1);
  ASSERT_TRUE(elsewhere->said("session_start", 20000)) << elsewhere->lines.join(" | ").toStdString();
  ASSERT_TRUE(waitFor([&] { return !popups.isEmpty(); }, 10000));
  // Several reconnect delays long: nothing more happens.
  waitFor([] { return false; }, 5000);
  EXPECT_EQ(popups, QStringList{"Signed in from another place"});
  EXPECT_TRUE(elsewhere->seen("disconnected").isEmpty()) << "the other place keeps its session";
  elsewhere->stop();
}

// A server whose certificate comes from an authority the system does not
// trust: the sign-in fails, and the engine's log and the user's sign-in
// error name the certificate with its subject and SHA-256 fingerprint (as
// openssl prints it); with the
// authority's file as the CA-file option the sign-in succeeds.
TEST_F(LocalServer, UntrustedServerCertificateIsNamedAndTheCaFileOptionTrustsIt) {
  makeAgent();
  const gui::LoginInfo login = storedLogin();
  agent_->setOption("engine.transport.tls.caFile", "");
  QStringList errors;
  auto shown = QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& text, const QString& kind) {
    if (kind == "Error") errors << text;
  });
  EXPECT_NE(signIn(login.login, login.password), gui::LoginSuccess);
  QObject::disconnect(shown);
  QProcess openssl;
  openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", srv_ + "/server.pem"});
  ASSERT_TRUE(openssl.waitForFinished(10000));
  const QString fingerprint = QString::fromUtf8(openssl.readAllStandardOutput()).trimmed().section('=', 1);
  ASSERT_EQ(fingerprint.size(), 95) << fingerprint.toStdString();
  const QString wanted = "the server certificate of [localhost] is not trusted: subject /CN=localhost, "
                         "SHA-256 fingerprint " + fingerprint;
  ASSERT_TRUE(waitFor([&] {
    QFile log(dir_.path() + "/logs/call_manager.log");
    return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(wanted);
  }, 10000)) << wanted.toStdString();
  // The user's sign-in error says it too, naming the certificate.
  ASSERT_EQ(errors.size(), 1) << errors.join(" | ").toStdString();
  EXPECT_TRUE(errors[0].startsWith("The server's certificate is not trusted: subject /CN=localhost, SHA-256 "
                                   "fingerprint " + fingerprint)) << errors[0].toStdString();
  agent_->setOption("engine.transport.tls.caFile", srv_ + "/ca.pem");
  EXPECT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
}

// The server comes back from a restart with a certificate the client does
// not trust (self-signed, no longer from the local authority): the
// reconnecting agent tells the user as the first sign-in does, naming the
// new certificate, shows the user off-line and tries no more.
TEST_F(LocalServer, CertificateRefusedOnAReconnectIsShownAsAtTheFirstSignIn) {
  makeAgent();
  agent_->setOption("connection.reconnect", true);
  agent_->setTimeouts(10000, 300, 1200);
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  QStringList errors, others;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& text, const QString& kind) {
    (kind == "Error" ? errors : others) << text;
  });
  std::vector<gui::AccountStatus> statuses;
  QObject::connect(agent_.get(), &AgentApi::notifyStatusChanged,
                   [&](const QString&, gui::AccountStatus s) { statuses.push_back(s); });
  const QString log = dir_.path() + "/logs/agent.log";
  auto attempts = [&] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count("reconnecting demo1@localhost: attempt") : 0;
  };

  bool ok = false;
  serverScript(QString("ls_stop '%1'").arg(srv_), &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(waitFor([&] { return attempts() >= 1; }, 30000)) << "no attempt while the server is away";
  serverScript(QString("cd '%1' && umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key"
                       " -out server.pem -days 30 -subj /CN=localhost -addext subjectAltName=DNS:localhost"
                       " >/dev/null 2>&1 && ls_start '%1'")
                   .arg(srv_),
               &ok);
  ASSERT_TRUE(ok);
  QProcess openssl;
  openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", srv_ + "/server.pem"});
  ASSERT_TRUE(openssl.waitForFinished(10000));
  const QString fingerprint = QString::fromUtf8(openssl.readAllStandardOutput()).trimmed().section('=', 1);
  ASSERT_EQ(fingerprint.size(), 95) << fingerprint.toStdString();

  ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }, 40000))
      << "nothing told the user; other pop-ups: " << others.join(" | ").toStdString();
  ASSERT_EQ(errors.size(), 1) << errors.join(" | ").toStdString();
  EXPECT_TRUE(errors[0].startsWith("The server's certificate is not trusted: subject /CN=localhost, SHA-256 "
                                   "fingerprint " + fingerprint)) << errors[0].toStdString();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), gui::StatusOffline);
  // Several reconnect delays long: no attempt, nothing more said.
  const int tried = attempts();
  waitFor([] { return false; }, 3 * 1200 + 500);
  EXPECT_EQ(attempts(), tried) << "an attempt after the refusal";
  EXPECT_EQ(errors.size(), 1) << errors.join(" | ").toStdString();
  EXPECT_EQ(statuses.back(), gui::StatusOffline);
}

// Contacts as a new user makes them, with another client (slixmpp) on the
// other end: its request waits for the user while automatic authorisation
// is off and is allowed by the user's answer; our adding is accepted by the
// other client. Both lists hold both sides, on the server too, and still do
// after a restart of both.
TEST_F(LocalServer, ContactsAddedBothWaysAnsweredByTheUserAndKeptOverARestart) {
  addAccount("newbie", "newbie-password");
  addAccount("third", "third-password");
  makeAgent();
  agent_->setOption("options.subscriptions.automatically-allow-authorization", false);
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  std::vector<std::pair<QString, QString>> subscriptions;
  QObject::connect(agent_.get(), &AgentApi::notifySubscription,
                   [&](const QString& jid, const QString& type) { subscriptions.push_back({jid, type}); });
  auto listed = [&](const QString& jid) {
    gui::RosterStruct roster;
    bool heard = false;
    auto c = QObject::connect(agent_.get(), &AgentApi::notifyRoster, [&](const QString&, const gui::RosterStruct& r) {
      roster = r;
      heard = true;
    });
    agent_->requestRoster();
    waitFor([&] { return heard; }, 5000);
    QObject::disconnect(c);
    for (const gui::ContactInfo& i : roster)
      if (i.jid == jid && i.inList) return true;
    return false;
  };
  auto has = [&](const QString& jid, const QString& type) {
    return std::find(subscriptions.begin(), subscriptions.end(), std::make_pair(jid, type)) != subscriptions.end();
  };

  // It asks; nothing is answered until the user does.
  auto newbie = startScriptedPeer("newbie@localhost/x", "newbie-password");
  ASSERT_TRUE(newbie->said("session_start", 20000)) << newbie->lines.join(" | ").toStdString();
  newbie->tell("subscribe demo1@localhost");
  ASSERT_TRUE(waitFor([&] { return has("newbie@localhost", "subscribe"); }, 10000));
  waitFor([] { return false; }, 1000);
  EXPECT_TRUE(newbie->seen("subscribed").isEmpty()) << "answered before the user did";
  EXPECT_FALSE(listed("newbie@localhost"));
  agent_->answerSubscription("newbie@localhost", true);
  ASSERT_TRUE(newbie->said("subscribed demo1@localhost", 10000)) << newbie->lines.join(" | ").toStdString();
  EXPECT_TRUE(listed("newbie@localhost"));

  // We add; the other client allows it.
  auto third = startScriptedPeer("third@localhost/x", "third-password");
  ASSERT_TRUE(third->said("session_start", 20000)) << third->lines.join(" | ").toStdString();
  agent_->addContact("third@localhost", "");
  ASSERT_TRUE(waitFor([&] { return has("third@localhost", "subscribed"); }, 10000));
  EXPECT_TRUE(listed("third@localhost"));
  // It asks for ours back (slixmpp's automatic subscription): the user again.
  ASSERT_TRUE(waitFor([&] { return has("third@localhost", "subscribe"); }, 10000));
  agent_->answerSubscription("third@localhost", true);

  // The server's lists: each side holds the other, both ways.
  for (auto* peer : {newbie.get(), third.get()}) {
    const QString name = peer == newbie.get() ? "newbie" : "third";
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(waitFor([&] {
      peer->lines.clear();
      peer->tell("roster");
      return peer->said("roster", 5000) && peer->seen("roster").contains("demo1@localhost:both");
    }, 15000)) << peer->seen("roster").toStdString();
  }
  newbie->stop();
  third->stop();

  // A restart of our side: the list comes back, and the server still has it.
  agent_.reset();
  makeAgent();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  EXPECT_TRUE(listed("newbie@localhost"));
  EXPECT_TRUE(listed("third@localhost"));
  auto again = startScriptedPeer("newbie@localhost/y", "newbie-password");
  ASSERT_TRUE(again->said("session_start", 20000));
  again->tell("roster");
  ASSERT_TRUE(again->said("roster", 10000));
  EXPECT_TRUE(again->seen("roster").contains("demo1@localhost:both")) << again->seen("roster").toStdString();
  QFile stored(srv_ + "/data/localhost/roster/demo1.dat");
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QString ours = QString::fromUtf8(stored.readAll());
  EXPECT_TRUE(ours.contains("newbie@localhost") && ours.contains("third@localhost")) << ours.toStdString();

  // Removing takes it off the server's list too.
  agent_->removeContact("third@localhost");
  EXPECT_TRUE(waitFor([&] {
    QFile f(srv_ + "/data/localhost/roster/demo1.dat");
    return f.open(QIODevice::ReadOnly) && !QString::fromUtf8(f.readAll()).contains("third@localhost");
  }, 10000));
  EXPECT_FALSE(listed("third@localhost"));
}

// The contact list follows the server's: another client that adds us
// joins it (automatic authorisation on) and leaves it when it removes us;
// a contact another session of our account adds appears at once; what
// that session adds or removes while we are away is there, or gone, after
// a restart.
TEST_F(LocalServer, TheListFollowsTheServersContactList) {
  addAccount("newbie", "newbie-password");
  for (const char* user : {"carol", "dave"}) addAccount(user, "x");
  makeAgent();
  agent_->setOption("options.subscriptions.automatically-allow-authorization", true);
  const gui::LoginInfo login = storedLogin();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  QHash<QString, int> shown;  // jid -> 1 in the list, 0 taken out
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateRoster, [&](const QString&, const gui::RosterStruct& r) {
    for (const gui::ContactInfo& c : r) shown[c.jid] = c.itemState == 3 ? 0 : c.inList ? 1 : 0;
  });
  auto listed = [&](const QString& jid) {
    gui::RosterStruct roster;
    bool heard = false;
    auto c = QObject::connect(agent_.get(), &AgentApi::notifyRoster, [&](const QString&, const gui::RosterStruct& r) {
      roster = r;
      heard = true;
    });
    agent_->requestRoster();
    waitFor([&] { return heard; }, 5000);
    QObject::disconnect(c);
    for (const gui::ContactInfo& i : roster)
      if (i.jid == jid && i.inList) return true;
    return false;
  };

  // It adds us, then removes us.
  auto newbie = startScriptedPeer("newbie@localhost/x", "newbie-password");
  ASSERT_TRUE(newbie->said("session_start", 20000)) << newbie->lines.join(" | ").toStdString();
  newbie->tell("add demo1@localhost");
  ASSERT_TRUE(waitFor([&] { return shown.value("newbie@localhost") == 1; }, 10000));
  EXPECT_TRUE(listed("newbie@localhost"));
  ASSERT_TRUE(waitFor([&] {
    newbie->lines.clear();
    newbie->tell("roster");
    return newbie->said("roster", 5000) && newbie->seen("roster").contains("demo1@localhost:both");
  }, 15000)) << newbie->seen("roster").toStdString();
  newbie->tell("remove demo1@localhost");
  ASSERT_TRUE(waitFor([&] { return shown.value("newbie@localhost", 1) == 0; }, 10000))
      << "the peer's removal is not shown";
  EXPECT_FALSE(listed("newbie@localhost"));
  newbie->stop();

  // Another session of our account adds a contact: it appears here.
  bool ok = false;
  const QString password1 = serverScript(QString("ls_password '%1' 1").arg(srv_), &ok);
  auto elsewhere = startScriptedPeer("demo1@localhost/elsewhere", password1);
  ASSERT_TRUE(elsewhere->said("session_start", 20000)) << elsewhere->lines.join(" | ").toStdString();
  elsewhere->tell("add carol@localhost");
  ASSERT_TRUE(waitFor([&] { return shown.value("carol@localhost") == 1; }, 10000));
  EXPECT_TRUE(listed("carol@localhost"));

  // While we are away it removes that one and adds another.
  agent_.reset();
  elsewhere->lines.clear();
  elsewhere->tell("remove carol@localhost");
  ASSERT_TRUE(elsewhere->said("done remove", 10000));
  elsewhere->tell("add dave@localhost");
  ASSERT_TRUE(elsewhere->said("done add", 10000));
  makeAgent();
  ASSERT_EQ(signIn(login.login, login.password), gui::LoginSuccess);
  EXPECT_TRUE(waitFor([&] { return listed("dave@localhost") && !listed("carol@localhost"); }, 10000))
      << "carol " << listed("carol@localhost") << ", dave " << listed("dave@localhost");
  // The demo account of the shared group stays.
  EXPECT_TRUE(listed("demo2@localhost"));
  elsewhere->stop();
}

}  // namespace
