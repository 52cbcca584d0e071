/*
 * Shows the stored chat and the calls of one contact in a QML window. Picking a contact in the
 * roster points the chat proxy at that contact's transcript and narrows the call list to its
 * address. The view is built on demand and discarded when hidden, while both models live as long
 * as the window object, so they carry over to the next view.
 */
#include "client/communication/history/history_window.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include "client/app/helpers.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/history/call_history_list_model.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/history_proxy_model.h"
#include "client/contacts/roster_model.h"

HistoryWindow::HistoryWindow()
    : proxy_(new HistoryProxyModel(this)), calls_(new QSortFilterProxyModel(this)) {
  calls_->setSourceModel(CallHistoryListModel::instance());
  calls_->setFilterRole(CallHistoryListModel::IdRole);
  calls_->setFilterRegularExpression(QRegularExpression(QStringLiteral("^$")));
  connect(RosterModel::instance(), &RosterModel::selectedContactChanged, this,
          QOverload<QString>::of(&HistoryWindow::setJid));
}

// The view goes before proxy_ and calls_, children that QObject deletes after this body; its QML
// refers to them through context properties.
HistoryWindow::~HistoryWindow() {
  delete calendar_;
  if (view_) {
    view_->setSource(QUrl());
    delete view_;
  }
}

QWindow* HistoryWindow::getWidget() {
  if (view_.isNull()) createView();
  return view_;
}

void HistoryWindow::createView() {
  auto* v = new BaseDeclarativeView;
  // Set before onLanguageChanged, which does nothing without a view and so would leave the title
  // unset.
  view_ = v;
  connect(v, &BaseDeclarativeView::languageChanged, this, &HistoryWindow::onLanguageChanged);
  connect(v, &BaseDeclarativeView::isHidden, this, &HistoryWindow::onBaseHidden);
  onLanguageChanged();
  v->setMinimumSize(761, 560);
  v->setGeometry(getCentralRect(761, 560));
  v->setResizeMode(QQuickView::SizeRootObjectToView);
  calendar_ = ContactConferences::current()->makeCalendar();
  v->engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  // Context properties come before setSource, so the bindings find them when the page loads.
  QQmlContext* c = v->rootContext();
  c->setContextProperty("calendarWidget", calendar_.data());
  c->setContextProperty("chatModel", proxy_);
  c->setContextProperty("contactCallsModel", calls_);
  c->setContextProperty("historyWindow", this);
  c->setContextProperty("rosterWindow", WindowsController::instance()->window(WindowsController::Roster));
  c->setContextProperty("rosterModel", RosterModel::instance());
  v->setSource(QUrl(getResourceUrl("/communication/ChatHistory.qml")));
}

void HistoryWindow::onLanguageChanged() {
  if (view_) view_->setWindowTitle(tr("History - Parlavo Desk"));
}

// Reached from the view's own signal, so the view is deleted later and not on the spot. The
// pointers are cleared at once, and the next getWidget builds a new view.
void HistoryWindow::onBaseHidden() {
  if (!view_) return;
  if (calendar_) calendar_->deleteLater();
  calendar_ = nullptr;
  view_->deleteLater();
  view_ = nullptr;
}

void HistoryWindow::show() { static_cast<BaseDeclarativeView*>(getWidget())->showActivate(); }

void HistoryWindow::setJid(QString jid) {
  if (jid.isEmpty()) return;
  // The address is escaped and anchored: ann.b@host matches neither annxb@host nor joann.b@host.
  // An empty address has already returned, leaving the last contact shown.
  calls_->setFilterRegularExpression(
      QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(jid))));
  proxy_->setModel(HistoryController::instance()->getHistoryModel(jid));
}

void HistoryWindow::setDateFilter(bool on) { proxy_->setDateFilter(on); }
void HistoryWindow::setDateStart(QDate start) { proxy_->setDateStart(start); }
void HistoryWindow::setDateFinish(QDate finish) { proxy_->setDateFinish(finish); }
void HistoryWindow::setSearchFilter(QString search) { proxy_->setSearchFilter(search); }
void HistoryWindow::setDateStart(QString start) { proxy_->setDateStart(HistoryProxyModel::readDay(start)); }
void HistoryWindow::setDateFinish(QString finish) { proxy_->setDateFinish(HistoryProxyModel::readDay(finish)); }
