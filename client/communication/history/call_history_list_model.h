#pragma once
// The user's past calls, newest first, for the calls page of the contact
// list: call back, save to contacts or remove from the history.

#include <QAbstractListModel>
#include <QList>

#include "client/app/agent/gui_records.h"

class CallHistoryListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Roles {
    DateRole = 256,
    IdRole,
    RealDateRole,
    TimeRole,
    NameRole,
    CallTypeRole,
    MoneyRole = 263,
    ContactTypeRole,
    DurationRole = 266,
    DirectionRole,
  };
  static const int kMaxCalls = 100;

  static CallHistoryListModel* instance();

  // "incoming", "outgoing" or "missed" for the agent's call type text.
  static QString direction(const QString& callType);
  // The length of a call as "m:ss" ("h:mm:ss" from an hour on) from the
  // seconds the agent keeps in extraText; empty when it keeps none.
  static QString durationText(const QString& extraText);

  void update(const QList<gui::CallInfo>& calls);
  void addCall(const gui::CallInfo& call);
  void sort();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 public slots:
  void removeCall();
  void saveToContacts();
  bool ableToAddToRoster(QString id);

 private:
  explicit CallHistoryListModel(QObject* parent);
  // The [id, row] data of the action that sent the signal; false when the
  // sender is no action or the data has the wrong shape.
  bool actionData(QString* id, int* row) const;

  QList<gui::CallInfo> calls_;
};
