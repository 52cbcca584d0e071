/*
 * Runs the contact list window: it builds a QML view with its menus and turns menu actions, hot
 * keys and calls from the scene into requests to the agent. Methods such as setStatus or remove
 * only ask; the results come back through the signals connected in the constructor, to handlers
 * such as notifyStatusChanged and updateRoster. The first contact list, handled by notifyRoster,
 * is what lets show() work. Contact slots take their contact from the sending action or from the
 * selection kept in RosterModel. Several ways to start a call share askEndCall, which first asks
 * about a call already running.
 */
#include "client/contacts/roster_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QTime>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/actions/hot_keys.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/login_window.h"
#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/question_presenter.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/create_group_window.h"
#include "client/contacts/dialer_model.h"
#include "client/contacts/invited_users_model.h"
#include "client/contacts/menu_item_object.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/search_contact_window.h"
#include "client/skin/image_controller.h"

namespace {

constexpr int kNormalWidth = 350;
constexpr int kNormalHeight = 700;
// Appended to texts such as "Cannot call", hence the full stop and space at its start. It is
// passed through tr() at each use and not here, because no translation is loaded yet when
// constants are set up.
const char kNotConnected[] = ". Parlavo Desk is not connected to the server at the moment";
// The same text as the fallback group in roster_model.cpp. addContact puts new contacts there, so
// the two must stay equal.
const QString kGeneral = QStringLiteral("General");

std::function<bool(const QUrl&)> g_opener;

Action* action(const char* id) { return AgentActions::instance()->getAction(QLatin1String(id)); }

}  // namespace

RosterWindow::RosterWindow() : model_(RosterModel::instance()), dialer_(new DialerModel(this)) {
  MetaInformation::instance();
  createView();

  // The application object shows the right window; a bare application has no such slot.
  if (qApp->metaObject()->indexOfSlot("slotShowUp()") >= 0) {
    connect(action("restoreActID"), SIGNAL(triggered()), qApp, SLOT(slotShowUp()));
    connect(SystemTrayControl::instance(), SIGNAL(trayIconDoubleClicked()), qApp, SLOT(slotShowUp()));
  }
  connect(action("rosterOnTopID"), &QAction::triggered, this, &RosterWindow::alwaysOnTopChanged);
  // The conference row's menu names its conference in the action's data.
  if (Action* remove = action("removeConfID"))
    connect(remove, &QAction::triggered, this, [this, remove] { removeConference(remove->data().toString()); });
  // The data is read when the action fires, so the conference is the one the menu named last and
  // not one fixed at connection time.
  if (Action* enter = action("enterConfID"))
    connect(enter, &QAction::triggered, this, [this, enter] { startConference(enter->data().toString()); });
  if (Action* info = action("infoConfID"))
    connect(info, &QAction::triggered, this, [this, info] { showConferenceScheduled(info->data().toString()); });
  if (Action* a = action("showEnterToConfID")) connect(a, &QAction::triggered, this, &RosterWindow::showInputDialog);
  // startConferenceById reads the number and the password from properties of its sender, which is
  // this action here.
  if (Action* a = action("startConfID")) connect(a, &QAction::triggered, this, &RosterWindow::startConferenceById);
  if (Action* a = action("instantConfID"))
    connect(a, &QAction::triggered, this, &RosterWindow::startInstantConference);
  // The agent has to be loaded before the window is made, since its pointer is used from here on
  // without a test.
  AgentApi* agent = agentApi();
  // Connected before the request below, so that the answer is not missed; onOptionChanged takes it
  // under the same key.
  connect(agent, &AgentApi::optionChanged, this,
          [this](const QString& key, const QVariant& value) { onOptionChanged(key, value); });
  // The status text chosen before the last exit.
  agent->requestOption(QStringLiteral("agent.status.text"));
  AgentProxyOptions* proxyOptions = AgentProxyOptions::instance();
  connect(proxyOptions, &AgentProxyOptions::showOfflineContactsChanged, this,
          &RosterWindow::showOfflineContactsChanged);
  connect(proxyOptions, &AgentProxyOptions::showContactsGroupChanged, this,
          &RosterWindow::showContactsGroupChanged);
  connect(ContactSignals::instance(), &ContactSignals::notificationCountChanged, this,
          &RosterWindow::notificationCountChanged);
  connect(MetaInformation::instance(), &MetaInformation::userInfoChanged, this,
          &RosterWindow::userInfoChanged);
  // Changes to single contacts come this way, while the complete list comes through notifyRoster,
  // connected next.
  connect(agent, &AgentApi::notifyUpdateRoster, this,
          [this](const QString& a, const gui::RosterStruct& r) { updateRoster(a, r); });
  connect(agent, &AgentApi::notifyRoster, this, &RosterWindow::notifyRoster);
  // A request waits for the user unless the agent allows requests by itself.
  connect(agent, &AgentApi::notifySubscription, this, [this](const QString& jid, const QString& type) {
    // Other types, an empty jid and a jid that is already waiting are dropped, so each request is
    // listed once. subscribe and unsubscribe take the entry out again.
    if (type != QLatin1String("subscribe") || jid.isEmpty() || subscription_requests_.contains(jid)) return;
    if (AgentOptions::instance()->getOption("options.subscriptions.automatically-allow-authorization").toBool())
      return;
    subscription_requests_ << jid;
    emit subscriptionRequestsChanged();
  });
  connect(agent, &AgentApi::notifyCallHistoryList, this, [](const gui::CallInfoList& calls) {
    ContactCommunications::current()->setCallHistory(calls);
  });
  connect(agent, &AgentApi::notifyCallHistory, this, [](const gui::CallInfo& call) {
    ContactCommunications::current()->addCallHistory(call);
  });
  connect(agent, &AgentApi::notifyStatusChanged, this,
          [this](const QString& a, gui::AccountStatus s) { notifyStatusChanged(a, s); });
  // Entering by number waits for the agent's answer, whoever shows it.
  connect(agent, &AgentApi::notifyConferenceStarted, this, [this] {
    if (view_) view_->setWaiting(false);
  });
}

