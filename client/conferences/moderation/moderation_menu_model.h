#pragma once
// The "Moderation" menu as a list for scenes: its thirteen entries in menu
// order, each showing the named action's text and visibility, and enabled
// while no moderation request waits for the server's answer.

#include <QAbstractListModel>
#include <QStringList>

class Action;

class ModerationMenuModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

 public:
  enum Role { KeyRole = Qt::UserRole + 1, TextRole, SeparatorRole, VisibleRole, EnabledRole };

  explicit ModerationMenuModel(QObject* parent = nullptr);

  // The action keys in menu order, separators included.
  static const QStringList& keys();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // Keys of the entries shown now (visible actions, no separators).
  Q_INVOKABLE QStringList shownKeys() const;
  Q_INVOKABLE QString textOf(const QString& key) const;

 signals:
  void enabledChanged(bool enabled);

 private:
  QList<Action*> actions_;
  bool enabled_ = true;
};
