#pragma once
// One transcript model per chat address, made on first use and kept for
// the program's life.

#include <QHash>
#include <QObject>
#include <QString>

class HistoryModel;

class HistoryController : public QObject {
  Q_OBJECT

 public:
  static HistoryController* instance();
  HistoryModel* getHistoryModel(const QString& jid);
  bool hasHistoryModel(const QString& jid) const { return models_.contains(jid); }

 private:
  explicit HistoryController(QObject* parent);
  QHash<QString, HistoryModel*> models_;
};
