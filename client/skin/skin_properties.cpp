// The named properties of the skin: each reads its own key in the selected
// skin and falls back to a field, a fixed resource path or the default table.

#include "client/skin/skin.h"

#include "client/skin/image_controller.h"
#include "client/skin/skin_resources.h"

// Only a missing key brings the fallback. A stored value that does not convert to a number gives
// 0, since that is what toInt() returns, and is not replaced by the fallback.
int Skin::intValue(const char* key, int fallback) const {
  auto it = skinValues.constFind(QLatin1String(key));
  return it == skinValues.constEnd() ? fallback : it.value().toInt();
}

// Works like intValue(): a stored value wins even when it yields an empty URL, so a skin can blank
// a picture by storing an empty one.
QUrl Skin::urlValue(const char* key, const QUrl& fallback) const {
  auto it = skinValues.constFind(QLatin1String(key));
  return it == skinValues.constEnd() ? fallback : it.value().toUrl();
}

// Looks in the selected skin first and then in defaultValues. A key in neither table gives an
// invalid variant and so an empty URL; callers get no other sign that the entry is absent.
QUrl Skin::defaultsUrlValue(const char* key) const {
  auto it = skinValues.constFind(QLatin1String(key));
  if (it != skinValues.constEnd()) return it.value().toUrl();
  return defaultValues.value(QLatin1String(key)).toUrl();
}

// Writes into the table that the getters read first, so from then on the stored number hides the
// fallback field and replaces a number the skin had under that key.
void Skin::storeInt(const char* key, int value) { skinValues.insert(QLatin1String(key), QVariant(value)); }

