#include "client/app/shell/actions/agent_actions.h"

#include <QCoreApplication>
#include <QTranslator>

#include "client/app/agent_proxy_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/scene/proxy.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

// Translates every action text of the registry into upper case.
class UpperCaseTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (QByteArray(context) != "AgentActions") return QString();
    return QString::fromUtf8(source).toUpper();
  }
  bool isEmpty() const override { return false; }
};

using AgentActionsTest = ShellTest;

TEST_F(AgentActionsTest, EveryIdHasItsOwnActionWithItsText) {
  AgentActions* actions = AgentActions::instance();
  const QStringList ids = AgentActions::ids();
  EXPECT_EQ(ids.size(), 62);
  QSet<Action*> distinct;
  for (const QString& id : ids) {
    Action* action = actions->getAction(id);
    ASSERT_NE(action, nullptr) << id.toStdString();
    distinct.insert(action);
    EXPECT_EQ(action->isCheckable(), id == "rosterOnTopID") << id.toStdString();
    EXPECT_EQ(action->isSeparator(), id.startsWith("separator")) << id.toStdString();
  }
  EXPECT_EQ(distinct.size(), 62);
  EXPECT_EQ(actions->getAction("nosuchID"), nullptr);

  struct Case { const char* id; const char* text; };
  for (const Case& c : {Case{"speakerModeratorID", "speakerModeratorID"},
                        Case{"presenterModeratorID", "presenterModeratorID"},
                        Case{"dndID", "Not available"}, Case{"busyID", "Not available"},
                        Case{"userInfoID", "Profile"}, Case{"signOutID", "Sign Out"},
                        Case{"hardwareWizardClosedID", "hardwareWizardClosedID"}})
    EXPECT_EQ(actions->getAction(c.id)->text(), c.text) << c.id;
  EXPECT_EQ(actions->speakerModerator, actions->getAction("speakerModeratorID"));
}

TEST_F(AgentActionsTest, LanguageChangeKeepsThreeWordsInEnglish) {
  AgentActions* actions = AgentActions::instance();
  UpperCaseTranslator translator;
  QCoreApplication::installTranslator(&translator);
  actions->addContact->setText("set by its owner");
  agent->reportOption("gui.language", "xx");  // the option object announces the change
  spin(200, [&] { return actions->signOut->text() == "SIGN OUT"; });
  EXPECT_EQ(actions->signOut->text(), "SIGN OUT");
  EXPECT_EQ(actions->restore->text(), "RESTORE");
  EXPECT_EQ(actions->settings->text(), "Settings");
  EXPECT_EQ(actions->about->text(), "About");
  EXPECT_EQ(actions->exitProgram->text(), "Exit");
  EXPECT_EQ(actions->addContact->text(), "set by its owner");
  EXPECT_EQ(actions->moderator->text(), "moderatorID");
  QCoreApplication::removeTranslator(&translator);
}

TEST_F(AgentActionsTest, TriggerByIdStoresTheValueBeforeHandlersRun) {
  Action* profile = AgentActions::instance()->getAction("userInfoID");
  QVariant seen;
  QObject::connect(profile, &QAction::triggered, [&] { seen = profile->data(); });
  Proxy::instance()->triggerAction("userInfoID", "ann@example.org");
  EXPECT_EQ(seen.toString(), "ann@example.org");
  Proxy::instance()->triggerAction("nosuchID", "x");  // nothing happens

  int fired = 0;
  QObject::connect(AgentActions::instance()->hardwareWizardClosed, &QAction::triggered,
                   [&] { ++fired; });
  AgentActions::instance()->hardwareWizardClosed->trigger();
  EXPECT_EQ(fired, 1);
}

}  // namespace
