/*
 * Checks the rows, roles and refresh of the emoticon list model against the 15 default emoticons.
 * Rows are compared by picture file name, so their order is not pinned.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "client/skin/emoticons_model.h"
#include "skin_test_support.h"

TEST(EmoticonsModel, OneRowPerImageWithItsLastText) {
  EmoticonsModel* model = EmoticonsModel::instance();
  ASSERT_EQ(model->rowCount(), 15);
  // The parent is not consulted: a valid index gives 15 as well.
  EXPECT_EQ(model->rowCount(model->index(3)), 15);
  QHash<QString, QString> byFile;
  for (int row = 0; row < 15; ++row) {
    const QModelIndex i = model->index(row);
    const QString url = model->data(i, EmoticonsModel::ImageRole).toString();
    EXPECT_EQ(model->data(i, Qt::DecorationRole).toString(), url);
    EXPECT_FALSE(model->data(i, Qt::DisplayRole).isValid());
    byFile.insert(url.section('/', -1), model->data(i, EmoticonsModel::KeyRole).toString());
  }
  const QHash<QString, QString> expected{
      {"1.png", ":p"},   {"3.png", ":s"},  {"4.png", "!-)"},  {"5.png", "!-("},   {"7.png", ":o"},
      {"8.png", "];)"},  {"9.png", ":@"},  {"10.png", ":("},  {"11.png", ";("},   {"12.png", "B)"},
      {"13.png", ":x"},  {"14.png", ":-D"}, {"15.png", ":'-("}, {"2.png", ";)"},  {"6.png", ":-)"}};
  // With 15 rows and 15 distinct expected files, equality also shows that no two rows share a
  // picture.
  EXPECT_EQ(byFile, expected);
  // The role numbers start at Qt::UserRole, which is 256.
  EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{{256, "image"}, {257, "key"}}));
  EXPECT_FALSE(model->data(QModelIndex(), EmoticonsModel::ImageRole).isValid());
  // Row 15 is one past the last row.
  EXPECT_FALSE(model->data(model->index(15), EmoticonsModel::ImageRole).isValid());
}

TEST(EmoticonsModel, UpdateIsOneResetWithTheSameRows) {
  EmoticonsModel* model = EmoticonsModel::instance();
  // The spy is attached after the model exists, so a reset during its construction would not be
  // counted.
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  model->updateData();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(model->rowCount(), 15);
}
