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

TEST(SkinProperties, AllEightyEightInDeclaredOrder) {
  const QMetaObject* meta = Skin::instance()->metaObject();
  ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), 88);
  auto name = [&](int i) { return QString(meta->property(meta->propertyOffset() + i).name()); };
  EXPECT_EQ(name(0), "icoFastCallHoverUrl");
  EXPECT_EQ(name(6), "windowBorderWidth");
  EXPECT_EQ(name(11), "bigLogoUrl");
  EXPECT_EQ(name(36), "waitingUrl");
  EXPECT_EQ(name(49), "btEndCallUrl");
  EXPECT_EQ(name(73), "confTabEmptyUrl");
  EXPECT_EQ(name(83), "icoSearchUrl");
  EXPECT_EQ(name(84), "extendedViewFlag");
  EXPECT_EQ(name(87), "macosFlag");
  for (const char* writable : {"windowBorderWidth", "windowRadius", "buttonRadius", "menuRadius", "extendedViewFlag"}) {
    EXPECT_TRUE(meta->property(meta->indexOfProperty(writable)).isWritable()) << writable;
  }
  EXPECT_FALSE(meta->property(meta->indexOfProperty("callBackgroundRadius")).isWritable());
  EXPECT_FALSE(meta->property(meta->indexOfProperty("skinList")).hasNotifySignal());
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
