#include "client/app/shell/actions/hot_keys.h"

#include <QShortcut>
#include <QWidget>

#include "tests/client/app/shell/shell_test_support.h"

namespace {

class Owner : public QObject {
  Q_OBJECT
 public slots:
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

  emit send->activated();
  EXPECT_EQ(owner.last, "send-msg");
}

TEST_F(HotKeysTest, UnknownOrDestroyedShortcutsAreIgnored) {
  Shortcuts shortcuts;
  shortcuts.onOptionsChanged("options.hotkeys.roster.rename-contact-enabled", true);
  {
    QWidget window;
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

}  // namespace

#include "test_hot_keys.moc"