// Fills the URL fields that the getters below use when the selected skin has no entry, so it has
// to run before they are relied on. The integer fallbacks and fallbackWindowFlag_ are not set
// here.
void Skin::setFallbacks() {
  // skinResourceUrl() puts "qrc:/qml" in front, so this becomes
  // "qrc:/qml/images/logo_login_en.png". The path needs its leading slash, as the prefix ends
  // without one.
  fallbackBigLogoUrl_ = skinResourceUrl(QStringLiteral("/images/logo_login_en.png"));
  fallbackSmallLogoUrl_ = skinResourceUrl(QStringLiteral("/images/logo_mini.png"));
  fallbackPopupErrorUrl_ = skinResourceUrl(QStringLiteral("/images/popup_error.png"));
  fallbackPopupErrorCloseUrl_ = skinResourceUrl(QStringLiteral("/images/popup_error_close.png"));
  fallbackPopupErrorDownUrl_ = skinResourceUrl(QStringLiteral("/images/popup_error_arrdown.png"));
  fallbackButtonOriginalUrl_ = skinResourceUrl(QStringLiteral("/images/button_original.png"));
  // fallbackButtonHoverUrl_ stays an empty URL.
  // fallbackButtonFocusUrl_ stays an empty URL.
  // fallbackButtonPressedUrl_ stays an empty URL.
  fallbackTabButtonOriginalUrl_ = skinResourceUrl(QStringLiteral("/images/roster/button_normal.png"));
  fallbackTabButtonHoverUrl_ = skinResourceUrl(QStringLiteral("/images/roster/button_hover.png"));
  // The same picture as the original state, so a focused tab button looks like an idle one unless
  // the skin sets "url.tabButtonFocus".
  fallbackTabButtonFocusUrl_ = skinResourceUrl(QStringLiteral("/images/roster/button_normal.png"));
  fallbackTabButtonPressedUrl_ = skinResourceUrl(QStringLiteral("/images/roster/button_pressed.png"));
  // The left, middle and right tab buttons are given pictures for three states; no focus picture
  // is set for them, unlike the plain tab button above.
  fallbackRosterLeftTabBtOriginalUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_left_tab_normal.png"));
  fallbackRosterLeftTabBtHoverUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_left_tab_hover.png"));
  fallbackRosterLeftTabBtPressedUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_left_tab_pressed.png"));
  fallbackRosterMidTabBtOriginalUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_mid_tab_normal.png"));
  fallbackRosterMidTabBtHoverUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_mid_tab_hover.png"));
  fallbackRosterMidTabBtPressedUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_mid_tab_pressed.png"));
  fallbackRosterRightTabBtOriginalUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_right_tab_normal.png"));
  fallbackRosterRightTabBtHoverUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_right_tab_hover.png"));
  fallbackRosterRightTabBtPressedUrl_ = skinResourceUrl(QStringLiteral("/images/roster/roster_right_tab_pressed.png"));
  fallbackWindowUrl_ = skinResourceUrl(QStringLiteral("/images/window2.png"));
  fallbackWindowBottomUrl_ = skinResourceUrl(QStringLiteral("/images/window_bottom.png"));
  fallbackCallBackgroundUrl_ = skinResourceUrl(QStringLiteral("/images/call_background.png"));
  // The one fallback that comes from ImageController and not from a fixed resource path, so the
  // controller must be able to answer getSystemUrl() by the time this method runs. The field keeps
  // the URL obtained now; a later change in the controller does not reach it.
  fallbackWaitingUrl_ = QUrl(ImageController::instance()->getSystemUrl(QStringLiteral("agent/waiting")), QUrl::TolerantMode);
  fallbackTabActiveUrl_ = skinResourceUrl(QStringLiteral("/images/tab_active.png"));
  fallbackTabOriginalUrl_ = skinResourceUrl(QStringLiteral("/images/tab.png"));
  fallbackToolCloseUrl_ = skinResourceUrl(QStringLiteral("/images/tool_close.png"));
  fallbackToolCloseHoverUrl_ = skinResourceUrl(QStringLiteral("/images/tool_close_hover.png"));
  fallbackToolExpandUrl_ = skinResourceUrl(QStringLiteral("/images/tool_expand.png"));
  fallbackToolExpandHoverUrl_ = skinResourceUrl(QStringLiteral("/images/tool_expand_hover.png"));
  fallbackToolHideUrl_ = skinResourceUrl(QStringLiteral("/images/tool_hide.png"));
  fallbackToolHideHoverUrl_ = skinResourceUrl(QStringLiteral("/images/tool_hide_hover.png"));
  fallbackToolRootUrl_ = skinResourceUrl(QStringLiteral("/images/tool_root.png"));
  fallbackToolRootHoverUrl_ = skinResourceUrl(QStringLiteral("/images/tool_root_hover.png"));
  fallbackToolMainMenuUrl_ = skinResourceUrl(QStringLiteral("/images/tool_main_menu.png"));
  fallbackDragholderUrl_ = skinResourceUrl(QStringLiteral("/images/dragholder.png"));
  // Resource paths are case-sensitive, so the mixed case of "btUp.png" and "btDown.png" has to
  // match the names in the resource.
  fallbackSpinBoxUpUrl_ = skinResourceUrl(QStringLiteral("/images/btUp.png"));
  fallbackSpinBoxDownUrl_ = skinResourceUrl(QStringLiteral("/images/btDown.png"));
  fallbackRadioButtonOnUrl_ = skinResourceUrl(QStringLiteral("/images/radiobutton_on.png"));
  fallbackRadioButtonOffUrl_ = skinResourceUrl(QStringLiteral("/images/radiobutton_off.png"));
  fallbackCheckBoxOnUrl_ = skinResourceUrl(QStringLiteral("/images/checkbox_on.png"));
  fallbackCheckBoxOnFocusUrl_ = skinResourceUrl(QStringLiteral("/images/checkbox_on_focus.png"));
  fallbackCheckBoxOffUrl_ = skinResourceUrl(QStringLiteral("/images/checkbox_off.png"));
  fallbackCheckBoxOffFocusUrl_ = skinResourceUrl(QStringLiteral("/images/checkbox_off_focus.png"));
  fallbackIcoAddContactUrl_ = skinResourceUrl(QStringLiteral("/images/roster/ico_addcontact.png"));
  fallbackIcoSearchUrl_ = skinResourceUrl(QStringLiteral("/images/roster/ico_search.png"));
}

