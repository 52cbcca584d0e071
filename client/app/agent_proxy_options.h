/*
 * Presents agent options to scenes and C++ code as typed, observable values held in one shared
 * object. A change from the agent enters through the private slot, passes through a setter into a
 * field and leaves as a change signal, on which a scene binding reads the getter again. Getters
 * read the stored field and never contact the agent, so they are cheap and may return a default.
 * The property list, getters, setters, signals and fields run in parallel, and an added option
 * needs an entry in each of them as well as a row in the binding table of the source file.
 */
#pragma once
// Option values as properties with change signals, for scenes ("agentOptions")
// and client code. Each value is asked of the agent once and then follows the
// agent's optionChanged. Nothing here writes an option.

#include <QObject>
#include <QString>
#include <QVariant>

// Most properties have no WRITE function, so a scene can bind to them but not assign them; only
// showAvatarFlag and showServerFlag can be assigned. The other setters are ordinary public
// methods, neither slots nor invokable, and so are reachable from C++ but not from a scene. A
// NOTIFY signal has to name the one its setter emits, or bindings would not refresh.
class AgentProxyOptions : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enterFlag READ getEnterFlag NOTIFY enterFlagChanged)
  Q_PROPERTY(bool fieldSizeFlag READ getFieldSizeFlag NOTIFY fieldSizeFlagChanged)
  Q_PROPERTY(bool senderTextFlag READ getSenderTextFlag NOTIFY senderTextFlagChanged)
  Q_PROPERTY(bool autoCopyFlag READ getAutoCopyFlag NOTIFY autoCopyFlagChanged)
  Q_PROPERTY(bool captureUrlFlag READ getCaptureUrlFlag NOTIFY captureUrlFlagChanged)
  Q_PROPERTY(bool systemMessageFlag READ getSystemMessageFlag NOTIFY systemMessageFlagChanged)
  Q_PROPERTY(bool statusMessageFlag READ getStatusMessageFlag NOTIFY statusMessageFlagChanged)
  Q_PROPERTY(bool symbolCounterFlag READ getSymbolCounterFlag NOTIFY symbolCounterFlagChanged)
  Q_PROPERTY(bool emoticonsFlag READ getEmoticonsFlag NOTIFY emoticonsFlagChanged)
  Q_PROPERTY(bool animatedEmoticonsFlag READ getAnimatedEmoticonsFlag NOTIFY animatedEmoticonsFlagChanged)
  Q_PROPERTY(bool printEventFlag READ getPrintEventFlag NOTIFY printEventFlagChanged)
  Q_PROPERTY(bool saveHistoryFlag READ getSaveHistoryFlag NOTIFY saveHistoryFlagChanged)
  Q_PROPERTY(bool chatDirectionFlag READ getChatDirectionFlag NOTIFY chatDirectionFlagChanged)
  Q_PROPERTY(QString domain READ getDomain NOTIFY domainChanged)
  Q_PROPERTY(QString version READ getVersion NOTIFY versionChanged)
  Q_PROPERTY(QString coreVersion READ getCoreVersion NOTIFY coreVersionChanged)
  Q_PROPERTY(QString language READ getLanguage NOTIFY languageChanged)
  Q_PROPERTY(int showAvatarFlag READ getShowAvatarFlag WRITE setShowAvatarFlag NOTIFY showAvatarChanged)
  Q_PROPERTY(bool showServerFlag READ getShowServerFlag WRITE setShowServerFlag NOTIFY showServerChanged)
  Q_PROPERTY(bool advertisementFlag READ getAdvertisementFlag NOTIFY advertisementFlagChanged)
  Q_PROPERTY(QString advertisementUrl READ getAdvertisementUrl NOTIFY advertisementUrlChanged)
  Q_PROPERTY(bool showOfflineContacts READ getShowOfflineContacts NOTIFY showOfflineContactsChanged)
  Q_PROPERTY(bool showContactsGroup READ getShowContactsGroup NOTIFY showContactsGroupChanged)
  Q_PROPERTY(bool alwaysOnTopFlag READ getAlwaysOnTopFlag NOTIFY alwaysOnTopFlagChanged)
  Q_PROPERTY(bool sipFlag READ getSipFlag NOTIFY sipFlagChanged)
  Q_PROPERTY(bool alertVisibleFlag READ getAlertVisibleFlag NOTIFY alertVisibleFlagChanged)
  Q_PROPERTY(bool layoutVisibleFlag READ getLayoutVisibleFlag NOTIFY layoutVisibleFlagChanged)
  Q_PROPERTY(bool selfSipFlag READ getSelfSipFlag NOTIFY selfSipFlagChanged)
  Q_PROPERTY(bool defaultHDFlag READ getDefaultHDFlag NOTIFY defaultHDFlagChanged)
  Q_PROPERTY(bool visualEffectsTurnOn READ isVisualEffectsTurnOn NOTIFY visualEffectsTurnOnChanged)
  Q_PROPERTY(bool visualEffectsBlinking READ isVisualEffectsBlinking NOTIFY visualEffectsBlinkingChanged)
  Q_PROPERTY(bool visualEffectsColorChange READ isVisualEffectsColorChange NOTIFY visualEffectsColorChangeChanged)
  Q_PROPERTY(QString customSet READ getCustomSet NOTIFY customSetChanged)

 public:
  // Creates the object on first use and returns the same one until it is destroyed. The
  // application object is its parent, so callers must not delete it or use the pointer after the
  // application object has gone.
  static AgentProxyOptions* instance();
  // Resets the shared pointer, so a later instance() call starts again from the defaults.
  ~AgentProxyOptions() override;

  // Number of option keys asked at construction.
  static int keyCount();
  // The option key behind a property name; empty for none.
  static QString keyOf(const QString& property);

  // Like the getters that follow, returns the last stored value, or the constructor's default if
  // none has arrived. The two cases look the same to the caller.
  bool getEnterFlag() const { return enterFlag_; }
  bool getFieldSizeFlag() const { return fieldSizeFlag_; }
  bool getSenderTextFlag() const { return senderTextFlag_; }
  bool getAutoCopyFlag() const { return autoCopyFlag_; }
  bool getCaptureUrlFlag() const { return captureUrlFlag_; }
  bool getSystemMessageFlag() const { return systemMessageFlag_; }
  bool getStatusMessageFlag() const { return statusMessageFlag_; }
  bool getSymbolCounterFlag() const { return symbolCounterFlag_; }
  bool getEmoticonsFlag() const { return emoticonsFlag_; }
  bool getAnimatedEmoticonsFlag() const { return animatedEmoticonsFlag_; }
  bool getPrintEventFlag() const { return printEventFlag_; }
  bool getSaveHistoryFlag() const { return saveHistoryFlag_; }
  bool getChatDirectionFlag() const { return chatDirectionFlag_; }
  // Empty until a value is stored, so callers should be ready for an empty domain. The string is
  // returned by value and does not change under the caller when the option does.
  QString getDomain() const { return domain_; }
  QString getVersion() const { return version_; }
  QString getCoreVersion() const { return coreVersion_; }
  QString getLanguage() const { return language_; }
  // An int rather than a bool: agent changes give 0 or 1, and a direct write may give any other
  // number.
  int getShowAvatarFlag() const { return showAvatarFlag_; }
  bool getShowServerFlag() const { return showServerFlag_; }
  bool getAdvertisementFlag() const { return advertisementFlag_; }
  QString getAdvertisementUrl() const { return advertisementUrl_; }
  bool getShowOfflineContacts() const { return showOfflineContacts_; }
  // Has the opposite sense of the option behind it: when the option is true this returns false.
  // Its default is true.
  bool getShowContactsGroup() const { return showContactsGroup_; }
  bool getAlwaysOnTopFlag() const { return alwaysOnTopFlag_; }
  bool getSipFlag() const { return sipFlag_; }
  bool getAlertVisibleFlag() const { return alertVisibleFlag_; }
  bool getLayoutVisibleFlag() const { return layoutVisibleFlag_; }
  bool getSelfSipFlag() const { return selfSipFlag_; }
  bool getDefaultHDFlag() const { return defaultHDFlag_; }
  bool isVisualEffectsTurnOn() const { return visualEffectsTurnOn_; }
  bool isVisualEffectsBlinking() const { return visualEffectsBlinking_; }
  bool isVisualEffectsColorChange() const { return visualEffectsColorChange_; }
  QString getCustomSet() const { return customSet_; }

  // These setters change the local copy and emit; the agent is not told, and its next change to
  // the same option overwrites the value. They are public because the binding table's functions,
  // which are not members, call them.
  void setEnterFlag(bool value);
  void setFieldSizeFlag(bool value);
  void setSenderTextFlag(bool value);
  void setAutoCopyFlag(bool value);
  void setCaptureUrlFlag(bool value);
  void setSystemMessageFlag(bool value);
  void setStatusMessageFlag(bool value);
  void setSymbolCounterFlag(bool value);
  void setEmoticonsFlag(bool value);
  void setAnimatedEmoticonsFlag(bool value);
  void setPrintEventFlag(bool value);
  void setSaveHistoryFlag(bool value);
  void setChatDirectionFlag(bool value);
  void setDomain(const QString& value);
  void setVersion(const QString& value);
  void setCoreVersion(const QString& value);
  void setLanguage(const QString& value);
  // Also the WRITE function of its property, as is the next one, so an assignment in a scene runs
  // the same store-and-emit path as a change from the agent.
  void setShowAvatarFlag(int value);
  void setShowServerFlag(bool value);
  void setAdvertisementFlag(bool value);
  void setAdvertisementUrl(const QString& value);
  void setShowOfflineContacts(bool value);
  void setShowContactsGroup(bool value);
  void setAlwaysOnTopFlag(bool value);
  void setSipFlag(bool value);
  void setAlertVisibleFlag(bool value);
  void setLayoutVisibleFlag(bool value);
  void setSelfSipFlag(bool value);
  void setDefaultHDFlag(bool value);
  void setVisualEffectsTurnOn(bool value);
  void setVisualEffectsBlinking(bool value);
  void setVisualEffectsColorChange(bool value);
  void setCustomSet(const QString& value);

 signals:
  // The change signals carry no value; a receiver calls the getter, which already returns the new
  // one. They mean that a value was stored, not that it differs from the one before.
  void enterFlagChanged();
  void fieldSizeFlagChanged();
  void senderTextFlagChanged();
  void autoCopyFlagChanged();
  void captureUrlFlagChanged();
  void systemMessageFlagChanged();
  void statusMessageFlagChanged();
  void symbolCounterFlagChanged();
  void emoticonsFlagChanged();
  void animatedEmoticonsFlagChanged();
  void printEventFlagChanged();
  void saveHistoryFlagChanged();
  void chatDirectionFlagChanged();
  void domainChanged();
  void versionChanged();
  void coreVersionChanged();
  void languageChanged();
  // This signal and the next drop the "Flag" of their property names, so a handler in a scene
  // still goes by the property while a C++ connect must use this spelling.
  void showAvatarChanged();
  void showServerChanged();
  void advertisementFlagChanged();
  void advertisementUrlChanged();
  void showOfflineContactsChanged();
  void showContactsGroupChanged();
  void alwaysOnTopFlagChanged();
  void sipFlagChanged();
  void alertVisibleFlagChanged();
  void layoutVisibleFlagChanged();
  void selfSipFlagChanged();
  void defaultHDFlagChanged();
  void visualEffectsTurnOnChanged();
  void visualEffectsBlinkingChanged();
  void visualEffectsColorChangeChanged();
  void customSetChanged();

 private slots:
  // Receives the agent's signal of the same name. The constructor connects it by text, so renaming
  // it or changing its parameters breaks the link at run time and not at compile time. It has to
  // stay a slot for that lookup to find it.
  void optionChanged(const QString& option, const QVariant& value);

 private:
  // Private so that instance() is the one way to get an object; a second one would ask the agent
  // for everything again and hold its own copy of the values.
  AgentProxyOptions();

  // None of the fields has an initializer here; the constructor's list sets them all, in this
  // order. A bool added without an entry there would start with an indeterminate value, and an
  // entry out of order draws a compiler warning.
  bool enterFlag_;
  bool fieldSizeFlag_;
  bool senderTextFlag_;
  bool autoCopyFlag_;
  bool captureUrlFlag_;
  bool systemMessageFlag_;
  bool statusMessageFlag_;
  bool symbolCounterFlag_;
  bool emoticonsFlag_;
  bool animatedEmoticonsFlag_;
  bool printEventFlag_;
  bool saveHistoryFlag_;
  bool chatDirectionFlag_;
  QString domain_;
  QString version_;
  QString coreVersion_;
  QString language_;
  int showAvatarFlag_;
  bool showServerFlag_;
  bool advertisementFlag_;
  // Starts with the address from the settings file, unlike the other strings, which start empty or
  // with a fixed text.
  QString advertisementUrl_;
  bool showOfflineContacts_;
  bool showContactsGroup_;
  bool alwaysOnTopFlag_;
  bool sipFlag_;
  bool alertVisibleFlag_;
  bool layoutVisibleFlag_;
  bool selfSipFlag_;
  bool defaultHDFlag_;
  // The three visual-effects flags are stored separately; this one and blinking start true, color
  // change starts false.
  bool visualEffectsTurnOn_;
  bool visualEffectsBlinking_;
  bool visualEffectsColorChange_;
  QString customSet_;
};
