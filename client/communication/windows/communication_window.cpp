/*
 * Holds the tabs for chats, calls and the conference in one view and connects them with the scene,
 * the agent's notifications and the video windows. Tabs are rows of communications_, and history_
 * keeps the rows in the order they were shown; its last entry is the active tab, which nearly all
 * methods start from. Opening a tab leads to showPage(), closing one to removeFromHistory(), and
 * both end in pageChanged, which refreshes the properties that depend on the tab. Incoming
 * messages go to the history model first and raise a notification only if their chat is not being
 * read. Everything about video is passed on to VideoWindows, which asks back through hooks.
 */
#include "client/communication/windows/communication_window.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringListModel>
#include <QTimer>
#include <QUrl>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/hot_keys.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/question_presenter.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/chat/chat_communication.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/windows/running_conference_hooks.h"
#include "client/communication/windows/sharing_hooks.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/app/shell/devices/media_device_state.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/communication/calls/p2p_window.h"
#include "client/communication/video/rectangle_widget.h"
#include "client/communication/video/video_windows.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/history_proxy_model.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/skin/emoticons_model.h"
#include "client/skin/skin.h"

namespace {

const char kWhiteboardSignal[] = "\xc2\xa4\xc2\xa6";

// The whiteboard window (absent unless the conferences' web pages are built).
void callWhiteBoard(const char* method, QGenericArgument arg = QGenericArgument()) {
  if (AgentWindow* board = WindowsController::instance()->window(WindowsController::WhiteBoard))
    QMetaObject::invokeMethod(board, method, arg);
}

// Asks isWidgetCreated() before touching the view, so a roster without one simply gives null.
QWindow* rosterView() {
  AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster);
  return roster && roster->isWidgetCreated() ? roster->getWidget() : nullptr;
}

}  // namespace

CommunicationWindow::CommunicationWindow()
    : communications_(new CommunicationsListModel(this)),
      chat_model_(new HistoryProxyModel(this)),
      alert_buttons_(new QStringListModel(this)) {
  // createView() hands communications_ and alert_buttons_ to the scene, so both have to exist by
  // now; that is why they are made in the initialiser list.
  createView();
  AgentApi* agent = agentApi();
  connect(agent, &AgentApi::showAlert, this, &CommunicationWindow::showAlert);
  connect(agent, &AgentApi::notifyMessage, this, &CommunicationWindow::notifyMessage);
  connect(agent, &AgentApi::notifyFile, this, &CommunicationWindow::notifyFile);
  connect(agent, &AgentApi::notifyHistory, this, &CommunicationWindow::notifyHistory);
  connect(communications_, &CommunicationsListModel::callFinish, MediaDeviceState::instance(),
          &MediaDeviceState::setAllDeviceOn);
  connect(communications_, &CommunicationsListModel::callFinish, this, [] { callWhiteBoard("hide"); });
  // From here on signals are chained to signals: emitting pageChanged alone also announces the
  // jid, the contact, the duration and the open chat. Code that switches tabs therefore needs no
  // other signal for these.
  connect(this, &CommunicationWindow::contactChanged, this, &CommunicationWindow::jidChanged);
  connect(this, &CommunicationWindow::pageChanged, this, &CommunicationWindow::jidChanged);
  connect(this, &CommunicationWindow::pageChanged, this, &CommunicationWindow::contactChanged);
  connect(this, &CommunicationWindow::pageChanged, this, &CommunicationWindow::openChatJidChanged);
  connect(this, &CommunicationWindow::pageChanged, this, &CommunicationWindow::durationChanged);
  // Compact mode and full screen cover a call's chat panel, so a change of either can change which
  // chat counts as open.
  connect(this, &CommunicationWindow::compactModeChanged, this, &CommunicationWindow::openChatJidChanged);
  connect(this, &CommunicationWindow::fullScreenChanged, this, &CommunicationWindow::openChatJidChanged);
  connect(this, &CommunicationWindow::openChatJidChanged, this, &CommunicationWindow::onOpenChatJidChanged);
  connect(this, &CommunicationWindow::openChatJidChanged, this, &CommunicationWindow::notificationCountChanged);
  connect(NotificationController::instance(), &NotificationController::countChanged, this,
          &CommunicationWindow::notificationCountChanged);
  connectConferenceAndSharing();
}

CommunicationWindow::~CommunicationWindow() {
  if (close_question_) close_question_->deleteLater();
  if (sharing_question_) sharing_question_->deleteLater();
  delete share_menu_;
  // The video windows go before the view they lie in.
  if (video_) video_->clearWidgets();
  if (view_) {
    // The filter goes first so that no event of the dying view comes back here, and the scene is
    // unloaded while the objects its context names still exist.
    view_->removeEventFilter(this);
    view_->setSource(QUrl());
    delete view_;
  }
}

