// The contact list's conference tab on the real conference list and the fake
// clock: the headers count what the list has sorted, the enter button lights
// 15 minutes before the start, and a row click asks for its conference.
#include <QFile>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QTest>

#include "client/app/agent/password_scrambling.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// What the tab asks of the contact-list window.
class TabRoster : public QObject {
  Q_OBJECT
  Q_PROPERTY(int statusInt READ statusInt CONSTANT)

 public:
  int statusInt() const { return 1; }
  QStringList scheduled, started;

 public slots:
  void showConferenceScheduled(QString jid) { scheduled << jid; }
  void startConference(QString jid) { started << jid; }
};

QDateTime at(int d, int h, int m, int s = 0) { return QDateTime(QDate(2026, 5, d), QTime(h, m, s)); }

gui::ConferenceInfo record(const QString& jid, const QString& topic, const QDateTime& start) {
  gui::ConferenceInfo info;
  info.jid = jid;
  info.topic = topic;
  info.password = encodePassword("1", jid);
  info.creatorJid = "boss@example.org";  // not ours: the owner may enter at any time
  info.creatorName = "Big Boss";
  info.start = start;
  info.stop = start.addSecs(3600);
  return info;
}

class ConferenceListSceneTest : public ConferenceTest {
 protected:
  void TearDown() override {
    ConferenceListModel::instance()->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
};

TEST_F(ConferenceListSceneTest, HeadersRowsAndTheEnterButtonFollowTheList) {
  FakeConferenceClock clock(at(14, 9, 44, 59));
  ConferenceListModel* list = ConferenceListModel::instance();
  list->update({record("100000001@example.org", "Tomorrow's plan", at(15, 9, 0)),
                record("100000002@example.org", "Stand-up", at(14, 10, 0)),
                record("100000003@example.org", "Review", at(14, 13, 0))});
  QTemporaryDir dir;
  QFile scene(dir.filePath("tab.qml"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.write("import QtQuick 2.15\nimport \"qrc:/qml/contacts\"\n"
              "ConferenceListView { width: 350; height: 300; listModel: conferenceListModel }\n");
  scene.close();
  TabRoster roster;
  BaseDeclarativeView view;
  view.rootContext()->setContextProperty("conferenceListModel", list);
  view.rootContext()->setContextProperty("rosterWindow", &roster);
  view.setSource(QUrl::fromLocalFile(scene.fileName()));
  ASSERT_NE(nullptr, view.rootObject());
  view.resize(350, 300);
  view.show();
  spin(1000, [&] { return view.isExposed(); });
  spin(100);

  EXPECT_EQ(view.rootObject()->property("rowCount").toInt(), 3);
  QStringList headers;
  for (QQuickItem* t : findAll(&view, "conferenceSectionText")) headers << t->property("text").toString();
  EXPECT_EQ(headers, (QStringList{"\u25b8 Future (1)", "\u25be Today (2)"}));

  auto enterOf = [&](const QString& jid) {
    for (QQuickItem* i : findAll(find(&view, "conferenceRow_" + jid), "conferenceEnter")) return i;
    return static_cast<QQuickItem*>(nullptr);
  };
  // Looked up each time: a re-sort rebuilds the rows.
  auto colourOf = [&](const QString& jid) {
    QQuickItem* item = enterOf(jid);
    if (!item) return std::string("no button");
    const QImage shot = grab(&view, "conferences_list_tab_" + jid);
    const QPointF p = item->mapToScene({item->width() * 0.1, item->height() * 0.2}) * shot.devicePixelRatio();
    return QColor(shot.pixel(p.toPoint())).name().toStdString();
  };
  const struct {
    QDateTime now;
    const char* standUp;
  } steps[] = {{at(14, 9, 44, 59), "#e3e8ee"}, {at(14, 9, 45), "#2f7bd0"}};
  for (const auto& s : steps) {
    clock.set(s.now);
    list->periodicCheck();
    spin(50);
    EXPECT_EQ(colourOf("100000002@example.org"), s.standUp) << s.now.toString().toStdString();
    EXPECT_EQ(colourOf("100000003@example.org"), "#e3e8ee") << "13:00 is not yet open";
  }

  click(&view, find(&view, "conferenceRow_100000003@example.org"));
  click(&view, enterOf("100000002@example.org"));
  spin(20);
  EXPECT_EQ(roster.scheduled, QStringList{"100000003@example.org"});
  EXPECT_EQ(roster.started, QStringList{"100000002@example.org"});
  expectNoQmlWarnings();
}

}  // namespace

#include "test_conference_list_scene.moc"
