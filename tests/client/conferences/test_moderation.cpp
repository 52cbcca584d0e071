// Moderation of a running conference: what each menu entry asks of the
// agent for each own role and participant state, the menu's texts and
// visibility, and the menu waiting for the server's answer.
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/conferences/moderation/conference_user_dialog.h"
#include "client/conferences/moderation/moderation_menu_model.h"
#include "tests/client/conferences/moderation_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

using R = ConferenceUsersListModel::Role;

const QString kBob = "bob@example.org";

// "speaker=1,visible=0" as attributes.
QMap<QString, QString> values(const char* list) {
  QMap<QString, QString> map;
  for (const QString& pair : QString(list).split(',', Qt::SkipEmptyParts)) {
    const QStringList kv = pair.split('=');
    map.insert(kv.at(0), kv.value(1));
  }
  return map;
}

struct RequestCase {
  OwnRole role;
  const char* bob;     // bob's reported attributes
  const char* action;  // a menu key, or "wantShare" / "wantSpeak"
  const char* sent;    // the requests, as text()
};

TEST_F(ModerationTest, EachMenuEntrySendsItsMapForTheOwnRole) {
  const RequestCase cases[] = {
      {OwnRole::Moderator, "moderator=0", "moderatorID", "bob{moderator=1}"},
      {OwnRole::Moderator, "moderator=1", "moderatorID", ""},  // hidden on a moderator
      {OwnRole::Moderator, "presenter=0", "presenterModeratorID",
       "amy{presenter=0} bob{presenter=1,wantshare=0} me{presenter=0} zed{presenter=0}"},
      {OwnRole::Moderator, "presenter=1", "presenterModeratorID", "bob{presenter=0}"},
      {OwnRole::Moderator, "speaker=0", "speakerModeratorID", "bob{speaker=1,wantspeak=0}"},
      {OwnRole::Moderator, "speaker=2", "speakerModeratorID", "bob{speaker=1,wantspeak=0}"},
      {OwnRole::Moderator, "speaker=1", "speakerModeratorID", "bob{speaker=0}"},
      {OwnRole::Moderator, "visible=1", "visibleModeratorID", "bob{visible=0}"},
      {OwnRole::Moderator, "visible=0", "visibleModeratorID", "bob{visible=1}"},
      {OwnRole::Moderator, "", "holdModeratorID",
       "bob{banned=1}"},  // selecting adds "banned" as empty
      {OwnRole::Moderator, "banned=2", "holdModeratorID", "bob{banned=1}"},
      {OwnRole::Moderator, "banned=1", "holdModeratorID", "bob{banned=0}"},
      {OwnRole::Moderator, "", "kickModeratorID", "bob{kick=1}"},
      {OwnRole::Moderator, "", "banModeratorID", "bob{banned=2}"},
      {OwnRole::Moderator, "moderator=1", "banModeratorID", ""},  // hidden on a moderator
      {OwnRole::Moderator, "speaker=1,visible=0", "speakerWithVisibleModeratorID",
       "bob{speaker=0}"},
      {OwnRole::Moderator, "speaker=0,visible=1", "speakerWithVisibleModeratorID",
       "bob{speaker=1,wantspeak=0}"},
      {OwnRole::Moderator, "speaker=1,visible=1", "speakerWithVisibleModeratorID",
       "bob{speaker=0} | bob{visible=0}"},
      {OwnRole::Moderator, "speaker=0,visible=0", "speakerWithVisibleModeratorID",
       "bob{speaker=1,wantspeak=0} | bob{visible=1}"},
      {OwnRole::Moderator, "", "userSettingsModeratorID", ""},
      {OwnRole::Owner, "moderator=0", "moderatorID", "bob{moderator=1}"},
      {OwnRole::Owner, "", "banModeratorID", "bob{banned=2}"},
      {OwnRole::Owner, "speaker=0", "speakerModeratorID", ""},  // not offered to the owner
      {OwnRole::Owner, "", "kickModeratorID", ""},
      {OwnRole::Plain, "moderator=0", "moderatorID", ""},
      {OwnRole::Plain, "", "banModeratorID", ""},
      {OwnRole::Plain, "speaker=0", "speakerModeratorID", ""},
      {OwnRole::Plain, "", "wantShare", "me{wantshare=1}"},
      {OwnRole::Plain, "", "wantSpeak", "me{wantspeak=1}"},
      {OwnRole::Moderator, "", "wantShare", "me{wantshare=1}"},
      {OwnRole::Moderator, "", "separatorKickModeratorID", ""},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " on " + c.bob + " as " + std::to_string(int(c.role)));
    TearDown();
    SetUp();
    setRole(c.role);
    report({{kBob, values(c.bob)}});
    const QString action = c.action;
    if (action == "wantShare")
      controller->wantShare();
    else if (action == "wantSpeak")
      controller->wantSpeak();
    else
      controller->trigger(action, kBob);
    EXPECT_EQ(c.sent, text(moderationAgent()->requests));
    EXPECT_EQ(moderationAgent()->requests.isEmpty(), controller->isMenuReady());
  }
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* dialog = qobject_cast<ConferenceUserDialog*>(w)) dialog->hide();
}