RosterWindow::~RosterWindow() {
  // The scene's items go first, while the models and this window they read
  // still exist. The view stops reporting to this window before it goes.
  if (view_) {
    view_->removeEventFilter(this);
    view_->setSource(QUrl());
  }
  delete view_;
  delete create_group_;
  if (another_call_) another_call_->deleteLater();
}

// Builds the view again if it has been destroyed in the meantime. Code that needs a view calls
// this or view(); code that merely adjusts an existing one tests view_ instead.
QWindow* RosterWindow::getWidget() {
  if (view_.isNull()) createView();
  return view_;
}

BaseDeclarativeView* RosterWindow::view() {
  getWidget();
  return view_;
}

// Can run more than once, whenever getWidget finds no view. The hot keys, menus and group window
// are therefore kept in members and reused, while the event filter, image provider and context
// properties have to be set up again for each view.
void RosterWindow::createView() {
  auto* v = new BaseDeclarativeView;
  view_ = v;
  v->installEventFilter(this);
  if (!hot_keys_)
    hot_keys_ = new WindowHotKeys({QStringLiteral("options.hotkeys.roster.rename-contact"),
                                   QStringLiteral("options.hotkeys.roster.send-msg-selected-contact"),
                                   QStringLiteral("options.hotkeys.roster.accept-incoming-msg"),
                                   QStringLiteral("options.hotkeys.roster.delete-selected-contact")},
                                  this, this);
  hot_keys_->watch(v);
  v->setResizeFlag(true);
  connect(v, &BaseDeclarativeView::languageChanged, this, &RosterWindow::onLanguageChanged);
  connect(v, SIGNAL(languageChanged()), SystemTrayControl::instance(), SLOT(onLanguageChanged()));
  // The signal reports only later changes of language, so the first title is set by a direct call.
  onLanguageChanged();
  // The engine takes ownership of the provider. The name has to match the one getAvatarProvider
  // looks up.
  v->engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  connect(v, &BaseDeclarativeView::isShown, this, &RosterWindow::onBaseWidgetShown);
  connect(v, &BaseDeclarativeView::focusIn, this, &RosterWindow::focusChanged);
  connect(v, &BaseDeclarativeView::focusOut, this, &RosterWindow::focusChanged);
  // The hints leave out the close button. A close request that comes another way is turned into
  // minimizing by eventFilter.
  v->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  v->setMinimumSize(kNormalWidth, kNormalHeight);
  v->setGeometry(getBottomRightRect(380, kNormalHeight));
  v->setResizeMode(QQuickView::SizeRootObjectToView);
  buildMenus();

  // The context properties are set before setSource, so that the scene's bindings find them while
  // it loads. The names and the account start empty and are filled in by notifyRoster.
  QQmlContext* context = v->rootContext();
  context->setContextProperty("rosterModel", model_);
  context->setContextProperty("conferenceListModel",
                               QVariant::fromValue(ContactConferences::current()->listModel()));
  context->setContextProperty("dialerModel", dialer_);
  context->setContextProperty(
      "callsHistoryListModel",
      QVariant::fromValue(ContactCommunications::current()->callHistoryModel()));
  context->setContextProperty("rosterWindow", this);
  context->setContextProperty("nick", QString());
  context->setContextProperty("full_name", QString());
  context->setContextProperty("full_account", QString());
  context->setContextProperty("money", 0.0);
  context->setContextProperty(
      "aboutWindow",
      QVariant::fromValue<QObject*>(WindowsController::instance()->window(WindowsController::About)));
  // This call creates the window if needed, so it has to stay ahead of the next line, which uses
  // create_group_ directly.
  context->setContextProperty("createGroupWindow", getCreateGroupWindow());
  context->setContextProperty("invitedUsersModel", create_group_->invitedUsersModel());
  context->setContextProperty("rosterModel", model_);
  v->setSource(QUrl(getResourceUrl("/contacts/roster.qml")));
  // A new view does not know the option yet, so the stored flag is applied here; later changes
  // arrive in onOptionChanged.
  v->setAlwaysOnTop(AgentProxyOptions::instance()->getAlwaysOnTopFlag());
}

void RosterWindow::buildMenus() {
  struct Link {
    const char* id;
    void (RosterWindow::*slot)();
  };
  const Link links[] = {
      {"addContactID", &RosterWindow::addContact},   {"openChatID", &RosterWindow::chat},
      {"callID", &RosterWindow::call},               {"videoCallID", &RosterWindow::videoCall},
      {"sendSmsID", &RosterWindow::sendSMS},         {"sendFileID", &RosterWindow::sendFile},
      {"historyID", &RosterWindow::history},         {"renameID", &RosterWindow::rename},
      {"addToGroupID", &RosterWindow::addToGroup},   {"removeFromGroupID", &RosterWindow::removeFromGroup},
      {"addToIngnoreID", &RosterWindow::addToIgnoreList}, {"removeUserID", &RosterWindow::remove},
      {"showOfflineContactsID", &RosterWindow::showOfflineContacts},
      {"showContactsGroupID", &RosterWindow::showContactsGroup},
      {"onlineID", &RosterWindow::setOnlineStatus},  {"invisibleID", &RosterWindow::setInvisibleStatus},
      {"dndID", &RosterWindow::setDNDStatus},        {"awayID", &RosterWindow::setAwayStatus},
      {"busyID", &RosterWindow::setBusyStatus},      {"offlineID", &RosterWindow::setOfflineStatus},
  };
  // The disconnect below drops every connection from the action's triggered signal to this window.
  // An action listed in the table must therefore not be connected in the constructor too, or that
  // connection would be lost when the view is rebuilt.
  for (const Link& l : links) {
    if (Action* a = action(l.id)) {
      // Rebuilt views connect again; one connection per action is kept.
      disconnect(a, &QAction::triggered, this, nullptr);
      connect(a, &QAction::triggered, this, l.slot);
    }
  }
  // The menus are made on the first run only; the calls at the end register the same menus with
  // each new view.
  if (!menu_agent_) {
    // Ids that have no action are skipped, so the menu simply lacks that entry.
    auto add = [](QMenu* m, std::initializer_list<const char*> ids) {
      for (const char* id : ids)
        if (Action* a = action(id)) m->addAction(a);
    };
    menu_agent_ = new QMenu(tr("Main menu"));
    add(menu_agent_, {"rosterOnTopID", "myProfileID", "settingsID", "showEnterToConfID", "aboutID",
                      "signOutID", "exitProgramID"});
    menu_contact_ = new QMenu(tr("Contact list"));
    add(menu_contact_, {"openChatID", "callID", "videoCallID", "sendSmsID", "sendFileID", "historyID",
                        "renameID"});
    menu_move_ = menu_contact_->addMenu(tr("Move to group"));
    menu_remove_ = menu_contact_->addMenu(tr("Remove from group"));
    add(menu_contact_, {"addToIngnoreID", "removeUserID"});
    menu_settings_ = new QMenu(tr("Contact list settings"));
    add(menu_settings_, {"showOfflineContactsID"});
    menu_status_ = new QMenu(tr("Status"));
    add(menu_status_, {"onlineID", "invisibleID", "awayID", "busyID", "offlineID"});
    for (QMenu* m : {menu_agent_, menu_contact_, menu_settings_, menu_status_}) m->setParent(nullptr);
  }
  view_->addMenu("Agent", menu_agent_);
  view_->addMenu("ContactList", menu_contact_);
  view_->addMenu("ContactListSettings", menu_settings_);
  view_->addMenu("Status", menu_status_);
}

