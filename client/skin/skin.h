// The skin: the client's store of look-and-feel values by skin key. It holds
// the built-in default table and the values of the skin that the agent
// selected, answers from the selected skin first, and publishes the named
// properties that scenes read through the context property "skin".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "client/app/agent/gui_records.h"

// Scenes bind to the property names below, so renaming one breaks bindings that the C++ compiler
// does not check. The QUrl properties all notify through skinChanged, so one emission refreshes
// every picture. The four writable sizes and extendedViewFlag have signals of their own, which
// setSkin() must emit as well. skinList has no NOTIFY signal, so a binding to it does not follow a
// new list.
class Skin : public QObject {
  Q_OBJECT

  Q_PROPERTY(QUrl icoFastCallHoverUrl READ getIcoFastCallHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl icoFastCallNormalUrl READ getIcoFastCallNormalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl icoFastChatHoverUrl READ getIcoFastChatHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl icoFastChatNormalUrl READ getIcoFastChatNormalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl icoFastVideoHoverUrl READ getIcoFastVideoHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl icoFastVideoNormalUrl READ getIcoFastVideoNormalUrl NOTIFY skinChanged)
  Q_PROPERTY(int windowBorderWidth READ getWindowBorderWidth WRITE setWindowBorderWidth NOTIFY windowBorderWidthChanged)
  Q_PROPERTY(int windowRadius READ getWindowRadius WRITE setWindowRadius NOTIFY windowRadiusChanged)
  Q_PROPERTY(int buttonRadius READ getButtonRadius WRITE setButtonRadius NOTIFY buttonRadiusChanged)
  Q_PROPERTY(int menuRadius READ getMenuRadius WRITE setMenuRadius NOTIFY menuRadiusChanged)
  Q_PROPERTY(int callBackgroundRadius READ getCallBackgroundRadius NOTIFY skinChanged)
  Q_PROPERTY(QUrl bigLogoUrl READ getBigLogoUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl smallLogoUrl READ getSmallLogoUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl popupErrorUrl READ getPopupErrorUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl popupErrorCloseUrl READ getPopupErrorCloseUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl popupErrorDownUrl READ getPopupErrorDownUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl buttonOriginalUrl READ getButtonOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl buttonHoverUrl READ getButtonHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl buttonFocusUrl READ getButtonFocusUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl buttonPressedUrl READ getButtonPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl tabButtonOriginalUrl READ getTabButtonOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl tabButtonHoverUrl READ getTabButtonHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl tabButtonFocusUrl READ getTabButtonFocusUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl tabButtonPressedUrl READ getTabButtonPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterLeftTabBtOriginalUrl READ getRosterLeftTabBtOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterLeftTabBtHoverUrl READ getRosterLeftTabBtHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterLeftTabBtPressedUrl READ getRosterLeftTabBtPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterMidTabBtOriginalUrl READ getRosterMidTabBtOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterMidTabBtHoverUrl READ getRosterMidTabBtHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterMidTabBtPressedUrl READ getRosterMidTabBtPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterRightTabBtOriginalUrl READ getRosterRightTabBtOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterRightTabBtHoverUrl READ getRosterRightTabBtHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl rosterRightTabBtPressedUrl READ getRosterRightTabBtPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl windowUrl READ getWindowUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl windowBottomUrl READ getWindowBottomUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl callBackgroundUrl READ getCallBackgroundUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl waitingUrl READ getWaitingUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl tabActiveUrl READ getTabActiveUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl tabOriginalUrl READ getTabOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolCloseUrl READ getToolCloseUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolCloseHoverUrl READ getToolCloseHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolExpandUrl READ getToolExpandUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolExpandHoverUrl READ getToolExpandHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolHideUrl READ getToolHideUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolHideHoverUrl READ getToolHideHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolRootUrl READ getToolRootUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolRootHoverUrl READ getToolRootHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl toolMainMenuUrl READ getToolMainMenuUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl dragholderUrl READ getDragholderUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btEndCallUrl READ getBtEndCallUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btAutoLayoutHoverUrl READ getBtAutoLayoutHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btAutoLayoutOriginalUrl READ getBtAutoLayoutOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btAutoLayoutPressedUrl READ getBtAutoLayoutPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btGridLayoutHoverUrl READ getBtGridLayoutHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btGridLayoutOriginalUrl READ getBtGridLayoutOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btGridLayoutPressedUrl READ getBtGridLayoutPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btSpeakerLayoutHoverUrl READ getBtSpeakerLayoutHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btSpeakerLayoutOriginalUrl READ getBtSpeakerLayoutOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btSpeakerLayoutPressedUrl READ getBtSpeakerLayoutPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btOnClickLayoutHoverUrl READ getBtOnClickLayoutHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btOnClickLayoutOriginalUrl READ getBtOnClickLayoutOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl btOnClickLayoutPressedUrl READ getBtOnClickLayoutPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confSelectHoverUrl READ getConfSelectHoverUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confSelectOriginalUrl READ getConfSelectOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confSelectPressedUrl READ getConfSelectPressedUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confTriggerRightUrl READ getConfTriggerRightUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confTriggerLeftUrl READ getConfTriggerLeftUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confTriggerTopUrl READ getConfTriggerTopUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confTriggerBottomUrl READ getConfTriggerBottomUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confUserBgUrl READ getConfUserBgUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confDragholderUrl READ getConfDragholderUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confTabOriginalUrl READ getConfTabOriginalUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confTabActiveUrl READ getConfTabActiveUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl confTabEmptyUrl READ getConfTabEmptyUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl spinBoxUpUrl READ getSpinBoxUpUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl spinBoxDownUrl READ getSpinBoxDownUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl radioButtonOnUrl READ getRadioButtonOnUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl radioButtonOffUrl READ getRadioButtonOffUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl checkBoxOnUrl READ getCheckBoxOnUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl checkBoxOnFocusUrl READ getCheckBoxOnFocusUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl checkBoxOffUrl READ getCheckBoxOffUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl checkBoxOffFocusUrl READ getCheckBoxOffFocusUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl icoAddContactUrl READ getIcoAddContactUrl NOTIFY skinChanged)
  Q_PROPERTY(QUrl icoSearchUrl READ getIcoSearchUrl NOTIFY skinChanged)
  Q_PROPERTY(bool extendedViewFlag READ getExtendedViewFlag WRITE setExtendedViewFlag NOTIFY extendedViewFlagChanged)
  Q_PROPERTY(bool windowFlag READ isWindowFlag NOTIFY skinChanged)
  Q_PROPERTY(QStringList skinList READ getSkinList)
  Q_PROPERTY(bool macosFlag READ isMacosFlag NOTIFY macosChanged)

