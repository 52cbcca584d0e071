/*
 * Offers each action as a public pointer and through a lookup by id that yields the same object.
 * The constructor fills both from the table in the source file, so a member without a row there
 * stays null. The single instance comes from instance(), and onLanguageChanged() renews the texts
 * while the pointers stay the same, so connections and menus that use them remain valid.
 */
#pragma once
// The application's named actions. Windows reach an action directly through
// its member or by id, connect its triggered() to their own handler, put it
// in their menus and trigger it; scenes trigger it by id through the facade.

#include <QObject>
#include <QString>

class Action;
class ActionsList;

class AgentActions : public QObject {
  Q_OBJECT

 public:
  static AgentActions* instance();
  ~AgentActions() override;

  // Gives null for an unknown id. Ids do not always follow the member name: restore is found under
  // "restoreActID".
  Action* getAction(const QString& id) const;
  // All ids in the order the actions were made.
  static QStringList ids();

  Action* connectionSettings = nullptr;
  Action* hardwareWizardClosed = nullptr;
  Action* settings = nullptr;
  Action* about = nullptr;
  Action* rosterOnTop = nullptr;
  Action* myProfile = nullptr;
  Action* restore = nullptr;
  Action* signOut = nullptr;
  Action* exitProgram = nullptr;
  Action* openChat = nullptr;
  // Its text is left alone on a language change, as are those of removeConf, enterConf and
  // infoConf, so whoever changes it also has to translate it.
  Action* addContact = nullptr;
  Action* call = nullptr;
  Action* videoCall = nullptr;
  Action* instantConf = nullptr;
  Action* sendSms = nullptr;
  Action* sendFile = nullptr;
  Action* userInfo = nullptr;
  Action* history = nullptr;
  Action* rename = nullptr;
  Action* addToGroup = nullptr;
  Action* removeFromGroup = nullptr;
  Action* addToIgnore = nullptr;
  Action* removeUser = nullptr;
  Action* micOn = nullptr;
  Action* micOff = nullptr;
  Action* soundOn = nullptr;
  Action* soundOff = nullptr;
  Action* videoOn = nullptr;
  Action* videoOff = nullptr;
  Action* online = nullptr;
  Action* invisible = nullptr;
  Action* dnd = nullptr;
  Action* away = nullptr;
  Action* busy = nullptr;
  Action* offline = nullptr;
  Action* autoLayout = nullptr;
  Action* gridLayout = nullptr;
  Action* onClickLayout = nullptr;
  Action* speakerLayout = nullptr;
  Action* acceptIncomingMsg = nullptr;
  Action* showEnterToConf = nullptr;
  Action* startConf = nullptr;
  Action* removeConf = nullptr;
  Action* enterConf = nullptr;
  Action* infoConf = nullptr;
  Action* removeFromCallHis = nullptr;
  Action* saveToContacts = nullptr;
  // From here to showContactsGroup the text is the id itself and follows no language.
  Action* moderator = nullptr;
  Action* presenterModerator = nullptr;
  Action* speakerModerator = nullptr;
  Action* kickModerator = nullptr;
  Action* banModerator = nullptr;
  Action* userSettingsModerator = nullptr;
  Action* visibleModerator = nullptr;
  Action* speakerWithVisibleModerator = nullptr;
  Action* speakerWithVisibleForAllModerator = nullptr;
  Action* holdModerator = nullptr;
  Action* showOfflineContacts = nullptr;
  Action* showContactsGroup = nullptr;
  // The separators are actions too, so they can be fetched by id like the others.
  Action* separatorKickModerator = nullptr;
  Action* separatorSpeakerWithVisibleModerator = nullptr;
  Action* separatorUserSettingsModerator = nullptr;

 public slots:
  void onLanguageChanged();

 private:
  explicit AgentActions(QObject* parent);

  // A child of this object, so it goes with it.
  ActionsList* list_ = nullptr;
};
