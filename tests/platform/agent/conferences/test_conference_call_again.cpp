// A real agent in a conference with the real focus on run.sh's local server
// and its conference service; the other participant is a call manager in a
// process of its own playing 660 Hz and recording what it hears. demo1
// plays 440 Hz and reaches the server through a TCP relay this test cuts:
// while it is away demo2 hears it no longer; back, demo1 calls the
// conference again by itself and demo2 hears it again. The same on an
// ejabberd of the test's own with the service beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/bridge_agent.h"
#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/conferences/cut_relay.h"
#include "tests/platform/agent/local_server/local_server_agents.h"
#include "tests/platform/conference_service/focus/focus_programs.h"

namespace {

using agent_test::Relay;

QString source() { return qEnvironmentVariable("LC_SOURCE_DIR"); }

constexpr int kAwayHz = 440, kOtherHz = 660;

// The power of a tone in the last `seconds` of a 16-bit mono PCM WAV file,
// in dB; NaN when the file holds less.
double LastLevel(const std::string& path, double hz, double seconds) {
  const std::string bytes = focus_test::ReadFile(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return NAN;
  uint32_t rate = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "fmt ") == 0) std::memcpy(&rate, bytes.data() + at + 12, 4);
    if (bytes.compare(at, 4, "data") == 0 && rate) {
      const long n = long(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      const long length = long(seconds * rate);
      if (n < length) return NAN;
      const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
      double s1 = 0, s2 = 0;
      for (long i = n - length; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + at + 8 + size_t(i) * 2, 2);
        const double s0 = v / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double power = (s1 * s1 + s2 * s2 - c * s1 * s2) / double(length) / double(length);
      return 10 * std::log10(power + 1e-12);
    }
    at += 8 + size + (size & 1);
  }
  return NAN;
}

const char* const kServicePassword = "service-pw-5";