 public:
  // Builds the object on first use, as a child of the application object. Call it first from the
  // application's thread and after QCoreApplication exists: a QObject cannot have a parent in
  // another thread, and without the application it would have no parent at all.
  static Skin* instance();
  // Resets the static pointer, so a later instance() call builds a new Skin that has the built-in
  // defaults but no agent values until setSkin() runs again.
  ~Skin() override;

  // The selected skin's value, else the default, else an invalid variant.
  QVariant getValue(const QString& key) const;
  // The default table; it never holds the agent's values.
  const gui::OptionsHash& getSkinHash() const;
  // The values in force: the selected skin's over the defaults.
  gui::OptionsHash getEffectiveHash() const;
  // Scenes can call this with a name from getSkinList(). A name without a usable preview gives the
  // placeholder picture, so the caller needs no check of its own.
  Q_INVOKABLE QUrl getPreviewUrl(const QString& skin) const;
  // The names come from the last setSkinList() call, and the list is empty before it. Since no
  // signal announces a new list, a scene has to call this again to see one.
  Q_INVOKABLE QStringList getSkinList();
  // A constant false, so scenes that test it take the same branch throughout.
  bool isMacosFlag() const;
  // Reads a flag kept in this object and not in the skin tables, so switching skins leaves it as
  // it was.
  bool getExtendedViewFlag() const;
  // Emits extendedViewFlagChanged even when the value stays the same. A handler of that signal
  // must therefore not write the flag back unconditionally, or it would call itself without end.
  void setExtendedViewFlag(bool flag);
  // Has no setter, and its property follows skinChanged.
  bool isWindowFlag() const;

