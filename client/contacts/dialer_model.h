#pragma once
// The keypad's call: code + number, for the signed-in account.

#include <QObject>
#include <QString>

class DialerModel : public QObject {
  Q_OBJECT

 public:
  explicit DialerModel(QObject* parent = nullptr) : QObject(parent) {}

 public slots:
  void call(QString number, QString type, QString code);
};
