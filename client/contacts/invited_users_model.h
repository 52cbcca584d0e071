/*
 * Holds the picked contacts for QML, which changes them through the invokable methods and reads
 * them through roles and count, while C++ takes the bare jids from getUsersList().
 */
#pragma once
// Contacts picked for a new group: jid and display name, in the order
// picked, each jid once.

#include <QAbstractListModel>
#include <QPair>
#include <QStringList>

class InvitedUsersModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ length NOTIFY countChanged)

 public:
  // 256 is Qt::UserRole, the first number free for a model's own roles.
  enum Role { JidRole = 256, NameRole };
  explicit InvitedUsersModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& = QModelIndex()) const override { return users_.size(); }
  QVariant data(const QModelIndex& index, int role) const override;
  // Delegates read the values under these names, so a rename has to be made in the QML too.
  QHash<int, QByteArray> roleNames() const override { return {{JidRole, "jid"}, {NameRole, "name"}}; }

  Q_INVOKABLE void addUser(QString jid, QString name);
  Q_INVOKABLE void removeUser(QString jid);
  Q_INVOKABLE void clear();
  Q_INVOKABLE int length() const { return users_.size(); }
  QStringList getUsersList() const;

 signals:
  void countChanged();

 private:
  // First is the jid, second the display name; the order is the row order.
  QList<QPair<QString, QString>> users_;
};
