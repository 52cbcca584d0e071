#pragma once
// One transcript model per chat address, made on first use and kept for
// the program's life; the agent is asked once for its stored history.

#include <QHash>
#include <QObject>
#include <QString>

class HistoryModel;

class HistoryController : public QObject {
  Q_OBJECT

 public:
  static HistoryController* instance();
  HistoryModel* getHistoryModel(const QString& jid);
  bool hasHistoryModel(const QString& jid) const { return models_.contains(key(jid)); }
  // A conference address keys to its "conference." form.
  static QString key(const QString& jid);

 private:
  explicit HistoryController(QObject* parent);
  QHash<QString, HistoryModel*> models_;
};
