/*
 * Checks the Skin singleton as the link between the agent, the options and the user interface.
 * Requests for a skin go out from Skin to the agent, and the chosen values and the list of skins
 * come back as signals that the agent object emits. Values are looked up in the selected skin
 * first and then in a built-in default table.
 */
#include <gtest/gtest.h>

#include <QRect>
#include <QSignalSpy>

#include "client/app/agent_options.h"
#include "client/skin/skin.h"
#include "skin_test_support.h"

TEST(Skin, ValueLookupPrefersTheSelectedSkinEvenForInvalidValues) {
  Skin* skin = Skin::instance();
  EXPECT_EQ(skin->getValue("url_conf_speaker").toUrl(), QUrl("qrc:/qml/images/conference/ico_speaker.png"));
  EXPECT_FALSE(skin->getValue("no.such.key").isValid());
  skin->setSkin({{"url_conf_speaker", QVariant()}, {"size.windowRadius", 3}});
  // The lookup goes by the presence of the key: a stored invalid value hides the default instead
  // of falling through to it.
  EXPECT_FALSE(skin->getValue("url_conf_speaker").isValid());
  EXPECT_EQ(skin->getValue("size.windowRadius"), QVariant(3));
  // setSkin replaces the whole selection and does not merge, so the radius of the last skin is
  // gone and the default speaker URL shows again.
  skin->setSkin({{"other", 1}});
  EXPECT_FALSE(skin->getValue("size.windowRadius").isValid());
  EXPECT_TRUE(skin->getValue("url_conf_speaker").isValid());
  // getSkinHash() gives the default table, so keys of the selected skin do not appear in it.
  EXPECT_EQ(skin->getSkinHash().value("url_conf_speaker").toUrl(),
            QUrl("qrc:/qml/images/conference/ico_speaker.png"));
  EXPECT_FALSE(skin->getSkinHash().contains("other"));
}

TEST(Skin, NewSkinAnnouncesSixSignalsInOrder) {
  Skin* skin = Skin::instance();
  QStringList order;
  for (auto [signal, name] : std::initializer_list<std::pair<void (Skin::*)(), const char*>>{
           {&Skin::windowBorderWidthChanged, "windowBorderWidthChanged"},
           {&Skin::windowRadiusChanged, "windowRadiusChanged"},
           {&Skin::buttonRadiusChanged, "buttonRadiusChanged"},
           {&Skin::menuRadiusChanged, "menuRadiusChanged"},
           {&Skin::bigLogoUrlChanged, "bigLogoUrlChanged"},
           {&Skin::skinChanged, "skinChanged"},
           {&Skin::extendedViewFlagChanged, "extendedViewFlagChanged"},
           {&Skin::macosChanged, "macosChanged"}}) {
    // The lambda needs a plain variable, since C++17 does not allow a structured binding to be
    // captured.
    const QString n = name;
    QObject::connect(skin, signal, [&order, n] { order << n; });
  }
  emit testAgent()->setSkin(gui::OptionsHash{{"size.windowRadius", 11}});  // through the agent object
  // All eight signals are connected, so the missing bigLogoUrlChanged and macosChanged show that a
  // new skin does not send them.
  EXPECT_EQ(order, QStringList({"windowBorderWidthChanged", "windowRadiusChanged", "buttonRadiusChanged",
                                "menuRadiusChanged", "skinChanged", "extendedViewFlagChanged"}));
  EXPECT_EQ(skin->getWindowRadius(), 11);
  EXPECT_FALSE(skin->getExtendedViewFlag());
  order.clear();
  skin->setExtendedViewFlag(false);
  // The setter does not compare with the old value; setting false twice sends two signals.
  skin->setExtendedViewFlag(false);
  EXPECT_EQ(order, QStringList({"extendedViewFlagChanged", "extendedViewFlagChanged"}));
}

TEST(Skin, ChangeSkinAlwaysAsksTheAgentAndTheOptionOnlyForANewName) {
  Skin* skin = Skin::instance();
  SkinTestAgent* agent = testAgent();
  agent->skinRequests.clear();
  skin->changeSkin("dark");
  skin->changeSkin("dark");
  EXPECT_EQ(agent->skinRequests, QStringList({"dark", "dark"}));

  // The rows depend on their order. The calls above made "dark" the current name, so the first row
  // asks nothing; the second moves it to "light", and therefore the last row is silent as well.
  // Option names are matched with their case.
  struct Case {
    const char* option;
    QVariant value;
    QStringList asked;
  } cases[] = {
      {"options.appearance.skin-name", "dark", {}},  // the current name
      {"options.appearance.skin-name", "light", {"light"}},
      {"options.appearance.skin-name", QRect(1, 2, 3, 4), {}},  // no text form
      {"options.appearance.Skin-name", "blue", {}},
      {"options.other", "blue", {}},
      {"options.appearance.skin-name", "light", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Cleared for each row, so that asked holds just the requests this row causes.
    agent->skinRequests.clear();
    AgentOptions::instance()->proceedLoadOneOption(c.option, c.value);
    EXPECT_EQ(agent->skinRequests, c.asked);
  }
}

TEST(Skin, PreviewsAndSkinListFollowTheAgentsList) {
  Skin* skin = Skin::instance();
  const QUrl placeholder("qrc:/qml/images/skin_preview_placeholder.png");
  EXPECT_TRUE(skin->getSkinList().isEmpty());
  EXPECT_EQ(skin->getPreviewUrl("dark"), placeholder);
  emit testAgent()->setSkinList(gui::SkinPreviewHash{{"dark", QUrl("qrc:/dark.png")}, {"empty", QUrl()}});
  QStringList names = skin->getSkinList();
  // Sorted so that the check does not rest on the order in which the names are handed out.
  names.sort();
  EXPECT_EQ(names, QStringList({"dark", "empty"}));
  EXPECT_EQ(skin->getPreviewUrl("dark"), QUrl("qrc:/dark.png"));
  // A listed skin with an empty URL is treated like an unknown one.
  EXPECT_EQ(skin->getPreviewUrl("empty"), placeholder);
  EXPECT_EQ(skin->getPreviewUrl("missing"), placeholder);
  EXPECT_FALSE(skin->isMacosFlag());  // tool bars are shown here
}

TEST(Skin, IsOneInstanceOwnedByTheApplication) {
  Skin* skin = Skin::instance();
  EXPECT_EQ(Skin::instance(), skin);
  EXPECT_EQ(skin->parent(), QCoreApplication::instance());
  // Deleting the object must also reset what instance() remembers, or the next call would return a
  // dead pointer. The new object starts at the fallback radius of 27.
  delete skin;
  Skin* fresh = Skin::instance();
  EXPECT_EQ(fresh->getWindowRadius(), 27);
}
