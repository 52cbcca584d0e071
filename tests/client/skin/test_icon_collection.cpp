/*
 * Tests the icon set as a container: filing, replacing, removing, merging and copying icons, and
 * its descriptive fields. A set is a handle on shared data that separates on the first change, so
 * several tests change one handle and then inspect the other. Iteration follows the order of
 * filing, which order() turns into a list of names.
 */
#include <gtest/gtest.h>

#include "client/skin/icon_collection.h"
#include "skin_test_support.h"

namespace {

// The width tells apart two icons that carry the same name.
SkinIcon named(const QString& name, int width = 4) {
  SkinIcon icon;
  icon.setName(name);
  icon.setIconPixmap(IconPixmap(QImage(width, 4, QImage::Format_ARGB32)));
  return icon;
}

QStringList order(const IconCollection& set) {
  QStringList names;
  QListIterator<SkinIcon*> it = set.iterator();
  while (it.hasNext()) names << it.next()->name();
  return names;
}

}  // namespace

TEST(IconCollection, NewSetHasDefaultsAndNoIcons) {
  IconCollection set;
  EXPECT_EQ(set.name(), "Unnamed");
  EXPECT_TRUE(set.homeUrl().isNull());
  EXPECT_TRUE(set.version().isEmpty());
  EXPECT_TRUE(set.authors().isEmpty());
  EXPECT_EQ(set.count(), 0);
  EXPECT_EQ(set.icon("x"), nullptr);
  EXPECT_FALSE(set.iterator().hasNext());
}

TEST(IconCollection, SetIconReplacesAndMovesToTheEnd) {
  IconCollection set;
  set.setIcon("a", named("a"));
  set.setIcon("b", named("b"));
  // Kept just to compare addresses: replacing an icon puts a different object in its place, so a
  // pointer from icon() should not be used after such a change.
  const SkinIcon* oldA = set.icon("a");
  set.setIcon("a", named("a", 9));
  EXPECT_EQ(set.count(), 2);
  EXPECT_EQ(order(set), QStringList({"b", "a"}));
  EXPECT_NE(set.icon("a"), oldA);
  EXPECT_EQ(set.icon("a")->image().width(), 9);
  set.removeIcon("nothing");
  EXPECT_EQ(set.count(), 2);
}

TEST(IconCollection, KeysAreNamesOfFilingAndCopiesRekeyByOwnName) {
  IconCollection set;
  // The key and the icon's own name differ on purpose; lookups go by the key.
  set.setIcon("a", named("b"));
  EXPECT_NE(set.icon("a"), nullptr);
  EXPECT_EQ(set.icon("b"), nullptr);
  // Assignment shares the data and keeps the key "a", while copy() files each icon anew under its
  // own name, here "b".
  IconCollection kept = set;
  IconCollection deep = set.copy();
  EXPECT_EQ(deep.icon("a"), nullptr);
  EXPECT_NE(deep.icon("b"), nullptr);
  // Removing an unknown name still counts as a change. The data is shared with kept, so this
  // handle gets its own copy and its icon moves from key "a" to "b".
  set.removeIcon("zzz");  // a change: this handle now has a deep copy
  EXPECT_NE(set.icon("b"), nullptr);
  EXPECT_NE(kept.icon("a"), nullptr);
}

TEST(IconCollection, ChangesThroughOneHandleLeaveTheOtherAlone) {
  IconCollection a;
  a.setIcon("x", named("x"));
  a.setIcon("y", named("y"));
  IconCollection b = a;
  b.removeIcon("x");
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(b.count(), 1);
  // Clearing b cannot reach a, because the removal above already separated the two.
  b.clear();
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(b.count(), 0);
}

TEST(IconCollection, MergeLetsTheOtherSetWinAndAppendsInItsOrder) {
  IconCollection a, b;
  a.setIcon("x", named("x", 1));
  a.setIcon("keep", named("keep"));
  b.setIcon("x", named("x", 7));
  b.setIcon("new", named("new"));
  a.setFileName("/a");
  a += b;
  // "x" comes from the other set and moves behind "keep", just as setIcon() would place it.
  EXPECT_EQ(order(a), QStringList({"keep", "x", "new"}));
  EXPECT_EQ(a.icon("x")->image().width(), 7);
  EXPECT_EQ(b.count(), 2);
  // Merging takes over icons and leaves the file name alone.
  EXPECT_EQ(a.fileName(), "/a");

  // The order survives: moving "keep", "x" and "new" to the end one after another gives the same
  // sequence again.
  a += a;  // merging a set into itself keeps every icon
  EXPECT_EQ(order(a), QStringList({"keep", "x", "new"}));
}

TEST(IconCollection, DescriptionIsCopiedWithoutIconsAndClearKeepsIt) {
  IconSetDir dir;
  dir.writeDefinition("<icondef><meta><name>N</name><author>A</author></meta>"
                      "<x xmlns='k'>v</x><icon><object mime='image/png'>a.png</object></icon></icondef>");
  dir.write("a.png", pngBytes(4, 4));
  IconCollection from;
  ASSERT_TRUE(from.load(dir.path()));
  IconCollection to;
  to.setIcon("own", named("own"));
  // Copies the name, file name, authors and extra entries; the icon already filed in the target
  // stays.
  to.setInformation(from);
  EXPECT_EQ(to.name(), "N");
  EXPECT_EQ(to.fileName(), dir.path());
  EXPECT_EQ(to.authors(), QStringList({"A"}));
  // An x element directly under icondef is stored under its namespace.
  EXPECT_EQ(to.info().value("k"), "v");
  EXPECT_EQ(order(to), QStringList({"own"}));
  from.clear();
  EXPECT_EQ(from.count(), 0);
  EXPECT_EQ(from.name(), "N");
  EXPECT_EQ(from.fileName(), dir.path());
  // Runs on a set without icons and with null pointers, and must still leave the description as it
  // was.
  from.setSoundPrefs("x", nullptr, nullptr);
  EXPECT_EQ(from.name(), "N");
}
