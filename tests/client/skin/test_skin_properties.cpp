#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include "client/skin/skin.h"
#include "skin_test_support.h"

namespace {
QVariant prop(const char* name) { return Skin::instance()->property(name); }
}  // namespace

TEST(SkinProperties, AllEightyEightInDeclaredOrderWithTheirNotifySignals) {
  const char* const expected[] = {
    "icoFastCallHoverUrl", "icoFastCallNormalUrl", "icoFastChatHoverUrl", "icoFastChatNormalUrl",
    "icoFastVideoHoverUrl", "icoFastVideoNormalUrl", "windowBorderWidth", "windowRadius", "buttonRadius",
    "menuRadius", "callBackgroundRadius", "bigLogoUrl", "smallLogoUrl", "popupErrorUrl", "popupErrorCloseUrl",
    "popupErrorDownUrl", "buttonOriginalUrl", "buttonHoverUrl", "buttonFocusUrl", "buttonPressedUrl",
    "tabButtonOriginalUrl", "tabButtonHoverUrl", "tabButtonFocusUrl", "tabButtonPressedUrl",
    "rosterLeftTabBtOriginalUrl", "rosterLeftTabBtHoverUrl", "rosterLeftTabBtPressedUrl",
    "rosterMidTabBtOriginalUrl", "rosterMidTabBtHoverUrl", "rosterMidTabBtPressedUrl",
    "rosterRightTabBtOriginalUrl", "rosterRightTabBtHoverUrl", "rosterRightTabBtPressedUrl", "windowUrl",
    "windowBottomUrl", "callBackgroundUrl", "waitingUrl", "tabActiveUrl", "tabOriginalUrl", "toolCloseUrl",
    "toolCloseHoverUrl", "toolExpandUrl", "toolExpandHoverUrl", "toolHideUrl", "toolHideHoverUrl", "toolRootUrl",
    "toolRootHoverUrl", "toolMainMenuUrl", "dragholderUrl", "btEndCallUrl", "btAutoLayoutHoverUrl",
    "btAutoLayoutOriginalUrl", "btAutoLayoutPressedUrl", "btGridLayoutHoverUrl", "btGridLayoutOriginalUrl",
    "btGridLayoutPressedUrl", "btSpeakerLayoutHoverUrl", "btSpeakerLayoutOriginalUrl", "btSpeakerLayoutPressedUrl",
    "btOnClickLayoutHoverUrl", "btOnClickLayoutOriginalUrl", "btOnClickLayoutPressedUrl", "confSelectHoverUrl",
    "confSelectOriginalUrl", "confSelectPressedUrl", "confTriggerRightUrl", "confTriggerLeftUrl",
    "confTriggerTopUrl", "confTriggerBottomUrl", "confUserBgUrl", "confDragholderUrl", "confTabOriginalUrl",
    "confTabActiveUrl", "confTabEmptyUrl", "spinBoxUpUrl", "spinBoxDownUrl", "radioButtonOnUrl",
    "radioButtonOffUrl", "checkBoxOnUrl", "checkBoxOnFocusUrl", "checkBoxOffUrl", "checkBoxOffFocusUrl",
    "icoAddContactUrl", "icoSearchUrl", "extendedViewFlag", "windowFlag", "skinList", "macosFlag",
  };
  const QMetaObject* meta = Skin::instance()->metaObject();
  ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), 88);
  for (int i = 0; i < 88; ++i) {
    const QMetaProperty p = meta->property(meta->propertyOffset() + i);
    SCOPED_TRACE(expected[i]);
    EXPECT_STREQ(p.name(), expected[i]) << "index " << i;
    // The notify signal of each property, by its place in the list.
    const QString name = p.name();
    QByteArray notify = "skinChanged";
    if (i >= 6 && i <= 9) notify = name.toLatin1() + "Changed";
    if (name == "extendedViewFlag") notify = "extendedViewFlagChanged";
    if (name == "macosFlag") notify = "macosChanged";
    if (name == "skinList") {
      EXPECT_FALSE(p.hasNotifySignal());
      EXPECT_EQ(p.userType(), QMetaType::QStringList);
      continue;
    }
    ASSERT_TRUE(p.hasNotifySignal());
    EXPECT_EQ(p.notifySignal().name(), notify);
    const int type = i <= 5 || (i >= 11 && i <= 83) ? QMetaType::QUrl : i <= 10 ? QMetaType::Int : QMetaType::Bool;
    EXPECT_EQ(p.userType(), type);
    EXPECT_EQ(p.isWritable(), (i >= 6 && i <= 9) || name == "extendedViewFlag");
  }

  // Signals, then slots, then the two invokable methods.
  QStringList methods;
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) methods << meta->method(i).name();
  EXPECT_EQ(methods, QStringList({"windowBorderWidthChanged", "windowRadiusChanged", "buttonRadiusChanged",
                                  "menuRadiusChanged", "bigLogoUrlChanged", "skinChanged", "extendedViewFlagChanged",
                                  "macosChanged", "changeSkin", "setSkin", "setSkinList", "optionChanged",
                                  "getPreviewUrl", "getSkinList"}));
}

