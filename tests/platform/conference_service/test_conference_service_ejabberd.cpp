// parlavo-confd on an ejabberd server of the test's own, the service's
// account its administrator: a conference made by demo1 gets its account
// through the server's commands, a name a user has is refused as taken, an
// entry is answered once the conference's focus (parlavo-focus) is signed
// in, and the conference removed takes its account with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/components/call_manager/cm_harness.h"
#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_folder.h"

namespace {

// One name serves both directions: requests are sent under it, and received custom data under
// another name is not put in `got`.
const char kName[] = "parlavo.conference";
const char kService[] = "conference@localhost";

std::string Json(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A user whose messages from the service are kept whole.
struct User : cm_test::Recorder {
  // Parses matching data into `got`, then passes every call on to the Recorder, so waits on its
  // event text work as well. The inner block releases `m` before that call.
  void OnCustomData(const char* peer, const char* name, const void* data,
                    unsigned long length) override {
    {
      std::lock_guard<std::mutex> lock(m);
      if (std::string(name) == kName)
        got.push_back(
            QJsonDocument::fromJson(QByteArray(static_cast<const char*>(data), int(length)))
                .object());
    }
    cm_test::Recorder::OnCustomData(peer, name, data, length);
  }
  // Polls `got` until an object carries this number. An object without a "seq" reads as 0, and
  // since Ask numbers from 1 it is never taken for an answer. On a timeout `*out` is left as it
  // was.
  bool Answer(int seq, QJsonObject* out, int ms) {
    return cm_test::WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(m);
          for (auto& o : got)
            if (o.value("seq").toInt() == seq) return *out = o, true;
          return false;
        },
        ms);
  }
  std::mutex m;
  std::vector<QJsonObject> got;
};

// The manager is given a pointer to `events`, so the destructor deletes it first; `events` goes
// only after the destructor's body has run.
struct Side {
  User events;
  Tandemo::tiCallManager* manager = nullptr;
  ~Side() { delete manager; }
};

