// The chat transcript model: order, duplicates, colours, typing lines,
// file offers and their answers, and the HTML transcript a view shows.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <vector>

#include "client/app/agent_proxy_options.h"
#include "client/communication/history/history_model.h"
#include "tests/client/communication/communication_test_support.h"

namespace {

// Drives the chat transcript model with messages, typing notices, file offers and stored
// histories, and checks the result in three places: the rows, the signals and the HTML text. Rows
// may run oldest first or newest first, depending on a global option, so tests that look at a
// position read that option first. Later tests check that single changes touch as few rows as
// possible and that memory stays bounded while older entries come back from the store. The last
// group replays one script of steps on many models, to prove that a text read after each step
// equals one made in a single go.
gui::ChatMessageInfo message(const QString& name, const QString& text, const QDateTime& time,
                             int state = gui::ChatNotComposing) {
  gui::ChatMessageInfo m;
  m.from = name.toLower() + "@example.org";
  m.senderName = name;
  m.text = text;
  m.time = time;
  m.chatStatus = state;
  return m;
}

// Ten in the morning leaves room for offsets of minutes or a few hours without a change of day. A
// test that needs a new day adds whole days.
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0, 0));

// Turns HTML into the text a reader would see. Escaped markup comes back as its characters, so
// "&lt;b&gt;" is compared as "<b>".
QString plain(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText();
}

class HistoryModelTest : public CommunicationTest {
 protected:
  void SetUp() override {
    CommunicationTest::SetUp();
    // The options are fixed for each test because the HTML depends on them. Base set-up comes
    // first, so these values are the ones in force when the test begins.
    setOption("options.appearance.chat-font-size", 12);
    setOption("options.ui.emoticons.use-emoticons", false);
    // With this off, acceptFile() answers at once with a path in the configured folder, which the
    // file offer test relies on.
    setOption("options.ui.file.allow-choose-folder", false);
  }
};

TEST_F(HistoryModelTest, MessagesKeepTimeOrderAndDuplicatesAreDropped) {
  HistoryModel model("bob@example.org");
  QSignalSpy changed(&model, SIGNAL(modelChanged()));
  model.insertMessage(message("Bob", "second", kStart.addSecs(60)));
  model.insertMessage(message("Ann", "first", kStart));
  // Sender and text are the same and only 400 ms lie between the two, so this counts as a
  // duplicate. The next one is a full second later and is kept as a message of its own.
  model.insertMessage(message("Bob", "second", kStart.addSecs(60).addMSecs(400)));  // same second
  model.insertMessage(message("Bob", "second", kStart.addSecs(61)));
  ASSERT_EQ(model.rowCount(), 3);
  // Four inserts give three signals, since a dropped duplicate changes nothing and must not make
  // views redraw.
  EXPECT_EQ(changed.count(), 3);
  const bool oldestFirst = AgentProxyOptions::instance()->getChatDirectionFlag();
  const QString top = plain(model.index(0).data(HistoryModel::MessageRole).toString());
  EXPECT_EQ(top, oldestFirst ? "first" : "second");
  // The oldest message is from 10:00:00 and the newest, 61 seconds later, from 10:01:01. One of
  // them is on top, depending on the direction.
  EXPECT_EQ(model.index(0).data(HistoryModel::TimeRole).toString(), oldestFirst ? "10:00:00" : "10:01:01");
  EXPECT_EQ(model.index(0).data(HistoryModel::DayRole).toString(), oldestFirst ? "01/03/2026" : "01/03/2026");
  EXPECT_FALSE(model.index(3).data(HistoryModel::JidRole).isValid());
  // A row with a text message has no file id, so QML can tell that there is no offer to answer.
  EXPECT_FALSE(model.index(0).data(HistoryModel::FileIdRole).isValid());
}