// toBool() decides for a stored value: text is false when it is empty, "0" or "false" in any
// letter case, and true otherwise, so "no" counts as true.
bool Skin::isWindowFlag() const {
  auto it = skinValues.constFind(QStringLiteral("flag.window"));
  return it == skinValues.constEnd() ? fallbackWindowFlag_ : it.value().toBool();
}

// The six fast-button icons have no fallback field: a skin without the key gets the URL in
// defaultValues, so an entry removed there leaves the button without a picture.
QUrl Skin::getIcoFastCallHoverUrl() const { return defaultsUrlValue("url.ico_btn_fastcall_hover"); }

QUrl Skin::getIcoFastCallNormalUrl() const { return defaultsUrlValue("url.ico_btn_fastcall_normal"); }

QUrl Skin::getIcoFastChatHoverUrl() const { return defaultsUrlValue("url.ico_btn_fastchat_hover"); }

QUrl Skin::getIcoFastChatNormalUrl() const { return defaultsUrlValue("url.ico_btn_fastchat_normal"); }

QUrl Skin::getIcoFastVideoHoverUrl() const { return defaultsUrlValue("url.ico_btn_fastvideo_hover"); }

QUrl Skin::getIcoFastVideoNormalUrl() const { return defaultsUrlValue("url.ico_btn_fastvideo_normal"); }

int Skin::getWindowBorderWidth() const { return intValue("size.windowBorder", fallbackWindowBorderWidth_); }

// The value is stored before the signal goes out, so a slot that reads getWindowBorderWidth() sees
// the new number. The signal is emitted even when the value has not changed, and no range is
// checked: a negative number is stored as given.
void Skin::setWindowBorderWidth(int value) {
  storeInt("size.windowBorder", value);
  emit windowBorderWidthChanged();
}

int Skin::getWindowRadius() const { return intValue("size.windowRadius", fallbackWindowRadius_); }

// Shares the key "size.windowRadius" with the getter; the two literals have to stay equal, or the
// setter would write an entry that the getter does not read.
void Skin::setWindowRadius(int value) {
  storeInt("size.windowRadius", value);
  emit windowRadiusChanged();
}

int Skin::getButtonRadius() const { return intValue("size.buttonRadius", fallbackButtonRadius_); }

void Skin::setButtonRadius(int value) {
  storeInt("size.buttonRadius", value);
  emit buttonRadiusChanged();
}

int Skin::getMenuRadius() const { return intValue("size.menuRadius", fallbackMenuRadius_); }

// A slot connected directly to menuRadiusChanged() must not call this setter without a check of
// its own: the signal is emitted on each call, so the two would recurse.
void Skin::setMenuRadius(int value) {
  storeInt("size.menuRadius", value);
  emit menuRadiusChanged();
}

int Skin::getCallBackgroundRadius() const { return intValue("size.callBackgroundRadius", fallbackCallBackgroundRadius_); }

// The URL getters that follow share one path: the skin's entry under the given key, else the field
// meant for it in setFallbacks(). The key is matched exactly, letter case included, so
// "url.biglogo" in a skin would not be found.
QUrl Skin::getBigLogoUrl() const { return urlValue("url.bigLogo", fallbackBigLogoUrl_); }

QUrl Skin::getSmallLogoUrl() const { return urlValue("url.smallLogo", fallbackSmallLogoUrl_); }

QUrl Skin::getPopupErrorUrl() const { return urlValue("url.popupError", fallbackPopupErrorUrl_); }

QUrl Skin::getPopupErrorCloseUrl() const { return urlValue("url.popupErrorClose", fallbackPopupErrorCloseUrl_); }

QUrl Skin::getPopupErrorDownUrl() const { return urlValue("url.popupErrorDown", fallbackPopupErrorDownUrl_); }

QUrl Skin::getButtonOriginalUrl() const { return urlValue("url.buttonOriginal", fallbackButtonOriginalUrl_); }

