#pragma once
// Ready-made string lists for date and country pickers in scenes.

#include <QObject>
#include <QStringList>
#include <QVariant>

class QStringListModel;

class Locale : public QObject {
  Q_OBJECT

 public:
  // Made on first use, with the application object as parent.
  static Locale* instance();
  ~Locale() override;

  // "1".."31", "1".."12", and 1950 up to (not including) the given year.
  static QStringList dayList();
  static QStringList monthList();
  static QStringList yearList(int currentYear);

 public slots:
  QVariant days();
  QVariant months();
  QVariant years();
  QVariant countries();

 private:
  Locale();

  QStringListModel* days_;
  QStringListModel* months_;
  QStringListModel* years_;
  QStringListModel* countries_;
};