void RosterWindow::onLanguageChanged() {
  if (view_) view_->setWindowTitle(tr("Contact list") + QStringLiteral(" - Parlavo Desk"));
}

void RosterWindow::onBaseWidgetShown() {
  qDebug() << "GUI::Roster window is about to shown";
  qDebug() << "Height = " << (view_ ? view_->height() : 0);
  SystemTrayControl::instance()->showRosterMenu();
}

QString RosterWindow::signedInAccount() const { return MetaInformation::instance()->getAccount(); }

void RosterWindow::notice(const QString& text) {
  NoticePresenter::current()->addInfoWidget(text, QString(), QString(), QTime::currentTime());
}

// Null when the running slot was called directly or was set off by something other than an action.
// Several slots then fall back on the selected contact, while others, such as call and addContact,
// do nothing.
QAction* RosterWindow::senderAction() const { return qobject_cast<QAction*>(sender()); }

void RosterWindow::show() {
  // Requests to show the window are ignored until notifyRoster has received the first contact
  // list.
  if (!signed_in_) return;
  if (BaseDeclarativeView* v = view()) v->showActivate();
}

bool RosterWindow::containsJid(const QString& jid) const { return model_->containJid(jid); }

QObject* RosterWindow::getActionType(const QString& name) const {
  return AgentActions::instance()->getAction(name);
}

QString RosterWindow::selectedContact() const { return model_->selectedContact(); }
void RosterWindow::setSelectedContact(const QString& jid) { model_->setSelectedContact(jid); }
void RosterWindow::getRoster() { agentApi()->requestRoster(); }

QVariant RosterWindow::account() const { return signedInAccount(); }

void RosterWindow::rosterHide() {
  if (view_) view_->showMinimized();
}

void RosterWindow::activateFirstNotification() { ContactNotifications::current()->activateFirst(); }

int RosterWindow::getNotificationCount() const { return ContactNotifications::current()->rosterCount(); }

QString RosterWindow::getStatusUrl() const {
  return ImageController::instance()->statusToString(gui::AccountStatus(status_));
}

// The option counts transparency in percent, while the result is opacity: 30 gives 1.0 - 0.3 =
// 0.7. Values below 20 count as fully opaque.
double RosterWindow::getOpacityOption() const {
  if (opacity_ < 20) return 1.0;
  if (opacity_ >= 90) return 0.1;
  return 1.0 - opacity_ / 100.0;
}

// Transparency applies only while the window is not the active one, so the answer changes with
// focus; focusChanged tells the scene to read it again.
bool RosterWindow::getUseOpacityOption() const {
  return use_opacity_ && !(view_ && view_->isActiveWindow());
}

void RosterWindow::triggerAction(QString name, QVariant value) {
  Action* a = AgentActions::instance()->getAction(name);
  if (!a) return;
  // Set before the trigger, because directly connected slots run inside trigger() and could not
  // read it otherwise.
  a->setInfo(value);
  a->trigger();
}

// ---- first contact list, own status ---------------------------------------

void RosterWindow::notifyRoster(QString account, gui::RosterStruct roster) {
  // From here on show() works. The steps below go from the account to the rows, then the user's
  // own details and finally the scene, which reads those details from the context.
  signed_in_ = true;
  MetaInformation* meta = MetaInformation::instance();
  // Known before the rows are made, so the own account never becomes a row.
  meta->setAccount(account);
  model_->setModel(account, roster);
  for (const gui::ContactInfo& c : roster) {
    if (c.jid != account) continue;
    // The list may contain the own account. Its name and picture only fill fields that are still
    // empty, so details already known are kept.
    gui::UserInfo info = meta->getUserInfo();
    if (info.fullName.isEmpty()) info.fullName = c.name;
    if (info.nick.isEmpty()) info.nick = c.name;
    if (info.photo.isEmpty()) info.photo = c.avatar;
    meta->setUserInfo(info);
  }
  meta->setAccount(account);
  if (Action* a = action("myProfileID")) a->setData(account);
  // view() builds the view again if it is gone, so view_ can be used further down without a test.
  QQmlContext* context = view()->rootContext();
  context->setContextProperty("nick", meta->getNickName());
  context->setContextProperty("full_name", meta->getFullName());
  context->setContextProperty("full_account", account);
  context->setContextProperty("money", 0.0);
  AgentApi* agent = agentApi();
  agent->requestConferenceList();
  // The delayed calls hold this guarded pointer, so they do nothing if the view is destroyed
  // before the timer fires.
  QPointer<BaseDeclarativeView> v = view_;
  if (AgentOptions::instance()->getOption("options.contactlist.hide-on-start").toBool()) {
    QTimer::singleShot(show_delay_ms_, this, [v] {
      if (v) v->showMinimized();
    });
  } else {
    view_->setGeometry(getBottomRightRect(kNormalWidth, kNormalHeight));
    QTimer::singleShot(show_delay_ms_, this, [v] {
      if (v) v->showActivate();
    });
  }
  // The history arrives later through notifyCallHistoryList, so nothing here waits for it.
  agent->requestCallHistory();
  agent->requestUserInfo(account);
  agent->checkForUpdates();
}