// Hover, focus and pressed of the plain button have no default picture, so without an entry in the
// skin the result is an empty URL, and the user of the property has to cope with that.
QUrl Skin::getButtonHoverUrl() const { return urlValue("url.buttonHover", fallbackButtonHoverUrl_); }

QUrl Skin::getButtonFocusUrl() const { return urlValue("url.buttonFocus", fallbackButtonFocusUrl_); }

QUrl Skin::getButtonPressedUrl() const { return urlValue("url.buttonPressed", fallbackButtonPressedUrl_); }

QUrl Skin::getTabButtonOriginalUrl() const { return urlValue("url.tabButtonOriginal", fallbackTabButtonOriginalUrl_); }

QUrl Skin::getTabButtonHoverUrl() const { return urlValue("url.tabButtonHover", fallbackTabButtonHoverUrl_); }

// A skin that sets only "url.tabButtonOriginal" still gets the built-in picture for focus, because
// each state is looked up on its own and none falls back to another entry of the skin.
QUrl Skin::getTabButtonFocusUrl() const { return urlValue("url.tabButtonFocus", fallbackTabButtonFocusUrl_); }

QUrl Skin::getTabButtonPressedUrl() const { return urlValue("url.tabButtonPressed", fallbackTabButtonPressedUrl_); }

// A skin that restyles the tab bar has to give the left, middle and right parts under separate
// keys; one that sets only the left part shows the built-in pictures in the other two.
QUrl Skin::getRosterLeftTabBtOriginalUrl() const { return urlValue("url.rosterLeftTabBtOriginal", fallbackRosterLeftTabBtOriginalUrl_); }

QUrl Skin::getRosterLeftTabBtHoverUrl() const { return urlValue("url.rosterLeftTabBtHover", fallbackRosterLeftTabBtHoverUrl_); }

QUrl Skin::getRosterLeftTabBtPressedUrl() const { return urlValue("url.rosterLeftTabBtPressed", fallbackRosterLeftTabBtPressedUrl_); }

QUrl Skin::getRosterMidTabBtOriginalUrl() const { return urlValue("url.rosterMidTabBtOriginal", fallbackRosterMidTabBtOriginalUrl_); }

QUrl Skin::getRosterMidTabBtHoverUrl() const { return urlValue("url.rosterMidTabBtHover", fallbackRosterMidTabBtHoverUrl_); }

QUrl Skin::getRosterMidTabBtPressedUrl() const { return urlValue("url.rosterMidTabBtPressed", fallbackRosterMidTabBtPressedUrl_); }

QUrl Skin::getRosterRightTabBtOriginalUrl() const { return urlValue("url.rosterRightTabBtOriginal", fallbackRosterRightTabBtOriginalUrl_); }

QUrl Skin::getRosterRightTabBtHoverUrl() const { return urlValue("url.rosterRightTabBtHover", fallbackRosterRightTabBtHoverUrl_); }

QUrl Skin::getRosterRightTabBtPressedUrl() const { return urlValue("url.rosterRightTabBtPressed", fallbackRosterRightTabBtPressedUrl_); }

QUrl Skin::getWindowUrl() const { return urlValue("url.window", fallbackWindowUrl_); }

QUrl Skin::getWindowBottomUrl() const { return urlValue("url.windowBottom", fallbackWindowBottomUrl_); }

QUrl Skin::getCallBackgroundUrl() const { return urlValue("url.callBackground", fallbackCallBackgroundUrl_); }

QUrl Skin::getWaitingUrl() const { return urlValue("url.waiting", fallbackWaitingUrl_); }

QUrl Skin::getTabActiveUrl() const { return urlValue("url.tabActive", fallbackTabActiveUrl_); }

QUrl Skin::getTabOriginalUrl() const { return urlValue("url.tabOriginal", fallbackTabOriginalUrl_); }

QUrl Skin::getToolCloseUrl() const { return urlValue("url.toolClose", fallbackToolCloseUrl_); }

