// The contact list's conference tab on a small list: sections with their
// counts, one row per conference, the enter button lit only where entry is
// allowed, folded sections, and a row click opening the conference.
#include <QQmlContext>
#include <QStandardItemModel>
#include <QTest>

#include "contacts_test_support.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/roster_window.h"

namespace {

// The conference list as the tab reads it: the same role names, counts and
// section folding, over fixed rows.
class FakeConferenceList : public QStandardItemModel {
  Q_OBJECT
  Q_PROPERTY(int futureCount READ futureCount CONSTANT)
  Q_PROPERTY(int todayCount READ todayCount CONSTANT)
  Q_PROPERTY(int pastCount READ pastCount CONSTANT)

 public:
  // The roles start at 256, the value of Qt::UserRole, so they stay clear of the roles Qt keeps
  // for itself. QML reads them by the names set in the constructor.
  enum { Section = 256, SectionHidden, Topic, Creator, Description, Participants, Start, Finish, Plan,
         Online, AllowEnter, Id, IsMine, ConferenceJid };
  FakeConferenceList() {
    setItemRoleNames({{Section, "section"}, {SectionHidden, "sectionHidden"}, {Topic, "topic"},
                      {Creator, "creator"}, {Start, "start"}, {Finish, "finish"}, {Online, "online"},
                      {AllowEnter, "allowEnter"}, {Id, "id"}, {IsMine, "isMine"},
                      {ConferenceJid, "conferenceJid"}});
  }
  // Takes the row's folded state from the hidden list at the moment of adding; later changes are
  // written by setSectionVisible. The address serves as both Id and ConferenceJid, so a lookup by
  // either role gives the same text.
  void add(const QString& section, const QString& topic, const QString& jid, bool online, bool allowEnter) {
    auto* item = new QStandardItem;
    item->setData(section, Section);
    item->setData(hidden.contains(section), SectionHidden);
    item->setData(topic, Topic);
    item->setData("Ann Smith", Creator);
    item->setData("20/05/2027 — 10:00 AM", Start);
    item->setData("20/05/2027 — 11:00 AM", Finish);
    item->setData(online, Online);
    item->setData(allowEnter, AllowEnter);
    item->setData(jid, Id);
    item->setData(true, IsMine);
    item->setData(jid, ConferenceJid);
    // appendRow passes the item to the model, which owns and deletes it from here on.
    appendRow(item);
  }
  // Adds up comparisons, each worth 0 or 1. With the three rows of the fixture, future gives 1,
  // today 2 and past 0. Folded rows count as well.
  int count(const QString& section) const {
    int n = 0;
    for (int r = 0; r < rowCount(); ++r) n += item(r)->data(Section).toString() == section;
    return n;
  }
  // The count properties are declared CONSTANT, so QML gets no signal when rows are added later;
  // the rows have to be in place before the tab reads the counts.
  int futureCount() const { return count("future"); }
  int todayCount() const { return count("today"); }
  int pastCount() const { return count("past"); }
  Q_INVOKABLE bool isSectionVisible(const QString& section) const { return !hidden.contains(section); }
  // Keeps two records in step: the hidden list, which add and isSectionVisible read, and the
  // SectionHidden value of each row in the section, whose change signal lets the view fold or
  // unfold it. A section that is already hidden is not listed twice.
  Q_INVOKABLE void setSectionVisible(const QString& section, bool visible) {
    if (visible) hidden.removeAll(section);
    else if (!hidden.contains(section)) hidden << section;
    for (int r = 0; r < rowCount(); ++r)
      if (item(r)->data(Section).toString() == section) item(r)->setData(!visible, SectionHidden);
  }
  // The sections folded at the start. Today is not among them, so its rows show at once.
  QStringList hidden{"future", "past"};
};

// Answers the contact list's conference hook from the fake list and notes the addresses it is
// asked to show, so a test can compare them instead of looking for a conference window.
class TabConferences : public ContactConferences {
 public:
  FakeConferenceList list;
  QStringList shown;
  // Hands out a pointer to a member, so the list stays owned here and this object has to outlive
  // whatever reads it.
  QObject* listModel() override { return &list; }
  void showScheduled(const QString& jid) override { shown << jid; }
  bool holds(const QString& jid) override {
    for (int r = 0; r < list.rowCount(); ++r)
      if (list.item(r)->data(FakeConferenceList::Id).toString() == jid) return true;
    return false;
  }
};

// Gives each test a fresh list of three conferences and a signed-in roster window with the
// conference tab already clicked open. The hook, the window and the view are set up in that order,
// and the rows are in the list before any of them.
class ConferenceTabTest : public ContactsTest {
 protected:
  void SetUp() override {
    // Rows as the list sorts them: future first, then today, latest first.
    conferences.list.add("future", "Quarterly plan", "300000001@example.org", false, false);
    // The tags in this topic are there to show that it is drawn as written and not read as markup.
    conferences.list.add("today", "<b>Stand-up</b>", "300000002@example.org", true, true);
    conferences.list.add("today", "Review", "300000003@example.org", false, false);
    // Installed before the base SetUp runs and before the roster window is fetched, so whatever
    // asks the hook during either already finds the rows.
    ContactConferences::install(&conferences);
    ContactsTest::SetUp();
    window = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
    ASSERT_NE(window, nullptr);
    window->setShowDelayMs(0);
    view = window->view();
    // The contact roster stays empty: the rows under test come through the hook alone.
    emit agent->notifyRoster("me@example.org", {});
    emit agent->notifyStatusChanged("me@example.org", gui::StatusOnline);
    view->show();
    // Clicks and screenshots need a window that is really on screen, hence the wait before the tab
    // is clicked.
    spin(1000, [&] { return view->isExposed(); });
    click(view, find(view, "rosterTabConferences"));
    spin(200);
  }
  // The base is torn down while the hook still points at a live object. The hook is cleared after
  // that, before the conferences member is destroyed with the fixture.
  void TearDown() override {
    ContactsTest::TearDown();
    ContactConferences::install(nullptr);
  }
  QQuickItem* row(const QString& jid) { return find(view, "conferenceRow_" + jid); }
  // findAll can return items whose names merely begin with the given text, so the name is compared
  // again in full. The result is nullptr when the row has no such item.
  QQuickItem* inRow(const QString& jid, const QString& name) {
    for (QQuickItem* i : findAll(row(jid), name))
      if (i->objectName() == name) return i;
    return nullptr;
  }
  // Reads one pixel, with fx and fy as fractions of the item's size. On an item of 50 by 20, the
  // pair 0.1 and 0.2 means the point (5, 4), which is mapped to the scene and then multiplied by
  // the pixel ratio of the screenshot: at ratio 2, scene point (15, 24) is read at (30, 48).
  static QColor at(const QImage& shot, QQuickItem* item, qreal fx, qreal fy) {
    const QPointF p = item->mapToScene(QPointF(item->width() * fx, item->height() * fy)) * shot.devicePixelRatio();
    return QColor(shot.pixel(p.toPoint()));
  }
  TabConferences conferences;
  RosterWindow* window = nullptr;
  BaseDeclarativeView* view = nullptr;
};

TEST_F(ConferenceTabTest, SectionsRowsAndTheEnterButtonAreDrawn) {
  QQuickItem* tab = find(view, "rosterConferences");
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(tab->isVisible());
  // All three rows count although the future one is folded, because folding changes a row's height
  // and not the number of rows.
  EXPECT_EQ(tab->property("rowCount").toInt(), 3);
  EXPECT_FALSE(find(view, "conferencesEmpty")->isVisible());

  QStringList headers;
  for (QQuickItem* t : findAll(view, "conferenceSectionText")) headers << t->property("text").toString();
  // A right-pointing triangle marks a folded section and a downward one an open section. The
  // figures include folded rows, and past has no header because it has no rows.
  EXPECT_EQ(headers, (QStringList{"\u25b8 Future (1)", "\u25be Today (2)"}));

  const QImage shot = grab(view, "contacts_conference_tab");
  struct Pixel { QQuickItem* item; qreal fx, fy; QColor colour; const char* what; };
  QQuickItem* future = find(view, "conferenceSection_future");
  QQuickItem* today = find(view, "conferenceSection_today");
  ASSERT_NE(future, nullptr);
  ASSERT_NE(today, nullptr);
  const QString lit = "300000002@example.org", waiting = "300000003@example.org";
  ASSERT_NE(inRow(lit, "conferenceEnter"), nullptr);
  // Both enter buttons are read at the same relative spot, so only the colour can tell the lit one
  // from the other.
  const Pixel pixels[] = {
      {future, 0.9, 0.5, QColor("#dde5ef"), "future header"},
      {today, 0.9, 0.5, QColor("#dde5ef"), "today header"},
      {row(lit), 0.6, 0.15, QColor("#ffffff"), "today row"},
      {row(waiting), 0.6, 0.15, QColor("#ffffff"), "second today row"},
      {inRow(lit, "conferenceEnter"), 0.1, 0.2, QColor("#2f7bd0"), "lit enter button"},
      {inRow(waiting, "conferenceEnter"), 0.1, 0.2, QColor("#e3e8ee"), "enter button not yet lit"},
      {inRow(lit, "conferenceState"), 0.5, 0.5, QColor("#3fae49"), "online mark"},
  };
  // name() gives the colour as #rrggbb, so the comparison leaves out alpha and the way the colour
  // is stored.
  for (const Pixel& p : pixels) EXPECT_EQ(at(shot, p.item, p.fx, p.fy).name(), p.colour.name()) << p.what;
  // A folded row keeps its item with height 0, which is why it can still be found by name.
  EXPECT_EQ(row("300000001@example.org")->height(), 0) << "future is folded at start";
  EXPECT_LT(future->mapToScene({0, 0}).y(), today->mapToScene({0, 0}).y());
  EXPECT_LT(today->mapToScene({0, 0}).y(), row(lit)->mapToScene({0, 0}).y());

  EXPECT_EQ(inRow(lit, "conferenceTopic")->property("text").toString(), "<b>Stand-up</b>");
  EXPECT_EQ(inRow(lit, "conferenceStart")->property("text").toString(), "20/05/2027 — 10:00 AM");
  EXPECT_EQ(markupTexts(view), QStringList()) << "topics are plain text";
}

TEST_F(ConferenceTabTest, AHeaderUnfoldsItsRowsAndARowOpensItsConference) {
  click(view, find(view, "conferenceSection_future"));
  spin(100);
  // The hidden list began as future and past; one click on the future header takes future out and
  // leaves past.
  EXPECT_EQ(conferences.list.hidden, QStringList{"past"});
  EXPECT_GT(row("300000001@example.org")->height(), 0);
  click(view, find(view, "conferenceSection_today"));
  spin(100);
  EXPECT_EQ(row("300000003@example.org")->height(), 0);
  // The second click unfolds today again; without it the row clicked below would have no height.
  click(view, find(view, "conferenceSection_today"));
  spin(100);

  QQuickItem* review = row("300000003@example.org");
  ASSERT_GT(review->height(), 0);
  // The click point is 40 percent across and halfway down the row. It is worked out after the
  // unfolding, since the position and height of the row change with it.
  const QPointF onTopic = review->mapToScene({review->width() * 0.4, review->height() / 2});
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, onTopic.toPoint());
  spin(50);
  EXPECT_EQ(conferences.shown, QStringList{"300000003@example.org"});
}

}  // namespace

#include "test_conference_tab.moc"
