/*
 * Builds the sharing menu for the current conversation and sends the chosen action to the proxy.
 * setCommunication stores the two jids and then calls setStatus, which fills the menu to suit the
 * sharing status and the kind of target. jid_to_ is the target for sending, sharing and stopping,
 * while jid_from_ is used for hiding and showing the shared window.
 */
#include "client/conferences/sharing/share_menu.h"

#include <QCoreApplication>

#include "client/app/agent_options.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/communications.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/conferences/moderation/moderation_controller.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/skin/skin.h"

namespace {

QString translated(const char* text) { return QCoreApplication::translate("ShareMenu", text); }

}  // namespace

bool isConferenceJid(const QString& jid) {
  const QString suffix =
      AgentOptions::instance()->getOption(QStringLiteral("options.conference.jid_suffix")).toString();
  // An empty suffix has to be ruled out, since contains() is true for an empty string and every
  // jid would count as a conference. The suffix may stand anywhere in the jid, not just at its
  // end.
  return !suffix.isEmpty() && jid.contains(suffix);
}

// Does nothing without a model, for a target that is not a conference, or when the model has no
// child object named "moderation".
void setSharingRemoteAccess(ConferenceUsersListModel* model, const QString& jid, const QString& target) {
  if (!model || !isConferenceJid(target)) return;
  if (auto* moderation = model->findChild<ModerationController*>(QStringLiteral("moderation")))
    moderation->setRemoteAccess(jid);
}

ShareMenu::ShareMenu(QObject* parent)
    : QObject(parent),
      menu_(new QMenu),
      send_file_(new QAction(this)),
      share_desktop_(new QAction(this)),
      stop_(new QAction(this)),
      hide_(new QAction(this)),
      show_(new QAction(this)),
      whiteboard_(new QAction(this)),
      share_list_(new SharingListMenu),
      control_list_(new SharingListMenu) {
  control_list_->setControl(true);
  onLanguageChanged();
  connect(send_file_.data(), &QAction::triggered, this, &ShareMenu::sendFile);
  connect(share_desktop_.data(), &QAction::triggered, this, &ShareMenu::showScreen);
  connect(whiteboard_.data(), &QAction::triggered, this, &ShareMenu::showWhiteboard);
  connect(stop_.data(), &QAction::triggered, this, &ShareMenu::stopSharing);
  connect(hide_.data(), &QAction::triggered, this, &ShareMenu::hideWindow);
  connect(show_.data(), &QAction::triggered, this, &ShareMenu::showWindow);
  // Comes last because it fills the menu from the actions and lists prepared above. jid_to_ is
  // still empty, so the whiteboard entry is left out.
  setStatus(gui::SharingFinished);
}

ShareMenu::~ShareMenu() { menu_->clear(); }

// Rebuilds the menu from nothing on each call. It reads jid_to_ to tell a conference from other
// targets, so callers must set that first.
void ShareMenu::setStatus(gui::SharingStatus status) {
  status_ = status;
  menu_->clear();
  const bool conference = isConferenceJid(jid_to_);
  if (conference) menu_->addAction(whiteboard_.data());
  switch (int(status)) {
    case 0:
      menu_->setEnabled(true);
      menu_->addAction(hide_.data());
      break;
    case 1:
      menu_->setEnabled(true);
      menu_->addAction(show_.data());
      break;
    case 2:
      menu_->setEnabled(true);
      menu_->addMenu(share_list_->getMenu());
      menu_->addAction(share_desktop_.data());
      if (Skin::instance()->getExtendedViewFlag() && !conference) menu_->addMenu(control_list_->getMenu());
      break;
    case 3:
      // Does not touch the enabled state, so a menu disabled by stopSharing stays disabled if this
      // status is reported again.
      menu_->addAction(stop_.data());
      break;
    default:
      break;
  }
}

void ShareMenu::setCommunication(Communications* communication) {
  if (!communication) return;
  switch (communication->type()) {
    case Communications::TypeConference:
    case Communications::TypeP2PCall: {
      // The cast gives null for a communication that is not a P2PCallCommunication; jid_from_ is
      // then empty, which makes hideWindow and showWindow do nothing.
      auto* call = qobject_cast<P2PCallCommunication*>(communication);
      jid_to_ = communication->getJid();
      jid_from_ = call ? call->getSharingJid() : QString();
      setStatus(call ? call->getSharingStatus() : gui::SharingFinished);
      break;
    }
    case Communications::TypeChat:
      jid_to_ = communication->getJid();
      // In a chat both jids are the same.
      jid_from_ = jid_to_;
      setStatus(gui::SharingFinished);
      break;
  }
}

void ShareMenu::setUsersListModel(ConferenceUsersListModel* model) {
  followPresenterRight(model_, model, share_desktop_.data());
  share_list_->setModel(model);
  control_list_->setModel(model);
}

void ShareMenu::setWindowList(const QString& jid, const QList<gui::WindowInfo>& windows) {
  share_list_->setWindowList(jid, windows);
  control_list_->setWindowList(jid, windows);
}

void ShareMenu::exec(const QPoint& pos) { menu_->exec(pos); }

void ShareMenu::onLanguageChanged() {
  send_file_->setText(translated("Send file"));
  share_desktop_->setText(translated("Share desktop"));
  stop_->setText(translated("Stop sharing"));
  hide_->setText(translated("Hide shared window"));
  show_->setText(translated("Show hidden window"));
  whiteboard_->setText(translated("Show whiteboard"));
  share_list_->onLanguageChanged();
  control_list_->onLanguageChanged();
}

void ShareMenu::withdrawRemoteAccess() { setSharingRemoteAccess(model_, QString(), jid_to_); }

void ShareMenu::sendFile() {
  if (!jid_to_.isEmpty()) Proxy::instance()->sendFile(jid_to_);
}

// Remote access is withdrawn both before and after the request; for targets other than a
// conference these calls have no effect.
void ShareMenu::showScreen() {
  withdrawRemoteAccess();
  if (!jid_to_.isEmpty()) Proxy::instance()->showScreen(jid_to_);
  withdrawRemoteAccess();
}

void ShareMenu::showWhiteboard() {
  if (AgentWindow* board = WindowsController::instance()->getWindow(WindowsController::WhiteBoard))
    QMetaObject::invokeMethod(board, "show");
}

void ShareMenu::stopSharing() {
  if (jid_to_.isEmpty()) return;
  // Disabled until setStatus reports one of the statuses 0 to 2, so a second stop request cannot
  // be chosen meanwhile.
  menu_->setEnabled(false);
  Proxy::instance()->stopSharing(jid_to_);
}

void ShareMenu::hideWindow() {
  if (!jid_from_.isEmpty()) Proxy::instance()->hideWindow(jid_from_);
}

void ShareMenu::showWindow() {
  if (!jid_from_.isEmpty()) Proxy::instance()->showWindow(jid_from_);
}