QUrl Skin::getToolCloseHoverUrl() const { return urlValue("url.toolCloseHover", fallbackToolCloseHoverUrl_); }

QUrl Skin::getToolExpandUrl() const { return urlValue("url.toolExpand", fallbackToolExpandUrl_); }

QUrl Skin::getToolExpandHoverUrl() const { return urlValue("url.toolExpandHover", fallbackToolExpandHoverUrl_); }

QUrl Skin::getToolHideUrl() const { return urlValue("url.toolHide", fallbackToolHideUrl_); }

QUrl Skin::getToolHideHoverUrl() const { return urlValue("url.toolHideHover", fallbackToolHideHoverUrl_); }

QUrl Skin::getToolRootUrl() const { return urlValue("url.toolRoot", fallbackToolRootUrl_); }

QUrl Skin::getToolRootHoverUrl() const { return urlValue("url.toolRootHover", fallbackToolRootHoverUrl_); }

QUrl Skin::getToolMainMenuUrl() const { return urlValue("url.toolMainMenu", fallbackToolMainMenuUrl_); }

QUrl Skin::getDragholderUrl() const { return urlValue("url.dragholder", fallbackDragholderUrl_); }

// The conference pictures down to the drag holder have no field: the fallback URL is built in the
// call itself, even when the skin has the key, because the argument is evaluated before the
// lookup. They therefore do not depend on setFallbacks() having run.
QUrl Skin::getBtEndCallUrl() const {
  return urlValue("url.bt_endcall", skinResourceUrl(QStringLiteral("/images/conference/btn_endcall.png")));
}

