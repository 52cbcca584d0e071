#include "client/app/shell/scene/proxy.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/question_presenter.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/app/singletons.h"

bool Proxy::_isQuit = false;

namespace {

Proxy* g_instance = nullptr;

RosterWindowBase* roster() {
  return qobject_cast<RosterWindowBase*>(
      WindowsController::instance()->getWindow(WindowsController::Roster));
}

CommunicationWindowBase* communication() {
  return qobject_cast<CommunicationWindowBase*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
}

// The signed-in user's "account" or "fullName", read as a property.
QString metaText(const char* property) {
  QObject* meta = BaseDeclarativeView::metaInformation();
  return meta ? meta->property(property).toString() : QString();
}

bool defaultLauncher(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

QStringList defaultOpenFiles(const QString& caption, const QString& folder,
                             const QString& filter) {
  return QFileDialog::getOpenFileNames(nullptr, caption, folder, filter);
}

}  // namespace

Proxy* Proxy::instance() {
  if (!g_instance) {
    g_instance = new Proxy(qApp);
    registerSingleton(g_instance);
  }
  return g_instance;
}

Proxy::Proxy(QObject* parent)
    : QObject(parent), launcher_(defaultLauncher), open_files_(defaultOpenFiles) {}

Proxy::~Proxy() {
  if (g_instance == this) g_instance = nullptr;
}

void Proxy::setLauncher(Launcher launcher) {
  launcher_ = launcher ? std::move(launcher) : Launcher(defaultLauncher);
}

void Proxy::setOpenFiles(OpenFiles openFiles) {
  open_files_ = openFiles ? std::move(openFiles) : OpenFiles(defaultOpenFiles);
}

void Proxy::notify_call(QString account, QString id) {
  qDebug().noquote() << "GUI:NOTIFY_CALL ACCOUNT_FROM = " + account + " ABONENT_ID = " + id;
  if (RosterWindowBase* r = roster()) r->startCall(id);
}

void Proxy::notify_conference(QString account, QString jid) {
  qDebug().noquote() << "GUI:NOTIFY_COFERENCE ACCOUNT_FROM = " + account + " JID_TO = " + jid;
  if (RosterWindowBase* r = roster()) r->createConference(jid);
}

void Proxy::sendFile(QString jidTo, QString fileName) {
  if (!jidTo.isEmpty() && !fileName.isEmpty()) agentApi()->sendFile(jidTo, fileName);
}

void Proxy::sendFile(QString jidTo) {
  const QStringList files =
      open_files_(tr("Choose file to send"), QDir::homePath(), tr("All files (*)"));
  for (const QString& file : files) sendFile(jidTo, file);
}

void Proxy::showWindowList(QString jidTo) { agentApi()->requestWindowList(jidTo); }

void Proxy::showScreen(QString jidTo) {
  gui::WindowInfo info;
  info.name = QStringLiteral("Desktop");
  agentApi()->shareWindow(jidTo, info);
  if (CommunicationWindowBase* c = communication()) c->setSharingWindowInfo(info);
}

void Proxy::hideWindow(QString jidTo) { agentApi()->hideSharedWindow(jidTo, true); }
void Proxy::showWindow(QString jidTo) { agentApi()->hideSharedWindow(jidTo, false); }
void Proxy::stopSharing(QString jidTo) { agentApi()->stopSharing(jidTo); }

void Proxy::sendMessage(QString jidTo, QString message) {
  if (message.isEmpty() || message == QLatin1String("\n")) return;
  gui::ChatMessageInfo info;
  info.from = metaText("account");
  info.senderName = metaText("fullName");
  info.text = message;
  info.time = QDateTime::currentDateTime();
  info.chatStatus = gui::ChatNotComposing;
  agentApi()->sendChatMessage(jidTo, info);
}

void Proxy::sendChatStatus(QString jidTo, gui::ChatStatus status) {
  gui::ChatMessageInfo info;
  info.from = metaText("account");
  info.senderName = metaText("fullName");
  info.time = QDateTime::currentDateTime();
  info.chatStatus = status;
  agentApi()->sendChatMessage(jidTo, info);
}

void Proxy::sendChatStatus(QString jidTo, int status) {
  sendChatStatus(jidTo, static_cast<gui::ChatStatus>(status));
}

void Proxy::addUserToConference(QVariant user) {
  QStringList jids{user.toString()};
  if (RosterWindowBase* r = roster()) r->addUsersToConference(jids);
}

void Proxy::inviteToConference(QString user) {
  CommunicationWindowBase* c = communication();
  if (!c || !c->getConference()) {
    // Both views wait until the conference runs.
    if (RosterWindowBase* r = roster())
      if (auto* view = qobject_cast<BaseDeclarativeView*>(r->getWidget())) view->setWaiting(true);
    if (c)
      if (auto* view = qobject_cast<BaseDeclarativeView*>(c->getWidget())) view->setWaiting(true);
  }
  agentApi()->inviteToConference(QStringList{user}, true);
}

void Proxy::triggerAction(QString name, QVariant value) {
  Action* action = AgentActions::instance()->getAction(name);
  if (!action) return;
  action->setInfo(value);
  action->trigger();
}

void Proxy::connectionSetup() {
  if (AgentWindow* w = WindowsController::instance()->getWindow(WindowsController::ConnectionSetup))
    if (QWindow* view = w->getWidget()) view->show();
}

void Proxy::eventDispatcher() {
  AgentWindow* w = WindowsController::instance()->getWindow(WindowsController::EventDispatcher);
  if (!w) return;
  QWindow* view = w->getWidget();
  if (auto* base = qobject_cast<BaseDeclarativeView*>(view)) {
    base->showActivate();
  } else if (view) {
    view->show();
    view->requestActivate();
  }
}

void Proxy::clipboard(QString text) { QApplication::clipboard()->setText(text, QClipboard::Clipboard); }

QString Proxy::getClipboard() { return QApplication::clipboard()->text(); }

void Proxy::getMaterialList(QString confJid) {
  qDebug().noquote() << "GUI: Proxy:getMaterialList for " + confJid;
  agentApi()->requestMaterialList(confJid);
}

QString Proxy::materialNameFromLink(const QString& link) {
  return link.split(QLatin1Char('=')).last();
}

QString Proxy::targetPathForMaterial(const QString& chosenPath, const QString& materialName) {
  QString path = chosenPath;
  const int dot = materialName.indexOf(QLatin1Char('.'));
  if (path.isEmpty() || path.contains(QLatin1Char('.')) || dot < 0) return path;
  // The extension comes from the server's name: keep letters and digits only,
  // so it cannot add folders or further names to the chosen path.
  QString extension;
  for (const QChar c : materialName.mid(dot + 1))
    if (c.isLetterOrNumber()) extension.append(c);
  if (!extension.isEmpty()) path += QLatin1Char('.') + extension;
  return path;
}

void Proxy::downloadMaterial(QString confJid, QString link) {
  const QString name = materialNameFromLink(link);
  const QString path = QDir::toNativeSeparators(QDir::homePath() + QLatin1Char('/') + name);
  auto* dialog = new QFileDialog(nullptr, tr("Save file"), path, QString());
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setViewMode(QFileDialog::List);
  dialog->setProperty("jid", confJid);
  dialog->setProperty("name", name);
  dialog->setProperty("link", link);
  connect(dialog, SIGNAL(finished(int)), this, SLOT(saveFileDialogFinished()));
  dialog->show();
}

void Proxy::saveFileDialogFinished() {
  auto* dialog = qobject_cast<QFileDialog*>(sender());
  if (!dialog) return;
  if (dialog->result() == QDialog::Accepted) {
    const QStringList selected = dialog->selectedFiles();
    const QString target = targetPathForMaterial(selected.isEmpty() ? QString() : selected.first(),
                                                 dialog->property("name").toString());
    if (!target.isEmpty())
      agentApi()->downloadMaterial(dialog->property("jid").toString(),
                                   dialog->property("link").toString(), target);
  }
  dialog->deleteLater();
}

void Proxy::deleteMaterial(QString confJid, QString link) {
  if (!link.isEmpty()) agentApi()->deleteMaterial(confJid, link);
}

void Proxy::uploadMaterial(QString confJid) {
  const QStringList files = open_files_(tr("Send file"), QDir::homePath(), QString());
  for (const QString& file : files) agentApi()->uploadMaterial(confJid, file);
}

bool Proxy::isQuit() { return _isQuit; }

bool Proxy::beforeQuit() {
  if (_isQuit) return true;
  if (CommunicationWindowBase* c = communication())
    if (!c->closeAllCommunications()) return false;
  leave();
  return true;
}

void Proxy::leave() {
  _isQuit = true;
  agentApi()->quit();
  SystemTrayControl::instance()->hide();
  WindowsController::instance()->hideWindows();
  emit windowsHidden();
}

bool Proxy::askUnlessAllowed(const QString& optionKey, const QString& text) {
  if (AgentOptions::instance()->getOption(optionKey).toBool()) return true;
  return QuestionPresenter::current()->ask(1, text, QString(), tr("Do not ask me again"),
                                           optionKey) == QuestionPresenter::Accepted;
}

bool Proxy::finishWhenOffline(std::function<void()> finish) {
  RosterWindowBase* r = roster();
  if (!r || !r->isSignIn() || r->currentStatus() == gui::StatusOffline) return false;
  // The offline confirmation and the timer both stay armed; whichever comes
  // first finishes, and the finishing step runs once.
  auto done = std::make_shared<bool>(false);
  auto run = [done, finish]() {
    if (*done) return;
    *done = true;
    finish();
  };
  auto link = std::make_shared<QMetaObject::Connection>();
  *link = connect(r, &RosterWindowBase::statusChanged, this, [link, run]() {
    QObject::disconnect(*link);
    run();
  });
  QTimer::singleShot(offline_wait_ms_, this, run);
  r->setOfflineStatus();
  return true;
}

void Proxy::exit() {
  if (!_isQuit && !askUnlessAllowed(QStringLiteral("options.ui.quit.auto-popup"),
                                    tr("Sure you want to quit Parlavo Desk?")))
    return;
  if (!beforeQuit()) return;
  if (!finishWhenOffline([]() { QCoreApplication::quit(); })) QCoreApplication::quit();
}

void Proxy::exitWithoutAsking() {
  if (_isQuit) {
    QCoreApplication::quit();
    return;
  }
  leave();
  if (!finishWhenOffline([]() { QCoreApplication::quit(); })) QCoreApplication::quit();
}

void Proxy::reboot() {
  if (!askUnlessAllowed(QStringLiteral("options.ui.reboot.auto-popup"),
                        tr("Sure you want to reboot now Parlavo Desk?")))
    return;
  if (!beforeQuit()) return;
  if (!finishWhenOffline([this]() { rebootFinish(); })) rebootFinish();
}

void Proxy::signOut() {
  if (!beforeQuit()) return;
  if (!finishWhenOffline([this]() { signOutFinish(); })) signOutFinish();
}

void Proxy::startSelf(const QString& argument) {
  const QString program = QCoreApplication::applicationFilePath();
  if (!launcher_(program, QStringList{argument}))
    qWarning().noquote() << "GUI: cannot start " + program + " " + argument;
}

void Proxy::rebootFinish() { startSelf(QStringLiteral("-reboot")); }
void Proxy::signOutFinish() { startSelf(QStringLiteral("-signOut")); }
