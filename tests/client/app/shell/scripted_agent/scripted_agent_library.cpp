// Agent library for the shell's process tests, copied beside a copy of the
// program as "libagent.so". Scripted through the environment:
//   FAKE_AGENT_DIR      folder for gui.log (debug level) and journal.txt
//   FAKE_AGENT_OPTIONS  "key=value;key=value" option values (true/false are flags)
//   FAKE_AGENT_LOGINS   "login:password,login:password" stored logins
//   FAKE_LOGIN_RESULT   the answer to every sign-in request
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent/password_scrambling.h"

namespace {

class ScriptedAgent : public FakeAgentApi {
 public:
  ScriptedAgent() {
    const QString dir = qEnvironmentVariable("FAKE_AGENT_DIR");
    journal_ = dir + "/journal.txt";
    values.insert("log.path", dir);
    values.insert("agent.log.level", "debug");
    for (const QString& pair : qEnvironmentVariable("FAKE_AGENT_OPTIONS").split(';', Qt::SkipEmptyParts)) {
      const QString key = pair.section('=', 0, 0);
      const QString value = pair.section('=', 1);
      if (value == "true" || value == "false") values.insert(key, value == "true");
      else values.insert(key, value);
    }
    for (const QString& pair : qEnvironmentVariable("FAKE_AGENT_LOGINS").split(',', Qt::SkipEmptyParts)) {
      const QString login = pair.section(':', 0, 0);
      logins_.append({login, encodePassword(pair.section(':', 1), login)});
    }
  }
  void getOptions(gui::OptionsHash& options) override {
    FakeAgentApi::getOptions(options);
    note("getOptions");
    // The stored logins arrive once the client runs its event loop.
    QTimer::singleShot(500, this, [this] { emit notifyAuthenticationResult(logins_); });
  }
  void login(const QString& login, const QString& password, bool save, bool autoLogin) override {
    note(QString("login %1 %2 %3 %4").arg(login, password).arg(int(save)).arg(int(autoLogin)));
    const int result = qEnvironmentVariableIntValue("FAKE_LOGIN_RESULT");
    QTimer::singleShot(50, this, [this, result] { emit notifyLoginResult(gui::LoginResult(result)); });
  }
  void quit() override { note("quit"); }
  void requestRoster() override { note("requestRoster"); }
  void checkForUpdates() override { note("checkForUpdates"); }

 private:
  void note(const QString& what) {
    QFile file(journal_);
    if (file.open(QIODevice::Append | QIODevice::Text)) QTextStream(&file) << what << "\n";
  }
  QString journal_;
  gui::LoginList logins_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) QObject* getAgentApi() {
  gui::registerMetaTypes();
  static ScriptedAgent* agent = new ScriptedAgent;
  return agent;
}
