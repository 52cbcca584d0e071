// The agent with the engine's call manager on the virtual sound devices:
// the device, volume and gain options reach the engine, and the value the
// client is told is the one the engine reads back.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/engine/engine_agent.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {


// One page of settings, applied key by key in this order.
struct Step {
  const char* key;
  enum { Mic, Speaker, Text, Off } kind;
  const char* text;
};
typedef std::vector<Step> Page;

const Page kMicPage = {{"microphone", Step::Mic, nullptr}, {"microphone.value", Step::Text, "40"},
                       {"voice.wx.agc", Step::Off, nullptr}};
const Page kMicPageGainFirst = {{"microphone", Step::Mic, nullptr}, {"voice.wx.agc", Step::Off, nullptr},
                                {"microphone.value", Step::Text, "40"}};
const Page kSpeakerPage = {{"speaker", Step::Speaker, nullptr}, {"speaker.value", Step::Text, "75"}};

struct Order {
  const char* name;
  std::vector<Page> pages;
};

class AgentEngineDevices : public ::testing::TestWithParam<Order> {};

void PrintTo(const Order& o, std::ostream* out) { *out << o.name; }

TEST_P(AgentEngineDevices, ChosenDeviceAndVolumeAreTheEnginesAfterwards) {
  app();
  qputenv("PARLAVO_AUDIO", "virtual");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString logs = dir.path() + "/logs";
  std::unique_ptr<BridgeAgent> owned = makeEngineAgent(dir.path() + "/parlavorc", logs);
  BridgeAgent& agent = *owned;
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
  // As the settings window applies its pages; the engine answers once a page
  // is sent, so each value is read back after the whole page took effect.
  for (const Page& page : GetParam().pages) {
    for (const Step& s : page) {
      told.remove(s.key);
      const QVariant value = s.kind == Step::Mic       ? QVariant(mics.last())
                             : s.kind == Step::Speaker ? QVariant(speakers.last())
                             : s.kind == Step::Off     ? QVariant(false)
                                                       : QVariant(QString(s.text));
      agent.setOption(s.key, value);
    }
    ASSERT_TRUE(waitFor([&] {
      for (const Step& s : page)
        if (!told.contains(s.key)) return false;
      return true;
    }));
  }
  EXPECT_EQ(told.value("microphone"), QVariant(mics.last()));
  EXPECT_EQ(told.value("speaker"), QVariant(speakers.last()));
  EXPECT_EQ(told.value("microphone.value"), QVariant(QString("40")))
      << told.value("microphone.value").toString().toStdString();
  EXPECT_EQ(told.value("speaker.value"), QVariant(QString("75")))
      << told.value("speaker.value").toString().toStdString();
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

INSTANTIATE_TEST_SUITE_P(
    Orders, AgentEngineDevices,
    ::testing::Values(Order{"MicrophoneFirst", {kMicPage, kSpeakerPage}},
                      Order{"SpeakerFirst", {kSpeakerPage, kMicPage}},
                      Order{"GainControlBeforeVolume", {kMicPageGainFirst, kSpeakerPage}}),
    [](const ::testing::TestParamInfo<Order>& info) { return std::string(info.param.name); });

}  // namespace
