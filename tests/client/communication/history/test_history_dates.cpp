// The history window's date fields: each opens the date pop-up, the day
// picked there becomes the field's text and the transcript's range; the
// pop-up lives as long as the view.
#include <QCalendarWidget>

#include "tests/client/communication/windows_test_support.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/history/history_window.h"
#include "client/conferences/calendar/calendar_widget.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/history_proxy_model.h"
#include "client/contacts/roster_model.h"

namespace {

class CalendarConferences : public ContactConferences {
 public:
  QObject* listModel() override { return nullptr; }
  void showScheduled(const QString&) override {}
  QObject* makeCalendar() override { return new CalendarWidget; }
};

class HistoryDatesTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // Only the address of the member is handed over. It has to be in place before the test asks
    // for the history window, because the window's calendar comes from makeCalendar().
    ContactConferences::install(&conferences_);
  }
  void TearDown() override {
    // The hook is cleared while conferences_ still exists. Left installed, it would point to a
    // destroyed object once the fixture is gone.
    ContactConferences::install(nullptr);
    WindowsTest::TearDown();
  }
  CalendarConferences conferences_;
};

// Pixels that differ between two pictures inside the item's box.
int changedPixels(const QImage& a, const QImage& b, QQuickItem* item) {
  // Scene coordinates are used directly as pixel positions, so both pictures must show the whole
  // box at one pixel per unit. The loops include bottom() and right(), which in a QRect are the
  // last row and column inside.
  const QRect box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
  int n = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

TEST_F(HistoryDatesTest, EachDateFieldOpensTheCalendarAndTakesThePickedDay) {
  signIn();
  auto* window = qobject_cast<HistoryWindow*>(WindowsController::instance()->getWindow(WindowsController::History));
  ASSERT_NE(window, nullptr);
  RosterModel::instance()->setSelectedContact("anna@x");
  window->show();
  ASSERT_TRUE(spin(5000, [&] { return window->view() && window->view()->isVisible(); }));
  auto* calendar = qobject_cast<CalendarWidget*>(window->calendar());
  ASSERT_NE(calendar, nullptr) << "the history window has no date pop-up";

  // Day and month differ in both dates, so swapping them would show: 14/03/2026 has no month 14,
  // and 02/11/2026 also checks the leading zero. The member pointer names the end of the range the
  // field must set.
  const struct {
    const char* field;
    QDate picked;
    QDate (HistoryProxyModel::*range)() const;
  } fields[] = {
      {"dateStart", QDate(2026, 3, 14), &HistoryProxyModel::dateStart},
      {"dateFinish", QDate(2026, 11, 2), &HistoryProxyModel::dateFinish},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    QQuickItem* field = find(window->view(), f.field);
    ASSERT_NE(field, nullptr);
    const QString today = QDate::currentDate().toString("dd/MM/yyyy");
    // In the second pass this also shows that the start date picked before has not changed the
    // finish field.
    EXPECT_EQ(field->property("text").toString(), today);
    const QImage before = grab(window->view(), QString("history_dates_before_%1").arg(f.field));
    click(window->view(), find(field, "calendarButton"));
    EXPECT_TRUE(calendar->calendar()->isVisible()) << "the calendar button opens nothing";
    // The target decides which field receives the day. Both fields share one pop-up, so it has to
    // change with each click.
    EXPECT_EQ(calendar->target(), field);
    EXPECT_EQ(calendar->calendar()->selectedDate(), QDate::currentDate()) << "the pop-up opens on the field's day";
    // The signal is sent by hand, which spares the test from leafing to the right month. The
    // checks follow without running events, so the pop-up must close and pass the day on within
    // this call.
    emit calendar->calendar()->clicked(f.picked);
    EXPECT_FALSE(calendar->calendar()->isVisible());
    EXPECT_EQ(field->property("text").toString(), f.picked.toString("dd/MM/yyyy"));
    EXPECT_EQ((window->proxy()->*f.range)(), f.picked);
    const QImage after = grab(window->view(), QString("history_dates_after_%1").arg(f.field));
    EXPECT_GT(changedPixels(before, after, field), 20) << "the field does not draw the picked day";
  }

  // QPointer turns null when its object is destroyed. The plain calendar pointer must not be used
  // after the view is hidden.
  QPointer<QObject> kept = calendar;
  window->view()->hide();
  // Objects given to deleteLater() wait for a DeferredDelete event. Sending those events here, for
  // all receivers, carries the deletion out without a running event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(kept.isNull()) << "the pop-up outlives its view";
}

}  // namespace
