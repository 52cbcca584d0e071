/*
 * Checks lookup of icons by name across collections that register themselves in one process-wide
 * registry. A lookup walks the collections in the order they registered and stops at the first
 * that has the name. The registry outlives a test, so each test leaves it empty for the next one.
 */
#include <gtest/gtest.h>

#include "client/skin/icon_collection.h"
#include "client/skin/icon_registry.h"
#include "skin_test_support.h"

namespace {
// Makes an icon whose picture is width x 2 pixels, so the width tells a test which collection the
// icon came from.
SkinIcon named(const QString& name, int width) {
  SkinIcon icon;
  icon.setName(name);
  icon.setIconPixmap(IconPixmap(QImage(width, 2, QImage::Format_ARGB32)));
  return icon;
}
}  // namespace

TEST(IconRegistry, EmptyRegistryAnswersNothingAndEmptyNamesAreSilent) {
  EXPECT_TRUE(IconRegistry::icons().isEmpty());
  LogCapture log;
  EXPECT_EQ(IconRegistry::iconPtr(""), nullptr);
  EXPECT_TRUE(log.debugs.isEmpty());
  EXPECT_EQ(IconRegistry::iconPtr("x"), nullptr);
  EXPECT_EQ(log.debugs, QStringList({"WARNING: IconRegistry::icon(\"x\"): icon not found"}));
  const QPixmap& blank = IconRegistry::iconPixmap("missing");
  EXPECT_TRUE(blank.isNull());
  // All misses share one blank pixmap, which is why its address is compared and not just its
  // content.
  EXPECT_EQ(&blank, &IconRegistry::iconPixmap("other"));
  // One line each for "x", "missing" and "other"; the empty name added none.
  EXPECT_EQ(log.debugs.size(), 3);
}

TEST(IconRegistry, FirstRegisteredSetWinsAndLeavingSetsAreForgotten) {
  IconCollection first, second;
  first.setIcon("x", named("x", 1));
  second.setIcon("x", named("x", 2));
  second.setIcon("y", named("y", 3));
  first.registerInRegistry();
  second.registerInRegistry();
  first.registerInRegistry();  // keeps its first place
  EXPECT_EQ(IconRegistry::iconPtr("x"), first.icon("x"));
  // Names are not merged: "x" is listed once per collection, first's entries before second's.
  EXPECT_EQ(IconRegistry::icons(), QStringList({"x", "x", "y"}));
  EXPECT_EQ(IconRegistry::icon("y").image().width(), 3);
  EXPECT_EQ(IconRegistry::iconPixmap("y").width(), 3);
  // With first gone, the lookup falls through to the "x" that second held all along.
  first.unregisterFromRegistry();
  EXPECT_EQ(IconRegistry::iconPtr("x"), second.icon("x"));
  {
    IconCollection temporary;
    temporary.setIcon("t", named("t", 1));
    temporary.registerInRegistry();
    EXPECT_NE(IconRegistry::iconPtr("t"), nullptr);
  }
  // The collection was destroyed without an unregister call, so its destructor must have withdrawn
  // it; otherwise the registry would still point at dead icons.
  EXPECT_EQ(IconRegistry::iconPtr("t"), nullptr);
  second.unregisterFromRegistry();
}

TEST(IconRegistry, RegistryEndingLeavesRegisteredSetsToTheirOwners) {
  // The set lives on the stack: the registry must not free it.
  IconCollection onStack;
  onStack.setIcon("s", named("s", 5));
  onStack.registerInRegistry();
  delete IconRegistryPrivate::instance();
  EXPECT_EQ(onStack.count(), 1);
  EXPECT_EQ(onStack.icon("s")->image().width(), 5);
  EXPECT_TRUE(IconRegistry::icons().isEmpty());  // a fresh, empty registry
}
