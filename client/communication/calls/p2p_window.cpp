/*
 * Turns the agent's call signals into actions on call objects held in calls_, one per call jid.
 * callInfo fills in the contact, proceedCall moves the call through calling, talking and hold, and
 * closeCall takes it down, tells the user why where there is something to tell, and deletes it.
 * Objects are made on first mention of a jid, so the signals may come in a different order. The
 * router owns the objects, and a pointer to one must not be kept past closeCall.
 */
#include "client/communication/calls/p2p_window.h"

#include <QDateTime>
#include <QDebug>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/calls/entry_call_controller.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/calls/p2p_call_communication.h"

namespace {

CommunicationWindow* communicationWindow() {
  return qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
}

// Ends the waiting state only in a window whose widget already exists; a null window, or a widget
// that is not a BaseDeclarativeView, is left alone.
void leaveWaiting(AgentWindow* window) {
  if (!window || !window->isWidgetCreated()) return;
  if (auto* view = qobject_cast<BaseDeclarativeView*>(window->getWidget())) view->setWaiting(false);
}

// Why an outgoing call ended before it was answered, where the close table
// shows nothing; empty when the user ended it.
QString unansweredReason(gui::CallCloseStatus status) {
  switch (status) {
    case gui::CallClosedByPeer:
      return P2PWindow::tr("The call was not answered");
    case gui::CallBanned:
      return P2PWindow::tr("The call was refused");
    // An empty reason makes closeCall show no notice.
    case gui::CallTerminated:
      return QString();
    default:
      return P2PWindow::tr("The call could not be made");
  }
}

}  // namespace

P2PWindow::P2PWindow() {
  AgentApi* agent = agentApi();
  connect(agent, &AgentApi::notifyCallStatus, this, &P2PWindow::proceedCall);
  connect(agent, &AgentApi::notifyCallClosed, this, &P2PWindow::closeCall);
  connect(agent, &AgentApi::notifyCallInfo, this, &P2PWindow::callInfo);
  // An incoming call carries the same data as a call info report, so both fill the record through
  // one slot.
  connect(agent, &AgentApi::notifyIncomingCall, this, &P2PWindow::callInfo);
  // Made after this router, so a call record is there before its window.
  EntryCallController::instance();
}

P2PWindow::~P2PWindow() {
  // The map is emptied before the objects are deleted, so a lookup made during their destruction
  // finds none of them.
  const auto calls = calls_;
  calls_.clear();
  for (P2PCallCommunication* call : calls) release(call);
}

void P2PWindow::notify_call(const QString& account, const QString& jid) {
  Proxy::instance()->notify_call(account, jid);
}

P2PCallCommunication* P2PWindow::getP2PCallCommunication(const QString& jid) {
  // Conference calls travel with the conference list, which is not built:
  // a conference jid is followed as a call of its own.
  P2PCallCommunication*& call = calls_[jid];
  if (!call) {
    call = new P2PCallCommunication;
    gui::ContactInfo contact;
    // Until callInfo brings the real contact, the call jid serves as both address and name.
    contact.jid = jid;
    contact.name = jid;
    call->setContactInfo(contact);
  }
  return call;
}

bool P2PWindow::isCallToConf(P2PCallCommunication* call) {
  const QString jid = call->contactInfo().jid;
  return isJidForConf(jid) || jid.contains(QLatin1String("agnt"));
}

// The conference list keeps its own objects; the router's object for a
// conference address is the router's to delete.
void P2PWindow::release(P2PCallCommunication* call) {
  // Objects created here report TypeP2PCall, so they are deleted even when their address is that
  // of a conference.
  if (!isCallToConf(call) || call->type() != Communications::TypeConference) delete call;
}

void P2PWindow::callInfo(const QString& callJid, const gui::ContactInfo& contactInfo) {
  P2PCallCommunication* call = getP2PCallCommunication(callJid);
  // The call object exists by now and keeps the contact it had, so an empty record cannot wipe its
  // address.
  if (contactInfo.jid.isEmpty()) {
    qDebug() << "Error with contact info";
    return;
  }
  call->setContactInfo(contactInfo);
}

