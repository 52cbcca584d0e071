/*
 * Fills a menu with one entry per shareable window and, once an entry is chosen, has the agent
 * share that window to the jid the list came for. A choice runs from action through selectWindow
 * to share; in a conference the control list puts a participant dialog in between, and
 * selectedUser goes on from there. An action's position in actions_ is also the index into
 * windows_ and numbers_, so a new list rebuilds all three together. Remote access is withdrawn
 * both before and after each share.
 */
#include "client/conferences/sharing/sharing_list_menu.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHash>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/input_dialog.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/conferences/sharing/share_menu.h"

namespace {

const char kDesktop[] = "Desktop";

QString translated(const char* text) { return QCoreApplication::translate("SharingListMenu", text); }

}  // namespace

SharingListMenu::SharingListMenu() : menu_(new QMenu) { menu_->setTitle(translated("Share window")); }

SharingListMenu::~SharingListMenu() {
  clearEntries();
  if (user_dialog_) user_dialog_->deleteLater();
}

// Two windows named Notes read "Notes (1)" and "Notes (2)"; in the control list the first reads
// "Notes (1) (view only)". Only the exact name "Desktop" is translated.
QString SharingListMenu::entryText(int index) const {
  const gui::WindowInfo& window = windows_.at(index);
  QString name = window.name == QLatin1String(kDesktop) ? translated(kDesktop) : window.name;
  // Windows of one name are told apart by their place in the list.
  if (numbers_.value(index)) name = translated("%1 (%2)").arg(name).arg(numbers_.value(index));
  // The control list shares in the sharing engine's view-only form.
  return control_ ? translated("%1 (view only)").arg(name) : name;
}

void SharingListMenu::clearEntries() {
  // Deleting a QAction also takes it out of the menu. windows_ and selected_ stay, because share()
  // still needs them when the participant dialog answers after the entries are gone.
  for (QAction* a : qAsConst(actions_)) delete a;
  actions_.clear();
}

void SharingListMenu::setWindowList(const QString& jid, const QList<gui::WindowInfo>& windows) {
  jid_ = jid;
  windows_ = windows;
  numbers_.clear();
  QHash<QString, int> count, seen;
  for (const gui::WindowInfo& w : windows) ++count[w.name];
  // Needs the finished counts from the pass before: the names A, B, A get the numbers 1, 0, 2.
  for (const gui::WindowInfo& w : windows) numbers_.append(count.value(w.name) > 1 ? ++seen[w.name] : 0);
  clearEntries();
  for (int i = 0; i < windows_.size(); ++i) {
    QAction* a = menu_->addAction(entryText(i));
    connect(a, &QAction::triggered, this, &SharingListMenu::action);
    actions_.append(a);
  }
}

void followPresenterRight(ConferenceUsersListModel*& held, ConferenceUsersListModel* model, QObject* target) {
  // An action and a menu both have the slot setEnabled(bool).
  if (held) {
    // Has to happen while held is still the old model; otherwise that model would go on switching
    // the target.
    QObject::disconnect(held, SIGNAL(presenterModeChanged(bool)), target, SLOT(setEnabled(bool)));
    target->setProperty("enabled", true);
  }
  held = model;
  if (held) {
    QObject::connect(held, SIGNAL(presenterModeChanged(bool)), target, SLOT(setEnabled(bool)));
    // The signal reports only later changes, so the present right is copied once here.
    target->setProperty("enabled", held->isPresenterMode());
  }
}

void SharingListMenu::setModel(ConferenceUsersListModel* model) { followPresenterRight(model_, model, menu_.data()); }

void SharingListMenu::setControl(bool control) {
  control_ = control;
  menu_->setTitle(translated(control ? "Control window" : "Share window"));
}

void SharingListMenu::exec() { menu_->exec(QCursor::pos()); }

void SharingListMenu::exec(const QPoint& pos) { menu_->exec(pos); }

void SharingListMenu::onLanguageChanged() {
  // Setting the same mode again rebuilds the title in the new language.
  setControl(control_);
  // After a choice actions_ is empty while windows_ is still filled, hence both bounds.
  for (int i = 0; i < actions_.size() && i < windows_.size(); ++i) actions_[i]->setText(entryText(i));
}

void SharingListMenu::action() {
  const int index = actions_.indexOf(qobject_cast<QAction*>(sender()));
  if (index < 0) return;
  selectWindow(index);
  // The entries go after one choice, until the next list comes.
  clearEntries();
}

void SharingListMenu::share() {
  if (selected_ < 0 || selected_ >= windows_.size()) return;
  const gui::WindowInfo window = windows_.at(selected_);
  agentApi()->shareWindow(jid_, window);
  if (auto* comm = qobject_cast<CommunicationWindowBase*>(
          WindowsController::instance()->getWindow(WindowsController::Communication)))
    comm->setSharingWindowInfo(window);
}

void SharingListMenu::selectWindow(int index) {
  selected_ = index;
  if (!control_) {
    setSharingRemoteAccess(model_, QString(), jid_);
    share();
    setSharingRemoteAccess(model_, QString(), jid_);
    return;
  }
  // A call or chat has just one other party, so there is nobody to choose.
  if (!isConferenceJid(jid_)) {
    selectedUser(jid_);
    return;
  }
  auto* dialog = new SelectUserDialog;
  dialog->setModel(model_);
  connect(dialog, &SelectUserDialog::apply, this, &SharingListMenu::selectedUser);
  if (AgentWindow* comm = WindowsController::instance()->getWindow(WindowsController::Communication))
    connect(comm, SIGNAL(pageChanged()), dialog, SLOT(hide()));
  // The QPointer turns null when the dialog is destroyed, so the destructor reaches only a dialog
  // that still exists.
  user_dialog_ = dialog;
  dialog->show();
}

void SharingListMenu::selectedUser(const QString& jid) {
  Q_UNUSED(jid);
  // View-only: the chosen party watches and gets no remote access.
  setSharingRemoteAccess(model_, QString(), jid_);
  share();
  setSharingRemoteAccess(model_, QString(), jid_);
}
