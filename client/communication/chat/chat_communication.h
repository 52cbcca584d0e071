/*
 * Combines a contact record that can be replaced at any time with the actions a chat page may
 * invoke. The page reads the record through properties that share contactInfoChanged. Actions go
 * out through slots and invokable methods, while keyboard requests the page must carry out itself
 * come back to it as signals.
 */
#pragma once
// A one-to-one chat, one tab of the communication window: the contact's
// record, the account that chats, the transcript and the chat actions.

#include <QPointer>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/communications.h"

#include "client/app/shell/scene/base_declarative_view.h"

class ChatCommunication : public Communications {
  Q_OBJECT
  Q_PROPERTY(int status READ getStatus NOTIFY contactInfoChanged)
  Q_PROPERTY(QString statusUrl READ getStatusUrl NOTIFY contactInfoChanged)
  Q_PROPERTY(QString nick READ getNick NOTIFY contactInfoChanged)
  // The contact's own status text, as its client published it.
  Q_PROPERTY(QString statusText READ getStatusText NOTIFY contactInfoChanged)
  Q_PROPERTY(QString jid READ getJid NOTIFY contactInfoChanged)
  Q_PROPERTY(QString avatarUrl READ getAvatarUrl NOTIFY contactInfoChanged)
  Q_PROPERTY(QObject* chatModel READ getChatModel NOTIFY contactInfoChanged)

 public:
  // For a contact known just by jid; the name is derived from it, and the status and other fields
  // keep their defaults.
  ChatCommunication(const QString& account, const QString& jid);
  ChatCommunication(const QString& account, const gui::ContactInfo& contact);

  Type type() override { return TypeChat; }
  QString name() override { return contact_.name; }
  QString getJid() override { return contact_.jid; }
  void shortcutActivated(QShortcut* shortcut) override;

  QString account() const { return account_; }
  int getStatus() const { return contact_.status; }
  QString getStatusUrl() const;
  QString getNick() const { return contact_.name; }
  QString getStatusText() const { return contact_.extraText; }
  // A QML image provider address: the part after "avatars/" is the id handed to the provider, here
  // the jid.
  QString getAvatarUrl() const { return QStringLiteral("image://avatars/") + contact_.jid; }
  QObject* getChatModel() const;
  // Replaces the whole record, jid included, so later actions and the transcript follow the new
  // jid.
  void setContactInfo(const gui::ContactInfo& contact);
  void setView(BaseDeclarativeView* view);

  Q_INVOKABLE void call();
  Q_INVOKABLE void conference();

 signals:
  void contactInfoChanged();
  // Relays the agent's option changes without saying which option it was.
  void optionsChanged();
  // Emitted from shortcutActivated; the class sends no message itself.
  void sendMessage();
  void searchText();
  void showUserProfile();

 public slots:
  void start();
  void sendFile();
  void close() override;
  void history();
  void selectedTextChanged(QString text);

 private:
  void connectOptions();

  QString account_;
  gui::ContactInfo contact_;
  // Not owned; turns null when the view is destroyed.
  QPointer<BaseDeclarativeView> view_;
};