  // The URL getters from here on back read-only properties: scenes can bind to them but not assign
  // them. A new picture is announced by skinChanged, so code that changes the values behind them
  // has to emit that signal.
  QUrl getIcoFastCallHoverUrl() const;
  QUrl getIcoFastCallNormalUrl() const;
  QUrl getIcoFastChatHoverUrl() const;
  QUrl getIcoFastChatNormalUrl() const;
  QUrl getIcoFastVideoHoverUrl() const;
  QUrl getIcoFastVideoNormalUrl() const;
  // The first of four size properties that scenes may also write: border width, window radius,
  // button radius and menu radius. They do not listen to skinChanged; each has its own signal, and
  // a new size of this kind needs a matching emit in setSkin().
  int getWindowBorderWidth() const;
  void setWindowBorderWidth(int value);
  int getWindowRadius() const;
  void setWindowRadius(int value);
  int getButtonRadius() const;
  void setButtonRadius(int value);
  int getMenuRadius() const;
  void setMenuRadius(int value);
  // Unlike the other radii this one is read-only and follows skinChanged.
  int getCallBackgroundRadius() const;
  QUrl getBigLogoUrl() const;
  QUrl getSmallLogoUrl() const;
  QUrl getPopupErrorUrl() const;
  QUrl getPopupErrorCloseUrl() const;
  QUrl getPopupErrorDownUrl() const;
  // Buttons and tab buttons come in four states: original, hover, focus and pressed. A new state
  // needs a property as well as a getter, or scenes cannot reach it.
  QUrl getButtonOriginalUrl() const;
  QUrl getButtonHoverUrl() const;
  QUrl getButtonFocusUrl() const;
  QUrl getButtonPressedUrl() const;
  QUrl getTabButtonOriginalUrl() const;
  QUrl getTabButtonHoverUrl() const;
  QUrl getTabButtonFocusUrl() const;
  QUrl getTabButtonPressedUrl() const;
  // Roster tab buttons have separate pictures for the left, middle and right position, each in
  // three states: original, hover and pressed. That makes nine getters, and there is no focus
  // picture to bind to.
  QUrl getRosterLeftTabBtOriginalUrl() const;
  QUrl getRosterLeftTabBtHoverUrl() const;
  QUrl getRosterLeftTabBtPressedUrl() const;
  QUrl getRosterMidTabBtOriginalUrl() const;
  QUrl getRosterMidTabBtHoverUrl() const;
  QUrl getRosterMidTabBtPressedUrl() const;
  QUrl getRosterRightTabBtOriginalUrl() const;
  QUrl getRosterRightTabBtHoverUrl() const;
  QUrl getRosterRightTabBtPressedUrl() const;
  QUrl getWindowUrl() const;
  QUrl getWindowBottomUrl() const;
  QUrl getCallBackgroundUrl() const;
  QUrl getWaitingUrl() const;
  QUrl getTabActiveUrl() const;
  QUrl getTabOriginalUrl() const;
  // Close, expand, hide and root come as pairs of a normal and a hover picture; the main menu and
  // the drag holder have a single picture each.
  QUrl getToolCloseUrl() const;
  QUrl getToolCloseHoverUrl() const;
  QUrl getToolExpandUrl() const;
  QUrl getToolExpandHoverUrl() const;
  QUrl getToolHideUrl() const;
  QUrl getToolHideHoverUrl() const;
  QUrl getToolRootUrl() const;
  QUrl getToolRootHoverUrl() const;
  QUrl getToolMainMenuUrl() const;
  QUrl getDragholderUrl() const;
  QUrl getBtEndCallUrl() const;
  // Four layout buttons (auto, grid, speaker, on-click) with three states each, again without a
  // focus state.
  QUrl getBtAutoLayoutHoverUrl() const;
  QUrl getBtAutoLayoutOriginalUrl() const;
  QUrl getBtAutoLayoutPressedUrl() const;
  QUrl getBtGridLayoutHoverUrl() const;
  QUrl getBtGridLayoutOriginalUrl() const;
  QUrl getBtGridLayoutPressedUrl() const;
  QUrl getBtSpeakerLayoutHoverUrl() const;
  QUrl getBtSpeakerLayoutOriginalUrl() const;
  QUrl getBtSpeakerLayoutPressedUrl() const;
  QUrl getBtOnClickLayoutHoverUrl() const;
  QUrl getBtOnClickLayoutOriginalUrl() const;
  QUrl getBtOnClickLayoutPressedUrl() const;
  QUrl getConfSelectHoverUrl() const;
  QUrl getConfSelectOriginalUrl() const;
  QUrl getConfSelectPressedUrl() const;
  // One trigger picture for each side of the area, so a scene picks by side and need not rotate a
  // shared picture.
  QUrl getConfTriggerRightUrl() const;
  QUrl getConfTriggerLeftUrl() const;
  QUrl getConfTriggerTopUrl() const;
  QUrl getConfTriggerBottomUrl() const;
  QUrl getConfUserBgUrl() const;
  QUrl getConfDragholderUrl() const;
  QUrl getConfTabOriginalUrl() const;
  QUrl getConfTabActiveUrl() const;
  QUrl getConfTabEmptyUrl() const;
  QUrl getSpinBoxUpUrl() const;
  QUrl getSpinBoxDownUrl() const;
  QUrl getRadioButtonOnUrl() const;
  QUrl getRadioButtonOffUrl() const;
  // The check box combines two independent conditions, checked and focused, which gives four
  // pictures. The radio button above has just the on and off pair.
  QUrl getCheckBoxOnUrl() const;
  QUrl getCheckBoxOnFocusUrl() const;
  QUrl getCheckBoxOffUrl() const;
  QUrl getCheckBoxOffFocusUrl() const;
  QUrl getIcoAddContactUrl() const;
  QUrl getIcoSearchUrl() const;

