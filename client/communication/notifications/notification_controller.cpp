/*
 * Keeps one ordered list of pending notices and sets the tray icon and the dock badge from it. The
 * notificateAbout methods for messages, files, calls and conferences add notices; a notice leaves
 * when it is accepted, removed by address and type, or dropped at a limit. After such a change the
 * tray and the contact's roster entry are refreshed and countChanged is emitted, which starts or
 * stops the repeating badge timer. Sounds for sent messages, the open chat, finished files and
 * contact status come straight from agent signals and add no notice.
 */
#include "client/communication/notifications/notification_controller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <functional>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/tray/dock.h"
#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/app/singletons.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/calls/entry_call_controller.h"
#include "client/communication/notifications/event_sounds.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"
#include "client/skin/image_controller.h"

namespace {

QPointer<NotificationController> g_instance;
std::function<void(const QString&)> g_conference_activation;
// The side of the sign-in boundary seen last, so that startStatusTimer reacts to a crossing and
// not to each status change.
bool g_signed_in = false;
const QString kConferencePart = QStringLiteral("conference.");
const QString kBlinking = QStringLiteral("options.ui.notifications.taskbar.blinking");
const QString kSystemMessage = QStringLiteral("System message");
const char kWhiteboardSignal[] = "\xc2\xa4\xc2\xa6";

// Drops the resource and the case: "Ann@Host/Pc" becomes "ann@host".
QString bare(const QString& jid) { return jid.section(QLatin1Char('/'), 0, 0).toLower(); }

bool option(const char* key) { return AgentOptions::instance()->getOption(QLatin1String(key)).toBool(); }

bool matches(const QString& a, const QString& b) {
  QString x = a, y = b;
  return x.remove(kConferencePart) == y.remove(kConferencePart);
}

CommunicationWindow* communicationWindow(bool make) {
  WindowsController* windows = WindowsController::instance();
  AgentWindow* w = make ? windows->getWindow(WindowsController::Communication)
                        : windows->window(WindowsController::Communication);
  // The cast gives null for a missing window as well as for one of another class, so callers test
  // the result.
  return qobject_cast<CommunicationWindow*>(w);
}

RosterWindow* rosterWindow() {
  return qobject_cast<RosterWindow*>(WindowsController::instance()->window(WindowsController::Roster));
}

// Without a roster window the status reads as 0, the same as offline, which also keeps status
// pop-ups and contact sounds off.
int rosterStatus() {
  RosterWindow* roster = rosterWindow();
  return roster ? roster->currentStatus() : 0;
}

}  // namespace

// One pending event. The numeric value of type decides its place in the list, and trayStatus is
// the icon shown while it stands first. The controller's list owns it and deletes it through this
// base, hence the virtual destructor; accept() runs after the notice has left the list.
class Notification {
 public:
  Notification(const QString& jid, NotificationController::NotificationType type, int tray)
      : jid(jid), type(type), trayStatus(tray) {}
  virtual ~Notification() = default;
  virtual void accept() = 0;

  const QString jid;
  const NotificationController::NotificationType type;
  const int trayStatus;
};

