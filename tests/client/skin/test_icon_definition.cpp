/*
 * Tests how an icon set is read from the icondef.xml of a directory. Most tests write a small
 * definition and pictures into a temporary directory, load it, and inspect the icons, the
 * description and the logged messages. The outcomes to keep apart are a refused file, which leaves
 * the set untouched, a partial load, which returns false but keeps the good icons, and a full
 * load, which also records the directory. The shipped sets are loaded from resources as well, and
 * unnamed icons draw their numbers from one counter shared by the whole process.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "client/skin/icon_collection.h"
#include "skin_test_support.h"

namespace {

// Covers in one file the three shapes of an author element, texts with and without a language, an
// empty text, an icon with two pictures, a named and an unnamed icon, and texts made of regular
// expression characters.
const char* const kValidSet = R"(<?xml version="1.0" encoding="UTF-8"?>
<icondef>
  <meta>
    <name>Test set</name>
    <version>2.1</version>
    <description>Two faces</description>
    <creation>2026-01-02</creation>
    <home>https://example.invalid/</home>
    <author email="a@example.invalid">Ann</author>
    <author www="https://b.example.invalid/"></author>
    <author/>
  </meta>
  <x xmlns="licence">free</x>
  <!-- a comment between elements is skipped -->
  <icon>
    <text xml:lang="en">:-)</text>
    <text xml:lang="de">:-]</text>
    <text>(smile)</text>
    <text></text>
    <object mime="image/png">smile.png</object>
    <graphic mime="image/png">other.png</graphic>
  </icon>
  <icon>
    <x xmlns="name">face/bar</x>
    <text>|-)</text>
    <text>!-)</text>
    <object mime="image/png">bar.png</object>
    <sound mime="audio/x-wav">bar.wav</sound>
  </icon>
</icondef>
)";

// The pictures differ in size or colour, so a wrong choice shows: smile.png is 16 pixels wide and
// other.png 8. No bar.wav is written, because a sound is recorded by its path and need not exist
// for the set to load.
void writeValidSet(const IconSetDir& dir) {
  dir.writeDefinition(kValidSet);
  dir.write("smile.png", pngBytes(16, 16, Qt::yellow));  // the object wins over other.png
  dir.write("other.png", pngBytes(8, 8, Qt::blue));
  dir.write("bar.png", pngBytes(16, 16, Qt::green));
}

}  // namespace

TEST(IconDefinition, ValidSetLoadsDescriptionIconsAndTextsInEveryLanguage) {
  IconSetDir dir;
  writeValidSet(dir);
  IconCollection set;
  ASSERT_TRUE(set.load(dir.path()));

  EXPECT_EQ(set.name(), "Test set");
  EXPECT_EQ(set.version(), "2.1");
  EXPECT_EQ(set.description(), "Two faces");
  EXPECT_EQ(set.creation(), "2026-01-02");
  EXPECT_EQ(set.homeUrl(), "https://example.invalid/");
  EXPECT_EQ(set.fileName(), dir.path());
  // Each author becomes a piece of HTML with the name first and then the contact lines. Missing
  // parts are left out, so the empty element gives an empty string but still takes a place in the
  // list.
  EXPECT_EQ(set.authors(),
            QStringList({"Ann<br>&nbsp;&nbsp;Email: <a href='mailto:a@example.invalid'>a@example.invalid</a>",
                         "<br>&nbsp;&nbsp;WWW: <a href='https://b.example.invalid/'>https://b.example.invalid/</a>",
                         ""}));
  EXPECT_EQ(set.info().value("licence"), "free");
  ASSERT_EQ(set.count(), 2);

  QListIterator<SkinIcon*> it = set.iterator();
  const SkinIcon* smile = it.next();
  // Just the prefix is checked, since the number depends on how many icons were read earlier in
  // the process.
  EXPECT_TRUE(smile->name().startsWith("icon_"));
  ASSERT_EQ(smile->text().size(), 3);  // the empty text element is dropped
  EXPECT_EQ(smile->text()[0].lang, "en");
  EXPECT_EQ(smile->text()[1].lang, "de");
  EXPECT_EQ(smile->text()[1].text, ":-]");
  EXPECT_EQ(smile->text()[2].lang, "");
  EXPECT_EQ(smile->text()[2].text, "(smile)");
  EXPECT_EQ(smile->imageUrl(), dir.path() + "/smile.png");
  EXPECT_EQ(smile->image().size(), QSize(16, 16));
  EXPECT_TRUE(smile->sound().isNull());

  // An x element with the namespace "name" inside an icon sets the name it is filed under.
  const SkinIcon* bar = set.icon("face/bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->sound(), dir.path() + "/bar.wav");
  // The pattern finds each text anywhere, with | ( ) taken literally.
  QRegExp re = bar->regExp();
  // The match starts at index 3, after "so ".
  EXPECT_EQ(re.indexIn("so |-) here"), 3);
  EXPECT_EQ(re.indexIn("!-)"), 0);
  EXPECT_EQ(re.indexIn("|-"), -1);
  // Unescaped, the | in "|-)" would split the pattern and let it match here; taken literally, it
  // must be present.
  EXPECT_EQ(re.indexIn("-)"), -1);
}

// These files are refused before anything is stored, so the set keeps its default name and has
// neither icons nor a file name.
TEST(IconDefinition, RefusedFilesLeaveTheSetUnchangedWithTheirMessage) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no icondef.xml at all
    const char* message;  // nullptr: no message at all
  } cases[] = {
      {"missing file", nullptr, "Failed to load iconset.xml"},
      {"empty file", "", "Failed to load iconset.xml"},
      {"not XML", "<icondef><icon></icondef", "icondef.xml is invalid XML"},
      {"plain text", "just some words", "icondef.xml is invalid XML"},
      {"wrong top element", "<iconset><icon><object mime='image/png'>a.png</object></icon></iconset>",
       "failed to load iconset invalid toplevel xml element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IconSetDir dir;
    dir.write("a.png", pngBytes(16, 16));
    // A null pointer writes no file, while "" writes an empty one; both end in the same message.
    if (c.content) dir.writeDefinition(c.content);
    IconCollection set;
    // Created anew for each case, so a message from an earlier case cannot satisfy the check.
    LogCapture log;
    EXPECT_FALSE(set.load(dir.path()));
    EXPECT_TRUE(log.anyContains(c.message)) << log.warnings.join("\n").toStdString();
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.name(), "Unnamed");
    EXPECT_TRUE(set.fileName().isEmpty());
  }
}

TEST(IconDefinition, EmptyDirectoryNameIsRefusedSilentlyAndAFileIsNoDirectory) {
  IconCollection set;
  {
    // The inner scope ends this capture before the next one starts, as the two would share the
    // same globals.
    LogCapture log;
    EXPECT_FALSE(set.load(""));
    EXPECT_TRUE(log.warnings.isEmpty());
  }
  IconSetDir dir;
  dir.writeDefinition(kValidSet);
  LogCapture log;
  // The path names an existing file, but the definition is looked for below it, where nothing can
  // be opened.
  EXPECT_FALSE(set.load(dir.path() + "/icondef.xml"));
  EXPECT_TRUE(log.anyContains("Failed to load iconset.xml"));
}

// One bad icon does not stop the load: the icons before and after it are kept, although the result
// is false.
TEST(IconDefinition, IconsWithoutImagesAreSkippedAndTheRestStillLoads) {
  IconSetDir dir;
  // Four of the six icons fail, each in its own way: the file is missing, there is no picture
  // element, the type is not accepted although the file itself is a good PNG, or the bytes do not
  // decode.
  dir.writeDefinition(R"(<icondef><meta><name>Partial</name></meta>
    <icon><x xmlns="name">first</x><object mime="image/png">ok.png</object></icon>
    <icon><x xmlns="name">missing</x><object mime="image/png">nothere.png</object></icon>
    <icon><x xmlns="name">sound-only</x><sound mime="audio/x-wav">a.wav</sound></icon>
    <icon><x xmlns="name">odd-type</x><object mime="image/tiff">ok.png</object></icon>
    <icon><x xmlns="name">garbage</x><object mime="image/png">garbage.png</object></icon>
    <icon><x xmlns="name">last</x><object mime="image/png">ok.png</object></icon>
  </icondef>)");
  dir.write("ok.png", pngBytes(16, 16));
  dir.write("garbage.png", "this is no picture");
  IconCollection set;
  LogCapture log;
  EXPECT_FALSE(set.load(dir.path()));
  EXPECT_EQ(set.count(), 2);
  EXPECT_NE(set.icon("first"), nullptr);
  EXPECT_NE(set.icon("last"), nullptr);
  EXPECT_EQ(set.icon("missing"), nullptr);
  EXPECT_EQ(set.name(), "Partial");
  // The name is taken over even from a partial load, but the directory is recorded just for a
  // complete one.
  EXPECT_TRUE(set.fileName().isEmpty());
  // One warning for each of the four failed icons. QStringList::count() compares whole strings, so
  // the wording must match exactly.
  EXPECT_EQ(log.warnings.count("can't load icon because of unknown type"), 4);
  EXPECT_TRUE(log.anyContains(
      "IconCollection::load(): Couldn't load image/png (nothere.png) graphic for the missing icon for the Partial iconset"));
}

TEST(IconDefinition, AnimationStripsAreCutAndBadStripsStayStill) {
  IconSetDir dir;
  // The "animation" type mark makes a PNG be treated as a strip of frames.
  dir.writeDefinition(R"(<icondef>
    <icon><x xmlns="name">strip</x><x xmlns="type">animation</x><object mime="image/png">strip.png</object></icon>
    <icon><x xmlns="name">uneven</x><x xmlns="type">animation</x><object mime="image/png">uneven.png</object></icon>
    <icon><x xmlns="name">broken</x><x xmlns="type">animation</x><object mime="image/png">broken.png</object></icon>
  </icondef>)");
  dir.write("strip.png", stripBytes(20, 16));    // 320 x 16: twenty frames
  dir.write("uneven.png", pngBytes(30, 16));     // no whole number of squares
  dir.write("broken.png", QByteArray("\x89PNG\r\n\x1a\n truncated", 20));
  IconCollection set;
  EXPECT_FALSE(set.load(dir.path()));
  ASSERT_NE(set.icon("strip"), nullptr);
  EXPECT_TRUE(set.icon("strip")->isAnimated());
  EXPECT_EQ(set.icon("strip")->anim()->numFrames(), 20);
  // The still picture of an animated icon is a single frame, not the 320 pixel strip.
  EXPECT_EQ(set.icon("strip")->iconPixmap().image().size(), QSize(16, 16));
  ASSERT_NE(set.icon("uneven"), nullptr);
  // 30 x 16 cannot be cut into squares. The icon is kept as a still at its full width and does not
  // count as broken.
  EXPECT_FALSE(set.icon("uneven")->isAnimated());
  EXPECT_EQ(set.icon("uneven")->image().size(), QSize(30, 16));
  EXPECT_EQ(set.icon("broken"), nullptr);
}

TEST(IconDefinition, ImageTypesArePreferredInOrderAndMarksDecideAnimation) {
  IconSetDir dir;
  // The gif entries point at a PNG file on purpose: the declared type decides whether a picture is
  // loaded as an animation, not the bytes in it.
  dir.writeDefinition(R"(<icondef>
    <icon><x xmlns="name">png-first</x>
      <graphic mime="image/gif">strip.png</graphic><graphic mime="image/png">one.png</graphic></icon>
    <icon><x xmlns="name">gif-fallback</x>
      <graphic mime="image/png">missing.png</graphic><graphic mime="image/gif">strip.png</graphic></icon>
    <icon><x xmlns="name">gif-as-still</x><x xmlns="type">image</x>
      <graphic mime="image/gif">strip.png</graphic></icon>
    <icon><x xmlns="name">dup</x><object mime="image/png">one.png</object></icon>
    <icon><x xmlns="name">dup</x><object mime="image/png">strip.png</object></icon>
  </icondef>)");
  dir.write("one.png", pngBytes(16, 16));
  dir.write("strip.png", stripBytes(4, 16));
  IconCollection set;
  // A missing picture is no failure as long as another one of the same icon loads, as
  // "gif-fallback" shows.
  EXPECT_TRUE(set.load(dir.path()));
  // PNG wins although the gif element comes first in the definition.
  EXPECT_FALSE(set.icon("png-first")->isAnimated());
  EXPECT_TRUE(set.icon("gif-fallback")->isAnimated());  // a gif type loads as animation
  EXPECT_FALSE(set.icon("gif-as-still")->isAnimated());
  // Marked as an image, the strip is not cut and keeps its full width of 4 x 16 = 64 pixels.
  EXPECT_EQ(set.icon("gif-as-still")->image().width(), 64);
  EXPECT_EQ(set.count(), 4);  // the later "dup" replaced the earlier one
  EXPECT_EQ(set.icon("dup")->image().width(), 64);
}

TEST(IconDefinition, FileNamesOutsideTheSetDirectoryAreNotRead) {
  IconSetDir outer;
  // The picture exists and decodes, so its location is the one reason left for the icons to be
  // refused.
  outer.write("secret.png", pngBytes(16, 16));
  QDir().mkpath(outer.path() + "/set");
  // Written with QFile directly, because writeDefinition() puts the file at the top of its
  // directory and the set here lies one level below.
  QFile def(outer.path() + "/set/icondef.xml");
  ASSERT_TRUE(def.open(QIODevice::WriteOnly));
  // Tries both ways out of the directory: a relative path with ".." and an absolute path, filled
  // in for %1.
  def.write(QString(R"(<icondef>
    <icon><x xmlns="name">up</x><object mime="image/png">../secret.png</object></icon>
    <icon><x xmlns="name">absolute</x><object mime="image/png">%1/secret.png</object></icon>
  </icondef>)").arg(outer.path()).toUtf8());
  // Flushes the definition before load() reads it.
  def.close();
  IconCollection set;
  EXPECT_FALSE(set.load(outer.path() + "/set"));
  EXPECT_EQ(set.count(), 0);
}

TEST(IconDefinition, ShippedSetsLoadAndUnnamedIconsAreNumberedAcrossSets) {
  // The counter is static and other tests may have advanced it, so the expected numbers are taken
  // relative to its present value.
  const int first = IconCollection::Private::unnamed_icon_serial;  // 0 in a fresh process
  // Pads the number to four digits: 7 gives "icon_0007".
  auto serial = [](int n) { return QString::asprintf("icon_%04d", n); };
  IconCollection emoticons, roster, system;
  ASSERT_TRUE(emoticons.load(":/qml/icons/emoticons/default"));
  ASSERT_TRUE(roster.load(":/qml/icons/roster/default"));  // begins with a byte-order mark
  ASSERT_TRUE(system.load(":/qml/icons/system/default"));
  EXPECT_EQ(emoticons.count(), 15);
  EXPECT_EQ(roster.count(), 23);
  EXPECT_EQ(system.count(), 10);
  EXPECT_NE(emoticons.icon(serial(first)), nullptr);
  // The 15 emoticons take the numbers first to first + 14.
  EXPECT_NE(emoticons.icon(serial(first + 14)), nullptr);
  EXPECT_EQ(emoticons.icon(serial(first))->imageUrl(), ":/qml/icons/emoticons/default/1.png");
  for (const char* animated : {"app/chat", "app/message", "app/file", "app/connect"}) {
    ASSERT_NE(roster.icon(animated), nullptr) << animated;
    EXPECT_EQ(roster.icon(animated)->anim()->numFrames(), 20) << animated;
  }
  EXPECT_NE(system.icon("agent/waiting"), nullptr);
  EXPECT_NE(system.icon("app/sendMessage"), nullptr);
  // Each icon element read, named or not, advanced the counter.
  IconSetDir dir;
  dir.writeDefinition("<icondef><icon><object mime='image/png'>a.png</object></icon></icondef>");
  dir.write("a.png", pngBytes(16, 16));
  IconCollection next;
  ASSERT_TRUE(next.load(dir.path()));
  // 15 + 23 + 10 = 48 icons were read before this one, so with first at 0 it is called
  // "icon_0048".
  EXPECT_NE(next.icon(serial(first + 15 + 23 + 10)), nullptr);
}

// A second load adds to the icons already present, while the file name follows the latest load.
TEST(IconDefinition, LoadingASecondDefinitionAddsToTheSet) {
  IconSetDir a, b;
  a.writeDefinition("<icondef><icon><x xmlns='name'>a</x><object mime='image/png'>p.png</object></icon></icondef>");
  a.write("p.png", pngBytes(16, 16));
  // The x element here has no namespace, so its text is filed under the empty key. Both sets use
  // the picture name p.png, each looked up in its own directory.
  b.writeDefinition("<icondef><x>no namespace</x><icon><x xmlns='name'>b</x><object mime='image/png'>p.png</object></icon></icondef>");
  b.write("p.png", pngBytes(16, 16));
  IconCollection set;
  ASSERT_TRUE(set.load(a.path()));
  ASSERT_TRUE(set.load(b.path()));
  EXPECT_EQ(set.count(), 2);
  EXPECT_EQ(set.fileName(), b.path());
  EXPECT_EQ(set.info().value(QString()), "no namespace");
}