 signals:
  // This signal and the next three serve one size property each. setSkin() emits them all without
  // comparing old and new values, so a handler may run although its size is the same.
  void windowBorderWidthChanged();
  void windowRadiusChanged();
  void buttonRadiusChanged();
  void menuRadiusChanged();
  void bigLogoUrlChanged();
  // The refresh signal for every picture, for callBackgroundRadius and for windowFlag. setSkin()
  // emits it after the new table is in place, so a handler that calls getValue() already gets the
  // new skin's values.
  void skinChanged();
  // Comes from setExtendedViewFlag() and also from setSkin(), so receiving it does not prove that
  // the flag has a new value.
  void extendedViewFlagChanged();
  void macosChanged();

 public slots:
  // Asks the agent for a skin by name and changes no value itself. Until setSkin() delivers a
  // table, getValue() goes on answering from the former one. With no agent the name is just
  // remembered.
  void changeSkin(const QString& name);
  // Receives the complete table of a skin, not a set of changes. An empty table is valid and
  // brings back the defaults for all keys.
  void setSkin(const gui::OptionsHash& values);
  // Replaces the known skins and their previews as a whole; names absent from the new table are
  // gone.
  void setSkinList(const gui::SkinPreviewHash& skins);

 private slots:
  // Hears about every option and acts on the skin name alone. It ignores values that cannot become
  // a string and a name equal to the current one, so a repeated notification sends no second
  // request to the agent.
  void optionChanged(const QString& name, const QVariant& variant);

 private:
  // Private so that instance() stays the way to get a Skin; a second object would connect to the
  // same agent signals and hold its own copy of the tables.
  Skin();
  // The constructor calls this last, when both default tables have been filled.
  void setFallbacks();
  // The caller passes the fallback along with the key, so one lookup serves properties with
  // different fallbacks.
  int intValue(const char* key, int fallback) const;
  QUrl urlValue(const char* key, const QUrl& fallback) const;
  QUrl defaultsUrlValue(const char* key) const;
  void storeInt(const char* key, int value);


