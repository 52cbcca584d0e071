/*
 * Presents raw device names to scenes as text. Reads by scenes pass through data(), which decodes
 * and cuts the name, so indexOf() and textAt() agree with what a row shows.
 */
#include "client/settings/wizard/byte_array_list_model.h"

int ByteArrayListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : names_.size(); }

QVariant ByteArrayListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= names_.size()) return QVariant();
  if (role != DisplayRole && role != ModelDataRole) return QVariant();
  const QByteArray& name = names_.at(index.row());
  const int end = name.indexOf('\0');
  return QString::fromLocal8Bit(end < 0 ? name : name.left(end));
}

QHash<int, QByteArray> ByteArrayListModel::roleNames() const {
  return {{DisplayRole, "display"}, {ModelDataRole, "modelData"}};
}

void ByteArrayListModel::setList(const QList<QByteArray>& names) {
  if (names == names_) return;
  beginResetModel();
  names_ = names;
  endResetModel();
}

// Compares the shown text, so bytes after a zero do not matter; among equal names the first row
// wins.
int ByteArrayListModel::indexOf(const QString& name) const {
  for (int row = 0; row < names_.size(); ++row)
    if (textAt(row) == name) return row;
  return -1;
}

// A row out of range gives an invalid index and so an empty string.
QString ByteArrayListModel::textAt(int row) const { return data(index(row), DisplayRole).toString(); }