namespace {

// Uses the lookup that passes make as false; if that yields no window, accepting does nothing, yet
// the notice is still used up.
void openChat(const QString& jid) {
  if (CommunicationWindow* w = communicationWindow(false)) w->openChat(jid);
}

class NotificationMsg : public Notification {
 public:
  NotificationMsg(const QString& jid, const gui::ChatMessageInfo& message)
      : Notification(jid, NotificationController::Message, ImageController::NotificationMessage), message(message) {
    qDebug() << "GUI: NOTIFICATION MSG CREATE";
  }
  ~NotificationMsg() override { qDebug() << "NOTIFICATION MSG REMOVED"; }
  void accept() override {
    qDebug() << "NOTIFICATION MSG: ACCEPT";
    openChat(jid);
  }
  gui::ChatMessageInfo message;
};

class NotificationFile : public Notification {
 public:
  NotificationFile(const QString& jid, const gui::FileSharingInfo& file)
      : Notification(jid, NotificationController::File, ImageController::NotificationFile), file(file) {}
  void accept() override {
    qDebug() << "NOTIFICATION FILE: tray clicked slot";
    openChat(jid);
  }
  gui::FileSharingInfo file;
};

class NotificationCall : public Notification {
 public:
  explicit NotificationCall(const QString& jid)
      : Notification(jid, NotificationController::Call, ImageController::NotificationCall) {
    qDebug() << "GUI: NOTIFICATION CALL CREATE";
  }
  ~NotificationCall() override { qDebug() << "NOTIFICATION CALL REMOVED"; }
  void accept() override {
    qDebug() << "NOTIFICATION CALL: ACCEPT";
    EntryCallController::instance()->activate(jid);
  }
};

class NotificationConference : public Notification {
 public:
  explicit NotificationConference(const QString& jid)
      : Notification(jid, NotificationController::Conference, ImageController::NotificationConference) {
    qDebug() << "GUI: NOTIFICATION CONFERENCE CREATE";
  }
  ~NotificationConference() override { qDebug() << "NOTIFICATION CONFERENCE REMOVED"; }
  void accept() override {
    qDebug() << "NOTIFICATION CONFERENCE: ACCEPT";
    // Calling an empty std::function throws, so without an activation set the accept does nothing.
    if (g_conference_activation) g_conference_activation(jid);
  }
};

}  // namespace

// The callback is held outside the controller, so it can be set before instance() is first called;
// a later call replaces it.
void NotificationController::setConferenceActivation(std::function<void(const QString&)> activation) {
  g_conference_activation = std::move(activation);
}

NotificationController* NotificationController::instance() {
  if (!g_instance) {
    g_instance = new NotificationController(QCoreApplication::instance());
    registerSingleton(g_instance);
  }
  return g_instance;
}

NotificationController::NotificationController(QObject* parent) : QObject(parent) {
  // Single-shot quiet time of 7 s after signing in or out; the 2 s timer below repeats for as long
  // as notices are pending.
  status_timer_.setInterval(7000);
  status_timer_.setSingleShot(true);
  notify_timer_.setInterval(2000);
  connect(SystemTrayControl::instance(), &SystemTrayControl::trayIconClicked, this,
          &NotificationController::activateFirst);
  connect(agentApi(), &AgentApi::notifyStatusChanged, this, &NotificationController::startStatusTimer);
  connect(agentApi(), &AgentApi::notifySubscription, this, &NotificationController::notificateAboutSubscription);
  connect(&status_timer_, &QTimer::timeout, this, &NotificationController::statusTimeout);
  connect(&notify_timer_, &QTimer::timeout, this, &NotificationController::notifyTimeout);
  connect(this, &NotificationController::countChanged, this, &NotificationController::countUpdate);
  connect(this, &NotificationController::countChanged, ContactSignals::instance(),
          &ContactSignals::notificationCountChanged);
  connect(agentApi(), &AgentApi::notifyMessage, this, &NotificationController::messageArrived);
  connect(agentApi(), &AgentApi::notifyFile, this,
          [this](const QString&, const gui::FileSharingInfo& file) { fileReported(file); });
  connect(agentApi(), &AgentApi::notifyRoster, this,
          [this](const QString&, const gui::RosterStruct& roster) { rosterArrived(roster); });
  connect(agentApi(), &AgentApi::notifyUpdateRoster, this,
          [this](const QString&, const gui::RosterStruct& changed) { rosterUpdated(changed); });
  ContactNotifications::install(this);
}

NotificationController::~NotificationController() {
  // Uninstalls only itself, so another object installed in the meantime stays in place.
  if (ContactNotifications::current() == this) ContactNotifications::install(nullptr);
  qDeleteAll(notifications_);
}

