/*
 * Checks the properties that QML reads from the Skin singleton: their order, types and notify
 * signals, the skin key behind each URL, the fallback when the key is absent and the conversion of
 * stored values. Reads go by property name through the meta-object, and the last test binds a real
 * QML scene to them. Values come from the selected skin, which setSkin replaces as a whole, so
 * tests with several cases set a new skin for each. A property added to the class needs an entry
 * in the list of names, and a URL property also one in the table of keys.
 */
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include "client/skin/skin.h"
#include "skin_test_support.h"

namespace {
// Reads through Qt's property system, as QML does, so the declaration of the property is tested
// along with its getter. A name the class does not declare gives an invalid QVariant.
QVariant prop(const char* name) { return Skin::instance()->property(name); }
}  // namespace

TEST(SkinProperties, AllEightyEightInDeclaredOrderWithTheirNotifySignals) {
  // The place in this list is the index i used below to work out type, notify signal and write
  // access. An entry put in the middle shifts those after it, and the ranges 6 to 9, 11 to 83 and
  // so on must shift with it.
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
  // propertyOffset() skips the properties inherited from QObject, such as objectName. The check
  // must stop the test on a mismatch, because the loop reads exactly 88 entries.
  ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), 88);
  for (int i = 0; i < 88; ++i) {
    const QMetaProperty p = meta->property(meta->propertyOffset() + i);
    SCOPED_TRACE(expected[i]);
    // STREQ compares the characters; a plain EQ on two char pointers would compare addresses.
    EXPECT_STREQ(p.name(), expected[i]) << "index " << i;
    // The notify signal of each property, by its place in the list.
    const QString name = p.name();
    // The default, which also covers bigLogoUrl: a signal named bigLogoUrlChanged exists, but the
    // property is not tied to it.
    QByteArray notify = "skinChanged";
    // Indexes 6 to 9 are the four sizes that have a setter. Index 7, "windowRadius", gives
    // "windowRadiusChanged", while callBackgroundRadius at index 10 stays with skinChanged.
    if (i >= 6 && i <= 9) notify = name.toLatin1() + "Changed";
    if (name == "extendedViewFlag") notify = "extendedViewFlagChanged";
    // Set by hand, since the signal is macosChanged and not the property name with "Changed"
    // added.
    if (name == "macosFlag") notify = "macosChanged";
    if (name == "skinList") {
      // The list has no notify signal, so a QML binding to it is not evaluated again when the
      // agent sends a new list. The type is checked here because continue skips the checks below.
      EXPECT_FALSE(p.hasNotifySignal());
      EXPECT_EQ(p.userType(), QMetaType::QStringList);
      continue;
    }
    // Stops the test, since notifySignal() has no valid method to give when the property has none.
    ASSERT_TRUE(p.hasNotifySignal());
    EXPECT_EQ(p.notifySignal().name(), notify);
    // Indexes 0 to 5 and 11 to 83 are URLs, 6 to 10 are integers and the flags at 84, 85 and 87
    // are booleans. Index 86, skinList, never gets here.
    const int type = i <= 5 || (i >= 11 && i <= 83) ? QMetaType::QUrl : i <= 10 ? QMetaType::Int : QMetaType::Bool;
    EXPECT_EQ(p.userType(), type);
    // Only the four sizes and extendedViewFlag can be assigned from QML; the others change only
    // through a new skin or inside the class.
    EXPECT_EQ(p.isWritable(), (i >= 6 && i <= 9) || name == "extendedViewFlag");
  }

  // Signals, then slots, then the two invokable methods.
  QStringList methods;
  // methodOffset() leaves out what QObject brings. The meta-object lists the methods of each kind
  // in declared order, so moving one shows up here. A default argument would as well, because moc
  // adds a second entry for the shorter call.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) methods << meta->method(i).name();
  EXPECT_EQ(methods, QStringList({"windowBorderWidthChanged", "windowRadiusChanged", "buttonRadiusChanged",
                                  "menuRadiusChanged", "bigLogoUrlChanged", "skinChanged", "extendedViewFlagChanged",
                                  "macosChanged", "changeSkin", "setSkin", "setSkinList", "optionChanged",
                                  "getPreviewUrl", "getSkinList"}));
}