TEST_F(HistoryModelTest, NamesTakeColoursInTheCycleAndSystemMessagesAreRed) {
  HistoryModel model("room@example.org");
  // The cycle has eight colours. The ninth name, user8, gets the first one again, so a colour
  // alone does not identify a sender.
  const QStringList expected = {"#000080", "#000000", "#808000", "#800080", "#008000",
                                "#808080", "#800000", "#008080", "#000080"};
  for (int i = 0; i < expected.size(); ++i)
    EXPECT_EQ(model.getColor(QString("user%1").arg(i)).name(), expected[i]) << i;
  // Asking again for a known name must give its old colour and not take the next from the cycle,
  // or a sender would change colour with each message.
  EXPECT_EQ(model.getColor("user0").name(), "#000080");
  EXPECT_EQ(model.getColor("System message").name(), "#ff0000");
}

TEST_F(HistoryModelTest, ComposingStatesShowATypingLineAndExpire) {
  HistoryModel model("bob@example.org");
  QSignalSpy changed(&model, SIGNAL(modelChanged()));
  // A typing notice is state beside the rows. It sends modelChanged because it appears in the
  // transcript text, yet the number of rows stays 0.
  model.insertMessage(message("Bob", "", kStart, gui::ChatComposing));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.typingNames(), QStringList{"Bob"});
  // Bob is the first name this model meets, so the typing line already uses up the first colour of
  // the cycle for him.
  EXPECT_TRUE(model.getHistoryText().contains("color:#000080"));
  EXPECT_TRUE(plain(model.getHistoryText()).contains("Bob : Is typing..."));
  // A real message from the same sender ends the typing state at once, without waiting for the
  // expiry.
  model.insertMessage(message("Bob", "done", kStart.addSecs(1)));
  EXPECT_TRUE(model.typingNames().isEmpty());
  model.insertMessage(message("Bob", "", kStart.addSecs(2), gui::ChatComposing));
  // Gone after at most two expiry ticks (3 to 6 s).
  QTRY_VERIFY_WITH_TIMEOUT(model.typingNames().isEmpty(), 7000);
  // The message, the second notice and the expiry add two signals between them to the first one,
  // so not every one of these steps announces a change.
  EXPECT_EQ(changed.count(), 3);
}

TEST_F(HistoryModelTest, TranscriptEscapesNamesAndGroupsBySender) {
  HistoryModel model("eve@example.org");
  // The last three bytes are U+202E in UTF-8, a mark that turns the reading direction and could
  // make a name look like another.
  const QString hostile = QString::fromUtf8("<img src=x onerror=alert(1)>\xE2\x80\xAE");
  model.insertMessage(message(hostile, "<script>alert(1)</script>", kStart));
  model.insertMessage(message(hostile, "again", kStart.addSecs(1)));
  model.insertMessage(message("Bob", "<a href=\"javascript:x\">y</a>", kStart.addSecs(2)));
  const QString html = model.getHistoryText();
  // These checks read the raw HTML, where markup from a message would take effect. The plain text
  // further down shows that the same characters are still there to read.
  EXPECT_FALSE(html.contains("<script")) << html.toStdString();
  EXPECT_FALSE(html.contains("<img")) << html.toStdString();
  EXPECT_FALSE(html.contains("href=\"javascript")) << html.toStdString();
  EXPECT_FALSE(html.contains(QChar(0x202e)));
  // The two messages of the first sender share one header and Bob's message opens the second, so
  // three messages give two.
  EXPECT_EQ(html.count("<b>["), 2);  // one header per run of one sender
  const QString text = plain(html);
  // The name is cut after 25 characters and closed with "...", and the colon after it belongs to
  // the header. The message text is not shortened.
  EXPECT_TRUE(text.contains("<img src=x onerror=alert(...:")) << text.toStdString();
  EXPECT_TRUE(text.contains("<script>alert(1)</script>"));
  EXPECT_TRUE(text.contains("<a href=\"javascript:x\">y</a>"));
}

TEST_F(HistoryModelTest, MessageHtmlFollowsTheFontSizeAndEmoticonOption) {
  HistoryModel model("bob@example.org");
  model.insertMessage(message("Bob", "hi", kStart));
  const QModelIndex row = model.index(0);
  EXPECT_TRUE(row.data(HistoryModel::MessageRole).toString().contains("font-size:12px"));
  setOption("options.appearance.chat-font-size", 20);
  // The option changes without any notice to the model, so the size has to be looked up on each
  // read. HTML remembered from before must not be returned when the size is different.
  EXPECT_TRUE(row.data(HistoryModel::MessageRole).toString().contains("font-size:20px"));
  EXPECT_TRUE(model.getHistoryText().contains("font-size:20px"));
}

