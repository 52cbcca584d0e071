#pragma once
// The date pop-up of a scene's date fields: one month calendar that writes
// the picked date into the field whose button opened it last.

#include <QDate>
#include <QPointer>
#include <QQuickItem>

#include "client/app/shell/scene/base_declarative_view.h"

class QCalendarWidget;

class CalendarWidget : public BaseDeclarativeView {
  Q_OBJECT

 public:
  CalendarWidget();
  ~CalendarWidget() override;

  QCalendarWidget* calendar() const { return calendar_; }
  QQuickItem* target() const { return target_; }

 public slots:
  void showAtPos(int x, int y, int w, int h, QQuickItem* calendar);

 private slots:
  void setCalendarDate(QDate date);

 private:
  QCalendarWidget* calendar_;
  QPointer<QQuickItem> target_;
};
