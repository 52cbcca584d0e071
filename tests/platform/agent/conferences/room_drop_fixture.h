/*
 * Sets up one conference between two agents of which only one can be cut off. SetUp starts the
 * server, reads its port, puts the relay in front of it and points the first agent at the relay,
 * while the second keeps its direct connection. A test then calls enterConference once both agents
 * are signed in; it fills `plan_`, and `send` addresses the room through that same plan. The
 * signal handlers connected there write into `heard_`, `started_` and `statuses_`, which the test
 * reads afterwards.
 */
#pragma once
// Two real agents on run.sh's local server with its conference service
// (CONFD, the fake focus); demo1 (`away_`) reaches the server through a TCP
// relay the test cuts and opens again, reconnecting on its own.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "client/app/agent/password_scrambling.h"

#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/conferences/cut_relay.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace agent_test {

using Texts = std::vector<std::pair<QString, QString>>;  // from, text

class RoomDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are set before the server and the agents start, because a process started
    // later inherits the environment as it stands then.
    setenv("PARLAVO_AUDIO", "virtual", 1);
    setenv("PARLAVO_FOCUS",
           qPrintable(qEnvironmentVariable("LC_SOURCE_DIR") + "/tests/platform/conference_service/fake_focus.py"),
           1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    ASSERT_TRUE(openLocalServer(srv_, 2, CONFD))
        << "the local server did not start";
    QFile port(srv_ + "/port");
    ASSERT_TRUE(port.open(QIODevice::ReadOnly));
    relay_ = std::make_unique<Relay>(quint16(QString::fromUtf8(port.readAll()).trimmed().toUInt()));
    ASSERT_NE(0, relay_->port());
    away_ = makeAgent(1);
    other_ = makeAgent(2);
    ASSERT_TRUE(away_ && other_);
    away_->setOption("connection.domain.port", int(relay_->port()));
    away_->setOption("connection.reconnect", true);
    away_->setTimeouts(10000, 300, 1000);
  }
  void TearDown() override {
    // The agents go first: their handlers write into members of this fixture, and their
    // connections run through the relay and the server stopped below.
    away_.reset();
    other_.reset();
    relay_.reset();
    localServerScript(QString("ls_stop '%1'").arg(srv_), CONFD);
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  std::unique_ptr<BridgeAgent> makeAgent(int n) {
    return localServerAgent(dir_.path() + QString("/home%1/.parlavo/parlavorc").arg(n),
                            dir_.path() + QString("/logs%1").arg(n));
  }
  // A text to the conference's room `plan_` names.
  void send(BridgeAgent* a, const QString& who, const QString& text) {
    gui::ChatMessageInfo m;
    m.from = who;
    m.text = text;
    m.time = QDateTime::currentDateTime();
    a->sendChatMessage(plan_.jid, m);
  }

  // Both signed in: demo1 plans a running conference with demo2 and both
  // enter it; from then on `heard_` gathers each one's room texts and
  // `statuses_` demo1's account statuses.
  void enterConference(const QString& topic) {
    // bounded() yields 0 to 899999999, so the id has nine digits in every case: 23 gives
    // 100000023.
    const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
    for (BridgeAgent* a : {away_.get(), other_.get()}) {
      QObject::connect(a, &AgentApi::notifyMessage, [this, id, a](const QString& jid, const gui::ChatMessageInfo& m) {
        if (jid == id + "@localhost" && !m.text.isEmpty()) heard_[a].emplace_back(m.from, m.text);
      });
      // A success adds 1 and a failure 100, so the wait for exactly 1 at the end can't be met by
      // an agent that reported a failure, even if a success follows (101).
      QObject::connect(a, &AgentApi::notifyConferenceStarted,
                       [this, a](bool ok, const QString&, const QString&) { started_[a] += ok ? 1 : 100; });
    }
    QObject::connect(away_.get(), &AgentApi::notifyStatusChanged,
                     [this](const QString&, gui::AccountStatus s) { statuses_.push_back(s); });
    bool created = false;
    // The handler writes to a local variable, so it is disconnected before this method can return,
    // also ahead of the assertion that may leave early.
    const QMetaObject::Connection creation = QObject::connect(
        away_.get(), &AgentApi::notifyConferenceCreated, [&created](bool ok, QString, QString) { created = ok; });
    plan_.jid = id + "@localhost";
    plan_.topic = topic;
    // Starting a minute in the past makes the conference already running, with 59 minutes left.
    plan_.start = QDateTime::currentDateTime().addSecs(-60);
    plan_.stop = plan_.start.addSecs(3600);
    plan_.participants = QStringList{"demo2@localhost"};
    plan_.password = encodePassword("31415926", plan_.jid);
    away_->createConference(QString(), plan_);
    waitFor([&] { return created; }, 5000);
    QObject::disconnect(creation);
    ASSERT_TRUE(created) << "the conference was not created";
    away_->startConference("demo1@localhost", plan_);
    other_->startConference("demo2@localhost", plan_);
    ASSERT_TRUE(waitFor([&] { return started_[away_.get()] == 1 && started_[other_.get()] == 1; }, 20000));
  }

  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<BridgeAgent> away_, other_;
  gui::ConferenceInfo plan_;
  std::map<BridgeAgent*, Texts> heard_;
  std::map<BridgeAgent*, int> started_;
  std::vector<gui::AccountStatus> statuses_;
};

}  // namespace agent_test
