/*
 * Declares a sorting and filtering proxy that owns two list models: one holds the contacts and is
 * its source, the other holds the hits and is handed to the scene as searchModel. The constructor
 * is private, so callers get the object from instance(). Records enter through setModel and
 * updateModel, and the scene learns of changes through the signals and the model's own
 * notifications.
 */
#pragma once
// The one contact list model of the client: the user's contacts sorted and
// filtered for the scene, the search text with its delayed server search and
// hits, the selected contact, and answers about contacts and groups.

#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTimer>

#include "client/app/agent/gui_records.h"

class ComboFilter;
class RosterListModel;

class RosterModel : public QSortFilterProxyModel {
  Q_OBJECT
  Q_PROPERTY(QString selectedContact READ selectedContact WRITE setSelectedContact NOTIFY selectedContactChanged)
  Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedContactChanged)
  Q_PROPERTY(QString search READ getSearch WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(QObject* searchModel READ getSearchModelObject NOTIFY searchChanged)

 public:
  static RosterModel* instance();
  // Back to the state at construction: no rows, hits, search, selection or filter.
  void reset();
  ~RosterModel() override;

  // Replaces all rows and the known accounts, while updateModel changes, adds or removes the given
  // contacts and leaves the others.
  void setModel(const QString& account, const QList<gui::ContactInfo>& contacts);
  void updateModel(const QString& account, const QList<gui::ContactInfo>& contacts);
  void showOfflineContactsChanged();
  gui::ContactInfo getContactInfo(const QString& jid) const;
  bool containJid(const QString& jid) const;
  QString getGroupForJid(const QString& jid) const;
  // Holds exactly one entry, which is General for an unknown contact or one without a group.
  QStringList getGroupListForJid(const QString& jid) const { return {getGroupForJid(jid)}; }
  QStringList getGroupList() const;
  void updateNotification(const QString& jid);

  RosterListModel* getSearchModel() const { return search_model_; }
  QObject* getSearchModelObject() const;
  RosterListModel* mainModel() const { return main_; }
  QString selectedContact() const { return selected_; }
  void setSelectedContact(const QString& jid);
  QString selectedName() const;
  QString getSearch() const { return search_; }
  void setSearch(const QString& text);
  QStringList accounts() const { return accounts_; }
  // Owned by this model and deleted when the search text changes, so do not keep the pointer. Null
  // when no filter is set.
  const ComboFilter* filter() const { return filter_; }

  Q_INVOKABLE void addJidToGroup(QString jid, QString group);
  Q_INVOKABLE void removeJidFromGroup(QString jid, QString group);

 public slots:
  bool isGroupVisible(QString group);
  void setGroupVisible(QString group, bool visible);
  int getGroupTotalCount(QString group);
  int getGroupOnlineCount(QString group);
  int getOnlineCount();
  int getTotalCount();

 signals:
  void selectedContactChanged(QString jid);
  void searchChanged();
  void countChanged();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private slots:
  void updateServerSearch();
  void notifySearchResult(QString account, gui::SearchContactList infoList);
  void onOptionChanged(QString key, QVariant value);

 private:
  explicit RosterModel(QObject* parent);
  void installFilter(ComboFilter* filter);

  // Server searches go out for the first entry.
  QStringList accounts_;
  QString search_;
  QString selected_;
  RosterListModel* main_;
  RosterListModel* search_model_;
  QTimer search_timer_;
  // Change it only through installFilter, which deletes the old filter and filters the rows again.
  ComboFilter* filter_ = nullptr;
  // While true, lessThan ignores the groups, so a change needs a new sort.
  bool groups_hidden_ = false;
};
