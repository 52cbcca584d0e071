#include "engine/transport/layers/auto_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "engine/transport/layers/layer_channel.h"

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
    RunOn(own.get(), [] {});
    EXPECT_TRUE(client.Events().empty());
    own.Stop();
}

TEST(AutoChannel, CloneKeepsManagerAndClient) {
    RunningManager own("own");
    RecordingClient client;
    kelvo::intrusive_ptr<FakeChannel> channel(new FakeChannel(own.get()));
    channel->SetClient(&client);
    FakeChannel copy(*channel);
    EXPECT_EQ(&client, copy.GetClient());
    EXPECT_EQ(own.get(), copy.GetTaskManager());
    EXPECT_EQ(0, copy.RefCount());
    EXPECT_EQ(1, channel->RefCount());
    channel->SetClient(nullptr);
    own.Stop();
}

// A layer whose report handler keeps working on its members after another
// thread has dropped every outside reference to it.
class SlowLayer : public tLayerChannel {
public:
    SlowLayer(tiTaskManager* tm, tTransportChannelPtr lower, std::atomic<int>* log)
        : tLayerChannel(tm, std::move(lower)), mLog(log) {}
    ~SlowLayer() override { mLog->store(mLog->load() * 10 + 3); }
    tTransportChannelPtr Clone() override { return nullptr; }

    std::promise<void> entered;
    std::shared_future<void> proceed;

private:
    void OnTransportRead(tTransportChannelPtr, const tsSockAddress*, const void* data,
                         unsigned long length) override {
        mLog->store(1);
        entered.set_value();
        proceed.wait();
        mBytes.assign(static_cast<const char*>(data), length);
        mLog->store(mLog->load() * 10 + 2);
    }
    std::atomic<int>* mLog;
    std::string mBytes;
};

TEST(AutoChannel, LayerReleasedDuringItsReportGoesOnlyAfterTheReportReturns) {
    RunningManager own("own");
    std::atomic<int> log{0};
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel(own.get()));
    auto* layer = new SlowLayer(own.get(), lower, &log);
    tTransportChannelPtr held(layer);
    std::promise<void> go;
    layer->proceed = go.get_future().share();
    std::future<void> entered = layer->entered.get_future();
    std::thread reader([&] { lower->Receive(lower->local, "payload"); });
    entered.wait();
    held.reset();  // the last outside reference goes while the report runs
    go.set_value();
    reader.join();
    RunOn(own.get(), [] {});
    // 1: handler entered, 2: handler done, 3: destroyed.
    EXPECT_EQ(123, log.load());
    own.Stop();
}

// Takes a guard on itself from inside its own destruction, as a callback
// holding a raw pointer does when the count has just reached zero.
class Reviving : public tRefCounted<tiTransportFactory> {
public:
    explicit Reviving(std::atomic<int>* deletes) : mDeletes(deletes) {}
    ~Reviving() override {
        { tTransportFactoryPtr guard(this); }
        ++*mDeletes;
    }
    tTransportChannelPtr CreateChannel(const char*, tTransportChannelPtr) override { return nullptr; }

private:
    std::atomic<int>* mDeletes;
};

TEST(AutoChannel, CountThatReachedZeroIsNeverRevived) {
    std::atomic<int> deletes{0};
    auto* object = new Reviving(&deletes);
    { tTransportFactoryPtr only(object); }
    EXPECT_EQ(1, deletes.load());

    auto* other = new Reviving(&deletes);
    tTransportFactoryPtr held(other);
    EXPECT_TRUE(other->TryAddRefCount());
    other->ReleaseCount();
    held.reset();
    EXPECT_EQ(2, deletes.load());
}

TEST(AutoChannel, DetachingAnUncountedClientWaitsForItsRunningReport) {
    RunningManager own("own");
    RecordingClient client(own.get());
    kelvo::intrusive_ptr<FakeChannel> channel(new FakeChannel(own.get()));
    channel->SetClient(&client);
    std::promise<void> entered, go;
    std::shared_future<void> proceed = go.get_future().share();
    std::atomic<bool> handlerDone{false};
    client.onRead = [&](tTransportChannelPtr, const tsSockAddress*, const std::string&) {
        entered.set_value();
        proceed.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handlerDone = true;
    };
    std::thread reader([&] { channel->Receive(channel->local, "x"); });
    entered.get_future().wait();
    std::thread releaser([&] { go.set_value(); });
    channel->SetClient(nullptr);
    EXPECT_TRUE(handlerDone.load());
    releaser.join();
    reader.join();
    own.Stop();
}

}  // namespace
