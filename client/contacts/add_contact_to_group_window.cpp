/*
 * Shows the QML window that puts one contact into a group. The view is built on the first
 * getWidget() and then kept; the scene reaches this object, the group model and the skin through
 * context properties. addContact() has to name the person before the scene calls addToGroup().
 */
#include "client/contacts/add_contact_to_group_window.h"

#include <QQmlContext>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/skin/skin.h"

AddContactToGroupWindow::AddContactToGroupWindow()
    : groups_(new QStringListModel({QStringLiteral("General")}, this)) {}

AddContactToGroupWindow::~AddContactToGroupWindow() {
  delete view_;
}

QWindow* AddContactToGroupWindow::getWidget() {
  if (view_.isNull()) createView();
  return view_;
}

void AddContactToGroupWindow::createView() {
  auto* v = new BaseDeclarativeView;
  // Set before onLanguageChanged() runs, which gives the title only when the view is there.
  view_ = v;
  connect(v, &BaseDeclarativeView::languageChanged, this, &AddContactToGroupWindow::onLanguageChanged);
  onLanguageChanged();
  v->resize(360, 360);
  v->setMinimumSize(360, 290);
  v->setResizeMode(QQuickView::SizeRootObjectToView);
  // The context properties come before setSource, as the scene's bindings look these names up
  // while it loads.
  QQmlContext* c = v->rootContext();
  c->setContextProperty("skin", Skin::instance());
  c->setContextProperty("addContactToGroupWindow", this);
  c->setContextProperty("widget", v);
  c->setContextProperty("groupModel", groups_);
  v->setSource(QUrl(getResourceUrl("/contacts/addContactToGroup.qml")));
}

void AddContactToGroupWindow::onLanguageChanged() {
  if (view_) view_->setWindowTitle(tr("Add contact - Parlavo Desk"));
}

void AddContactToGroupWindow::setRosterGroups(const QStringList& groups) {
  groups_->setStringList(groups);
  // Builds the view if need be, since the next line uses it without a test.
  getWidget();
  view_->rootContext()->setContextProperty("groupModel", groups_);
}

void AddContactToGroupWindow::addToGroup(QString group) const {
  // An empty contact sends nothing to the agent, yet the window is hidden all the same.
  if (!contact_.isEmpty()) agentApi()->addContact(contact_, group);
  if (view_) view_->hide();
}
