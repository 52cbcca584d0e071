#pragma once
// A flat list model over device names, each a byte string as the agent
// sends it. Rows show the name as text, cut at a zero byte; an equal list
// leaves the model untouched so scenes keep their choice.

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>

class ByteArrayListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Roles { DisplayRole = 256, ModelDataRole = 257 };

  explicit ByteArrayListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // For scenes: the row showing `name`, -1 when none; the text of a row.
  Q_INVOKABLE int indexOf(const QString& name) const;
  Q_INVOKABLE QString textAt(int row) const;

  void setList(const QList<QByteArray>& names);
  const QList<QByteArray>& list() const { return names_; }

 private:
  QList<QByteArray> names_;
};