// Takes ownership of the notice. Room is made before the insert, so the new notice is never the
// one dropped.
void NotificationController::addNotification(Notification* notification) {
  // Bounded: the oldest message notice of the address, else the oldest of all.
  auto dropOldest = [this](const std::function<bool(const Notification*)>& which) {
    for (int i = 0; i < notifications_.size(); ++i) {
      // Only message notices are dropped; files, calls and conferences stay, so the list can pass
      // its limit when no message is left to drop.
      if (notifications_[i]->type != Message || !which(notifications_[i])) continue;
      delete notifications_.takeAt(i);
      return true;
    }
    return false;
  };
  // getJidCount counts notices of every type for the address, so a pending call or file also uses
  // up part of this limit.
  if (notification->type == Message && getJidCount(notification->jid) >= kMaxPerJid)
    dropOldest([&](const Notification* n) { return matches(n->jid, notification->jid); });
  if (notifications_.size() >= kMaxNotifications)
    dropOldest([](const Notification*) { return true; });
  // Kept in type order, newest last within a type.
  int at = notifications_.size();
  while (at > 0 && notifications_[at - 1]->type < notification->type) --at;
  // Higher type values stand in front. With types 2, 2, 1 in the list and a new 2, the walk passes
  // the 1, stops at the second 2 and inserts at index 2, giving 2, 2, new 2, 1.
  notifications_.insert(at, notification);
  updateSystemTray();
  RosterModel::instance()->updateNotification(notification->jid);
  emit countChanged();
}

// The front notice, of the highest type and the oldest within it, lends its icon to the whole
// list.
void NotificationController::updateSystemTray() {
  if (notifications_.isEmpty())
    SystemTrayControl::instance()->stopIndication();
  else
    SystemTrayControl::instance()->setIconByNotification(notifications_.first()->trayStatus);
}

void NotificationController::countUpdate() {
  // Conference notices alone do not run the badge timer. start() begins the 2 s interval anew, and
  // the direct call shows the new number at once instead of after that interval.
  if (rosterCount() > 0) {
    notify_timer_.start();
    notifyTimeout();
  } else {
    notify_timer_.stop();
    stopNotify();
  }
  updateSystemTray();
}

void NotificationController::notifyTimeout() {
  // The number covers the whole list: two messages and one conference show 3.
  MacDock::overlay(QString::number(notifications_.size()));
  if (AgentOptions::instance()->getOption(kBlinking).toBool()) MacDock::startBounce();
}

void NotificationController::stopNotify() {
  MacDock::overlay(QString());
  if (AgentOptions::instance()->getOption(kBlinking).toBool()) MacDock::stopBounce();
}

bool NotificationController::removeNotification(const QString& jid, NotificationType type) {
  bool removed = false;
  // Runs backwards so that removing an entry does not shift those still to be visited; all notices
  // of the type for the address go, not just one.
  for (int i = notifications_.size() - 1; i >= 0; --i) {
    Notification* n = notifications_.at(i);
    if (n->type == type && matches(n->jid, jid)) {
      notifications_.removeAt(i);
      delete n;
      removed = true;
    }
  }
  // Returns before any refresh, so callers may ask for removal freely without setting off
  // countChanged.
  if (!removed) return false;
  updateSystemTray();
  RosterModel::instance()->updateNotification(jid);
  emit countChanged();
  return true;
}

void NotificationController::stopNotificateAboutMsg(const QString& from) {
  removeNotification(from, Message);
  removeNotification(from, File);
  // Told to the agent even when no notice was removed here; calls and conferences of the address
  // are left alone.
  agentApi()->stopMessageNotification(from);
}

void NotificationController::stopNotificateAboutCall(const QString& from) { removeNotification(from, Call); }
void NotificationController::stopNotificateAboutConference(const QString& from) {
  removeNotification(from, Conference);
}

// Accepts a single notice, the first match in list order and so the one of the highest type. Other
// notices of the address remain, and an address without one changes nothing.
void NotificationController::activate(const QString& jid) {
  for (int i = 0; i < notifications_.size(); ++i) {
    if (!matches(notifications_.at(i)->jid, jid)) continue;
    // Taken out before accept(), so if opening the chat leads back to stopNotificateAboutMsg, this
    // notice cannot be found and deleted while it is still running.
    Notification* n = notifications_.takeAt(i);
    n->accept();
    delete n;
    updateSystemTray();
    RosterModel::instance()->updateNotification(jid);
    emit countChanged();
    return;
  }
}

