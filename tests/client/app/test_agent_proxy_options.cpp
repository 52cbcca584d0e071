// Option properties for scenes: requests, conversions, change signals and
// bindings.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_proxy_options.h"
#include "tests/client/support/qt_test_support.h"

namespace {

class OptionProperties : public FakeAgentTest {};

TEST_F(OptionProperties, AsksEveryKeyOnceBeforeListening) {
  agent_.values = {{"agent.version", "7.0.5"}};
  AgentProxyOptions* o = AgentProxyOptions::instance();
  // The first instance() call creates the object, and that sends one request for each of the 33
  // keys. No events have been processed yet, so the initial values can still be read below, before
  // "7.0.5" replaces the version.
  ASSERT_EQ(agent_.calls.size(), 33);
  EXPECT_EQ(agent_.calls.first(), "requestOption:options.shortcuts.chat.send");
  EXPECT_EQ(agent_.calls.last(), "requestOption:custom_set");
  EXPECT_EQ(AgentProxyOptions::keyCount(), 33);
  // Initial values until the answers arrive.
  EXPECT_EQ(o->getVersion(), "9.9.9.9");
  EXPECT_EQ(o->getCoreVersion(), "9.9.9.9");
  EXPECT_TRUE(o->getEnterFlag());
  EXPECT_FALSE(o->getAnimatedEmoticonsFlag());
  // This flag is a number, not a truth value, hence the comparison with 1.
  EXPECT_EQ(o->getShowAvatarFlag(), 1);
  EXPECT_TRUE(o->getShowContactsGroup());
  ASSERT_TRUE(spin(20000, [&] { return o->getVersion() == "7.0.5"; }));
}

// Each row reports one option and reads the matching property at once, without running the event
// loop, so a report must take effect before reportOption() returns.
TEST_F(OptionProperties, ConversionsFollowTheOptionTable) {
  AgentProxyOptions* o = AgentProxyOptions::instance();
  const struct {
    const char* key;
    QVariant value;
    const char* property;
    QVariant expected;
  } rows[] = {
      {"options.ui.roster.show.hidden-contacts-group", true, "showContactsGroup", false},
      {"options.ui.roster.show.hidden-contacts-group", false, "showContactsGroup", true},
      {"options.appearance.show-avatars-roster", true, "showAvatarFlag", 1},
      {"options.appearance.show-avatars-roster", "false", "showAvatarFlag", 0},
      {"options.shortcuts.chat.send", "false", "enterFlag", false},
      {"connection.domain", "example.org", "domain", "example.org"},
      {"adm_sip_builtin_allow", 1, "selfSipFlag", true},
      {"option_video_hd_default", true, "defaultHDFlag", true},
      {"custom_set", "blue", "customSet", "blue"},
      {"options.appearance.visual-effects.blinking", false, "visualEffectsBlinking", false},
  };
  for (const auto& row : rows) {
    agent_.reportOption(row.key, row.value);
    EXPECT_EQ(o->property(row.property), row.expected) << row.key;
    // The same table must also work backwards, from the property name to its option key.
    EXPECT_EQ(AgentProxyOptions::keyOf(row.property), row.key);
  }
}

TEST_F(OptionProperties, EveryReportEmitsAndInvalidOrUnknownDoNothing) {
  AgentProxyOptions* o = AgentProxyOptions::instance();
  // Lets answers already queued arrive before the counters are connected, so they are not counted.
  QCoreApplication::processEvents();
  int languageChanges = 0, anyOther = 0;
  QObject::connect(o, &AgentProxyOptions::languageChanged, &context_, [&] { ++languageChanges; });
  QObject::connect(o, &AgentProxyOptions::enterFlagChanged, &context_, [&] { ++anyOther; });
  agent_.reportOption("gui.language", "Deutsch");
  agent_.reportOption("gui.language", "Deutsch");
  // The value is not compared with the old one, so reporting "Deutsch" twice gives two signals.
  EXPECT_EQ(languageChanges, 2);
  // An invalid value, a key in other letter case and an unknown key leave both the language and
  // the counters as they were.
  agent_.reportOption("gui.language", QVariant());
  agent_.reportOption("GUI.language", "x");
  agent_.reportOption("not.a.property.key", true);
  EXPECT_EQ(languageChanges, 2);
  EXPECT_EQ(anyOther, 0);
  EXPECT_EQ(o->getLanguage(), "Deutsch");
}

TEST_F(OptionProperties, WritablePropertiesStayLocal) {
  AgentProxyOptions* o = AgentProxyOptions::instance();
  int avatarChanges = 0;
  QObject::connect(o, &AgentProxyOptions::showAvatarChanged, &context_, [&] { ++avatarChanges; });
  // Forgets the start-up requests, so that the empty list at the end speaks for the writes alone.
  agent_.calls.clear();
  EXPECT_TRUE(o->setProperty("showAvatarFlag", 0));
  EXPECT_TRUE(o->setProperty("showServerFlag", true));
  // setProperty() returns true only for a declared property that can be written.
  EXPECT_FALSE(o->setProperty("version", "1")) << "read-only for scenes";
  EXPECT_EQ(o->getShowAvatarFlag(), 0);
  EXPECT_EQ(avatarChanges, 1);
  EXPECT_TRUE(agent_.calls.isEmpty()) << "a scene's write never reaches the agent";
}

TEST_F(OptionProperties, SceneBindingFollowsTheOption) {
  AgentProxyOptions* o = AgentProxyOptions::instance();
  QQmlEngine engine;
  // The name has to be known to the context before the component is created, because the binding
  // looks it up at creation.
  engine.rootContext()->setContextProperty("agentOptions", o);
  QQmlComponent component(&engine);
  component.setData("import QtQml 2.0\nQtObject { property bool blink: agentOptions.visualEffectsBlinking }",
                    QUrl());
  // The caller owns the created object. Being declared after the engine and the component, it is
  // destroyed before them.
  std::unique_ptr<QObject> scene(component.create());
  ASSERT_TRUE(scene) << component.errorString().toStdString();
  EXPECT_TRUE(scene->property("blink").toBool());
  // Nothing touches the scene directly: the change signal of the property makes the binding
  // evaluate again.
  agent_.reportOption("options.appearance.visual-effects.blinking", false);
  EXPECT_FALSE(scene->property("blink").toBool());
}

}  // namespace