// The stored history merges with what arrived while it was fetched: a file
// offer and a live message survive, a stored copy of that message is not
// doubled, and the typing line goes.
TEST_F(HistoryModelTest, HistoryMergesWithWhatArrivedMeanwhile) {
  HistoryModel model("bob@example.org");
  gui::FileSharingInfo file;
  file.id = 7;
  file.time = kStart;
  // The offer has the same time as the stored message "a". Both have to stay, as an offer is not a
  // duplicate of a message.
  model.insertFile(file);
  model.insertMessage(message("Bob", "", kStart, gui::ChatComposing));
  model.insertMessage(message("Bob", "live", kStart.addSecs(90)));
  // The second notice comes after the live message, so someone is still typing when the answer
  // arrives and its removal can be seen.
  model.insertMessage(message("Bob", "", kStart.addSecs(91), gui::ChatComposing));
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // The entry with no text is left out, and "live" is already there with the same sender and time.
  // That adds "a" and "b" to the offer and the live message, which makes four rows.
  model.updateMessageList({message("Bob", "a", kStart), message("Bob", "", kStart),
                           message("Ann", "b", kStart.addSecs(1)),
                           message("Bob", "live", kStart.addSecs(90))});
  EXPECT_EQ(reset.size(), 1) << "one reset for the whole answer";
  ASSERT_EQ(model.rowCount(), 4) << "file, a, b and the live message once";
  QStringList texts;
  for (int r = 0; r < model.rowCount(); ++r)
    texts << plain(model.index(r).data(HistoryModel::MessageRole).toString());
  EXPECT_EQ(texts.filter("live").size(), 1);
  EXPECT_TRUE(model.typingNames().isEmpty());
  // The whole answer fits into memory, so there is nothing older to offer.
  EXPECT_FALSE(model.hasOlder());
}

TEST_F(HistoryModelTest, FileOffersUpdateInPlaceAndAnswersKeepInsideTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  setOption("options.ui.file.folder", dir.path());
  HistoryModel model("bob@example.org");
  gui::FileSharingInfo file;
  file.id = 42;
  file.extraText1 = "bob@example.org";
  file.extraText2 = "Bob";
  // The answer goes to this full address with its device part, not to the bare one in extraText1.
  file.jid = "bob@example.org/desk";
  file.time = kStart;
  // The sender chooses this name. Both the path parts and the leading dot have to go, so the file
  // ends up as "bashrc" directly in the chosen folder and cannot leave it.
  file.fileName = "../../.bashrc";
  model.insertFile(file);
  // Mind the fields: FileProgressRole reads size and FileSizeRole reads done, so this offer stands
  // at 10 of 100.
  file.size = 10;
  file.done = 100;
  // The id is already known, so the row is updated and no second one is added.
  model.insertFile(file);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0).data(HistoryModel::FileProgressRole).toLongLong(), 10);
  EXPECT_EQ(model.index(0).data(HistoryModel::FileSizeRole).toLongLong(), 100);
  EXPECT_EQ(model.index(0).data(HistoryModel::MessageTypeRole).toInt(), 1);

  model.acceptFile(42);
  ASSERT_EQ(testAgent()->answers.size(), 1);
  EXPECT_EQ(testAgent()->answers[0].first, "bob@example.org/desk");
  // Status 0 accepts an offer and status 2 further down refuses or stops it. The agent sees
  // nothing but this number and the path.
  EXPECT_EQ(testAgent()->answers[0].second.status, 0);
  EXPECT_EQ(testAgent()->answers[0].second.fileName, QDir(dir.path()).filePath("bashrc"));
  model.cancelFile(42);
  ASSERT_EQ(testAgent()->answers.size(), 2);
  EXPECT_EQ(testAgent()->answers[1].second.status, 2);
  // No offer has the id 5. Both calls must leave the agent alone instead of answering for a file
  // it never announced.
  model.acceptFile(5);
  model.cancelFile(5);
  EXPECT_EQ(testAgent()->answers.size(), 2);
}

}  // namespace

