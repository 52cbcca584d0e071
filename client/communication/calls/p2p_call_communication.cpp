/*
 * Runs one call from ringing to its end. startCalling puts up the calling window, stopCalling
 * removes it, and start publishes the call to its page and begins a one-second timer that feeds
 * the duration text. The closing methods meet in takeDown, which picks between a full closeWindow
 * and merely dropping the ringing windows; close also tells the agent, while closeEnded does not.
 * The view must be set before start, or the page gets no context properties.
 */
#include "client/communication/calls/p2p_call_communication.h"

#include <QDebug>
#include <QQmlContext>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/calls/entry_call_controller.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/skin/image_controller.h"

namespace {
CommunicationWindow* communicationWindow() {
  return qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
}
}  // namespace

P2PCallCommunication::P2PCallCommunication() {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &P2PCallCommunication::updateDurationInfo);
}

// Copies the contact, the in-call flag and the sharing state. The view, elapsed time, call state
// and calling window start fresh, and delegating to the default constructor gives the copy its own
// connected timer.
P2PCallCommunication::P2PCallCommunication(const P2PCallCommunication& other)
    : P2PCallCommunication() {
  contact_ = other.contact_;
  in_call_ = other.in_call_;
  sharing_status_ = other.sharing_status_;
  sharing_jid_ = other.sharing_jid_;
}

// A calling window left open would keep a Cancel that reaches nothing.
P2PCallCommunication::~P2PCallCommunication() { delete calling_window_.data(); }

void P2PCallCommunication::setQmlView(BaseDeclarativeView* view) { view_ = view; }
BaseDeclarativeView* P2PCallCommunication::qmlView() const { return view_; }

void P2PCallCommunication::setContactInfo(const gui::ContactInfo& contact) {
  contact_ = contact;
  emit contactInfoChanged();
}

QString P2PCallCommunication::getStatusUrl() const {
  return ImageController::instance()->statusToString(gui::AccountStatus(contact_.status));
}

QObject* P2PCallCommunication::getChatModel() const {
  return HistoryController::instance()->getHistoryModel(contact_.jid);
}

void P2PCallCommunication::setCallState(int state) {
  if (state == call_state_) return;
  call_state_ = state;
  emit callStateChanged();
}

// Minutes and seconds are padded to two digits: 65000 ms gives m = 1 and s = 5, so "01:05"; 600000
// ms gives "10:00". From 6000000 ms, which is 100 minutes, the minutes stay at 99 while the
// seconds run on.
QString P2PCallCommunication::durationText(int elapsed) {
  const int m = elapsed / 60000;
  const int s = elapsed / 1000 - 60 * m;
  QString text;
  if (elapsed >= 6000000)
    text = QStringLiteral("99:");
  else if (elapsed > 599999)
    text = QString::number(m) + QLatin1Char(':');
  else
    text = QStringLiteral("0") + QString::number(m) + QLatin1Char(':');
  text += (s > 9 ? QString() : QStringLiteral("0")) + QString::number(s);
  return text;
}

QString P2PCallCommunication::getDurationInfo() const {
  // The text is empty without a view or while the timer is stopped, whatever elapsed_ holds.
  if (!view_ || !timer_.isActive()) return QString();
  return durationText(elapsed_);
}

// Full screen suppresses just the change signal; elapsed_ goes on counting, so the text is right
// again at the first tick after leaving it.
bool P2PCallCommunication::refreshes() const { return view_ && !view_->isFullScreen(); }

void P2PCallCommunication::createView() {
  if (!view_) return;
  QQmlContext* context = view_->rootContext();
  context->setContextProperty("p2pCall", this);
  context->setContextProperty("abonentInfo", contact_.name.isEmpty() ? contact_.jid : contact_.name);
  context->setContextProperty("durationInfo", QString());
}

void P2PCallCommunication::start() {
  createView();
  in_call_ = true;
  // A first start counts from zero. Starting again while the timer runs keeps the time and adds a
  // whole interval, because timer_.start() below restarts the current second.
  if (!timer_.isActive())
    elapsed_ = 0;
  else
    elapsed_ += timer_.interval();
  if (refreshes()) emit durationChanged();
  timer_.start();
}

void P2PCallCommunication::updateDurationInfo() {
  // Time is counted in ticks and not read from a clock, so 3 ticks make 3000 ms.
  if (timer_.isActive())
    elapsed_ += timer_.interval();
  else
    elapsed_ = 0;
  if (refreshes()) emit durationChanged();
}

