/*
 * Registers the communication part with the rest of the client, so that other parts reach it
 * through interfaces and factories instead of its classes. Calls from the contact list pass
 * through the hooks object to the communication window, or straight to the call history model.
 * Windows are described by factories and built when the controller asks for them, while the
 * notification singletons are created during registration. Registration has to come before the
 * first use of these hooks or windows.
 */
#include "client/communication/windows/communication_windows.h"

#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/contact_hooks.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/history/call_history_list_model.h"
#include "client/communication/history/event_dispatcher_window.h"
#include "client/communication/history/history_window.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/calls/p2p_window.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/tool_tip_view.h"

namespace {

// What the contact list asks of the communication window, which is made on
// first use.
class CommunicationHooks : public ContactCommunications {
 public:
  static CommunicationWindow* window() {
    // The cast gives null if the controller returns no window or one of another class. The methods
    // below therefore test the result and answer false, an empty string or nothing at all.
    return qobject_cast<CommunicationWindow*>(
        WindowsController::instance()->getWindow(WindowsController::Communication));
  }
  bool hasCall() override { return window() && window()->hasCall(); }
  bool isConferenceRunning() override { return window() && window()->isConferenceRunning(); }
  bool hasConference() override { return window() && window()->hasConference(); }
  QString callJid() override { return window() ? window()->callJid() : QString(); }
  void closeCall() override {
    if (window()) window()->closeCall();
  }
  void showActivate() override {
    if (window()) window()->showActivate();
  }
  void addUserToCurrentConference(const QString& jid) override {
    if (window()) window()->addUserToCurrentConference(jid);
  }
  void updateCommunications(const gui::ContactInfo& contact) override {
    if (window()) window()->updateCommunications(contact);
  }
  void openChat(const QString& account, const gui::ContactInfo& contact) override {
    if (window()) window()->openChat(account, contact);
  }
  void showHistory(const QString& jid) override {
    if (window()) window()->showHistory(jid);
  }
  void startConference(const QString& account, const gui::ConferenceInfo& conference) override {
    if (window()) window()->startConference(account, conference);
  }
  // The history lives in its own model, so reading or filling it does not bring up the
  // communication window.
  QObject* callHistoryModel() override { return CallHistoryListModel::instance(); }
  void setCallHistory(const QList<gui::CallInfo>& calls) override {
    CallHistoryListModel::instance()->update(calls);
  }
  void addCallHistory(const gui::CallInfo& call) override {
    CallHistoryListModel::instance()->addCall(call);
  }
};

}  // namespace

void registerCommunicationWindows() {
  // The installers receive bare addresses, so these objects are static: they must outlive this
  // function, and a second call reuses them.
  static CommunicationHooks hooks;
  ContactCommunications::install(&hooks);
  static MessageWindowPresenter presenter;
  QuestionPresenter::install(&presenter);
  // The results of these three calls are ignored; they are made so that the objects exist from the
  // start.
  NotificationController::instance();
  ToolTipView::instance();
  PopUpController::instance();
  // The lambdas only describe how to make each window; nothing is constructed on these lines.
  WindowsController::setFactory(WindowsController::P2P, [] { return new P2PWindow; });
  WindowsController::setFactory(WindowsController::Communication, [] { return new CommunicationWindow; });
  WindowsController::setFactory(WindowsController::History, [] { return new HistoryWindow; });
  WindowsController::setFactory(WindowsController::EventDispatcher, [] { return new EventDispatcherWindow; });
}
