#include "client/app/shell/windows/about_window.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QTime>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/notice_presenter.h"

namespace {
bool desktopOpen(const QUrl& url) { return QDesktopServices::openUrl(url); }
}  // namespace

bool compInt(const QString& a, const QString& b) { return a.toInt() < b.toInt(); }

QString resourcesDirPath() {
  static QString path;
  if (path.isEmpty()) {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cd(QStringLiteral("../share"));
    path = dir.absolutePath();
  }
  return path;
}

AboutWindow::AboutWindow() : opener_(desktopOpen) {
  connect(AgentActions::instance()->getAction("aboutID"), SIGNAL(triggered()), this, SLOT(show()));
  connect(agentApi(), SIGNAL(notifyUpdateInfo(const gui::UpdateInfo&)), this,
          SLOT(setUpdateInfo(gui::UpdateInfo)));
  connect(agentApi(), SIGNAL(notifyUpdateProgress(int)), this, SLOT(setUpdateProgress(int)));
}

AboutWindow::~AboutWindow() {
  delete view_;
  delete progress_;
}

void AboutWindow::setOpener(Opener opener) { opener_ = opener ? std::move(opener) : desktopOpen; }

QString AboutWindow::checkText() const {
  switch (state_) {
    case 1:
    case 2:
      return tr("This version is the latest on your Parlavo server");
    case 3:
      return tr("Updates will take effect after restarting Parlavo Desk");
    default:
      return tr("Check for updates...");
  }
}

QWindow* AboutWindow::getWidget() {
  if (view_) return view_;
  view_ = new BaseDeclarativeView;
  connect(view_, SIGNAL(languageChanged()), this, SIGNAL(changed()));
  connect(view_, SIGNAL(languageChanged()), this, SLOT(onLanguageChanged()));
  connect(view_, SIGNAL(isShown()), this, SLOT(onBaseShown()));
  connect(view_, SIGNAL(isHidden()), this, SLOT(onBaseHidden()));
  view_->setTitle(tr("About") + " - Parlavo Desk");
  view_->setMinimumSize(480, 220);
  view_->setMaximumSize(480, 220);
  view_->resize(480, 220);
  view_->setResizeFlag(false);
  view_->setSaveGeometryFlag(false);
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  const QString version = AgentOptions::instance()->getOption("agent.version").toString();
  QQmlContext* context = view_->rootContext();
  context->setContextProperty("aboutWindow", this);
  context->setContextProperty("agentVersion",
                              QStringLiteral("Parlavo Desk %1 (%2)").arg(version.left(3), version));
  view_->setSource(QUrl(getResourceUrl("/about.qml")));
  return view_;
}

void AboutWindow::onBaseShown() {
  if (view_) view_->setGeometry(getCentralRect(480, 220));
}

void AboutWindow::onBaseHidden() {
  // Every showing builds a fresh view with the current version text.
  if (!view_) return;
  view_->deleteLater();
  view_ = nullptr;
}

void AboutWindow::onLanguageChanged() {
  if (view_) view_->setTitle(tr("About") + " - Parlavo Desk");
  if (progress_) {
    progress_->setTitle(tr("Loading updates") + " - Parlavo Desk");
    progress_->rootContext()->setContextProperty("message", tr("Loading Parlavo Desk updates"));
  }
}

void AboutWindow::show() {
  getWidget();
  view_->showActivate();
  if (state_ == 3) {
    emit changed();
    return;
  }
  if (state_ == 0) emit changed();
  agentApi()->checkForUpdates();
}

bool AboutWindow::less(const QString& running, const QString& offered) {
  QString a = running;
  if (a == QLatin1String("is not defined") || a.isEmpty()) {
    // Without a known running version an offer is judged against this
    // program's own version, so an older build is never installed.
    a = QCoreApplication::applicationVersion();
    if (a.isEmpty()) return true;
  }
  const QStringList pa = a.split(QLatin1Char('.'));
  const QStringList pb = offered.split(QLatin1Char('.'));
  for (int i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (compInt(pa[i], pb[i])) return true;
    if (compInt(pb[i], pa[i])) return false;
  }
  return pa.size() < pb.size();
}

void AboutWindow::setState(int state) { state_ = state; }

void AboutWindow::setUpdateInfo(gui::UpdateInfo updateInfo) {
  info_ = updateInfo;
  const QString running = AgentOptions::instance()->getOption("agent.version").toString();
  if (less(running, info_.version)) {
    if (AgentOptions::instance()->getOption("agent.update.auto").toBool()) {
      agentApi()->startUpdate(false, true);
      setState(3);
    } else {
      setState(1);
    }
  } else {
    setState(2);
  }
  emit changed();
}

void AboutWindow::setUpdateProgress(int percent) {
  if (!progress_) {
    progress_ = new BaseDeclarativeView;
    connect(progress_, SIGNAL(languageChanged()), this, SIGNAL(changed()));
    connect(progress_, SIGNAL(languageChanged()), this, SLOT(onLanguageChanged()));
    progress_->setMinimumSize(480, 100);
    progress_->setMaximumSize(480, 100);
    progress_->setGeometry(getCentralRect(480, 100));
    progress_->setResizeFlag(false);
    progress_->setSaveGeometryFlag(false);
    progress_->setResizeMode(QQuickView::SizeRootObjectToView);
    progress_->rootContext()->setContextProperty("progressValue", 0);
    progress_->rootContext()->setContextProperty("message", QString());
    onLanguageChanged();
    progress_->setSource(QUrl(getResourceUrl("/ProgressWindow.qml")));
    progress_->show();
  }
  progress_->rootContext()->setContextProperty("progressValue", percent);
}

void AboutWindow::viewReleaseNotes() {
  const QString code = tr("en");
  const QString base = resourcesDirPath() + QStringLiteral("/documents/release_notes_");
  auto open = [this](const QString& path) {
    return QFileInfo::exists(path) && opener_(QUrl::fromLocalFile(path));
  };
  bool opened = open(base + code + QStringLiteral(".htm"));
  if (!opened && code != QLatin1String("en")) opened = open(base + QStringLiteral("en.htm"));
  if (!opened)
    NoticePresenter::current()->addErrorWidget(tr("Cannot find release notes information"),
                                               QString(), QString(), QTime::currentTime());
}
