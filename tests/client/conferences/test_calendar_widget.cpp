// The date pop-up: it opens on the date of the field whose button was
// pressed last and writes the picked date into that field only.
#include <QCalendarWidget>
#include <QFile>
#include <QQmlContext>
#include <QTemporaryDir>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/conferences/calendar/calendar_widget.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

class CalendarTest : public ConferenceTest {};

TEST_F(CalendarTest, ThePickedDateGoesToTheFieldThatOpenedThePopUp) {
  QTemporaryDir dir;
  QFile scene(dir.filePath("two_dates.qml"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.write("import QtQuick 2.15\nimport \"qrc:/qml/conferences\"\n"
              "Column { width: 300; height: 80\n"
              "  Calendar { objectName: \"from\" }\n"
              "  Calendar { objectName: \"to\" }\n}\n");
  scene.close();
  CalendarWidget popUp;
  BaseDeclarativeView view;
  view.rootContext()->setContextProperty("calendarWidget", &popUp);
  view.setSource(QUrl::fromLocalFile(scene.fileName()));
  ASSERT_NE(nullptr, view.rootObject());
  QQuickItem* from = find(&view, "from");
  QQuickItem* to = find(&view, "to");
  from->setProperty("text", "24.12.2009");
  to->setProperty("text", "01/02/2010");

  struct {
    QQuickItem* opened;
    QDate shown;
  } cases[] = {{from, QDate(2009, 12, 24)}, {to, QDate(2010, 2, 1)}};
  for (const auto& c : cases) {
    popUp.showAtPos(10, 20, 200, 150, c.opened);
    EXPECT_EQ(c.shown, popUp.calendar()->selectedDate());
  }
  // Opened for "from", then for "to": the date goes to "to" only.
  emit popUp.calendar()->clicked(QDate(2027, 3, 4));
  EXPECT_EQ("04/03/2027", to->property("text").toString());
  EXPECT_EQ("04/03/2027", to->property("textData").toString());
  EXPECT_EQ("24/12/2009", from->property("text").toString());  // the mask's "/" shown
  EXPECT_FALSE(popUp.calendar()->isVisible());
  EXPECT_EQ(QRect(10, 20, 200, 150), popUp.geometry());
  expectNoQmlWarnings();
}

}  // namespace