void NotificationController::activateFirst() {
  if (!notifications_.isEmpty()) {
    Notification* n = notifications_.takeFirst();
    n->accept();
    updateSystemTray();
    RosterModel::instance()->updateNotification(n->jid);
    // Deleted last, because the roster update above still reads its jid.
    delete n;
  }
  // Emitted for an empty list too, so a click on the tray icon then still refreshes the badge and
  // the tray.
  emit countChanged();
}

int NotificationController::rosterCount() const {
  return int(std::count_if(notifications_.begin(), notifications_.end(),
                           [](const Notification* n) { return n->type != Conference; }));
}

int NotificationController::getJidCount(const QString& jid) const {
  return int(std::count_if(notifications_.begin(), notifications_.end(),
                           [&](const Notification* n) { return matches(n->jid, jid); }));
}

// Returns the icon of the first match, which the list order makes the address's highest type; 0
// means there is no notice.
int NotificationController::getJidStatus(const QString& jid) const {
  for (const Notification* n : notifications_)
    if (matches(n->jid, jid)) return n->trayStatus;
  return 0;
}

bool NotificationController::floatingMsgEnabled() {
  return option("options.ui.notifications.passive-popups.enabled");
}

bool NotificationController::autoOpenFileEnabled(const QString&) {
  return option("options.ui.file-transfer.auto-popup");
}

bool NotificationController::autoOpenMsgEnabled(const QString& from) {
  RosterWindow* roster = rosterWindow();
  if (!roster) return false;
  qDebug().noquote() << "1: Roster contains jid " + from;
  // Tested before the contact list, so while away one option decides for listed and unlisted
  // senders alike.
  if (roster->currentStatus() == gui::StatusAway)
    return option("options.ui.notifications.popup-dialogs.suppress-while-away");
  if (roster->containsJid(from)) {
    qDebug().noquote() << "Roster contains jid " + from;
    return option("options.ui.message.auto-popup");
  }
  return option("options.ui.notifications.popup-dialogs.suppress-when-not-on-roster");
}

// Handles a message in one of three ways: ignored; for a conference with pop-ups on, a pop-up and
// a sound without a notice; otherwise a notice, with a pop-up only when the window has no active
// communication. A conference message with pop-ups off takes that last way too.
void NotificationController::notificateAboutMsg(const gui::ChatMessageInfo& messageInfo, const QString& from) {
  if (ignoredSender(messageInfo, from)) {
    qDebug().noquote() << "GUI: message from a sender not in the list ignored: " + from;
    return;
  }
  const bool popups =
      floatingMsgEnabled() && option("options.ui.notifications.passive-popups.incoming-message");
  const bool own = ownMessage(messageInfo);
  if (from.contains(getConferenceSuffix()) && popups) {
    NoticePresenter::current()->addInfoWidget(messageInfo.text, tr("Conference"), from, messageInfo.time.time());
    if (!own) event_sounds::play(QStringLiteral("incoming-message"));
    qDebug() << "GUI: NotificationController: Do not notificate";
    return;
  }
  addNotification(new NotificationMsg(from, messageInfo));
  CommunicationWindow* window = communicationWindow(true);
  if (popups && window && !window->getActiveCommunication())
    NoticePresenter::current()->addInfoWidget(messageInfo.text, messageInfo.senderName, from, messageInfo.time.time());
  const bool autoOpen = window && autoOpenMsgEnabled(from);
  // "new-chat": the message opens a chat that was not open yet.
  const bool newChat =
      autoOpen && !window->communications()->getCommunication(Communications::TypeChat, from);
  // The sender is looked at first, so a system message that opens a new chat still plays
  // "system-message".
  if (!own)
    event_sounds::play(messageInfo.from == kSystemMessage ? QStringLiteral("system-message")
                       : newChat                          ? QStringLiteral("new-chat")
                                                          : QStringLiteral("incoming-message"));
  // Comes last, since newChat above has to be worked out while the chat is still unopened.
  if (autoOpen) window->openChat(from);
}

