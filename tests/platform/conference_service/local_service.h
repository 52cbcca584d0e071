#pragma once
// parlavo-confd (CONFD) on run.sh's local server with the stand-in focus,
// and demo users on the engine's call manager who send the service their
// requests as custom data and read its answers and notices.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/components/call_manager/cm_harness.h"
#include "tests/platform/conference_service/focus/focus_programs.h"

namespace service_test {

// The custom data's name for the service's requests and answers.
constexpr char kServiceData[] = "parlavo.conference";

inline std::string SourceDir() { return std::getenv("LC_SOURCE_DIR"); }
inline std::string Json(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
inline QJsonObject Parse(const std::string& s) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(s)).object();
}

// A recorder that keeps the service's messages whole.
struct ServiceUser : cm_test::Recorder {
  void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) override {
    {
      std::lock_guard<std::mutex> lock(m);
      if (std::string(name) == kServiceData) got.push_back(Parse(std::string(static_cast<const char*>(data), length)));
    }
    cm_test::Recorder::OnCustomData(peer, name, data, length);
  }
  // The first message from the service whose field `key` equals `value`.
  bool WaitFor(const QString& key, const QJsonValue& value, QJsonObject* out, int ms = 15000) {
    return cm_test::WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(m);
          for (auto& o : got)
            if (o.value(key) == value) {
              *out = o;
              return true;
            }
          return false;
        },
        ms);
  }
  std::mutex m;
  std::vector<QJsonObject> got;
};

class LocalServiceTest : public ::testing::Test {
 protected:
  // Sets up the server in a new folder /tmp/`prefix`XXXXXX and opens it;
  // this process is its client, so its keeper stops it should the test end
  // without its TearDown.
  void OpenServer(const std::string& prefix) {
    ::setenv("PARLAVO_FOCUS", (SourceDir() + "/tests/platform/conference_service/fake_focus.py").c_str(), 1);
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    ASSERT_TRUE(::mkdtemp(&tmpl[0]));
    dir_ = tmpl;
    server_ = dir_ + "/server";
    bool ok;
    std::string out = Script("ls_setup " + server_ + " && ls_open " + server_ + " " + std::to_string(::getpid()), &ok);
    ASSERT_TRUE(ok) << out;
    port_ = uint16_t(std::stoi(Script("ls_port " + server_, &ok)));
  }
  void TearDown() override {
    users_.clear();
    bool ok;
    Script("ls_stop " + server_, &ok);
    if (!HasFailure()) std::system(("rm -rf " + dir_).c_str());
  }
  // Shell text with the local-server functions loaded.
  std::string Script(const std::string& text, bool* ok) { return focus_test::Script(SourceDir(), text, ok, CONFD); }

  struct Side {
    ServiceUser events;
    Tandemo::tiCallManager* manager = nullptr;
    ~Side() { delete manager; }
  };
  // demo`n` signed in, the service's presence seen; null otherwise.
  Side* SignIn(int n) {
    auto side = std::make_unique<Side>();
    std::string name = "demo" + std::to_string(n);
    side->manager = Tandemo::CreateNorvanCallManager(&side->events, 0, (dir_ + "/" + name + "-cm.log").c_str());
    if (!side->manager) return nullptr;
    side->manager->SetOption("transport.tls.caFile", 0, (server_ + "/ca.pem").c_str());
    side->manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
    bool ok;
    std::string pw = Script("ls_password " + server_ + " " + std::to_string(n), &ok);
    side->manager->Login(cm_test::XmppParams(name, pw, port_), "");
    if (!side->events.Wait("LoggedIn")) return nullptr;
    // The service is on the shared roster group: its presence comes first.
    if (!cm_test::WaitUntil([&] {
          char s[64] = {};
          return side->manager->GetPeerStatus("conference@localhost", s, sizeof s) == 0 &&
                 std::string(s) == "online";
        }))
      return nullptr;
    users_.push_back(std::move(side));
    return users_.back().get();
  }
  // Sends one request and waits for its answer (matched by seq).
  QJsonObject Ask(Side* side, QJsonObject request) {
    request["seq"] = ++seq_;
    const std::string text = Json(request);
    EXPECT_EQ(0, side->manager->SendData("conference@localhost", kServiceData, text.data(), text.size()));
    QJsonObject answer;
    EXPECT_TRUE(side->events.WaitFor("seq", seq_, &answer)) << text << "\n" << side->events.All();
    return answer;
  }

  std::string dir_, server_;
  uint16_t port_ = 0;
  int seq_ = 0;
  std::vector<std::unique_ptr<Side>> users_;
};

}  // namespace service_test
