#include "client/app/shell/windows/login_window.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMenu>
#include <QQmlContext>
#include <QQuickItem>
#include <QTime>

#include "client/app/agent/agent_api.h"
#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/application.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/login_completion_model.h"
#include "client/app/shell/windows/login_model.h"
#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/scene/open_url_thread.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/app/shell/windows/windows_controller.h"

namespace {

bool applicationFirstLogin() {
  if (auto* app = qobject_cast<AgentApplication*>(QCoreApplication::instance()))
    return app->firstLogin();
  static bool first = true;
  const bool answer = first;
  first = false;
  return answer;
}

RosterWindowBase* roster() {
  return qobject_cast<RosterWindowBase*>(
      WindowsController::instance()->getWindow(WindowsController::Roster));
}

void setRosterViewWaiting(RosterWindowBase* r, bool waiting) {
  if (auto* view = qobject_cast<BaseDeclarativeView*>(r->getWidget())) view->setWaiting(waiting);
}

}  // namespace

LoginWindow::LoginWindow()
    : url_thread_(new OpenUrlThread(this)),
      login_model_(new LoginModel(this)),
      completion_(new LoginCompletionModel(this)),
      view_(new BaseDeclarativeView),
      first_login_(applicationFirstLogin) {
  url_thread_->setView(view_);
  view_->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  view_->installEventFilter(this);
  connect(view_, SIGNAL(languageChanged()), this, SLOT(onLanguageChanged()));
  onLanguageChanged();
  view_->setMinimumSize(562, 395);
  view_->setMaximumSize(660, 435);
  view_->setGeometry(getCentralRect(562, 395));
  view_->setResizeFlag(false);
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  connect(view_, SIGNAL(isHidden()), this, SLOT(onBaseHidden()));
  connect(view_, SIGNAL(isShown()), this, SLOT(onBaseShown()));

  QQmlContext* context = view_->rootContext();
  context->setContextProperty("loginModel", login_model_);
  context->setContextProperty("autoSubstitutionModel", completion_);
  context->setContextProperty("loginWindow", this);
  context->setContextProperty(
      "rosterWindow",
      QVariant::fromValue<QObject*>(WindowsController::instance()->window(WindowsController::Roster)));
  view_->setSource(QUrl(getResourceUrl("/login.qml")));

  AgentActions* actions = AgentActions::instance();
  menu_ = new QMenu(tr("Login menu"));
  menu_->addAction(actions->getAction("connectionSettingsID"));
  menu_->addAction(actions->getAction("aboutID"));
  menu_->addAction(actions->getAction("exitProgramID"));
  view_->addMenu("Agent", menu_);

  connect(agentApi(), SIGNAL(notifyLoginResult(gui::LoginResult)), this,
          SLOT(setLoginResult(gui::LoginResult)));
  connect(agentApi(), SIGNAL(notifyAuthenticationResult(const gui::LoginList&)), this,
          SLOT(setAuthenticationResult(gui::LoginList)));
}

LoginWindow::~LoginWindow() { delete view_; }

QWindow* LoginWindow::getWidget() { return view_; }

bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
  // The sign-in window never closes; closing it minimises it.
  if (watched == view_ && event->type() == QEvent::Close) {
    event->ignore();
    view_->showMinimized();
    return true;
  }
  return AgentWindow::eventFilter(watched, event);
}

void LoginWindow::onLanguageChanged() { view_->setTitle(tr("Login") + " - Parlavo Desk"); }

void LoginWindow::onBaseShown() {
  SystemTrayControl::instance()->setIconByStatus(gui::StatusOffline);
  SystemTrayControl::instance()->showLoginMenu();
}

void LoginWindow::onBaseHidden() { qDebug() << "GUI:LoginWindow is hidden"; }

void LoginWindow::setAuthenticationResult(gui::LoginList list) {
  const bool autoLogin = AgentOptions::instance()->getOption("agent.login.auto").toBool();
  login_model_->setModel(list);
  QStringList logins;
  for (const gui::LoginInfo& info : list) logins << info.login;
  completion_->setModel(logins);

  RosterWindowBase* r = roster();
  if (r && r->isSignIn()) {
    if (auto* view = qobject_cast<BaseDeclarativeView*>(r->getWidget())) view->showActivate();
    return;
  }
  view_->showActivate();
  const bool first = first_login_();
  if (autoLogin && first && !list.isEmpty()) {
    const gui::LoginInfo& info = list.first();
    sendResult(info.login, decodePassword(info.password, info.login), true, true);
  }
}

void LoginWindow::sendResult(QString login, QString encodePassword_, bool savePassword,
                             bool autoLogin) {
  if (login.isEmpty()) {
    NoticePresenter::current()->addInfoWidget(tr("Please enter your login"), QString(), QString(),
                                              QTime::currentTime());
    return;
  }
  if (encodePassword_.isEmpty()) {
    NoticePresenter::current()->addInfoWidget(tr("Please enter your password"), QString(),
                                              QString(), QTime::currentTime());
    return;
  }
  last_login_ = login;
  agentApi()->login(login, encodePassword(encodePassword_, login), savePassword, autoLogin);
  view_->setDisabled(true);
  view_->setWaiting(true);
}

void LoginWindow::setLoginResult(gui::LoginResult result) {
  RosterWindowBase* r = roster();
  if (result == gui::LoginSuccess || result == gui::LoginSuccessAlt) {
    view_->hide();
    view_->setEnabled(true);
    view_->setWaiting(false);
    if (r && r->isSignIn()) {
      r->show();
      setRosterViewWaiting(r, false);
    } else {
      agentApi()->requestRoster();
    }
    return;
  }
  QString text;
  switch (result) {
    case gui::LoginNoServerConnection:
      text = tr("There is no connection to the specified server. Check your connection and "
                "server name");
      break;
    case gui::LoginWrongCredentials:
      text = tr("Incorrect login or password");
      break;
    case gui::LoginConnectionFailed:
      text = tr("Connection failed. Check your connection");
      break;
    default:
      break;
  }
  if (!text.isEmpty())
    NoticePresenter::current()->addErrorWidget(text, tr("Login error"), QString(),
                                               QTime::currentTime());
  view_->show();
  view_->setEnabled(true);
  view_->setWaiting(false);
  if (r && r->isSignIn()) {
    r->hide();
    setRosterViewWaiting(r, false);
  }
}

QString LoginWindow::servicePageUrl(const QString& page) {
  AgentOptions* options = AgentOptions::instance();
  QString path = options->getOption("options.conference.service-path").toString();
  if (path.isEmpty()) path = QStringLiteral("/service/");
  const QString domain = options->getOption("connection.domain").toString();
  return QStringLiteral("https://") + domain + path + page;
}

void LoginWindow::openServicePage(const QString& page) {
  view_->setWaiting(true);
  url_thread_->setUrl(QUrl(servicePageUrl(page)));
  url_thread_->start();
}

void LoginWindow::forgotPassword() { openServicePage(QStringLiteral("restore/")); }
void LoginWindow::webRegistration() { openServicePage(QStringLiteral("registration/")); }