// One message is one inserted row, a typing notice touches no row, and the
// rows a view shows say where a sender's run and a new day start.
TEST_F(HistoryModelTest, AMessageIsOneInsertedRowAndTypingTouchesNoRow) {
  HistoryModel model("bob@example.org");
  const bool newestLast = AgentProxyOptions::instance()->getChatDirectionFlag();
  model.insertMessage(message("Bob", "one", kStart));
  model.insertMessage(message("Bob", "two", kStart.addSecs(10)));
  // The spies are made after the first two messages, so the counts below cover only what follows.
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy typing(&model, &HistoryModel::typingChanged);
  // This message lies between the two others in time, so it gets row 1 in either direction.
  model.insertMessage(message("Ann", "between", kStart.addSecs(5)));
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 1) << "in time order, in place";
  ASSERT_EQ(changed.size(), 1) << "the row after it opens a new run now";
  // Rows 0 and 1 were one run of Bob's. Ann's message splits it, so Bob's other message, now in
  // row 2, becomes the start of a run and its view has to be told.
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
  const QVector<bool> groups = {true, true, true};
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(model.index(r).data(HistoryModel::GroupStartRole).toBool(), groups[r]) << r;
  EXPECT_TRUE(model.index(0).data(HistoryModel::DayStartRole).toBool());
  EXPECT_FALSE(model.index(1).data(HistoryModel::DayStartRole).toBool()) << "same day";
  model.insertMessage(message("Bob", "", kStart.addSecs(20), gui::ChatComposing));
  // Bob is already known to be typing, so a repeated notice leaves the text as it is and sends no
  // signal.
  model.insertMessage(message("Bob", "", kStart.addSecs(21), gui::ChatComposing));
  EXPECT_EQ(typing.size(), 1);
  EXPECT_EQ(model.typingText(), "Bob : Is typing...");
  model.insertMessage(message("Bob", "three", kStart.addSecs(30)));
  // The second signal comes from the message, which ends the typing line. It counts as a change of
  // the typing text as well as an inserted row.
  EXPECT_EQ(typing.size(), 2);
  EXPECT_EQ(model.typingText(), "");
  EXPECT_EQ(reset.size(), 0) << "no reset for one message or a typing notice";
  EXPECT_EQ(inserted.size(), 2);
  EXPECT_EQ(plain(model.index(newestLast ? 3 : 0).data(HistoryModel::MessageRole).toString()),
            "three");
}