void CommunicationWindow::createView() {
  auto* v = new BaseDeclarativeView;
  view_ = v;
  v->setFlags(v->flags() | Qt::WindowFullscreenButtonHint);
  connect(v, &BaseDeclarativeView::languageChanged, this, &CommunicationWindow::onLanguageChanged);
  // video_ is not made yet at this point, so this first call sets only the title and emits the
  // signal.
  onLanguageChanged();
  v->setMinimumSize(850, 700);
  v->resize(850, 700);
  connect(v, &BaseDeclarativeView::isHidden, this, &CommunicationWindow::onBaseHidden);
  // Quitting the application closes the tabs as well, without the view having been closed first.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &CommunicationWindow::onBaseClosed);
  connect(v, &BaseDeclarativeView::isShown, this, &CommunicationWindow::onBaseShown);
  connect(v, &BaseDeclarativeView::focusIn, this, &CommunicationWindow::onBaseFocusIn);
  // QOverload picks the variant without arguments, since QWindow has a signal of the same name
  // that carries the state.
  connect(v, QOverload<>::of(&BaseDeclarativeView::windowStateChanged), this, &CommunicationWindow::fullScreenChanged);
  v->setResizeMode(QQuickView::SizeRootObjectToView);
  // The context is filled before setSource(), because bindings are evaluated while the scene
  // loads. Names that have no value yet get an empty QVariant, so that the scene finds them
  // defined.
  QQmlContext* c = v->rootContext();
  c->setContextProperty("mediaDeviceState", MediaDeviceState::instance());
  c->setContextProperty("model", this);
  c->setContextProperty("communicationWindow", this);
  c->setContextProperty("communications", communications_);
  c->setContextProperty("participantsModel", QVariant());
  c->setContextProperty("moderation", QVariant());
  c->setContextProperty("popUpVisible", QVariant());
  c->setContextProperty("popUpMessage", QString());
  c->setContextProperty("popUpWindow", this);
  c->setContextProperty("popUpButtonModel", alert_buttons_);
  c->setContextProperty("emoticonsModel", EmoticonsModel::instance());
  c->setContextProperty("skin", Skin::instance());
  c->setContextProperty("widget", v);
  c->setContextProperty("p2pCall", QVariant());
  c->setContextProperty("p2pChat", QVariant());
  c->setContextProperty("conference", QVariant());
  // The engine takes ownership of the provider; it must not be deleted here.
  v->engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  if (!hot_keys_) {
    QStringList keys;
    // Each stem is appended to the prefix, so the first key is "options.hotkeys.chat.send-msg".
    for (const char* stem : {"send-msg", "open-tab-next-contact", "open-tab-prev-contact", "search-text",
                             "close-current-tab", "open-history", "show-contact-profile"})
      keys << QStringLiteral("options.hotkeys.chat.") + QLatin1String(stem);
    hot_keys_ = new WindowHotKeys(keys, this, this);
  }
  video_ = new VideoWindows(v, agentApi(), MediaDeviceState::instance(), this);
  VideoWindows::Hooks hooks;
  // The type is passed on as a plain number, so the values of Communications::Type and
  // VideoWindows::TabKind have to agree. With no active tab the answer is NoTab.
  hooks.activeTab = [this] {
    Communications* c = getActiveCommunication();
    return c ? int(c->type()) : int(VideoWindows::NoTab);
  };
  hooks.hasCallTab = [this] { return communications_->hasCall(); };
  hooks.closeAll = [this] { return closeAllCommunications(); };
  hooks.keyPress = [this](QKeyEvent* key) { return handleKey(key); };
  // The shared-screen window's sharing widget goes third to the agent.
  hooks.sharedScreenWindow = [] {
    SharingHooks* sharing = SharingHooks::current();
    return sharing ? sharing->sharingWidget() : WId(0);
  };
  hooks.dropSharedScreen = [] {
    if (SharingHooks* sharing = SharingHooks::current()) sharing->clearSharingWidget();
  };
  video_->setHooks(hooks);
  connect(video_, &VideoWindows::fullScreenChanged, this, &CommunicationWindow::fullScreenChanged);
  connect(video_, &VideoWindows::compactModeChanged, this, &CommunicationWindow::compactModeChanged);
  // Moving and resizing the view both lay the video windows out again over their placeholders.
  connect(v, &BaseDeclarativeView::isResize, video_, &VideoWindows::resizeVideo);
  connect(v, &BaseDeclarativeView::isMove, video_, &VideoWindows::resizeVideo);
  registerRectangleWidget();
  v->setSource(QUrl(getResourceUrl("/communication/CommunicationWindow.qml")));
  v->installEventFilter(this);
  // The view's native window is created before the video windows, which become native children of
  // it.
  v->create();
  video_->createWidgets();
}

QWindow* CommunicationWindow::getWidget() { return view_; }

void CommunicationWindow::onLanguageChanged() {
  if (view_) view_->setWindowTitle(tr("Communications - Parlavo Desk"));
  if (video_) video_->retranslate();
  emit sharingWindowNameChanged();
}

QString CommunicationWindow::fullName() const { return MetaInformation::instance()->getFullName(); }

void CommunicationWindow::setSearchInputVisible(bool visible) {
  if (visible == search_visible_) return;
  search_visible_ = visible;
  emit searchInputVisibleChanged();
}

QObject* CommunicationWindow::chatModel() const { return chat_model_; }

bool CommunicationWindow::isFullScreen() const { return video_ && video_->isFullScreen(); }
bool CommunicationWindow::compactMode() const { return video_ && video_->compactMode(); }
void CommunicationWindow::setCompactMode(bool on) {
  if (video_) video_->setCompactMode(on);
}