TEST(SkinProperties, FallbacksWithAnEmptySkin) {
  // The built-in table, against which some of the rows check that a property takes its fallback
  // from there and not from a literal of its own.
  const gui::OptionsHash& defaults = Skin::instance()->getSkinHash();
  struct Case {
    const char* property;
    // An exact value, type included in its making: 2 is an integer, and QUrl() stands for a
    // property that has no picture of its own. icoFastCallHoverUrl appears twice, once against the
    // default table and once against the literal URL, so a wrong entry in the table cannot hide
    // behind the comparison with itself.
    QVariant expected;
  } cases[] = {
      {"windowBorderWidth", 2},
      {"windowRadius", 27},
      {"buttonRadius", 6},
      {"menuRadius", 6},
      {"callBackgroundRadius", 7},
      {"windowFlag", true},
      {"extendedViewFlag", false},
      {"macosFlag", false},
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

TEST(SkinProperties, EveryUrlPropertyReadsItsOwnKeyAndFallsBackToItsOwnPicture) {
  Skin* skin = Skin::instance();
  // One row for each URL property, in the order of the list in the first test. It is the reference
  // for which key a skin author has to write for which property.
  struct Case {
    const char* property;
    // Cannot be derived from the property name: btEndCallUrl reads "url.bt_endcall", toolCloseUrl
    // reads "url.toolClose", and the three confTab properties use "url_conf_tab_" with an
    // underscore where the others have a dot. A key with the wrong spelling would be ignored and
    // the fallback shown.
    const char* key;
    // Not unique: tabButtonOriginalUrl and tabButtonFocusUrl both fall back to button_normal.png.
    // The fallback alone therefore cannot prove that a property reads its own key, which is why
    // the loop over the keys follows.
    const char* fallback;  // "": an empty URL
  } cases[] = {
      {"icoFastCallHoverUrl", "url.ico_btn_fastcall_hover", "qrc:/qml/images/roster/btn_fastcall_hover.png"},
      {"icoFastCallNormalUrl", "url.ico_btn_fastcall_normal", "qrc:/qml/images/roster/btn_fastcall_normal.png"},
      {"icoFastChatHoverUrl", "url.ico_btn_fastchat_hover", "qrc:/qml/images/roster/btn_fastchat_hover.png"},
      {"icoFastChatNormalUrl", "url.ico_btn_fastchat_normal", "qrc:/qml/images/roster/btn_fastchat_normal.png"},
      {"icoFastVideoHoverUrl", "url.ico_btn_fastvideo_hover", "qrc:/qml/images/roster/btn_fastvideo_hover.png"},
      {"icoFastVideoNormalUrl", "url.ico_btn_fastvideo_normal", "qrc:/qml/images/roster/btn_fastvideo_normal.png"},
      {"bigLogoUrl", "url.bigLogo", "qrc:/qml/images/logo_login_en.png"},
      {"smallLogoUrl", "url.smallLogo", "qrc:/qml/images/logo_mini.png"},
      {"popupErrorUrl", "url.popupError", "qrc:/qml/images/popup_error.png"},
      {"popupErrorCloseUrl", "url.popupErrorClose", "qrc:/qml/images/popup_error_close.png"},
      {"popupErrorDownUrl", "url.popupErrorDown", "qrc:/qml/images/popup_error_arrdown.png"},
      {"buttonOriginalUrl", "url.buttonOriginal", "qrc:/qml/images/button_original.png"},
      {"buttonHoverUrl", "url.buttonHover", ""},
      {"buttonFocusUrl", "url.buttonFocus", ""},
      {"buttonPressedUrl", "url.buttonPressed", ""},
      {"tabButtonOriginalUrl", "url.tabButtonOriginal", "qrc:/qml/images/roster/button_normal.png"},
      {"tabButtonHoverUrl", "url.tabButtonHover", "qrc:/qml/images/roster/button_hover.png"},
      {"tabButtonFocusUrl", "url.tabButtonFocus", "qrc:/qml/images/roster/button_normal.png"},
      {"tabButtonPressedUrl", "url.tabButtonPressed", "qrc:/qml/images/roster/button_pressed.png"},
      {"rosterLeftTabBtOriginalUrl", "url.rosterLeftTabBtOriginal", "qrc:/qml/images/roster/roster_left_tab_normal.png"},
      {"rosterLeftTabBtHoverUrl", "url.rosterLeftTabBtHover", "qrc:/qml/images/roster/roster_left_tab_hover.png"},
      {"rosterLeftTabBtPressedUrl", "url.rosterLeftTabBtPressed", "qrc:/qml/images/roster/roster_left_tab_pressed.png"},
      {"rosterMidTabBtOriginalUrl", "url.rosterMidTabBtOriginal", "qrc:/qml/images/roster/roster_mid_tab_normal.png"},
      {"rosterMidTabBtHoverUrl", "url.rosterMidTabBtHover", "qrc:/qml/images/roster/roster_mid_tab_hover.png"},
      {"rosterMidTabBtPressedUrl", "url.rosterMidTabBtPressed", "qrc:/qml/images/roster/roster_mid_tab_pressed.png"},
      {"rosterRightTabBtOriginalUrl", "url.rosterRightTabBtOriginal", "qrc:/qml/images/roster/roster_right_tab_normal.png"},
      {"rosterRightTabBtHoverUrl", "url.rosterRightTabBtHover", "qrc:/qml/images/roster/roster_right_tab_hover.png"},
      {"rosterRightTabBtPressedUrl", "url.rosterRightTabBtPressed", "qrc:/qml/images/roster/roster_right_tab_pressed.png"},
      {"windowUrl", "url.window", "qrc:/qml/images/window2.png"},
      {"windowBottomUrl", "url.windowBottom", "qrc:/qml/images/window_bottom.png"},
      {"callBackgroundUrl", "url.callBackground", "qrc:/qml/images/call_background.png"},
      {"waitingUrl", "url.waiting", "qrc:/qml/icons/system/default/waiting.png"},
      {"tabActiveUrl", "url.tabActive", "qrc:/qml/images/tab_active.png"},
      {"tabOriginalUrl", "url.tabOriginal", "qrc:/qml/images/tab.png"},
      {"toolCloseUrl", "url.toolClose", "qrc:/qml/images/tool_close.png"},
      {"toolCloseHoverUrl", "url.toolCloseHover", "qrc:/qml/images/tool_close_hover.png"},
      {"toolExpandUrl", "url.toolExpand", "qrc:/qml/images/tool_expand.png"},
      {"toolExpandHoverUrl", "url.toolExpandHover", "qrc:/qml/images/tool_expand_hover.png"},
      {"toolHideUrl", "url.toolHide", "qrc:/qml/images/tool_hide.png"},
      {"toolHideHoverUrl", "url.toolHideHover", "qrc:/qml/images/tool_hide_hover.png"},
      {"toolRootUrl", "url.toolRoot", "qrc:/qml/images/tool_root.png"},
      {"toolRootHoverUrl", "url.toolRootHover", "qrc:/qml/images/tool_root_hover.png"},
      {"toolMainMenuUrl", "url.toolMainMenu", "qrc:/qml/images/tool_main_menu.png"},
      {"dragholderUrl", "url.dragholder", "qrc:/qml/images/dragholder.png"},
      {"btEndCallUrl", "url.bt_endcall", "qrc:/qml/images/conference/btn_endcall.png"},
      {"btAutoLayoutHoverUrl", "url.bt_auto_layout_hover", "qrc:/qml/images/conference/btn_layout_1_hover.png"},
      {"btAutoLayoutOriginalUrl", "url.bt_auto_layout_original", "qrc:/qml/images/conference/btn_layout_1_normal.png"},
      {"btAutoLayoutPressedUrl", "url.bt_auto_layout_pressed", "qrc:/qml/images/conference/btn_layout_1_pressed.png"},
      {"btGridLayoutHoverUrl", "url.bt_grid_layout_hover", "qrc:/qml/images/conference/btn_layout_2_hover.png"},
      {"btGridLayoutOriginalUrl", "url.bt_grid_layout_original", "qrc:/qml/images/conference/btn_layout_2_normal.png"},
      {"btGridLayoutPressedUrl", "url.bt_grid_layout_pressed", "qrc:/qml/images/conference/btn_layout_2_pressed.png"},
      {"btSpeakerLayoutHoverUrl", "url.bt_speaker_layout_hover", "qrc:/qml/images/conference/btn_layout_3_hover.png"},
      {"btSpeakerLayoutOriginalUrl", "url.bt_speaker_layout_original", "qrc:/qml/images/conference/btn_layout_3_normal.png"},
      {"btSpeakerLayoutPressedUrl", "url.bt_speaker_layout_pressed", "qrc:/qml/images/conference/btn_layout_3_pressed.png"},
      {"btOnClickLayoutHoverUrl", "url.bt_onclick_layout_hover", "qrc:/qml/images/conference/btn_layout_4_hover.png"},
      {"btOnClickLayoutOriginalUrl", "url.bt_onclick_layout_original", "qrc:/qml/images/conference/btn_layout_4_normal.png"},
      {"btOnClickLayoutPressedUrl", "url.bt_onclick_layout_pressed", "qrc:/qml/images/conference/btn_layout_4_pressed.png"},
      {"confSelectHoverUrl", "url.conf_select_hover", "qrc:/qml/images/conference/select_conf_hover.png"},
      {"confSelectOriginalUrl", "url.conf_select_original", "qrc:/qml/images/conference/select_conf_normal.png"},
      {"confSelectPressedUrl", "url.conf_select_pressed", "qrc:/qml/images/conference/select_conf_pressed.png"},
      {"confTriggerRightUrl", "url.conf_trigger_right", "qrc:/qml/images/conference/trigger_confgoing_opened.png"},
      {"confTriggerLeftUrl", "url.conf_trigger_left", "qrc:/qml/images/conference/trigger_confgoing_closed.png"},
      {"confTriggerTopUrl", "url.conf_trigger_top", "qrc:/qml/images/conference/tab_rightpanel_opened.png"},
      {"confTriggerBottomUrl", "url.conf_trigger_bottom", "qrc:/qml/images/conference/tab_rightpanel_closed.png"},
      {"confUserBgUrl", "url.conf_user_bg", "qrc:/qml/images/conference/bg_userblock.png"},
      {"confDragholderUrl", "url.conf_dragholder", "qrc:/qml/images/conference/window_dragholder.png"},
      {"confTabOriginalUrl", "url_conf_tab_original", "qrc:/qml/images/conference/tab_conf_normal.png"},
      {"confTabActiveUrl", "url_conf_tab_active", "qrc:/qml/images/conference/tab_conf_active.png"},
      {"confTabEmptyUrl", "url_conf_tab_empty", "qrc:/qml/images/conference/tab_div.png"},
      {"spinBoxUpUrl", "url.spinBoxUp", "qrc:/qml/images/btUp.png"},
      {"spinBoxDownUrl", "url.spinBoxDown", "qrc:/qml/images/btDown.png"},
      {"radioButtonOnUrl", "url.radioButtonOn", "qrc:/qml/images/radiobutton_on.png"},
      {"radioButtonOffUrl", "url.radioButtonOff", "qrc:/qml/images/radiobutton_off.png"},
      {"checkBoxOnUrl", "url.checkBoxOn", "qrc:/qml/images/checkbox_on.png"},
      {"checkBoxOnFocusUrl", "url.checkBoxOnFocus", "qrc:/qml/images/checkbox_on_focus.png"},
      {"checkBoxOffUrl", "url.checkBoxOff", "qrc:/qml/images/checkbox_off.png"},
      {"checkBoxOffFocusUrl", "url.checkBoxOffFocus", "qrc:/qml/images/checkbox_off_focus.png"},
      {"icoAddContactUrl", "url.ico_addcontact", "qrc:/qml/images/roster/ico_addcontact.png"},
      {"icoSearchUrl", "url.ico_search", "qrc:/qml/images/roster/ico_search.png"},
  };
  // The size of the URL ranges in the first test: 6 for indexes 0 to 5 and 73 for 11 to 83 make
  // 79. A URL property left out of this table is noticed here.
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), 79u);
  // The fallbacks have to be read before the loop below selects its first skin.
  for (const Case& c : cases) EXPECT_EQ(prop(c.property), QUrl(c.fallback)) << c.property;
  // Each property follows its own key and no other property does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // A URL made from the property name, such as "qrc:/dark/bigLogoUrl.png", is different for each
    // row and equal to none of the fallbacks.
    const QUrl mine(QString("qrc:/dark/") + c.property + ".png");
    // The skin holds this one key only. Since setSkin replaces the whole selection, the key of the
    // row before is gone, and its property must be back at its fallback.
    skin->setSkin({{c.key, mine}});
    for (const Case& other : cases) {
      // Rows are told apart by address: the row under test expects its own URL, the other 78 their
      // fallbacks. Two properties that read the same key would fail here, as both would change
      // together.
      EXPECT_EQ(prop(other.property), &other == &c ? mine : QUrl(other.fallback)) << other.property;
    }
  }
}

