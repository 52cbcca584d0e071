#pragma once
// Real agents on run.sh's local server (scripts/local_server.sh): the
// server's shell functions, an agent on a demo home's settings with the
// build tree's engine, and its sign-in with the login those settings hold.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"
#include "tests/platform/agent/agent_test_support.h"

// Runs shell text with the local-server functions loaded; `confd` the
// conference service to start, empty for none.
inline bool localServerScript(const QString& text, const QString& confd = QString()) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!confd.isEmpty()) env.insert("LS_CONFD", confd);
  p.setProcessEnvironment(env);
  p.start("bash", {"-c", "source '" + qEnvironmentVariable("LC_SOURCE_DIR") + "/scripts/local_server.sh' && " + text});
  p.waitForFinished(60000);
  const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!ok) ADD_FAILURE() << text.toStdString() << ": " << p.readAllStandardError().toStdString();
  return ok;
}

// Sets up the local server in `srv` and opens it for this process, with
// the demo homes 1 to `homes` beside it (`srv`/../homeN); `confd` as above.
inline bool openLocalServer(const QString& srv, int homes, const QString& confd = QString()) {
  QString text = QString("ls_setup '%1' && ls_open '%1' %2").arg(srv).arg(QCoreApplication::applicationPid());
  for (int n = 1; n <= homes; ++n) text += QString(" && ls_client_home '%1' %2 '%1/../home%2'").arg(srv).arg(n);
  return localServerScript(text, confd);
}

// An agent on `settings`, its logs under `logs`; null without an engine.
inline std::unique_ptr<BridgeAgent> localServerAgent(const QString& settings, const QString& logs) {
  auto agent = std::make_unique<BridgeAgent>(settings, [logs](EngineEvents* events) {
    QString error;
    auto port = openCallManagerPort(events, {qEnvironmentVariable("LC_BINARY_DIR") + "/bin"}, logs, &error);
    EXPECT_TRUE(port) << error.toStdString();
    return port;
  });
  agent->setOption("log.path", logs);
  if (!agent->hasEngine()) return nullptr;
  return agent;
}

// Signs in with the first saved login and expects success.
inline void signInSavedLogin(BridgeAgent* agent) {
  gui::LoginList logins;
  auto a = QObject::connect(agent, &AgentApi::notifyAuthenticationResult, [&](const gui::LoginList& l) { logins = l; });
  gui::OptionsHash table;
  agent->getOptions(table);
  ASSERT_TRUE(waitFor([&] { return !logins.isEmpty(); }, 5000));
  std::vector<gui::LoginResult> results;
  auto b = QObject::connect(agent, &AgentApi::notifyLoginResult, [&](gui::LoginResult r) { results.push_back(r); });
  agent->login(logins[0].login, logins[0].password, true, false);
  ASSERT_TRUE(waitFor([&] { return !results.empty(); }, 40000));
  QObject::disconnect(a);
  QObject::disconnect(b);
  ASSERT_EQ(gui::LoginResult(0), results[0]);
}
