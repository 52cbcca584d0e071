// parlavo-confd on run.sh's local server: scripts/local_server.sh sets up
// prosody with its chat-room component and starts the service beside it;
// two demo users on the engine's call manager send it their requests as
// custom data and read its answers and notices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDateTime>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <functional>
#include <memory>

#include "platform/conference_service/room_admin.h"
#include "tests/platform/conference_service/focus/focus_programs.h"
#include "tests/platform/conference_service/local_service.h"
#include "tests/platform/conference_service/qt_spin.h"

namespace {

using service_test::QtApp;
using service_test::SpinUntil;

using service_test::Json;
using service_test::Parse;

class ConferenceService : public service_test::LocalServiceTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenServer("lc-confd-")); }
  bool Restart() {
    bool ok;
    std::string out = Script("ls_stop " + server_ + " && ls_start " + server_, &ok);
    EXPECT_TRUE(ok) << out;
    port_ = uint16_t(std::stoi(Script("ls_port " + server_, &ok)));
    return ok;
  }

  // Signs in as conference `id`'s own account with `password`: true once in.
  bool SignInAs(const std::string& id, const std::string& password) {
    Side side;
    side.manager = Tandemo::CreateNorvanCallManager(&side.events, 0, (dir_ + "/" + id + "-cm.log").c_str());
    side.manager->SetOption("transport.tls.caFile", 0, (server_ + "/ca.pem").c_str());
    side.manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
    side.manager->Login(cm_test::XmppParams(id, password, port_), "");
    const bool in = side.events.Wait("LoggedIn|LoggedOut.*", nullptr, 15000) && side.events.Count("LoggedIn") == 1;
    if (in) side.manager->Logout("", Tandemo::teLoggedOutReason(0));
    return in;
  }
  // The lines the stand-in focus wrote, and a wait for one matching `re`.
  std::vector<std::string> FocusRuns() {
    std::ifstream f(server_ + "/focus-runs.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
  int FocusRunsMatching(const std::string& re) {
    int n = 0;
    for (auto& l : FocusRuns()) n += std::regex_match(l, std::regex(re));
    return n;
  }
  std::string FocusRunsText() {
    std::string all;
    for (auto& l : FocusRuns()) all += l + "\n";
    return all;
  }
};

QJsonObject Conference(const QString& id, double start) {
  return {{"id", id},       {"topic", "Quarterly plan"}, {"start", start}, {"stop", start + 3600000},
          {"participants", QJsonArray{"demo2@localhost"}}, {"password", "00ff00ff"}};
}

TEST_F(ConferenceService, CreateInviteRefuseUpdateAndKeepAcrossARestart) {
  Side* one = SignIn(1);
  Side* two = SignIn(2);
  ASSERT_TRUE(one && two);
  const double start = 1.8e12;
  QJsonObject made = Ask(one, {{"op", "create"}, {"conference", Conference("123456789", start)}});
  ASSERT_TRUE(made["ok"].toBool()) << Json(made);
  EXPECT_EQ("123456789@conference.localhost", made["conference"].toObject()["jid"].toString());

  // The invitee is told; the record is in an owner-only file.
  QJsonObject invited;
  ASSERT_TRUE(two->events.WaitFor("op", "invited", &invited)) << two->events.All();
  EXPECT_EQ("demo1@localhost", invited["conference"].toObject()["creator"].toString());
  // Online already: told once, not again at the service's next look.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(1, two->events.Count("CustomData conference@localhost\\S* parlavo.conference \\d+ \\{\"conference\".*"))
      << two->events.All();
  struct stat st {};
  ASSERT_EQ(0, ::stat((server_ + "/conferences/records.json").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // Not the creator: refused, with the reason.
  QJsonObject taken = Ask(two, {{"op", "create"}, {"conference", Conference("123456789", start)}});
  EXPECT_FALSE(taken["ok"].toBool());
  EXPECT_NE(-1, taken["text"].toString().indexOf("ID")) << Json(taken);
  QJsonObject update{{"op", "update"}, {"conference", QJsonObject{{"id", "123456789"}, {"topic", "Mine now"}}}};
  EXPECT_FALSE(Ask(two, update)["ok"].toBool());
  EXPECT_FALSE(Ask(two, {{"op", "remove"}, {"id", "123456789"}})["ok"].toBool());

  // The creator's change reaches the invitee.
  update["conference"] = QJsonObject{{"id", "123456789"}, {"topic", "Quarterly plan, moved"}, {"start", start + 60000},
                                     {"stop", start + 7260000}};
  ASSERT_TRUE(Ask(one, update)["ok"].toBool());
  QJsonObject updated;
  ASSERT_TRUE(two->events.WaitFor("op", "updated", &updated)) << two->events.All();
  EXPECT_EQ("Quarterly plan, moved", updated["conference"].toObject()["topic"].toString());

  // Both lists come back from the service after the server restarts.
  users_.clear();
  ASSERT_TRUE(Restart());
  one = SignIn(1);
  two = SignIn(2);
  ASSERT_TRUE(one && two);
  for (Side* s : {one, two}) {
    QJsonObject list = Ask(s, {{"op", "list"}});
    ASSERT_EQ(1, list["conferences"].toArray().size()) << Json(list);
    QJsonObject c = list["conferences"].toArray()[0].toObject();
    EXPECT_EQ("Quarterly plan, moved", c["topic"].toString());
    EXPECT_EQ("00ff00ff", c["password"].toString());
    EXPECT_EQ(start + 60000, c["start"].toDouble());
  }
  ASSERT_TRUE(Ask(one, {{"op", "remove"}, {"id", "123456789"}})["ok"].toBool());
  QJsonObject removed;
  EXPECT_TRUE(two->events.WaitFor("op", "removed", &removed)) << two->events.All();
  EXPECT_EQ(0, Ask(two, {{"op", "list"}})["conferences"].toArray().size());
}

// An invitee off-line at the time hears of it when it next comes online,
// until it answers.
TEST_F(ConferenceService, InvitationAgainAtTheInviteesNextPresence) {
  Side* one = SignIn(1);
  ASSERT_TRUE(one);
  ASSERT_TRUE(Ask(one, {{"op", "create"}, {"conference", Conference("222333444", 1.8e12)}})["ok"].toBool());
  Side* two = SignIn(2);
  ASSERT_TRUE(two);
  QJsonObject invited;
  ASSERT_TRUE(two->events.WaitFor("op", "invited", &invited)) << two->events.All();
  EXPECT_EQ("222333444", invited["conference"].toObject()["id"].toString());
  ASSERT_TRUE(Ask(two, {{"op", "accept"}, {"id", "222333444"}})["ok"].toBool());
  QJsonObject answered;
  ASSERT_TRUE(one->events.WaitFor("op", "updated", &answered)) << one->events.All();
  EXPECT_EQ("accepted", answered["conference"].toObject()["answers"].toObject()["demo2@localhost"].toString());
}

// Runs curl (an independent HTTPS client) with the server's CA; its
// output, and the HTTP status in *code.
std::string Curl(const std::string& ca, const std::string& args, int* code) {
  std::string out;
  FILE* p = ::popen(("curl -sS --max-time 20 --cacert '" + ca + "' -w '\n%{http_code}' " + args + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while (p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  if (p) ::pclose(p);
  size_t cut = out.rfind('\n');
  *code = cut == std::string::npos ? -1 : std::atoi(out.c_str() + cut + 1);
  return cut == std::string::npos ? out : out.substr(0, cut);
}

std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Materials go up and down over the service's HTTPS endpoint, one ticket
// per transfer: names are cut to a file name, sizes are bounded, the other
// participant hears of the change and gets the same bytes.
TEST_F(ConferenceService, MaterialsUpAndDownByTicket) {
  Side* one = SignIn(1);
  Side* two = SignIn(2);
  ASSERT_TRUE(one && two);
  ASSERT_TRUE(Ask(one, {{"op", "create"}, {"conference", Conference("555666777", 1.8e12)}})["ok"].toBool());
  std::string content;
  for (unsigned i = 0; i < 300000; ++i) content += char(i * 2654435761u >> 24);
  const std::string file = dir_ + "/notes.bin";
  { std::ofstream(file, std::ios::binary) << content; }
  const std::string ca = server_ + "/ca.pem";

  QJsonObject up = Ask(one, {{"op", "upload"}, {"id", "555666777"}, {"name", "../../notes.bin"},
                             {"size", double(content.size())}});
  ASSERT_TRUE(up["ok"].toBool()) << Json(up);
  EXPECT_EQ("notes.bin", up["name"].toString());
  const std::string url = up["url"].toString().toStdString();
  EXPECT_EQ(0u, url.rfind("https://localhost:", 0)) << url;
  int code = 0;
  std::string out = Curl(ca, "-T '" + file + "' '" + url + "'", &code);
  EXPECT_EQ(201, code) << out;
  // The same ticket again: nothing.
  out = Curl(ca, "-T '" + file + "' '" + url + "'", &code);
  EXPECT_EQ(404, code) << out;
  QJsonObject updated;
  EXPECT_TRUE(two->events.WaitFor("op", "updated", &updated)) << two->events.All();

  QJsonObject list = Ask(two, {{"op", "materials"}, {"id", "555666777"}});
  ASSERT_EQ(1, list["materials"].toArray().size()) << Json(list);
  EXPECT_EQ("notes.bin", list["materials"].toArray()[0].toObject()["name"].toString());
  EXPECT_EQ(double(content.size()), list["materials"].toArray()[0].toObject()["size"].toDouble());
  QJsonObject down = Ask(two, {{"op", "download"}, {"id", "555666777"}, {"name", "notes.bin"}});
  ASSERT_TRUE(down["ok"].toBool()) << Json(down);
  out = Curl(ca, "-o '" + dir_ + "/got.bin' '" + down["url"].toString().toStdString() + "'", &code);
  EXPECT_EQ(200, code) << out;
  EXPECT_TRUE(FileText(dir_ + "/got.bin") == content);

  // Too large, and not the size announced: refused, nothing kept.
  QJsonObject big = Ask(one, {{"op", "upload"}, {"id", "555666777"}, {"name", "big.iso"}, {"size", double(50ll << 20) + 1}});
  EXPECT_FALSE(big["ok"].toBool());
  EXPECT_NE(-1, big["text"].toString().indexOf("larger")) << Json(big);
  QJsonObject lying = Ask(one, {{"op", "upload"}, {"id", "555666777"}, {"name", "small.txt"}, {"size", 10}});
  ASSERT_TRUE(lying["ok"].toBool());
  out = Curl(ca, "-T '" + file + "' '" + lying["url"].toString().toStdString() + "'", &code);
  EXPECT_EQ(413, code) << out;
  EXPECT_EQ(1, Ask(two, {{"op", "materials"}, {"id", "555666777"}})["materials"].toArray().size());

  ASSERT_TRUE(Ask(one, {{"op", "delete"}, {"id", "555666777"}, {"name", "notes.bin"}})["ok"].toBool());
  EXPECT_EQ(0, Ask(two, {{"op", "materials"}, {"id", "555666777"}})["materials"].toArray().size());
  bool ok;
  EXPECT_EQ("", Script("ls " + server_ + "/conferences/materials", &ok));
}

// Rooms are members-only: the service names the creator owner and the
// invitees members, so an invitee enters and a user not invited does not.
TEST_F(ConferenceService, InviteesEnterTheMembersOnlyRoom) {
  Side* one = SignIn(1);
  ASSERT_NE(nullptr, one);
  QJsonObject closed = Conference("271828182", 1.8e12);
  closed["participants"] = QJsonArray{};
  ASSERT_TRUE(Ask(one, {{"op", "create"}, {"conference", closed}})["ok"].toBool());
  ASSERT_TRUE(Ask(one, {{"op", "create"}, {"conference", Conference("314159265", 1.8e12)}})["ok"].toBool());

  struct Entry {
    bool done = false, ok = false;
    QString text;
  };
  // Enters `room` as demo`n` over a connection of its own.
  auto enter = [&](int n, const QString& room) {
    QtApp();
    bool ok;
    confd::RoomAdmin::Account a;
    a.port = port_;
    a.domain = "localhost";
    a.user = QString("demo%1").arg(n);
    a.password = QString::fromStdString(Script("ls_password " + server_ + " " + std::to_string(n), &ok));
    a.caFile = QString::fromStdString(server_ + "/ca.pem");
    a.resource = "rooms-test";
    confd::RoomAdmin client(a);
    Entry entry;
    QObject::connect(&client, &confd::RoomAdmin::entered, [&](const QString&, bool in, const QString& text) {
      entry = {true, in, text};
    });
    client.start();
    client.enterRoom(room, a.user);
    SpinUntil([&] { return entry.done; }, 15000);
    return entry;
  };
  // The rooms are made in order, shortly after the answers.
  Entry invited;
  ASSERT_TRUE(cm_test::WaitUntil([&] {
    invited = enter(2, "314159265@conference.localhost");
    return invited.ok;
  }, 20000)) << invited.text.toStdString();
  EXPECT_EQ("member", invited.text);
  EXPECT_EQ("owner", enter(1, "314159265@conference.localhost").text);
  Entry outsider = enter(2, "271828182@conference.localhost");
  EXPECT_TRUE(outsider.done);
  EXPECT_FALSE(outsider.ok);
  EXPECT_EQ("registration-required", outsider.text);
  EXPECT_EQ("owner", enter(1, "271828182@conference.localhost").text);
}

// The service stops with the server, and a server without the service's
// program still runs.
TEST_F(ConferenceService, StartsAndStopsWithTheServer) {
  bool ok;
  ASSERT_TRUE(cm_test::WaitUntil([&] { Script("ls_confd_running " + server_, &ok); return ok; }, 5000));
  Script("ls_stop " + server_, &ok);
  Script("ls_confd_running " + server_, &ok);
  EXPECT_FALSE(ok);
  std::string out = Script("LS_CONFD=/nonexistent/parlavo-confd ls_start " + server_, &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(std::string::npos, out.find("conferences are not available")) << out;
  Script("ls_running " + server_, &ok);
  EXPECT_TRUE(ok);
}


std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The creator and an invitee enter; the first entry makes the focus start,
// once, with the server folder and the id as arguments and the account's
// password on its standard input, and is answered once it is signed in.
// At the end both are told, the focus is stopped and nobody enters again.
TEST_F(ConferenceService, EntryStartsTheFocusOnceAndTheEndStopsIt) {
  Side* one = SignIn(1);
  Side* two = SignIn(2);
  ASSERT_TRUE(one && two);
  const double now = double(QDateTime::currentMSecsSinceEpoch());
  QJsonObject c = Conference("400500600", now - 60000);
  c["stop"] = now + 25000;
  ASSERT_TRUE(Ask(one, {{"op", "create"}, {"conference", c}})["ok"].toBool());

  // Its own account, with a password for the owner's eyes only.
  const std::string passwordFile = server_ + "/conferences/400500600.password";
  const std::string password = Trimmed(FileText(passwordFile));
  ASSERT_GE(password.size(), 16u);
  struct stat st {};
  ASSERT_EQ(0, ::stat(passwordFile.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_TRUE(SignInAs("400500600", password));
  EXPECT_FALSE(SignInAs("400500600", password + "x"));
  for (const char* log : {"/confd.log", "/prosody.log"})
    EXPECT_EQ(std::string::npos, FileText(server_ + log).find(password)) << log;
  EXPECT_EQ(0, FocusRunsMatching("start .*"));

  QJsonObject entered = Ask(one, {{"op", "enter"}, {"id", "400500600"}});
  ASSERT_TRUE(entered["ok"].toBool()) << Json(entered) << FocusRunsText();
  EXPECT_EQ("400500600@localhost", entered["address"].toString());
  // Answered once the focus is there.
  EXPECT_EQ(1, FocusRunsMatching("signed-in \\d+")) << FocusRunsText();
  EXPECT_TRUE(Ask(two, {{"op", "enter"}, {"id", "400500600"}})["ok"].toBool());
  std::vector<std::string> runs = FocusRuns();
  ASSERT_EQ(1, FocusRunsMatching("start .*")) << FocusRunsText();
  EXPECT_EQ(1, FocusRunsMatching("start \\d+ " + server_ + " 400500600")) << FocusRunsText();
  EXPECT_EQ(1, FocusRunsMatching("password " + password)) << FocusRunsText();
  QJsonObject members = Parse(FileText(server_ + "/conferences/400500600.members.json"));
  EXPECT_EQ("demo1@localhost", members["owner"].toString());
  EXPECT_EQ(QJsonArray({"demo1@localhost", "demo2@localhost"}), members["admitted"].toArray());

  for (Side* s : {one, two}) {
    QJsonObject ended;
    ASSERT_TRUE(s->events.WaitFor("op", "ended", &ended, 40000)) << s->events.All();
    EXPECT_EQ("Conference is over", ended["text"].toString());
  }
  EXPECT_TRUE(cm_test::WaitUntil([&] { return FocusRunsMatching("stopped \\d+") == 1; }, 10000)) << FocusRunsText();
  QJsonObject late = Ask(two, {{"op", "enter"}, {"id", "400500600"}});
  EXPECT_FALSE(late["ok"].toBool());
  EXPECT_NE(-1, late["text"].toString().indexOf("ID")) << Json(late);
  EXPECT_EQ(1, FocusRunsMatching("start .*")) << FocusRunsText();
}

// A user not invited enters with the conference's password alone; only the
// owner prolongs; the conference removed takes its account and its focus.
TEST_F(ConferenceService, PasswordEntryProlongingAndRemoval) {
  Side* one = SignIn(1);
  Side* two = SignIn(2);
  ASSERT_TRUE(one && two);
  const double now = double(QDateTime::currentMSecsSinceEpoch());
  QJsonObject c = Conference("700800900", now);
  c["participants"] = QJsonArray{};
  ASSERT_TRUE(Ask(one, {{"op", "create"}, {"conference", c}})["ok"].toBool());
  const std::string password = Trimmed(FileText(server_ + "/conferences/700800900.password"));

  QJsonObject wrong = Ask(two, {{"op", "enter"}, {"id", "700800900"}, {"password", "00ff00fe"}});
  EXPECT_FALSE(wrong["ok"].toBool());
  EXPECT_NE(-1, wrong["text"].toString().indexOf("password")) << Json(wrong);
  EXPECT_EQ(0, FocusRunsMatching("start .*"));
  QJsonObject right = Ask(two, {{"op", "enter"}, {"id", "700800900"}, {"password", "00ff00ff"}});
  ASSERT_TRUE(right["ok"].toBool()) << Json(right) << FocusRunsText();
  QJsonObject joined;
  ASSERT_TRUE(one->events.WaitFor("op", "updated", &joined)) << one->events.All();
  EXPECT_EQ(QJsonArray{"demo2@localhost"}, joined["conference"].toObject()["participants"].toArray());

  QJsonObject refused = Ask(two, {{"op", "prolong"}, {"id", "700800900"}});
  EXPECT_FALSE(refused["ok"].toBool());
  QJsonObject prolonged = Ask(one, {{"op", "prolong"}, {"id", "700800900"}});
  ASSERT_TRUE(prolonged["ok"].toBool()) << Json(prolonged);
  EXPECT_EQ(now + 3600000 + 1800000, prolonged["conference"].toObject()["stop"].toDouble());
  QJsonObject told;
  ASSERT_TRUE(two->events.WaitFor("op", "updated", &told)) << two->events.All();
  EXPECT_EQ(now + 5400000, told["conference"].toObject()["stop"].toDouble());

  ASSERT_TRUE(Ask(one, {{"op", "remove"}, {"id", "700800900"}})["ok"].toBool());
  EXPECT_TRUE(cm_test::WaitUntil([&] { return FocusRunsMatching("stopped \\d+") == 1; }, 10000)) << FocusRunsText();
  bool ok;
  EXPECT_EQ("", Script("ls " + server_ + "/conferences | grep 700800900; ls " + server_ +
                           "/data/localhost/accounts | grep 700800900",
                       &ok));
  EXPECT_FALSE(SignInAs("700800900", password));
}

// run.sh's third demo account: on the shared group with the other two,
// each seeing the others' presence, and in its client's contacts; a server
// folder made before it gets it added, the other passwords kept.
TEST_F(ConferenceService, TheThirdDemoAccountSeesTheOtherTwo) {
  bool ok;
  const std::string before = Script("ls_password " + server_ + " 1; ls_password " + server_ + " 2", &ok);
  Script("sed -i /^demo3/d " + server_ + "/demo-passwords && ls_setup " + server_, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(before, Script("ls_password " + server_ + " 1; ls_password " + server_ + " 2", &ok));
  EXPECT_EQ(24u, Script("ls_password " + server_ + " 3", &ok).size());
  ASSERT_TRUE(Restart());
  Side* sides[] = {SignIn(1), SignIn(2), SignIn(3)};
  for (Side* s : sides) ASSERT_NE(nullptr, s);
  for (int n = 1; n <= 3; ++n)
    for (int m = 1; m <= 3; ++m) {
      if (n == m) continue;
      const std::string peer = "demo" + std::to_string(m) + "@localhost";
      EXPECT_TRUE(cm_test::WaitUntil([&] {
        char status[64] = {};
        return sides[n - 1]->manager->GetPeerStatus(peer.c_str(), status, sizeof status) == 0 &&
               std::string(status) == "online";
      }, 10000)) << "demo" << n << " does not see " << peer;
    }
  Script("ls_client_home " + server_ + " 3 " + dir_ + "/home3", &ok);
  ASSERT_TRUE(ok);
  QJsonArray contacts = Parse(FileText(dir_ + "/home3/.parlavo/accounts/demo3@localhost.json"))["contacts"].toArray();
  ASSERT_EQ(2, contacts.size());
  EXPECT_EQ("demo1@localhost", contacts[0].toObject()["jid"].toString());
  EXPECT_EQ("Demo One", contacts[0].toObject()["name"].toString());
  EXPECT_EQ("demo2@localhost", contacts[1].toObject()["jid"].toString());
  EXPECT_EQ("Demo", contacts[1].toObject()["group"].toString());
}

}  // namespace
