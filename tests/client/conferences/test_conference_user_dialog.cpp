// The participant bit-rate dialog: the agent asked on opening, its answer
// shown (and drawn) for the dialog's own participant only, and OK handing
// the typed limit to the agent only when it is one the dialog takes.
#include <QPointer>
#include <QQmlContext>

#include "client/conferences/moderation/conference_user_dialog.h"
#include "tests/client/conferences/moderation_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

const QString kBob = "bob@example.org";

// Pixels that differ between two pictures of one size.
int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32),
               y = b.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  QRect box;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col)
      if (x.pixel(col, row) != y.pixel(col, row)) ++count, box |= QRect(col, row, 1, 1);
  if (count) qWarning() << "differing pixels in" << box;
  return count;
}

class BitrateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    moderationAgent()->log.clear();
    clearQmlWarnings();
  }
  void TearDown() override { spin(20); }
  static void answer(const QString& jid, int kbps) {
    emit moderationAgent()->notifyUserBitrate(jid, kbps);
  }
  static QString field(ConferenceUserDialog* d) {
    return find(d, "bitrateField")->property("text").toString();
  }
};

TEST_F(BitrateDialogTest, OkSendsATakenValueAndEndsTheDialog) {
  struct {
    const char* typed;  // null: the agent's answer as shown; "+": one step up from it
    const char* sent;   // null: nothing sent
  } cases[] = {
      {nullptr, "250"}, {"+", "300"}, {"250", "250"}, {"0", "0"},           {"1000000", "1000000"},
      {"", "0"},        {"abc", "0"}, {"12.5", "0"},  {"1000001", nullptr}, {"-50", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(shown)");
    moderationAgent()->log.clear();
    QPointer<ConferenceUserDialog> dialog = new ConferenceUserDialog(kBob, "Bob");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QSize(300, 120), dialog->size());
    answer(kBob, 250);
    EXPECT_EQ("250", field(dialog));
    if (c.typed && QString(c.typed) == "+")
      click(dialog, find(dialog, "spinUp"));
    else if (c.typed)
      find(dialog, "bitrateField")->setProperty("text", QString(c.typed));
    click(dialog, find(dialog, "okButton"));
    QStringList expected{"requestUserBitrate:" + kBob};
    if (c.sent) expected << "setUserBitrate:" + kBob + ":" + c.sent;
    EXPECT_EQ(expected, moderationAgent()->log);
    spin(50, [&] { return dialog.isNull(); });
    EXPECT_FALSE(dialog);
  }
  // An apply with no text sends nothing.
  moderationAgent()->log.clear();
  QPointer<ConferenceUserDialog> empty = new ConferenceUserDialog(kBob, "Bob");
  emit empty->apply({});
  EXPECT_EQ(QStringList{"requestUserBitrate:" + kBob}, moderationAgent()->log);
  spin(50, [&] { return empty.isNull(); });
  EXPECT_FALSE(empty);
  expectNoQmlWarnings();
}

TEST_F(BitrateDialogTest, ShowsOnlyItsOwnParticipantsAnswer) {
  QPointer<ConferenceUserDialog> bob = new ConferenceUserDialog(kBob, "Bob");
  QQuickItem* input = find(bob, "bitrateField");
  // The blinking cursor would make pictures of one state differ.
  auto shot = [&](const char* name) {
    find(bob, "bitrateSpin")->forceActiveFocus();
    return grab(bob, name);
  };
  EXPECT_EQ("0", field(bob));  // until the agent answers
  const QImage zero = shot("bitrate_dialog_0");
  answer("amy@example.org", 64);
  EXPECT_EQ("0", field(bob));
  EXPECT_EQ(0, differingPixels(zero, shot("bitrate_dialog_other")));
  answer(kBob, 1500);
  EXPECT_EQ("1500", field(bob));
  const QImage shown = shot("bitrate_dialog_1500");

  // The value is drawn: four digits where one was, on the field's colour.
  const QRect region = picture_checks::regionOf(input, shown);
  const QColor paper = find(bob, "bitrateSpin")->property("color").value<QColor>();
  const double before = 1.0 - picture_checks::shareOf(zero, region, paper, 40);
  const double after = 1.0 - picture_checks::shareOf(shown, region, paper, 40);
  EXPECT_GT(before, 0.01);
  EXPECT_GT(after, 2.5 * before);
  // The caption is drawn in the title area.
  QQuickItem* title = find(bob, "windowTitle");
  EXPECT_EQ("Bitrate limitation (kbps)", title->property("text").toString());
  EXPECT_GT(picture_checks::distinctColours(shown, picture_checks::regionOf(title, shown)), 2);
  bob->hide();
  expectNoQmlWarnings();
}

TEST_F(BitrateDialogTest, CancelCloseAndLostFocusSendNothing) {
  for (const char* way : {"cancelButton", "toolBarClose", "focus"}) {
    SCOPED_TRACE(way);
    moderationAgent()->log.clear();
    QPointer<ConferenceUserDialog> dialog = new ConferenceUserDialog(kBob, "Bob");
    answer(kBob, 300);
    if (QString(way) == "focus") {
      QWindow other;
      other.resize(50, 50);
      other.show();
      other.requestActivate();
      spin(500, [&] { return dialog.isNull(); });
      EXPECT_FALSE(dialog) << "no focus out";
    } else {
      click(dialog, find(dialog, way));
    }
    spin(200, [&] { return dialog.isNull(); });
    EXPECT_FALSE(dialog);
    EXPECT_EQ(QStringList{"requestUserBitrate:" + kBob}, moderationAgent()->log);
  }
}

}  // namespace
