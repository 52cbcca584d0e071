/*
 * Builds the application's actions from one table and keeps their texts in step with the language.
 * The constructor walks kRows, makes an Action per row and stores it twice, in the id list and in
 * the row's member, so both routes lead to the same object. It then ties sign-out and exit to
 * Proxy and the language signal to onLanguageChanged(), which walks the same table again. A new
 * action takes a row here and a member in the header; the row's kind decides how its text behaves
 * from then on.
 */
#include "client/app/shell/actions/agent_actions.h"

#include <QCoreApplication>
#include <QStringList>

#include "client/app/agent_proxy_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/actions_list.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/singletons.h"

namespace {

// Tells how a row's action is made and what happens to its text later. The constructor tests
// Separator and Checkable, onLanguageChanged() tests Retranslated and Checkable; the other kinds
// have no branch of their own.
enum class Kind {
  Retranslated,  // text translated again on every language change
  Kept,          // text kept as made (its owner may change it)
  // Not tested by name: onLanguageChanged() resets settings, about and exitProgram one by one, so
  // a further row of this kind needs its own setText() there.
  English,       // reset to the plain English word on a language change
  IdText,        // the id itself, never translated
  Checkable,     // re-translated and checkable
  Separator,
};

// Ties an id to the member that receives the pointer. Retranslated and Checkable rows need a text,
// since it is looked up again on a language change.
struct Row {
  const char* id;
  const char* text;  // null for IdText and Separator
  Kind kind;
  Action* AgentActions::*member;
};

// Lets a row name its kind and member without qualification; a misspelt one does not compile.
#define ROW(id, text, kind, member) {id, text, Kind::kind, &AgentActions::member}
// Ids must differ, as the list keeps one action per id, while texts may repeat: dndID and busyID
// both read "Not available". QT_TRANSLATE_NOOP only marks a text for the translation tools and
// leaves it in English here; its context must stay the one translated() uses.
const Row kRows[] = {
    ROW("connectionSettingsID", QT_TRANSLATE_NOOP("AgentActions", "Connection settings"), Retranslated, connectionSettings),
    ROW("hardwareWizardClosedID", nullptr, IdText, hardwareWizardClosed),
    ROW("settingsID", QT_TRANSLATE_NOOP("AgentActions", "Settings"), English, settings),
    ROW("aboutID", QT_TRANSLATE_NOOP("AgentActions", "About"), English, about),
    ROW("rosterOnTopID", QT_TRANSLATE_NOOP("AgentActions", "Parlavo Desk window always on top"), Checkable, rosterOnTop),
    ROW("myProfileID", QT_TRANSLATE_NOOP("AgentActions", "My profile"), Retranslated, myProfile),
    ROW("restoreActID", QT_TRANSLATE_NOOP("AgentActions", "Restore"), Retranslated, restore),
    ROW("signOutID", QT_TRANSLATE_NOOP("AgentActions", "Sign Out"), Retranslated, signOut),
    ROW("exitProgramID", QT_TRANSLATE_NOOP("AgentActions", "Exit"), English, exitProgram),
    ROW("openChatID", QT_TRANSLATE_NOOP("AgentActions", "Open chat"), Retranslated, openChat),
    ROW("addContactID", QT_TRANSLATE_NOOP("AgentActions", "Add contact"), Kept, addContact),
    ROW("callID", QT_TRANSLATE_NOOP("AgentActions", "Call"), Retranslated, call),
    ROW("videoCallID", QT_TRANSLATE_NOOP("AgentActions", "Video call"), Retranslated, videoCall),
    ROW("instantConfID", QT_TRANSLATE_NOOP("AgentActions", "Instant conference"), Retranslated, instantConf),
    ROW("sendSmsID", QT_TRANSLATE_NOOP("AgentActions", "Send sms"), Retranslated, sendSms),
    ROW("sendFileID", QT_TRANSLATE_NOOP("AgentActions", "Send file"), Retranslated, sendFile),
    ROW("userInfoID", QT_TRANSLATE_NOOP("AgentActions", "Profile"), Retranslated, userInfo),
    ROW("historyID", QT_TRANSLATE_NOOP("AgentActions", "History"), Retranslated, history),
    ROW("renameID", QT_TRANSLATE_NOOP("AgentActions", "Rename"), Retranslated, rename),
    ROW("addToGroupID", QT_TRANSLATE_NOOP("AgentActions", "Add to group"), Retranslated, addToGroup),
    ROW("removeFromGroupID", QT_TRANSLATE_NOOP("AgentActions", "Remove from group"), Retranslated, removeFromGroup),
    ROW("addToIngnoreID", QT_TRANSLATE_NOOP("AgentActions", "Add to ignore list"), Retranslated, addToIgnore),
    ROW("removeUserID", QT_TRANSLATE_NOOP("AgentActions", "Remove user"), Retranslated, removeUser),
    ROW("micOnID", QT_TRANSLATE_NOOP("AgentActions", "Mic on"), Retranslated, micOn),
    ROW("micOffID", QT_TRANSLATE_NOOP("AgentActions", "Mic off"), Retranslated, micOff),
    ROW("soundOnID", QT_TRANSLATE_NOOP("AgentActions", "Sound on"), Retranslated, soundOn),
    ROW("soundOffID", QT_TRANSLATE_NOOP("AgentActions", "Sound off"), Retranslated, soundOff),
    ROW("videoOnID", QT_TRANSLATE_NOOP("AgentActions", "Video on"), Retranslated, videoOn),
    ROW("videoOffID", QT_TRANSLATE_NOOP("AgentActions", "Video off"), Retranslated, videoOff),
    ROW("onlineID", QT_TRANSLATE_NOOP("AgentActions", "Online"), Retranslated, online),
    ROW("invisibleID", QT_TRANSLATE_NOOP("AgentActions", "Invisible"), Retranslated, invisible),
    ROW("dndID", QT_TRANSLATE_NOOP("AgentActions", "Not available"), Retranslated, dnd),
    ROW("awayID", QT_TRANSLATE_NOOP("AgentActions", "Away"), Retranslated, away),
    ROW("busyID", QT_TRANSLATE_NOOP("AgentActions", "Not available"), Retranslated, busy),
    ROW("offlineID", QT_TRANSLATE_NOOP("AgentActions", "Offline"), Retranslated, offline),
    ROW("autoLayoutID", QT_TRANSLATE_NOOP("AgentActions", "Auto layout"), Retranslated, autoLayout),
    ROW("gridLayoutID", QT_TRANSLATE_NOOP("AgentActions", "Grid layout"), Retranslated, gridLayout),
    ROW("onClickLayoutID", QT_TRANSLATE_NOOP("AgentActions", "On click layout"), Retranslated, onClickLayout),
    ROW("speakerLayoutID", QT_TRANSLATE_NOOP("AgentActions", "Speaker layout"), Retranslated, speakerLayout),
    ROW("acceptIncomingMsgID", QT_TRANSLATE_NOOP("AgentActions", "Accept incoming message"), Retranslated, acceptIncomingMsg),
    ROW("showEnterToConfID", QT_TRANSLATE_NOOP("AgentActions", "Enter the conference"), Retranslated, showEnterToConf),
    ROW("startConfID", QT_TRANSLATE_NOOP("AgentActions", "Start conference"), Retranslated, startConf),
    ROW("removeConfID", QT_TRANSLATE_NOOP("AgentActions", "Remove conference"), Kept, removeConf),
    ROW("enterConfID", QT_TRANSLATE_NOOP("AgentActions", "Enter conference"), Kept, enterConf),
    ROW("infoConfID", QT_TRANSLATE_NOOP("AgentActions", "Conference information"), Kept, infoConf),
    ROW("removeFromCallHisID", QT_TRANSLATE_NOOP("AgentActions", "Remove from history"), Retranslated, removeFromCallHis),
    ROW("saveToContactsID", QT_TRANSLATE_NOOP("AgentActions", "Save to contacts"), Retranslated, saveToContacts),
    ROW("moderatorID", nullptr, IdText, moderator),
    ROW("presenterModeratorID", nullptr, IdText, presenterModerator),
    ROW("speakerModeratorID", nullptr, IdText, speakerModerator),
    ROW("kickModeratorID", nullptr, IdText, kickModerator),
    ROW("banModeratorID", nullptr, IdText, banModerator),
    ROW("userSettingsModeratorID", nullptr, IdText, userSettingsModerator),
    ROW("visibleModeratorID", nullptr, IdText, visibleModerator),
    ROW("speakerWithVisibleModeratorID", nullptr, IdText, speakerWithVisibleModerator),
    ROW("speakerWithVisibleForAllModeratorID", nullptr, IdText, speakerWithVisibleForAllModerator),
    ROW("holdModeratorID", nullptr, IdText, holdModerator),
    ROW("showOfflineContactsID", nullptr, IdText, showOfflineContacts),
    ROW("showContactsGroupID", nullptr, IdText, showContactsGroup),
    ROW("separatorKickModeratorID", nullptr, Separator, separatorKickModerator),
    ROW("separatorSpeakerWithVisibleModeratorID", nullptr, Separator, separatorSpeakerWithVisibleModerator),
    ROW("separatorUserSettingsModeratorID", nullptr, Separator, separatorUserSettingsModerator),
};
#undef ROW

// Looks the text up at call time, so the result follows the translators installed at that moment;
// where there is no translation Qt returns the source text.
QString translated(const char* text) { return QCoreApplication::translate("AgentActions", text); }

AgentActions* g_instance = nullptr;

}  // namespace

