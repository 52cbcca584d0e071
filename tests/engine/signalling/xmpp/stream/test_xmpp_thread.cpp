/*
 * Tests the message thread that runs on top of a task manager, using a fake manager whose clock
 * and runs the tests control. Posted messages wait in a queue and are handed to their handler one
 * per run, while delayed ones wait for the clock. A live count of message data shows that nothing
 * leaks, whether a message is delivered, cleared or dropped with its thread.
 */
#include "engine/base/fake_task_manager.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"

#include <gtest/gtest.h>

#include <vector>


namespace {

int g_data_alive = 0;
struct Data : xbase::MessageData {
  Data() { ++g_data_alive; }
  ~Data() override { --g_data_alive; }
};

struct Handler : xbase::MessageHandler {
  explicit Handler(std::vector<std::pair<Handler*, uint32_t>>* log) : log(log) {}
  void OnMessage(xbase::Message* m) override {
    log->push_back({this, m->message_id});
    // A delivered message's data belongs to the handler, so on_message, called next, must not
    // touch it. Deleting null is harmless for messages posted without data.
    delete m->data;
    if (on_message) on_message(m);
  }
  std::vector<std::pair<Handler*, uint32_t>>* log;
  std::function<void(xbase::Message*)> on_message;
};

class XmppThreadTest : public ::testing::Test {
 protected:
  // Runs after the test body, when its local thread has been destroyed, so data still pending
  // there must have been freed too.
  void TearDown() override { EXPECT_EQ(0, g_data_alive); }
  Norvan::FakeTaskManager tm;
  std::vector<std::pair<Handler*, uint32_t>> log;
};

}  // namespace

TEST_F(XmppThreadTest, OneMessagePerRunInOrderAndScheduledOnce) {
  xbase::Thread thread(&tm, nullptr);
  Handler h(&log);
  h.on_message = [&](xbase::Message* m) {
    if (m->message_id == 1) thread.Post(&h, 9);  // queued behind 2 and 3
  };
  thread.Post(&h, 1, new Data());
  thread.Post(&h, 2);
  thread.Post(&h, 3);
  // Three posts schedule the thread with the manager just once. It has to ask for further runs
  // while messages remain.
  EXPECT_EQ(1, tm.added());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(tm.RunOne());
  EXPECT_EQ(1u, log.size());
  tm.RunUntilIdle();
  std::vector<uint32_t> ids;
  for (auto& e : log) ids.push_back(e.second);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 9}), ids);
  EXPECT_EQ(4, tm.runs());
}

TEST_F(XmppThreadTest, ClearMatchesHandlerAndIdInQueueAndDelayed) {
  xbase::Thread thread(&tm, nullptr);
  Handler a(&log), b(&log);
  thread.Post(&a, 1, new Data());
  thread.Post(&b, 21, new Data());
  thread.Post(&a, 21, new Data());
  thread.Post(&b, 2, new Data());
  thread.PostDelayed(50, &a, 3, new Data());
  thread.PostDelayed(50, &b, 21, new Data());
  // A null handler matches all handlers, so this removes both queued 21s and the delayed one. The
  // next call removes 1 and the delayed 3 of a, leaving only b's message 2 and its data.
  thread.Clear(nullptr, 21);
  thread.Clear(&a, xbase::kAnyMessageId);
  EXPECT_EQ(1, g_data_alive);
  tm.Advance(100);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(&b, log[0].first);
  EXPECT_EQ(2u, log[0].second);
}

TEST_F(XmppThreadTest, DelayedMessagesGoThroughTheManagerEvenWithZeroDelay) {
  xbase::Thread thread(&tm, nullptr);
  Handler h(&log);
  thread.PostDelayed(0, &h, 5, new Data());
  EXPECT_TRUE(log.empty());
  tm.RunUntilIdle();
  ASSERT_EQ(1u, log.size());
  thread.PostDelayed(30, &h, 6);
  tm.Advance(29);
  EXPECT_EQ(1u, log.size());
  tm.Advance(1);
  EXPECT_EQ(2u, log.size());
}

TEST_F(XmppThreadTest, DestructionDropsPendingMessagesAndLaterPosts) {
  Handler h(&log);
  {
    xbase::Thread thread(&tm, nullptr);
    thread.Post(&h, 1, new Data());
    thread.PostDelayed(10, &h, 2, new Data());
  }
  EXPECT_EQ(0, g_data_alive);
  tm.Advance(20);
  EXPECT_TRUE(log.empty());
}
