#pragma once
// Application actions by id.

#include <QHash>
#include <QObject>
#include <QString>

class Action;

class ActionsList : public QObject {
  Q_OBJECT

 public:
  explicit ActionsList(QObject* parent = nullptr) : QObject(parent) {}

  // Adds the action or replaces the one with the same id.
  void insert(const QString& id, Action* action) { actions_.insert(id, action); }
  Action* getAction(const QString& id) const { return actions_.value(id, nullptr); }
  int count() const { return actions_.size(); }

 private:
  QHash<QString, Action*> actions_;
};