// With history_ holding 0, 2, 1 the active tab is row 1. Null when no page was shown yet or all
// are closed.
Communications* CommunicationWindow::getActiveCommunication() {
  return history_.isEmpty() ? nullptr : communications_->getCommunicationByIndex(history_.last());
}

// The null test matters: with no active tab a null argument would otherwise compare equal.
bool CommunicationWindow::isCommunicationActive(Communications* c) { return c && c == getActiveCommunication(); }

QString CommunicationWindow::jid() {
  Communications* c = getActiveCommunication();
  return c ? c->getJid() : QString();
}

// A property of the active chat or call ("status", "nick", "avatarUrl");
// both name their peer's record the same way.
QVariant CommunicationWindow::activePeer(const char* name) {
  Communications* c = getActiveCommunication();
  // A conference has no single peer. The empty QVariant returned for it turns into 0 or an empty
  // string in the getters below.
  if (!c || (c->type() != Communications::TypeChat && c->type() != Communications::TypeP2PCall)) return QVariant();
  return c->property(name);
}

int CommunicationWindow::contactStatus() { return activePeer("status").toInt(); }
QString CommunicationWindow::contactFullName() { return activePeer("nick").toString(); }
QString CommunicationWindow::contactStatusText() { return activePeer("statusText").toString(); }
QString CommunicationWindow::contactAvatarUrl() { return activePeer("avatarUrl").toString(); }

QString CommunicationWindow::durationInfo() {
  Communications* c = getActiveCommunication();
  if (!c || c->type() == Communications::TypeChat) return QString();
  // Whatever is not a chat is treated as a P2PCallCommunication, the conference included;
  // showPage() relies on the same. A new tab type not derived from it would break these casts.
  return static_cast<P2PCallCommunication*>(c)->getDurationInfo();
}

int CommunicationWindow::callState() {
  Communications* c = getActiveCommunication();
  // Unlike the duration, the state and the end reason are given for a call only; a conference
  // yields 0 and an empty string.
  if (!c || c->type() != Communications::TypeP2PCall) return 0;
  return static_cast<P2PCallCommunication*>(c)->callState();
}

QString CommunicationWindow::callEndReason() {
  Communications* c = getActiveCommunication();
  if (!c || c->type() != Communications::TypeP2PCall) return QString();
  return static_cast<P2PCallCommunication*>(c)->endReason();
}

QQuickItem* CommunicationWindow::chatPanelItem() {
  if (!view_ || !view_->rootObject()) return nullptr;
  // A chat tab would end up with the call page's panel here, so callers handle chats before
  // asking.
  Communications* c = getActiveCommunication();
  if (!c) return nullptr;
  // The call and the conference page each hold a folding chat panel.
  const QString name = c->type() == Communications::TypeConference ? QStringLiteral("conferenceGoingPage")
                                                                : QStringLiteral("p2pCallPage");
  QQuickItem* page = view_->rootObject()->findChild<QQuickItem*>(name);
  return page ? page->findChild<QQuickItem*>(QStringLiteral("chatExpandableItem")) : nullptr;
}

// Gives the jid whose messages can be read right now: a chat tab always counts, a call or
// conference only with its chat panel unfolded and neither compact nor full screen mode on. Empty
// otherwise.
QString CommunicationWindow::getOpenChatJid() {
  Communications* c = getActiveCommunication();
  if (!c) return QString();
  if (c->type() == Communications::TypeChat) return c->getJid();
  if (compactMode() || isFullScreen()) return QString();
  QQuickItem* panel = chatPanelItem();
  return panel && panel->property("selected").toBool() ? c->getJid() : QString();
}

int CommunicationWindow::notificationCount() {
  Communications* c = getActiveCommunication();
  return NotificationController::instance()->getJidCount(c ? c->getJid() : QString());
}

// ---- tabs and pages ------------------------------------------------------------

void CommunicationWindow::showPage(int index) {
  if (index == -1) return;
  // The same row is not entered twice in a row, so showing the current page again leaves the
  // history as it is. Older entries of the row stay: 0, 1, 0 is a valid history.
  if (history_.isEmpty() || history_.last() != index) history_.append(index);
  qDebug() << "Show page index " << index;
  Communications* c = getActiveCommunication();
  if (!c) {
    qDebug() << "Cannot find Communication";
    return;
  }
  // The scene keeps one proxy model throughout; changing tabs only exchanges the history model
  // behind it.
  chat_model_->setModel(HistoryController::instance()->getHistoryModel(c->getJid()));
  emit chatModelChanged();
  QQuickItem* root = view_ ? view_->rootObject() : nullptr;
  if (c->type() == Communications::TypeChat) {
    if (root) root->setProperty("communicationType", 2);
    static_cast<ChatCommunication*>(c)->start();
    emit fullScreenChanged();
  } else {
    if (root) root->setProperty("communicationType", int(c->type()));
    auto* call = static_cast<P2PCallCommunication*>(c);
    // A call still calling counts no time yet.
    if (!call->isCalling()) call->start();
    // Its shared screen, shown before, comes back with its page.
    if (call->getSharingStatus() == gui::SharingStarted) showSharedScreen(true);
  }
  if (search_visible_) {
    // An open search belongs to the page being left, so each page shown starts without it.
    search_visible_ = false;
    emit searchInputVisibleChanged();
  }
  // Comes after communicationType is set, so that the scene is already on the new page when the
  // video windows are placed on the next turn.
  if (video_) video_->pageShown(int(c->type()));
  emit pageChanged();
}