void RosterWindow::updateRoster(QString account, gui::RosterStruct rosterUpdates) {
  model_->updateModel(account, rosterUpdates);
}

// Only asks for the new status. status_ keeps its old value until notifyStatusChanged brings the
// answer, which also ends the waiting state started here. Asking for the current status does
// nothing.
void RosterWindow::setStatus(int status) {
  if (status == status_) return;
  ContactCommunications* comms = ContactCommunications::current();
  // Status 0 means signing out. During a call or conference it is refused with a notice, and
  // neither the agent nor status_ is touched.
  if (status == 0 && comms->hasCall()) {
    notice(comms->hasConference()
               ? tr("Parlavo Desk cannot logout now. Please, exit conference and try again")
               : tr("Parlavo Desk cannot logout now. Please, stop call and try again"));
    return;
  }
  if (view_) view_->setWaiting(true);
  agentApi()->setStatus(lastLogin(), gui::AccountStatus(status), status_text_);
  if (status == 0) ContactNotifications::current()->setStatusNotification(false);
}

QString RosterWindow::lastLogin() const {
  if (auto* w = qobject_cast<LoginWindow*>(WindowsController::instance()->getWindow(WindowsController::Login)))
    return w->lastLogin();
  return QString();
}

// Surrounding blanks do not count, so " busy " after "busy" changes nothing. While status_ is 0
// the text is only stored, and the next setStatus sends it along.
void RosterWindow::setStatusText(QString text) {
  text = text.trimmed();
  if (text == status_text_) return;
  status_text_ = text;
  emit statusTextChanged();
  if (status_ != 0) agentApi()->setStatus(lastLogin(), gui::AccountStatus(status_), status_text_);
}

void RosterWindow::notifyStatusChanged(QString, gui::AccountStatus status) {
  SystemTrayControl::instance()->setIconByStatus(status);
  if (view_) view_->setWaiting(false);
  status_ = status;
  emit statusChanged();
  // The own account has no row, so its status does not pass through updateModel. This record hands
  // it to the same updateCommunications call that the contacts' records get.
  gui::ContactInfo self;
  self.jid = signedInAccount();
  self.name = MetaInformation::instance()->getFullName();
  self.status = status;
  ContactCommunications::current()->updateCommunications(self);
}

// ---- calls -------------------------------------------------------------------

void RosterWindow::askEndCall(std::function<void()> go) {
  // An earlier question is discarded for the new one, so that the user is left with only the
  // latest request to answer.
  if (another_call_) another_call_->deleteLater();
  another_call_ = QuestionPresenter::current()->askLater(
      1, tr("Another call is active at the moment. Do you want to end it?"), [go](int answer) {
        // The answer comes after the caller has returned, so go must hold copies of what it needs.
        // Any answer other than acceptance drops it and leaves the call running.
        if (answer != QuestionPresenter::Accepted) return;
        ContactCommunications* comms = ContactCommunications::current();
        // The call may have ended by itself while the question was open, so it is looked up again
        // before closing.
        if (comms->hasCall()) comms->closeCall();
        go();
      });
}

// Any mode other than "conference", an empty one included, makes a plain call.
void RosterWindow::callOrConference(const QString& jid, const QString& mode) {
  if (mode == QLatin1String("conference"))
    Proxy::instance()->notify_conference(signedInAccount(), jid);
  else
    Proxy::instance()->notify_call(signedInAccount(), jid);
}

// The first case that fits decides. A pending notification of the contact is opened; a running
// conference takes the contact in; a call with this same contact is brought to the front; any
// other call leads to the question whether to end it. Only with no call does the big button's mode
// apply at once.
void RosterWindow::contactDoubleClicked(QString jid) {
  model_->setSelectedContact(jid);
  ContactNotifications* notes = ContactNotifications::current();
  if (notes->jidStatus(jid) != 0) {
    notes->activate(jid);
    return;
  }
  ContactCommunications* comms = ContactCommunications::current();
  if (comms->hasCall()) {
    if (comms->isConferenceRunning()) {
      comms->addUserToCurrentConference(jid);
      return;
    }
    if (comms->callJid() == jid) {
      comms->showActivate();
      return;
    }
    // Copied now, because ending the call sets off updateBigButton, which can change big_button_
    // before the new call starts. The user gets the mode that was shown at the double click.
    const QString mode = big_button_;
    askEndCall([this, jid, mode] { callOrConference(jid, mode); });
    return;
  }
  callOrConference(jid, big_button_);
}

// Runs go at once, later or not at all. It is dropped with a notice when offline, and also when
// the call already runs with this jid, whose window is shown instead. With another call active it
// waits for the answer in askEndCall, so it must capture by value.
void RosterWindow::whenReadyToCall(const QString& jid, std::function<void()> go) {
  if (status_ == 0) {
    notice(tr("Cannot call") + tr(kNotConnected));
    return;
  }
  ContactCommunications* comms = ContactCommunications::current();
  if (!comms->hasCall()) {
    go();
    return;
  }
  if (comms->callJid() == jid) {
    comms->showActivate();
    return;
  }
  askEndCall(std::move(go));
}

void RosterWindow::startCall(const QString& jid) {
  whenReadyToCall(jid, [this, jid] {
    // The agent is looked up when the call really starts, which can be some time after startCall
    // returned.
    if (AgentApi* agent = agentApi())
      agent->startCall(signedInAccount(), createContactInfo(jid, gui::ContactXmpp));
  });
}

void RosterWindow::answerCall(const QString& jid) {
  whenReadyToCall(jid, [jid] {
    if (AgentApi* agent = agentApi()) agent->answerCall(jid, 3);
  });
}

void RosterWindow::createConference(const QString& jid) {
  if (status_ == 0) {
    notice(tr("Cannot create conference") + tr(kNotConnected));
    return;
  }
  qDebug().noquote() << "GUI: instant conference with" << jid;
  ContactConferences::current()->createInstant(signedInAccount(), jid);
}

