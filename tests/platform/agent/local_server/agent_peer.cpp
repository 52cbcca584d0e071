// A second real agent in a process of its own (its sound devices are the
// process's), for the tests that need two ends of a call: signs in with the
// first stored login of its settings file, answers incoming calls as told
// and prints what happens, one line per event:
//   signed-in | sign-in-failed N | incoming JID | talking JID | closed JID N |
//   mode accept | mode refuse (a command taken)
// Commands on standard input, one per line: "accept" or "refuse" (what to
// do with the next incoming calls; refuse at start), "hangup JID", "quit",
// "leave" (quits as the client does: the agent told to quit and set
// off-line, the process ended when that is confirmed or 5 s later, the
// agent object left alive). Ends when its standard input closes.
//
// usage: agent_peer SETTINGS_FILE LOG_FOLDER ENGINE_FOLDER
#include <QCoreApplication>
#include <QTimer>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "client/app/agent/gui_metatypes.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"

namespace {

void say(const QString& line) {
  std::fprintf(stdout, "%s\n", qPrintable(line));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gui::registerMetaTypes();
  if (argc != 4) {
    std::fprintf(stderr, "usage: agent_peer SETTINGS_FILE LOG_FOLDER ENGINE_FOLDER\n");
    return 2;
  }
  const QString logs = QString::fromLocal8Bit(argv[2]);
  const QString engine = QString::fromLocal8Bit(argv[3]);
  BridgeAgent agent(QString::fromLocal8Bit(argv[1]), [&](EngineEvents* events) {
    QString error;
    auto port = openCallManagerPort(events, {engine}, logs, &error);
    if (!port) std::fprintf(stderr, "agent_peer: %s\n", qPrintable(error));
    return port;
  });
  if (!agent.hasEngine()) return 1;
  agent.setOption("log.path", logs);

  bool accept = false;
  QObject::connect(&agent, &AgentApi::notifyLoginResult, [](gui::LoginResult r) {
    say(r == gui::LoginSuccess ? QStringLiteral("signed-in")
                               : QString("sign-in-failed %1").arg(int(r)));
  });
  QObject::connect(&agent, &AgentApi::notifyIncomingCall,
                   [&](const QString& jid, const gui::ContactInfo&) {
                     say("incoming " + jid);
                     agent.answerCall(jid, accept ? 3 : 0);
                   });
  QObject::connect(&agent, &AgentApi::notifyCallStatus, [](const QString& jid, gui::CallStatus s) {
    if (s == gui::CallTalking) say("talking " + jid);
  });
  QObject::connect(&agent, &AgentApi::notifyCallClosed,
                   [](const QString& jid, gui::CallCloseStatus s) {
                     say(QString("closed %1 %2").arg(jid).arg(int(s)));
                   });
  QObject::connect(&agent, &AgentApi::notifyAuthenticationResult,
                   [&](const gui::LoginList& logins) {
                     if (logins.isEmpty()) {
                       say("sign-in-failed no-login");
                       return;
                     }
                     agent.login(logins[0].login, logins[0].password, true, false);
                   });
  gui::OptionsHash none;
  agent.getOptions(none);  // announces the stored logins

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[512];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
    if (n <= 0) {
      input.setEnabled(false);
      agent.quit();
      app.quit();
      return;
    }
    static QByteArray pending;
    pending.append(buffer, int(n));
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(end)).trimmed();
      pending.remove(0, end + 1);
      // Said back, so the test calls only once the mode holds.
      if (line == "accept" || line == "refuse") {
        accept = line == "accept";
        say("mode " + line);
      }
      if (line.startsWith("hangup ")) agent.closeCall(line.mid(7));
      if (line == "quit") {
        agent.quit();
        app.quit();
      }
      if (line == "leave") {
        agent.quit();
        QObject::connect(&agent, &AgentApi::notifyStatusChanged, [](const QString&, gui::AccountStatus s) {
          if (s == gui::StatusOffline) std::exit(0);
        });
        QTimer::singleShot(5000, [] { std::exit(0); });
        agent.setStatus(QString(), gui::StatusOffline);
      }
    }
  });
  return app.exec();
}