class ConferenceCallAgain : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    setenv("PARLAVO_AUDIO_TONE", std::to_string(kAwayHz).c_str(), 1);
    unsetenv("PARLAVO_AUDIO_RECORD");
    unsetenv("PARLAVO_AUDIO_SOURCE");
    unsetenv("PARLAVO_AUDIO_DEVICES");
    setenv("PARLAVO_FOCUS", FOCUS, 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    if (GetParam() == "ejabberd") {
      ASSERT_NO_FATAL_FAILURE(StartEjabberd());
    } else {
      ASSERT_TRUE(openLocalServer(srv_, 1, CONFD))
          << "the local server did not start";
    }
    QFile port(srv_ + "/port");
    ASSERT_TRUE(port.open(QIODevice::ReadOnly));
    port_ = QString::fromUtf8(port.readAll()).trimmed();
    relay_ = std::make_unique<Relay>(quint16(port_.toUInt()));
    ASSERT_NE(0, relay_->port());
    away_ = localServerAgent(dir_.path() + "/home1/.parlavo/parlavorc", dir_.path() + "/logs1");
    ASSERT_TRUE(away_);
    away_->setOption("connection.domain.port", int(relay_->port()));
    away_->setOption("connection.reconnect", true);
    away_->setTimeouts(10000, 300, 1000);
  }
  void TearDown() override {
    if (HasFailure() && other_) std::printf("demo2:\n%s\n", other_->All().c_str());
    away_.reset();
    other_.reset();
    relay_.reset();
    if (ejabberd_) {
      confd_.Stop(5000);
      if (HasFailure())
        std::printf(
            "service:\n%s\n%s\nejabberd:\n%s\n",
            focus_test::ReadFile((srv_ + "/confd-out.txt").toStdString()).c_str(),
            focus_test::ReadFile((srv_ + "/conferences/logs/confd.log").toStdString()).c_str(),
            ejabberd_->Log().c_str());
      ejabberd_.reset();
    } else {
      localServerScript(QString("ls_stop '%1'").arg(srv_), CONFD);
    }
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  // demo1 and demo2 on ejabberd, the service's account its administrator; a
  // server folder for the service and the focus (port, certificates, the
  // demo passwords) and demo1's home made from it as on the local server.
  void StartEjabberd() {
    ejabberd_ = std::make_unique<xmpp_test::EjabberdServer>();
    ejabberd_->EnableAdminCommands("conference");
    ASSERT_TRUE(
        ejabberd_->Start({{"demo1", "pw1"}, {"demo2", "pw2"}, {"conference", kServicePassword}}));
    ASSERT_TRUE(ejabberd_->AddContacts("demo1", "demo2"));
    for (const char* demo : {"demo1", "demo2"})
      ASSERT_TRUE(ejabberd_->AddContacts(demo, "conference"));
    const std::string srv = srv_.toStdString();
    ASSERT_EQ(0, ::mkdir(srv.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((srv + "/conferences").c_str(), 0700));
    focus_test::WriteFile(srv + "/port", std::to_string(ejabberd_->port()) + "\n");
    for (const char* name : {"/ca.pem", "/server.pem", "/server.key"})
      focus_test::WriteFile(srv + name, focus_test::ReadFile(ejabberd_->dir() + name));
    focus_test::WriteFile(srv + "/service-password", std::string(kServicePassword) + "\n");
    focus_test::WriteFile(srv + "/demo-passwords", "demo1 pw1\ndemo2 pw2\n");
    PeerProcess::Io io;
    io.output = srv + "/confd-out.txt";
    ASSERT_TRUE(confd_.Start({CONFD, srv}, io));
    ASSERT_TRUE(localServerScript(QString("ls_client_home '%1' 1 '%1/../home1'").arg(srv_)));
  }
  // demo2 in a process of its own, with its own sound.
  void StartOther() {
    QProcess pw;
    pw.start("bash", {"-c", "source '" + source() + "/scripts/local_server.sh' && ls_password '" +
                                srv_ + "' 2"});
    ASSERT_TRUE(pw.waitForFinished(10000));
    const std::string password =
        QString::fromUtf8(pw.readAllStandardOutput()).trimmed().toStdString();
    ASSERT_FALSE(password.empty());
    const std::string logs = (dir_.path() + "/logs2").toStdString();
    ::mkdir(logs.c_str(), 0700);
    other_ = std::make_unique<focus_test::LineProgram>();
    ASSERT_TRUE(other_->Start(
        {PARTY, "demo2", password, port_.toStdString(), (srv_ + "/ca.pem").toStdString(), logs,
         "dtls"},
        {"PARLAVO_AUDIO=virtual", "PARLAVO_VIDEO", "PARLAVO_AUDIO_TONE=" + std::to_string(kOtherHz),
         "PARLAVO_AUDIO_RECORD=" + heard(), "PARLAVO_AUDIO_SOURCE", "PARLAVO_AUDIO_DEVICES"},
        true));
    ASSERT_LE(0, other_->Wait("signed-in")) << other_->All();
  }
  // One request of demo2's to the service, answered yes.
  void ask(const std::string& op, const std::string& fields) {
    const int seq = ++seq_;
    const size_t from = other_->Count();
    ASSERT_TRUE(other_->Send("ask {\"op\":\"" + op + "\",\"seq\":" + std::to_string(seq) + "," +
                             fields + "}"));
    const int at = other_->Wait("service .*\"seq\":" + std::to_string(seq) + "[,}].*", from, 20000);
    ASSERT_LE(0, at) << op << " unanswered";
    EXPECT_NE(std::string::npos, other_->Line(at).find("\"ok\":true")) << other_->Line(at);
  }
  std::string heard() const { return (dir_.path() + "/speaker2.wav").toStdString(); }
  // How far demo1's tone stands over demo2's own (which the focus never
  // gives back) in what demo2 heard in the last second and a half.
  double awayOverOwn() const {
    return LastLevel(heard(), kAwayHz, 1.5) - LastLevel(heard(), kOtherHz, 1.5);
  }
  // Waits up to `ms` for demo2 to hear demo1 (`heard`) or not.
  bool hears(bool heard, int ms) {
    return waitFor(
        [&] {
          const double over = awayOverOwn();
          return heard ? over >= 20.0 : over < 6.0;
        },
        ms);
  }

  QTemporaryDir dir_;
  QString srv_, port_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<BridgeAgent> away_;
  std::unique_ptr<focus_test::LineProgram> other_;
  int seq_ = 0;
  std::unique_ptr<xmpp_test::EjabberdServer> ejabberd_;
  PeerProcess confd_;
};

INSTANTIATE_TEST_SUITE_P(Servers, ConferenceCallAgain, ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST_P(ConferenceCallAgain, TheRunningConferencesCallIsPlacedAgainAfterADroppedSignIn) {
  ASSERT_NO_FATAL_FAILURE(signInSavedLogin(away_.get()));
  ASSERT_NO_FATAL_FAILURE(StartOther());
  std::vector<gui::AccountStatus> statuses;
  QObject::connect(away_.get(), &AgentApi::notifyStatusChanged,
                   [&](const QString&, gui::AccountStatus s) { statuses.push_back(s); });
  int started = 0, talking = 0;
  QObject::connect(away_.get(), &AgentApi::notifyConferenceStarted,
                   [&](bool ok, const QString&, const QString&) { started += ok ? 1 : 100; });
  QObject::connect(away_.get(), &AgentApi::notifyCallStatus,
                   [&](const QString&, gui::CallStatus s) { talking += s == gui::CallTalking; });
  bool created = false;
  QObject::connect(away_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool ok, QString, QString) { created = ok; });
  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  gui::ConferenceInfo plan;
  plan.jid = id + "@localhost";
  plan.topic = "Again";
  plan.start = QDateTime::currentDateTime().addSecs(-60);
  plan.stop = plan.start.addSecs(3600);
  plan.participants = QStringList{"demo2@localhost"};
  plan.password = encodePassword("31415926", plan.jid);
  away_->createConference(QString(), plan);
  ASSERT_TRUE(waitFor([&] { return created; }, 10000));
  away_->startConference("demo1@localhost", plan);
  ASSERT_TRUE(waitFor([&] { return started == 1 && talking == 1; }, 30000));
  ASSERT_NO_FATAL_FAILURE(ask("accept", "\"id\":\"" + id.toStdString() + "\""));
  ASSERT_NO_FATAL_FAILURE(ask("enter", "\"id\":\"" + id.toStdString() + "\""));
  const size_t from = other_->Count();
  ASSERT_TRUE(other_->Send("call " + id.toStdString() + "@localhost"));
  ASSERT_LE(0, other_->Wait("connected", from, 20000));
  ASSERT_TRUE(hears(true, 20000)) << "demo2 hears demo1: " << awayOverOwn() << " dB";

  relay_->cut();
  ASSERT_TRUE(
      waitFor([&] { return !statuses.empty() && statuses.back() == gui::StatusOffline; }, 20000))
      << "the cut stream is noticed";
  EXPECT_TRUE(hears(false, 20000)) << "demo1's call is gone: " << awayOverOwn() << " dB";
  relay_->open();
  ASSERT_TRUE(
      waitFor([&] { return !statuses.empty() && statuses.back() == gui::StatusOnline; }, 30000))
      << "demo1 reconnects";
  EXPECT_TRUE(hears(true, 30000)) << "demo2 hears demo1 again: " << awayOverOwn() << " dB";
  EXPECT_EQ(2, talking) << "one call placed again, by itself";
  EXPECT_EQ(1, started) << "no new entry told";
}

}  // namespace
