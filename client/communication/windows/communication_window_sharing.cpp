// The communication window's screen sharing: the call's sharing state as
// the agent reports it, the question for an offered screen, showing and
// hiding the shared screen, the own shared window's name and the share menu.
#include <QDebug>
#include <QMenu>
#include <QTime>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/windows/sharing_hooks.h"

namespace {

// Read when a screen is offered, and also handed to the question window together with its "Always
// accept" text.
const char kAutoPopup[] = "options.ui.sharing.auto-popup";

SharingHooks* g_sharing_hooks = nullptr;

// Reduces the agent's status to four cases. As the menu below uses them, 0 is a shown foreign
// screen, 1 a hidden one, 3 the user's own sharing and 2 none. Any other number, say 7, becomes 2.
int normalized(int status) { return status == 0 || status == 1 || status == 3 ? status : 2; }

}  // namespace

SharingHooks* SharingHooks::current() { return g_sharing_hooks; }

void SharingHooks::install(SharingHooks* hooks) { g_sharing_hooks = hooks; }

P2PCallCommunication* CommunicationWindow::sharingCall() { return communications_->getCallCommunication(); }

int CommunicationWindow::sharingStatus() {
  P2PCallCommunication* call = sharingCall();
  // No call counts as 2, the same as a call without sharing, so callers need no case of their own
  // for it.
  return call ? normalized(call->getSharingStatus()) : 2;
}

// The translated texts are also the keys by which shareMenuTriggered() recognises a choice, so a
// text changed here must be changed there too.
QStringList CommunicationWindow::shareMenuEntries() {
  switch (sharingStatus()) {
    case 0: return {tr("Hide shared window")};
    case 1: return {tr("Show hidden window")};
    case 3: return {tr("Stop sharing")};
    default: break;
  }
  QStringList entries;
  // A conference offers its whiteboard first.
  if (P2PCallCommunication* call = sharingCall())
    if (call->type() == Communications::TypeConference) entries << tr("Show whiteboard");
  entries << tr("Share desktop");
  for (const gui::WindowInfo& w : sharing_windows_) entries << w.name;
  return entries;
}

QString CommunicationWindow::sharingWindowName() const {
  // Only the agent's literal name "Desktop" is translated; other window titles are shown as they
  // came.
  return sharing_window_name_ == QLatin1String("Desktop") ? tr("Desktop") : sharing_window_name_;
}

void CommunicationWindow::showSharedScreen(bool show) {
  WindowsController* windows = WindowsController::instance();
  if (show) {
    if (AgentWindow* screen = windows->getWindow(WindowsController::Sharing)) QMetaObject::invokeMethod(screen, "show");
  } else if (AgentWindow* screen = windows->window(WindowsController::Sharing)) {
    // Hiding looks only for an existing window through window(), whereas showing goes through
    // getWindow().
    QMetaObject::invokeMethod(screen, "hide");
  }
}

void CommunicationWindow::setSharingStatus(const QString& jidFrom, gui::SharingStatus sharingStatus) {
  P2PCallCommunication* call = sharingCall();
  // Must be read before the call is given its new status below, since the end of a sharing is
  // recognised by the change. Going from 3 to 2 shows the notice and clears the window name; going
  // from 2 to 2 does neither.
  const int before = call ? normalized(call->getSharingStatus()) : 2;
  const int status = normalized(sharingStatus);
  bool show = false;
  if (status == 0) {
    // This signal and stopSharing() also dismiss an open question about an offered screen, as
    // setIncomingSharing() connects both to its cancelling.
    emit startIncomingSharing(jidFrom);
    show = true;
  } else if (status == 2) {
    if (before != 2) {
      NoticePresenter::current()->addInfoWidget(tr("Sharing is finished"), QString(), QString(), QTime::currentTime());
      cleanSharingWindowInfo();
    }
    emit stopSharing(jidFrom);
  }
  if (call) {
    call->setSharingJid(jidFrom);
    call->setSharingStatus(gui::SharingStatus(status));
  }
  // The shared screen follows the status only while this window is visible and the call's own page
  // is the active one. There, status 0 shows it and the others hide it.
  if (view_ && view_->isVisible() && call && getCurrentPage() >= 0) {
    if (getActiveCommunication() != call) {
      emit sharingWindowNameChanged();
      return;
    }
    showSharedScreen(show);
  }
  emit sharingWindowNameChanged();
}

void CommunicationWindow::setIncomingSharing(const QString& jidFrom) {
  sharing_peer_ = jidFrom;
  if (AgentOptions::instance()->getOption(kAutoPopup).toBool()) {
    // Accepting waits for the event loop, so the agent's signal has been fully handled before
    // windows are opened.
    QTimer::singleShot(0, this, &CommunicationWindow::acceptSharingWindow);
    return;
  }
  // The status is set before the question is made and connected. Otherwise a signal sent by
  // setSharingStatus() could cancel the new question straight away.
  setSharingStatus(jidFrom, gui::SharingOther1);
  Proxy::instance()->hideWindow(jidFrom);
  // A second offer replaces the question of the first. deleteLater() leaves the old window alive
  // until control is back in the event loop.
  if (sharing_question_) sharing_question_->deleteLater();
  auto* question = new MessageWindow(MessageWindow::Question, tr("Accept incoming sharing?"), QString(),
                                     tr("Always accept"), QLatin1String(kAutoPopup));
  sharing_question_ = question;
  connect(this, &CommunicationWindow::stopSharing, question, &MessageWindow::onCanceled);
  connect(this, &CommunicationWindow::startIncomingSharing, question, &MessageWindow::onCanceled);
  connect(question, &MessageWindow::accepted, this, &CommunicationWindow::acceptSharingWindow);
  connect(question, &MessageWindow::accepted, question, &QWindow::close);
  connect(question, &MessageWindow::canceled, question, &QWindow::close);
  // Both answers close the window, and its hiding then deletes it, so nobody else has to free an
  // answered question.
  connect(question, &BaseDeclarativeView::isHidden, question, &QObject::deleteLater);
  question->show();
}