void P2PCallCommunication::sendFile() {
  if (!contact_.jid.isEmpty()) Proxy::instance()->sendFile(contact_.jid);
}
void P2PCallCommunication::showWindowList() {
  if (!contact_.jid.isEmpty()) Proxy::instance()->showWindowList(contact_.jid);
}
void P2PCallCommunication::showScreen() {
  if (!contact_.jid.isEmpty()) Proxy::instance()->showScreen(contact_.jid);
}
void P2PCallCommunication::stopSharing() {
  if (!contact_.jid.isEmpty()) Proxy::instance()->stopSharing(contact_.jid);
}
void P2PCallCommunication::showWindow() {
  // Showing and hiding a shared window go by the sharing jid, whereas the actions above go by the
  // contact's jid.
  if (!sharing_jid_.isEmpty()) Proxy::instance()->showWindow(sharing_jid_);
}
void P2PCallCommunication::hideWindow() {
  if (!sharing_jid_.isEmpty()) Proxy::instance()->hideWindow(sharing_jid_);
}

// The record the calling window shows: a conference holds no contact, so
// its address stands in.
gui::ContactInfo P2PCallCommunication::calleeRecord() {
  gui::ContactInfo callee = contact_;
  if (callee.jid.isEmpty()) callee.jid = getJid();
  if (callee.name.isEmpty()) callee.name = callee.jid;
  return callee;
}

void P2PCallCommunication::startCalling() {
  calling_ = true;
  setCallState(gui::CallCalling);
  // A repeated calling report reuses the open window, which also keeps cancel from being connected
  // twice.
  if (!calling_window_) {
    calling_window_ = new CallingWindow(calleeRecord());
    connect(calling_window_, &CallingWindow::cancel, this, &P2PCallCommunication::onCancelCalling);
  }
  calling_window_->setVisible(true);
  calling_window_->showActivate();
}

void P2PCallCommunication::stopCalling() {
  calling_ = false;
  if (!calling_window_) return;
  CallingWindow* window = calling_window_;
  // Cleared before close(), so code that runs during the closing already finds no calling window.
  calling_window_ = nullptr;
  window->close();
  // Deletion is deferred because onCancelCalling gets here from the window's own cancel signal,
  // and the window must outlive that emission.
  window->deleteLater();
}

void P2PCallCommunication::onCancelCalling() {
  qDebug() << "GUI: CANCEL CALLING";
  stopCalling();
  agentApi()->closeCall(getJid());
}

void P2PCallCommunication::closeWindow() {
  qDebug() << "GUI: finish p2p call";
  if (CommunicationWindow* window = communicationWindow()) window->closeP2PCall(this);
  EntryCallController::instance()->closeInvitation(getJid());
  // Another side effect of the sharing state: a started share has its window hidden, while
  // SharingOther3 has the sharing stopped.
  if (sharing_status_ == gui::SharingStarted && !sharing_jid_.isEmpty())
    Proxy::instance()->hideWindow(sharing_jid_);
  else if (sharing_status_ == gui::SharingOther3)
    stopSharing();
  // Reset so that closing a second time does not hide or stop the sharing again.
  sharing_status_ = gui::SharingFinished;
  stopCalling();
  if (in_call_) {
    in_call_ = false;
    // With the timer stopped the duration text turns empty, and the next start counts from zero.
    timer_.stop();
  }
  view_ = nullptr;
}

void P2PCallCommunication::closeAllWindows() {
  qDebug() << "GUI: CLOSE ALL WINDOWS";
  closeWindow();
}

// A call no page shows has only its windows to close.
void P2PCallCommunication::takeDown() {
  CommunicationWindow* window = communicationWindow();
  // Shown means the call is in the window's list of communications or is its current conference.
  const bool shown = window && (window->communications()->index(this) >= 0 || window->getConference() == this);
  if (!shown) {
    EntryCallController::instance()->closeInvitation(getJid());
    stopCalling();
  } else {
    closeWindow();
  }
}

void P2PCallCommunication::closeEnded() {
  takeDown();
  emit closed();
}

// The windows go first, then the agent is told, and closed() comes last, when listeners find the
// call already taken down.
void P2PCallCommunication::close() {
  takeDown();
  agentApi()->closeCall(getJid());
  emit closed();
}
