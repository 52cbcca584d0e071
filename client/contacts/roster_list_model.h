#pragma once
// Flat model of contacts for the contact list (rows with named roles), also
// used for the hits of a server search.

#include <QAbstractItemModel>
#include <QList>
#include <QStringList>

#include "client/app/agent/gui_records.h"

class RosterListModel : public QAbstractItemModel {
  Q_OBJECT
  Q_PROPERTY(int onlineCount READ getOnlineCount NOTIFY countChanged)
  Q_PROPERTY(int totalCount READ getTotalCount NOTIFY countChanged)

 public:
  enum Role {
    GroupRole = 256,
    GroupHiddenRole,
    NameRole,
    JidRole,
    SipRole,
    StatusRole,
    StatusActiveRole,
    StatusImageRole,
    AdvanceStatusImageRole,
    NotificationImageRole,
    NotificationCountRole,
    AccountRole,
    SelectedRole,
    AvatarUrlRole,
    DomainRole,
    InListRole,
    // The contact's own status text, as its client published it.
    StatusTextRole,
  };

  explicit RosterListModel(QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The record behind an index of this model, or null.
  const gui::ContactInfo* contactOf(const QModelIndex& index) const;

  void setContactList(const QList<gui::ContactInfo>& contacts);
  void updateContact(const gui::ContactInfo& contact);
  void removeContact(const gui::ContactInfo& contact);
  void updateNotification(const QString& jid);
  gui::ContactInfo getContact(const QString& jid) const;
  bool isExist(const QString& jid) const { return rowOf(jid) >= 0; }
  int getOnlineCount() const;
  int getTotalCount() const { return contacts_.size(); }
  int getGroupOnlineCount(const QString& group) const;
  int getGroupTotalCount(const QString& group) const;
  bool isGroupVisible(const QString& group) const { return !collapsed_.contains(group); }
  void setGroupVisible(const QString& group, bool visible);
  QStringList groupList() const;
  void clear();

  // The name shown for a record: its name, else the jid before its first "@".
  static QString displayName(const gui::ContactInfo& contact);
  static QString domainOf(const QString& jid);

 signals:
  void requireSorting();
  void countChanged(QString group);

 private:
  int rowOf(const QString& jid) const;
  static void storeAvatar(const gui::ContactInfo& contact);

  QList<gui::ContactInfo> contacts_;
  QList<gui::ContactInfo> all_;
  QStringList collapsed_;
};
