/*
 * Checks the image tool from manifest text to picture and GIF. parseManifest turns each line into
 * one entry per path that expandPath yields, and drawPicture takes a single entry; both report
 * failure through an error string naming the manifest line. The GIF test encodes frames in memory
 * and decodes them with Qt's own reader, so it needs Qt's GIF support.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>

#include "client/resources/images/tool/drawing.h"
#include "client/resources/images/tool/gif_writer.h"
#include "client/resources/images/tool/manifest.h"

TEST(ImageManifest, GroupsExpandToEveryCombinationInOrder) {
  EXPECT_EQ(expandPath("a/b.png"), QStringList({"a/b.png"}));
  // The last group varies fastest, like the innermost of nested loops.
  EXPECT_EQ(expandPath("x_{1,2}_{n,h}.png"),
            QStringList({"x_1_n.png", "x_1_h.png", "x_2_n.png", "x_2_h.png"}));

  QVector<PictureEntry> entries;
  QString error;
  ASSERT_TRUE(parseManifest("# comment\n\nimages/btn_{normal,hover}.png  32x16 button cam off\n", &entries, &error));
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[1].path, "images/btn_hover.png");
  EXPECT_EQ(entries[1].size, QSize(32, 16));
  EXPECT_EQ(entries[1].kind, "button");
  EXPECT_EQ(entries[1].argument, "cam off");
  EXPECT_TRUE(entries[1].has("hover"));
  EXPECT_FALSE(entries[1].has("normal"));
  EXPECT_EQ(entries[1].line, 3);
}

TEST(ImageManifest, MalformedLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a.png 16x16\n", "line 1: expected path, size and kind"},
      {"ok.png 4x4 fill\nb.png 16 glyph\n", "line 2: bad size '16'"},
      {"c.png 0x4 fill\n", "line 1: bad size '0x4'"},
      {"d.png axb fill\n", "line 1: bad size 'axb'"},
  };
  for (const Case& c : cases) {
    QVector<PictureEntry> entries;
    QString error;
    EXPECT_FALSE(parseManifest(c.text, &entries, &error));
    EXPECT_EQ(error, c.error);
  }
  QVector<PictureEntry> entries;
  QString error;
  // Parsing accepts any kind; an unknown one fails only when the entry is drawn.
  ASSERT_TRUE(parseManifest("e.png 4x4 sparkles\n", &entries, &error));
  EXPECT_TRUE(drawPicture(entries[0], &error).isNull());
  EXPECT_EQ(error, "line 1: unknown kind 'sparkles'");
}

TEST(ImageManifest, WrittenGifsDecodeWithTheirFramesAndLoops) {
  static int argc = 1;
  static char name[] = "test_manifest";
  static char* argv[] = {name, nullptr};
  // QGuiApplication keeps references to argc and argv, so both must outlive it.
  QGuiApplication app(argc, argv);
  QVector<QImage> frames;
  for (int i = 0; i < 5; ++i) {
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(QColor::fromHsv(i * 60, 255, 255));
    frames << img;
  }
  QByteArray bytes = writeAnimatedGif(frames, 7, 3);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  EXPECT_TRUE(reader.supportsAnimation());
  EXPECT_EQ(reader.loopCount(), 3);
  int count = 0;
  while (reader.canRead()) {
    const QImage img = reader.read();
    if (img.isNull()) break;
    EXPECT_EQ(img.size(), QSize(40, 30));
    // Colours keep their top four bits per channel.
    EXPECT_EQ(img.pixel(20, 15) & 0xf0f0f0, frames[count].pixel(20, 15) & 0xf0f0f0) << count;
    // GIF delays are in hundredths of a second and Qt reports milliseconds, so 7 reads back as 70.
    EXPECT_EQ(reader.nextImageDelay(), 70);
    ++count;
  }
  EXPECT_EQ(count, 5);
}