void RosterWindow::startInstantConference() {
  // The action's data is either a list whose first entry is the jid, or the jid itself as a
  // string. It becomes the selection; if it is empty, no conference starts.
  if (QAction* a = senderAction()) {
    const QVariantList list = a->data().toList();
    model_->setSelectedContact(!list.isEmpty() ? list.first().toString() : a->data().toString());
  }
  const QString jid = model_->selectedContact();
  if (!jid.isEmpty()) Proxy::instance()->notify_conference(signedInAccount(), jid);
}

void RosterWindow::showInputDialog() { ContactConferences::current()->showJoinDialog(); }

void RosterWindow::startConferenceById() {
  // When called directly there is no sender, so the properties are read from the startConfID
  // action.
  QObject* from = sender();
  if (!from) from = action("startConfID");
  if (!from) return;
  const QString id = from->property("id").toString();
  const QString pass = from->property("pass").toString();
  AgentOptions* options = AgentOptions::instance();
  // The full address is the number, the suffix option, an at sign and the domain option. With the
  // number 1234 and a suffix of "-room", the part before the sign is "1234-room".
  const QString jid = id + options->getOption(QStringLiteral("options.conference.jid_suffix")).toString() +
                      QLatin1Char('@') + options->getOption(QStringLiteral("connection.domain")).toString();
  qDebug().noquote() << "GUI: start conference by number" << jid;
  ContactConferences* conferences = ContactConferences::current();
  if (conferences->holds(jid)) {
    // The password is stored first, because startConference takes the whole conference record from
    // the list.
    conferences->setPassword(jid, pass);
    startConference(jid);
    return;
  }
  ContactCommunications* comms = ContactCommunications::current();
  if (!comms->hasCall()) {
    startConferenceWithPassword(jid, pass);
    return;
  }
  // The user is already in this conference, so the window is shown and the password is not used.
  if (comms->callJid() == jid) {
    if (view_) view_->showActivate();
    return;
  }
  askEndCall([this, jid, pass] { startConferenceWithPassword(jid, pass); });
}

void RosterWindow::startConferenceWithPassword(const QString& jid, const QString& password) {
  gui::ConferenceInfo info;
  info.jid = jid;
  // The jid goes into the encoding as well, so the password has to be encoded with the same jid
  // that is sent in info.
  info.password = encodePassword(password, jid);
  ContactConferences::current()->entering(jid);
  // The waiting state ends when the agent reports notifyConferenceStarted, connected in the
  // constructor.
  if (view_) view_->setWaiting(true);
  if (AgentApi* agent = agentApi()) agent->startConference(signedInAccount(), info);
}

void RosterWindow::addUsersToConference(QStringList& jids) {
  ContactConferences::current()->addToPlanning(jids);
}

QObject* RosterWindow::getConferencePlanning() { return ContactConferences::current()->planning(); }

// Tells the user itself when it refuses, so callers only need to test the result.
bool RosterWindow::mayCreateConference() {
  if (status_ == 0) {
    notice(tr("Cannot create conference") + tr(kNotConnected));
    return false;
  }
  qDebug() << "GUI: Roster Window create conference";
  return true;
}

void RosterWindow::showConferencePlanningWindow() {
  if (mayCreateConference()) ContactConferences::current()->showPlanning();
}

void RosterWindow::showConferenceAppointmentWindow() {
  if (mayCreateConference()) ContactConferences::showAppointment();
}

void RosterWindow::removeConfPlanning() { ContactConferences::current()->removePlanning(); }

void RosterWindow::startConference(QString confJid) {
  if (status_ == 0) {
    notice(tr("Cannot start conference") + tr(kNotConnected));
    return;
  }
  ContactConferences* conferences = ContactConferences::current();
  // A jid that the list does not hold is ignored without a notice. startConferenceById enters such
  // conferences by another way, through startConferenceWithPassword.
  if (!conferences->holds(confJid)) return;
  conferences->setReminded(confJid);
  conferences->entering(confJid);
  qDebug().noquote() << "GUI: start conference" << confJid;
  ContactCommunications* comms = ContactCommunications::current();
  if (!comms->hasCall()) {
    comms->startConference(signedInAccount(), conferences->info(confJid));
    return;
  }
  if (comms->callJid() == confJid) {
    comms->showActivate();
    return;
  }
  // The list may have let it go while the question was open.
  askEndCall([this, confJid] {
    ContactConferences* conferences = ContactConferences::current();
    if (conferences->holds(confJid))
      ContactCommunications::current()->startConference(signedInAccount(), conferences->info(confJid));
  });
}

void RosterWindow::removeConference(QString confJid) {
  ContactConferences* conferences = ContactConferences::current();
  if (!conferences->holds(confJid)) return;
  ContactCommunications* comms = ContactCommunications::current();
  // The running conference is always asked about, with no way to stop asking.
  const bool running = comms->hasCall() && comms->callJid() == confJid;
  const QString key = QStringLiteral("options.ui.remove-conference.auto-popup");
  // The option means that the question is skipped, so an unset option reads as false and the user
  // is asked. For a running conference both the check box text and the key are left empty, so that
  // this answer cannot switch the question off.
  if (running || !AgentOptions::instance()->getOption(key).toBool()) {
    const int answer = QuestionPresenter::current()->ask(1, tr("Sure you want to remove conference?"), QString(),
                                                         running ? QString() : tr("Do not ask me again"),
                                                         running ? QString() : key);
    if (answer != QuestionPresenter::Accepted) return;
  }
  // Its tab goes before the conference does.
  if (conferences->holds(confJid)) {
    // Looked up afresh and not taken from running, because the call can start or end while the
    // question is open.
    if (comms->hasCall() && comms->callJid() == confJid) comms->closeCall();
    conferences->remove(confJid);
  }
  qDebug().noquote() << "GUI: remove conference" << confJid;
  // Sent even if the list lost the conference while the question was open; only the steps on this
  // side depend on holds().
  if (AgentApi* agent = agentApi()) agent->removeConference(signedInAccount(), confJid);
}
void RosterWindow::showConferenceScheduled(QString jid) {
  ContactConferences* conferences = ContactConferences::current();
  if (!conferences->holds(jid)) return;
  conferences->setReminded(jid);
  conferences->showScheduled(jid);
}

