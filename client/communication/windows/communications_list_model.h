#pragma once
// The open communications, the tabs of the communication window, in the
// order they were opened. The model does not own them.

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include "client/app/shell/windows/communications.h"

class P2PCallCommunication;

class CommunicationsListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Roles { NameRole = 256, TypeRole };

  explicit CommunicationsListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void addCommunications(Communications* c);
  void removeCommunication(Communications* c);
  Communications* getCommunication(Communications::Type type, const QString& jid) const;
  Communications* getCommunication(const QString& jid) const;
  Communications* getCommunicationByIndex(int index) const;
  int index(Communications* c) const { return list_.indexOf(c); }
  using QAbstractListModel::index;
  bool hasCall() const;
  P2PCallCommunication* getCallCommunication() const;
  bool isEmpty() const { return list_.isEmpty(); }
  void closeAll();

 public slots:
  QVariant getType(int index) const;
  QVariant getCommunicationModel(int index) const;

 signals:
  void callStart();
  void callFinish();

 private slots:
  void update();

 private:
  QList<Communications*> list_;
};
