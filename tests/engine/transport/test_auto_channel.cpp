/*
 * Checks on which thread and in which order a channel's reports reach its client, and what becomes
 * of them when the channel goes away. A report raised on another thread is carried over to the
 * thread of the channel's own task manager, while one raised on that thread goes straight to the
 * client unless it is asked to be asynchronous. A carried report has to bring its own copy of the
 * data and keep the channel alive until it is done. Clients are detached before they go out of
 * scope.
 */
#include "engine/transport/auto_channel.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

// Raises reports from its destructor, when its count is already 0.
class DyingChannel : public FakeChannel {
public:
    DyingChannel(tiTaskManager* tm, std::atomic<int>* destroyed) : FakeChannel(tm), mDestroyed(destroyed) {}
    ~DyingChannel() override {
        // At this point a posted report could not hold the channel: taking a reference would lift
        // the count from 0 again, and releasing it would destroy the object a second time. Both
        // reports must be dropped.
        ReadNotify(&local, "late", 4);
        ConnectNotify(nullptr, CS_CLOSED, false);
        ++*mDestroyed;
    }

private:
    std::atomic<int>* mDestroyed;
};

TEST(AutoChannel, ReadsFromAnotherManagerArriveOnTheChannelsThreadUnchanged) {
    RunningManager own("own"), other("other");
    RecordingClient client(own.get());
    kelvo::intrusive_ptr<FakeChannel> channel(new FakeChannel(own.get()));
    channel->SetClient(&client);
    RunOn(other.get(), [&] {
        char buffer[8];
        for (int i = 0; i < 50; ++i) {
            std::snprintf(buffer, sizeof buffer, "m%03d", i);
            channel->Receive(channel->local, std::string(buffer, 4));
            std::memset(buffer, 'X', sizeof buffer);  // the reader reuses its buffer
        }
        channel->Report(&channel->local, CS_CONNECTED);
    });
    // Fifty reads and the one state report make 51 events. The state report was raised last and
    // has to arrive last, at index 50.
    ASSERT_TRUE(client.WaitFor([&] { return client.Events().size() == 51; }));
    std::vector<Event> events = client.Events();
    for (int i = 0; i < 50; ++i) {
        char want[8];
        std::snprintf(want, sizeof want, "m%03d", i);
        EXPECT_EQ(want, events[i].data);
        EXPECT_TRUE(events[i].onManagerThread);
        EXPECT_EQ(channel->local, events[i].address);
    }
    EXPECT_TRUE(events[50].onManagerThread);
    channel->SetClient(nullptr);
    own.Stop();
}

TEST(AutoChannel, AsynchronousReportOnItsOwnThreadComesAfterTheCall) {
    RunningManager own("own");
    RecordingClient client(own.get());
    kelvo::intrusive_ptr<FakeChannel> channel(new FakeChannel(own.get()));
    channel->SetClient(&client);
    // Starts at a value the client cannot have reached, so the 0 expected below must come from the
    // run itself.
    size_t during = 99;
    RunOn(own.get(), [&] {
        channel->Report(nullptr, CS_BOUND, true);
        during = client.Events().size();
        channel->Report(nullptr, CS_CONNECTED, false);
    });
    EXPECT_EQ(0u, during);
    ASSERT_TRUE(client.WaitFor([&] { return client.Events().size() == 2; }));
    // The direct report overtook the posted one.
    EXPECT_EQ(CS_CONNECTED, client.Events()[0].state);
    EXPECT_EQ(CS_BOUND, client.Events()[1].state);
    channel->SetClient(nullptr);
    own.Stop();
}

TEST(AutoChannel, ChannelGoingAwayDropsItsReports) {
    RunningManager own("own"), other("other");
    RecordingClient client(own.get());
    std::atomic<int> destroyed{0};
    {
        // This is the only reference, so the channel is destroyed at the closing brace with its
        // client still attached.
        tTransportChannelPtr dying(new DyingChannel(own.get(), &destroyed));
        dying->SetClient(&client);
    }
    EXPECT_EQ(1, destroyed.load());
    EXPECT_TRUE(client.Events().empty());

    // Released by its user while a report waits: the detached client hears
    // nothing and the channel goes once the report is done with.
    kelvo::intrusive_ptr<FakeChannel> channel(new FakeChannel(own.get()));
    channel->SetClient(&client);
    // Hold the channel's thread so that the report stays queued meanwhile.
    std::promise<void> go;
    // Blocks the thread it runs on until the promise is set. Without go.set_value the thread would
    // never get to the queued report or be able to stop.
    struct Hold : tiTask {
        explicit Hold(std::shared_future<void> f) : tiTask("Hold"), until(std::move(f)) {}
        void OnTask() override { until.wait(); }
        std::shared_future<void> until;
    };
    own.get()->AddTask(new Hold(go.get_future().share()), 0, true);
    RunOn(other.get(), [&] {
        channel->Receive(channel->local, "queued");
        channel->SetClient(nullptr);
        channel.reset();
    });
    go.set_value();
    // An empty run queued behind the report: once it returns, the report has been dealt with and
    // the absence of events means something.
    RunOn(own.get(), [] {});
    EXPECT_TRUE(client.Events().empty());
    own.Stop();
}

TEST(AutoChannel, CloneKeepsManagerAndClient) {
    RunningManager own("own");
    RecordingClient client;
    kelvo::intrusive_ptr<FakeChannel> channel(new FakeChannel(own.get()));
    channel->SetClient(&client);
    // The copy takes over manager and client but not the reference count, which belongs to the
    // object and starts at 0. It lives on the stack, so no counted pointer may ever hold it.
    FakeChannel copy(*channel);
    EXPECT_EQ(&client, copy.GetClient());
    EXPECT_EQ(own.get(), copy.GetTaskManager());
    EXPECT_EQ(0, copy.RefCount());
    EXPECT_EQ(1, channel->RefCount());
    channel->SetClient(nullptr);
    own.Stop();
}

}  // namespace