TEST_F(ModerationTest, TheAllEntryTurnsOffEveryOtherPartyThatIsOn) {
  setRole(OwnRole::Moderator);
  report({{"amy@example.org", values("speaker=1,visible=0")},
          {kBob, values("speaker=1,visible=1")},
          {"me@example.org", values("speaker=1,visible=1")},
          {"zed@example.org", values("speaker=0,visible=0")}});
  EXPECT_TRUE(controller->trigger("speakerWithVisibleForAllModeratorID", "zed@example.org"));
  EXPECT_EQ("amy{speaker=0} | bob{speaker=0} | bob{visible=0}", text(moderationAgent()->requests));
}

// The requests made straight through the slots, as the sharing menus and
// scenes do, where no menu guards them.
TEST_F(ModerationTest, DirectRequestsFollowTheRolesAndTheStoredValues) {
  // A plain participant's toggles send nothing, also ban and kick.
  setRole(OwnRole::Plain);
  for (const char* flag : {"ban", "kick", "speaker", "moderator"}) controller->toggle(kBob, flag);
  EXPECT_TRUE(moderationAgent()->requests.isEmpty());

  setRole(OwnRole::Moderator);
  // Ban and kick need no record; the others need the flag in the record.
  controller->toggle("ghost@example.org", "ban");
  controller->toggle("ghost@example.org", "kick");
  controller->toggle("ghost@example.org", "speaker");
  controller->toggle(kBob, "banned");   // bob has no "banned" yet
  controller->toggle(kBob, "Speaker");  // exact names only
  EXPECT_EQ("ghost{banned=2} | ghost{kick=1}", text(moderationAgent()->requests));
  moderationAgent()->requests.clear();

  // Disabling a moderator is the slot's, though the menu hides it.
  report({{kBob, values("moderator=1")}});
  participants->selectJid(kBob);
  controller->toggle_moderator();
  EXPECT_EQ("bob{moderator=0}", text(moderationAgent()->requests));

  // Remote access for one party, then for none.
  report({});
  controller->setRemoteAccess(kBob);
  controller->setRemoteAccess(QString());
  EXPECT_EQ("amy{ra=0} bob{ra=1} me{ra=0} zed{ra=0} | amy{ra=0} bob{ra=0} me{ra=0} zed{ra=0}",
            text(moderationAgent()->requests));
}

TEST_F(ModerationTest, WantingTheFloorNeedsTheOwnParty) {
  ConferenceUsersListModel early(nullptr);
  early.addParty(kBob, contactRecord(kBob, "Bob", "", 1));
  ModerationController before(&early);
  before.wantShare();
  before.wantSpeak();
  EXPECT_TRUE(moderationAgent()->requests.isEmpty());
}

struct MenuCase {
  OwnRole role;
  const char* target;
  const char* attributes;
  const char* shown;  // shown keys, without "ModeratorID" / "ID"
  bool button;        // the row's moderation button
};

