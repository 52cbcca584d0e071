/*
 * Puts the search form into a view's QML context and turns its fields into a query for the agent.
 * setContext() publishes the skin and this object, then hands the same view to the result window,
 * so form and hits share one root context. sendSearchInfo() answers an empty form with a notice
 * and otherwise searches under account_, which setAccount() has to fill beforehand.
 */
#include "client/contacts/search_contact_window.h"

#include <QQmlContext>
#include <QTime>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/search_contact_result_window.h"
#include "client/skin/skin.h"

void SearchContactWindow::setContext(BaseDeclarativeView* view) {
  if (!view) return;
  view->rootContext()->setContextProperty("skin", Skin::instance());
  view->rootContext()->setContextProperty("searchContactWindow", this);
  if (auto* results = qobject_cast<SearchContactResultWindow*>(
          WindowsController::instance()->getWindow(WindowsController::SearchContactResult)))
    results->setContext(view);
}

// All but the last name are compared in translated form, so the caller must pass the text in the
// current language. An unknown name gives 0, the same code as "Jabber".
int SearchContactWindow::contactTypeOf(const QString& type) {
  if (type == tr("SoftPhone")) return 3;
  if (type == tr("Vkontakte")) return 5;
  if (type == tr("ZUV")) return 6;
  if (type == tr("Jabber")) return 0;
  if (type == tr("GTalk")) return 7;
  if (type == QLatin1String("Parlavo")) return 4;
  return 0;
}

void SearchContactWindow::sendSearchInfo(QString type, QString account, QString phone, QString email,
                                         QString fullName, QString country, QString city,
                                         QString nickName) {
  const QString all = account + phone + email + fullName + country + city + nickName;
  // Only the joined text is tested, so a single "*" in one field counts as empty while "*" in two
  // fields passes. The source type does not count as a filled field.
  if (all.isEmpty() || all == QLatin1String("*")) {
    NoticePresenter::current()->addInfoWidget(tr("You must fill at least one of the fields"), QString(),
                                              QString(), QTime::currentTime());
    return;
  }
  gui::SearchContactInfo query;
  query.contactType = contactTypeOf(type);
  query.account = account;
  query.phone = phone;
  query.email = email;
  query.fullName = fullName;
  query.country = country;
  query.city = city;
  query.nickName = nickName;
  query.fromSearchWindow = true;
  agentApi()->searchContacts(account_, query);
}