// The new object is a child of the application object, which must therefore exist. g_instance is
// set only once the constructor has returned, so nothing the constructor calls may call
// instance(): that would start a second construction.
AgentActions* AgentActions::instance() {
  if (!g_instance) {
    g_instance = new AgentActions(qApp);
    registerSingleton(g_instance);
  }
  return g_instance;
}

// Reads the table alone, so it works before an instance exists.
QStringList AgentActions::ids() {
  QStringList out;
  for (const Row& row : kRows) out << QString::fromLatin1(row.id);
  return out;
}

// The loop has to come first: the connections and the closing onLanguageChanged() dereference the
// members it fills.
AgentActions::AgentActions(QObject* parent) : QObject(parent), list_(new ActionsList(this)) {
  for (const Row& row : kRows) {
    const QString id = QString::fromLatin1(row.id);
    // A row without text falls back to its id: the action of "moderatorID" reads "moderatorID".
    const QString text = row.text ? translated(row.text) : id;
    // A separator's row has no text either; without this case its id would become its label.
    auto* action = new Action(row.kind == Kind::Separator ? QString() : text);
    if (row.kind == Kind::Checkable) action->setCheckable(true);
    if (row.kind == Kind::Separator) action->setSeparator(true);
    list_->insert(id, action);
    // Writes through the pointer to member: for the row "callID" this sets call.
    this->*row.member = action;
  }
  connect(signOut, &QAction::triggered, Proxy::instance(), &Proxy::signOut);
  connect(exitProgram, &QAction::triggered, Proxy::instance(), &Proxy::exit);
  // Connected by name, so a renamed signal or slot shows up as a warning at run time and not as a
  // compile error.
  connect(AgentProxyOptions::instance(), SIGNAL(languageChanged()), this,
          SLOT(onLanguageChanged()));
  // Puts the English rows back to their plain words, as the loop gave them translated text.
  onLanguageChanged();
}

// Clears the global pointer, so that a later instance() makes a new object and does not return a
// dangling one.
AgentActions::~AgentActions() {
  if (g_instance == this) g_instance = nullptr;
}

Action* AgentActions::getAction(const QString& id) const { return list_->getAction(id); }

// Kept rows are passed over so that a text set by their owner survives; IdText and Separator rows
// have no text to translate.
void AgentActions::onLanguageChanged() {
  settings->setText(QStringLiteral("Settings"));
  about->setText(QStringLiteral("About"));
  exitProgram->setText(QStringLiteral("Exit"));
  for (const Row& row : kRows) {
    if (row.kind == Kind::Retranslated || row.kind == Kind::Checkable)
      (this->*row.member)->setText(translated(row.text));
  }
}
