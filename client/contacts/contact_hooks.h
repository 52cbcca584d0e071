#pragma once
// What the contact list asks of the notification controller, of the
// communication window and of the conference list, which live in other folders. Each installs its own
// object at start; until then nothing is pending and no call runs.

#include <functional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "client/app/agent/gui_records.h"

// Changes the contact list follows, sent by whichever side owns the state.
class ContactSignals : public QObject {
  Q_OBJECT

 public:
  static ContactSignals* instance();

 signals:
  // The number of pending notices on the contacts tab changed.
  void notificationCountChanged();

 private:
  ContactSignals() = default;
};

class ContactNotifications {
 public:
  virtual ~ContactNotifications() = default;
  // Pending mark of a jid (0 none) and its number of pending notices.
  virtual int jidStatus(const QString& jid) = 0;
  virtual unsigned jidCount(const QString& jid) = 0;
  // Pending notices shown on the contacts tab.
  virtual int rosterCount() = 0;
  virtual void activate(const QString& jid) = 0;
  virtual void activateFirst() = 0;
  virtual void setStatusNotification(bool on) = 0;

  static ContactNotifications* current();
  // Not owned; null restores the empty stand-in.
  static void install(ContactNotifications* notifications);
};

class ContactCommunications {
 public:
  virtual ~ContactCommunications() = default;
  virtual bool hasCall() = 0;
  virtual bool isConferenceRunning() = 0;
  // The communication window holds a conference (running or not).
  virtual bool hasConference() = 0;
  // Jid of the running call, empty without one.
  virtual QString callJid() = 0;
  virtual void closeCall() = 0;
  virtual void showActivate() = 0;
  virtual void addUserToCurrentConference(const QString& jid) = 0;
  virtual void updateCommunications(const gui::ContactInfo& contact) = 0;
  // Raises the chat with the contact, making it when there is none.
  virtual void openChat(const QString& account, const gui::ContactInfo& contact) = 0;
  virtual void showHistory(const QString& jid) = 0;
  // The call history list of the calls tab and its feed from the agent.
  virtual QObject* callHistoryModel() { return nullptr; }
  virtual void setCallHistory(const QList<gui::CallInfo>&) {}
  virtual void addCallHistory(const gui::CallInfo&) {}
  // Enters a listed conference; without a window that takes it the agent is
  // asked to start it.
  virtual void startConference(const QString& account, const gui::ConferenceInfo& conference);
  // The object whose signals callStart() and callFinish() tell of calls
  // starting and ending: the communication window's list of communications
  // once that window is built, else null.
  virtual QObject* callEvents();

  static ContactCommunications* current();
  static void install(ContactCommunications* communications);
};

// The conference tab's list and its scheduled-conference windows.
class ContactConferences {
 public:
  virtual ~ContactConferences() = default;
  // The list the conference tab shows; null without one.
  virtual QObject* listModel() = 0;
  virtual void showScheduled(const QString& jid) = 0;
  // The list holds the conference of that jid.
  virtual bool holds(const QString&) { return false; }
  // Takes the conference of that jid off the list and lets it go.
  virtual void remove(const QString&) {}
  // No start reminder follows for the conference of that jid.
  virtual void setReminded(const QString&) {}
  // The record of the listed conference of that jid; empty when not listed.
  virtual gui::ConferenceInfo info(const QString&) { return {}; }
  // The planning window, made without being shown when there is none; null
  // without conferences.
  virtual QObject* planning() { return nullptr; }
  // Makes the planning window when needed and shows it.
  virtual void showPlanning() {}
  // Closes the planning window and lets it go; the next request makes a new one.
  virtual void removePlanning() {}
  // Adds the jids to the planned conference's participants.
  virtual void addToPlanning(const QStringList&) {}
  // An instant conference with one contact: the agent asked, the conference listed.
  virtual void createInstant(const QString&, const QString&) {}
  // Sets the password of the listed conference; false when it is not listed.
  virtual bool setPassword(const QString&, const QString&) { return false; }
  // Opens a new "Enter the conference" dialog; gives it, or null.
  virtual QObject* showJoinDialog() { return nullptr; }
  // A new date pop-up for a scene's date fields, owned by the caller; null without one.
  virtual QObject* makeCalendar() { return nullptr; }
  // The conference of that jid is being entered: its address is a
  // conference address from now on.
  virtual void entering(const QString&) {}
  // The conference appointment page, when the program has one.
  static void showAppointment();
  static void setAppointmentOpener(std::function<void()> open);

  static ContactConferences* current();
  // Not owned; null restores the empty stand-in.
  static void install(ContactConferences* conferences);
};