// The built-in layout pictures are numbered, not named: 1 is auto, 2 grid, 3 speaker and 4
// on-click. The number in the file name has to match the layout in the key.
QUrl Skin::getBtAutoLayoutHoverUrl() const {
  return urlValue("url.bt_auto_layout_hover", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_1_hover.png")));
}

QUrl Skin::getBtAutoLayoutOriginalUrl() const {
  return urlValue("url.bt_auto_layout_original", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_1_normal.png")));
}

QUrl Skin::getBtAutoLayoutPressedUrl() const {
  return urlValue("url.bt_auto_layout_pressed", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_1_pressed.png")));
}

QUrl Skin::getBtGridLayoutHoverUrl() const {
  return urlValue("url.bt_grid_layout_hover", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_2_hover.png")));
}

QUrl Skin::getBtGridLayoutOriginalUrl() const {
  return urlValue("url.bt_grid_layout_original", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_2_normal.png")));
}

QUrl Skin::getBtGridLayoutPressedUrl() const {
  return urlValue("url.bt_grid_layout_pressed", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_2_pressed.png")));
}

QUrl Skin::getBtSpeakerLayoutHoverUrl() const {
  return urlValue("url.bt_speaker_layout_hover", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_3_hover.png")));
}

QUrl Skin::getBtSpeakerLayoutOriginalUrl() const {
  return urlValue("url.bt_speaker_layout_original", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_3_normal.png")));
}

QUrl Skin::getBtSpeakerLayoutPressedUrl() const {
  return urlValue("url.bt_speaker_layout_pressed", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_3_pressed.png")));
}

QUrl Skin::getBtOnClickLayoutHoverUrl() const {
  return urlValue("url.bt_onclick_layout_hover", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_4_hover.png")));
}

QUrl Skin::getBtOnClickLayoutOriginalUrl() const {
  return urlValue("url.bt_onclick_layout_original", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_4_normal.png")));
}

QUrl Skin::getBtOnClickLayoutPressedUrl() const {
  return urlValue("url.bt_onclick_layout_pressed", skinResourceUrl(QStringLiteral("/images/conference/btn_layout_4_pressed.png")));
}

QUrl Skin::getConfSelectHoverUrl() const {
  return urlValue("url.conf_select_hover", skinResourceUrl(QStringLiteral("/images/conference/select_conf_hover.png")));
}

QUrl Skin::getConfSelectOriginalUrl() const {
  return urlValue("url.conf_select_original", skinResourceUrl(QStringLiteral("/images/conference/select_conf_normal.png")));
}

QUrl Skin::getConfSelectPressedUrl() const {
  return urlValue("url.conf_select_pressed", skinResourceUrl(QStringLiteral("/images/conference/select_conf_pressed.png")));
}

// The key names a side and the picture a state: right and top fall back to an opened picture, left
// and bottom to a closed one.
QUrl Skin::getConfTriggerRightUrl() const {
  return urlValue("url.conf_trigger_right", skinResourceUrl(QStringLiteral("/images/conference/trigger_confgoing_opened.png")));
}

QUrl Skin::getConfTriggerLeftUrl() const {
  return urlValue("url.conf_trigger_left", skinResourceUrl(QStringLiteral("/images/conference/trigger_confgoing_closed.png")));
}

QUrl Skin::getConfTriggerTopUrl() const {
  return urlValue("url.conf_trigger_top", skinResourceUrl(QStringLiteral("/images/conference/tab_rightpanel_opened.png")));
}

QUrl Skin::getConfTriggerBottomUrl() const {
  return urlValue("url.conf_trigger_bottom", skinResourceUrl(QStringLiteral("/images/conference/tab_rightpanel_closed.png")));
}

QUrl Skin::getConfUserBgUrl() const {
  return urlValue("url.conf_user_bg", skinResourceUrl(QStringLiteral("/images/conference/bg_userblock.png")));
}

// Separate from getDragholderUrl(): the keys and pictures differ, so a skin that changes
// "url.dragholder" leaves the conference window's holder as it was.
QUrl Skin::getConfDragholderUrl() const {
  return urlValue("url.conf_dragholder", skinResourceUrl(QStringLiteral("/images/conference/window_dragholder.png")));
}

// The three conference tab URLs come from the skin or from defaultValues, with no built-in path
// behind them. Their keys begin with "url_" and not "url.", and only that exact spelling is found.
QUrl Skin::getConfTabOriginalUrl() const { return defaultsUrlValue("url_conf_tab_original"); }

QUrl Skin::getConfTabActiveUrl() const { return defaultsUrlValue("url_conf_tab_active"); }

QUrl Skin::getConfTabEmptyUrl() const { return defaultsUrlValue("url_conf_tab_empty"); }

QUrl Skin::getSpinBoxUpUrl() const { return urlValue("url.spinBoxUp", fallbackSpinBoxUpUrl_); }

QUrl Skin::getSpinBoxDownUrl() const { return urlValue("url.spinBoxDown", fallbackSpinBoxDownUrl_); }

QUrl Skin::getRadioButtonOnUrl() const { return urlValue("url.radioButtonOn", fallbackRadioButtonOnUrl_); }

QUrl Skin::getRadioButtonOffUrl() const { return urlValue("url.radioButtonOff", fallbackRadioButtonOffUrl_); }

QUrl Skin::getCheckBoxOnUrl() const { return urlValue("url.checkBoxOn", fallbackCheckBoxOnUrl_); }

// An absent focus entry falls back to the built-in focus picture and not to the skin's own
// "url.checkBoxOn", so a skin that replaces one needs to replace both to keep them alike.
QUrl Skin::getCheckBoxOnFocusUrl() const { return urlValue("url.checkBoxOnFocus", fallbackCheckBoxOnFocusUrl_); }

QUrl Skin::getCheckBoxOffUrl() const { return urlValue("url.checkBoxOff", fallbackCheckBoxOffUrl_); }

QUrl Skin::getCheckBoxOffFocusUrl() const { return urlValue("url.checkBoxOffFocus", fallbackCheckBoxOffFocusUrl_); }

QUrl Skin::getIcoAddContactUrl() const { return urlValue("url.ico_addcontact", fallbackIcoAddContactUrl_); }

QUrl Skin::getIcoSearchUrl() const { return urlValue("url.ico_search", fallbackIcoSearchUrl_); }