void CommunicationWindow::acceptSharingWindow() {
  qDebug().noquote() << "CommunitcationWindow::acceptSharingWindow from = " << sharing_peer_;
  Proxy::instance()->showWindow(sharing_peer_);
  setSharingStatus(sharing_peer_, gui::SharingStarted);
  if (view_) view_->showActivate();
  Communications* active = getActiveCommunication();
  // From a chat the window turns to the call's page, where the shared screen belongs; other kinds
  // of pages stay as they are.
  if (active && active->type() == Communications::TypeChat) {
    if (P2PCallCommunication* call = sharingCall()) showPage(communications_->index(call));
  }
  // Repeated here because setSharingStatus() leaves the screen alone when the call's page was not
  // active, as it was not if a chat was open.
  showSharedScreen(true);
}

void CommunicationWindow::rejectSharingWindow() {
  // A sharing the agent showed without an offer names its party in the call.
  P2PCallCommunication* call = sharingCall();
  if (sharing_peer_.isEmpty() && call) sharing_peer_ = call->getSharingJid();
  qDebug().noquote() << "CommunitcationWindow::rejectSharingWindow from = " << sharing_peer_;
  Proxy::instance()->hideWindow(sharing_peer_);
  setSharingStatus(sharing_peer_, gui::SharingOther1);
}

void CommunicationWindow::setSharingWindowInfo(const gui::WindowInfo& info) {
  sharing_window_name_ = info.name;
  sharing_window_id_ = info.windowId;
  emit sharingWindowNameChanged();
}

// A default WindowInfo takes the place of the name and id of the window shared before.
void CommunicationWindow::cleanSharingWindowInfo() { setSharingWindowInfo(gui::WindowInfo()); }

void CommunicationWindow::setSharingWindowList(const QString& jid, const gui::WindowList& windows) {
  sharing_windows_ = windows;
  if (sharing_menu_ && SharingHooks::current()) SharingHooks::current()->setWindowList(sharing_menu_, jid, windows);
  for (const gui::WindowInfo& w : windows) {
    // Follows the title of the window being shared: if id 5 is shared and the new list gives it
    // another name, that name is taken. An id of 0 means none is shared and must match nothing.
    if (w.windowId != sharing_window_id_ || sharing_window_id_ == 0) continue;
    sharing_window_name_ = w.name;
  }
  emit sharingWindowNameChanged();
}

void CommunicationWindow::showShareMenu(QPoint posInWidget) {
  Communications* active = getActiveCommunication();
  if (!active || !view_) return;
  // The conferences' menu when they are there; it asks for the list itself.
  if (SharingHooks* hooks = SharingHooks::current()) {
    if (!sharing_menu_) sharing_menu_ = hooks->makeShareMenu(this);
    if (sharing_menu_) {
      hooks->openShareMenu(sharing_menu_, active, participants_, view_->position() + posInWidget);
      return;
    }
  }
  // Asks for a fresh list, but the menu is built at once from the windows last reported. The
  // answer goes to setSharingWindowList(), which does not rebuild this menu.
  if (!active->getJid().isEmpty()) Proxy::instance()->showWindowList(active->getJid());
  if (!share_menu_) share_menu_ = new QMenu;
  share_menu_->clear();
  for (const QString& entry : shareMenuEntries())
    share_menu_->addAction(entry, this, [this, entry] { shareMenuTriggered(entry); });
  share_menu_->popup(view_->position() + posInWidget);
}

void CommunicationWindow::shareMenuTriggered(const QString& entry) {
  P2PCallCommunication* call = sharingCall();
  if (!call) return;
  // The status is read anew, as it may have changed while the menu was open. An entry that no
  // longer fits, such as "Stop sharing" after the sharing has ended, then matches no branch or
  // window and does nothing.
  const int status = sharingStatus();
  if (status == 0 && entry == tr("Hide shared window")) {
    rejectSharingWindow();
  } else if (status == 1 && entry == tr("Show hidden window")) {
    acceptSharingWindow();
  } else if (status == 3 && entry == tr("Stop sharing")) {
    call->stopSharing();
  } else if (status == 2 && entry == tr("Show whiteboard") && call->type() == Communications::TypeConference) {
    if (AgentWindow* board = WindowsController::instance()->getWindow(WindowsController::WhiteBoard))
      QMetaObject::invokeMethod(board, "show");
  } else if (status == 2 && entry == tr("Share desktop")) {
    call->showScreen();
  } else if (status == 2) {
    // Entries carry only the name, so of two windows with equal titles the first in the list is
    // shared.
    for (const gui::WindowInfo& w : sharing_windows_) {
      if (w.name != entry) continue;
      agentApi()->shareWindow(call->getJid(), w);
      setSharingWindowInfo(w);
      return;
    }
  }
}