class ConferenceServiceEjabberd : public ::testing::Test {
 protected:
  void SetUp() override {
    ejabberd.EnableAdminCommands("conference");
    ASSERT_TRUE(
        ejabberd.Start({{"conference", "servicePw1"}, {"demo1", "demoPw1"}, {"demo2", "demoPw2"}}));
    // An XMPP user sees the presence of its contacts, and SignIn waits for the service's presence
    // before the first request.
    ASSERT_TRUE(ejabberd.AddContacts("demo1", "conference"));
    ASSERT_TRUE(ejabberd.AddContacts("demo2", "conference"));
    server = folder.path();
    // The service gets this folder as its argument, so the folder is filled before the start. Each
    // temporary stream closes at the end of its statement, which puts the text on disk by then.
    std::ofstream(server + "/port") << ejabberd.port() << "\n";
    std::ofstream(server + "/service-password") << "servicePw1\n";
    for (const char* name : {"/ca.pem", "/server.pem", "/server.key"}) {
      std::ifstream in(ejabberd.dir() + name, std::ios::binary);
      std::ofstream(server + name, std::ios::binary) << in.rdbuf();
    }
    PeerProcess::Io io;
    io.output = server + "/confd-out.txt";
    io.environment = {std::string("PARLAVO_FOCUS=") + FOCUS};
    ASSERT_TRUE(confd.Start({CONFD, server}, io));
  }
  void TearDown() override {
    // The users go before the service they talk to, and the log is read after the service has
    // stopped, so its last lines are included.
    sides.clear();
    confd.Stop(5000);
    if (HasFailure()) std::printf("%s\n%s\n", ServiceLog().c_str(), ejabberd.Log().c_str());
  }
  // A log that does not exist adds nothing, so this can be called at any time.
  std::string ServiceLog() {
    std::string all;
    for (const char* name : {"/confd-out.txt", "/conferences/logs/confd.log"}) {
      std::ifstream f(server + name);
      all += std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return all;
  }

  // Signs in; with `service`, until the service's presence is there.
  std::unique_ptr<Side> SignIn(const std::string& user, const std::string& password, bool service) {
    auto side = std::make_unique<Side>();
    side->manager = Tandemo::CreateNorvanCallManager(&side->events, 0,
                                                     (server + "/" + user + "-cm.log").c_str());
    side->manager->SetOption("transport.tls.caFile", 0, (server + "/ca.pem").c_str());
    side->manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
    side->manager->Login(cm_test::XmppParams(user, password, ejabberd.port()), "");
    // The pattern ends the wait on either outcome, so a refused login returns at once instead of
    // using up the 20 seconds; the count then tells which it was.
    if (!side->events.Wait("LoggedIn|LoggedOut.*", nullptr, 20000) ||
        side->events.Count("LoggedIn") != 1)
      return nullptr;
    if (service && !cm_test::WaitUntil(
                       [&] {
                         char s[64] = {};
                         return side->manager->GetPeerStatus(kService, s, sizeof s) == 0 &&
                                std::string(s) == "online";
                       },
                       30000))
      return nullptr;
    return side;
  }
  QJsonObject Ask(Side* side, QJsonObject request, int ms = 20000) {
    // Overwrites any "seq" in the request. The counter belongs to the fixture, so numbers are not
    // reused between users.
    request["seq"] = ++seq;
    const std::string text = Json(request);
    EXPECT_EQ(0, side->manager->SendData(kService, kName, text.data(), text.size()));
    QJsonObject answer;
    // A missing answer fails the test but still returns an empty object, whose "ok" reads as
    // false, so callers need no separate check.
    EXPECT_TRUE(side->events.Answer(seq, &answer, ms)) << text << "\n" << side->events.All();
    return answer;
  }
  // Gives an empty string when the file is missing, which the test uses to see that a removed
  // conference's password is gone.
  std::string PasswordOf(const std::string& id) {
    std::ifstream f(server + "/conferences/" + id + ".password");
    std::string line;
    std::getline(f, line);
    return line;
  }

  // Members are destroyed in reverse order: users, service process, folder, then the server they
  // all depend on.
  xmpp_test::EjabberdServer ejabberd;
  TempFolder folder;
  std::string server;
  PeerProcess confd;
  std::vector<std::unique_ptr<Side>> sides;
  int seq = 0;
};

TEST_F(ConferenceServiceEjabberd, AConferenceGetsItsAccountAndItsFocusSignsIn) {
  sides.push_back(SignIn("demo1", "demoPw1", true));
  ASSERT_TRUE(sides.back()) << "demo1 did not sign in or the service is not there";
  Side* one = sides.back().get();
  const double now = double(QDateTime::currentMSecsSinceEpoch());
  // Started a minute ago and ending in ten, so the conference is under way when demo1 enters.
  auto conference = [&](const QString& id) {
    return QJsonObject{{"id", id},
                       {"topic", "Plan"},
                       {"start", now - 60000},
                       {"stop", now + 600000},
                       {"participants", QJsonArray{"demo2@localhost"}}};
  };

  // demo2's own account is no conference's.
  QJsonObject taken = Ask(one, {{"op", "create"}, {"conference", conference("demo2")}});
  EXPECT_FALSE(taken["ok"].toBool()) << Json(taken);
  EXPECT_EQ("A conference with this ID already exists", taken["text"].toString().toStdString());
  // The temporary Side is deleted at the end of the statement, so this login does not linger.
  EXPECT_TRUE(SignIn("demo2", "demoPw2", false)) << "demo2's account is as it was";

  QJsonObject made = Ask(one, {{"op", "create"}, {"conference", conference("700800900")}});
  ASSERT_TRUE(made["ok"].toBool()) << Json(made);
  const std::string password = PasswordOf("700800900");
  // Checked before the log search below, since an empty string would be found in any log.
  ASSERT_GE(password.size(), 16u);
  EXPECT_TRUE(SignIn("700800900", password, false));
  EXPECT_EQ(std::string::npos, ServiceLog().find(password)) << "the password is in no log";

  // Allows longer than the default 20 seconds because the answer waits for the focus to start and
  // sign in.
  QJsonObject entered = Ask(one, {{"op", "enter"}, {"id", "700800900"}}, 30000);
  ASSERT_TRUE(entered["ok"].toBool()) << Json(entered);
  EXPECT_EQ("700800900@localhost", entered["address"].toString().toStdString());

  ASSERT_TRUE(Ask(one, {{"op", "remove"}, {"id", "700800900"}})["ok"].toBool());
  // The file may outlast the answer to "remove", so its end is waited for before the login is
  // tried.
  EXPECT_TRUE(cm_test::WaitUntil([&] { return PasswordOf("700800900").empty(); }, 15000));
  EXPECT_FALSE(SignIn("700800900", password, false)) << "its account went with it";
}

}  // namespace
