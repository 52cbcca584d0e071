/*
 * Keeps the picked contacts as an ordered list of pairs and tells views about each change. Changes
 * sit between the matching begin and end calls, and countChanged() comes after them so that a
 * handler reads the new length. addUser() keeps jids unique, which removeUser() relies on when it
 * stops at the first match.
 */
#include "client/contacts/invited_users_model.h"

QVariant InvitedUsersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= users_.size()) return QVariant();
  const auto& u = users_.at(index.row());
  if (role == JidRole) return u.first;
  if (role == NameRole || role == Qt::DisplayRole) return u.second;
  return QVariant();
}

void InvitedUsersModel::addUser(QString jid, QString name) {
  if (jid.isEmpty()) return;
  // A jid already picked keeps its place and its first name.
  for (const auto& u : users_)
    if (u.first == jid) return;
  // First and last new row are both the old size, which means one row appended at the end.
  beginInsertRows(QModelIndex(), users_.size(), users_.size());
  users_.append({jid, name});
  endInsertRows();
  emit countChanged();
}

void InvitedUsersModel::removeUser(QString jid) {
  for (int i = 0; i < users_.size(); ++i) {
    if (users_.at(i).first != jid) continue;
    beginRemoveRows(QModelIndex(), i, i);
    users_.removeAt(i);
    endRemoveRows();
    emit countChanged();
    // Leaving at once also avoids going on with an index that the removal has shifted.
    return;
  }
}

void InvitedUsersModel::clear() {
  if (users_.isEmpty()) return;
  beginResetModel();
  users_.clear();
  endResetModel();
  emit countChanged();
}

QStringList InvitedUsersModel::getUsersList() const {
  QStringList jids;
  for (const auto& u : users_) jids << u.first;
  return jids;
}
