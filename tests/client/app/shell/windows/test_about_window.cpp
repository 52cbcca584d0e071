/*
 * Checks how the about window compares versions, reacts to update offers and progress, opens
 * release notes and manages its view. The cases emit the fake agent's signals or call the window
 * directly, then read its state, its texts and the calls the agent counted. Options such as the
 * running version and automatic updates are set before the offer or the show that depends on them.
 */
#include "client/app/shell/windows/about_window.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>

#include "client/app/agent_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

using AboutWindowTest = ShellTest;

TEST(AboutVersionTest, Comparison) {
  struct Case { const char* running; const char* offered; bool older; };
  const Case cases[] = {
      {"7.0.0", "7.0.1", true},      {"7.0.0", "7.0.0.1", true},
      {"7.0.10", "7.0.9", false},    {"7.0.0", "7.0.0", false},
      {"7.0.0", "7.0", false},       {"7.0.0", "7.0.0.0", true},
      {"7.0.beta", "7.0.0", false},  {"6.9.9", "7.0.0", true},
      {"7.0.0", "6.9.9", false},     {"7.0.0.249", "7.0.0.250", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AboutWindow::less(c.running, c.offered), c.older) << c.running << " " << c.offered;
}

TEST(AboutVersionTest, UnknownRunningVersionIsThisProgramsOwn) {
  // The test environment's program version is 7.0.0.
  EXPECT_FALSE(AboutWindow::less("is not defined", "6.0.0"));
  EXPECT_FALSE(AboutWindow::less("", "7.0.0"));
  EXPECT_TRUE(AboutWindow::less("is not defined", "7.1.0"));
}

TEST_F(AboutWindowTest, UpdateStatesFollowTheOffer) {
  AboutWindow window;
  AgentOptions::instance()->updateOption("agent.version", "7.0.0.249");
  EXPECT_EQ(window.checkText(), "Check for updates...");
  AgentOptions::instance()->updateOption("agent.update.auto", false);
  emit agent->notifyUpdateInfo(gui::UpdateInfo{{}, "7.0.0.250", {}});
  EXPECT_EQ(window.state(), 1);
  EXPECT_EQ(agent->count("startUpdate"), 0);
  EXPECT_EQ(window.checkText(), "This version is the latest on your Parlavo server");

  emit agent->notifyUpdateInfo(gui::UpdateInfo{{}, "6.9.9", {}});
  EXPECT_EQ(window.state(), 2);

  AgentOptions::instance()->updateOption("agent.update.auto", true);
  emit agent->notifyUpdateInfo(gui::UpdateInfo{{}, "7.0.0.250", {}});
  EXPECT_EQ(window.state(), 3);
  EXPECT_EQ(agent->count("startUpdate"), 1);
  EXPECT_EQ(window.checkText(), "Updates will take effect after restarting Parlavo Desk");

  // Forgets the earlier calls, so the count below covers show() alone.
  agent->calls.clear();
  window.show();  // state 3: no new check
  EXPECT_EQ(agent->count("checkForUpdates"), 0);
}

TEST_F(AboutWindowTest, ProgressWindowIsBuiltOnceAndFollowsTheValue) {
  AboutWindow window;
  emit agent->notifyUpdateProgress(10);
  BaseDeclarativeView* progress = window.progressView();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  emit agent->notifyUpdateProgress(65);
  // The same pointer proves that the second value updated the existing view instead of building
  // another.
  EXPECT_EQ(window.progressView(), progress);
  EXPECT_EQ(progress->rootContext()->contextProperty("progressValue").toInt(), 65);
  EXPECT_EQ(progress->title(), "Loading updates - Parlavo Desk");
  spin(300);
  grab(progress, "update_progress");
}

TEST_F(AboutWindowTest, ReleaseNotesFallBackToEnglishThenNotice) {
  AboutWindow window;
  QList<QUrl> opened;
  // Records the address instead of opening it, so the test launches no outside program.
  window.setOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  window.viewReleaseNotes();
  EXPECT_TRUE(opened.isEmpty());  // no file in the share folder
  ASSERT_EQ(notices.notices.size(), 1);
  EXPECT_EQ(notices.notices[0].text, "Cannot find release notes information");

  const QString folder = resourcesDirPath() + "/documents";
  QDir().mkpath(folder);
  QFile notes(folder + "/release_notes_en.htm");
  // An empty file is enough, as only its presence and path matter here.
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  window.viewReleaseNotes();
  // Removed before the assertions, because a failing ASSERT leaves the case at once and the file
  // would stay for later ones.
  notes.remove();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].toLocalFile().endsWith("/documents/release_notes_en.htm"));
}

TEST_F(AboutWindowTest, ShowAsksForUpdatesAndHidingDropsTheView) {
  AboutWindow window;
  AgentOptions::instance()->updateOption("agent.version", "7.0.0.249");
  window.show();
  EXPECT_EQ(agent->count("checkForUpdates"), 1);
  auto* view = qobject_cast<BaseDeclarativeView*>(window.getWidget());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->title(), "About - Parlavo Desk");
  // The short version keeps the first two parts, 7.0, and the full one follows in brackets.
  EXPECT_EQ(view->rootContext()->contextProperty("agentVersion").toString(),
            "Parlavo Desk 7.0 (7.0.0.249)");
  spin(300);
  EXPECT_EQ(grab(view, "about").size(), QSize(480, 220));
  // Hiding makes the window give up its view at once, so the view pointer must not be used from
  // here on.
  view->hide();
  EXPECT_FALSE(window.isWidgetCreated());
  // Runs the event loop while the window still exists, so work left pending by the hide is done
  // within this case.
  spin(50);
}

}  // namespace
