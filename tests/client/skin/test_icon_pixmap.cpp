/*
 * Checks that an icon picture can be read as QImage or as QPixmap, that copies share pixels until
 * one of them is changed, and that failed loads leave the old picture in place. The tests build
 * their own objects and share no state, so they do not depend on their order.
 */
#include <gtest/gtest.h>

#include "client/skin/icon_pixmap.h"
#include "skin_test_support.h"

TEST(IconPixmap, FormsAreMadeFromEachOtherAndKeptUntilTheNextChange) {
  IconPixmap empty;
  EXPECT_TRUE(empty.isNull());
  EXPECT_TRUE(empty.pixmap().isNull());
  EXPECT_FALSE(empty.isNull());  // an (empty) pixmap object now exists
  empty.unload();
  EXPECT_TRUE(empty.isNull());

  QPixmap px(8, 4);
  px.fill(Qt::green);
  IconPixmap fromPixmap(px);
  const QImage& img = fromPixmap.image();
  EXPECT_EQ(img.size(), QSize(8, 4));
  EXPECT_EQ(&img, &fromPixmap.image());  // converted once and cached
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::green));

  QImage red(2, 2, QImage::Format_ARGB32);
  red.fill(Qt::red);
  // A new image must also replace the pixmap form: pixmap() has to be 2x2 and red from here on,
  // not the green 8x4 one given at construction.
  fromPixmap.setImage(red);
  EXPECT_EQ(fromPixmap.pixmap().size(), QSize(2, 2));
  EXPECT_EQ(fromPixmap.pixmap().toImage().pixelColor(1, 1), QColor(Qt::red));
}

TEST(IconPixmap, CopiesShareUntilOneChanges) {
  IconPixmap a(QImage(4, 4, QImage::Format_ARGB32));
  IconPixmap b = a;
  // constBits() does not detach, so equal addresses prove that both objects read one pixel buffer.
  EXPECT_EQ(a.image().constBits(), b.image().constBits());  // no pixel copied
  b.setImage(QImage(6, 6, QImage::Format_ARGB32));
  EXPECT_EQ(a.image().size(), QSize(4, 4));
  EXPECT_EQ(b.image().size(), QSize(6, 6));
}

TEST(IconPixmap, FailedLoadKeepsThePictureItHeld) {
  IconPixmap fromImage;
  ASSERT_TRUE(fromImage.loadFromData(pngBytes(5, 3)));
  EXPECT_EQ(fromImage.image().size(), QSize(5, 3));
  // The bytes cannot be decoded, and the 5x3 picture must outlive the attempt.
  EXPECT_FALSE(fromImage.loadFromData("no picture"));
  EXPECT_EQ(fromImage.image().size(), QSize(5, 3));

  QPixmap px(7, 7);
  px.fill(Qt::blue);
  IconPixmap fromPixmap(px);
  // The same rule holds for an object that was given only a pixmap: empty data is a failed load,
  // not a way to clear it.
  EXPECT_FALSE(fromPixmap.loadFromData(QByteArray()));
  EXPECT_FALSE(fromPixmap.isNull());
  EXPECT_EQ(fromPixmap.pixmap().size(), QSize(7, 7));
}
