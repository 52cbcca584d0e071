/*
 * Exercises the hot key registry on its own and then with real key presses. A shortcut is
 * registered under an option prefix, takes its start values from a hash, and afterwards follows
 * option changes whose names are that prefix plus "-enabled" or "-keys". The last test joins the
 * option cache, the registry and a scene window: the cache's change signal feeds the registry, and
 * a pressed key reaches the owner's slot. That registry is also set as the shared current one, so
 * it must be unset before it goes out of scope.
 */
#include "client/app/shell/actions/hot_keys.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QShortcut>
#include <QTest>
#include <QWidget>

#include <memory>

#include "client/app/agent_options.h"

#include "tests/client/app/shell/shell_test_support.h"

namespace {

// Receives the activations. The slot is found through the meta-object, so the class needs Q_OBJECT
// and the .moc include at the end of the file.
class Owner : public QObject {
  Q_OBJECT
 public slots:
  // sender() is valid only while a signal is being delivered, so a direct call of this slot would
  // have no shortcut to read. The "option" property tells which hot key fired.
  void shortcutActivated() { last = sender()->property("option").toString(); }

 public:
  QString last;
};

using HotKeysTest = ShellTest;

TEST_F(HotKeysTest, RegisteredShortcutFollowsItsOptions) {
  QWidget window;
  Owner owner;
  Shortcuts shortcuts;
  auto* send = new QShortcut(&window);
  // Disabled and with a key of its own, so both start values differ from a new QShortcut's
  // enabled, keyless state and the checks below can tell they were applied.
  gui::OptionsHash start{{"options.hotkeys.chat.send-msg-enabled", false},
                         {"options.hotkeys.chat.send-msg-keys", "Ctrl+S"}};
  shortcuts.registerShortcut("options.hotkeys.chat.send-msg", send, &owner, start);
  EXPECT_EQ(send->property("option").toString(), "send-msg");
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(send->key(), QKeySequence("Ctrl+S"));

  shortcuts.onOptionsChanged("options.hotkeys.chat.send-msg-enabled", true);
  EXPECT_TRUE(send->isEnabled());
  shortcuts.onOptionsChanged("options.hotkeys.chat.send-msg-keys", "Ctrl+Return");
  EXPECT_EQ(send->key(), QKeySequence("Ctrl+Return"));
  shortcuts.onOptionsChanged("options.hotkeys.enable-all", false);  // changes nothing
  EXPECT_TRUE(send->isEnabled());
  shortcuts.onOptionsChanged("options.ui.chat.send-msg-enabled", false);  // not a hot key
  EXPECT_TRUE(send->isEnabled());

  // Emitting the signal by hand tests the wiring to the owner without a shown window or keyboard
  // focus.
  emit send->activated();
  EXPECT_EQ(owner.last, "send-msg");
}

TEST_F(HotKeysTest, UnknownOrDestroyedShortcutsAreIgnored) {
  Shortcuts shortcuts;
  // Nothing is registered under this prefix yet, so the update finds no shortcut and must simply
  // return.
  shortcuts.onOptionsChanged("options.hotkeys.roster.rename-contact-enabled", true);
  {
    QWidget window;
    // The window is the shortcut's parent, so the end of this block deletes both while the
    // registry lives on. A null owner and an empty hash are accepted here too.
    shortcuts.registerShortcut("options.hotkeys.roster.rename-contact", new QShortcut(&window),
                               nullptr, {});
  }
  // The window and its shortcut are gone; the update must not reach them.
  shortcuts.onOptionsChanged("options.hotkeys.roster.rename-contact-keys", "F2");
  EXPECT_EQ(shortcuts.shortcut("options.hotkeys.roster.rename-contact"), nullptr);
}

// The page writes a sequence's keys with a blank between them; the
// registry reads that, the comma form and single keys alike.
TEST_F(HotKeysTest, KeysAreReadAsThePageWritesThem) {
  // "Volume Down" is one key whose name holds a blank, while "Ctrl+Alt+K Ctrl+L" is two chords, so
  // splitting at each blank would be wrong. Empty text gives an empty sequence.
  const struct {
    const char* text;
    QKeySequence expected;
  } cases[] = {
      {"Ctrl+P", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"Ctrl+Alt+K Ctrl+L", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K, Qt::CTRL | Qt::Key_L)},
      {"Ctrl+K, Ctrl+L", QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_L)},
      {"Ctrl+Space", QKeySequence(Qt::CTRL | Qt::Key_Space)},
      {"Volume Down", QKeySequence(Qt::Key_VolumeDown)},
      {"", QKeySequence()},
  };
  for (const auto& c : cases) EXPECT_EQ(Shortcuts::keySequence(c.text), c.expected) << c.text;
}

