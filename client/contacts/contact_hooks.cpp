#include "client/contacts/contact_hooks.h"

#include <QDebug>
#include <utility>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"

namespace {

class NoNotifications : public ContactNotifications {
 public:
  int jidStatus(const QString&) override { return 0; }
  unsigned jidCount(const QString&) override { return 0; }
  int rosterCount() override { return 0; }
  void activate(const QString&) override {}
  void activateFirst() override {}
  void setStatusNotification(bool) override {}
};

// startConference() is not overridden, so even without a communication window a conference start
// goes to the agent.
class NoCommunications : public ContactCommunications {
 public:
  bool hasCall() override { return false; }
  bool isConferenceRunning() override { return false; }
  bool hasConference() override { return false; }
  QString callJid() override { return QString(); }
  void closeCall() override {}
  void showActivate() override {}
  void addUserToCurrentConference(const QString&) override {}
  void updateCommunications(const gui::ContactInfo&) override {}
  void openChat(const QString&, const gui::ContactInfo& contact) override {
    qDebug().noquote() << "GUI: no communication window for the chat with" << contact.jid;
  }
  void showHistory(const QString& jid) override {
    qDebug().noquote() << "GUI: no history window for" << jid;
  }
};

// Overrides only the two pure methods; the rest come from the base class, whose defaults hold no
// conference and open nothing.
class NoConferences : public ContactConferences {
 public:
  QObject* listModel() override { return nullptr; }
  void showScheduled(const QString& jid) override {
    qDebug().noquote() << "GUI: no scheduled-conference window for" << jid;
  }
};

NoNotifications g_no_notifications;
NoConferences g_no_conferences;
ContactConferences* g_conferences = &g_no_conferences;
NoCommunications g_no_communications;
ContactNotifications* g_notifications = &g_no_notifications;
ContactCommunications* g_communications = &g_no_communications;

}  // namespace

ContactNotifications* ContactNotifications::current() { return g_notifications; }
void ContactNotifications::install(ContactNotifications* n) {
  // The object stays its installer's, so another install() has to come before it is deleted, or
  // current() would hand out a dangling pointer.
  g_notifications = n ? n : &g_no_notifications;
}

void ContactCommunications::startConference(const QString& account, const gui::ConferenceInfo& conference) {
  // Without an agent the request is dropped.
  if (AgentApi* agent = agentApi()) agent->startConference(account, conference);
}

QObject* ContactCommunications::callEvents() {
  AgentWindow* window = WindowsController::instance()->window(WindowsController::Communication);
  if (!window) return nullptr;
  // The class is matched by its name as a string, so renaming CommunicationsListModel would make
  // this return null without a build error. Only direct children of the window are looked at.
  for (QObject* child : window->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->inherits("CommunicationsListModel")) return child;
  return nullptr;
}

ContactCommunications* ContactCommunications::current() { return g_communications; }
void ContactCommunications::install(ContactCommunications* c) {
  g_communications = c ? c : &g_no_communications;
}

static std::function<void()>& appointmentOpener() {
  // Starts empty, which tests false, and showAppointment() then only logs. Returning a reference
  // lets the setter and the caller share this one object.
  static std::function<void()> open;
  return open;
}

void ContactConferences::showAppointment() {
  if (appointmentOpener())
    appointmentOpener()();
  else
    qDebug().noquote() << "GUI: no conference appointment window";
}

void ContactConferences::setAppointmentOpener(std::function<void()> open) { appointmentOpener() = std::move(open); }

ContactConferences* ContactConferences::current() { return g_conferences; }
void ContactConferences::install(ContactConferences* c) { g_conferences = c ? c : &g_no_conferences; }

ContactSignals* ContactSignals::instance() {
  // Never deleted, so the relay outlives static objects and can still be used while they are
  // destroyed at exit.
  static ContactSignals* relay = new ContactSignals;
  return relay;
}
