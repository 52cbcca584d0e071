// The contact list's conference tab on the real conference list and the fake
// clock: the headers count what the list has sorted, the enter button lights
// 15 minutes before the start, and a row click asks for its conference; the
// user's own rows offer edit and remove, the others information, in buttons
// and in the row menu; the search field and the list's search follow each
// other and the rows shown keep the list's order.
#include <QFile>
#include <algorithm>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QTest>

#include "client/app/agent/password_scrambling.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "client/contacts/meta_information.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// What the tab asks of the contact-list window.
class TabRoster : public QObject {
  Q_OBJECT
  Q_PROPERTY(int statusInt READ statusInt CONSTANT)

 public:
  // A CONSTANT property has no change signal, so bindings in the scene read this one value and are
  // not told of another.
  int statusInt() const { return 1; }
  // Each slot appends to its own list, so comparing a whole list checks the number and order of
  // the calls as well as their arguments.
  QStringList scheduled, started, removed, triggered;

 public slots:
  void showConferenceScheduled(QString jid) { scheduled << jid; }
  void startConference(QString jid) { started << jid; }
  void removeConference(QString jid) { removed << jid; }
  void triggerAction(QString id, QVariant value) { triggered << id + ":" + value.toString(); }
};

// Day and time in May 2026. The clock and the records are built by the same function, so the
// distances between them do not depend on the day the test runs.
QDateTime at(int d, int h, int m, int s = 0) { return QDateTime(QDate(2026, 5, d), QTime(h, m, s)); }

// Makes a one-hour conference. The password is encoded together with the jid, so a test that
// changes the jid afterwards must encode the password again. Callers that need an own conference
// overwrite the creator.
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
  // The tab alone, 350 x 300, on the real list.
  void show(BaseDeclarativeView& view, TabRoster& roster, QTemporaryDir& dir) {
    // The scene lives in the caller's temporary directory and roster is only pointed to. Callers
    // declare dir and roster before view, so the view is destroyed first and never outlives what
    // it uses.
    QFile scene(dir.filePath("tab.qml"));
    // A failed ASSERT returns from this helper only. That is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, which ends the test as well.
    ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
    scene.write("import QtQuick 2.15\nimport \"qrc:/qml/contacts\"\n"
                "ConferenceListView { width: 350; height: 300; listModel: conferenceListModel }\n");
    // Closing flushes the text to disk; without it the engine could read an empty or cut file.
    scene.close();
    // Both context properties are set before the source is loaded, because the scene's bindings
    // are evaluated during loading and look these names up.
    view.rootContext()->setContextProperty("conferenceListModel", ConferenceListModel::instance());
    view.rootContext()->setContextProperty("rosterWindow", &roster);
    view.setSource(QUrl::fromLocalFile(scene.fileName()));
    ASSERT_NE(nullptr, view.rootObject());
    view.resize(350, 300);
    view.show();
    // The tests read pixels and send mouse clicks, so the window has to be on screen before show
    // returns.
    spin(1000, [&] { return view.isExposed(); });
    spin(100);
  }
  // The list is a singleton and outlives each test. It is emptied here so the next test starts
  // without rows, and the event loop runs once more before the base class takes down its part.
  void TearDown() override {
    ConferenceListModel::instance()->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
};

