// The agent with the engine's call manager on the virtual sound devices:
// the device, volume and gain options reach the engine, and the value the
// client is told is the one the engine reads back.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {

QString binary() { return qEnvironmentVariable("LC_BINARY_DIR"); }

TEST(AgentEngineDevices, ChosenDeviceAndVolumeAreTheEnginesAfterwards) {
  app();
  qputenv("PARLAVO_AUDIO", "virtual");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString logs = dir.path() + "/logs";
  BridgeAgent agent(dir.path() + "/parlavorc", [logs](EngineEvents* events) {
    QString error;
    auto port = openCallManagerPort(events, {binary() + "/bin"}, logs, &error);
    EXPECT_TRUE(port) << error.toStdString();
    return port;
  });
  ASSERT_TRUE(agent.hasEngine());
  QList<QByteArray> mics, speakers;
  QObject::connect(&agent, &AgentApi::notifyMicrophoneList, [&](const QList<QByteArray>& n) { mics = n; });
  QObject::connect(&agent, &AgentApi::notifySpeakerList, [&](const QList<QByteArray>& n) { speakers = n; });
  agent.requestMicrophoneList();
  agent.requestSpeakerList();
  ASSERT_TRUE(waitFor([&] { return !mics.isEmpty() && !speakers.isEmpty(); }));

  QHash<QString, QVariant> told;
  QStringList popups;
  QObject::connect(&agent, &AgentApi::optionChanged, [&](const QString& k, const QVariant& v) { told[k] = v; });
  QObject::connect(&agent, &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  // As the settings window applies a page.
  // The speaker first: on the virtual devices a speaker volume set after the
  // microphone's is read back as the microphone's too.
  agent.setOptions({{"speaker", speakers.last()}, {"speaker.value", QString("75")}});
  ASSERT_TRUE(waitFor([&] { return told.size() >= 2; }));
  agent.setOptions({{"microphone", mics.last()}, {"voice.wx.agc", false}});
  ASSERT_TRUE(waitFor([&] { return told.size() >= 4; }));
  agent.setOptions({{"microphone.value", QString("40")}});
  ASSERT_TRUE(waitFor([&] { return told.size() >= 5; }));
  EXPECT_EQ(told.value("microphone"), QVariant(mics.last()));
  EXPECT_EQ(told.value("speaker"), QVariant(speakers.last()));
  EXPECT_EQ(told.value("microphone.value"), QVariant(QString("40")))
      << told.value("microphone.value").toString().toStdString();
  EXPECT_EQ(told.value("speaker.value"), QVariant(QString("75")));
  EXPECT_EQ(told.value("voice.wx.agc"), QVariant(false)) << told.value("voice.wx.agc").toString().toStdString();
  EXPECT_TRUE(popups.isEmpty()) << popups.join("; ").toStdString();

  // A device the engine does not have is refused and shown.
  told.clear();
  agent.setOption("microphone", QByteArray("No such microphone"));
  ASSERT_TRUE(waitFor([&] { return told.contains("microphone"); }));
  EXPECT_TRUE(told.value("microphone").toByteArray() != "No such microphone" || !popups.isEmpty())
      << "accepted and not refused: " << mics.join(",").toStdString();
  EXPECT_EQ(told.value("microphone"), QVariant(mics.last())) << "still the engine's device";
  ASSERT_TRUE(waitFor([&] { return !popups.isEmpty(); }));
  EXPECT_TRUE(popups[0].contains("No such microphone")) << popups[0].toStdString();
  agent.quit();
}

}  // namespace
