// Hot keys of the contact list and the communication window, pressed into
// their views after the options were applied as the settings window applies
// them: a key that is set acts; switched off, without keys or with the
// master switch off it does nothing.
#include <QKeyEvent>
#include <QQuickItem>
#include <QTest>

#include <functional>

#include "tests/client/communication/windows_test_support.h"
#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/actions/hot_keys.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"
#include "client/contacts/user_profile_window.h"

namespace {

// Declared ahead because each side needs the other: the case's functions take the fixture, and the
// fixture takes the case as its parameter type.
class HotKeysTest;

// One row of the table. The effect is read as text by state before and after the keys, so one test
// body can compare a page number, a visibility or a log entry the same way.
struct HotKeyCase {
  const char* stem;  // after "options.hotkeys."
  bool acts;         // whether the set key acts at all in this state
  std::function<void(HotKeysTest*)> prepare;
  std::function<QString(HotKeysTest*)> state;  // what the key changes
  const char* label;
};

// GoogleTest finds this by argument type and prints the label; without it a failing case would be
// shown as raw bytes.
void PrintTo(const HotKeyCase& c, std::ostream* os) { *os << c.label; }

class HotKeysTest : public WindowsTest, public ::testing::WithParamInterface<HotKeyCase> {
 public:
  void SetUp() override {
    // The registry as the program's start-up makes it, before any window.
    registry_ = new Shortcuts;
    // Connected before any test applies options, since this signal is how changed keys and
    // switches reach the registry.
    QObject::connect(AgentOptions::instance(), &AgentOptions::optionChanged, registry_, &Shortcuts::onOptionsChanged);
    Shortcuts::setCurrent(registry_);
    WindowsTest::SetUp();
    signIn();
    // counter_ is the connection's context: it dies with the fixture and takes the connection
    // along, so the lambda cannot run on a destroyed test.
    QObject::connect(AgentActions::instance()->getAction("acceptIncomingMsgID"), &QAction::triggered, &counter_,
                     [this] { ++accepted; });
  }
  // The registry goes last: the base class closes the windows while it is still current, and the
  // current pointer is cleared before the object is deleted so that it does not dangle.
  void TearDown() override {
    delete nick_;
    WindowsTest::TearDown();
    Shortcuts::setCurrent(nullptr);
    delete registry_;
  }
  RosterWindow* roster() {
    return qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
  }
  void openChat(const QString& jid, const QString& name) {
    ContactCommunications::current()->openChat("me@example.org", contactRecord(jid, name, "Work", 1));
  }
  // As the settings window applies its pages' changes.
  static void apply(const gui::OptionsHash& options) {
    gui::OptionsHash changes = options;
    AgentOptions::instance()->applyChanged(changes);
  }
  void press(const QString& stem) {
    // The stem's prefix picks the window, so roster.rename-contact goes to the contact list and
    // chat.send-msg to the communication window. Both branches are cast to QWindow because the
    // conditional needs one common type.
    QWindow* view = stem.startsWith("roster.") ? static_cast<QWindow*>(roster()->view())
                                               : static_cast<QWindow*>(communicationWindow()->view());
    QTest::keyClick(view, Qt::Key_F8, Qt::ControlModifier);
    QCoreApplication::processEvents();
  }

  int accepted = 0;
  QQuickItem* nick_ = nullptr;

