#pragma once
// A string list model whose row insert and remove notifications callers can
// raise themselves.

#include <QStringListModel>

class StringListModel : public QStringListModel {
  Q_OBJECT

 public:
  using QStringListModel::QStringListModel;

  void startInsertRows(const QModelIndex& parent, int first, int last) {
    beginInsertRows(parent, first, last);
  }
  void stopInsertRows() { endInsertRows(); }
  void startRemoveRows(const QModelIndex& parent, int first, int last) {
    beginRemoveRows(parent, first, last);
  }
  void stopRemoveRows() { endRemoveRows(); }
};