TEST(SkinProperties, FallbacksWithAnEmptySkin) {
  const gui::OptionsHash& defaults = Skin::instance()->getSkinHash();
  struct Case {
    const char* property;
    QVariant expected;
  } cases[] = {
      {"windowBorderWidth", 2},
      {"windowRadius", 27},
      {"buttonRadius", 6},
      {"menuRadius", 6},
      {"callBackgroundRadius", 7},
      {"windowFlag", true},
      {"extendedViewFlag", false},
      {"macosFlag", true},
      {"bigLogoUrl", QUrl("qrc:/qml/images/logo_login_en.png")},
      {"btEndCallUrl", QUrl("qrc:/qml/images/conference/btn_endcall.png")},
      {"btAutoLayoutOriginalUrl", QUrl("qrc:/qml/images/conference/btn_layout_1_normal.png")},
      {"icoFastCallHoverUrl", defaults.value("url.ico_btn_fastcall_hover")},
      {"icoFastCallHoverUrl", QUrl("qrc:/qml/images/roster/btn_fastcall_hover.png")},
      {"confTabEmptyUrl", defaults.value("url_conf_tab_empty")},
      {"buttonHoverUrl", QUrl()},
      {"icoSearchUrl", QUrl("qrc:/qml/images/roster/ico_search.png")},
  };
  for (const Case& c : cases) EXPECT_EQ(prop(c.property), c.expected) << c.property;
}

TEST(SkinProperties, SkinValuesAreConvertedAndPresentKeysHideFallbacks) {
  Skin* skin = Skin::instance();
  struct Case {
    const char* key;
    QVariant stored;
    const char* property;
    QVariant expected;
  } cases[] = {
      {"size.windowRadius", "12", "windowRadius", 12},
      {"size.windowRadius", "wide", "windowRadius", 0},
      {"size.windowBorder", 4, "windowBorderWidth", 4},
      {"size.callBackgroundRadius", 9, "callBackgroundRadius", 9},
      {"flag.window", "false", "windowFlag", false},
      {"flag.window", 0, "windowFlag", false},
      {"flag.window", "", "windowFlag", false},
      {"flag.window", QVariantList{1, 2}, "windowFlag", false},
      {"flag.window", true, "windowFlag", true},
      {"url.bigLogo", 5, "bigLogoUrl", QUrl()},
      {"url.bigLogo", "/skins/dark/logo.png", "bigLogoUrl", QUrl("/skins/dark/logo.png")},
      {"url.bt_endcall", QUrl("file:///x.png"), "btEndCallUrl", QUrl("file:///x.png")},
      {"url_conf_tab_active", "qrc:/dark/tab.png", "confTabActiveUrl", QUrl("qrc:/dark/tab.png")},
      {"url.ico_btn_fastchat_normal", "qrc:/dark/chat.png", "icoFastChatNormalUrl", QUrl("qrc:/dark/chat.png")},
      {"url.ico_search", "qrc:/s.png", "icoSearchUrl", QUrl("qrc:/s.png")},
      {"url_conf_tab_empty", 3, "confTabEmptyUrl", QUrl()},
      // A default-table key changes nothing for field and resource kinds.
      {"url_conf_speaker", "qrc:/x.png", "bigLogoUrl", QUrl("qrc:/qml/images/logo_login_en.png")},
  };
  for (const Case& c : cases) {
    skin->setSkin({{c.key, c.stored}});
    EXPECT_EQ(prop(c.property), c.expected) << c.key << " = " << c.stored.toString().toStdString();
  }
}

