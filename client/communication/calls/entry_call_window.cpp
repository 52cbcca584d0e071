#include "client/communication/calls/entry_call_window.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/calls/entry_call_controller.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/roster_window.h"

EntryCallWindow::EntryCallWindow(const QString& jid, const gui::ContactInfo& caller)
    : view_(new BaseDeclarativeView), jid_(jid), caller_(caller) {
  view_->setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                        Qt::CustomizeWindowHint);
  connect(view_, &BaseDeclarativeView::languageChanged, this, &EntryCallWindow::onLanguageChanged);
  onLanguageChanged();
  view_->engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  view_->setMinimumSize(391, 200);
  view_->setMaximumSize(601, 230);
  view_->setGeometry(getCentralRect(391, 200));
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  view_->rootContext()->setContextProperty("entrycallwindow", this);
  view_->rootContext()->setContextProperty("widget", view_);
  view_->setSource(QUrl(getResourceUrl("/communication/entry_call.qml")));
}

EntryCallWindow::~EntryCallWindow() {
  if (view_) {
    view_->hide();
    view_->setSource(QUrl());
    delete view_;
  }
}

QWindow* EntryCallWindow::getWidget() { return view_; }

QUrl EntryCallWindow::imageForIncomeService() const {
  qDebug() << "GUI: get service icon";
  return QUrl(getResourceUrl("/icons/status/online.png"));
}

void EntryCallWindow::showEntryCall() {
  if (view_) view_->showActivate();
}

void EntryCallWindow::hideEntryCall() {
  if (view_) view_->hide();
}

void EntryCallWindow::onBtAnswerClicked() {
  qDebug() << "GUI: on Button Answer with video Clicked";
  if (auto* roster = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster)))
    roster->answerCall(jid_);
  // The contact list answers; unless another call still runs (the user
  // kept it), this window has done its work.
  CommunicationWindow* window = qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
  if (!window || !window->communications()->hasCall()) EntryCallController::instance()->closeInvitation(jid_);
}

void EntryCallWindow::onBtRefuseClicked() {
  qDebug() << "GUI: on Button refuse Clicked";
  agentApi()->answerCall(jid_, 0);
  if (view_) view_->hide();
  EntryCallController::instance()->updateRinging();
}

void EntryCallWindow::onLanguageChanged() {
  if (view_) view_->setWindowTitle(tr("Entry call - Parlavo Desk"));
}
