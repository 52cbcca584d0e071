#include "client/conferences/calendar/calendar_widget.h"

#include <QCalendarWidget>
#include <QQmlContext>

#include "client/app/helpers.h"

CalendarWidget::CalendarWidget() : calendar_(new QCalendarWidget) {
  rootContext()->setContextProperty("model", this);
  setSource(QUrl(getResourceUrl("/conferences/CalendarWidget.qml")));
  setGeometry(100, 100, 200, 150);
  setResizeMode(QQuickView::SizeRootObjectToView);
  connect(calendar_, &QCalendarWidget::clicked, this, &CalendarWidget::setCalendarDate);
  connect(calendar_, &QCalendarWidget::activated, this, &CalendarWidget::setCalendarDate);
}

CalendarWidget::~CalendarWidget() { calendar_->deleteLater(); }

void CalendarWidget::showAtPos(int x, int y, int w, int h, QQuickItem* calendar) {
  target_ = calendar;
  setGeometry(x, y, w, h);
  const QString text = calendar ? calendar->property("textData").toString() : QString();
  calendar_->setSelectedDate(QDate::fromString(text, text.contains('.') ? "dd.MM.yyyy" : "dd/MM/yyyy"));
  calendar_->setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                            Qt::CustomizeWindowHint);
  calendar_->show();
}

void CalendarWidget::setCalendarDate(QDate date) {
  if (target_) {
    const QString text = date.toString(QStringLiteral("dd/MM/yyyy"));
    target_->setProperty("text", text);
    target_->setProperty("textData", text);
  }
  calendar_->hide();
}
