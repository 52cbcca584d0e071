#pragma once
// Moderation of a running conference's participants. The controller never
// changes an attribute itself: every request is a ModerationMap handed to
// the agent, and the "Moderation" menu waits (disabled) until the server's
// next attribute update reaches the participants model.
//
// Use from C++: make one per running conference on its live participants
// model; the menu's actions (AgentActions' "...ModeratorID" keys) are then
// connected to the slots below and get their texts and visibility from here.
// The actions are the application's, so keep one controller at a time. A
// QMenu the communication window's view registers as "Moderation" (addMenu)
// is disabled with each request and enabled with the next update.
// Use from QML: canModerate(jid) for a row's moderation button,
// actionsFor(jid) for the menu as a list (roles key, text, separator,
// shown, enabled), trigger(key, jid) to run an entry; wantShare() and
// wantSpeak() for the floor buttons.

#include <QObject>
#include <QPointer>

#include "client/app/agent/gui_records.h"
#include "client/conferences/participants/conference_users_list_model.h"

class ModerationMenuModel;

class ModerationController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* menu READ menu CONSTANT)
  Q_PROPERTY(bool menuReady READ isMenuReady NOTIFY menuReadyChanged)

 public:
  explicit ModerationController(ConferenceUsersListModel* participants, QObject* parent = nullptr);

  QObject* menu() const;
  ModerationMenuModel* menuModel() const { return menu_; }
  bool isMenuReady() const;

  // Feeds the agent's attribute updates for confJid to the participants
  // model. Only for owners that do not forward them themselves.
  void followConference(const QString& confJid);

  // Selects jid (refreshing the texts and visibility) and answers the menu.
  Q_INVOKABLE QObject* actionsFor(const QString& jid);
  // Selects jid and runs the entry named by key when the menu is ready and
  // the entry shown; true when it ran.
  Q_INVOKABLE bool trigger(const QString& key, const QString& jid);
  // Whether the row of jid carries the moderation button.
  Q_INVOKABLE bool canModerate(const QString& jid) const;

  void sendModerationAttributes(const gui::ModerationMap& attributes);
  // Grants remote access to jid alone (none for the empty text).
  void setRemoteAccess(const QString& jid);

 public slots:
  void toggle(const QString& partyJid, const QString& flag);
  void ban();
  void kick();
  void toggle_hold();
  void toggle_speaker();
  void toggle_visible();
  void toggle_presenter();
  void toggle_moderator();
  void toggle_speaker_with_visible();
  void toggle_speaker_with_visible_all();
  void wantShare();
  void wantSpeak();
  void showUserSettings();
  void onLanguageChanged();

 signals:
  void menuReadyChanged(bool ready);

 private:
  using Private = ConferenceUsersListModel::PrivateModel;
  void createConnections();
  void showSelection(const QString& jid);
  void onModeratorMode(bool moderator);
  void onOwnerMode(bool owner);
  void onMenuReady(bool ready);
  QString selected() const { return rows_->selectedJid(); }

  ConferenceUsersListModel* participants_;
  Private* rows_;
  ModerationMenuModel* menu_;
  QString conference_;
};
