/*
 * Holds the hits of a contact search in a list model and exposes them to QML along with a summary
 * line and per-contact actions. Results arrive from the agent's signal, pass through
 * setSearchResult into the model, and the model's changed signal is forwarded by the window. Both
 * the window and the model look only at the first hit's fromSearchWindow flag to decide whether a
 * list belongs here.
 */
#include "client/contacts/search_contact_result_window.h"

#include <QQmlContext>
#include <QRegularExpression>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/contacts/avatar_provider.h"

QString SearchContactResultModel::getStringContactType(int type) {
  // Numbers without a case, such as 1 and 2, come out as "Unknown".
  switch (type) {
    case 0: return tr("Jabber");
    case 3: return tr("SoftPhone");
    case 4: return tr("Parlavo");
    case 5: return tr("VKontakte");
    case 6: return tr("ZUV");
    case 7: return tr("GTalk");
    default: return tr("Unknown");
  }
}

QString SearchContactResultModel::placeLine(const QString& country, const QString& city) {
  QString text = country.isEmpty() ? city : (city.isEmpty() ? country : country + "," + city);
  // The limit counts the comma too: 30 characters stay whole, while 31 become the first 27 plus
  // three dots, 30 again.
  if (text.size() > 30) text = text.left(27) + "...";
  return text;
}

QVariant SearchContactResultModel::data(const QModelIndex& index, int role) const {
  // An index made by another model is refused as well, since its row would say nothing about
  // hits_.
  if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0 ||
      index.row() >= hits_.size())
    return QVariant();
  const gui::SearchContactInfo& h = hits_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case AccountRole: return QString(h.account).remove(QRegularExpression("@.*"));
    case ContactTypeRole: return getStringContactType(h.contactType);
    case FullAccountRole: return h.account;
    case PhoneRole: return h.phone;
    case EmailRole: return h.email;
    case FullNameRole: return h.fullName;
    case CountryRole: return h.country;
    case CityRole: return h.city;
    case NickNameRole: return h.nickName;
    case AvatarRole:
      // Reading this role has a side effect: a non-empty picture is handed to AvatarProvider under
      // the account before the url for that account is requested.
      if (!h.avatar.isEmpty()) AvatarProvider::insertImage(h.account, h.avatar);
      return AvatarProvider::url(h.account);
    case InListRole: return h.inList;
    case OnlineRole: return h.online;
    default: return QVariant();
  }
}

QHash<int, QByteArray> SearchContactResultModel::roleNames() const {
  return {{ContactTypeRole, "contactType"}, {AccountRole, "account"},   {FullAccountRole, "fullAccount"},
          {PhoneRole, "phone"},             {EmailRole, "email"},       {FullNameRole, "fullName"},
          {CountryRole, "country"},         {CityRole, "city"},         {NickNameRole, "nickName"},
          {AvatarRole, "avatar"},           {InListRole, "inList"},     {OnlineRole, "online"}};
}

void SearchContactResultModel::setContactList(const gui::SearchContactList& hits) {
  // An empty list passes this check and replaces the old hits, which is how a search without
  // matches clears the view.
  if (!hits.isEmpty() && !hits.first().fromSearchWindow) return;
  beginResetModel();
  hits_ = hits;
  endResetModel();
  // Emitted after the reset ends, so listeners that read the row count get the new one.
  emit changed();
}

void SearchContactResultModel::clear() {
  beginResetModel();
  hits_.clear();
  endResetModel();
  emit changed();
}

SearchContactResultWindow::SearchContactResultWindow() : model_(new SearchContactResultModel(this)) {
  connect(model_, &SearchContactResultModel::changed, this, &SearchContactResultWindow::changed);
  // With no agent at construction nothing is connected, and results then come in only through
  // direct calls to setSearchResult.
  if (AgentApi* agent = agentApi())
    connect(agent, &AgentApi::notifySearchResult, this,
            [this](const QString& a, const gui::SearchContactList& hits) { setSearchResult(a, hits); });
}

void SearchContactResultWindow::setContext(BaseDeclarativeView* view) {
  if (!view) return;
  view->rootContext()->setContextProperty("searchContactResultWindow", this);
  view->rootContext()->setContextProperty("searchContactResultModel", model_);
}

QString SearchContactResultWindow::resultText() const {
  const int n = model_->rowCount();
  if (n == 0) return tr("No user found");
  return tr("Search results: ") + " " + QString::number(n);
}

void SearchContactResultWindow::setSearchResult(QString, gui::SearchContactList info) {
  if (!info.isEmpty() && !info.first().fromSearchWindow) return;
  model_->setContactList(info);
}

void SearchContactResultWindow::add(QString contact) {
  if (contact.isEmpty()) return;
  agentApi()->addContact(contact, QStringLiteral("General"));
}

void SearchContactResultWindow::profile(QString contact) {
  Action* a = AgentActions::instance()->getAction(QStringLiteral("userInfoID"));
  if (!a) return;
  // The contact travels as the action's data, so it has to be set before trigger().
  a->setData(contact);
  a->trigger();
}
