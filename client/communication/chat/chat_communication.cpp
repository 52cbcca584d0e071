/*
 * Backs one chat tab: it keeps the contact's record, publishes itself to the page as "p2pChat" and
 * passes the user's actions on, each addressed by the contact's jid. Sending files, calls and
 * conferences go through Proxy, the transcript comes from HistoryController, and closing goes
 * through the communication window. Call setView before start, since start publishes to the view
 * it finds.
 */
#include "client/communication/chat/chat_communication.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QQmlContext>
#include <QRegularExpression>
#include <QShortcut>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/skin/image_controller.h"

ChatCommunication::ChatCommunication(const QString& account, const QString& jid) : account_(account) {
  contact_.jid = jid;
  // With just a jid at hand, the part before the first "@" becomes the name: "anna@host" gives
  // "anna", and a jid without "@" stays whole.
  contact_.name = QString(jid).remove(QRegularExpression(QStringLiteral("@.*")));
  connectOptions();
}

ChatCommunication::ChatCommunication(const QString& account, const gui::ContactInfo& contact)
    : account_(account), contact_(contact) {
  connectOptions();
}

void ChatCommunication::connectOptions() {
  // Signal to signal: the key and value are dropped, so listeners learn just that some option
  // changed.
  connect(agentApi(), &AgentApi::optionChanged, this, &ChatCommunication::optionsChanged);
}

QString ChatCommunication::getStatusUrl() const {
  return ImageController::instance()->statusToString(gui::AccountStatus(contact_.status));
}

QObject* ChatCommunication::getChatModel() const {
  return HistoryController::instance()->getHistoryModel(contact_.jid);
}

void ChatCommunication::setContactInfo(const gui::ContactInfo& contact) {
  contact_ = contact;
  emit contactInfoChanged();
}

void ChatCommunication::setView(BaseDeclarativeView* view) { view_ = view; }

void ChatCommunication::start() {
  if (view_) view_->rootContext()->setContextProperty("p2pChat", this);
  // Opening the chat ends the notifications for this contact, even when no view is set.
  NotificationController::instance()->stopNotificateAboutMsg(contact_.jid);
}

void ChatCommunication::sendFile() {
  if (!contact_.jid.isEmpty()) Proxy::instance()->sendFile(contact_.jid);
}

void ChatCommunication::call() {
  if (!contact_.jid.isEmpty()) Proxy::instance()->notify_call(account_, contact_.jid);
}

void ChatCommunication::conference() {
  if (!contact_.jid.isEmpty()) Proxy::instance()->notify_conference(account_, contact_.jid);
}

void ChatCommunication::history() {
  qDebug() << "GUI: open history window";
  if (contact_.jid.isEmpty()) return;
  // The history window comes with the history side; until its type is
  // registered the window controller makes nothing.
  if (AgentWindow* window = WindowsController::instance()->getWindow(WindowsController::History)) {
    // Called by name, so the window's class is not needed here; both methods must be slots or
    // invokable. The jid goes in before the window is shown.
    QMetaObject::invokeMethod(window, "setJid", Q_ARG(QString, contact_.jid));
    QMetaObject::invokeMethod(window, "show");
  }
}

void ChatCommunication::close() {
  qDebug() << "GUI: finish close chat";
  // The cast gives null if there is no such window, and closed() is emitted all the same.
  if (auto* window = qobject_cast<CommunicationWindow*>(
          WindowsController::instance()->getWindow(WindowsController::Communication)))
    window->closeChat(this);
  emit closed();
}

// Selecting text is enough to replace the clipboard's contents.
void ChatCommunication::selectedTextChanged(QString text) { QGuiApplication::clipboard()->setText(text); }

void ChatCommunication::shortcutActivated(QShortcut* shortcut) {
  // The action is named by the shortcut's dynamic "option" property; a null shortcut or an unknown
  // name does nothing.
  const QString option = shortcut ? shortcut->property("option").toString() : QString();
  if (option == QLatin1String("send-msg"))
    emit sendMessage();
  else if (option == QLatin1String("search-text"))
    emit searchText();
  else if (option == QLatin1String("open-history"))
    history();
  else if (option == QLatin1String("show-contact-profile"))
    emit showUserProfile();
}
