#include "client/communication/windows/communications_list_model.h"

#include <QDebug>

#include "client/communication/calls/p2p_call_communication.h"

namespace {

const QString kConferencePart = QStringLiteral("conference.");

bool isCall(Communications* c) { return c->type() == Communications::TypeConference || c->type() == Communications::TypeP2PCall; }

QString bareJid(const QString& jid) {
  QString bare = jid;
  if (bare.contains(kConferencePart)) bare.remove(kConferencePart);
  return bare;
}

}  // namespace

CommunicationsListModel::CommunicationsListModel(QObject* parent) : QAbstractListModel(parent) {}

int CommunicationsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.size();
}

QVariant CommunicationsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= list_.size()) return QVariant();
  Communications* c = list_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole: return c->name().replace(QLatin1Char('\n'), QLatin1Char(' '));
    case TypeRole: return int(c->type());
    default: return QVariant();
  }
}

QHash<int, QByteArray> CommunicationsListModel::roleNames() const {
  return {{NameRole, "name"}, {TypeRole, "type"}};
}

void CommunicationsListModel::addCommunications(Communications* c) {
  if (!c) return;
  if (!list_.contains(c)) {
    beginInsertRows(QModelIndex(), list_.size(), list_.size());
    list_.append(c);
    endInsertRows();
  }
  if (c->type() == Communications::TypeConference)
    connect(c, SIGNAL(topicChanged()), this, SLOT(update()), Qt::UniqueConnection);
  // A tab's name follows its peer's record.
  if (c->metaObject()->indexOfSignal("contactInfoChanged()") >= 0)
    connect(c, SIGNAL(contactInfoChanged()), this, SLOT(update()), Qt::UniqueConnection);
  if (isCall(c)) emit callStart();
}

void CommunicationsListModel::removeCommunication(Communications* c) {
  if (!c || !list_.contains(c)) return;
  beginResetModel();
  list_.removeAll(c);
  endResetModel();
  if (isCall(c)) emit callFinish();
}

Communications* CommunicationsListModel::getCommunication(Communications::Type type, const QString& jid) const {
  const QString bare = bareJid(jid);
  for (Communications* c : list_) {
    if (c->type() != type) continue;
    if (type == Communications::TypeConference) {
      const QString own = c->getJid();
      if (jid.contains(own) || bare.contains(own)) return c;
    } else if (c->getJid() == jid) {
      return c;
    }
  }
  return nullptr;
}

Communications* CommunicationsListModel::getCommunication(const QString& jid) const {
  const QString bare = bareJid(jid);
  for (Communications* c : list_) {
    const QString own = c->getJid();
    qDebug().noquote() << "From = " + own + " FROM_JID = " + jid;
    if (jid.contains(own) || bare.contains(own)) return c;
  }
  return nullptr;
}

Communications* CommunicationsListModel::getCommunicationByIndex(int index) const {
  return index >= 0 && index < list_.size() ? list_.at(index) : nullptr;
}

bool CommunicationsListModel::hasCall() const { return getCallCommunication() != nullptr; }

P2PCallCommunication* CommunicationsListModel::getCallCommunication() const {
  for (Communications* c : list_)
    if (isCall(c)) return static_cast<P2PCallCommunication*>(c);
  return nullptr;
}

void CommunicationsListModel::closeAll() {
  const QList<Communications*> copy = list_;
  for (Communications* c : copy) c->close();
}

QVariant CommunicationsListModel::getType(int index) const {
  Communications* c = getCommunicationByIndex(index);
  if (!c) return QVariant();
  qDebug() << "TYPE of Communication = " << int(c->type());
  return int(c->type());
}

QVariant CommunicationsListModel::getCommunicationModel(int index) const {
  Communications* c = getCommunicationByIndex(index);
  if (!c || !isCall(c)) return QVariant();
  return QVariant::fromValue<QObject*>(c);
}

void CommunicationsListModel::update() {
  beginResetModel();
  endResetModel();
}
