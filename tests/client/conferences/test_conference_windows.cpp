// The conferences in the running client: the agent's list reaches the
// conference list, and its create button opens one planning window that
// the agent's answer ends.
#include <QPointer>

#include "client/app/agent/password_scrambling.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

class InstalledTest : public ConferenceTest {
 protected:
  void TearDown() override {
    ConferenceListModel::instance()->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
};

TEST_F(InstalledTest, TheAgentsListAndTheCreateButtonReachTheirWindows) {
  static const bool installed = [] {
    installConferenceWindows();
    return true;
  }();
  ASSERT_TRUE(installed);
  ConferenceListModel* list = ConferenceListModel::instance();
  gui::ConferenceInfo info;
  info.jid = "one@conference.example.org";
  info.password = encodePassword("1", info.jid);
  info.start = QDateTime::currentDateTime().addDays(1);
  info.stop = info.start.addSecs(3600);
  emit conferenceAgent()->notifyConferenceList({info});
  ASSERT_EQ(1, list->count());

  emit list->createConferenceClicked();
  emit list->createConferenceClicked();  // one window, raised again
  QPointer<ConferencePlanningWindow> planning = conferencePlanningWindow();
  ASSERT_TRUE(planning);
  ASSERT_NE(nullptr, planning->planned());
  const QString jid = planning->planned()->getJid();
  planning->createConference();
  ASSERT_EQ(1, conferenceAgent()->created.size());
  emit conferenceAgent()->notifyConferenceCreated(true, jid, QString());
  spin(20);
  EXPECT_FALSE(planning);
  EXPECT_EQ(nullptr, conferencePlanningWindow());
  EXPECT_NE(nullptr, list->getConference(jid));
  EXPECT_EQ(2, list->count());
}

}  // namespace