// The newest entries stay in memory; scrolling back asks the store again and
// keeps a page more; back at the newest, memory shrinks again.
TEST_F(HistoryModelTest, MemoryKeepsTheNewestAndOlderOnesComeBackFromTheStore) {
  HistoryModel model("bob@example.org");
  const bool newestLast = AgentProxyOptions::instance()->getChatDirectionFlag();
  QList<gui::ChatMessageInfo> stored;
  for (int i = 0; i < 1500; ++i)
    stored << message(i % 2 ? "Bob" : "Ann", QString("m%1").arg(i), kStart.addSecs(i));
  QSignalSpy older(&model, &HistoryModel::olderChanged);
  // 40 messages more than the limit go in, so m0 to m39 are dropped and m40 becomes the oldest one
  // in memory.
  for (int i = 0; i < HistoryModel::kKeptEntries + 40; ++i) model.insertMessage(stored[i]);
  EXPECT_EQ(model.rowCount(), HistoryModel::kKeptEntries);
  EXPECT_TRUE(model.hasOlder());
  // Forty entries were dropped but the answer to hasOlder() changed only once, and the signal
  // reports that change and not each loss.
  EXPECT_EQ(older.size(), 1);
  auto text = [&](int row) {
    return plain(model.index(row).data(HistoryModel::MessageRole).toString());
  };
  EXPECT_EQ(text(newestLast ? model.rowCount() - 1 : 0),
            QString("m%1").arg(HistoryModel::kKeptEntries + 39));
  EXPECT_EQ(text(newestLast ? 0 : model.rowCount() - 1), "m40") << "the oldest went";

  // The record is cleared so that only the requests made by loadOlder() are counted.
  testAgent()->calls.clear();
  model.loadOlder();
  model.loadOlder();  // one request at a time
  EXPECT_EQ(testAgent()->calls.filter("requestHistory").size(), 1)
      << testAgent()->calls.join(",").toStdString();
  // The answer also ends the waiting, so the next loadOlder() may ask again. Of the 1500 messages
  // the model keeps its former number plus one page, counted from the newest.
  model.updateMessageList(stored);  // the store answers with all it has
  EXPECT_EQ(model.rowCount(), HistoryModel::kKeptEntries + HistoryModel::kOlderPage);
  EXPECT_TRUE(model.hasOlder());
  EXPECT_EQ(text(newestLast ? model.rowCount() - 1 : 0), "m1499") << "the newest of the store";
  // Each round adds at most a page. Once all 1500 are in, further rounds change nothing, so 20 may
  // be more than are needed.
  for (int i = 0; i < 20; ++i) model.loadOlder(), model.updateMessageList(stored);
  EXPECT_EQ(model.rowCount(), 1500);
  EXPECT_FALSE(model.hasOlder()) << "all of the store is in";
  model.keepNewest();
  EXPECT_EQ(model.rowCount(), HistoryModel::kKeptEntries);
  // Shrinking drops rows that the store still has, so there is something older to ask for again.
  EXPECT_TRUE(model.hasOlder());
  // Here each message comes twice, 3000 entries in all, and the rounds go on longer than before.
  // However much the store sends, the number of rows has to stay within the bound.
  for (int i = 0; i < 40; ++i) model.loadOlder(), model.updateMessageList(stored + stored);
  EXPECT_LE(model.rowCount(), HistoryModel::kMaxKeptEntries) << "never more than the bound";
}

namespace {

// The transcript a model hands out after each step of a script, read after
// every step, equals the transcript of a new model that went through the
// same steps and is read once at the end.
class HistoryTextTest : public HistoryModelTest {
 protected:
  using Step = std::function<void(HistoryModel&)>;

  // The script itself changes size, emoticons and direction, and these options are shared by all
  // models. Without this reset a new model would begin with the values the last run left behind.
  void resetOptions(bool oldestFirst) {
    setOption("options.appearance.chat-font-size", 12);
    setOption("options.ui.emoticons.use-emoticons", false);
    AgentProxyOptions::instance()->setChatDirectionFlag(oldestFirst);
  }

  // Fresh models are made only after the kept one is gone: the options set
  // between them would otherwise touch it too.
  void runScript(const std::vector<Step>& steps, bool oldestFirst) {
    std::vector<QString> texts;
    {
      // The kept model lives in its own block and is read after each step, so any text it
      // remembers is put to the test at every change.
      resetOptions(oldestFirst);
      HistoryModel kept("bob@example.org");
      for (size_t k = 0; k < steps.size(); ++k) {
        steps[k](kept);
        texts.push_back(kept.getHistoryText());
        // A second read without a change in between must give the same text, so reading has no
        // effect of its own.
        EXPECT_EQ(texts.back(), kept.getHistoryText()) << "step " << k;
      }
    }
    // Model k goes through steps 0 to k and is read once. With 18 steps that makes 171 steps for
    // each direction, but a failure names the first step at which the texts part.
    for (size_t k = 0; k < steps.size(); ++k) {
      resetOptions(oldestFirst);
      HistoryModel fresh("bob@example.org");
      for (size_t j = 0; j <= k; ++j) steps[j](fresh);
      // A failed ASSERT leaves only this function, so the other direction is still tried by the
      // caller.
      ASSERT_EQ(texts[k].toStdString(), fresh.getHistoryText().toStdString())
          << "step " << k << (oldestFirst ? ", oldest first" : ", newest first");
    }
  }