void CommunicationWindow::startP2PCall(P2PCallCommunication* call) {
  // When the call is taken for the conference, nothing below may run for it.
  if (takeConferenceCall(call)) return;
  call->setQmlView(view_);
  // Showing a new page starts its call; an already current one is started here.
  const int row = communications_->index(call);
  // This test has to come before showCallTab(): afterwards the row is always the current one, and
  // a call started by showPage() would be started a second time.
  if (row >= 0 && row == getCurrentPage()) call->start();
  updatePopUp();
  showCallTab(call);
}

void CommunicationWindow::showCallTab(P2PCallCommunication* call) {
  communications_->addCommunications(call);
  const int row = communications_->index(call);
  if (row < 0) return;
  // Either way pageChanged is emitted, by showPage() or directly, so the properties are fresh even
  // when the tab was already current.
  if (getCurrentPage() != row)
    showPage(row);
  else
    emit pageChanged();
  if (view_) view_->showActivate();
  // The same call can be shown again and again; the unique connection keeps one change from being
  // delivered several times. It works only because the receiver is a member function, not a
  // lambda.
  connect(call, &P2PCallCommunication::durationChanged, this, &CommunicationWindow::durationChanged,
          Qt::UniqueConnection);
  connect(call, &P2PCallCommunication::callStateChanged, this, &CommunicationWindow::durationChanged,
          Qt::UniqueConnection);
  connect(call, &P2PCallCommunication::contactInfoChanged, this, &CommunicationWindow::contactChanged,
          Qt::UniqueConnection);
}

void CommunicationWindow::startChat(ChatCommunication* chat) {
  // In full screen a video window lies over the whole view and would cover the chat.
  if (isFullScreen()) setNormalScreen();
  chat->setView(view_);
  // For a chat that is not the current page, showPage() calls start() again, so a chat has to bear
  // repeated starts.
  chat->start();
  communications_->addCommunications(chat);
  const int row = communications_->index(chat);
  if (row < 0) return;
  if (getCurrentPage() != row) showPage(row);
  if (view_) view_->showActivate();
  connect(chat, &ChatCommunication::contactInfoChanged, this, &CommunicationWindow::contactChanged,
          Qt::UniqueConnection);
  // What the chat's hot keys ask of the window.
  connect(chat, &ChatCommunication::sendMessage, this, &CommunicationWindow::sendTypedMessage,
          Qt::UniqueConnection);
  connect(chat, &ChatCommunication::searchText, this, &CommunicationWindow::showSearchInput,
          Qt::UniqueConnection);
  connect(chat, &ChatCommunication::showUserProfile, this, &CommunicationWindow::showContactProfile,
          Qt::UniqueConnection);
}

// The chat, call and conference pages each have a chat panel: the shown
// one sends its input as its own send button does.
void CommunicationWindow::sendTypedMessage() {
  if (!view_ || !view_->rootObject()) return;
  QList<QQuickItem*> items{view_->rootObject()};
  while (!items.isEmpty()) {
    QQuickItem* item = items.takeFirst();
    // A hidden item is dropped with its whole subtree, which keeps the inputs of pages not shown
    // out of the search.
    if (!item->isVisible()) continue;
    if (item->objectName() == QLatin1String("chatInput")) {
      // Climbs from the input to the nearest ancestor that has a send() method. Only the first
      // visible input is tried: if none of its ancestors has the method, nothing is sent.
      for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
        if (p->metaObject()->indexOfMethod("send()") >= 0) {
          QMetaObject::invokeMethod(p, "send");
          return;
        }
      return;
    }
    items += item->childItems();
  }
}

void CommunicationWindow::showSearchInput() { setSearchInputVisible(true); }

void CommunicationWindow::showContactProfile() {
  Communications* c = getActiveCommunication();
  AgentWindow* profiles = WindowsController::instance()->getWindow(WindowsController::UserProfile);
  if (c && profiles && !c->getJid().isEmpty())
    QMetaObject::invokeMethod(profiles, "showJid", Q_ARG(QString, c->getJid()));
}

// Three cases: a chat tab of this jid is brought up; a call or conference with it is shown with
// its chat panel unfolded; with no tab at all, a new chat is made from the roster's record.
void CommunicationWindow::openChat(QString jid) {
  Communications* c = communications_->getCommunication(jid);
  if (c && c->type() == Communications::TypeChat) {
    startChat(static_cast<ChatCommunication*>(c));
    return;
  }
  if (c) {
    showPage(communications_->index(c));
    // Compact and full screen mode are left before the panel is unfolded, since getOpenChatJid()
    // reports no open chat in either of them.
    setCompactMode(false);
    if (isFullScreen()) setNormalScreen();
    QQuickItem* panel = chatPanelItem();
    if (!panel) return;
    if (!panel->property("selected").toBool()) panel->setProperty("selected", true);
    if (view_) view_->showActivate();
    return;
  }
  startChat(new ChatCommunication(MetaInformation::instance()->getAccount(),
                                  RosterModel::instance()->getContactInfo(jid)));
}