// Keys pressed into a scene window: the master switch gates every hot key,
// and a focused text field keeps the keys it edits with (select-all).
TEST_F(HotKeysTest, AWindowsKeysActUnderTheMasterSwitchAndYieldToAFocusedField) {
  AgentOptions* cache = AgentOptions::instance();
  const QString all = "options.hotkeys.enable-all", key = "options.hotkeys.roster.accept-incoming-msg";
  // The cache is filled before the hot keys are created, because the "Ctrl+F8" expected further
  // down is a start-up value and no change is announced for it after watch().
  cache->updateOption(all, false);
  cache->updateOption(key + "-enabled", true);
  cache->updateOption(key + "-keys", "Ctrl+F8");
  Shortcuts registry;
  QObject::connect(cache, &AgentOptions::optionChanged, &registry, &Shortcuts::onOptionsChanged);
  Shortcuts::setCurrent(&registry);
  Owner owner;
  QQuickWindow window;
  WindowHotKeys keys({key}, &owner);
  // The shortcuts are looked up only after the window is watched.
  keys.watch(&window);
  ASSERT_NE(keys.shortcut(key), nullptr);
  EXPECT_EQ(keys.shortcut(key)->key(), QKeySequence("Ctrl+F8")) << "the start-up value";
  window.resize(200, 100);
  window.show();
  QQmlEngine engine;
  QQmlComponent field(&engine);
  field.setData("import QtQuick 2.15\nTextInput { width: 100; height: 20; text: \"abc\" }", QUrl());
  // setParentItem() sets the visual parent only, so the unique_ptr stays the owner and can remove
  // the field in mid-test.
  std::unique_ptr<QQuickItem> input(qobject_cast<QQuickItem*>(field.create()));
  ASSERT_TRUE(input) << field.errorString().toStdString();
  input->setParentItem(window.contentItem());

  QTest::keyClick(&window, Qt::Key_F8, Qt::ControlModifier);
  EXPECT_EQ(owner.last, "") << "hot keys control off";
  gui::OptionsHash on{{all, true}};
  cache->applyChanged(on);
  QTest::keyClick(&window, Qt::Key_F8, Qt::ControlModifier);
  EXPECT_EQ(owner.last, "accept-incoming-msg");

  // The field's own Ctrl+A selects its text; without focus the hot key has it.
  owner.last.clear();
  gui::OptionsHash ctrlA{{key + "-keys", "Ctrl+A"}};
  cache->applyChanged(ctrlA);
  // An item gets active focus only in an active window, so activation is awaited before the field
  // is focused.
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  input->forceActiveFocus();
  ASSERT_TRUE(input->hasActiveFocus());
  QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(owner.last, "") << "the focused field keeps its select-all";
  EXPECT_EQ(input->property("selectedText").toString(), "abc");
  // Deleting the field takes the focus away, and the same Ctrl+A must now reach the hot key.
  input.reset();
  QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(owner.last, "accept-incoming-msg");
  gui::OptionsHash off{{all, false}};
  cache->applyChanged(off);
  // The registry lives on this test's stack, so the shared pointer to it is cleared before it is
  // destroyed.
  Shortcuts::setCurrent(nullptr);
}

}  // namespace

#include "test_hot_keys.moc"