void NotificationController::notificateAboutFile(const gui::FileSharingInfo& fileInfo, const QString& from) {
  // One notice an offer: its progress reports come here too, and so do the
  // records of one's own files (their sender is this account).
  const QString account = bare(MetaInformation::instance()->getAccount());
  if (files_offered_.contains(fileInfo.id) ||
      (!account.isEmpty() && bare(fileInfo.extraText1) == account))
    return;
  files_offered_.insert(fileInfo.id);
  const QString text = tr("Incoming file:%1").arg(fileInfo.fileName);
  addNotification(new NotificationFile(from, fileInfo));
  event_sounds::play(QStringLiteral("incoming-file-transfer"));
  // The notice and the sound are already done for a conference file, unlike a conference message
  // with pop-ups on; the return skips opening the chat.
  if (from.contains(getConferenceSuffix())) {
    NoticePresenter::current()->addInfoWidget(text, tr("Conference"), from, fileInfo.time.time());
    return;
  }
  CommunicationWindow* window = communicationWindow(true);
  if (floatingMsgEnabled() &&
      option("options.ui.notifications.passive-popups.incoming-file-transfer")) {
    if (!window) return;
    NoticePresenter::current()->addInfoWidget(text, fileInfo.extraText2, from, fileInfo.time.time());
  }
  if (window && autoOpenFileEnabled(from)) window->openChat(from);
}

void NotificationController::notificateAboutStatus(gui::ContactInfo& contact) {
  // All three must allow it: a signed-in status, the quiet time being over, and pop-ups in
  // general; the option for the kind of change comes after.
  if (rosterStatus() == 0 || !status_notification_ || !floatingMsgEnabled()) return;
  const int s = contact.status;
  // Statuses 1 and 0 have options of their own; any other value, 3 for instance, falls under
  // "other-changes".
  const char* key = s == 1   ? "options.ui.notifications.passive-popups.status.online"
                    : s == 0 ? "options.ui.notifications.passive-popups.status.offline"
                             : "options.ui.notifications.passive-popups.status.other-changes";
  if (!option(key)) return;
  const QString text = tr("%1 set status to %2")
                           .arg(contact.name, ImageController::instance()->statusToString(gui::AccountStatus(s)));
  qDebug().noquote() << "MESSAGE = " + text;
  NoticePresenter::current()->addInfoWidget(text, QString(), QString(), QTime::currentTime());
}

// Only writes to the log; it adds no notice, pop-up or sound.
void NotificationController::notificateAboutSubscription(const QString& jid, const QString& type) {
  if (type == QLatin1String("subscribe"))
    qDebug().noquote() << "GUI: ask subscription from " + jid;
  else if (type == QLatin1String("subscribed"))
    qDebug().noquote() << "GUI: success subscription from " + jid;
  else if (type == QLatin1String("unsubscribe"))
    qDebug().noquote() << "GUI:  unsubscribed " + jid;
  else
    qDebug() << "GUI: unknown subscribe type";
}

void NotificationController::notificateAboutCall(const QString& jid) { addNotification(new NotificationCall(jid)); }

void NotificationController::notificateAboutConference(const QString& jid) {
  addNotification(new NotificationConference(jid));
}

void NotificationController::setStatusNotification(bool on) { status_notification_ = on; }

// Starts the quiet time only when the status crosses between zero and non-zero: 0 to 1 starts it,
// 1 to 2 does not, 2 to 0 starts it again. A crossing during the quiet time makes the 7 s begin
// anew.
void NotificationController::startStatusTimer() {
  const int status = rosterStatus();
  if (!g_signed_in && status != 0) {
    status_notification_ = false;
    status_timer_.start();
    g_signed_in = true;
  } else if (g_signed_in && status == 0) {
    status_notification_ = false;
    status_timer_.start();
    g_signed_in = false;
  }
}

void NotificationController::statusTimeout() { status_notification_ = true; }

bool NotificationController::ownMessage(const gui::ChatMessageInfo& message) const {
  const QString account = bare(MetaInformation::instance()->getAccount());
  // The empty test matters while no account is known, as a message without a sender would
  // otherwise compare equal and pass for one's own.
  return !account.isEmpty() && bare(message.from) == account;
}

