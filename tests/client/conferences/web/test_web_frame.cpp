// The frame around a service page: the page inside its margins, the
// waiting animation over it while the page loads, the drag along the top.

#include <QImage>
#include <QPalette>
#include <QTest>

#include "client/conferences/web/web_frame.h"
#include "tests/client/support/qt_test_support.h"

namespace {

int colourfulPixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > c.red() + 60) ++count;
    }
  return count;
}

TEST(WebFrameTest, PageLiesInsideTheMarginsUnderTheWaitingAnimation) {
  WebFrame frame;
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Qt::red);
  page->setPalette(palette);
  frame.setContent(page);
  frame.resize(400, 300);
  frame.show();
  spin(100);
  ASSERT_TRUE(frame.progressVisible());
  const QImage waiting = frame.grab().toImage();
  auto red = [](const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(Qt::red); };
  // Margins 30, 35, 30, 30.
  EXPECT_TRUE(red(waiting, 30, 35));
  EXPECT_FALSE(red(waiting, 29, 100));
  EXPECT_FALSE(red(waiting, 100, 34));
  EXPECT_TRUE(red(waiting, 369, 269));
  EXPECT_FALSE(red(waiting, 370, 100));
  EXPECT_FALSE(red(waiting, 100, 270));
  const QRect centre(QPoint(200 - 24, 152 - 24), QSize(48, 48));
  EXPECT_GT(colourfulPixels(waiting, centre), 40) << "no waiting animation over the page";

  frame.setProgressVisible(false);
  spin(50);
  const QImage loaded = frame.grab().toImage();
  EXPECT_EQ(colourfulPixels(loaded, centre), 0);
  EXPECT_TRUE(red(loaded, 200, 152));

  // The tool bar's buttons sit in the top margin, right-aligned.
  for (const char* name : {"minimizeButton", "maximizeButton", "closeButton"}) {
    auto* button = frame.findChild<QWidget*>(name);
    ASSERT_TRUE(button) << name;
    EXPECT_LT(button->geometry().bottom(), 35) << name;
    EXPECT_GT(button->geometry().left(), 300) << name;
  }

  // A drag along the top moves the window; below it nothing moves.
  frame.move(100, 100);
  const QPoint start = frame.pos();
  QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
  QMouseEvent move(QEvent::MouseMove, QPoint(130, 30), frame.mapToGlobal(QPoint(130, 30)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frame, &move);
  // The window went with the cursor, which is where it was pressed again.
  QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
  EXPECT_EQ(frame.pos(), start + QPoint(30, 20));
  QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QMouseEvent below(QEvent::MouseMove, QPoint(150, 150), frame.mapToGlobal(QPoint(150, 150)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frame, &below);
  QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  EXPECT_EQ(frame.pos(), start + QPoint(30, 20));
}

}  // namespace