TEST_F(ConferenceListSceneTest, HeadersRowsAndTheEnterButtonFollowTheList) {
  // One second before the enter button may light for the 10:00 conference.
  FakeConferenceClock clock(at(14, 9, 44, 59));
  ConferenceListModel* list = ConferenceListModel::instance();
  // Given out of order on purpose: tomorrow, then 10:00, then 13:00 today. The sections must come
  // from the list's own sorting.
  list->update({record("100000001@example.org", "Tomorrow's plan", at(15, 9, 0)),
                record("100000002@example.org", "Stand-up", at(14, 10, 0)),
                record("100000003@example.org", "Review", at(14, 13, 0))});
  QTemporaryDir dir;
  TabRoster roster;
  BaseDeclarativeView view;
  ASSERT_NO_FATAL_FAILURE(show(view, roster, dir));

  // Three is one future conference plus two of today, so the two section headings are not counted
  // as rows.
  EXPECT_EQ(view.rootObject()->property("rowCount").toInt(), 3);
  QStringList headers;
  for (QQuickItem* t : findAll(&view, "conferenceSectionText")) headers << t->property("text").toString();
  // The right-pointing mark stands before Future and the down-pointing one before Today, and the
  // number in brackets counts the section's conferences.
  EXPECT_EQ(headers, (QStringList{"\u25b8 Future (1)", "\u25be Today (2)"}));

  // The search starts at the row, since the button has the same object name in every row. The
  // first match is returned; the cast gives the empty result the same type, which the lambda's
  // deduced return type needs.
  auto enterOf = [&](const QString& jid) {
    for (QQuickItem* i : findAll(find(&view, "conferenceRow_" + jid), "conferenceEnter")) return i;
    return static_cast<QQuickItem*>(nullptr);
  };
  // Looked up each time, after the grab (which runs the event loop): a
  // re-sort rebuilds the rows.
  auto colourOf = [&](const QString& jid) {
    const QImage shot = grab(&view, "conferences_list_tab_" + jid);
    QQuickItem* item = enterOf(jid);
    if (!item) return std::string("no button");
    // The sample point is a tenth in and a fifth down, off the button's middle. Scene units are
    // multiplied by the device pixel ratio because the image holds physical pixels: at ratio 2,
    // scene point (100, 40) is pixel (200, 80).
    const QPointF p = item->mapToScene({item->width() * 0.1, item->height() * 0.2}) * shot.devicePixelRatio();
    return QColor(shot.pixel(p.toPoint())).name().toStdString();
  };
  // For a 10:00 start, 9:44:59 is 15 minutes and one second ahead and the button is still grey. At
  // 9:45:00 exactly 15 minutes remain and it is blue, so the limit itself counts as open.
  const struct {
    QDateTime now;
    const char* standUp;
  } steps[] = {{at(14, 9, 44, 59), "#e3e8ee"}, {at(14, 9, 45), "#2f7bd0"}};
  for (const auto& s : steps) {
    clock.set(s.now);
    // The check is called by hand after the clock is set, so the step does not depend on a timer
    // firing.
    list->periodicCheck();
    spin(50);
    EXPECT_EQ(colourOf("100000002@example.org"), s.standUp) << s.now.toString().toStdString();
    EXPECT_EQ(colourOf("100000003@example.org"), "#e3e8ee") << "13:00 is not yet open";
  }

  // The row and the button clicked belong to different conferences. If the button's click also
  // reached the row beneath, the scheduled list below would hold the 10:00 conference too.
  click(&view, find(&view, "conferenceRow_100000003@example.org"));
  click(&view, enterOf("100000002@example.org"));
  spin(20);
  EXPECT_EQ(roster.scheduled, QStringList{"100000003@example.org"});
  EXPECT_EQ(roster.started, QStringList{"100000002@example.org"});
  expectNoQmlWarnings();
}