TEST(SkinProperties, SkinValuesAreConvertedAndPresentKeysHideFallbacks) {
  Skin* skin = Skin::instance();
  struct Case {
    const char* key;
    // The value as a skin may deliver it, often in another type than the property has. Conversion
    // follows QVariant: the text "12" gives the integer 12, and the texts "false" and "" give
    // false, as does the number 0.
    QVariant stored;
    const char* property;
    // Where the conversion fails, the result is the empty value of the type and not the fallback:
    // "wide" gives a radius of 0 instead of 27, the number 5 gives an empty URL instead of the
    // logo, and a list gives false although windowFlag is true by default. The presence of the key
    // alone decides that the fallback is not used.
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
    // Each row is a skin of one key, so no value from an earlier row can supply the result.
    skin->setSkin({{c.key, c.stored}});
    // toString() serves the failure message only; a list has no text form and prints as nothing.
    EXPECT_EQ(prop(c.property), c.expected) << c.key << " = " << c.stored.toString().toStdString();
  }
}

TEST(SkinProperties, SettersStoreInTheSkinAndEmitEveryTime) {
  Skin* skin = Skin::instance();
  QSignalSpy radius(skin, &Skin::windowRadiusChanged);
  // 27 is already the value by fallback, and both calls still emit. Listeners therefore cannot
  // take the signal as proof that the value is a different one.
  skin->setWindowRadius(27);
  skin->setWindowRadius(27);
  EXPECT_EQ(radius.count(), 2);
  skin->setWindowBorderWidth(4);
  // The setter writes into the selected skin, where getValue() finds it. The key is
  // "size.windowBorder", without the "Width" of the property name.
  EXPECT_EQ(skin->getValue("size.windowBorder"), QVariant(4));
  // The same path as an assignment in QML; the result is true only because the property is
  // writable.
  EXPECT_TRUE(skin->setProperty("menuRadius", 9));
  EXPECT_EQ(skin->getMenuRadius(), 9);
  // Values stored by setters live in the selected skin and go away with it: the menu radius
  // returns from 9 to 6 and the border from 4 to 2. Whoever wants to keep them has to set them
  // again after a change of skin.
  skin->setSkin({{"size.buttonRadius", 1}});
  EXPECT_EQ(skin->getMenuRadius(), 6);
  EXPECT_EQ(skin->getWindowBorderWidth(), 2);
  EXPECT_EQ(skin->getButtonRadius(), 1);
}