void P2PWindow::proceedCall(const QString& callJid, gui::CallStatus callResult) {
  qDebug().noquote() << "GUI:proceedCall " << callJid << int(callResult);
  P2PCallCommunication* call = getP2PCallCommunication(callJid);
  switch (callResult) {
    case gui::CallCalling:
      qDebug() << "GUI:Calling EVENT";
      call->startCalling();
      break;
    case gui::CallTalking:
      qDebug() << "GUI:Talking EVENT";
      // The ringing ends before the page opens: the calling window goes, then the invitation, and
      // then the communication window takes over the call.
      call->stopCalling();
      call->setCallState(gui::CallTalking);
      EntryCallController::instance()->closeInvitation(callJid);
      if (CommunicationWindow* window = communicationWindow()) window->startP2PCall(call);
      break;
    case gui::CallOnHold:
      qDebug() << "GUI:Hold EVENT";
      call->setCallState(gui::CallOnHold);
      break;
    // Other statuses change nothing, though the lookup above has already created a record for the
    // jid.
    default:
      break;
  }
  qDebug().noquote() << "GUI:proceedCall is finished " << callJid << int(callResult);
}

// Puts the notice into the caller's transcript and raises a notification with the same message. It
// goes by the contact's jid, which callInfo may have set to something other than the call jid.
void P2PWindow::recordMissedCall(P2PCallCommunication* call) {
  gui::ChatMessageInfo message;
  message.from = QStringLiteral("System message");
  message.senderName = tr("System message");
  message.text = tr("You missed an incoming call");
  message.time = QDateTime::currentDateTime();
  const QString jid = call->contactInfo().jid;
  HistoryController::instance()->getHistoryModel(jid)->insertMessage(message);
  NotificationController::instance()->notificateAboutMsg(message, jid);
}

void P2PWindow::closeCall(const QString& callJid, gui::CallCloseStatus callResult) {
  // A close for an unknown call is ignored, except a cancelled one: that gets a fresh record so
  // the missed call can still be written to the history.
  if (!calls_.contains(callJid) && callResult != gui::CallCancelled) return;
  P2PCallCommunication* call = getP2PCallCommunication(callJid);
  const bool conference = isJidForConf(call->getJid());
  // Still ringing at the peer: the calling window goes and the reason shows.
  const bool unanswered = call->isCalling() && !conference;
  QString notice;
  QSize noticeSize;
  // The agent ended an unanswered call itself: it is not asked again.
  auto end = [call, unanswered] { unanswered ? call->closeEnded() : call->close(); };
  WindowsController* windows = WindowsController::instance();
  switch (callResult) {
    case gui::CallClosedByPeer:
      qDebug() << "P2PWindow::closeCall : Abonent closed call";
      end();
      break;
    case gui::CallTerminated:
      qDebug() << "GUI: call terminated";
      // Closes the windows without asking the agent to close the call and without emitting
      // closed().
      call->closeAllWindows();
      leaveWaiting(windows->window(WindowsController::Roster));
      break;
    case gui::CallUnknownError:
      qDebug() << "P2PWindow::closeCall : call unknown error";
      end();
      break;
    case gui::CallRejected:
      qDebug() << "GUI: call was rejected";
      end();
      if (!conference) {
        // Set here, this text wins over unansweredReason, which is consulted just for an empty
        // notice.
        notice = tr("The call was rejected. Perhaps the person is busy or can not answer");
        noticeSize = QSize(350, 180);
      }
      break;
    case gui::CallCancelled:
      qDebug() << "GUI: call was canceled";
      end();
      if (!conference) {
        // An outgoing call is no missed incoming one.
        if (!unanswered) recordMissedCall(call);
        notice = tr("The call was canceled");
      }
      break;
    case gui::CallBanned:
      end();
      if (conference) {
        notice = tr("You cannot enter this conference (you have been permanently banned from the "
                    "conference by the moderator)");
        noticeSize = QSize(500, 210);
      }
      leaveWaiting(windows->window(WindowsController::Roster));
      leaveWaiting(windows->window(WindowsController::Communication));
      break;
    default:
      // Not shown any more before the object goes.
      call->closeWindow();
      break;
  }
  // An unanswered CallBanned, for example, has no notice yet and gets "The call was refused";
  // CallTerminated stays silent.
  if (unanswered && notice.isEmpty()) notice = unansweredReason(callResult);
  if (!notice.isEmpty()) {
    if (unanswered) qDebug().noquote() << "GUI: call to" << callJid << "ended unanswered:" << notice;
    showInformation(notice, noticeSize);
  }
  // The entry leaves the map before the object is deleted, so calls_ never holds a dangling
  // pointer.
  calls_.remove(callJid);
  release(call);
}
