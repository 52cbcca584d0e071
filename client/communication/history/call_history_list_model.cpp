#include "client/communication/history/call_history_list_model.h"

#include <QCoreApplication>
#include <QDebug>
#include <QWindow>
#include <algorithm>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/add_contact_to_group_window.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"

namespace {

QString rosterAccount() {
  auto* roster = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
  return roster ? roster->account().toString() : QString();
}

}  // namespace

CallHistoryListModel* CallHistoryListModel::instance() {
  static CallHistoryListModel* model = new CallHistoryListModel(QCoreApplication::instance());
  return model;
}

CallHistoryListModel::CallHistoryListModel(QObject* parent) : QAbstractListModel(parent) {
  AgentActions* actions = AgentActions::instance();
  if (Action* remove = actions->getAction(QStringLiteral("removeFromCallHisID")))
    connect(remove, &QAction::triggered, this, &CallHistoryListModel::removeCall);
  if (Action* save = actions->getAction(QStringLiteral("saveToContactsID")))
    connect(save, &QAction::triggered, this, &CallHistoryListModel::saveToContacts);
}

void CallHistoryListModel::update(const QList<gui::CallInfo>& calls) {
  qDebug() << "GUI: CallHistoryListModel update call";
  beginResetModel();
  calls_ = calls;
  std::stable_sort(calls_.begin(), calls_.end(),
                   [](const gui::CallInfo& a, const gui::CallInfo& b) { return b.time < a.time; });
  if (calls_.size() > kMaxCalls) calls_.erase(calls_.begin() + kMaxCalls, calls_.end());
  endResetModel();
}

void CallHistoryListModel::addCall(const gui::CallInfo& call) {
  beginInsertRows(QModelIndex(), 0, 0);
  calls_.prepend(call);
  endInsertRows();
}

void CallHistoryListModel::sort() {
  beginResetModel();
  std::stable_sort(calls_.begin(), calls_.end(),
                   [](const gui::CallInfo& a, const gui::CallInfo& b) { return b.time < a.time; });
  endResetModel();
}

QString CallHistoryListModel::direction(const QString& callType) {
  const QString t = callType.trimmed().toLower();
  if (t == QLatin1String("missed")) return QStringLiteral("missed");
  if (t == QLatin1String("in") || t == QLatin1String("incoming")) return QStringLiteral("incoming");
  return QStringLiteral("outgoing");
}

QString CallHistoryListModel::durationText(const QString& extraText) {
  bool ok = false;
  const qint64 seconds = extraText.trimmed().toLongLong(&ok);
  if (!ok || seconds < 0) return QString();
  const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  const QString mmss =
      QStringLiteral("%1:%2")
          .arg(h > 0 ? QString("%1").arg(m, 2, 10, QChar('0')) : QString::number(m))
          .arg(s, 2, 10, QChar('0'));
  return h > 0 ? QStringLiteral("%1:%2").arg(h).arg(mmss) : mmss;
}

int CallHistoryListModel::rowCount(const QModelIndex&) const { return calls_.size(); }

QVariant CallHistoryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= calls_.size()) return QVariant();
  const gui::CallInfo& call = calls_[index.row()];
  switch (role) {
    case DateRole:
    case RealDateRole: return call.time.date();
    case IdRole: return call.id;
    case TimeRole: return call.time.time().toString(QStringLiteral("HH:mm:ss"));
    case NameRole: return call.name;
    case CallTypeRole: return call.callType;
    case MoneyRole: return call.money;
    case ContactTypeRole:
      qDebug() << "Contact id = " << call.id << " Type = " << call.contactType;
      return QVariant::fromValue(gui::ContactType(call.contactType));
    case DurationRole:
      return durationText(call.extraText);
    case DirectionRole:
      return direction(call.callType);
    default: return QVariant();
  }
}

QHash<int, QByteArray> CallHistoryListModel::roleNames() const {
  return {{DateRole, "date"},         {IdRole, "id"},
          {RealDateRole, "realDate"}, {TimeRole, "time"},
          {NameRole, "name"},         {CallTypeRole, "call_type"},
          {MoneyRole, "money"},       {ContactTypeRole, "contact_type"},
          {DurationRole, "duration"}, {DirectionRole, "direction"}};
}

bool CallHistoryListModel::actionData(QString* id, int* row) const {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return false;
  const QStringList data = action->data().toStringList();
  if (data.size() != 2 || data[0].isEmpty()) return false;
  *id = data[0];
  bool ok = false;
  *row = data[1].toInt(&ok);
  if (!ok) *row = -1;
  return true;
}

void CallHistoryListModel::removeCall() {
  QString id;
  int row = -1;
  if (!actionData(&id, &row) || row < 0 || row >= calls_.size()) return;
  beginRemoveRows(QModelIndex(), row, row);
  const gui::CallInfo call = calls_.takeAt(row);
  endRemoveRows();
  if (AgentApi* agent = agentApi()) agent->removeCallHistoryEntry(rosterAccount(), call);
}

void CallHistoryListModel::saveToContacts() {
  QString id;
  int row = -1;
  if (!actionData(&id, &row)) return;
  auto* window = qobject_cast<AddContactToGroupWindow*>(
      WindowsController::instance()->getWindow(WindowsController::AddContactToGroup));
  if (!window) return;
  window->setRosterGroups(RosterModel::instance()->getGroupList());
  window->setAccount(rosterAccount());
  window->addContact(id);
  if (QWindow* view = window->getWidget()) view->show();
}

bool CallHistoryListModel::ableToAddToRoster(QString id) { return !RosterModel::instance()->containJid(id); }