  // The numbers have their starting values here, so they are defined before the constructor body
  // runs: 2 for the border, 27 for the window radius, 6 for buttons and menus, 7 for the call
  // background.
  int fallbackWindowBorderWidth_ = 2;
  int fallbackWindowRadius_ = 27;
  int fallbackButtonRadius_ = 6;
  int fallbackMenuRadius_ = 6;
  int fallbackCallBackgroundRadius_ = 7;
  // URL members, unlike the numbers, start out empty. The fast call, chat and video pictures, the
  // end-call and layout buttons and the conference pictures have no member of this kind.
  QUrl fallbackBigLogoUrl_;
  QUrl fallbackSmallLogoUrl_;
  QUrl fallbackPopupErrorUrl_;
  QUrl fallbackPopupErrorCloseUrl_;
  QUrl fallbackPopupErrorDownUrl_;
  // Belongs to the client's view state and not to the skin, which is why setSkin() announces it
  // but does not assign it.
  bool extendedViewFlag_ = false;
  bool fallbackWindowFlag_ = true;
  QUrl fallbackButtonOriginalUrl_;
  QUrl fallbackButtonHoverUrl_;
  QUrl fallbackButtonFocusUrl_;
  QUrl fallbackButtonPressedUrl_;
  QUrl fallbackTabButtonOriginalUrl_;
  QUrl fallbackTabButtonHoverUrl_;
  QUrl fallbackTabButtonFocusUrl_;
  QUrl fallbackTabButtonPressedUrl_;
  QUrl fallbackRosterLeftTabBtOriginalUrl_;
  QUrl fallbackRosterLeftTabBtHoverUrl_;
  QUrl fallbackRosterLeftTabBtPressedUrl_;
  QUrl fallbackRosterMidTabBtOriginalUrl_;
  QUrl fallbackRosterMidTabBtHoverUrl_;
  QUrl fallbackRosterMidTabBtPressedUrl_;
  QUrl fallbackRosterRightTabBtOriginalUrl_;
  QUrl fallbackRosterRightTabBtHoverUrl_;
  QUrl fallbackRosterRightTabBtPressedUrl_;
  QUrl fallbackWindowUrl_;
  QUrl fallbackWindowBottomUrl_;
  QUrl fallbackCallBackgroundUrl_;
  QUrl fallbackWaitingUrl_;
  QUrl fallbackTabActiveUrl_;
  QUrl fallbackTabOriginalUrl_;
  QUrl fallbackToolCloseUrl_;
  QUrl fallbackToolCloseHoverUrl_;
  QUrl fallbackToolExpandUrl_;
  QUrl fallbackToolExpandHoverUrl_;
  QUrl fallbackToolHideUrl_;
  QUrl fallbackToolHideHoverUrl_;
  QUrl fallbackToolRootUrl_;
  QUrl fallbackToolRootHoverUrl_;
  QUrl fallbackToolMainMenuUrl_;
  QUrl fallbackDragholderUrl_;
  QUrl fallbackSpinBoxUpUrl_;
  QUrl fallbackSpinBoxDownUrl_;
  QUrl fallbackRadioButtonOnUrl_;
  QUrl fallbackRadioButtonOffUrl_;
  QUrl fallbackCheckBoxOnUrl_;
  QUrl fallbackCheckBoxOnFocusUrl_;
  QUrl fallbackCheckBoxOffUrl_;
  QUrl fallbackCheckBoxOffFocusUrl_;
  QUrl fallbackIcoAddContactUrl_;
  QUrl fallbackIcoSearchUrl_;
  // The last name asked for or reported by the options, used to filter repeats. After
  // changeSkin("a"), an option change to "a" stops at the comparison, while one to "b" is stored
  // and sent on. It can run ahead of skinValues, which changes when the table arrives.
  QString skinName;
  // The selected skin's values, empty until the first setSkin(). Assigned as a whole and never
  // merged, so nothing of an earlier skin remains.
  gui::OptionsHash skinValues;
  // Filled once in the constructor and consulted when skinValues lacks a key. getSkinHash() hands
  // out a reference to it, which is valid only while this object lives.
  gui::OptionsHash defaultValues;
  // Maps a skin's name to its preview URL; the keys double as the list of available skins.
  gui::SkinPreviewHash skinPreviews;

  // Set by instance() and cleared by the destructor. No lock guards it, so the first call must not
  // race with another.
  static Skin* instance_;
};
