/*
 * Drives the status preset control from stored options through edits to the change set the agent
 * receives. Additions, changes and deletions collect as pending until apply() sends them in one
 * call or rollback() drops them. The row list and the preset table are separate, and some checks
 * depend on them differing. The control is a shared instance, so the fixture loads the options and
 * runs init() again before each test.
 */
#include "client/app/shell/actions/status_presets.h"

#include <QSignalSpy>

#include "client/app/agent_options.h"
#include "client/app/shell/scene/string_list_model.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

// Gives each test a control initialised with two stored presets, "Lunch" and "Meeting".
class StatusPresetsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Two stored presets as the agent adds them to the loaded options:
    // prefix + middle + "key" holds the name, + "status" / + "message" the rest.
    agent->extraValues = {
        {"options.status.presets.1.key", "Lunch"},
        {"options.status.presets.1.status", "away"},
        {"options.status.presets.1.message", "back at two"},
        {"options.status.presets.2.key", "Meeting"},
        {"options.status.presets.2.status", "dnd"},
        {"options.status.presets.2.message", "in a meeting"},
    };
    // The order matters: the agent's extra values must be set before load() reads them into the
    // cache, and init() then builds the presets from the cache.
    AgentOptions::instance()->load();
    control = StatusControl::instance();
    control->init();
  }
  QStringList rows() const { return control->presetsModel()->stringList(); }
  StatusControl* control = nullptr;
};

TEST_F(StatusPresetsTest, InitReadsStoredPresets) {
  const QStringList names = rows();
  // Compared as sets, so the test does not depend on the order in which stored presets are listed.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"Lunch", "Meeting"}));
  const QStringList statuses = control->statusesModel()->stringList();
  EXPECT_EQ(QSet<QString>(statuses.begin(), statuses.end()), (QSet<QString>{"away", "dnd"}));
  EXPECT_EQ(control->statusForPreset("Lunch"), "away");
  EXPECT_EQ(control->messageForPreset("Meeting"), "in a meeting");
  // An empty or unknown name gives an empty status, not an error.
  EXPECT_EQ(control->statusForPreset(""), "");
  EXPECT_EQ(control->statusForPreset("None"), "");
  // Presets read from storage are not pending, or the first apply() would send them back.
  EXPECT_TRUE(control->added().isEmpty() && control->changed().isEmpty());
}

TEST_F(StatusPresetsTest, AddEditDeleteAndApplySendsOneChangeSet) {
  QSignalSpy current(control, &StatusControl::currentPresetChanged);
  // Neither an empty list nor an empty name adds a preset, and the current preset is not
  // signalled.
  control->addPreset({});
  control->addPreset({""});
  EXPECT_EQ(current.count(), 0);

  control->setCurrentStatus("online");
  control->setCurrentMessage("here");
  // Only the first entry is used as the name. Status and message come from the current values set
  // just above, and the new row goes to the top.
  control->addPreset({"Desk", "ignored"});
  EXPECT_EQ(rows().first(), "Desk");
  EXPECT_EQ(current.takeLast().at(0).toString(), "Desk");

  // Editing an added preset changes only the added entry.
  control->setCurrentMessage("at my desk");
  control->onStatusChanged();
  // Picking a stored preset twice lists it twice.
  control->setCurrentPreset("Lunch");
  control->onPresetChanged();
  control->onPresetChanged();
  control->deletePreset(rows().indexOf("Meeting"));
  // Rows outside the list are ignored: only "Meeting" shows up among the deletions sent.
  control->deletePreset(-1);
  control->deletePreset(99);
  control->apply();

  ASSERT_EQ(agent->statusPresets.size(), 1);
  // The set has a fixed order: the added presets by name, then the deleted names, then the changed
  // names. "Desk" was edited after it was added, yet it appears only in the first part, with its
  // latest message.
  const QVariantList sent = agent->statusPresets.first();
  ASSERT_EQ(sent.size(), 3);
  const QVariantHash added = sent[0].toHash();
  ASSERT_TRUE(added.contains("Desk"));
  EXPECT_EQ(added["Desk"].value<gui::StatusPreset>().message, "at my desk");
  EXPECT_EQ(sent[1].toStringList(), QStringList{"Meeting"});
  EXPECT_EQ(sent[2].toStringList(), (QStringList{"Lunch", "Lunch"}));
  EXPECT_FALSE(control->presets().contains("Meeting"));
  EXPECT_TRUE(control->added().isEmpty() && control->deleted().isEmpty());

  control->apply();  // nothing pending still sends an empty set
  ASSERT_EQ(agent->statusPresets.size(), 2);
  EXPECT_TRUE(agent->statusPresets[1][0].toHash().isEmpty());
}

TEST_F(StatusPresetsTest, RollbackUndoesAdditionsAndDeletions) {
  control->addPreset({"Desk"});
  control->deletePreset(rows().indexOf("Lunch"));
  control->rollback();
  EXPECT_FALSE(rows().contains("Desk"));
  EXPECT_FALSE(control->presets().contains("Desk"));
  // With "Desk" gone, "Meeting" holds row 0 and the restored "Lunch" follows it.
  EXPECT_EQ(rows().value(1), "Lunch");  // back at row 1
  EXPECT_EQ(control->statusForPreset("Lunch"), "away");

  // Deleting the last row makes the current preset empty.
  QSignalSpy current(control, &StatusControl::currentPresetChanged);
  control->deletePreset(rows().size() - 1);
  EXPECT_EQ(current.takeLast().at(0).toString(), "");

  // With the list emptied, a rolled-back preset is back in the table only.
  control->rollback();
  while (!rows().isEmpty()) control->deletePreset(0);
  // The table gets the presets back while the rows stay empty, so the two must not be taken for
  // mirrors of each other.
  control->rollback();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_TRUE(control->presets().contains("Lunch"));
}

}  // namespace
