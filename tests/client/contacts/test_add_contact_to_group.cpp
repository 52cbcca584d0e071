// The add-to-group window: where "Add" puts the person.
#include <QQuickItem>
#include <QQmlProperty>

#include "contacts_test_support.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/add_contact_to_group_window.h"

namespace {
// Clicks through the add-to-group view and compares the addContact calls that reach the agent's
// log. The window object comes from WindowsController, but its view is made only when the groups
// are given, so setRosterGroups has to run before getWidget. Add hides the view, so the test shows
// it again before each new choice.
AddContactToGroupWindow* window() {
  return qobject_cast<AddContactToGroupWindow*>(
      WindowsController::instance()->getWindow(WindowsController::AddContactToGroup));
}
}  // namespace

TEST_F(ContactsTest, AddToGroupSendsTheChosenGroup) {
  AddContactToGroupWindow* w = window();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isWidgetCreated());
  w->setRosterGroups({"Work", "Home"});
  EXPECT_TRUE(w->isWidgetCreated()) << "giving the groups makes the view";
  w->setAccount("me@x");
  w->addContact("new@x");
  auto* view = qobject_cast<QQuickWindow*>(w->getWidget());
  view->show();
  spin(300, [&] { return view->isExposed(); });
  EXPECT_EQ(view->title(), "Add contact - Parlavo Desk");

  // No choice is clicked first, so the expected group is Work, the first of the two given.
  click(view, find(view, "addButton"));
  ASSERT_EQ(agent->log.size(), 1);
  EXPECT_EQ(agent->log.last(), (AgentCall{"addContact", {"new@x", "Work"}}));
  EXPECT_FALSE(view->isVisible());

  view->show();
  // Choosing a new group without typing a name falls back to General.
  click(view, find(view, "choiceNew"));
  click(view, find(view, "addButton"));
  EXPECT_EQ(agent->log.last(), (AgentCall{"addContact", {"new@x", "General"}}));
  view->show();
  QQuickItem* field = find(view, "newGroupName");
  // The spaces around the name must reach the agent as typed, not trimmed.
  field->setProperty("text", " Friends ");
  click(view, find(view, "addButton"));
  EXPECT_EQ(agent->log.last(), (AgentCall{"addContact", {"new@x", " Friends "}}));
  view->show();
  grab(view, "contacts_add_to_group");
  // The root choice sends General too, not the name typed in the round before.
  click(view, find(view, "choiceRoot"));
  click(view, find(view, "addButton"));
  EXPECT_EQ(agent->log.last(), (AgentCall{"addContact", {"new@x", "General"}}));

  view->show();
  agent->clearLog();
  click(view, find(view, "cancelButton"));
  EXPECT_TRUE(agent->log.isEmpty());
  EXPECT_FALSE(view->isVisible());

  // Without a stored person nothing is sent.
  w->addContact("");
  w->addToGroup("Work");
  EXPECT_TRUE(agent->log.isEmpty());
}