// Blocks in exec() until answered. If the call finishes meanwhile, the question answers itself: as
// accepted when acceptOnFinish is set, as cancelled otherwise.
bool CommunicationWindow::askEndCall(bool acceptOnFinish) {
  MessageWindow question(MessageWindow::Question,
                         tr("You have a call at the moment. Do you want to end it?"), QString(), QString(),
                         QString());
  QMetaObject::Connection finish =
      acceptOnFinish ? connect(communications_, &CommunicationsListModel::callFinish, &question, &MessageWindow::onAccepted)
                     : connect(communications_, &CommunicationsListModel::callFinish, &question, &MessageWindow::onCanceled);
  const int answer = question.exec();
  // The question lives on the stack, so the link is needed only while exec() runs.
  disconnect(finish);
  // An answer of 0 counts as the agreement to end the call.
  return answer == 0;
}

void CommunicationWindow::closeCommunication(int index, bool closeButton) {
  Communications* c = communications_->getCommunicationByIndex(index);
  if (!c) return;
  // Chats close at once, and so does a call when closeButton is true; only the remaining case asks
  // the user first.
  if (!closeButton && c->type() != Communications::TypeChat) {
    askCloseCall(c);
    return;
  }
  c->close();
  setSharingWindowInfo(gui::WindowInfo());
}

void CommunicationWindow::askCloseCall(Communications* c) {
  // At most one such question stays open: asking again replaces the previous one.
  if (close_question_) close_question_->deleteLater();
  QPointer<Communications> call(c);
  // The answer arrives after this method has returned, when the window or the call may be gone;
  // the guarded pointers turn it into nothing then.
  QPointer<CommunicationWindow> self(this);
  close_question_ = QuestionPresenter::current()->askLater(
      1, tr("You have a call at the moment. Do you want to end it?"), [self, call](int answer) {
        if (answer != QuestionPresenter::Accepted || !self || !call) return;
        call->close();
        self->setSharingWindowInfo(gui::WindowInfo());
      });
  // No question object came back, so there is nothing to cancel.
  if (!close_question_) return;
  QObject* question = close_question_;
  // A call that ends by itself cancels the question, so close() is not called on it again. The
  // question is the context of the connection, which therefore ends with it.
  connect(communications_, &CommunicationsListModel::callFinish, question,
          [question] { QMetaObject::invokeMethod(question, "onCanceled"); });
}

bool CommunicationWindow::closeAllCommunications() {
  // The question accepts itself when the call finishes in the meantime, so the closing then goes
  // on as asked.
  if (communications_->hasCall() && !askEndCall(true)) {
    // This can run inside a window's close event; showing the view on the next turn puts it back
    // after that event is done.
    QTimer::singleShot(0, view_, [this] {
      if (view_) view_->show();
    });
    return false;
  }
  communications_->closeAll();
  if (view_) view_->hide();
  setSharingWindowInfo(gui::WindowInfo());
  return true;
}

// Takes down all that belongs to a call: whiteboard, video, sharing, alerts, screen modes and
// finally the tab. The call object itself is not deleted here, unlike a chat in closeChat().
void CommunicationWindow::closeP2PCall(P2PCallCommunication* call) {
  if (!call) return;
  // The router's call of the running conference's jid ends the conference.
  if (conference_ && call != conference_ && call == conference_call_) {
    conference_->closeWindow();
    return;
  }
  callWhiteBoard("hide");
  video_->hideLocal();
  video_->hideRemote();
  if (conference_ && call == conference_) closeConference();
  // The jid to stop depends on the state: the first two name the sharing's own jid, SharingOther3
  // the jid of the call.
  if (call->getSharingStatus() == gui::SharingStarted || call->getSharingStatus() == gui::SharingOther1)
    emit stopSharing(call->getSharingJid());
  else if (call->getSharingStatus() == gui::SharingOther3)
    emit stopSharing(call->getJid());
  sharing_peer_.clear();
  setSharingWindowInfo(gui::WindowInfo());
  alerts_.clear();
  updatePopUp();
  if (isFullScreen()) setNormalScreen();
  setCompactMode(false);
  // The row has to be read before the removal, since removeFromHistory() needs the old number. A
  // call without a tab ends here, with the clean-up above already done.
  const int row = communications_->index(call);
  if (row < 0) return;
  communications_->removeCommunication(call);
  // Undoes the connections made in showCallTab(), so a late signal of the closed call no longer
  // refreshes this window.
  disconnect(call, nullptr, this, nullptr);
  if (communications_->isEmpty() && view_) view_->hide();
  removeFromHistory(row);
}

void CommunicationWindow::closeChat(ChatCommunication* chat) {
  // A chat already removed has no row, so a repeated close returns before it could be disposed of
  // twice.
  const int row = communications_->index(chat);
  if (row < 0) return;
  communications_->removeCommunication(chat);
  if (communications_->isEmpty() && view_) view_->hide();
  removeFromHistory(row);
  disconnect(chat, nullptr, this, nullptr);
  // Nothing refers to a closed chat any more.
  chat->deleteLater();
}