// Works only for a sending action and never falls back on the selection. The status is tested
// before the jid, so an offline user gets the notice even if the action names nobody.
void RosterWindow::call() {
  QAction* a = senderAction();
  if (!a) return;
  if (status_ == 0) {
    notice(tr("Cannot call") + tr(kNotConnected));
    return;
  }
  // As in startInstantConference, the jid is the first entry of a list or the plain string.
  const QVariant data = a->data();
  const QVariantList list = data.toList();
  const QString jid = !list.isEmpty() ? list.first().toString() : data.toString();
  if (!jid.isEmpty()) startCall(jid);
}

void RosterWindow::videoCall() {
  if (QAction* a = senderAction()) model_->setSelectedContact(a->data().toString());
  startCall(model_->selectedContact());
}

// ---- contact operations ------------------------------------------------------

void RosterWindow::chat() {
  qDebug() << "GUI: Roster Window open chat window";
  // An action's contact becomes the selection, even when its data is empty, and then no chat
  // opens. Without an action the present selection is used.
  if (QAction* a = senderAction()) model_->setSelectedContact(a->data().toString());
  const QString jid = model_->selectedContact();
  if (jid.isEmpty()) return;
  ContactCommunications::current()->openChat(signedInAccount(), model_->getContactInfo(jid));
}

void RosterWindow::openChat(QString account, QString jid) {
  // chat() takes no argument and works on the selection, so the contact is selected first.
  model_->setSelectedContact(jid);
  // Another account is only logged; chat() opens the conversation for the signed-in account in
  // either case.
  if (account != signedInAccount()) qDebug().noquote() << "Unexpected account - " + account;
  SystemTrayControl::instance()->stopIndication();
  chat();
}

void RosterWindow::sendFile() {
  if (QAction* a = senderAction()) model_->setSelectedContact(a->data().toString());
  if (status_ == 0) {
    notice(tr("Cannot send file") + tr(kNotConnected));
    return;
  }
  Proxy::instance()->sendFile(model_->selectedContact());
}

void RosterWindow::history() {
  qDebug() << "GUI: Roster Window open history window";
  if (QAction* a = senderAction()) model_->setSelectedContact(a->data().toString());
  ContactCommunications::current()->showHistory(model_->selectedContact());
}

void RosterWindow::rename() {
  // The input field belongs to the scene, which registers it through setNickTextInput; before that
  // there is nothing to show. This only opens the field, and the new name comes back through
  // updateNick.
  if (!nick_input_) return;
  nick_input_->setVisible(true);
  nick_input_->forceActiveFocus();
}

void RosterWindow::renameContact() {
  qDebug() << "GUI:: RENAME CONTACT";
  rename();
}

void RosterWindow::setNickTextInput(QQuickItem* textInput) { nick_input_ = textInput; }

void RosterWindow::updateNick(QVariant jid, QString nick) {
  qDebug().noquote() << "LAST JID = " + model_->selectedContact() + " JID = " + jid.toString();
  const QString address = jid.toString();
  if (address.isEmpty()) return;
  // A blank name, or one that equals the current name once trimmed, sends no request.
  const QString trimmed = nick.trimmed();
  if (trimmed.isEmpty() || trimmed == model_->getContactInfo(address).name) return;
  agentApi()->renameContact(address, nick);
}

void RosterWindow::addToGroup() {
  QAction* a = senderAction();
  // The text of the menu entry is the group's name. The placeholder is recognized by its
  // translated text, so it has to be the same string that getGroupsList uses.
  if (!a || a->text() == tr("No group")) return;
  model_->addJidToGroup(model_->selectedContact(), a->text());
}

void RosterWindow::removeFromGroup() {
  QAction* a = senderAction();
  if (!a) return;
  // The entry's text names the group to leave. The model moves the contact to General, and leaving
  // General does nothing.
  model_->removeJidFromGroup(model_->selectedContact(), a->text());
}

void RosterWindow::remove() {
  if (QAction* a = senderAction()) model_->setSelectedContact(a->data().toString());
  if (status_ == 0) {
    notice(tr("Cannot remove contact") + tr(kNotConnected));
    return;
  }
  const QString jid = model_->selectedContact();
  if (jid.isEmpty()) return;
  // Only a request: the row stays until updateRoster brings a record with itemState 3 for this
  // contact.
  agentApi()->removeContact(jid);
}

void RosterWindow::deleteSelectedContact() {
  qDebug() << "GUI:: REMOVE";
  remove();
}

void RosterWindow::addContact() {
  QAction* a = senderAction();
  if (!a) return;
  if (status_ == 0) {
    notice(tr("Cannot add contact") + tr(kNotConnected));
    return;
  }
  const QString jid = a->data().toString();
  if (jid.isEmpty()) return;
  // The contact starts in General and can be moved from there with addToGroup.
  agentApi()->addContact(jid, kGeneral);
}

void RosterWindow::searchContact() {
  auto* w = qobject_cast<SearchContactWindow*>(
      WindowsController::instance()->getWindow(WindowsController::SearchContact));
  if (!w) return;
  w->setAccount(signedInAccount());
  // view() is used and not view_, so a view is built if there is none.
  w->setContext(view());
}

QVariant RosterWindow::getGroupsList(QString jid) {
  QList<QObject*> items;
  for (const QString& g : model_->getGroupListForJid(jid))
    if (!g.isEmpty()) items << new MenuItemObject(g, QString());
  if (items.isEmpty()) items << new MenuItemObject(tr("No group"), QString());
  // The items have no parent and nothing here keeps them, so the script engine is made their owner
  // and frees them once the scene lets go. C++ code must not store these pointers.
  for (QObject* o : items) QQmlEngine::setObjectOwnership(o, QQmlEngine::JavaScriptOwnership);
  return QVariant::fromValue(items);
}

QVariant RosterWindow::getSelfGroupsList(QString jid) {
  QList<QObject*> items{new MenuItemObject(model_->getGroupForJid(jid), QString())};
  QQmlEngine::setObjectOwnership(items.first(), QQmlEngine::JavaScriptOwnership);
  return QVariant::fromValue(items);
}

void RosterWindow::subscribe(QString jid) {
  qDebug().noquote() << "GUI: Allow subscription for " + jid;
  // The agent gets the answer even if the jid is not in the waiting list. The signal goes out only
  // if an entry was really removed, so the scene is not refreshed for nothing.
  agentApi()->answerSubscription(jid, true);
  if (subscription_requests_.removeAll(jid)) emit subscriptionRequestsChanged();
}