bool NotificationController::ignoredSender(const gui::ChatMessageInfo& message,
                                           const QString& from) const {
  if (!option("options.messages.ignore-non-roster-contacts")) return false;
  // System messages, conferences and one's own messages are let through before the list is asked.
  if (message.from == kSystemMessage || from.contains(getConferenceSuffix()) || ownMessage(message))
    return false;
  // The list itself decides, with or without its window; it may also hold
  // records of senders that are not in it.
  RosterModel* list = RosterModel::instance();
  const QString jid = from.section(QLatin1Char('/'), 0, 0);
  // Tries the address as given and then in lower case, as the list may hold either spelling; a
  // record that fails the test below does not end the search.
  for (const QString& key : {jid, jid.toLower()}) {
    if (!list->containJid(key)) continue;
    const gui::ContactInfo contact = list->getContactInfo(key);
    if (contact.inList && contact.itemState != 3) return false;
  }
  return true;
}

// A message in the chat the user looks at, and one the user sent; the others
// sound with their notice.
void NotificationController::messageArrived(const QString& jid,
                                            const gui::ChatMessageInfo& message) {
  // The whole text must equal the signal's bytes; a longer message that merely contains them goes
  // on. Own messages are filtered here as well, so neither kind plays "outgoing-chat".
  if (message.text.isEmpty() || message.text.toUtf8() == QByteArray(kWhiteboardSignal)) return;
  if (ownMessage(message)) {
    event_sounds::play(QStringLiteral("outgoing-chat"));
    return;
  }
  CommunicationWindow* window = communicationWindow(false);
  if (!window) return;
  for (Communications::Type type :
       {Communications::TypeConference, Communications::TypeP2PCall, Communications::TypeChat}) {
    if (window->isCommunicationWithOpenChat(
            window->communications()->getCommunication(type, jid))) {
      event_sounds::play(QStringLiteral("chat-message"));
      // Stops at the first open match, so one message sounds once even if several kinds of
      // communication exist for the address.
      return;
    }
  }
}

void NotificationController::fileReported(const gui::FileSharingInfo& file) {
  // A size of zero or less is refused first, or an empty report with done at 0 would count as
  // complete. With size 1000, done 999 is passed over, 1000 plays the sound, and later reports of
  // the same id are stopped by the set.
  if (file.size <= 0 || file.done < file.size || files_completed_.contains(file.id)) return;
  files_completed_.insert(file.id);
  event_sounds::play(QStringLiteral("completed-file-transfer"));
}

void NotificationController::rosterArrived(const gui::RosterStruct& roster) {
  // A full list replaces the known statuses silently and becomes the baseline that rosterUpdated
  // compares with.
  contact_status_.clear();
  for (const gui::ContactInfo& c : roster) contact_status_.insert(bare(c.jid), c.status);
}

// A contact's status change: its pop-up, and its sound unless quiet while
// signing in or out (the status timer) or offline.
void NotificationController::rosterUpdated(const gui::RosterStruct& changed) {
  const bool sound = status_notification_ && rosterStatus() != 0;
  for (const gui::ContactInfo& c : changed) {
    const QString jid = bare(c.jid);
    const auto known = contact_status_.constFind(jid);
    // -1 marks a contact with no known status, whose first report is only recorded. The value is
    // copied out now because the insert below may invalidate the iterator.
    const int before = known == contact_status_.constEnd() ? -1 : known.value();
    // Stored before the checks, so that a contact skipped below still has its baseline for the
    // next change.
    contact_status_.insert(jid, c.status);
    if (before < 0 || before == c.status || jid == bare(MetaInformation::instance()->getAccount()))
      continue;
    // A copy, because notificateAboutStatus takes a non-const reference and the list is const.
    gui::ContactInfo contact = c;
    notificateAboutStatus(contact);
    if (!sound) continue;
    // Only crossings of zero sound: 0 to 3 plays "contact-online", 3 to 0 plays "contact-offline",
    // and 1 to 3 can bring a pop-up but stays silent.
    if (before == 0 && c.status != 0)
      event_sounds::play(QStringLiteral("contact-online"));
    else if (before != 0 && c.status == 0)
      event_sounds::play(QStringLiteral("contact-offline"));
  }
}