TEST_F(ModerationTest, TheMenuShowsEntriesPerRoleAndState) {
  const MenuCase cases[] = {
      {OwnRole::Moderator, "bob", "moderator=0",
       "moderator presenter visible speaker speakerWithVisible speakerWithVisibleForAll hold kick "
       "ban userSettings",
       true},
      {OwnRole::Moderator, "bob", "moderator=1",
       "presenter visible speaker speakerWithVisible speakerWithVisibleForAll hold kick "
       "userSettings",
       true},
      {OwnRole::Moderator, "bob", "owner=1,moderator=0",
       "moderator presenter visible speaker speakerWithVisible speakerWithVisibleForAll hold kick "
       "userSettings",
       true},
      {OwnRole::Moderator, "me", "",
       "presenter visible speaker speakerWithVisible speakerWithVisibleForAll hold kick "
       "userSettings",
       true},
      {OwnRole::Owner, "bob", "moderator=0", "moderator ban", true},
      {OwnRole::Owner, "bob", "moderator=1", "", false},
      {OwnRole::Owner, "bob", "", "moderator ban", false},  // no button until "moderator" is "0"
      {OwnRole::Owner, "me", "moderator=0", "moderator", true},
      {OwnRole::Plain, "bob", "moderator=0", "moderator ban", false},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.attributes + " as " + std::to_string(int(c.role)));
    TearDown();
    SetUp();
    setRole(c.role);
    const QString jid = QString(c.target) + "@example.org";
    report({{jid, values(c.attributes)}});
    auto* menu = qobject_cast<ModerationMenuModel*>(controller->actionsFor(jid));
    ASSERT_TRUE(menu);
    EXPECT_EQ(c.shown, menu->shownKeys()
                           .join(" ")
                           .remove("ModeratorID")
                           .replace("moderatorID", "moderator")
                           .toStdString());
    EXPECT_EQ(c.button, controller->canModerate(jid));
    EXPECT_EQ(13, menu->rowCount());
    for (int row = 0; row < menu->rowCount(); ++row) {
      const QModelIndex i = menu->index(row);
      EXPECT_EQ(ModerationMenuModel::keys().at(row),
                i.data(ModerationMenuModel::KeyRole).toString());
      EXPECT_EQ(i.data(ModerationMenuModel::KeyRole).toString().startsWith("separator"),
                i.data(ModerationMenuModel::SeparatorRole).toBool());
      EXPECT_TRUE(i.data(ModerationMenuModel::EnabledRole).toBool());
    }
  }
}