// Rows after the removed one move up by one, and the history must follow. With 0, 2, 1 and row 1
// closed, 0 stays, 2 becomes 1 and the old 1 is dropped, leaving 0, 1; the last entry, formerly
// row 2, is then shown. Must run after the list has dropped the row.
void CommunicationWindow::removeFromHistory(int row) {
  QVector<int> kept;
  for (int entry : history_) {
    if (entry == row) continue;
    kept.append(entry > row ? entry - 1 : entry);
  }
  history_ = kept;
  if (!history_.isEmpty())
    showPage(history_.last());
  else
    emit pageChanged();
}

void CommunicationWindow::updateCommunications(const gui::ContactInfo& contact) {
  if (RunningConferenceHooks* hooks = RunningConferenceHooks::current())
    if (participants_) hooks->updateContact(participants_, contact);
  // The lookup by type makes the cast valid. A chat and a call with the same jid can exist side by
  // side, so both are looked up and updated.
  if (auto* chat = static_cast<ChatCommunication*>(communications_->getCommunication(Communications::TypeChat, contact.jid))) {
    chat->setContactInfo(contact);
    if (isCommunicationWithOpenChat(chat)) NotificationController::instance()->stopNotificateAboutMsg(contact.jid);
  }
  if (auto* call = static_cast<P2PCallCommunication*>(communications_->getCommunication(Communications::TypeP2PCall, contact.jid))) {
    call->setContactInfo(contact);
    if (isCommunicationWithOpenChat(call)) NotificationController::instance()->stopNotificateAboutMsg(contact.jid);
  }
  emit contactChanged();
}

void CommunicationWindow::shortcutActivated() {
  Communications* active = getActiveCommunication();
  // The option comes from the sending object, so this works only as a slot; a direct call has no
  // sender and does nothing.
  if (!active || !sender()) return;
  const QString option = sender()->property("option").toString();
  const int current = getCurrentPage();
  if (option == QLatin1String("open-tab-next-contact") || option == QLatin1String("open-tab-prev-contact")) {
    const int target = option == QLatin1String("open-tab-next-contact") ? current + 1 : current - 1;
    // Moves by one row without wrapping round, and only to a row in the history, that is, a page
    // shown before. From row 0 the previous target is -1, which is never found there.
    if (history_.contains(target) && target != current) showPage(target);
  } else if (option == QLatin1String("close-current-tab")) {
    active->close();
  } else {
    // Options not handled above are left to the active tab; the cast gives null if the sender is
    // no QShortcut.
    active->shortcutActivated(qobject_cast<QShortcut*>(sender()));
  }
}

// ---- the view ------------------------------------------------------------------

void CommunicationWindow::onBaseShown() {
  if (QWindow* roster = rosterView()) stackWindows(roster, view_, 850, roster->height());
  Communications* c = getActiveCommunication();
  // Messages that came in while the view was hidden count as read once their chat is visible again
  // and the view is active.
  if (c && isCommunicationWithOpenChat(c)) NotificationController::instance()->stopNotificateAboutMsg(c->getJid());
  if (video_) video_->viewShown();
}

void CommunicationWindow::onBaseClosed() { closeAllCommunications(); }

void CommunicationWindow::onBaseFocusIn() {
  Communications* c = getActiveCommunication();
  // A null tab is answered with false, so the jid is read only from an existing one.
  if (isCommunicationWithOpenChat(c)) NotificationController::instance()->stopNotificateAboutMsg(c->getJid());
}

// The video slots the scene calls by these names.
void CommunicationWindow::setRemoteVideoGeometry(QString name) { video_->setRemoteVideoGeometry(name); }
void CommunicationWindow::setLocalVideoGeometry(QString name) { video_->setLocalVideoGeometry(name); }
void CommunicationWindow::setVisibleLocalVideo(bool visible) { video_->setVisibleLocalVideo(visible); }
void CommunicationWindow::resizeVideo() { video_->resizeVideo(); }
void CommunicationWindow::updateWidgetGeometry() { video_->updateWidgetGeometry(); }
void CommunicationWindow::setFullScreen() { video_->setFullScreen(); }
void CommunicationWindow::setNormalScreen() { video_->setNormalScreen(); }
void CommunicationWindow::setLocalFullScreen() { video_->setLocalFullScreen(); }
void CommunicationWindow::changeScreenMode() { video_->changeScreenMode(); }
void CommunicationWindow::changeLocalScreenMode() { video_->changeLocalScreenMode(); }
void CommunicationWindow::remoteVideoClicked(int x, int y) { video_->remoteVideoClicked(x, y); }
void CommunicationWindow::alwaysOnTopChanged() { video_->alwaysOnTopChanged(); }

void CommunicationWindow::showActivate() {
  if (view_) view_->showActivate();
}