 public:
  static gui::FileSharingInfo file(qint64 size, const QString& name) {
    gui::FileSharingInfo f;
    // The id is fixed, so two offers made here are one and the same to the model, and the second
    // updates the first. A test that needs two offers must set another id.
    f.id = 7;
    f.extraText1 = "bob@example.org";
    f.extraText2 = "Bob";
    f.jid = "bob@example.org/desk";
    // Three seconds after the start puts the offer among the messages, between Ann's at 2 seconds
    // and Bob's at 5, and so in the middle of the text.
    f.time = kStart.addSecs(3);
    f.size = size;
    f.fileName = name;
    return f;
  }
};

TEST_F(HistoryTextTest, TextAfterEachStepEqualsTheTextMadeOnce) {
  // The order of the steps matters. Messages come at the end, in the middle and at the start, an
  // offer changes while Bob is typing, and options change without any new row. Each of these can
  // make remembered text out of date in a different way.
  const std::vector<Step> steps = {
      [](HistoryModel& m) { m.insertMessage(message("Ann", "hello :)", kStart)); },
      [](HistoryModel& m) { m.insertMessage(message("Bob", "hi <b>", kStart.addSecs(5))); },
      [](HistoryModel& m) { m.insertMessage(message("Bob", "again", kStart.addSecs(6))); },
      [](HistoryModel& m) { m.insertMessage(message("Ann", "between", kStart.addSecs(2))); },
      [](HistoryModel& m) { m.insertMessage(message("Bob", "", kStart.addSecs(7), gui::ChatComposing)); },
      [](HistoryModel& m) { m.insertFile(file(1, "a.txt")); },
      [](HistoryModel& m) { m.insertFile(file(50, "b.txt")); },
      [](HistoryModel&) { setOption("options.appearance.chat-font-size", 14); },
      [](HistoryModel& m) { m.insertMessage(message("Ann", "next day", kStart.addDays(1))); },
      [](HistoryModel& m) { m.insertMessage(message("Bob", "done typing", kStart.addDays(1).addSecs(1))); },
      [](HistoryModel&) { setOption("options.ui.emoticons.use-emoticons", true); },
      [](HistoryModel& m) { m.insertMessage(message("Carl", "first of the day", kStart.addSecs(-60))); },
      [](HistoryModel&) {
        auto* options = AgentProxyOptions::instance();
        // The direction is turned round and not set to a fixed value, so the step has an effect in
        // both runs of the script.
        options->setChatDirectionFlag(!options->getChatDirectionFlag());
      },
      [](HistoryModel& m) { m.insertMessage(message("Ann", "after the turn", kStart.addDays(1).addSecs(9))); },
      [](HistoryModel& m) {
        QList<gui::ChatMessageInfo> stored;
        // The answer is 20 entries longer than the limit, so the merge has to drop some. It begins
        // two hours before kStart, and i % 3 gives Ann one message and then Bob two, which mixes
        // runs of different length.
        for (int i = 0; i < HistoryModel::kKeptEntries + 20; ++i)
          stored << message(i % 3 ? "Bob" : "Ann", QString("stored %1").arg(i), kStart.addSecs(-7200 + i));
        m.updateMessageList(stored);
      },
      [](HistoryModel& m) { m.insertMessage(message("Bob", "newest", kStart.addDays(2))); },
      [](HistoryModel& m) { m.insertMessage(message("Bob", "newest too", kStart.addDays(2).addSecs(1))); },
      [](HistoryModel& m) { m.insertMessage(message("Ann", "oldest", kStart.addDays(-3))); },
  };
  for (bool oldestFirst : {true, false}) runScript(steps, oldestFirst);
}

}  // namespace

namespace {

// Each sender's run opens with its name, also between two file offers.
TEST_F(HistoryTextTest, FileOffersOfTwoSendersEachOpenARun) {
  HistoryModel model("bob@example.org");
  gui::FileSharingInfo bob = file(1, "a.txt"), carl = file(1, "b.txt");
  // Without an id of its own this offer would replace Bob's instead of adding a row.
  carl.id = 8;
  carl.extraText2 = "Carl";
  // One second after Bob's offer, so the two stand side by side with no message between them. Only
  // the name in extraText2 can then separate the runs.
  carl.time = kStart.addSecs(4);
  model.insertFile(bob);
  model.insertFile(carl);
  const QString text = plain(model.getHistoryText());
  EXPECT_TRUE(text.contains("Bob:")) << text.toStdString();
  EXPECT_TRUE(text.contains("Carl:")) << text.toStdString();
}

}  // namespace
