/*
 * Mirrors a fixed set of agent options into typed fields, driven by one table that ties an option
 * key to a property name and a store function. The constructor sets defaults, asks the agent for
 * each key in the table and subscribes to its optionChanged signal. An incoming change is looked
 * up by key, converted by the row's store function and handed to a setter, which stores it and
 * emits the matching change signal. The data flows one way, from the agent to the fields; a setter
 * called directly changes the local copy and tells the agent nothing.
 */
#include "client/app/agent_proxy_options.h"

#include <QCoreApplication>
#include <QSettings>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/singletons.h"

namespace {

AgentProxyOptions* g_instance = nullptr;

// The news page shown in the contact list until the agent names one; a
// deployment setting ("ui/newsPageUrl" in the shared settings file).
QString newsPageUrl() {
  // The file is opened on each call, but the constructor is the one caller here, so an edit to the
  // file shows only in an object created afterwards.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Parlavo", "Parlavo Desk");
  // A missing key gives an empty string, and the address then stays blank until a setter call
  // replaces it.
  return settings.value("ui/newsPageUrl").toString();
}

// One row of the table below. It holds only pointers to literals and a plain function pointer, so
// a row owns nothing and needs no cleanup.
struct Binding {
  const char* key;
  // Must be spelled like the Q_PROPERTY name in the header, since keyOf() compares against this
  // text and the compiler does not check it.
  const char* property;
  // Converts the variant to the property's type and calls the setter. The lambdas in the table
  // capture nothing, which is what lets them convert to this pointer type; the object therefore
  // comes in as an argument.
  void (*store)(AgentProxyOptions*, const QVariant&);
};

// A new option needs a row here besides its field, setter and signal; the requests, the lookup and
// keyCount() then follow by themselves. Keys must be unique, because the lookup stops at the first
// match. Two rows do more than convert: the avatar row turns a boolean into 1 or 0, and the
// hidden-contacts row negates, so an option value of true stores showContactsGroup = false.
// QVariant reads the strings "0", "false" and "" as false and other strings as true.
const Binding kBindings[] = {
    {"options.shortcuts.chat.send", "enterFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setEnterFlag(v.toBool()); }},
    {"options.ui.chat.use-expanding-line-edit", "fieldSizeFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setFieldSizeFlag(v.toBool()); }},
    {"options.html.chat.render", "senderTextFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setSenderTextFlag(v.toBool()); }},
    {"options.ui.automatically-copy-selected-text", "autoCopyFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setAutoCopyFlag(v.toBool()); }},
    {"options.ui.message.auto-grab-urls-from-clipboard", "captureUrlFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setCaptureUrlFlag(v.toBool()); }},
    {"options.messages.force-incoming-message-type", "systemMessageFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setSystemMessageFlag(v.toBool()); }},
    {"options.ui.message.show-subjects", "statusMessageFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setStatusMessageFlag(v.toBool()); }},
    {"options.ui.message.show-character-count", "symbolCounterFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setSymbolCounterFlag(v.toBool()); }},
    {"options.ui.emoticons.use-emoticons", "emoticonsFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setEmoticonsFlag(v.toBool()); }},
    {"options.ui.emoticons.use-animated", "animatedEmoticonsFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setAnimatedEmoticonsFlag(v.toBool()); }},
    {"options.messages.send-composing-events", "printEventFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setPrintEventFlag(v.toBool()); }},
    {"options.messages.history.save", "saveHistoryFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setSaveHistoryFlag(v.toBool()); }},
    {"options.ui.chat.direction", "chatDirectionFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setChatDirectionFlag(v.toBool()); }},
    {"connection.domain", "domain",
     [](AgentProxyOptions* o, const QVariant& v) { o->setDomain(v.toString()); }},
    {"agent.version", "version",
     [](AgentProxyOptions* o, const QVariant& v) { o->setVersion(v.toString()); }},
    {"agent.core-version", "coreVersion",
     [](AgentProxyOptions* o, const QVariant& v) { o->setCoreVersion(v.toString()); }},
    {"gui.language", "language",
     [](AgentProxyOptions* o, const QVariant& v) { o->setLanguage(v.toString()); }},
    {"options.appearance.show-avatars-roster", "showAvatarFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setShowAvatarFlag(v.toBool() ? 1 : 0); }},
    {"options.appearance.show-server-roster", "showServerFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setShowServerFlag(v.toBool()); }},
    {"options.ui.advertisement.visible", "advertisementFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setAdvertisementFlag(v.toBool()); }},
    {"options.ui.advertisement.url", "advertisementUrl",
     [](AgentProxyOptions* o, const QVariant& v) { o->setAdvertisementUrl(v.toString()); }},
    {"options.ui.roster.show.offline-contacts", "showOfflineContacts",
     [](AgentProxyOptions* o, const QVariant& v) { o->setShowOfflineContacts(v.toBool()); }},
    {"options.ui.roster.show.hidden-contacts-group", "showContactsGroup",
     [](AgentProxyOptions* o, const QVariant& v) { o->setShowContactsGroup(!v.toBool()); }},
    {"options.ui.roster.always-on-top", "alwaysOnTopFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setAlwaysOnTopFlag(v.toBool()); }},
    {"connection.sip.enable", "sipFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setSipFlag(v.toBool()); }},
    {"agent.alert.visible", "alertVisibleFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setAlertVisibleFlag(v.toBool()); }},
    {"agent.layout.visible", "layoutVisibleFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setLayoutVisibleFlag(v.toBool()); }},
    {"adm_sip_builtin_allow", "selfSipFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setSelfSipFlag(v.toBool()); }},
    {"option_video_hd_default", "defaultHDFlag",
     [](AgentProxyOptions* o, const QVariant& v) { o->setDefaultHDFlag(v.toBool()); }},
    {"options.appearance.visual-effects.turn-on", "visualEffectsTurnOn",
     [](AgentProxyOptions* o, const QVariant& v) { o->setVisualEffectsTurnOn(v.toBool()); }},
    {"options.appearance.visual-effects.blinking", "visualEffectsBlinking",
     [](AgentProxyOptions* o, const QVariant& v) { o->setVisualEffectsBlinking(v.toBool()); }},
    {"options.appearance.visual-effects.slow-color-change", "visualEffectsColorChange",
     [](AgentProxyOptions* o, const QVariant& v) { o->setVisualEffectsColorChange(v.toBool()); }},
    {"custom_set", "customSet",
     [](AgentProxyOptions* o, const QVariant& v) { o->setCustomSet(v.toString()); }},
};

}  // namespace

// The first call should come after the agent object is installed. The constructor looks for the
// agent once, so an object created earlier keeps its defaults and is never subscribed.
AgentProxyOptions* AgentProxyOptions::instance() {
  if (!g_instance) {
    g_instance = new AgentProxyOptions;
    registerSingleton(g_instance);
  }
  return g_instance;
}

// These defaults are what readers see until an option value arrives. They are set straight into
// the fields, so no change signal is emitted for them. Parenting to the application object ties
// the lifetime to it; without an application the parent is null and nobody deletes the object
// automatically.
AgentProxyOptions::AgentProxyOptions()
    : QObject(QCoreApplication::instance()),
      enterFlag_(true),
      fieldSizeFlag_(true),
      senderTextFlag_(true),
      autoCopyFlag_(true),
      captureUrlFlag_(true),
      systemMessageFlag_(true),
      statusMessageFlag_(true),
      symbolCounterFlag_(true),
      emoticonsFlag_(true),
      animatedEmoticonsFlag_(false),
      printEventFlag_(true),
      saveHistoryFlag_(true),
      chatDirectionFlag_(true),
      domain_(QString()),
      version_(QStringLiteral("9.9.9.9")),
      coreVersion_(QStringLiteral("9.9.9.9")),
      language_(QString()),
      showAvatarFlag_(1),
      showServerFlag_(false),
      advertisementFlag_(false),
      advertisementUrl_(newsPageUrl()),
      showOfflineContacts_(true),
      showContactsGroup_(true),
      alwaysOnTopFlag_(false),
      sipFlag_(false),
      alertVisibleFlag_(true),
      layoutVisibleFlag_(false),
      selfSipFlag_(false),
      defaultHDFlag_(false),
      visualEffectsTurnOn_(true),
      visualEffectsBlinking_(true),
      visualEffectsColorChange_(false),
      customSet_(QString()) {
  AgentApi* agent = agentApi();
  // Without an agent the object still works as a set of defaults that the setters can change,
  // which also suits code that runs with no agent library.
  if (!agent) return;
  for (const Binding& b : kBindings) agent->requestOption(QString::fromLatin1(b.key));
  // Connected by signature text, which Qt resolves at run time through the agent's own
  // meta-object. A misspelled name here would compile and only produce a warning when the
  // connection is made.
  connect(agent, SIGNAL(optionChanged(QString, QVariant)), this,
          SLOT(optionChanged(QString, QVariant)));
}

AgentProxyOptions::~AgentProxyOptions() {
  // The check keeps a destroyed object from clearing a pointer that refers to another one; after
  // the reset, instance() creates a new object.
  if (g_instance == this) g_instance = nullptr;
}

// Computed from the table size at compile time, so it cannot drift from the number of rows,
// currently 33.
int AgentProxyOptions::keyCount() { return int(sizeof(kBindings) / sizeof(kBindings[0])); }

// The reverse direction of the lookup in optionChanged(): keyOf("sipFlag") gives
// "connection.sip.enable". The comparison is case-sensitive, so "SipFlag" gives an empty string.
QString AgentProxyOptions::keyOf(const QString& property) {
  for (const Binding& b : kBindings) {
    if (property == QLatin1String(b.property)) return QString::fromLatin1(b.key);
  }
  return QString();
}

void AgentProxyOptions::optionChanged(const QString& option, const QVariant& value) {
  // An invalid variant would convert to false or an empty string and overwrite a good value, so it
  // is dropped and the field keeps what it had.
  if (!value.isValid()) return;
  // The agent's signal is not limited to the keys in this table; a key without a row falls through
  // the loop and is ignored.
  for (const Binding& b : kBindings) {
    if (option == QLatin1String(b.key)) {
      // For "options.appearance.show-avatars-roster" with true, the row calls
      // setShowAvatarFlag(1), which sets the field and emits showAvatarChanged().
      b.store(this, value);
      return;
    }
  }
}

// The pattern for the setters below: store first, then emit, so a slot that reads the getter sees
// the new value. There is no comparison with the old value, so storing the same value again emits
// again; a listener that calls the same setter back would recurse.
void AgentProxyOptions::setEnterFlag(bool value) {
  enterFlag_ = value;
  emit enterFlagChanged();
}

void AgentProxyOptions::setFieldSizeFlag(bool value) {
  fieldSizeFlag_ = value;
  emit fieldSizeFlagChanged();
}

void AgentProxyOptions::setSenderTextFlag(bool value) {
  senderTextFlag_ = value;
  emit senderTextFlagChanged();
}

void AgentProxyOptions::setAutoCopyFlag(bool value) {
  autoCopyFlag_ = value;
  emit autoCopyFlagChanged();
}

void AgentProxyOptions::setCaptureUrlFlag(bool value) {
  captureUrlFlag_ = value;
  emit captureUrlFlagChanged();
}

void AgentProxyOptions::setSystemMessageFlag(bool value) {
  systemMessageFlag_ = value;
  emit systemMessageFlagChanged();
}

void AgentProxyOptions::setStatusMessageFlag(bool value) {
  statusMessageFlag_ = value;
  emit statusMessageFlagChanged();
}

void AgentProxyOptions::setSymbolCounterFlag(bool value) {
  symbolCounterFlag_ = value;
  emit symbolCounterFlagChanged();
}

void AgentProxyOptions::setEmoticonsFlag(bool value) {
  emoticonsFlag_ = value;
  emit emoticonsFlagChanged();
}

// Independent of emoticonsFlag_: this can be true while emoticons are off, and a reader that cares
// has to look at both.
void AgentProxyOptions::setAnimatedEmoticonsFlag(bool value) {
  animatedEmoticonsFlag_ = value;
  emit animatedEmoticonsFlagChanged();
}

void AgentProxyOptions::setPrintEventFlag(bool value) {
  printEventFlag_ = value;
  emit printEventFlagChanged();
}

void AgentProxyOptions::setSaveHistoryFlag(bool value) {
  saveHistoryFlag_ = value;
  emit saveHistoryFlagChanged();
}

void AgentProxyOptions::setChatDirectionFlag(bool value) {
  chatDirectionFlag_ = value;
  emit chatDirectionFlagChanged();
}

void AgentProxyOptions::setDomain(const QString& value) {
  domain_ = value;
  emit domainChanged();
}

void AgentProxyOptions::setVersion(const QString& value) {
  version_ = value;
  emit versionChanged();
}

void AgentProxyOptions::setCoreVersion(const QString& value) {
  coreVersion_ = value;
  emit coreVersionChanged();
}

void AgentProxyOptions::setLanguage(const QString& value) {
  language_ = value;
  emit languageChanged();
}

// Takes the number as it comes. Agent changes arrive as 0 or 1, but a scene can write this
// property and may pass another value, which is stored unchanged.
void AgentProxyOptions::setShowAvatarFlag(int value) {
  showAvatarFlag_ = value;
  emit showAvatarChanged();
}

void AgentProxyOptions::setShowServerFlag(bool value) {
  showServerFlag_ = value;
  emit showServerChanged();
}

void AgentProxyOptions::setAdvertisementFlag(bool value) {
  advertisementFlag_ = value;
  emit advertisementFlagChanged();
}

// Replaces the address read from the settings file at construction. An empty string from the agent
// is a valid variant and replaces it too.
void AgentProxyOptions::setAdvertisementUrl(const QString& value) {
  advertisementUrl_ = value;
  emit advertisementUrlChanged();
}

void AgentProxyOptions::setShowOfflineContacts(bool value) {
  showOfflineContacts_ = value;
  emit showOfflineContactsChanged();
}

// Expects the already negated value; the negation is done in the table row, so a direct caller
// passes true to show the group.
void AgentProxyOptions::setShowContactsGroup(bool value) {
  showContactsGroup_ = value;
  emit showContactsGroupChanged();
}

void AgentProxyOptions::setAlwaysOnTopFlag(bool value) {
  alwaysOnTopFlag_ = value;
  emit alwaysOnTopFlagChanged();
}

void AgentProxyOptions::setSipFlag(bool value) {
  sipFlag_ = value;
  emit sipFlagChanged();
}

void AgentProxyOptions::setAlertVisibleFlag(bool value) {
  alertVisibleFlag_ = value;
  emit alertVisibleFlagChanged();
}

void AgentProxyOptions::setLayoutVisibleFlag(bool value) {
  layoutVisibleFlag_ = value;
  emit layoutVisibleFlagChanged();
}

void AgentProxyOptions::setSelfSipFlag(bool value) {
  selfSipFlag_ = value;
  emit selfSipFlagChanged();
}

void AgentProxyOptions::setDefaultHDFlag(bool value) {
  defaultHDFlag_ = value;
  emit defaultHDFlagChanged();
}

// Touches this one flag only. Turning it off leaves the blinking and color-change flags as they
// are, so they can still read true.
void AgentProxyOptions::setVisualEffectsTurnOn(bool value) {
  visualEffectsTurnOn_ = value;
  emit visualEffectsTurnOnChanged();
}

void AgentProxyOptions::setVisualEffectsBlinking(bool value) {
  visualEffectsBlinking_ = value;
  emit visualEffectsBlinkingChanged();
}

void AgentProxyOptions::setVisualEffectsColorChange(bool value) {
  visualEffectsColorChange_ = value;
  emit visualEffectsColorChangeChanged();
}

// The text is stored as received, with no parsing or check.
void AgentProxyOptions::setCustomSet(const QString& value) {
  customSet_ = value;
  emit customSetChanged();
}