void RosterWindow::unsubscribe(QString jid) {
  qDebug().noquote() << "GUI: Deny subscription for " + jid;
  agentApi()->answerSubscription(jid, false);
  if (subscription_requests_.removeAll(jid)) emit subscriptionRequestsChanged();
}

void RosterWindow::acceptIncomingMsg() {
  qDebug() << "GUI:: ACCEPT INCOMING MESSAGE";
  if (Action* a = action("acceptIncomingMsgID")) a->trigger();
}

void RosterWindow::sendMsgSelectedContact() {
  qDebug() << "GUI:: CHAT";
  chat();
}

// Works only as a slot, because the sender's option property tells which hot key was pressed. It
// carries the last part of a key given to WindowHotKeys in createView, such as "rename-contact".
void RosterWindow::shortcutActivated() {
  QObject* s = sender();
  if (!s) return;
  const QString option = s->property("option").toString();
  if (option == QLatin1String("accept-incoming-msg")) {
    acceptIncomingMsg();
    return;
  }
  // Accepting a message needs no contact and is dealt with above; the remaining keys act on the
  // selection and do nothing without one.
  if (model_->selectedContact().isEmpty()) return;
  if (option == QLatin1String("rename-contact"))
    renameContact();
  else if (option == QLatin1String("send-msg-selected-contact"))
    sendMsgSelectedContact();
  else if (option == QLatin1String("delete-selected-contact"))
    deleteSelectedContact();
}

// ---- options and geometry ----------------------------------------------------

void RosterWindow::onOptionChanged(QString key, QVariant value) {
  if (!value.isValid()) return;
  if (key == QLatin1String("agent.status.text")) {
    // Shown; the agent already sends it with the presence.
    const QString text = value.toString().trimmed();
    if (text != status_text_) {
      status_text_ = text;
      emit statusTextChanged();
    }
  } else if (key == QLatin1String("options.ui.roster.always-on-top")) {
    if (view_) view_->setAlwaysOnTop(value.toBool());
    // setChecked does not emit triggered, so showing the new value does not run alwaysOnTopChanged
    // and flip the option back.
    if (Action* a = action("rosterOnTopID")) a->setChecked(value.toBool());
  } else if (key == QLatin1String("options.ui.roster.opacity")) {
    // The stored value is capped at 75 so that the window stays visible: an option of 90 is kept
    // as 75 and gives an opacity of 1.0 - 0.75 = 0.25.
    const int n = value.toInt();
    if (n != opacity_) {
      opacity_ = n < 76 ? n : 75;
      // Applied at once only to an inactive window; an active one stays opaque until eventFilter
      // sees it lose activation.
      if (use_opacity_ && view_ && !view_->isActiveWindow()) view_->setWindowOpacity(1.0 - opacity_ / 100.0);
      emit opacityOptionChanged();
    }
  } else if (key == QLatin1String("options.ui.look.contactlist.big-button")) {
    setBigButton(value.toString());
  } else if (key == QLatin1String("options.ui.roster.use-opacity")) {
    const bool b = value.toBool();
    if (b != use_opacity_) {
      use_opacity_ = b;
      if (b && view_ && !view_->isActiveWindow()) view_->setWindowOpacity(1.0 - opacity_ / 100.0);
      emit opacityOptionChanged();
    }
  }
}

// Flips the stored option, not the action's check mark, which may have changed already. The window
// itself is not touched here: setAlwaysOnTop is called from onOptionChanged.
void RosterWindow::alwaysOnTopChanged() {
  const bool v = !AgentProxyOptions::instance()->getAlwaysOnTopFlag();
  const QString key = QStringLiteral("options.ui.roster.always-on-top");
  AgentOptions::instance()->setOption(key, v);
  gui::OptionsHash changes{{key, v}};
  AgentOptions::instance()->applyChanged(changes);
}

void RosterWindow::showOfflineContacts() {
  // This is the value before the change, so the label names what the next click will do. With true
  // the contacts are about to be hidden, and the text becomes "Show offline contacts".
  const bool s = AgentProxyOptions::instance()->getShowOfflineContacts();
  if (Action* a = action("showOfflineContactsID"))
    a->setText(s ? tr("Show offline contacts") : tr("Hide offline contacts"));
  const QString key = QStringLiteral("options.ui.roster.show.offline-contacts");
  gui::OptionsHash changes{{key, !s}};
  AgentOptions::instance()->applyChanged(changes);
  agentApi()->setOption(key, !s);
}

void RosterWindow::showContactsGroup() {
  const bool g = AgentProxyOptions::instance()->getShowContactsGroup();
  if (Action* a = action("showContactsGroupID"))
    a->setText(g ? tr("Show contacts groups") : tr("Hide contacts groups"));
  const QString key = QStringLiteral("options.ui.roster.show.hidden-contacts-group");
  // The option says hidden while g says shown, so the old value of g is already the new value of
  // the option: groups shown now (true) means hidden next (true).
  gui::OptionsHash changes{{key, g}};
  AgentOptions::instance()->applyChanged(changes);
  agentApi()->setOption(key, g);
}

void RosterWindow::showOfflineContactsChanged() {
  // The label is set again from the actual flag, because the option can change by other ways than
  // this menu entry.
  if (Action* a = action("showOfflineContactsID"))
    a->setText(AgentProxyOptions::instance()->getShowOfflineContacts() ? tr("Hide offline contacts")
                                                                       : tr("Show offline contacts"));
  // The search text is unchanged, but the model has to build a new filter with or without the test
  // for online contacts.
  model_->showOfflineContactsChanged();
}

void RosterWindow::showContactsGroupChanged() {
  // Only the label is handled here. The rows are sorted again by RosterModel, which listens for
  // the option itself.
  if (Action* a = action("showContactsGroupID"))
    a->setText(AgentProxyOptions::instance()->getShowContactsGroup() ? tr("Hide contacts groups")
                                                                     : tr("Show contacts groups"));
}

