#pragma once
// An application action: a QAction that carries the value of its next
// trigger as its data.

#include <QAction>
#include <QVariant>

class Action : public QAction {
  Q_OBJECT

 public:
  explicit Action(const QString& text, QObject* parent = nullptr) : QAction(text, parent) {}

 public slots:
  void setInfo(const QVariant& var);
};