TEST(SkinProperties, ScenesSeeANewSkinThroughTheSkinProperty) {
  // The engine is declared before the component and the scene so that it is destroyed after them;
  // both need it while they live.
  QQmlEngine engine;
  // Has to be set before the scene is created, because its bindings look up the name "skin" as
  // they are first evaluated.
  engine.rootContext()->setContextProperty("skin", Skin::instance());
  QQmlComponent component(&engine);
  // The source is given in place. The URL after it is the base for relative paths and the name
  // shown in error messages; no file is read from it.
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
  // create() hands the object to the caller, so the unique_ptr frees it. The result is null when
  // the source has an error, and the check below then prints the reason.
  std::unique_ptr<QObject> scene(component.create());
  ASSERT_TRUE(scene) << component.errorString().toStdString();
  // No skin value is set for these yet, so the scene starts with the fallbacks.
  EXPECT_EQ(scene->property("radius").toInt(), 27);
  EXPECT_EQ(scene->property("logo").toUrl(), QUrl("qrc:/qml/images/logo_login_en.png"));
  EXPECT_TRUE(scene->property("frame").toBool());

  // Takes the whole path from the agent's signal through Skin to the bindings. These are evaluated
  // again while the signal is being delivered, so the new values can be read at once, without
  // turning the event loop.
  emit testAgent()->setSkin(gui::OptionsHash{{"size.windowRadius", 14},
                                             {"size.windowBorder", 5},
                                             {"url.bigLogo", "qrc:/dark/logo.png"},
                                             {"url.bt_endcall", "qrc:/dark/end.png"},
                                             {"flag.window", false}});
  // Radius and border are renewed by signals of their own, the logo, the end-call picture and the
  // frame by skinChanged. A signal left out of setSkin would leave the old value in the scene even
  // though the getter already returns the new one.
  EXPECT_EQ(scene->property("radius").toInt(), 14);
  EXPECT_EQ(scene->property("border").toInt(), 5);
  EXPECT_EQ(scene->property("logo").toUrl(), QUrl("qrc:/dark/logo.png"));
  EXPECT_EQ(scene->property("endCall").toUrl(), QUrl("qrc:/dark/end.png"));
  EXPECT_FALSE(scene->property("frame").toBool());

  // The switch is kept apart from the skin's values, so it survives the empty skin below. That
  // skin sends extendedViewFlagChanged as well, but the binding then just reads true again.
  Skin::instance()->setExtendedViewFlag(true);
  EXPECT_TRUE(scene->property("extended").toBool());
  // An empty skin is a valid choice: it removes the values set above, and the properties return to
  // their fallbacks.
  emit testAgent()->setSkin(gui::OptionsHash{});
  EXPECT_EQ(scene->property("radius").toInt(), 27);
  EXPECT_EQ(scene->property("logo").toUrl(), QUrl("qrc:/qml/images/logo_login_en.png"));
  EXPECT_TRUE(scene->property("extended").toBool());  // a new skin leaves the switch alone
}