TEST_F(ModerationTest, TheTextsFollowTheSelectedPartysState) {
  setRole(OwnRole::Moderator);
  const char* keys[] = {"moderatorID",
                        "presenterModeratorID",
                        "speakerModeratorID",
                        "speakerWithVisibleModeratorID",
                        "speakerWithVisibleForAllModeratorID",
                        "visibleModeratorID",
                        "holdModeratorID",
                        "kickModeratorID",
                        "banModeratorID",
                        "userSettingsModeratorID"};
  struct {
    const char* attributes;
    QStringList texts;
  } cases[] = {
      {"",
       {"Make moderator", "Assign as presenter", "Turn sound on", "Turn audio and video on",
        "Turn audio and video off for all", "Turn video on", "Put on hold", "Remove participant",
        "Ban from conference", "User settings"}},
      {"moderator=1,presenter=1,speaker=1,visible=1,banned=1",
       {"Disable moderator", "Unassign as presenter", "Turn sound off", "Turn audio and video off",
        "Turn audio and video off for all", "Turn video off", "On hold - get back",
        "Remove participant", "Ban from conference", "User settings"}},
      {"moderator=2,presenter=0,speaker=2,visible=0,banned=2",
       {"Make moderator", "Assign as presenter", "Turn sound on", "Turn audio and video on",
        "Turn audio and video off for all", "Turn video on", "Put on hold", "Remove participant",
        "Ban from conference", "User settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    // The selected party's update refreshes the texts by itself.
    participants->selectJid(kBob);
    report({{kBob, values(c.attributes)}});
    QStringList texts;
    for (const char* key : keys) texts << controller->menuModel()->textOf(key);
    EXPECT_EQ(c.texts, texts);
  }
}

TEST_F(ModerationTest, TheMenuWaitsForTheServersAnswer) {
  setRole(OwnRole::Moderator);
  report({{kBob, values("speaker=0")}});
  QSignalSpy ready(participants.get(), &ConferenceUsersListModel::moderationMenuReadyChanged);
  EXPECT_TRUE(controller->trigger("speakerModeratorID", kBob));
  EXPECT_EQ("bob{speaker=1,wantspeak=0}", text(moderationAgent()->requests));
  ASSERT_EQ(1, ready.count());
  EXPECT_FALSE(ready.at(0).at(0).toBool());
  EXPECT_FALSE(participants->isModerationMenuReady());
  EXPECT_FALSE(moderatedWindow()->menu.isEnabled());
  ModerationMenuModel* menu = controller->menuModel();
  EXPECT_FALSE(menu->isEnabled());
  EXPECT_FALSE(menu->index(0).data(ModerationMenuModel::EnabledRole).toBool());

  // Nothing more goes out while waiting; the stored values are the old ones.
  EXPECT_FALSE(controller->trigger("kickModeratorID", kBob));
  AgentActions::instance()->getAction("speakerModeratorID")->trigger();  // a menu left open
  EXPECT_EQ(2, moderationAgent()->requests.size());
  EXPECT_EQ("bob{speaker=1,wantspeak=0}", text(moderationAgent()->requests.last()));
  moderationAgent()->requests.clear();

  // Another conference's update leaves it waiting.
  emit moderationAgent()->notifyModerationAttribute("c2@localhost", {{kBob, {{"speaker", "1"}}}});
  EXPECT_FALSE(participants->isModerationMenuReady());
  EXPECT_EQ("0", participants->source()->attributes().value(kBob).value("speaker"));

  // The answer: the menu comes back and the row and texts follow it.
  emit moderationAgent()->notifyModerationAttribute("c1@localhost", {{kBob, {{"speaker", "1"}}}});
  EXPECT_TRUE(participants->isModerationMenuReady());
  EXPECT_TRUE(moderatedWindow()->menu.isEnabled());
  EXPECT_TRUE(menu->isEnabled());
  const int row = [&] {
    for (int r = 0; r < participants->source()->rowCount(); ++r)
      if (participants->source()->index(r, 0).data(R::JidRole).toString() == kBob) return r;
    return -1;
  }();
  EXPECT_EQ("1", participants->source()->index(row, 0).data(R::SpeakerRole).toString());
  EXPECT_EQ("Turn sound off", menu->textOf("speakerModeratorID"));

  // A refused request: an empty update ends the wait, the values stay.
  EXPECT_TRUE(controller->trigger("speakerModeratorID", kBob));
  emit moderationAgent()->notifyModerationAttribute("c1@localhost", {});
  EXPECT_TRUE(participants->isModerationMenuReady());
  EXPECT_TRUE(controller->trigger("speakerModeratorID", kBob));
  EXPECT_EQ("bob{speaker=0} | bob{speaker=0}", text(moderationAgent()->requests));
}

TEST_F(ModerationTest, AHiddenModeratorEntryComesBackWithTheOwnModes) {
  setRole(OwnRole::Moderator);
  report({{"amy@example.org", values("moderator=1")}});
  controller->actionsFor("amy@example.org");
  Action* entry = AgentActions::instance()->getAction("moderatorID");
  EXPECT_EQ("Disable moderator", entry->text());
  EXPECT_FALSE(entry->isVisible());
  report({{"me@example.org", values("moderator=1")}});
  EXPECT_EQ("Disable moderator", entry->text());
  EXPECT_TRUE(entry->isVisible());
  // Losing the own moderator mode hides what only moderators get.
  report({{"me@example.org", values("moderator=0")}});
  EXPECT_FALSE(entry->isVisible());
  EXPECT_FALSE(AgentActions::instance()->getAction("kickModeratorID")->isVisible());
}

TEST_F(ModerationTest, UserSettingsOpensTheBitrateDialogUntilTheOwnModeChanges) {
  setRole(OwnRole::Moderator);
  EXPECT_TRUE(controller->trigger("userSettingsModeratorID", kBob));
  QPointer<ConferenceUserDialog> dialog;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* d = qobject_cast<ConferenceUserDialog*>(w)) dialog = d;
  ASSERT_TRUE(dialog);
  EXPECT_EQ(kBob, dialog->jid());
  EXPECT_EQ("Bob", dialog->name());
  EXPECT_EQ(QStringList{"requestUserBitrate:" + kBob}, moderationAgent()->log);
  EXPECT_TRUE(moderationAgent()->requests.isEmpty());
  EXPECT_TRUE(controller->isMenuReady());
  report({{"me@example.org", values("moderator=1")}});
  spin(50, [&] { return dialog.isNull(); });
  EXPECT_FALSE(dialog);
  EXPECT_EQ(QStringList{"requestUserBitrate:" + kBob}, moderationAgent()->log);
  expectNoQmlWarnings();
}

// A scene reaches the menu and its entries through the controller alone.
TEST_F(ModerationTest, AScenePopulatesAndRunsTheMenu) {
  setRole(OwnRole::Moderator);
  report({{kBob, values("moderator=0,speaker=1")}});
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("moderation", controller.get());
  QQmlComponent component(&engine);
  component.setData(R"qml(
    import QtQuick 2.15
    Item {
      property bool button: moderation.canModerate("bob@example.org")
      property var menu: moderation.actionsFor("bob@example.org")
      property bool ready: moderation.menuReady
      Repeater {
        id: entries
        model: menu
        Item { property string line: model.shown && !model.separator ? model.text + (model.enabled ? "" : " (off)") : "" }
      }
      function lines() {
        var out = []
        for (var i = 0; i < entries.count; ++i) if (entries.itemAt(i).line !== "") out.push(entries.itemAt(i).line)
        return out.join("; ")
      }
      function run(key) { return moderation.trigger(key, "bob@example.org") }
    })qml",
                    QUrl("qrc:/moderation_test.qml"));
  std::unique_ptr<QObject> scene(component.create());
  ASSERT_TRUE(scene) << component.errorString().toStdString();
  EXPECT_TRUE(scene->property("button").toBool());
  QVariant lines;
  QMetaObject::invokeMethod(scene.get(), "lines", Q_RETURN_ARG(QVariant, lines));
  EXPECT_EQ(
      "Make moderator; Assign as presenter; Turn video on; Turn sound off; Turn audio and video "
      "off; "
      "Turn audio and video off for all; Put on hold; Remove participant; Ban from conference; "
      "User settings",
      lines.toString());
  QVariant ran;
  QMetaObject::invokeMethod(scene.get(), "run", Q_RETURN_ARG(QVariant, ran),
                            Q_ARG(QVariant, "speakerModeratorID"));
  EXPECT_TRUE(ran.toBool());
  EXPECT_EQ("bob{speaker=0}", text(moderationAgent()->requests));
  EXPECT_FALSE(scene->property("ready").toBool());
  QMetaObject::invokeMethod(scene.get(), "lines", Q_RETURN_ARG(QVariant, lines));
  EXPECT_TRUE(lines.toString().startsWith("Make moderator (off); Assign as presenter (off);"))
      << lines.toString().toStdString();
  QMetaObject::invokeMethod(scene.get(), "run", Q_RETURN_ARG(QVariant, ran),
                            Q_ARG(QVariant, "kickModeratorID"));
  EXPECT_FALSE(ran.toBool());
  report({{kBob, values("speaker=0")}});
  EXPECT_TRUE(scene->property("ready").toBool());
  QMetaObject::invokeMethod(scene.get(), "lines", Q_RETURN_ARG(QVariant, lines));
  EXPECT_TRUE(lines.toString().contains("; Turn sound on; Turn audio and video on;"))
      << lines.toString().toStdString();
}

}  // namespace