 private:
  Shortcuts* registry_ = nullptr;
  QObject counter_;
};

TEST_P(HotKeysTest, ASetKeyActsAndAnUnsetOneDoesNothing) {
  const HotKeyCase& c = GetParam();
  const QString stem = QString::fromLatin1(c.stem);
  const QString key = "options.hotkeys." + stem;
  // Runs before the first reading, so what it opens or selects is part of the state the key has to
  // change.
  c.prepare(this);
  const QString before = c.state(this);

  struct Off {
    const char* why;
    gui::OptionsHash options;
  };
  // Each of the first three sets breaks a single condition and keeps the other two; the fourth
  // meets them all but for a different key. Every set names all three options, so no round depends
  // on what the previous one left.
  const Off offs[] = {
      {"its switch off", {{"options.hotkeys.enable-all", true}, {key + "-enabled", false}, {key + "-keys", "Ctrl+F8"}}},
      {"no keys", {{"options.hotkeys.enable-all", true}, {key + "-enabled", true}, {key + "-keys", ""}}},
      {"hot keys control off", {{"options.hotkeys.enable-all", false}, {key + "-enabled", true}, {key + "-keys", "Ctrl+F8"}}},
      {"another key set", {{"options.hotkeys.enable-all", true}, {key + "-enabled", true}, {key + "-keys", "Ctrl+F9"}}},
  };
  // These rounds come before the working key because they compare with one reading: once a key has
  // acted, before no longer describes the window.
  for (const Off& off : offs) {
    apply(off.options);
    press(stem);
    EXPECT_EQ(c.state(this), before) << "with " << off.why;
  }

  apply({{"options.hotkeys.enable-all", true}, {key + "-enabled", true}, {key + "-keys", "Ctrl+F8"}});
  press(stem);
  if (c.acts)
    EXPECT_NE(c.state(this), before) << "the set key acts";
  else
    EXPECT_EQ(c.state(this), before) << "the set key has nothing to act on";
}

QString page(HotKeysTest* t) { return QString::number(t->communicationWindow()->getCurrentPage()); }

void twoChats(HotKeysTest* t) {
  t->openChat("anna@x", "Anna Berg");
  t->openChat("ben@x", "Ben Ott");
}

// Gives the contact list a bare item as its nick input. A new QQuickItem is visible by default, so
// it is hidden first; renaming then shows as "0" turning into "1".
void nickInput(HotKeysTest* t, const QString& selected) {
  t->nick_ = new QQuickItem;
  t->nick_->setVisible(false);
  t->roster()->setNickTextInput(t->nick_);
  RosterModel::instance()->setSelectedContact(selected);
}

// The label becomes the test's name, so it has to be unique and hold just letters, digits and
// underscores. The stem could not serve: it has dots and dashes, and roster.rename-contact occurs
// twice.
INSTANTIATE_TEST_SUITE_P(
    Table, HotKeysTest,
    ::testing::Values(
        HotKeyCase{"roster.accept-incoming-msg", true, [](HotKeysTest*) {},
                   [](HotKeysTest* t) { return QString::number(t->accepted); }, "accept_incoming_message"},
        HotKeyCase{"roster.rename-contact", true, [](HotKeysTest* t) { nickInput(t, "ben@x"); },
                   [](HotKeysTest* t) { return QString::number(t->nick_->isVisible()); }, "rename_contact"},
        HotKeyCase{"roster.rename-contact", false, [](HotKeysTest* t) { nickInput(t, ""); },
                   [](HotKeysTest* t) { return QString::number(t->nick_->isVisible()); },
                   "rename_without_a_selected_contact"},
        HotKeyCase{"roster.send-msg-selected-contact", true,
                   [](HotKeysTest*) { RosterModel::instance()->setSelectedContact("ben@x"); },
                   [](HotKeysTest* t) {
                     CommunicationWindow* w = t->communicationWindow();
                     Communications* c = w->getActiveCommunication();
                     // Chat count followed by the active chat's jid, or by nothing when no chat is
                     // active: opening ben@x in an empty window turns "0" into "1ben@x".
                     return QString::number(w->communications()->rowCount()) + (c ? c->getJid() : QString());
                   },
                   "send_message_to_selected_contact"},
        HotKeyCase{"roster.delete-selected-contact", true,
                   [](HotKeysTest*) { RosterModel::instance()->setSelectedContact("ben@x"); },
                   [](HotKeysTest*) { return testAgent()->calls.filter("removeContact").join(","); },
                   "delete_selected_contact"},
        HotKeyCase{"chat.send-msg", true,
                   [](HotKeysTest* t) {
                     t->openChat("anna@x", "Anna Berg");
                     // After the panel has restored the chat's (empty) draft.
                     spin(200);
                     QQuickItem* input = find(find(t->communicationWindow()->view(), "chatPagePanel"), "chatInput");
                     input->setProperty("text", "sent by hot key");
                   },
                   [](HotKeysTest* t) {
                     QQuickItem* input = find(find(t->communicationWindow()->view(), "chatPagePanel"), "chatInput");
                     // Sent messages and the remaining input, split by a bar: it starts as "|sent
                     // by hot key" and changes when a message is logged or the input is altered.
                     return testAgent()->log.filter("sendChatMessage").join(",") + "|" +
                            input->property("text").toString();
                   },
                   "send_message"},
        HotKeyCase{"chat.open-tab-next-contact", true,
                   [](HotKeysTest* t) {
                     twoChats(t);
                     // Starts from the first page so that there is a next one to go to.
                     t->communicationWindow()->showPage(0);
                   },
                   page, "next_tab"},
        HotKeyCase{"chat.open-tab-prev-contact", true, twoChats, page, "previous_tab"},
        HotKeyCase{"chat.search-text", true, [](HotKeysTest* t) { t->openChat("anna@x", "Anna Berg"); },
                   [](HotKeysTest* t) { return QString::number(t->communicationWindow()->searchInputVisible()); },
                   "find_text"},
        HotKeyCase{"chat.close-current-tab", true, twoChats,
                   [](HotKeysTest* t) { return QString::number(t->communicationWindow()->communications()->rowCount()); },
                   "close_current_tab"},
        HotKeyCase{"chat.open-history", true, [](HotKeysTest* t) { t->openChat("anna@x", "Anna Berg"); },
                   [](HotKeysTest*) {
                     AgentWindow* h = WindowsController::instance()->window(WindowsController::History);
                     // The conditions are checked left to right: no window, or one without a
                     // widget yet, gives "0" and getWidget is not called.
                     return QString::number(h && h->isWidgetCreated() && h->getWidget()->isVisible());
                   },
                   "open_history"},
        HotKeyCase{"chat.show-contact-profile", true, [](HotKeysTest* t) { t->openChat("anna@x", "Anna Berg"); },
                   [](HotKeysTest*) {
                     auto* p = qobject_cast<UserProfileWindow*>(
                         WindowsController::instance()->window(WindowsController::UserProfile));
                     // The cast yields null when there is no such window, and then viewFor is not
                     // called; otherwise "1" means a view for anna@x exists.
                     return QString::number(p && p->viewFor("anna@x"));
                   },
                   "show_contact_profile"}),
    [](const ::testing::TestParamInfo<HotKeyCase>& info) { return std::string(info.param.label); });

// A sequence of two keys acts on its second; a stray key in between starts over.
TEST_F(HotKeysTest, ATwoKeySequenceActsOnItsSecondKey) {
  apply({{"options.hotkeys.enable-all", true},
         {"options.hotkeys.roster.accept-incoming-msg-enabled", true},
         {"options.hotkeys.roster.accept-incoming-msg-keys", "Ctrl+Alt+K Ctrl+Alt+L"}});
  QWindow* view = roster()->view();
  QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(accepted, 0);
  QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(accepted, 1);
  // K starts the sequence and Ctrl+X breaks it, so L alone completes nothing and the count stays
  // at 1.
  QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(accepted, 1);
}

}  // namespace