void RosterWindow::setBigButton(QString value) {
  // Once: the mode follows calls starting and ending.
  if (!calls_connected_) {
    // If there is no such object yet, calls_connected_ stays false and the next option change
    // tries again.
    if (QObject* calls = ContactCommunications::current()->callEvents()) {
      calls_connected_ = true;
      // Connected by name, since the object is known only as a QObject. Renaming updateBigButton
      // would still compile, but the connection would fail at run time.
      connect(calls, SIGNAL(callStart()), this, SLOT(updateBigButton()));
      connect(calls, SIGNAL(callFinish()), this, SLOT(updateBigButton()));
    }
  }
  // A running conference overrides the option. The chosen value is not lost: updateBigButton reads
  // it from the options again once the call is over.
  const QString mode = ContactCommunications::current()->isConferenceRunning() ? QStringLiteral("conference") : value;
  if (mode == big_button_) return;
  big_button_ = mode;
  emit bigButtonChanged();
}

// Follows the state of calls. A conference sets "conference", a plain call leaves the mode as it
// is, and with no call the option decides, or "conference" if the option is empty. So a button on
// "call" turns to "conference" for the length of one and then goes back.
void RosterWindow::updateBigButton() {
  ContactCommunications* comms = ContactCommunications::current();
  QString mode = big_button_;
  if (comms->isConferenceRunning())
    mode = QStringLiteral("conference");
  else if (!comms->hasCall())
    mode = AgentOptions::instance()->getOption("options.ui.look.contactlist.big-button").toString();
  if (mode.isEmpty()) mode = QStringLiteral("conference");
  if (mode == big_button_) return;
  big_button_ = mode;
  emit bigButtonChanged();
}

// getUseOpacityOption depends on whether the window is active, so gaining or losing focus counts
// as a change of the option for the scene.
void RosterWindow::focusChanged() { emit opacityOptionChanged(); }

bool RosterWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::Close:
        // Closing only minimizes. Returning true keeps the event from the view, and ignoring it
        // refuses the close, so the view and its scene stay alive.
        view_->showMinimized();
        event->ignore();
        return true;
      case QEvent::WindowDeactivate:
        if (use_opacity_) view_->setWindowOpacity(1.0 - opacity_ / 100.0);
        break;
      case QEvent::WindowActivate:
        // An active window is made opaque whatever the options say, which also ends transparency
        // set earlier.
        view_->setWindowOpacity(1.0);
        break;
      default:
        break;
    }
  }
  return RosterWindowBase::eventFilter(watched, event);
}

QVariant RosterWindow::isInRightCorner() {
  if (!view_) return false;
  // The screen is looked up by the view's top left corner. No screen is found if that corner lies
  // outside all of them, and then the primary one is used.
  QScreen* s = QGuiApplication::screenAt(view_->position());
  if (!s) s = QGuiApplication::primaryScreen();
  // The left edge decides. With a screen 1920 wide, an x of 1000 counts as right because 960 <
  // 1000, and an x of 900 does not.
  return s && s->geometry().width() / 2 < view_->x();
}

void RosterWindow::setDockGeometry(int width, int height, QString corner) {
  if (!view_) return;
  const QRect g = view_->geometry();
  const bool right = isInRightCorner().toBool();
  int left = g.left();
  // Keeps the right edge in place, so the window grows to the left. With left 1000 and width 350
  // the right edge is 1349; for a width of 700 the new left is 1349 - 700 + 1 = 650.
  if (right) left = g.right() - width + 1;
  // On the left side of the screen the left edge normally stays. Only when the window shrinks and
  // the caller names the right corner does it keep its right edge instead.
  if (!right && g.width() > width && corner == QLatin1String("right")) left = g.right() - width + 1;
  // The minimum follows the docked width but never drops below the normal one. It stays raised
  // until setNormalMinimumWidth is called.
  view_->setMinimumSize(qMax(width, kNormalWidth), view_->minimumHeight());
  view_->setGeometry(QRect(left, g.top(), width, height));
}

void RosterWindow::setNormalMinimumWidth() {
  if (view_) view_->setMinimumSize(kNormalWidth, view_->minimumHeight());
}

// ---- own picture, groups window ----------------------------------------------

void RosterWindow::userInfoChanged() {
  MetaInformation* meta = MetaInformation::instance();
  if (view_) {
    view_->rootContext()->setContextProperty("nick", meta->getNickName());
    view_->rootContext()->setContextProperty("full_name", meta->getFullName());
  }
  // Without a photo the stored picture is left as it is. The new one has to be stored before the
  // signal goes out, because the signal makes listeners load it again.
  if (!meta->getUserInfo().photo.isEmpty())
    AvatarProvider::insertImage(meta->getAccount(), meta->getUserInfo().photo);
  emit imageChangedSignal(meta->getAccount());
}

void RosterWindow::imageChanged(const QImage& image) {
  // Stored before the signal, as in userInfoChanged.
  AvatarProvider::insertImage(signedInAccount(), image);
  emit imageChangedSignal(signedInAccount());
}

CreateGroupWindow* RosterWindow::getCreateGroupWindow() {
  // Made on first use and kept for the life of this window, whose destructor deletes it.
  // createView already calls this, so it exists as soon as there is a view.
  if (!create_group_) create_group_ = new CreateGroupWindow;
  return create_group_;
}

void RosterWindow::createGroup() { getCreateGroupWindow()->show(); }

AvatarProvider* RosterWindow::getAvatarProvider() const {
  // The provider belongs to the engine of the current view, so do not keep the pointer beyond that
  // view. Without a view the result is null.
  if (!view_) return nullptr;
  return dynamic_cast<AvatarProvider*>(view_->engine()->imageProvider(QStringLiteral("avatars")));
}

// The opener is shared by the whole process, not held per window. An empty function brings back
// QDesktopServices.
void RosterWindow::setUrlOpener(std::function<bool(const QUrl&)> opener) { g_opener = std::move(opener); }

// Opens web addresses only. Blanks around the text are dropped, and other schemes such as file, or
// an address without a host, are refused with false. Otherwise the result is what the opener
// reports.
bool RosterWindow::openUrl(QString url) {
  const QUrl u(url.trimmed());
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      u.host().isEmpty()) {
    // Cut to 200 characters, so that a very long address does not fill the log.
    qWarning().noquote() << "GUI: address not opened, only http and https are:" << url.left(200);
    return false;
  }
  return g_opener ? g_opener(u) : QDesktopServices::openUrl(u);
}