bool CommunicationWindow::eventFilter(QObject* watched, QEvent* event) {
  // Keys pressed over the video windows do not pass here; they reach handleKey() through the
  // keyPress hook.
  if (watched == view_ && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
    return true;
  if (watched && (watched == text_edit_ || watched == text_item_ ||
                  (text_item_ && watched == text_item_->parent()))) {
    // The input field takes dropped plain text, the text item and its parent take files.
    const bool editor = watched == text_edit_;
    const char* format = editor ? "text/plain" : "text/uri-list";
    if (event->type() == QEvent::DragEnter) {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (drag->mimeData()->hasFormat(QLatin1String(format)))
        drag->acceptProposedAction();
      else
        drag->ignore();
      // The drag counts as handled even when refused, so the item's own handling does not run
      // after the decision.
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (editor) {
        const QString text = drop->mimeData()->text();
        // Dropping "xy" into "abcd" with the cursor at 2 gives "abxycd" and puts the cursor at 4.
        // The cursor is set after the text, because replacing the text can move it.
        const int cursor = text_edit_->property("cursorPosition").toInt();
        QString content = text_edit_->property("text").toString();
        content.insert(cursor, text);
        text_edit_->setProperty("text", content);
        text_edit_->setProperty("cursorPosition", cursor + text.size());
      } else if (text_item_) {
        QString links;
        for (const QUrl& url : drop->mimeData()->urls()) {
          // Only the file name is used, not the path, and it is escaped because it goes into
          // markup. Both places of %1 receive the same name.
          const QString name = url.fileName().toHtmlEscaped();
          links += QStringLiteral("\n<a href=\"%1\">%1</a>.").arg(name);
        }
        text_item_->setProperty("text", text_item_->property("text").toString() + links);
      }
      drop->acceptProposedAction();
      return true;
    }
  }
  return CommunicationWindowBase::eventFilter(watched, event);
}

bool CommunicationWindow::handleKey(QKeyEvent* key) {
  // Configured hot keys come first, so a user's choice wins over the fixed keys below.
  if (hot_keys_ && hot_keys_->handleKey(key)) return true;
  if (key->key() == Qt::Key_F && (key->modifiers() & Qt::ControlModifier)) {
    search_visible_ = !search_visible_;
    emit searchInputVisibleChanged();
    return true;
  }
  if (key->key() == Qt::Key_F11) {
    // isFullScreen() is true for local full screen too, so F11 leaves either mode and enters only
    // the remote one.
    isFullScreen() ? setNormalScreen() : setFullScreen();
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    // Escape is consumed in normal mode as well, where it restores a maximized view.
    setNormalScreen();
    return true;
  }
  return false;
}

// ---- chat routing --------------------------------------------------------------

bool CommunicationWindow::isCommunicationWithOpenChat(Communications* c) {
  if (!view_ || !view_->isVisible() || view_->isMinimized() || !view_->isActive()) return false;
  if (!c || c != getActiveCommunication()) return false;
  if (c->type() == Communications::TypeChat) return true;
  const QString open = getOpenChatJid();
  return !open.isEmpty() && open == c->getJid();
}

// Not a pure query: when the chat is being read, its pending notifications are cleared as well.
// All three kinds are tried, because one jid can have several tabs.
bool CommunicationWindow::seenNow(const QString& jid) {
  for (Communications::Type type : {Communications::TypeConference, Communications::TypeP2PCall, Communications::TypeChat}) {
    if (isCommunicationWithOpenChat(communications_->getCommunication(type, jid))) {
      qDebug() << "DO NOT NOTIFICATE ABOUT MESSAGE";
      NotificationController::instance()->stopNotificateAboutMsg(jid);
      return true;
    }
  }
  return false;
}

void CommunicationWindow::notifyMessage(const QString& jidTo, const gui::ChatMessageInfo& info) {
  // Only a message that consists of exactly these bytes is the signal; it enters no history and
  // raises no notification.
  if (info.text.toUtf8() == QByteArray(kWhiteboardSignal)) {
    // The whiteboard's change signal: it reloads its page, its view made when missing.
    if (AgentWindow* board = WindowsController::instance()->getWindow(WindowsController::WhiteBoard))
      QMetaObject::invokeMethod(board, "load", Q_ARG(bool, true));
    return;
  }
  // Stored before the test for empty text, so an empty message still reaches the model and merely
  // goes without a notification.
  HistoryController::instance()->getHistoryModel(jidTo)->insertMessage(info);
  if (info.text.isEmpty()) return;
  if (!seenNow(jidTo)) NotificationController::instance()->notificateAboutMsg(info, jidTo);
}

void CommunicationWindow::notifyFile(const QString& jidTo, const gui::FileSharingInfo& info) {
  HistoryController::instance()->getHistoryModel(jidTo)->insertFile(info);
  if (!seenNow(jidTo)) NotificationController::instance()->notificateAboutFile(info, jidTo);
}

void CommunicationWindow::notifyHistory(const QString& jidTo, const QList<gui::ChatMessageInfo>& history) {
  // A list of past messages only updates the model; nothing in it is announced as new.
  HistoryController::instance()->getHistoryModel(jidTo)->updateMessageList(history);
}

void CommunicationWindow::onOpenChatJidChanged() {
  const QString open = getOpenChatJid();
  if (!open.isEmpty()) NotificationController::instance()->stopNotificateAboutMsg(open);
}

// getOpenChatJid() reads the panel's "selected" property, and no signal of that property is
// connected here; folding or unfolding the panel has to be announced through this call.
void CommunicationWindow::updateOpenChatJid() { emit openChatJidChanged(); }

// Returns the text to show the user when the message is refused, and an empty string otherwise,
// also when no tab is active.
QString CommunicationWindow::sendMessage(QString message) {
  // The engine sends at most kMaxMessageBytes of UTF-8: a longer text is
  // kept where it was typed, with the limit said.
  const int bytes = message.toUtf8().size();
  // The limit counts encoded bytes, not characters: an "é" takes two. A message of exactly the
  // limit still goes out.
  if (bytes > kMaxMessageBytes)
    return tr("The message is too long and was not sent: at most %L1 bytes, this one has %L2.")
        .arg(kMaxMessageBytes)
        .arg(bytes);
  if (Communications* c = getActiveCommunication()) Proxy::instance()->sendMessage(c->getJid(), message);
  return QString();
}

void CommunicationWindow::sendChatStatus(int status) {
  if (Communications* c = getActiveCommunication()) Proxy::instance()->sendChatStatus(c->getJid(), status);
}

void CommunicationWindow::openHistory() {
  Communications* c = getActiveCommunication();
  if (!c) return;
  qDebug() << "GUI: open history window";
  RosterModel::instance()->setSelectedContact(c->getJid());
  if (!c->getJid().isEmpty()) showHistory(c->getJid());
}

void CommunicationWindow::showHistory(const QString& jid) {
  if (AgentWindow* window = WindowsController::instance()->getWindow(WindowsController::History)) {
    // The jid is set before the window is shown, so it does not open on the contact of the last
    // time.
    QMetaObject::invokeMethod(window, "setJid", Q_ARG(QString, jid));
    QMetaObject::invokeMethod(window, "show");
  }
}

void CommunicationWindow::selectedTextChanged(QString selected) {
  QGuiApplication::clipboard()->setText(selected, QClipboard::Clipboard);
}

void CommunicationWindow::createConference() {
  Communications* c = getActiveCommunication();
  // Starting a conference, a call or a file transfer is taken from a chat tab only; on other tabs
  // these three slots do nothing.
  if (c && c->type() == Communications::TypeChat) static_cast<ChatCommunication*>(c)->conference();
}

void CommunicationWindow::createCall() {
  Communications* c = getActiveCommunication();
  if (c && c->type() == Communications::TypeChat) static_cast<ChatCommunication*>(c)->call();
}

void CommunicationWindow::sendFile() {
  Communications* c = getActiveCommunication();
  if (c && c->type() == Communications::TypeChat) static_cast<ChatCommunication*>(c)->sendFile();
}

void CommunicationWindow::setTextEdit(QQuickItem* item) {
  if (!item) return;
  text_edit_ = item;
  // Accepting drops is off by default for an item; the filter then decides in eventFilter() what
  // is taken.
  item->setFlag(QQuickItem::ItemAcceptsDrops, true);
  item->installEventFilter(this);
}

void CommunicationWindow::setText(QQuickItem* item) {
  if (!item) return;
  text_item_ = item;
  item->setFlag(QQuickItem::ItemAcceptsDrops, true);
  item->installEventFilter(this);
  // The parent accepts drops too, so that a file dropped beside the text is not lost.
  if (QQuickItem* parent = item->parentItem()) {
    parent->setFlag(QQuickItem::ItemAcceptsDrops, true);
    parent->installEventFilter(this);
  }
}

// ---- alerts --------------------------------------------------------------------

void CommunicationWindow::showAlert(const QString& message, const QString&) {
  // Alerts pile up: the newest is shown, and closing it brings back the one before.
  alerts_.append(message);
  updatePopUp();
}

// Copies the state of alerts_ into the scene's context, so it has to be called after every change
// of the list.
void CommunicationWindow::updatePopUp() {
  if (!view_) return;
  QQmlContext* c = view_->rootContext();
  if (alerts_.isEmpty()) {
    alert_buttons_->setStringList({});
    c->setContextProperty("popUpVisible", QVariant());
    c->setContextProperty("popUpMessage", QString());
    return;
  }
  QStringList buttons{tr("Close")};
  // Three waiting alerts give the buttons "Close" and "Close all (3)"; a single one gives only
  // "Close".
  if (alerts_.size() > 1) buttons << tr("Close all (%1)").arg(alerts_.size());
  alert_buttons_->setStringList(buttons);
  c->setContextProperty("popUpVisible", true);
  c->setContextProperty("popUpMessage", alerts_.last());
}

void CommunicationWindow::popUpClose() {
  if (!alerts_.isEmpty()) alerts_.removeLast();
  updatePopUp();
}

void CommunicationWindow::popUpClick() { popUpClose(); }

void CommunicationWindow::popUpButtonClick(QString display) {
  // The button is told by its label, translated or in English. Any other label, such as "Close all
  // (3)", falls through and empties the list.
  if (display == tr("Close") || display == QLatin1String("Close")) {
    popUpClose();
    return;
  }
  alerts_.clear();
  updatePopUp();
}

// ---- what the contact list asks ------------------------------------------------

bool CommunicationWindow::hasCall() { return communications_->hasCall(); }

QString CommunicationWindow::callJid() {
  P2PCallCommunication* call = communications_->getCallCommunication();
  return call ? call->getJid() : QString();
}

void CommunicationWindow::closeCall() {
  if (P2PCallCommunication* call = communications_->getCallCommunication()) call->close();
}

// Unlike openChat() with a jid alone, this looks for a chat tab only: with a call to the same
// contact open, a separate chat is still made.
void CommunicationWindow::openChat(const QString& account, const gui::ContactInfo& contact) {
  Communications* c = communications_->getCommunication(Communications::TypeChat, contact.jid);
  startChat(c ? static_cast<ChatCommunication*>(c) : new ChatCommunication(account, contact));
}
