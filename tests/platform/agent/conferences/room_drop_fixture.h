#pragma once
// Two real agents on run.sh's local server with its conference service
// (CONFD, the fake focus); demo1 (`away_`) reaches the server through a TCP
// relay the test cuts and opens again, reconnecting on its own.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/conferences/cut_relay.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace agent_test {

class RoomDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<BridgeAgent> away_, other_;
  gui::ConferenceInfo plan_;
};

}  // namespace agent_test