// Rows drawn with a height, top to bottom: their topics.
QStringList shownTopics(QQuickWindow* view) {
  // findAll is given only the prefix, and the address follows it in each row's name. Rows that are
  // visible but have no height are left out, since nothing of them is seen.
  QList<QQuickItem*> rows;
  for (QQuickItem* r : findAll(view, "conferenceRow_"))
    if (r->isVisible() && r->height() > 0) rows << r;
  // The sort uses scene positions, so the result is the order on screen and does not rely on the
  // order in which findAll walks the items.
  std::sort(rows.begin(), rows.end(),
            [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
  QStringList topics;
  for (QQuickItem* r : rows) topics << find(r, "conferenceTopic")->property("text").toString();
  return topics;
}

// Pixels of the shot inside item darker than the alternate button's face:
// its glyph or text drawn.
int inkIn(const QImage& shot, QQuickItem* item) {
  // The box is not clipped to the image, so the item must lie wholly inside the shot.
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const qreal k = shot.devicePixelRatio();
  int n = 0;
  // The limit of 120 separates ink from the grey face: #e3e8ee has a qGray of 231 and is not
  // counted. The blue #2f7bd0 comes to 110 and would count, so this measure does not suit items
  // with a blue face.
  for (int y = int(box.top() * k); y < int(box.bottom() * k); ++y)
    for (int x = int(box.left() * k); x < int(box.right() * k); ++x) n += qGray(shot.pixel(x, y)) < 120;
  return n;
}

TEST_F(ConferenceListSceneTest, OwnRowsOfferEditAndRemoveOthersInformationInButtonsAndMenu) {
  FakeConferenceClock clock(at(14, 9, 50));
  // The account is set before the list is filled and the scene built, so the rows find out whose
  // they are from the start.
  MetaInformation::instance()->setAccount("me@example.org");
  // record gives every conference a foreign creator; replacing the jid and name makes this one the
  // user's own. At 9:50 it is also within 15 minutes of its start, while the other begins over an
  // hour later.
  gui::ConferenceInfo mine = record("100000011@example.org", "Board meeting", at(14, 10, 0));
  mine.creatorJid = "me@example.org";
  mine.creatorName = "Me";
  ConferenceListModel::instance()->update({mine, record("100000012@example.org", "Design review", at(14, 11, 0))});
  QTemporaryDir dir;
  TabRoster roster;
  BaseDeclarativeView view;
  ASSERT_NO_FATAL_FAILURE(show(view, roster, dir));

  // One shot, taken before any click, serves all the pixel checks below, so hover or pressed looks
  // do not enter into them.
  const QImage shot = grab(&view, "conferences_list_row_tools");
  // The buttons' names repeat in every row, so the row is found first and the button inside it.
  auto tool = [&](const QString& jid, const char* name) { return find(find(&view, "conferenceRow_" + jid), name); };
  const struct {
    const char* jid;
    bool edit, remove, info;
  } rows[] = {{"100000011@example.org", true, true, false}, {"100000012@example.org", false, false, true}};
  for (const auto& r : rows) {
    const struct { const char* name; bool shown; } tools[] = {
        {"conferenceEdit", r.edit}, {"conferenceRemove", r.remove}, {"conferenceInfo", r.info}};
    // A tool that is not offered must still exist as an item and merely be invisible; a null
    // result fails the test instead of passing as hidden.
    for (const auto& t : tools) {
      QQuickItem* item = tool(r.jid, t.name);
      ASSERT_NE(nullptr, item) << r.jid << " " << t.name;
      EXPECT_EQ(t.shown, item->isVisible()) << r.jid << " " << t.name;
      if (!t.shown) continue;
      // Two units in from the left edge at half height, the pixel shows the button's face and not
      // its glyph.
      EXPECT_EQ(QColor(shot.pixel((item->mapToScene({2, item->height() / 2}) * shot.devicePixelRatio()).toPoint()))
                    .name(),
                "#e3e8ee")
          << r.jid << " " << t.name << " has no face drawn";
      EXPECT_GT(inkIn(shot, item), 4) << r.jid << " " << t.name << " has no glyph drawn";
    }
  }
  // Left of the lone information button the row is bare, where an own row has its edit button.
  QQuickItem* info = tool("100000012@example.org", "conferenceInfo");
  // -30 + 13 is -17, so the sample lies 17 units left of the information button's edge, at half
  // its height.
  const QPointF bare = info->mapToScene({-30 + 13, info->height() / 2}) * shot.devicePixelRatio();
  EXPECT_EQ(QColor(shot.pixel(bare.toPoint())).name(), "#ffffff");

  // Edit and information both end in showConferenceScheduled, so the scheduled list holds both
  // rows in click order. The roster only records the removal, so the own row is still there for
  // the menu checks.
  click(&view, tool("100000011@example.org", "conferenceEdit"));
  click(&view, tool("100000011@example.org", "conferenceRemove"));
  click(&view, tool("100000012@example.org", "conferenceInfo"));
  spin(20);
  EXPECT_EQ(roster.scheduled, (QStringList{"100000011@example.org", "100000012@example.org"}));
  EXPECT_EQ(roster.removed, QStringList{"100000011@example.org"});

  // The row menu: what the row offers, and the chosen entry's action with the row's address.
  auto entries = [&] {
    QStringList shown;
    // The prefix has 16 characters and mid(16) cuts it off: "contextMenuItem_infoConfID" becomes
    // "infoConfID". Entries without height are skipped, as with the rows.
    for (QQuickItem* e : findAll(&view, "contextMenuItem_"))
      if (e->isVisible() && e->height() > 0) shown << e->objectName().mid(16);
    return shown;
  };
  const struct {
    const char* jid;
    QStringList offered;
  } menus[] = {{"100000011@example.org", {"enterConfID", "infoConfID", "removeConfID"}},
               {"100000012@example.org", {"infoConfID"}}};
  for (const auto& m : menus) {
    // Both rows open the menu under the same object name, so each round has to end with it closed
    // before the next begins.
    click(&view, find(&view, QString("conferenceRow_") + m.jid), Qt::RightButton);
    spin(50);
    QQuickItem* menu = find(&view, "conferenceMenu");
    ASSERT_TRUE(menu->isVisible()) << m.jid;
    EXPECT_EQ(entries(), m.offered) << m.jid;
    const QImage open = grab(&view, QString("conferences_list_menu_") + m.jid);
    EXPECT_GT(inkIn(open, find(menu, "contextMenuItem_infoConfID")), 30) << "the entry's text is not drawn";
    // If the point two units inside the lower right corner is within 350 x 300, the menu has not
    // run over the right or bottom edge of the tab.
    const QPointF inside = menu->mapToScene({menu->width() - 2, menu->height() - 2});
    EXPECT_LE(inside.x(), 350);
    EXPECT_LE(inside.y(), 300);
    // The last entry is removeConfID for the own row and infoConfID for the other, so the two
    // rounds try two different actions. Choosing one must also close the menu.
    click(&view, find(menu, "contextMenuItem_" + m.offered.last()));
    spin(20);
    EXPECT_FALSE(menu->isVisible());
  }
  EXPECT_EQ(roster.triggered, (QStringList{"removeConfID:100000011@example.org", "infoConfID:100000012@example.org"}));
  expectNoQmlWarnings();
}

TEST_F(ConferenceListSceneTest, TheSearchFieldAndTheListSearchFollowEachOtherInTheListsOrder) {
  FakeConferenceClock clock(at(14, 9, 50));
  ConferenceListModel* list = ConferenceListModel::instance();
  list->update({record("100000021@example.org", "Board meeting", at(14, 10, 0)),
                record("100000022@example.org", "Design review", at(14, 11, 0)),
                record("100000023@example.org", "Budget", at(14, 13, 0))});
  // Retro has its own creator, which lets the cases below tell a match on the creator's name from
  // one on the topic. It enters by addConference, at 12:00, between rows already listed.
  gui::ConferenceInfo other = record("100000024@example.org", "Retro", at(14, 12, 0));
  other.creatorName = "Alpha Beta";
  other.creatorJid = "alpha@example.org";
  // The list gets the object as a raw pointer; the test keeps none and does not delete it.
  list->addConference(new Conference(other));
  QTemporaryDir dir;
  TabRoster roster;
  BaseDeclarativeView view;
  ASSERT_NO_FATAL_FAILURE(show(view, roster, dir));
  QQuickItem* field = find(&view, "conferenceSearch");
  ASSERT_NE(nullptr, field);
  ASSERT_TRUE(field->isVisible());

  // Today's rows, latest start first.
  EXPECT_EQ(shownTopics(&view), (QStringList{"Budget", "Retro", "Design review", "Board meeting"}));
  // Typed into the field: the list searches; topics by any part, creators' names from the start.
  const struct {
    // Words are matched one by one and all must match. "al be" finds Retro through Alpha Beta, but
    // "lpha" finds nothing, as names match only from their start. "big" finds the three by Big
    // Boss. "e  re", with two spaces, leaves out Budget, which has an "e" but no "re".
    const char* typed;
    QStringList shown;
  } typedCases[] = {{"bu", {"Budget"}},
                    {"re", {"Retro", "Design review"}},
                    {"al be", {"Retro"}},
                    {"lpha", {}},
                    {"big", {"Budget", "Design review", "Board meeting"}},
                    {"e  re", {"Retro", "Design review"}}};
  for (const auto& c : typedCases) {
    // The field is emptied first, or each case would be typed after the last one. The click gives
    // it the focus that the key events need.
    field->setProperty("text", QString());
    click(&view, find(field, "searchText"));
    for (const char* k = c.typed; *k; ++k) QTest::keyClick(&view, *k);
    spin(50);
    // The search is kept as typed, both spaces of "e  re" included; splitting it into words does
    // not change the stored text.
    EXPECT_EQ(list->getSearch(), QString(c.typed));
    EXPECT_EQ(shownTopics(&view), c.shown) << c.typed;
  }
  // Set on the list, the field shows it; the clear mark empties both.
  list->setSearch("budget");
  spin(50);
  EXPECT_EQ(field->property("text").toString(), "budget");
  // The lower-case search finds "Budget", so letter case does not matter.
  EXPECT_EQ(shownTopics(&view), QStringList{"Budget"});
  QImage shot = grab(&view, "conferences_list_search");
  EXPECT_GT(inkIn(shot, find(field, "searchText")), 20) << "the typed text is not drawn";
  click(&view, find(field, "searchClear"));
  spin(50);
  // Qt compares a null and an empty string as equal, so either passes here. All four rows must
  // then be back.
  EXPECT_EQ(list->getSearch(), QString());
  EXPECT_EQ(shownTopics(&view).size(), 4);
  expectNoQmlWarnings();
}

}  // namespace

#include "test_conference_list_scene.moc"