TEST(SkinProperties, SettersStoreInTheSkinAndEmitEveryTime) {
  Skin* skin = Skin::instance();
  QSignalSpy radius(skin, &Skin::windowRadiusChanged);
  skin->setWindowRadius(27);
  skin->setWindowRadius(27);
  EXPECT_EQ(radius.count(), 2);
  skin->setWindowBorderWidth(4);
  EXPECT_EQ(skin->getValue("size.windowBorder"), QVariant(4));
  EXPECT_TRUE(skin->setProperty("menuRadius", 9));
  EXPECT_EQ(skin->getMenuRadius(), 9);
  skin->setSkin({{"size.buttonRadius", 1}});
  EXPECT_EQ(skin->getMenuRadius(), 6);
  EXPECT_EQ(skin->getWindowBorderWidth(), 2);
  EXPECT_EQ(skin->getButtonRadius(), 1);
}

TEST(SkinProperties, ScenesSeeANewSkinThroughTheSkinProperty) {
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("skin", Skin::instance());
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick 2.0
    Item {
      property int radius: skin.windowRadius
      property int border: skin.windowBorderWidth
      property url logo: skin.bigLogoUrl
      property url endCall: skin.btEndCallUrl
      property bool frame: skin.windowFlag
      property bool extended: skin.extendedViewFlag
    })", QUrl("qrc:/test.qml"));
  std::unique_ptr<QObject> scene(component.create());
  ASSERT_TRUE(scene) << component.errorString().toStdString();
  EXPECT_EQ(scene->property("radius").toInt(), 27);
  EXPECT_EQ(scene->property("logo").toUrl(), QUrl("qrc:/qml/images/logo_login_en.png"));
  EXPECT_TRUE(scene->property("frame").toBool());

  emit testAgent()->setSkin(gui::OptionsHash{{"size.windowRadius", 14},
                                             {"size.windowBorder", 5},
                                             {"url.bigLogo", "qrc:/dark/logo.png"},
                                             {"url.bt_endcall", "qrc:/dark/end.png"},
                                             {"flag.window", false}});
  EXPECT_EQ(scene->property("radius").toInt(), 14);
  EXPECT_EQ(scene->property("border").toInt(), 5);
  EXPECT_EQ(scene->property("logo").toUrl(), QUrl("qrc:/dark/logo.png"));
  EXPECT_EQ(scene->property("endCall").toUrl(), QUrl("qrc:/dark/end.png"));
  EXPECT_FALSE(scene->property("frame").toBool());

  Skin::instance()->setExtendedViewFlag(true);
  EXPECT_TRUE(scene->property("extended").toBool());
  emit testAgent()->setSkin(gui::OptionsHash{});
  EXPECT_EQ(scene->property("radius").toInt(), 27);
  EXPECT_EQ(scene->property("logo").toUrl(), QUrl("qrc:/qml/images/logo_login_en.png"));
  EXPECT_TRUE(scene->property("extended").toBool());  // a new skin leaves the switch alone
}
